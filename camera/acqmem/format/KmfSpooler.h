// Writes a spooled acquisition as multi-channel image files while it runs.
// Each file is a complete file of its own: the signal source holds the
// file's images as 32-bit float frames behind a header-only image record, the
// other four sources are empty, and the XML footer and trailer close it.
//
// A file's header is written when the file is opened, with room for its full
// share of images, and rewritten in place when the file is finished, with
// the images it really holds and a user text line naming them. Images per
// file: ((maximum MiB - 1) x 1 MiB - 2048) / (4 x pixels + 32), at most the
// series length. Files: stem.kmf, then stem_X2.kmf, stem_X3.kmf, ...
// An image that never came leaves a frame of zeros.
#ifndef KELVO_ACQMEM_FORMAT_KMFSPOOLER_H
#define KELVO_ACQMEM_FORMAT_KMFSPOOLER_H

#include <memory>
#include <vector>

#include "FormatSpooler.h"
#include "KelvoSpoolKeys.h"

class TNimboImage;

template <typename T>
class TKmfSpooler final : public TFormatSpooler<T> {
 public:
  TKmfSpooler(const char* stem, const TKelvoSpoolKeys& keys, unsigned long long maxFileSizeMB);
  ~TKmfSpooler() override;

  // Checks the stem, the image, the series length and the maximum size, then
  // resets the spooler, which creates the first file. False when any of them
  // is unusable, the frame buffer cannot be had or the first file cannot be
  // created and headed.
  bool Initialize();

  // False for an image that could not be written (see GetFirstFailure), an
  // image past the series or already spooled, and without a usable spool.
  bool Spool(unsigned int index, T* data, unsigned int length) override;
  bool GetImageSize(unsigned int index, unsigned int& size) override;
  void Finalise() override;
  void Reset() override;

  unsigned int GetImagesPerFile() const { return mImagesPerFile; }
  // The images-per-file rule; 0 when the size gives no room for one image.
  static unsigned long long ImagesPerFile(unsigned long long maxFileSizeMB, unsigned long long pixels);

 private:
  bool OpenFile(unsigned int firstIndex);
  void FinishFile();
  std::unique_ptr<TNimboImage> BuildHeader(unsigned int count, const char* name) const;

  TKelvoSpoolKeys mKeys;
  unsigned long long mMaxFileSizeMB;
  unsigned int mPixelsPerImage = 0;
  unsigned int mImagesPerFile = 0;
  SeriesWriter::TFileNames mFiles;
  SeriesWriter::TSplit mSplit;
  std::string mFileName;
  SeriesWriter::TOutputFile mFile;
  bool mFileOpen = false;
  std::uint32_t mDataStart = 0;
  unsigned int mFileFirst = 0;
  unsigned int mFileEnd = 0;
  // One frame of floats, allocated by Reset so that Spool on the writer
  // thread never allocates.
  std::vector<float> mFrame;
  bool mReady = false;
};

#endif
