// Writes a spooled acquisition into FITS image cubes while it runs, through
// one staged write handle of the FITS writer whose key record the FITS
// control has filled. Image i of the series is plane i mod n of file
// i / n + 1 (n images per file): stem.fits, then stem_X2.fits, ...
// Fast-kinetics images (acquisition mode 4) are written with all their
// sub-areas as the planes.
//
// Pixels are converted into the file's type: 0 unsigned 16-bit (the low 16
// bits), 1 unsigned 32-bit, 2 signed 16-bit (the low 16 bits), 3 signed
// 32-bit (bit for bit), 4 and above 32-bit float of the unsigned value.
//
// Finalise completes the last file and gives the handle back to the pool;
// from then on the spooler has no handle and writes nothing, also after a
// Reset. A new acquisition to FITS takes a new control.
#ifndef KELVO_ACQMEM_FORMAT_FITSSPOOLER_H
#define KELVO_ACQMEM_FORMAT_FITSSPOOLER_H

#include <cstdint>
#include <ctime>
#include <vector>

#include "FitsStagedHandle.h"
#include "FormatSpooler.h"

template <typename T>
class TFitsSpooler final : public TFormatSpooler<T> {
 public:
  // fileName is the first file's name; its extension is dropped for the stem.
  TFitsSpooler(FitsStagedHandle* handle, unsigned int imageLength, const char* fileName, unsigned int fitsDataType,
               unsigned int imagesPerFile, int typeCode);
  // A handle not yet given back ends its file and goes back to the pool.
  ~TFitsSpooler() override;

  // Creates the first file with the handle's key record and sizes the
  // conversion buffer for the planes the writer reads. False when the file
  // cannot be created or the buffer cannot be had.
  bool Initialize();

  // False for an image that could not be written (see GetFirstFailure) and
  // without a handle. After Finalise: true, nothing written.
  bool Spool(unsigned int index, T* data, unsigned int length) override;
  bool GetImageSize(unsigned int index, unsigned int& size) override;
  void Finalise() override;
  void Reset() override;

  // The stem of a file name: the name without the extension of its last
  // path component.
  static std::string StemOf(const char* fileName);

 private:
  bool StartFile(unsigned long long fileIndex);
  bool EndFile();
  const void* Convert(const T* data, unsigned int length);

  FitsStagedHandle* mHandle;
  unsigned int mImageLength;
  unsigned int mFitsDataType;
  unsigned int mImagesPerFile;
  SeriesWriter::TFileNames mFiles;
  SeriesWriter::TSplit mSplit;
  int mTypeCode;
  // Elements of the file's pixel type, as many as one write of the FITS
  // writer reads (one plane, or every sub-area in fast kinetics), and never
  // fewer than one image.
  std::vector<unsigned char> mConversionBuffer;
  std::size_t mElements = 0;
  std::size_t mElementBytes = 0;
  bool mFastKinetics = false;
  unsigned long long mCurrentFile = 0;
  bool mFileOpen = false;
  std::time_t mStartTime = 0;
};

#endif
