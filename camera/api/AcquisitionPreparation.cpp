// Preparing and starting an acquisition on the current camera.
//
// PrepareAcquisition is the gate every acquisition passes: it validates the
// set-up in a fixed order, turns some set-ups into the form the camera runs
// (frame-transfer variants, an accumulation under the two-image cosmic-ray
// filter, acquisition mode 9), sizes the acquisition, uploads the set-up
// when it changed, and has the controller build its acquisition memory. It
// holds globalMutex from its first set-up check to its end; StartAcquisition
// runs it first, then starts the camera.
#include <cmath>
#include <vector>

#include "AcqData.h"
#include "AcquisitionGeometry.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraModeChecker.h"
#include "CameraSlots.h"
#include "CountConvert.h"
#include "ExportedCalls.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kGateModeIOC = 5;
constexpr int kUSBGatrixCameraType = 15;
constexpr int kGatrixFPGAWithIOCLimit = 101;
constexpr int kStartingAcquisition = 4;
constexpr unsigned int kDefaultStartUpWaitMs = 100;
constexpr float kShortestStartUpSeconds = 0.1f;
// The two-image filter's marks: an accumulation run as a series, a series.
constexpr int32_t kAccumulationAsSeriesMark = 2;
constexpr int32_t kSeriesMark = 3;

bool Continues(unsigned int status) { return status == STATUS_SUCCESS || status == STATUS_UNSUPPORTED; }

unsigned int BinningDivides(int first, int last, int bin) {
  return bin > 0 && (last - first + 1) % bin == 0 ? STATUS_SUCCESS : STATUS_BINNING_NOT_DIVISOR;
}

// Steps 4 to 14: the set-up checks before anything is uploaded.
unsigned int CheckSetUp(AcqData& acq, Micro& micro, const TCameraCapabilities* caps) {
  if (acq.mDualExposureMode == 1 && (acq.mode != 5 || acq.readout_mode != 4 || acq.trigger_source != 1))
    return STATUS_TRIGGER_MODE_UNAVAILABLE;
  const bool ftCrop = acq.IsFTCropModeEnabled();
  if (acq.bFalcor && acq.readout_mode == 0 && !ftCrop) {
    if (acq.mode == 6) acq.mode = 3;
    if (acq.mode == 7) acq.mode = 5;
  }
  const unsigned int amplifier = IsAmplifierAvailable(acq.mAmplifier);
  if (amplifier != STATUS_SUCCESS) return amplifier;
  if (const TCountConvert* convert = acq.GetCountConvertInstance()) {
    const unsigned int available = IsCountConvertModeAvailable(convert->GetMode());
    if (!Continues(available)) return available;
  }
  if (acq.trigger_source == 9 &&
      (acq.readout_mode != 0 || acq.mode == 1 || acq.mAmplifier != 0 || caps == nullptr ||
       !caps->IsExternalFVBEMTriggerAvailable()))
    return STATUS_TRIGGER_MODE_UNAVAILABLE;
  if ((caps == nullptr || !caps->FeaturesKineticExternalExposureTrigger()) &&
      (acq.trigger_source == 7 || acq.trigger_source == 11) && acq.mode != 5 && acq.mode != 7)
    return STATUS_TRIGGER_MODE_UNAVAILABLE;
  if (!acq.bFalcor) return STATUS_SUCCESS;
  switch (acq.readout_mode) {
    case 2: {
      const int count = acq.RandomTrack.noTracks > 0 ? acq.RandomTrack.noTracks : 0;
      std::vector<int> tracks(static_cast<size_t>(count) * 2);
      for (int i = 0; i < count; ++i) {
        tracks[2 * i] = acq.RandomTrack.Tracks[i].bottom;
        tracks[2 * i + 1] = acq.RandomTrack.Tracks[i].top;
      }
      return micro.ValidateRandomTracks(&acq, tracks.data(), count);
    }
    case 1:
      return BinningDivides(acq.MultiTrackHStart, acq.MultiTrackHEnd, acq.MultiTrackHBin);
    case 6: {
      const TMultiTrackScan& s = acq.mMultiTrackScan;
      return micro.ValidateMultiTrackScan(&acq, s.TrackHeight, s.NumberTracks, s.TrackHStart, s.TrackHEnd,
                                          s.TrackHBinning, s.TrackVBinning, s.TrackGap, s.TrackOffset, s.TrackSkip,
                                          s.NumberSubframes);
    }
    case 0:
      if (ftCrop)
        return BinningDivides(acq.crop.GetCropXStart(), acq.crop.GetCropXEnd(), acq.crop.GetCropXBin());
      return BinningDivides(1, acq.no_horizontal_pixels, acq.mFVBHBin);
    case 3:
      return BinningDivides(1, acq.no_horizontal_pixels, acq.SingleTrackHBin);
    default:
      return STATUS_SUCCESS;
  }
}

