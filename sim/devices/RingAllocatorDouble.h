// A transport's ring allocator for tests: a budget of configurable MiB
// (48 by default), one buffer handed out when the request fits the budget,
// and a Free that gives nothing back, as the transports do.
#ifndef KELVO_SIM_DEVICES_RINGALLOCATORDOUBLE_H
#define KELVO_SIM_DEVICES_RINGALLOCATORDOUBLE_H

#include <cstdint>
#include <vector>

#include "CircularBufferAllocator.h"

class TRingAllocatorDouble : public TCircularBufferAllocator {
 public:
  explicit TRingAllocatorDouble(unsigned int mebibytes = 48) : mMebibytes(mebibytes) {}

  void Allocate(unsigned int*& buffer, unsigned int count) override { buffer = Lend<unsigned int>(count); }
  void Allocate(unsigned short*& buffer, unsigned int count) override { buffer = Lend<unsigned short>(count); }
  void Free(unsigned int*) override { ++mFrees; }
  void Free(unsigned short*) override { ++mFrees; }
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override {
    *mebibytes = mMebibytes;
    return 20002;
  }

  unsigned int mMebibytes;
  bool mRefuse = false;  // answer every request with null
  int mAllocations = 0;
  int mFrees = 0;
  uint64_t mLastCount = 0;

 private:
  template <typename T>
  T* Lend(unsigned int count) {
    ++mAllocations;
    mLastCount = count;
    const uint64_t bytes = uint64_t{count} * sizeof(T);
    if (mRefuse || bytes > uint64_t{mMebibytes} * 1048576u) return nullptr;
    // 8-byte elements, so the buffer suits either pixel width.
    mMemory.assign(static_cast<size_t>((bytes + 7) / 8 + 1), 0);
    return reinterpret_cast<T*>(mMemory.data());
  }

  std::vector<uint64_t> mMemory;
};

#endif
