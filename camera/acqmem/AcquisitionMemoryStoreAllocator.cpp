#include "AcquisitionMemoryStoreAllocator.h"

#include <cstddef>
#include <new>

template <typename T>
bool TInternalAcquisitionMemoryStoreAllocator<T>::Allocate() {
  if (mBlocks != nullptr) return true;
  T** blocks = new (std::nothrow) T*[mNumberBlocks];
  if (blocks == nullptr) return false;
  const size_t blockPixels = static_cast<size_t>(mBlockLength) * mImagesPerBlock;
  for (unsigned int b = 0; b < mNumberBlocks; ++b) {
    blocks[b] = new (std::nothrow) T[blockPixels];
    if (blocks[b] == nullptr) {
      for (unsigned int k = 0; k < b; ++k) delete[] blocks[k];
      delete[] blocks;
      return false;
    }
  }
  mBlocks = blocks;
  return true;
}

template <typename T>
void TInternalAcquisitionMemoryStoreAllocator<T>::Free() {
  if (mBlocks == nullptr) return;
  for (unsigned int b = 0; b < mNumberBlocks; ++b) delete[] mBlocks[b];
  delete[] mBlocks;
  mBlocks = nullptr;
}

template <typename T>
T* TInternalAcquisitionMemoryStoreAllocator<T>::GetStore(unsigned int image) {
  if (mBlocks == nullptr || image >= mNumberImages) return nullptr;
  return mBlocks[image / mImagesPerBlock] + static_cast<size_t>(mImageLength) * (image % mImagesPerBlock);
}

template class TInternalAcquisitionMemoryStoreAllocator<unsigned int>;
template class TInternalAcquisitionMemoryStoreAllocator<unsigned short>;
