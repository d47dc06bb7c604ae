#include "AcquisitionMemoryStoreAllocator.h"

#include <cstddef>
#include <new>

#include "KelvoMemoryStatistics.h"

namespace {

// What the heap keeps beside each block it hands out, at least.
constexpr unsigned __int128 kBlockOverhead = 16;

}  // namespace

template <typename T>
bool TInternalAcquisitionMemoryStoreAllocator<T>::Allocate() {
  if (mBlocks != nullptr) return true;
  // A store larger than the process can have is refused before a block is
  // asked for: the kernel would hand out block after block of a series
  // longer than memory until the out-of-memory killer ended the process.
  const size_t blockPixels = static_cast<size_t>(mBlockLength) * mImagesPerBlock;
  const unsigned __int128 total =
      static_cast<unsigned __int128>(mNumberBlocks) * (sizeof(T*) + kBlockOverhead + sizeof(T) * blockPixels);
  if (total > KelvoUtility::TKelvoMemoryStatistics::Instance().GetProcessLimit()) return false;
  T** blocks = new (std::nothrow) T*[mNumberBlocks];
  if (blocks == nullptr) return false;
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
