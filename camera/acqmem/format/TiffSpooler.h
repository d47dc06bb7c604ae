// Writes a spooled acquisition as 16-bit greyscale TIFF files while it runs,
// several images to a file, each image a directory of the file's chain
// (TTiff16BitGrey). The sub-images of an image are stacked into one picture:
// width = (largest right - smallest left + 1) / first horizontal binning,
// height = the sum of each sub-image's rows / its vertical binning. 32-bit
// pixels are written as their low 16 bits.
//
// Files: stem.tif for images 0 .. n-1, then stem_X2.tif, stem_X3.tif, ...,
// n images each; n keeps a file under the maximum size and its offsets within
// 32 bits. A file is created when its first image arrives, so a series that
// ends at a file boundary leaves no empty file behind. With one image per
// file the files are stem_000000000.tif, stem_000000001.tif, ...
#ifndef KELVO_ACQMEM_FORMAT_TIFFSPOOLER_H
#define KELVO_ACQMEM_FORMAT_TIFFSPOOLER_H

#include <memory>

#include "FormatSpooler.h"
#include "KelvoSpoolKeys.h"
#include "Tiff16BitGrey.h"

template <typename T>
class TTiffSpooler final : public TFormatSpooler<T> {
 public:
  TTiffSpooler(const char* stem, const TKelvoSpoolKeys& keys, unsigned long long maxFileSizeMB, bool multiImageFiles);
  ~TTiffSpooler() override;

  // Checks the stem and the geometry, then resets the spooler, which creates
  // the first file. False for a stem that is missing or too long, an image of
  // no pixels, a maximum size that does not hold one image, or a first file
  // that cannot be created.
  bool Initialize();

  // False for an image that could not be written (see GetFirstFailure), for
  // an image already spooled (rewriting it would truncate a finished file),
  // and without a writer. Images missed before it are written as zeros.
  bool Spool(unsigned int index, T* data, unsigned int length) override;
  bool GetImageSize(unsigned int index, unsigned int& size) override;
  void Finalise() override;
  void Reset() override;

  unsigned int GetImagesPerFile() const { return mImagesPerFile; }
  std::uint32_t GetWidth() const { return mWidth; }
  std::uint32_t GetHeight() const { return mHeight; }
  // Images per file for a picture of width x height under maxFileSizeMB: at
  // least what the estimate of the file size allows, and never an offset past
  // 32 bits. 0 when not even one image fits.
  static unsigned int ImagesPerFile(unsigned long long maxFileSizeMB, std::uint32_t width, std::uint32_t height);

 private:
  bool SpoolOne(unsigned int index, const T* data, unsigned int length);
  std::string FileName(unsigned long long file) const;

  TKelvoSpoolKeys mKeys;
  std::uint32_t mWidth = 0;
  std::uint32_t mHeight = 0;
  unsigned int mImagesPerFile = 0;
  SeriesWriter::TFileNames mFiles;
  SeriesWriter::TSplit mSplit;
  unsigned long long mFile = 0;
  std::unique_ptr<TTiff16BitGrey> mWriter;
  bool mMultiImageFiles;
  unsigned long long mMaxFileSizeMB;
};

#endif
