// The transfer ring: the transport's transfer memory seen as a ring of
// image slots. The transport reports its running frame count; the ring turns
// it into images and hands each one, as a pointer into its slot, to its
// listener, or tells it that the image's slot was reused first.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERTYPE_H
#define KELVO_ACQMEM_CIRCULARBUFFERTYPE_H

#include <atomic>

#include "CircularBufferAllocator.h"
#include "CircularBufferListener.h"

// What a reader of a slot after its report asks the ring: whether the
// transport may have begun to store a newer image in the slot of an image.
class TRingSlotGuard {
 public:
  // Ask after copying the slot: true when the copy may hold part of a newer
  // frame.
  virtual bool SlotReused(unsigned int image) const = 0;

 protected:
  ~TRingSlotGuard() = default;
};

template <typename T>
class TCircularBufferType : public TCircularBuffer, public TRingSlotGuard {
 public:
  // Sizes the ring from the allocator's budget and takes its memory in one
  // request. An image that does not fit the budget gives no ring at all:
  // IsMemoryAllocated() is then false.
  TCircularBufferType(TCircularBufferListener<T>* listener, TCircularBufferAllocator* allocator,
                      unsigned int imageLength, unsigned int repeats);
  ~TCircularBufferType() override;
  TCircularBufferType(const TCircularBufferType&) = delete;
  TCircularBufferType& operator=(const TCircularBufferType&) = delete;

  // Runs on the transport's progress thread; the listener's work runs
  // inside it. Does nothing while the ring has no memory.
  void NewImagesAcquired(unsigned int frames) override;
  bool IsMemoryAllocated() override { return mBuffer != nullptr; }
  void Reset() override { mFramesReported = 0; }
  unsigned int GetNumberImages() override { return mNumberImages; }
  unsigned int GetNumberRepeats() override { return mRepeats; }
  unsigned int GetImageLength() const { return mImageLength; }

  // Start of the slot of image i; null when the ring has no memory.
  T* GetImagePointer(int i) const;
  // Zeroes the image pixels of every slot.
  void Clear();
  // Copies the newest image, converting the pixel width (a 32-bit pixel
  // keeps its low 16 bits in a 16-bit buffer). 0 after a copy, 1 when no
  // frame was reported yet.
  int CopyLatestData(unsigned int* dest) const;
  int CopyLatestData(unsigned short* dest) const;
  // False where the transport does not count the frames it begins.
  bool SlotReused(unsigned int image) const override;

 private:
  template <typename D>
  int CopyLatest(D* dest) const;

  T* mBuffer = nullptr;
  unsigned int mImageLength;
  unsigned int mSlotLength;
  unsigned int mNumberImages = 0;
  unsigned int mRepeats;
  TCircularBufferListener<T>* mListener;
  TCircularBufferAllocator* mAllocator;
  unsigned int mFramesReported = 0;
  // The transport's count of frames begun; null when it keeps none.
  const std::atomic<unsigned int>* mFramesBegun = nullptr;
};

extern template class TCircularBufferType<unsigned int>;
extern template class TCircularBufferType<unsigned short>;

#endif
