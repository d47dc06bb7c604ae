// The compressor in front of the byte stream of a compressed spool. Each
// image is coded on the acquiring thread, as its difference to the image
// before it when that one was the last spooled (or the last read back), and
// on its own at every eighth image, after a gap and after an image whose
// write failed (CompressedRecordGate.h); the coded bytes go to
// the byte spooler (normally a dispatch to the byte writer thread) as one
// image of the byte stream.
//
// Reading decodes back from the nearest image coded on its own; images read
// in increasing order decode from the cached predecessor.
//
// A lock keeps the two cached images whole when a reader asks for an image
// while the acquisition spools.
#ifndef KELVO_ACQMEM_SPOOLCOMPRESSOR_H
#define KELVO_ACQMEM_SPOOLCOMPRESSOR_H

#include <atomic>
#include <memory>
#include <vector>

#include "CircularBufferAllocator.h"
#include "CompressedRecordGate.h"
#include "CriticalSection.h"
#include "ImageCompressorDiff.h"

template <typename T>
class TSpoolCompressor : public TLegacySpooler<T> {
 public:
  static constexpr unsigned int kKeyInterval = 8;

  // The byte spooler is not owned. numberBuffers must exceed the images the
  // byte spooler may still hold by pointer once its Spool has returned (its
  // pool), so no coded image is overwritten before it is written. A byte
  // spooler that writes later (a dispatch) has the gate behind it, which
  // tells of failed writes; not owned either.
  TSpoolCompressor(TLegacySpooler<unsigned char>* spooler, unsigned int imageLength, unsigned int numberBuffers,
                   TCompressedRecordGate* gate = nullptr);
  TSpoolCompressor(const TSpoolCompressor&) = delete;
  TSpoolCompressor& operator=(const TSpoolCompressor&) = delete;

  // The size of every coded image buffer, and the image size of the byte
  // dispatch.
  static unsigned int GetMaxCompressedSize(unsigned int imageLength) {
    return TImageCompressorDiff<T>::GetMaximumCompressedSize(imageLength);
  }

  // False for a length other than the image length, or when the byte
  // spooler refused the coded image, which then is no reference.
  bool Spool(unsigned int image, T* data, unsigned int length) override;
  // The image length, for any image.
  bool GetImageSize(unsigned int image, unsigned int& size) override;
  bool IsImageAvailable(unsigned int image) override { return mSpooler->IsImageAvailable(image); }
  // Writes the image length whatever length asks for. False, with data
  // untouched, for an image the byte stream does not hold, whose chain of
  // predecessors cannot be read, or whose record is damaged.
  bool Retrieve(unsigned int image, T* data, unsigned int length) override;
  void GetStem(char* stem) override { mSpooler->GetStem(stem); }
  void Finalise() override { mSpooler->Finalise(); }
  unsigned int GetNumberAvailable() override { return mSpooler->GetNumberAvailable(); }
  void Reset() override;

  // The first image since the last reset that was not handed on.
  bool GetFirstFailure(unsigned int& image) const;

 private:
  static constexpr unsigned int kNone = 0xFFFFFFFFu;

  // Reads image's record and decodes it into mLastRetrieved.
  bool decodeInto(unsigned int image, const T* reference);

  unsigned int mImageLength;
  unsigned int mNumberBuffers;
  std::vector<T> mLastSpooled;
  unsigned int mLastSpooledImage = kNone;
  std::vector<T> mLastRetrieved;
  unsigned int mLastRetrievedImage = kNone;
  unsigned int mMaxCompressedSize;
  // mNumberBuffers buffers of mMaxCompressedSize bytes; left uninitialised,
  // so a large pool costs no page until it is used.
  std::unique_ptr<unsigned char[]> mOutput;
  std::unique_ptr<unsigned char[]> mReadBuffer;
  unsigned int mNextOutput = 0;
  TLegacySpooler<unsigned char>* mSpooler;
  TCompressedRecordGate* mGate;
  std::unique_ptr<TImageCompressorDiff<T>> mCoder;
  Kelvo::TCriticalSection mLock;
  std::atomic<unsigned int> mFirstFailure{kNone};
};

extern template class TSpoolCompressor<unsigned int>;
extern template class TSpoolCompressor<unsigned short>;

#endif
