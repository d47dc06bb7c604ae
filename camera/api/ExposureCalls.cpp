// The exposure time and the exposure ring of the current camera. The time is
// recorded in the slot's settings; in the camera's hardware continuous mode
// the time, and the ring always, go into the engine's exposure registers at
// once, also while the camera acquires. The single exposure and the ring
// share one record: setting the time turns the ring back into one entry.
#include <algorithm>
#include <cmath>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraModeChecker.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The longest exposure the exposure registers hold, seconds.
constexpr float kMaximumExposure = 32768.0f;
constexpr int kRingEntries = AcqData::kRingExposures;
// The ring length a PCI camera takes; USB cameras take one less.
constexpr int kUsbRingEntries = kRingEntries - 1;
// The engine versions up to which a PCI camera takes changed loop blocks at
// once.
constexpr int kLastImmediateUploadEngine = 99;
constexpr int kFalcorCameraType = 2, kToviCameraType = 7;

// Whether the engine's exposure registers hold the slot's exposure record:
// exposureWriteFailed after a register write of the stored time failed (the
// same time sent again is written again), ringWritten while the stored ring
// is the one the last register write took with success (the same ring sent
// again is then not written).
struct TExposureRegisterState {
  bool exposureWriteFailed = false;
  bool ringWritten = false;
};
TExposureRegisterState gRegisterState[kMaxCameraSlots];

bool IsTime(float t) { return !std::isnan(t); }

// The outputs of one write of the exposure registers.
struct TRegisterWrite {
  unsigned int status = STATUS_SUCCESS;
  float adjusted[kRingEntries] = {};
  float minimum = 0.0f;
  float maximum = 0.0f;
};

// Writes count exposures into the registers for the continuous mode the
// slot's modes select; in a controller step (globalMutex held).
TRegisterWrite WriteExposureRegisters(Micro& micro, const AcqData& acq, int count, const float* times) {
  TCameraModeChecker checker(acq.mbBroltAvailable, acq.GetHardwareContinuousMode(), acq.mode, acq.trigger_source,
                             acq.readout_mode, acq.mAdvancedTriggerModeState, acq.mbFPGAExtTrigFTAvailable,
                             acq.IsFTCropModeEnabled());
  float ring[kRingEntries] = {};
  std::copy(times, times + count, ring);
  TRegisterWrite write;
  write.status = micro.DoExposureTimeRegWrite(checker.GetContinuousMode(), count, ring, write.adjusted, &write.minimum,
                                              &write.maximum, acq.mCrystalSpeed, acq.data_h_shift_speed,
                                              checker.CheckForOverlapped(), checker.GetHardwareContinuousMode(),
                                              acq.GetHardwareFPGATavrenCompatible());
  return write;
}

// The ring calls answer only for heads with a hardware continuous mode.
unsigned int RingAvailable(int slot) {
  return Acquisition[slot]->GetHardwareContinuousMode() != 0 ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
}

}  // namespace