// Step 15: a cooled USB camera whose temperature has just stabilised
// recalibrates its A/D converters.
void FollowTemperature(int slot, AcqData& acq, Micro& micro) {
  if (mTemperature[slot].coolerOn == 0) return;
  const int status = micro.GetTemperatureStatusCode();
  if (status == TemperatureState[slot]) return;
  if (status == STATUS_TEMP_STABLE && micro.GetUSBDevicePresent()) micro.RecalibrateAtoD(acq);
  TemperatureState[slot] = status;
}

// Steps 17 and 18: the integrate-on-chip pulse train of a gated camera.
unsigned int CheckGating(AcqData& acq, Micro& micro, const TCameraCapabilities* caps) {
  if (static_cast<int>(acq.mICCDConfiguration.GetGater().GetMode()) != kGateModeIOC) return STATUS_SUCCESS;
  const TIOCSetting& ioc = acq.mICCDConfiguration.GetIOC();
  const bool iocOn = caps != nullptr && caps->SetFunctionIOC() && ioc.GetEnabled();
  if (caps != nullptr && caps->GetCameraType() == kUSBGatrixCameraType) {
    uint64_t exposure = 0;
    int64_t longest = 0, shortest = 0;
    acq.GetIOCRange(exposure, longest, shortest);
    if (longest < 0) return STATUS_GATE_TIMING_ERROR;
    if (iocOn) {
      const uint64_t period = ioc.GetActualPeriod().GetU64TimePS();
      if (static_cast<uint64_t>(shortest) > period) return STATUS_IOC_TIMING_ERROR;
      // A train of no pulses gathers no light: it is refused as a train
      // that does not fit.
      const uint64_t pulses = ioc.GetActualNoOfPulses();
      if (pulses == 0 || (pulses - 1) * period > exposure) return STATUS_IOC_TIMING_ERROR;
    }
  }
  if (iocOn && (micro.IsUSBGatrixPresent() || acq.trigger_source == 0 ||
                micro.GetGatrixFPGAVersion() == kGatrixFPGAWithIOCLimit)) {
    double lowest = 0.0, highest = 0.0;
    if (ktsys_GetDDGIOCFrequencyRange(&lowest, &highest) == STATUS_SUCCESS && ioc.GetActualFrequency() > highest)
      return STATUS_IOC_TIMING_ERROR;
  }
  return STATUS_SUCCESS;
}

// Step 22: the cosmic-ray filter against the acquisition mode. Writes the
// two-image mark on every pass, so a stale mark never makes another set-up
// an accumulation.
unsigned int ApplyFilterMode(int slot, AcqData& acq) {
  TempMode[slot] = 0;
  const int filter = mFilter.mode;
  const bool refused = (filter == 1 && acq.mode == 4) ||
                       (filter == 2 && ((acq.mode == 2 && acq.no_of_accumulations < 2) ||
                                        (acq.mode == 3 && acq.no_of_accumulations > 1) || acq.mode == 1 ||
                                        acq.mode == 4));
  if (refused) {
    SetFilterMode(0);
    return STATUS_INVALID_FILTER_MODE;
  }
  if (filter != 2) return STATUS_SUCCESS;
  if (acq.mode == 2) {
    TempMode[slot] = kAccumulationAsSeriesMark;
    acq.mode = 3;
    acq.kinetic_cycle_time = acq.accumulate_cycle_time;
    acq.mUserTimes.KineticCycle = acq.accumulate_cycle_time;
    acq.number_in_series = acq.no_of_accumulations;
    acq.no_of_accumulations = 1;
    UpdateAcqStruct(slot);
  } else if (acq.mode == 3) {
    TempMode[slot] = kSeriesMark;
  }
  return STATUS_SUCCESS;
}

// Step 26: the background and reference that the data type needs.
unsigned int CheckReferenceData(const AcqData& acq, uint32_t size) {
  KelvoUtility::TAutoKelvoCriticalSection hold(referenceDataMutex);
  const bool signal = acq.store_type == 0;
  if (signal && data_type > 2) return size == bgSize && size == refSize ? STATUS_SUCCESS : STATUS_DATA_SIZE_MISMATCH;
  if ((signal && data_type == 2) || acq.store_type == 2)
    return size == bgSize ? STATUS_SUCCESS : STATUS_DATA_SIZE_MISMATCH;
  return STATUS_SUCCESS;
}

