// Fast kinetics of the current camera: the geometry and timing of a series
// of short frames kept on the sensor and read out together, its time-scan
// and storage-area variants, the vertical shift speeds used while the frames
// are shifted, and the exposure the timing model makes of the request. The
// settings take effect when fast kinetics is selected and prepared.
#include <algorithm>
#include <cstdint>

#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kFullVerticalBinning = 0;
constexpr int kFKImageReadMode = 4;
// Compared with the type that getTypeAmplifier writes, never with a read mode, although it shares
// the value 0 with kFullVerticalBinning.
constexpr int kElectronMultiplying = 0;

// A classic head here gets a band of at most half the sensor's rows, no binning, no offset and its
// own table of shift speeds; the other heads take the limits worked out from their full height.
bool Classic(const AcqData& acq) { return !acq.bFalcor; }

// The longest series the sensor holds for a band of rows: in the storage
// area binned by vbin (storage mode 1), or above the band's offset (and in
// the storage area of a frame-transfer sensor). 64 bits, so that no head's
// figures overflow.
int64_t LongestSeries(const AcqData& acq, int storageMode, int rows, int vbin, int offset) {
  const int64_t storage = acq.mFTStorageRows;
  // SetFastKineticsEx calls this before its row count has been checked, so a zero or negative
  // count must not reach the division.
  const int64_t band = std::max(rows, 1);
  if (storageMode == 1) return (storage - 1) * vbin / band;
  if (Classic(acq)) return (storage - 1) / band;
  if (acq.ChipType == 1) return (storage + offset) / band + 1;
  return offset / band + 1;
}

}  // namespace

