// What a controller tells the listener it was made with of each image its
// stores hold, in order: the application's side of the controller, which the
// library's own slots leave without one. Safe to feed from the acquisition's
// threads while the test reads it.
#ifndef KELVO_TESTSUPPORT_CONTROLLERNOTICES_H
#define KELVO_TESTSUPPORT_CONTROLLERNOTICES_H

#include <mutex>
#include <utility>
#include <vector>

#include "Micro.h"

class TControllerNotices : public TMicroAcquisitionListener {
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