extern "C" {

unsigned int SetExposureTime(float time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: time[ %8.5f ]\n", static_cast<double>(time));
  const int slot = call.Slot();
  // Asked before any check: in continuous mode the time goes to the camera
  // also while it acquires.
  bool continuous = false;
  {
    TControllerLock lock;
    continuous = getCameraInObixMode(slot);
  }
  call.NotInitialised().Param(1, time >= 0.0f && IsTime(time));
  if (!continuous) call.Acquiring(IsAcquiring);
  call.ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[slot];
    TExposureRegisterState& registers = gRegisterState[slot];
    const float exposure = std::min(time, kMaximumExposure);
    if (exposure == acq.exposure_time && !registers.exposureWriteFailed) return STATUS_SUCCESS;

    acq.exposure_time = exposure;
    acq.mUserTimes.Exposure = exposure;
    acq.mRingExposureTimes[0] = exposure;
    acq.mAdjustedRingExposureTimes[0] = exposure;
    acq.mNumberRingExposureTimes = 1;
    acq.mRingExposureMin = 0.0f;
    acq.mRingExposureMax = 0.0f;
    registers.ringWritten = false;
    bool mark = true;
    unsigned int result = STATUS_SUCCESS;

    if (continuous) {
      const TRegisterWrite write = WriteExposureRegisters(micro, acq, 1, &exposure);
      result = write.status;
      registers.exposureWriteFailed = result != STATUS_SUCCESS;
      if (result == STATUS_SUCCESS) {
        acq.mAdjustedRingExposureTimes[0] = write.adjusted[0];
        acq.mRingExposureMin = write.minimum;
        acq.mRingExposureMax = write.maximum;
        registers.ringWritten = true;
      }
      mark = gNeedsUpload[slot] != 0 || micro.IsFalcorUltraPresent();
    } else if (acq.bFalcor && gNeedsUpload[slot] == 0) {
      // The new exposure goes into the timing program's loop blocks; older
      // PCI engines take them at once.
      TPatternGenerator& generator = patternGenerator[slot];
      generator.SetAcquisitionMode(acq.mode);
      generator.SetupExposureTime(acq.exposure_time);
      generator.WriteLoopBlocks();
      if (acq.mEngineVersion <= kLastImmediateUploadEngine && !micro.GetUSBDevicePresent()) {
        micro.UploadData(false);
        mark = false;
      }
    }
    if (mark) MarkForUpload(call, micro, TPrepared::kKeep);
    return result;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetMaximumExposure(float* MaxExp) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: MaxExp[%p ]\n", static_cast<void*>(MaxExp));
  call.Param(1, MaxExp != nullptr).Act([&]() -> unsigned int {
    *MaxExp = kMaximumExposure;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  maxExp[ %f ]\n", call.Code(), static_cast<double>(Out(MaxExp)));
}

unsigned int GetMaximumNumberRingExposureTimes(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_number[%p ]\n", static_cast<void*>(number));
  const int slot = call.Slot();
  int cameraType = 0;
  call.NotInitialised()
      .CheckController([&](Micro&) { return RingAvailable(slot); })
      .Param(1, number != nullptr)
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            cameraType = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .Act([&]() -> unsigned int {
        *number = cameraType == kFalcorCameraType ? kRingEntries : cameraType == kToviCameraType ? 8 : kUsbRingEntries;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui_retCode[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

unsigned int SetRingExposureTimes(int numTimes, float* times) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_numTimes[ %d ] _fp_times[%p ]\n", numTimes, static_cast<void*>(times));
  const int slot = call.Slot();
  call.NotInitialised()
      .CheckController([&](Micro&) { return RingAvailable(slot); })
      .CheckController([&](Micro& micro) -> unsigned int {
        const int most = micro.GetUSBDevicePresent() ? kUsbRingEntries : kRingEntries;
        return numTimes >= 1 && numTimes <= most ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      })
      .Param(2, times != nullptr)
      .Param(2, [&] {
        return std::all_of(times, times + numTimes, [](float t) { return t >= 0.0f && t <= kMaximumExposure; });
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        TExposureRegisterState& registers = gRegisterState[slot];
        bool same = registers.ringWritten && acq.mNumberRingExposureTimes == numTimes;
        for (int i = 0; same && i < numTimes; ++i)
          same = times[i] == acq.mRingExposureTimes[i] && acq.mAdjustedRingExposureTimes[i] != 0.0f;
        if (same) return STATUS_SUCCESS;

        const TRegisterWrite write = WriteExposureRegisters(micro, acq, numTimes, times);
        if (write.status != STATUS_SUCCESS && write.status != STATUS_REQUEST_FAILED) return write.status;
        std::copy(times, times + numTimes, acq.mRingExposureTimes);
        std::copy(write.adjusted, write.adjusted + numTimes, acq.mAdjustedRingExposureTimes);
        acq.mRingExposureMin = write.minimum;
        acq.mRingExposureMax = write.maximum;
        acq.mNumberRingExposureTimes = numTimes;
        acq.exposure_time = times[0];
        acq.mUserTimes.Exposure = times[0];
        registers.ringWritten = write.status == STATUS_SUCCESS;
        registers.exposureWriteFailed = write.status != STATUS_SUCCESS;
        return write.status;
      });
  return call.Result("Result: ui_retCode[ %u ]\n", call.Code());
}

unsigned int GetNumberRingExposureTimes(int* numTimes) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ipnumTimes[%p ]\n", static_cast<void*>(numTimes));
  const int slot = call.Slot();
  call.NotInitialised().Param(1, numTimes != nullptr).ActOnController([&](Micro&) -> unsigned int {
    if (RingAvailable(slot) != STATUS_SUCCESS) return STATUS_UNAVAILABLE;
    *numTimes = Acquisition[slot]->mNumberRingExposureTimes;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  numTimes[ %d ]\n", call.Code(), Out(numTimes));
}

unsigned int GetAdjustedRingExposureTimes(int numTimes, float* times) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _inumTimes[ %d ]  _fptimes[%p ]\n", numTimes, static_cast<void*>(times));
  const int slot = call.Slot();
  call.NotInitialised()
      .CheckController([&](Micro&) { return RingAvailable(slot); })
      .CheckController([&](Micro&) -> unsigned int {
        return numTimes >= 1 && numTimes <= Acquisition[slot]->mNumberRingExposureTimes ? STATUS_SUCCESS
                                                                                         : STATUS_PARAM1_INVALID;
      })
      .Param(2, times != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const float* adjusted = Acquisition[slot]->mAdjustedRingExposureTimes;
        std::copy(adjusted, adjusted + numTimes, times);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetRingExposureRange(float* fpMin, float* fpMax) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _fpMin[%p ]  _fpMax[%p ]\n", static_cast<void*>(fpMin), static_cast<void*>(fpMax));
  const int slot = call.Slot();
  call.NotInitialised()
      .Param(1, fpMin != nullptr)
      .Param(2, fpMax != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        if (RingAvailable(slot) != STATUS_SUCCESS) return STATUS_UNAVAILABLE;
        *fpMin = Acquisition[slot]->mRingExposureMin;
        *fpMax = Acquisition[slot]->mRingExposureMax;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  min[ %f ]  max[ %f ]\n", call.Code(), static_cast<double>(Out(fpMin)),
                     static_cast<double>(Out(fpMax)));
}

}  // extern "C"
