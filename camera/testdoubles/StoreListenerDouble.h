// A store listener that records every NewData(image, repeat); safe to feed
// from the progress thread while another thread waits for a count.
#ifndef KELVO_TESTDOUBLES_STORELISTENERDOUBLE_H
#define KELVO_TESTDOUBLES_STORELISTENERDOUBLE_H

#include <mutex>
#include <utility>
#include <vector>

#include "CircularBufferAllocator.h"

class TStoreListenerDouble : public TAcquisitionMemoryStoreListener {
 public:
  using TNotice = std::pair<unsigned int, unsigned int>;  // image, repeat

  void NewData(unsigned int image, unsigned int repeat) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mNotices.emplace_back(image, repeat);
  }

  std::vector<TNotice> Notices() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNotices;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<TNotice> mNotices;
};

#endif
