// The description that a multi-file spool carries for readers without the
// library: "acquisitionmetadata.ini" in the spool's base directory, with the
// data file size and files per directory of the layout, the image size and
// area of interest, the pixel encoding, whether the images are compressed and
// the name of the layout. The INI document keeps sections and keys in the
// order they were first set.
#ifndef KELVO_ACQMEM_SPOOLEDFILESMETADATA_H
#define KELVO_ACQMEM_SPOOLEDFILESMETADATA_H

#include <memory>

namespace KelvoUtility {
class TKelvoIniParser;
}

class ISpooledFilesMetadata {
 public:
  enum Code { kSuccess = 0, kFailure = 1 };
  enum PixelEncodingType { kMono16 = 1, kMono32 = 2 };
  enum StorageLayoutType { kFractionalMultiImageMultiDir = 1 };

  virtual Code SetMultiImageFileSize(long value) const = 0;
  virtual Code GetMultiImageFileSize(long& value) const = 0;
  virtual Code SetMultiImageFilesPerDir(long value) const = 0;
  virtual Code GetMultiImageFilesPerDir(long& value) const = 0;
  virtual Code SetImageSizeBytes(long value) const = 0;
  virtual Code GetImageSizeBytes(long& value) const = 0;
  virtual Code SetImageCompression(bool value) const = 0;
  virtual Code GetImageCompression(bool& value) const = 0;
  virtual Code SetPixelEncoding(PixelEncodingType value) const = 0;
  virtual Code GetPixelEncoding(PixelEncodingType& value) const = 0;
  virtual Code SetStorageLayout(StorageLayoutType value) const = 0;
  virtual Code GetStorageLayout(StorageLayoutType& value) const = 0;

 protected:
  // Not deleted through this face.
  ~ISpooledFilesMetadata() = default;
};

class TSpooledFilesMetadata : public ISpooledFilesMetadata {
 public:
  TSpooledFilesMetadata();
  virtual ~TSpooledFilesMetadata();
  TSpooledFilesMetadata(const TSpooledFilesMetadata&) = delete;
  TSpooledFilesMetadata& operator=(const TSpooledFilesMetadata&) = delete;

  // Values below 1 are refused (1) and leave the key as it was.
  Code SetMultiImageFileSize(long value) const override;
  Code GetMultiImageFileSize(long& value) const override;
  Code SetMultiImageFilesPerDir(long value) const override;
  Code GetMultiImageFilesPerDir(long& value) const override;
  Code SetImageSizeBytes(long value) const override;
  Code GetImageSizeBytes(long& value) const override;
  Code SetImageCompression(bool value) const override;
  Code GetImageCompression(bool& value) const override;
  Code SetPixelEncoding(PixelEncodingType value) const override;
  Code GetPixelEncoding(PixelEncodingType& value) const override;
  Code SetStorageLayout(StorageLayoutType value) const override;
  Code GetStorageLayout(StorageLayoutType& value) const override;

  Code SetAOIHeight(long value) const;
  Code GetAOIHeight(long& value) const;
  Code SetAOIWidth(long value) const;
  Code GetAOIWidth(long& value) const;
  Code SetAOIStride(long value) const;
  Code GetAOIStride(long& value) const;

  // The directory's "acquisitionmetadata.ini"; "\" in it count as "/".
  // Loading needs a document that holds nothing yet.
  Code LoadFile(const char* directory) const;
  Code SaveFile(const char* directory) const;

 private:
  Code writeIfGreaterThanZero(const char* section, const char* key, long value) const;
  Code write(const char* section, const char* key, long value) const;
  Code write(const char* section, const char* key, bool value) const;
  Code write(const char* section, const char* key, const char* value) const;
  Code read(const char* section, const char* key, long& value) const;
  Code read(const char* section, const char* key, bool& value) const;
  Code read(const char* section, const char* key, char* buffer, unsigned int size) const;

  std::unique_ptr<KelvoUtility::TKelvoIniParser> mIni;
};

#endif
