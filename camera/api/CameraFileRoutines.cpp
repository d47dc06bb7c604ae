// The library's routines that answer questions about the current slot's
// timing program and its camera files: the shortest exposure, the virtual
// chip's bottom row in frame-transfer crop mode, and the names and versions
// of the master file and of an AD channel's pattern file. They neither
// trace nor check for a running acquisition.
#include <cstring>

#include "ADChannel.h"
#include "AcqData.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupRoutines.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraFileAccess.h"
#include "CameraSlots.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// Heads whose shortest exposure is asked with no exposure of the user's.
constexpr int kMirelaCameraType = 14, kFalcorUltraCameraType = 17;
// What the name outputs take: a file name of the slot and its terminator.
constexpr std::size_t kNameSize = AcqData::kTextLength;
static_assert(static_cast<std::size_t>(ADChannel::kCodeFileLength) == kNameSize,
              "master and pattern file names have one size");

void CopyName(const char* from, char* to) {
  const char* text = from != nullptr ? from : "";
  const std::size_t length = strnlen(text, kNameSize - 1);
  std::memcpy(to, text, length);
  to[length] = '\0';
}

// Both routines: the name, the versions the master-file parser finds in the
// file, and whether the file can be opened (from the computer, or as the
// slot's settings allow with fromCamera).
template <class NameOf>
unsigned int DescribeCameraFile(TCallFrame& call, NameOf nameOf, char* name, int* fileVersion, int* structureVersion,
                                bool fromCamera) {
  const int slot = call.Slot();
  call.ActOnController([&](Micro&) -> unsigned int {
    AcqData& acq = *Acquisition[slot];
    CopyName(nameOf(acq), name);
    patternGenerator[slot].ReadVersions(acq.mDetectorINI, name, fileVersion, structureVersion);
    TCameraFileAccess access(name, acq.mDetectorINI, nullptr);
    return access.GetStream(fromCamera) != nullptr ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
  });
  return call.Code();
}

}  // namespace

unsigned int ktsys_GetMinimumExposureTime(float* time) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  bool falcor = false;
  int cameraType = 0;
  call.NotInitialised()
      .Param(1, time != nullptr)
      .CheckController([&](Micro&) -> unsigned int {
        falcor = Acquisition[slot]->bFalcor;
        return STATUS_SUCCESS;
      })
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            cameraType = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities);
  if (falcor) {
    call.ActOnController([&](Micro&) -> unsigned int {
      AcqData& acq = *Acquisition[slot];
      const float userExposure = acq.mUserTimes.Exposure;
      if (cameraType == kMirelaCameraType || cameraType == kFalcorUltraCameraType) acq.mUserTimes.Exposure = 0.0f;
      RecalculateTables(slot);
      *time = patternGenerator[slot].GetMinimumExposureTime(0.0f);
      acq.mUserTimes.Exposure = userExposure;
      // The tables now hold the shortest exposure.
      gNeedsUpload[slot] = 1;
      return STATUS_SUCCESS;
    });
  } else {
    // The timing model's effective exposure for a zero exposure, through the
    // exported calls (each traces itself); the user's time comes back.
    call.Act([&]() -> unsigned int {
      float userExposure = 0.0f;
      call.CheckController([&](Micro&) -> unsigned int {
        userExposure = Acquisition[slot]->mUserTimes.Exposure;
        return STATUS_SUCCESS;
      });
      float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f;
      SetExposureTime(0.0f);
      GetAcquisitionTimings(&exposure, &accumulate, &kinetic);
      SetExposureTime(userExposure);
      *time = static_cast<float>(KelvoUtility::TKelvoMath::Cast2Int(1000.0 * exposure + 0.5) * 0.001);
      return STATUS_SUCCESS;
    });
  }
  return call.Code();
}

unsigned int ktsys_GetVirtualChipFVBBottom(int* bottom) {
  KELVO_CALL_FRAME(call);
  const int slot = call.Slot();
  bool cropSettable = false;
  call.NotInitialised()
      .Param(1, bottom != nullptr);
  NoteCropSettable(call, cropSettable)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[slot];
        *bottom = 0;
        if (cropSettable && acq.mode == kAcqModeFrameTransfer && acq.crop.IsCropModeEnabled())
          patternGenerator[slot].GetVirtualChipFVBBottom(bottom);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

unsigned int ktsys_GetMasterFile(char* name, int* fileVersion, int* structureVersion) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, name != nullptr).Param(2, fileVersion != nullptr).Param(3, structureVersion != nullptr);
  return DescribeCameraFile(
      call, [](const AcqData& acq) -> const char* { return acq.mMasterFile; }, name, fileVersion, structureVersion,
      false);
}

unsigned int ktsys_GetPatternFile(int channel, char* name, int* fileVersion, int* structureVersion) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(1, channel >= 0 && channel < AcqData::kMaxChannels)
      .Param(2, name != nullptr)
      .Param(3, fileVersion != nullptr)
      .Param(4, structureVersion != nullptr);
  return DescribeCameraFile(
      call, [channel](const AcqData& acq) -> const char* { return acq.mADChannels[channel].mCodeFile; }, name,
      fileVersion, structureVersion, true);
}