extern "C" {

unsigned int SetFastKineticsEx(int exposedRows, int seriesLength, float time, int mode, int hbin, int vbin,
                               int offset) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: exposedRows[ %d ]  seriesLength[ %d ]  time[ %f ]  mode[ %d ]  hbin[ %d ]  vbin[ %d ] offset[ %d ]\n",
              exposedRows, seriesLength, static_cast<double>(time), mode, hbin, vbin, offset);
  // These limits start at the tightest values and are filled in by the controller check below. The
  // Param arguments that use them must stay after that check in the chain: C++17 evaluates the
  // object a member is called on before the call's arguments.
  int maxRows = 0, maxHBin = 1, maxVBin = 1, maxOffset = 0;
  int64_t longest = 0;
  bool storageWithFVB = false;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.AcqModeFastKinetics()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        const int rows = acq.no_vertical_pixels;
        if (Classic(acq)) {
          // A classic head keeps the initial limits for the rest, so it takes only hbin 1, vbin 1
          // and offset 0.
          maxRows = rows / 2;
        } else {
          maxRows = rows;
          int binning = 1;
          // If the query fails, maxHBin stays 1 and only unbinned columns are accepted.
          if (GetMaximumBinning(mode, 0, &binning) == STATUS_SUCCESS) maxHBin = binning;
          // A vertical bin may span the whole band but no more, and band plus offset must stay on
          // the sensor: with 512 rows and a band of 20 the offset goes up to 492.
          maxVBin = exposedRows;
          maxOffset = rows - exposedRows;
        }
        storageWithFVB = acq.mFKStorageMode == 1 && mode == kFullVerticalBinning;
        // Uses the stored storage mode, so a series that is valid after
        // SetFastKineticsStorageMode(1) may be refused in mode 0, and the other way round.
        longest = LongestSeries(acq, acq.mFKStorageMode, exposedRows, vbin, offset);
        return STATUS_SUCCESS;
      })
      .Param(1, exposedRows >= 1 && exposedRows <= maxRows);
  // The storage area cannot bin a full vertical binning: refused at once.
  if (!call.Decided() && storageWithFVB) return STATUS_PARAM4_INVALID;
  // A series length of 0 is accepted. The comparison for time also refuses NaN, since NaN is not
  // greater than zero.
  call.Param(2, seriesLength >= 0 && seriesLength <= longest)
      .Param(3, time > 0.0f)
      .Param(4, mode == kFullVerticalBinning || mode == kFKImageReadMode)
      .Param(5, hbin >= 1 && hbin <= maxHBin)
      .Param(6, vbin >= 1 && vbin <= maxVBin)
      .Param(7, offset >= 0 && offset <= maxOffset)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        acq.mUserTimes.FKExposure = time;
        acq.FKExposureTime = time;
        acq.FKOffset = offset;
        acq.FKRows = exposedRows;
        acq.FKTracks = seriesLength;
        acq.FKReadMode = mode;
        acq.FKHBin = hbin;
        // Full vertical binning sums the whole band into one row, so the caller's vbin is checked
        // but then replaced: a band of 20 with vbin 1 is stored as 20.
        acq.FKVBin = mode == kFullVerticalBinning ? exposedRows : vbin;
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFastKinetics(int exposedRows, int seriesLength, float time, int mode, int hbin, int vbin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: exposedRows[ %d ]  seriesLength[ %d ]  time[ %f ]  mode[ %d ]  hbin[ %d ]  vbin[ %d ]\n",
              exposedRows, seriesLength, static_cast<double>(time), mode, hbin, vbin);
  // With offset 0, a head that is neither classic nor of ChipType 1 gets 0 / band + 1 = 1 frame at
  // most in storage mode 0; longer series there need SetFastKineticsEx with an offset.
  call.Act([&] { return SetFastKineticsEx(exposedRows, seriesLength, time, mode, hbin, vbin, 0); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFastKineticsTimeScanMode(int rows, int tracks, int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: rows[ %d ]  tracks[ %d ]  mode[ %d ]\n", rows, tracks, mode);
  int maxRows = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionTimeScan()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(3, mode >= 0 && mode <= 2);
  // Mode 0 leaves before rows and tracks are looked at, so their values do not matter when
  // switching off.
  if (mode == 0) {
    // Time scan off; the fast-kinetics geometry stays as it is.
    call.ActOnController([&](Micro&) -> unsigned int {
      Acquisition[call.Slot()]->TimeScanAcqMode = -1;
      return STATUS_SUCCESS;
    });
    return call.Result("Result: ui ret[ %u ]\n", call.Code());
  }
  call.CheckController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // Starts at a value that matches no amplifier type tested here, so the storage rows are
        // added only when the lookup reports electron multiplying.
        int type = -1;
        acq.getTypeAmplifier(acq.mAmplifier, &type);
        maxRows = acq.no_vertical_pixels + (type == kElectronMultiplying ? acq.mFTStorageRows : 0);
        return STATUS_SUCCESS;
      })
      .Param(1, rows >= 1 && rows <= maxRows)
      .Param(2, tracks >= 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // Time scan fixes the geometry itself: the offset is the last sensor row (511 of 512), the
        // exposure zero and the binning 1 by 1. This overwrites what SetFastKineticsEx stored, and
        // mode 0 does not bring it back.
        acq.FKOffset = acq.no_vertical_pixels - 1;
        acq.FKExposureTime = 0.0f;
        acq.FKRows = rows;
        acq.FKTracks = tracks;
        acq.FKReadMode = kFKImageReadMode;
        acq.FKHBin = 1;
        acq.FKVBin = 1;
        // Stored one lower than the public mode: 1 becomes 0, 2 becomes 1, and -1 stands for off.
        acq.TimeScanAcqMode = mode - 1;
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFastKineticsStorageMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionSuperKinetics()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode == 0 || mode == 1)
      .CheckController([&](Micro&) -> unsigned int {
        // The series and read mode of the last geometry call must fit the mode.
        const AcqData& acq = *Acquisition[call.Slot()];
        // For example, 204 frames of 20 rows at vbin 4 fit storage mode 1 with 1024 storage rows,
        // but going back to mode 0 on a ChipType 1 head with offset 0 allows only 1024 / 20 + 1 =
        // 52 and is refused.
        if (acq.FKTracks > LongestSeries(acq, mode, acq.FKRows, acq.FKVBin, acq.FKOffset)) return STATUS_UNAVAILABLE;
        // The counterpart of the storage test in SetFastKineticsEx: together they keep out full
        // vertical binning in storage mode 1, whichever of the two calls comes first.
        if (mode == 1 && acq.FKReadMode != kFKImageReadMode) return STATUS_UNAVAILABLE;
        return STATUS_SUCCESS;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[call.Slot()]->mFKStorageMode = mode;
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetNumberFKVShiftSpeeds(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.Param(1, number != nullptr);
  // Cleared ahead of the remaining checks, so a call refused for an uninitialised or acquiring
  // camera still leaves 0. The null test is repeated because the Param check does not leave the
  // function.
  if (number != nullptr) *number = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro&) -> unsigned int {
        *number = Acquisition[call.Slot()]->number_fkv_readout_speeds;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

unsigned int SetFKVShiftSpeed(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  bool classic = false;
  call.NotInitialised().CheckController([&](Micro&) -> unsigned int {
    classic = Classic(*Acquisition[call.Slot()]);
    return STATUS_SUCCESS;
  });
  // When the first check has already failed, classic is still false without having been read;
  // testing Decided keeps such a call from being forwarded.
  if (!call.Decided() && !classic) {
    // Other heads shift their fast-kinetics frames at the ordinary vertical speed.
    call.Act([&] { return SetVSSpeed(index); });
    return call.Result("Result: ui ret[ %u ]\n", call.Code());
  }
  call.Acquiring(IsAcquiring)
      .CheckController([&](Micro&) -> unsigned int {
        const int count = Acquisition[call.Slot()]->number_fkv_readout_speeds;
        // The second bound holds the index below kMaxVerticalSpeeds even if the head reports more
        // speeds than that.
        return index >= 0 && index < count && index < AcqData::kMaxVerticalSpeeds ? STATUS_SUCCESS
                                                                                  : STATUS_PARAM1_INVALID;
      })
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        const float shift = static_cast<float>(static_cast<double>(acq.fkv_readout_speed[index]) * 1e-6);
        // Compared before the new value is stored. The same index gives exactly the same float, so
        // choosing the current speed again does not cause an upload.
        if (shift != acq.FKVerticalShift) gNeedsUpload[call.Slot()] = 1;
        acq.FKVerticalShift = shift;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetFKVShiftSpeedF(int index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  speed[%p ]\n", index, static_cast<void*>(speed));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(2, speed != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // Checked inside the controller step, after the pointer, so a call with both a null
        // pointer and a bad index reports parameter 2.
        if (index < 0 || index >= acq.number_fkv_readout_speeds || index >= AcqData::kMaxVerticalSpeeds)
          return STATUS_PARAM1_INVALID;
        *speed = acq.fkv_readout_speed[index];
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  speed[ %f ]\n", call.Code(), static_cast<double>(Out(speed)));
}

unsigned int GetFKVShiftSpeed(int index, int* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  speed[%p ]\n", index, static_cast<void*>(speed));
  call.Param(2, speed != nullptr).Act([&]() -> unsigned int {
    float value = static_cast<float>(*speed);
    const unsigned int result = GetFKVShiftSpeedF(index, &value);
    // Written only on success; after a failure the caller's value is unchanged.
    if (result == STATUS_SUCCESS) *speed = KelvoUtility::TKelvoMath::Cast2Int(value);
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  speed[ %d ]\n", call.Code(), Out(speed));
}

unsigned int GetFKExposureTime(float* time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: time[%p ]\n", static_cast<void*>(time));
  call.NotInitialised()
      .Param(1, time != nullptr)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // The timing model is run only for a slot set to fast kinetics; in another mode the call
        // ends here and the output is not written.
        if (acq.mode != kAcqModeFastKinetics) return STATUS_INVALID_MODE;
        // The order matters: the slot's structure, and the tables of a bFalcor head, are brought
        // up to date before AcqTimings is built from them. The answer therefore comes from the
        // model, not from the stored FKExposureTime, and can differ from the requested time.
        UpdateAcqStruct(call.Slot());
        if (acq.bFalcor) RecalculateTables(call.Slot());
        AcqTimings timings(acq, call.Slot());
        AcqTimes times;
        timings.GetTimings(&times);
        *time = times[AcqTimes::FastKineticsExposure];
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  time[ %f ]\n", call.Code(), static_cast<double>(Out(time)));
}

}  // extern "C"
