// The software trigger of a continuous acquisition, which trigger modes the
// current camera and settings allow, and the IRIG time code of the camera's
// frames.
#include <cstring>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "MetadataAnswer.h"
#include "Micro.h"
#include "TIRIGDataHandler.h"
#include "kelvo.h"

namespace {

constexpr int kFullVerticalBinning = 0;
constexpr int kImageReadMode = 4;
constexpr int kFrameTransferOn = 1;
constexpr int kElectronMultiplying = 0;
// The averaging filter mode that averages frames before they are read.
constexpr unsigned int kFrameAveragingFilter = 6;

// Vendor request that sets the IRIG input's modulation: host to device,
// one byte.
constexpr int kIRIGModulationRequest = 0xD2;
constexpr int kHostToDevice = 0;

bool TriggerModeAvailable(int slot, int mode, const TCameraCapabilities& caps, const AcqData& acq) {
  switch (mode) {
    case 0:
      return caps.IsInternalTriggerAvailable();
    case 1:
      return caps.IsExternalTriggerAvailable();
    case 6:
      return caps.IsExternalStartTriggerAvailable() && acq.mode != kAcqModeSingleScan;
    case 7:
    case 11:
      return acq.readout_mode == kImageReadMode && (acq.mFrameTransferMode == kFrameTransferOn
                                                        ? caps.FeaturesFTExternalExposureTrigger()
                                                        : caps.IsExternalExposureTriggerAvailable());
    case 9: {
      int amplifier = -1;
      acq.getTypeAmplifier(acq.mAmplifier, &amplifier);
      return caps.IsExternalFVBEMTriggerAvailable() && acq.mode != kAcqModeSingleScan &&
             acq.readout_mode == kFullVerticalBinning && amplifier == kElectronMultiplying;
    }
    case 10:
      return caps.IsObixTriggerAvailable() && getCameraInObixMode(slot) &&
             !(acq.mAveragingFilterMode == kFrameAveragingFilter && acq.mAveragingFrameCount > 1);
    case 12:
      return caps.IsExternalChargeShiftingTriggerAvailable();
    default:
      return false;
  }
}

unsigned int HasIRIG(const TCameraCapabilities& caps) {
  return caps.FeaturesIRIGSupport() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

}  // namespace

extern "C" {

unsigned int SendSoftwareTrigger(void) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .CheckController([&](Micro&) -> unsigned int {
        const AcqData* acq = Acquisition[call.Slot()];
        return acq != nullptr && acq->GetHardwareContinuousMode() != 0 ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
      })
      // The continuous-mode test reads the slot's settings: under the
      // controller lock, as a shut-down deletes them under it.
      .CheckController([&](Micro&) -> unsigned int {
        return getCameraInObixMode(call.Slot()) ? STATUS_SUCCESS : STATUS_INVALID_MODE;
      })
      .Check([&] { return mMicroStatus[call.Slot()] == kSlotAcquiring ? STATUS_SUCCESS : STATUS_IDLE; })
      .ActOnController([](Micro& micro) -> unsigned int {
        // The readiness read and the trigger are one hold of globalMutex, so
        // no other request of the process falls between them.
        int notReady = 1;
        if (micro.GetObixTriggerEnableStatus(&notReady) != STATUS_SUCCESS) return STATUS_REQUEST_FAILED;
        if (notReady != 0) return STATUS_CAMERA_NOT_RESPONDING;
        return micro.SendSoftTrigger();
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int IsTriggerModeAvailable(int _itriggerMode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _itriggerMode[ %d ]\n", _itriggerMode);
  bool available = false;
  call.NotInitialised()
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            const AcqData* acq = Acquisition[call.Slot()];
            available = acq != nullptr && TriggerModeAvailable(call.Slot(), _itriggerMode, caps, *acq);
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .Act([&] { return available ? STATUS_SUCCESS : STATUS_INVALID_MODE; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetIRIGModulation(char iMode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iMode[ %d ]\n", iMode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(HasIRIG, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, iMode == 0 || iMode == 1)
      .ActOnController([&](Micro& micro) {
        char mode = iMode;
        return micro.KelvoVendorRequest(kIRIGModulationRequest, 0, 0, 1, kHostToDevice, &mode);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetIRIGData(unsigned char* _uc_irigData, unsigned int _ui_index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _uc_irigData[%p ]  _ui_index[ %d ]\n", static_cast<void*>(_uc_irigData),
              static_cast<int>(_ui_index));
  call.NotInitialised()
      .Capability(HasIRIG, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, _uc_irigData != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // A frame without a record leaves a record of zeros.
        TIRIGDataArray record;
        const int answer = micro.GetIRIGData(record, _ui_index);
        std::memcpy(_uc_irigData, record.data, sizeof record.data);
        return MetadataCode(answer, static_cast<unsigned int>(answer));
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
