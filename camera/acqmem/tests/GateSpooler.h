// A spooler for the writer-thread tests: each Spool waits at a gate the test
// opens image by image, so a test can hold the writer inside a write for as
// long as it needs. It records, in one ordered log shared with the test, when
// a write starts and ends; it can be told to refuse chosen images.
#ifndef KELVO_ACQMEM_TESTS_GATESPOOLER_H
#define KELVO_ACQMEM_TESTS_GATESPOOLER_H

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SpoolerDoubles.h"

// What happened, in order, across threads.
class TEventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(event);
  }
  // Position of the event, or -1.
  int IndexOf(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mMutex);
    for (size_t i = 0; i < mEvents.size(); ++i)
      if (mEvents[i] == event) return static_cast<int>(i);
    return -1;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mEvents;
};

template <typename T>
class TGateSpooler : public TMemorySpooler<T> {
 public:
  explicit TGateSpooler(TEventLog& log) : mLog(log) {}

  bool Spool(unsigned int image, T* data, unsigned int length) override {
    std::unique_lock<std::mutex> lock(mGateMutex);
    ++mStarted;
    mLog.Add("start " + std::to_string(image));
    mGate.notify_all();
    mGate.wait(lock, [&] { return mOpen || mPermits > 0; });
    if (!mOpen) --mPermits;
    lock.unlock();
    const bool accepted = mRefuse.count(image) == 0 && TMemorySpooler<T>::Spool(image, data, length);
    mLog.Add("end " + std::to_string(image));
    return accepted;
  }

  // Lets the next n writes through.
  void Open(int n) {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mPermits += n;
    mGate.notify_all();
  }
  void OpenAll() {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mOpen = true;
    mGate.notify_all();
  }
  // Blocks until n writes have started.
  void WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(mGateMutex);
    mGate.wait(lock, [&] { return mStarted >= n; });
  }

  std::set<unsigned int> mRefuse;  // set before spooling

 private:
  TEventLog& mLog;
  std::mutex mGateMutex;
  std::condition_variable mGate;
  int mPermits = 0;
  int mStarted = 0;
  bool mOpen = false;
};

#endif
