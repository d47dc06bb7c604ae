// Slot 0, current, holding a test's controller and settings whose one AD
// channel lists the given speeds (MHz), so that the library's list of an
// amplifier's speeds (ktsys_GetAllAmplifierHSSpeeds) comes from them:
// amplifier 0 may use every speed, amplifier 1 those up to its limit. The
// slot is given back as it was at the end.
#ifndef KELVO_CONTROLLER_TESTS_SLOTWITHSPEEDS_H
#define KELVO_CONTROLLER_TESTS_SLOTWITHSPEEDS_H

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "AcqData.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotState.h"

class SlotWithSpeeds {
 public:
  SlotWithSpeeds(Micro& micro, AcqData& acq, std::vector<float> speeds, float amplifier1Limit = 1000.0f)
      : SlotWithSpeeds(acq, std::move(speeds), amplifier1Limit) {
    Use(micro);
  }
  // The controller comes later (Use).
  SlotWithSpeeds(AcqData& acq, std::vector<float> speeds, float amplifier1Limit = 1000.0f)
      : mMicro(microProcessor[0]), mAcq(Acquisition[0]), mState(mMicroStatus[0]), mCurrent(PCICardNum) {
    std::sort(speeds.begin(), speeds.end(), std::greater<float>());
    acq.bFalcor = true;
    acq.mNumChannels = 1;
    acq.mNumAmplifiers = 2;
    acq.mMaxLSSpeed = acq.mMaxHSSpeed = 1000.0f;
    acq.mMaxHRSpeed = amplifier1Limit;
    acq.mADChannels[0].SetSpeeds(static_cast<int>(speeds.size()), speeds.data());
    // A Falcor Ultra reports its speeds from the allowed lists.
    const std::size_t listed = std::min<std::size_t>(speeds.size(), AcqData::kMaxPatternSpeeds);
    std::fill(acq.mPatternSpeeds, acq.mPatternSpeeds + AcqData::kMaxPatternSpeeds, 0.0f);
    std::fill(acq.mPatternHRSpeeds, acq.mPatternHRSpeeds + AcqData::kMaxPatternSpeeds, 0.0f);
    std::copy_n(speeds.begin(), listed, acq.mPatternSpeeds);
    for (std::size_t i = 0, j = 0; i < listed; ++i)
      if (speeds[i] <= amplifier1Limit) acq.mPatternHRSpeeds[j++] = speeds[i];
    Acquisition[0] = &acq;
    mMicroStatus[0] = kSlotIdle;
    PCICardNum = 0;
  }
  ~SlotWithSpeeds() {
    microProcessor[0] = mMicro;
    Acquisition[0] = mAcq;
    mMicroStatus[0] = mState;
    PCICardNum = mCurrent;
  }
  SlotWithSpeeds(const SlotWithSpeeds&) = delete;
  SlotWithSpeeds& operator=(const SlotWithSpeeds&) = delete;

  void Use(Micro& micro) { microProcessor[0] = &micro; }
  // The slot as a shut-down leaves it: the list call refuses.
  void ShutDown() { mMicroStatus[0] = kSlotNotInitialised; }

 private:
  ICameraController* mMicro;
  AcqData* mAcq;
  int32_t mState;
  int32_t mCurrent;
};

#endif
