// Photon counting of the current camera: on or off, its ladder of thresholds
// and how many divisions the camera counts. The calls only record the
// settings in the slot's photon-counting object, whose own changed flag
// carries them to the camera at the next preparation that sets up the
// acquisition parameters; so the controller's prepared flag is left alone.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "PhotonCounting.h"
#include "ProcessingRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr kelvo32 kLowestThreshold = 1;
constexpr kelvo32 kHighestThreshold = 65535;
constexpr kelvou32 kMostDivisions = 3;

bool ValidThreshold(kelvo32 threshold) { return threshold >= kLowestThreshold && threshold <= kHighestThreshold; }

unsigned int PhotonCountingOffered(const TCameraCapabilities& caps) { return Supported(caps.FeaturesPhotonCounting()); }

// The USB Gatrix and the Falcor Ultra count in their FPGA with up to three
// divisions; every other camera with one.
bool CountsThreeDivisions(ICameraFamily& family) {
  return family.IsUSBGatrixPresent() || family.IsFalcorUltraPresent();
}

}  // namespace

unsigned int validatePhotonCountDivisions(kelvou32 noDivs, const kelvo32* divs, bool threeDivisions) {
  if (noDivs == 0 || noDivs > kMostDivisions) return STATUS_PARAM1_INVALID;
  if (noDivs != 1 && !threeDivisions) return STATUS_PARAM1_INVALID;
  if (divs == nullptr) return STATUS_PARAM2_INVALID;
  for (kelvou32 i = 0; i < noDivs; ++i) {
    if (!ValidThreshold(divs[i])) return STATUS_PARAM2_INVALID;
    if (i > 0 && divs[i] <= divs[i - 1]) return STATUS_PARAM2_INVALID;
  }
  // The top of the ladder may close the last band on itself.
  if (!ValidThreshold(divs[noDivs]) || divs[noDivs] < divs[noDivs - 1]) return STATUS_PARAM2_INVALID;
  return STATUS_SUCCESS;
}

extern "C" {

unsigned int SetPhotonCounting(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Failed()
      .Acquiring(IsAcquiring)
      .Capability(PhotonCountingOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](IAcquisitionPreparation& micro) -> unsigned int {
        TPhotonCounting* counting = Acquisition[call.Slot()]->GetPhotonCountingInstance();
        if (counting == nullptr) return STATUS_UNAVAILABLE;
        counting->SetEnabled(state != 0);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetPhotonCountingThreshold(kelvo32 min, kelvo32 max) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: min[ %ld ]  max[ %ld ]\n", static_cast<long>(min), static_cast<long>(max));
  call.NotInitialised()
      .Failed()
      .Capability(PhotonCountingOffered, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, ValidThreshold(min))
      .Param(2, ValidThreshold(max) && min <= max)
      .Act([&] {
        kelvo32 band[2] = {min, max};
        return SetPhotonCountingDivisions(1, band);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetPhotonCountingDivisions(kelvou32 noDivs, kelvo32* divs) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: noDivs[ %lu ]  p_divs[ %p ]\n", static_cast<unsigned long>(noDivs), static_cast<void*>(divs));
  call.NotInitialised()
      .Failed()
      .Capability(PhotonCountingOffered, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .CheckController([&](ICameraFamily& family) {
        return validatePhotonCountDivisions(noDivs, divs, CountsThreeDivisions(family));
      })
      .ActOnController([&](IAcquisitionPreparation&) -> unsigned int {
        TPhotonCounting* counting = Acquisition[call.Slot()]->GetPhotonCountingInstance();
        if (counting == nullptr) return STATUS_UNAVAILABLE;
        // The count first: the object keeps no threshold beyond the
        // divisions it supports.
        counting->SetNumberPhotonCountingDivisions(noDivs);
        for (kelvou32 i = 0; i <= noDivs; ++i) counting->SetPhotonCountingDivisions(i, divs[i]);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetNumberPhotonCountingDivisions(kelvou32* noOfDivisions) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pui32_noOfDivisions[%p ]\n", static_cast<void*>(noOfDivisions));
  call.NotInitialised()
      .Failed()
      .Capability(PhotonCountingOffered, TCallFrame::kSkipWithoutCapabilities)
      .Param(1, noOfDivisions != nullptr)
      .ActOnController([&](ICameraFamily& family) -> unsigned int {
        *noOfDivisions = CountsThreeDivisions(family) ? kMostDivisions : 1u;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %lu ]\n", call.Code(),
                     static_cast<unsigned long>(Out(noOfDivisions)));
}

}  // extern "C"
