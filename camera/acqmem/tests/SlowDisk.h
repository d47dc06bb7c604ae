// A disk that stalls: each write waits at a gate the test opens, and may take
// a set time of the library's clock, before the real spooler behind it writes
// the image. No file system or simulator switch holds a write at a chosen
// image until a test lets it go, or makes a write take a set time; what was
// written, and when, is read from the spooler's own files.
#ifndef KELVO_ACQMEM_TESTS_SLOWDISK_H
#define KELVO_ACQMEM_TESTS_SLOWDISK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "KelvoClock.h"
#include "SpoolerDecorator.h"

template <typename T>
class TSlowDisk : public TSpoolerDecorator<T> {
 public:
  explicit TSlowDisk(TLegacySpooler<T>* spooler, uint32_t pauseMs = 0)
      : TSpoolerDecorator<T>(spooler), mPauseMs(pauseMs) {}

  bool Spool(unsigned int image, T* data, unsigned int length) override {
    {
      std::unique_lock<std::mutex> lock(mMutex);
      ++mStarted;
      mGate.notify_all();
      mGate.wait(lock, [&] { return mOpen || mPermits > 0; });
      if (!mOpen) --mPermits;
    }
    if (mPauseMs != 0) KelvoUtility::SleepMilliseconds(mPauseMs);
    return this->mSpooler->Spool(image, data, length);
  }

  // Lets the next n writes through.
  void Open(int n) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPermits += n;
    mGate.notify_all();
  }
  void OpenAll() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
    mGate.notify_all();
  }
  // Blocks until n writes have reached the gate.
  void WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(mMutex);
    mGate.wait(lock, [&] { return mStarted >= n; });
  }
  int Started() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarted;
  }

 private:
  uint32_t mPauseMs;
  std::mutex mMutex;
  std::condition_variable mGate;
  int mPermits = 0;
  int mStarted = 0;
  bool mOpen = false;
};

#endif
