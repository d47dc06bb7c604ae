// A ring listener that records what the transfer ring hands on, for the
// ring's own tests.
#ifndef KELVO_ACQMEM_TESTS_RINGRECORDER_H
#define KELVO_ACQMEM_TESTS_RINGRECORDER_H

#include <string>
#include <vector>

#include "CircularBufferListener.h"

template <typename T>
class TRingRecorder : public TCircularBufferListener<T> {
 public:
  struct TReport {
    bool missed;
    unsigned int image;
    unsigned int repeat;
    T* data;
  };

  void NewImage(unsigned int image, unsigned int repeat, T* data) override {
    mReports.push_back({false, image, repeat, data});
  }
  void MissedImage(unsigned int image, unsigned int repeat) override {
    mReports.push_back({true, image, repeat, nullptr});
  }

  // "new 0/1 missed 2/0 ..." of the reports so far, then forgets them.
  std::string Take() {
    std::string text;
    for (const TReport& r : mReports) {
      if (!text.empty()) text += ' ';
      text += (r.missed ? "missed " : "new ") + std::to_string(r.image) + "/" + std::to_string(r.repeat);
    }
    mReports.clear();
    return text;
  }

  std::vector<TReport> mReports;
};

#endif
