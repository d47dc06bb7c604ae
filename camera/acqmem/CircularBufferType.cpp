#include "CircularBufferType.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t kBytesPerMiB = 1048576u;

}  // namespace

template <typename T>
TCircularBufferType<T>::TCircularBufferType(TCircularBufferListener<T>* listener, TCircularBufferAllocator* allocator,
                                            unsigned int imageLength, unsigned int repeats)
    : mImageLength(imageLength),
      mSlotLength(0),
      // Every frame belongs to an image; a count of 0 would leave frames
      // without one (and divide by zero).
      mRepeats(repeats == 0 ? 1 : repeats),
      mListener(listener),
      mAllocator(allocator) {
  // A slot fills whole 4-byte words.
  const uint64_t slotLength = sizeof(T) == 2 ? (uint64_t{imageLength} + 1) / 2 * 2 : uint64_t{imageLength};
  unsigned int mebibytes = 0;
  if (mAllocator != nullptr) mAllocator->GetCircularBufferSize(&mebibytes);
  // The budget is reckoned in 32 bits: allocators report less than 4096 MiB.
  const uint32_t budget = static_cast<uint32_t>(mebibytes * kBytesPerMiB);
  const uint64_t slotBytes = slotLength * sizeof(T);
  // An empty image, or one larger than the budget, gives a ring of no slots,
  // which has nothing to lend the images: it takes no memory and so refuses
  // the set-up.
  if (slotLength == 0 || slotLength > UINT32_MAX || slotBytes > budget) return;
  mSlotLength = static_cast<unsigned int>(slotLength);
  mNumberImages = static_cast<unsigned int>(budget / slotBytes);
  // At most budget / sizeof(T) pixels: the count fits 32 bits.
  mAllocator->Allocate(mBuffer, mNumberImages * mSlotLength);
  Clear();
  mFramesBegun = mAllocator->GetFramesBegun();
}

template <typename T>
bool TCircularBufferType<T>::SlotReused(unsigned int image) const {
  if (mFramesBegun == nullptr || mNumberImages == 0) return false;
  // Orders the caller's copy of the slot before the count: a copy that saw
  // any pixel of a newer frame sees that frame counted.
  std::atomic_thread_fence(std::memory_order_acquire);
  const uint64_t begun = mFramesBegun->load(std::memory_order_relaxed);
  // The first frame of image + slots is the first to go into the slot again.
  return begun > (uint64_t{image} + mNumberImages) * mRepeats;
}

template <typename T>
TCircularBufferType<T>::~TCircularBufferType() {
  if (mAllocator != nullptr) mAllocator->Free(mBuffer);
}

template <typename T>
T* TCircularBufferType<T>::GetImagePointer(int i) const {
  if (mBuffer == nullptr) return nullptr;
  const unsigned int slot = static_cast<unsigned int>(i) % mNumberImages;
  return mBuffer + static_cast<size_t>(mSlotLength) * slot;
}

template <typename T>
void TCircularBufferType<T>::Clear() {
  if (mBuffer == nullptr) return;
  // Slots without a rounding pixel lie back to back: one pass clears them,
  // where a ring of small images would take millions of calls.
  if (mSlotLength == mImageLength) {
    std::memset(mBuffer, 0, sizeof(T) * static_cast<size_t>(mSlotLength) * mNumberImages);
    return;
  }
  for (unsigned int slot = 0; slot < mNumberImages; ++slot) {
    std::memset(mBuffer + static_cast<size_t>(mSlotLength) * slot, 0, sizeof(T) * mImageLength);
  }
}

template <typename T>
void TCircularBufferType<T>::NewImagesAcquired(unsigned int frames) {
  // No memory means no slots to read; a count of 0 names no frame.
  if (mBuffer == nullptr || frames == 0) return;
  const uint64_t first = mFramesReported / mRepeats;
  const uint64_t last = (frames - 1) / mRepeats;
  const unsigned int lastRepeat = (frames - 1) % mRepeats;
  // The oldest image whose slot no newer image has taken.
  const uint64_t oldest = mNumberImages > last ? 0 : last - mNumberImages + 1;
  for (uint64_t i = first; i <= last; ++i) {
    const auto image = static_cast<unsigned int>(i);
    if (i < oldest) {
      mListener->MissedImage(image, mRepeats - 1);
    } else {
      mListener->NewImage(image, i == last ? lastRepeat : mRepeats - 1, GetImagePointer(static_cast<int>(image)));
    }
  }
  mFramesReported = frames;
}

template <typename T>
template <typename D>
int TCircularBufferType<T>::CopyLatest(D* dest) const {
  if (mFramesReported == 0 || mBuffer == nullptr) return 1;
  const unsigned int latest = (mFramesReported - 1) / mRepeats;
  const T* src = GetImagePointer(static_cast<int>(latest));
  if constexpr (std::is_same_v<T, D>) {
    std::memcpy(dest, src, sizeof(T) * mImageLength);
  } else {
    // 32 to 16 bits keeps the low half (no clamping); 16 to 32 widens.
    for (unsigned int p = 0; p < mImageLength; ++p) dest[p] = static_cast<D>(src[p]);
  }
  return 0;
}

template <typename T>
int TCircularBufferType<T>::CopyLatestData(unsigned int* dest) const {
  return CopyLatest(dest);
}

template <typename T>
int TCircularBufferType<T>::CopyLatestData(unsigned short* dest) const {
  return CopyLatest(dest);
}

template class TCircularBufferType<unsigned int>;
template class TCircularBufferType<unsigned short>;
