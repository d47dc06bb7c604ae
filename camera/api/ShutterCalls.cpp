// The shutter calls of the current camera. SetShutters validates the
// settings, records them in the slot's shutter record and sends the record;
// SetShutter and SetShutterEx work out what the camera's internal and
// external shutters can take and hand it to SetShutters.
#include <cmath>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "ShutterRecord.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The shortest closing and opening times of a Falcor Ultra head, ms.
constexpr int kFalcorUltraMinimumTime = 27;
constexpr int kLastMode = 5;
// The caller's modes 1 and 2 (permanently open, permanently closed) move
// no shutter, so no shutter time limits them.
bool ExemptFromMinimumTimes(int mode) { return mode == 1 || mode == 2; }

// Whether the camera took the last request of each slot's record.
bool gShutterTaken[kMaxCameraSlots] = {true, true, true, true, true, true, true, true};

// The caller's modes as the record stores them; other values unchanged.
int StoredMode(int mode) {
  switch (mode) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return mode;
  }
}

// What SetShutter and SetShutterEx hand to SetShutters.
struct TShutterSettings {
  int internalType, internalMode, externalMode;
};

// SetShutter and SetShutterEx: the checks of both, then SetShutters with the
// settings choose() picks from whether the camera controls an external
// shutter separately and whether its head has an internal shutter.
template <class Choose>
unsigned int SetShutterPair(TCallFrame& call, int type, int closingtime, int openingtime, Choose choose) {
  bool separateExternal = false;
  TShutterSettings settings{};
  int minimumClosing = 0, minimumOpening = 0;
  call.NotInitialised()
      .Failed()
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            separateExternal = caps.FeaturesShutterEx();
            return Supported(caps.FeaturesShutter());
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Check([&] {
        // A refusal leaves the flag 0: the head is taken to have none.
        int internalShutter = 0;
        IsInternalMechanicalShutter(&internalShutter);
        settings = choose(separateExternal, internalShutter != 0);
        return GetShutterMinTimes(&minimumClosing, &minimumOpening);
      })
      .Param(3, [&] { return ExemptFromMinimumTimes(settings.internalMode) || closingtime >= minimumClosing; })
      .Param(4, [&] { return ExemptFromMinimumTimes(settings.internalMode) || openingtime >= minimumOpening; })
      .Act([&] {
        return SetShutters(settings.internalType, settings.internalMode, closingtime, openingtime, type,
                           settings.externalMode, 0, 0);
      });
  return call.Code();
}

}  // namespace

unsigned int SendShutterRecord(int slot, Micro& micro) {
  const unsigned int result = micro.SetShutter(*Acquisition[slot]);
  gShutterTaken[slot] = result == STATUS_SUCCESS;
  return result;
}

bool ShutterRecordTaken(int slot) { return !ValidSlot(slot) || gShutterTaken[slot]; }

extern "C" {

unsigned int SetShutters(int type, int mode, int closingtime, int openingtime, int exttype, int extmode, int, int) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ] mode[ %d ]  closingtime[ %d ]  openingtime[ %d ]  ext_type[ %d ]  ext_mode[ %d ]\n",
              type, mode, closingtime, openingtime, exttype, extmode);
  const int slot = call.Slot();
  const int stored = StoredMode(mode);
  const int storedExternal = StoredMode(extmode);
  const char externalType = static_cast<char>(exttype & 0xFF);
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.FeaturesShutter()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro& micro) -> unsigned int {
        // The custom modes of a head configured from its EEPROM: set before
        // the range tests, and kept when one of them refuses.
        if (mode >= 3 && mode <= kLastMode && micro.GetFalcor() != 0) {
          TShutter& record = Acquisition[slot]->shutter;
          record.SetCustomMode(2);
          record.SetCustomBgMode(3);
        }
        return STATUS_SUCCESS;
      })
      .Param(1, type == 0 || type == 1)
      .Param(2, stored >= 0 && stored <= kLastMode)
      .Param(5, storedExternal >= 0 && storedExternal <= kLastMode)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        TShutter& record = acq.shutter;
        const bool same = record.GetType() == static_cast<char>(type) &&
                          record.GetMode() == static_cast<char>(stored) &&
                          record.GetExternalType() == externalType &&
                          record.GetExternalMode() == static_cast<char>(storedExternal) &&
                          std::ceil(1000.0f * record.GetClosingTime()) == static_cast<float>(closingtime) &&
                          std::ceil(1000.0f * record.GetOpeningTime()) == static_cast<float>(openingtime);
        if (same && ShutterRecordTaken(slot)) return STATUS_SUCCESS;

        record.SetType(static_cast<char>(type));
        record.SetMode(static_cast<char>(stored));
        record.SetExternalType(externalType);
        record.SetExternalMode(static_cast<char>(storedExternal));
        record.SetClosingTime(static_cast<float>(closingtime * 0.001));
        record.SetOpeningTime(static_cast<float>(openingtime * 0.001));
        const unsigned int result = SendShutterRecord(slot, micro);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetShutter(int type, int mode, int closingtime, int openingtime) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]  mode[ %d ]  closingtime[ %d ]  openingtime[ %d ]\n", type, mode, closingtime,
              openingtime);
  SetShutterPair(call, type, closingtime, openingtime, [&](bool separateExternal, bool internalShutter) {
    if (separateExternal && !internalShutter) return TShutterSettings{1, 1, mode};
    return TShutterSettings{separateExternal || internalShutter ? 1 : type, mode, mode};
  });
  return call.Result("Result: ui_ret[ %u ]\n", call.Code());
}

unsigned int SetShutterEx(int type, int mode, int closingtime, int openingtime, int extmode) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: type[ %d ]  _i_internalode[ %d ]  closingtime[ %d ]  openingtime[ %d ]  _i_externalMode[ %d ]\n", type,
      mode, closingtime, openingtime, extmode);
  SetShutterPair(call, type, closingtime, openingtime, [&](bool separateExternal, bool internalShutter) {
    if (separateExternal) return TShutterSettings{1, internalShutter ? mode : 1, extmode};
    if (internalShutter) return TShutterSettings{1, mode, mode};
    return TShutterSettings{type, extmode, extmode};
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetShutterMinTimes(int* minclosingtime, int* minopeningtime) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: minclosingtime[%p ] minopeningtime[%p ]\n", static_cast<void*>(minclosingtime),
              static_cast<void*>(minopeningtime));
  call.NotInitialised()
      .Param(1, minclosingtime != nullptr)
      .Param(2, minopeningtime != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        const int minimum = micro.IsFalcorUltraPresent() ? kFalcorUltraMinimumTime : 0;
        *minclosingtime = minimum;
        *minopeningtime = minimum;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  closing[ %d ]  opening[ %d ]\n", call.Code(), Out(minclosingtime),
                     Out(minopeningtime));
}

}  // extern "C"