// Steps 19 to 30, holding globalMutex.
unsigned int Prepare(int slot, Micro& micro, bool upload) {
  AcqData& acq = *Acquisition[slot];
  const TCameraCapabilities* caps = gblpCameraCaps[slot];
  unsigned int result = CheckSetUp(acq, micro, caps);
  if (result != STATUS_SUCCESS) return result;
  FollowTemperature(slot, acq, micro);
  const int gatrixMode = USBGatrixTrigger[slot] == 1 ? kStartingAcquisition : 0;
  result = ktsys_PrepareGatrix(nullptr, nullptr, gatrixMode);
  if (!Continues(result)) return result;
  result = CheckGating(acq, micro, caps);
  if (result != STATUS_SUCCESS) return result;

  result = STATUS_SUCCESS;
  if (upload || acq.mode != 1) {
    if (acq.store_type == 1 || acq.store_type == 2) acq.number_in_series = 1;
    UpdateAcqStruct(slot);
    result = ApplyFilterMode(slot, acq);
    if (result != STATUS_SUCCESS) return result;
    if (acq.mode == 9) {
      acq.number_in_series = acq.bFalcor ? UserSeriesLength[slot] : UserSeriesLength[slot] + 1;
      SetTriggerMode(acq.bFalcor ? 0 : 1);
    }
    const uint32_t pixels = ImagePixels(acq);
    imageSize[slot] = pixels;
    uint64_t size = pixels;
    if (acq.mode == 4 && (acq.mFKStorageMode == 1 || acq.TimeScanAcqMode == -1))
      size *= static_cast<uint64_t>(acq.FKTracks > 0 ? acq.FKTracks : 0);
    // A size the controller cannot hold is no size: its preparation refuses.
    micro.SetAcquisitionPointer(nullptr, size > UINT32_MAX ? 0 : static_cast<unsigned int>(size));
    result = CheckReferenceData(acq, static_cast<uint32_t>(size > UINT32_MAX ? 0 : size));
    if (result == STATUS_SUCCESS) {
      if (upload) micro.PrepareFalcor(acq);
      gNeedsUpload[slot] = 0;
    }
  }
  if (evt[slot] != nullptr) evt[slot]->Reset();
  if (result != STATUS_SUCCESS) return result;

  if (micro.IsUSBGatrixPresent()) {
    result = ktsys_PrepareGatrix(nullptr, nullptr, gatrixMode);
    if (result != STATUS_SUCCESS) return result;
  }
  if (micro.m_falcorGeneration == 0 || !micro.IsAcquisitionPrepared()) {
    result = micro.SetAcquisitionParameters(acq, upload);
    // A failed upload is reported; the memory is not built over it.
    if (result != STATUS_SUCCESS) return result;
  }
  if (!micro.IsAcquisitionPrepared()) result = micro.PrepareAcquisition();
  return result;
}

// The start-up wait of a continuous mode started by software trigger.
void WaitForStartUp() {
  float seconds = 0.0f;
  unsigned int waitMs = kDefaultStartUpWaitMs;
  if (GetStartUpTime(&seconds) == STATUS_SUCCESS && seconds > kShortestStartUpSeconds)
    waitMs = static_cast<unsigned int>(std::ceil(static_cast<double>(seconds) * 1000.0));
  KelvoUtility::SleepMilliseconds(waitMs);
}

}  // namespace

extern "C" unsigned int PrepareAcquisition(void) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  const bool upload = ValidSlot(slot) && gNeedsUpload[slot] != 0;
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController(
      [&](Micro& micro) { return Prepare(slot, micro, upload); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int StartAcquisition(void) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  if (ValidSlot(slot)) USBGatrixTrigger[slot] = 1;
  const unsigned int prepared = PrepareAcquisition();
  if (ValidSlot(slot)) USBGatrixTrigger[slot] = 0;
  call.Check([&] { return prepared; })
      .CheckController([&](Micro& micro) {
        // Without gating (a USB camera answers STATUS_UNSUPPORTED) the
        // camera starts all the same.
        micro.SetGateMode(static_cast<int>(Acquisition[slot]->mICCDConfiguration.GetGater().GetMode()));
        return STATUS_SUCCESS;
      })
      .ActOnController([&](Micro& micro) {
        __atomic_store_n(&EventCauseTerminate[slot], false, __ATOMIC_SEQ_CST);
        if (evt[slot] != nullptr) evt[slot]->Reset();
        const AcqData& acq = *Acquisition[slot];
        TCameraModeChecker checker(acq.mbBroltAvailable, acq.GetHardwareContinuousMode(), acq.mode,
                                   acq.trigger_source, acq.readout_mode, acq.mAdvancedTriggerModeState,
                                   acq.mbFPGAExtTrigFTAvailable, acq.IsFTCropModeEnabled());
        const bool continuous = checker.CheckForContinuousModeActive();
        micro.SetUSBFirePulseThread(continuous && micro.GetUSBDevicePresent() && !micro.IsExtraInterruptAvailable());
        const unsigned int result = micro.StartAcquisition();
        if (continuous && acq.trigger_source == 10) WaitForStartUp();
        if (result == STATUS_SUCCESS) mMicroStatus[slot] = kSlotAcquiring;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
