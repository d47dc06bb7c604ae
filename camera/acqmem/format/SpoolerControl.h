// The owners of the format spoolers. For a spool to FITS, multi-channel
// files or TIFF the controller creates a control for the format and pixel
// type (unsigned short or unsigned int), asks it to start, and hands its
// spooler to the acquisition memory. A control keeps its own copy of the
// spool description and settles everything before the first image: the file
// stem, the maximum file size, and for FITS the key record and the images
// per file.
//
// Initialize answers 0 when the spooler is ready; otherwise 1 (multi-channel
// file, TIFF) or 2 (FITS), which the controller reports as a spool set-up
// error. Descriptions, stems and sizes that cannot make a file are refused
// there, before any file is written.
#ifndef KELVO_ACQMEM_FORMAT_SPOOLERCONTROL_H
#define KELVO_ACQMEM_FORMAT_SPOOLERCONTROL_H

#include <cstdint>
#include <memory>
#include <string>

#include "CircularBufferAllocator.h"
#include "KelvoSpoolKeys.h"

class FitsStagedHandle;
template <typename T>
class TFitsSpooler;
template <typename T>
class TKmfSpooler;
template <typename T>
class TTiffSpooler;

template <typename T>
class TSpoolerControl {
 public:
  virtual ~TSpoolerControl() = default;
  virtual unsigned int Initialize() = 0;
  virtual void Finalize() = 0;
  // The owned spooler; null before a successful Initialize.
  virtual TLegacySpooler<T>* GetSpooler() = 0;
  // Waits, polling every 5 ms, until the spooler holds every image of the
  // series: true then. False without a spooler, or when no new image has come
  // for kStallMilliseconds (a series with missed images never completes).
  virtual bool WaitForCompletion() = 0;

  static constexpr std::uint32_t kPollMilliseconds = 5;
  static constexpr std::uint64_t kStallMilliseconds = 10000;

 protected:
  static bool WaitForImages(TLegacySpooler<T>* spooler, unsigned int images);
};

// FITS data types: 0 unsigned 16-bit, 1 unsigned 32-bit, 2 signed 16-bit,
// 3 signed 32-bit, 4 and above float.
struct TFitsDataType {
  int typeCode;
  unsigned int bytesPerPixel;
};
TFitsDataType FitsDataTypeOf(unsigned int fitsDataType);

// What every control does alike: it owns its spooler and a copy of the
// description, hands the spooler out, and waits for the series on it.
template <typename T, typename S>
class TOwningSpoolerControl : public TSpoolerControl<T> {
 public:
  ~TOwningSpoolerControl() override;
  void Finalize() override {}
  TLegacySpooler<T>* GetSpooler() override;
  bool WaitForCompletion() override;

 protected:
  explicit TOwningSpoolerControl(const TKelvoSpoolKeys& keys);
  // Starts the spooler and keeps it: 0, or failure with the spooler gone.
  unsigned int Adopt(std::unique_ptr<S> spooler, unsigned int failure);

  TKelvoSpoolKeys mKeys;
  std::unique_ptr<S> mSpooler;
};

template <typename T>
class TFitsSpoolerControl final : public TOwningSpoolerControl<T, TFitsSpooler<T>> {
 public:
  // The first file is named "<stem>.fits".
  TFitsSpoolerControl(const char* stem, unsigned int fitsDataType, unsigned int imageLength,
                      const TKelvoSpoolKeys& keys);

  // 0, or 2 for: no free staged handle, a stem too long for the file names, a
  // description of no pixels, a first file that cannot be created.
  unsigned int Initialize() override;

  int GetTypeCode() const { return mTypeCode; }
  unsigned int GetImagesPerFile() const { return mImagesPerFile; }
  const char* GetFileName() const { return mFileName.c_str(); }

 private:
  void SendKeys(FitsStagedHandle* handle) const;

  std::string mFileName;
  bool mStemUsable;
  unsigned int mFitsDataType;
  unsigned int mImageLength;
  int mTypeCode = 0;
  unsigned int mImagesPerFile = 0;
};

template <typename T>
class TKmfSpoolerControl final : public TOwningSpoolerControl<T, TKmfSpooler<T>> {
 public:
  TKmfSpoolerControl(const char* stem, unsigned int imageLength, const TKelvoSpoolKeys& keys,
                     unsigned long long maxFileSizeMB);

  // 0 (also when already started, keeping the first spooler), or 1 for a
  // stem, description or maximum size that cannot make a file, or a first
  // file that cannot be created.
  unsigned int Initialize() override;

 private:
  std::string mStem;
  unsigned int mImageLength;
  unsigned long long mMaxFileSizeMB;
};

template <typename T>
class TTiffSpoolerControl final : public TOwningSpoolerControl<T, TTiffSpooler<T>> {
 public:
  TTiffSpoolerControl(const char* stem, unsigned int imageLength, const TKelvoSpoolKeys& keys,
                      unsigned long long maxFileSizeMB, bool multiImageFiles);

  // As the multi-channel file control.
  unsigned int Initialize() override;

 private:
  std::string mStem;
  unsigned int mImageLength;
  bool mMultiImageFiles;
  unsigned long long mMaxFileSizeMB;
};

#endif
