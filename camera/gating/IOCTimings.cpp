// The integrate-on-chip limits of the gated cameras.
#include "IOCTimings.h"

#include <limits>

#include "AcqData.h"
#include "AcqTimings.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "KelvoMath.h"
#include "Micro.h"

namespace {

constexpr int kIOCGateModeDDG = 5;
constexpr int kPCIGatrixCameraType = 11;
constexpr int kUSBGatrixCameraType = 15;
// The delay generator's FPGA from version 100 on runs the pulse train ten
// times faster.
constexpr int kLastSlowGatrixFPGA = 99;
constexpr double kPCIGatrixMaximumHz = 50000.0;
constexpr double kFastPCIGatrixMaximumHz = 500000.0;
// An MCP of type 1 switches no faster with the Tessaline or as neither a
// Gen II nor a filmless tube.
constexpr double kReducedMaximumHz = 5000.0;
constexpr double kMinimumHz = 1e-14;
constexpr double kPicosecondsPerSecond = 1e12;

unsigned int OffersIOC(const TCameraCapabilities& caps) { return Supported(caps.GetFunctionIOC()); }

double MaximumFrequency(Micro& micro, const TCameraCapabilities& caps, const AcqData& acq) {
  // A camera type without a maximum of its own has none: its minimum period
  // saturates.
  double maximum = 0.0;
  switch (caps.GetCameraType()) {
    case kPCIGatrixCameraType:
      maximum = micro.GetGatrixFPGAVersion() > kLastSlowGatrixFPGA ? kFastPCIGatrixMaximumHz : kPCIGatrixMaximumHz;
      break;
    case kUSBGatrixCameraType:
      maximum = static_cast<double>(acq.mUSBGatrixEEPROMData.MaxRepRate);
      break;
    default:
      break;
  }
  if (acq.MCPType == 1 &&
      (acq.mICCDConfiguration.GetTessalineEnabled() || (acq.mbGenII == 0 && acq.mbFilmless == 0)))
    maximum = kReducedMaximumHz;
  return maximum;
}

// 1e12 / maximum picoseconds, truncated. A maximum of 0 is the limit from
// above (no pulse train fits: the longest period); a negative or not-a-number
// maximum gives 0 through the saturating conversion.
uint64_t MinimumPeriodPs(double maximum) {
  const double period =
      maximum == 0.0 ? std::numeric_limits<double>::infinity() : kPicosecondsPerSecond / maximum;
  return KelvoUtility::TKelvoMath::Cast2UInt64(period);
}

unsigned int CheckIOCTimingsOf(int slot, Micro& micro) {
  AcqData& acq = *Acquisition[slot];
  if (static_cast<int>(acq.mICCDConfiguration.GetGater().GetMode()) != kIOCGateModeDDG) return STATUS_SUCCESS;
  unsigned int code = STATUS_SUCCESS;
  UpdateAcqStruct(slot);
  AcqTimings timings(acq, slot);
  AcqTimes times;
  if (acq.mode == 5 || acq.mode == 7) timings.SetNumberAccumulates(1);
  if (gNeedsUpload[slot] != 0 || !micro.IsAcquisitionPrepared()) {
    if (acq.bFalcor)
      RecalculateTables(slot);
    else if (IsAcquiring(slot))
      code = STATUS_ACQUIRING;
  }
  timings.GetTimings(&times);
  acq.exposure_time = times[AcqTimes::Exposure];

  double minimum = 0.0, maximum = 0.0;
  if (ktsys_GetDDGIOCFrequencyRange(&minimum, &maximum) != STATUS_SUCCESS) return code;
  acq.mICCDConfiguration.GetIOC().SetMinPeriod(MinimumPeriodPs(maximum));
  if (micro.IsUSBGatrixPresent())
    acq.SetupIOC(maximum);
  else if (acq.Gatrix != 0)
    micro.SetupIOC(maximum, acq, true);
  return code;
}

}  // namespace

unsigned int ktsys_GetDDGIOCFrequencyRange(double* minimum, double* maximum) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: minimum[%p ]  maximum[%p ]\n", static_cast<void*>(minimum), static_cast<void*>(maximum));
  call.NotInitialised()
      .Failed()
      .Capability(OffersIOC, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, minimum != nullptr)
      .Param(2, maximum != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        const TCameraCapabilities* caps = gblpCameraCaps[call.Slot()];
        if (caps == nullptr) return STATUS_UNSUPPORTED;
        *maximum = MaximumFrequency(micro, *caps, *Acquisition[call.Slot()]);
        *minimum = kMinimumHz;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  minimum[ %f ]  maximum[ %f ]\n", call.Code(), Out(minimum),
                     Out(maximum));
}

unsigned int ktsys_CheckIOCTimings() {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) { return CheckIOCTimingsOf(call.Slot(), micro); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
