// Spoolers for tests: one that keeps every image in memory and records what
// it was asked (optionally slow: each Spool pauses through the time seam),
// and one that refuses everything.
#ifndef KELVO_TESTDOUBLES_SPOOLERDOUBLES_H
#define KELVO_TESTDOUBLES_SPOOLERDOUBLES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CircularBufferAllocator.h"
#include "KelvoClock.h"

template <typename T>
class TMemorySpooler : public TLegacySpooler<T> {
 public:
  explicit TMemorySpooler(std::string stem = "spool", uint32_t spoolPauseMs = 0)
      : mStem(std::move(stem)), mSpoolPauseMs(spoolPauseMs) {}

  bool Spool(unsigned int image, T* data, unsigned int length) override {
    if (mSpoolPauseMs != 0) KelvoUtility::SleepMilliseconds(mSpoolPauseMs);
    std::lock_guard<std::mutex> lock(mMutex);
    mImages[image].assign(data, data + length);
    mSpooled.push_back(image);
    return true;
  }
  bool GetImageSize(unsigned int image, unsigned int& size) override {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mImages.find(image);
    if (it == mImages.end()) return false;
    size = static_cast<unsigned int>(it->second.size());
    return true;
  }
  bool IsImageAvailable(unsigned int image) override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mImages.count(image) != 0;
  }
  bool Retrieve(unsigned int image, T* data, unsigned int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mRetrieves;
    auto it = mImages.find(image);
    if (it == mImages.end() || it->second.size() < length) {
      if (mScribbleOnRefusal && data != nullptr) std::memset(data, 0xA5, sizeof(T) * length);
      return false;
    }
    std::copy(it->second.begin(), it->second.begin() + length, data);
    return true;
  }
  void GetStem(char* stem) override {
    const size_t n = std::min<size_t>(mStem.size(), kAMStemLength - 1);
    std::memcpy(stem, mStem.data(), n);
    stem[n] = '\0';
  }
  void Finalise() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mFinaliseAfter.push_back(static_cast<unsigned int>(mSpooled.size()));
  }
  unsigned int GetNumberAvailable() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mImages.empty() ? 0 : mImages.rbegin()->first + 1;
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mMutex);
    mImages.clear();
    ++mResets;
  }

  std::string mStem;
  uint32_t mSpoolPauseMs;
  std::mutex mMutex;
  std::map<unsigned int, std::vector<T>> mImages;
  std::vector<unsigned int> mSpooled;        // images in the order spooled
  std::vector<unsigned int> mFinaliseAfter;  // images spooled when each Finalise came
  int mRetrieves = 0;
  int mResets = 0;
  bool mScribbleOnRefusal = false;  // a refused read leaves garbage behind
};

// A spooler whose disk is gone: every image is refused and none comes back.
template <typename T>
class TFailingSpooler : public TLegacySpooler<T> {
 public:
  bool Spool(unsigned int, T*, unsigned int) override {
    ++mRefused;
    return false;
  }
  bool GetImageSize(unsigned int, unsigned int&) override { return false; }
  bool IsImageAvailable(unsigned int) override { return false; }
  bool Retrieve(unsigned int, T* data, unsigned int length) override {
    // A refused read may still have scribbled over the buffer.
    if (data != nullptr) std::memset(data, 0xA5, sizeof(T) * length);
    ++mRefused;
    return false;
  }
  void GetStem(char* stem) override { stem[0] = '\0'; }
  void Finalise() override { ++mFinalised; }
  unsigned int GetNumberAvailable() override { return 0; }
  void Reset() override {}

  int mRefused = 0;
  int mFinalised = 0;
};

#endif
