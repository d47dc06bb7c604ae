// Vertical shift speeds and vertical clock amplitudes of the current camera:
// count, report, recommend and select the speed; the older calls that offer
// only the first speed; count, name and select the amplitude. The setters
// record the selection for the next upload.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// Heads with an InGaAs sensor have no vertical shift to choose.
constexpr int kInGaAsCamera = 18;
// The older calls offer the first speed only.
constexpr int kOlderVerticalSpeeds = 1;
// Amplitude names: "Normal", then the steps above it.
constexpr int kAmplitudeNames = 5;
// The position in this table is the amplitude index the calls take, so index 0 is "Normal" and
// index 3 is "+3". The longest name needs 7 bytes with its terminator, which fits the 8-byte
// buffer in GetVSAmplitudeFromString; a longer name would need that buffer enlarged too.
constexpr const char* kAmplitudeName[kAmplitudeNames] = {"Normal", "+1", "+2", "+3", "+4"};

// Handed to the Capability step of every speed call here, so all of them refuse this camera type
// with the same code.
unsigned int NotInGaAs(const TCameraCapabilities& caps) {
  return caps.GetCameraType() == kInGaAsCamera ? static_cast<unsigned int>(STATUS_UNSUPPORTED)
                                               : static_cast<unsigned int>(STATUS_SUCCESS);
}
// The amplitude counterpart of NotInGaAs. It answers STATUS_UNAVAILABLE rather than
// STATUS_UNSUPPORTED, so callers can tell the two refusals apart.
unsigned int AmplitudeOffered(const TCameraCapabilities& caps) {
  return caps.SetFunctionVSAmplitude() ? static_cast<unsigned int>(STATUS_SUCCESS)
                                      : static_cast<unsigned int>(STATUS_UNAVAILABLE);
}

// Both the range check of the speed calls and the end of the search loop below. The smaller of the
// recorded count and the array's capacity is the limit, so a count above the capacity never leads
// to a read past the array. With a count of 3, indices 0 to 2 pass; with 0, none does.
bool ValidVerticalEntry(const AcqData& acq, int index) {
  return index >= 0 && index < std::min(acq.number_v_readout_speeds, static_cast<int>(AcqData::kMaxVerticalSpeeds));
}

// The vertical shift time, in seconds, of a time in microseconds.
double VerticalShiftTime(float microseconds) { return static_cast<double>(microseconds) * 1e-6; }

// The amplitude count the other amplitude calls go by; the name table
// bounds it.
unsigned int AmplitudeCount(int* count) {
  // count must not be null, because it is read back after the call whatever the result. A refused
  // call has already set it to 0, so the cap leaves 0; a reported 7 becomes 5.
  const unsigned int result = GetNumberVSAmplitudes(count);
  *count = std::min(*count, kAmplitudeNames);
  return result;
}

}  // namespace

extern "C" {

// The output is cleared before the remaining checks, so a refusal leaves 0 rather than the
// caller's old value. The action writes through number without a test of its own and relies on the
// Param step ahead of it.
unsigned int GetNumberVSSpeeds(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.Param(1, number != nullptr);
  if (number != nullptr) *number = 0;
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro&) -> unsigned int {
        *number = Acquisition[call.Slot()]->number_v_readout_speeds;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

// Reports the shift time rounded to two decimals: 12.857 becomes floor(1285.7 + 0.5) / 100 =
// 12.86. The rounding touches only the reported value; the setters work from the stored one.
unsigned int GetVSSpeed(int index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  speed[%p ]\n", index, static_cast<void*>(speed));
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Param(2, speed != nullptr)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // The limit lies in the slot's settings record, so the index is checked here inside the
        // action and not in the chain above.
        if (!ValidVerticalEntry(acq, index)) return STATUS_PARAM1_INVALID;
        *speed = std::floor(100.0f * acq.v_readout_speed[index] + 0.5f) / 100.0f;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  speed[ %f ]\n", call.Code(), static_cast<double>(Out(speed)));
}

unsigned int GetFastestRecommendedVSSpeed(int* index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[%p ]  speed[%p ]\n", static_cast<void*>(index), static_cast<void*>(speed));
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, index != nullptr)
      .Param(2, speed != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // The entries run fastest first: the first not faster than the
        // head's normal speed (or one that cannot be compared) is it.
        for (int e = 0; ValidVerticalEntry(acq, e); ++e)
          if (!(acq.v_readout_speed[e] < acq.mNormalVSSpeed)) {
            *index = e;
            *speed = acq.v_readout_speed[e];
            // Stopping at the first match matters: the slower entries after it would also pass the
            // test and overwrite the answer.
            break;
          }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  index[ %d ]  speed[ %f ]\n", call.Code(), Out(index),
                     static_cast<double>(Out(speed)));
}

unsigned int SetVSSpeed(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        if (!ValidVerticalEntry(acq, index)) return STATUS_PARAM1_INVALID;
        // A repeat of the recorded index ends here, before anything is written or marked for
        // upload.
        if (index == acq.v_readout_index) return STATUS_SUCCESS;
        acq.v_readout_index = index;
        // The table holds microseconds and the record's shift speed is in seconds: 4.25 is stored
        // as 4.25e-6.
        acq.data_v_shift_speed = static_cast<float>(VerticalShiftTime(acq.v_readout_speed[index]));
        acq.dummy_v_shift_speed = acq.data_v_shift_speed;
        // Marked only after the index and both times are stored, so the mark never precedes the
        // values it stands for.
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetNumberVerticalSpeeds(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.NotInitialised().Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities).Param(1, number != nullptr);
  // Cleared only while no earlier step has decided the call, so a refusal by those steps leaves
  // the caller's value alone, unlike in GetNumberVSSpeeds. A refusal by the Acquiring step that
  // follows leaves 0.
  if (number != nullptr && !call.Decided()) *number = 0;
  call.Acquiring(IsAcquiring).Act([&]() -> unsigned int {
    *number = kOlderVerticalSpeeds;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

// Only index 0 passes, since the range is the fixed count that GetNumberVerticalSpeeds reports.
// The pointer and the acquiring state are checked before the index.
unsigned int GetVerticalSpeed(int index, int* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ] speed[%p ]\n", index, static_cast<void*>(speed));
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Param(2, speed != nullptr)
      .Acquiring(IsAcquiring)
      .Param(1, index >= 0 && index < kOlderVerticalSpeeds)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        *speed = KelvoUtility::TKelvoMath::Cast2Int(acq.v_readout_speed[index] + 0.1f);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  speed[ %d ]\n", call.Code(), Out(speed));
}

// The range is a constant here, so it can be checked in the chain; SetVSSpeed needs the settings
// record for its limit and checks inside its action.
unsigned int SetVerticalSpeed(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  call.NotInitialised()
      .Capability(NotInGaAs, TCallFrame::kSkipWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, index >= 0 && index < kOlderVerticalSpeeds)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        const double time = VerticalShiftTime(acq.v_readout_speed[index]);
        if (static_cast<double>(acq.data_v_shift_speed) != time) {
          acq.data_v_shift_speed = static_cast<float>(time);
          MarkForUpload(call, micro, TPrepared::kKeep);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// There is no Acquiring step, so the count, and the name and value calls built on it, have no such
// check of their own; only SetVSAmplitude does. The count is given as recorded, not capped to the
// name table.
unsigned int GetNumberVSAmplitudes(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.Param(1, number != nullptr);
  if (number != nullptr) *number = 0;
  call.NotInitialised()
      .Capability(AmplitudeOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro&) -> unsigned int {
        *number = Acquisition[call.Slot()]->miNumberVerticalClockVoltages;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

unsigned int SetVSAmplitude(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  call.NotInitialised()
      .Capability(AmplitudeOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        int count = 0;
        // A failed count is treated as no amplitudes, so every index is then refused as
        // STATUS_PARAM1_INVALID and the count's own code is not passed on.
        if (AmplitudeCount(&count) != STATUS_SUCCESS) count = 0;
        if (index < 0 || index >= count) return STATUS_PARAM1_INVALID;
        AcqData& acq = *Acquisition[call.Slot()];
        // As with the speeds, choosing the recorded amplitude again succeeds without marking an
        // upload.
        if (index == acq.VertClockAmp) return STATUS_SUCCESS;
        acq.VertClockAmp = index;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The steps depend on their order: Check fills count, and the index test after it is passed as a
// callable that reads it. The caller's buffer must hold at least 7 bytes, enough for "Normal" and
// its terminator, as no length is passed in.
unsigned int GetVSAmplitudeString(int index, char* text) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ] text[%p ]\n", index, static_cast<void*>(text));
  int count = 0;
  call.NotInitialised()
      .Param(2, text != nullptr)
      .Check([&] { return AmplitudeCount(&count); })
      .Param(1, [&] { return index >= 0 && index < count; })
      .Act([&]() -> unsigned int {
        std::strcpy(text, kAmplitudeName[index]);
        return STATUS_SUCCESS;
      });
  // The text is traced only on success; after a refusal it may be null or never written.
  return call.Result("Result: ui ret[ %u ]  text[ %s ]\n", call.Code(),
                     call.Code() == STATUS_SUCCESS ? text : "");
}

// The inverse of GetVSAmplitudeString: it asks that call for each name in turn and compares
// without regard to case, so "normal" gives 0. "+3" gives 3 only when the camera has at least 4
// amplitudes.
unsigned int GetVSAmplitudeFromString(char* text, int* index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: text[ %s ] index[%p ]\n", OutText(text), static_cast<void*>(index));
  int count = 0;
  call.NotInitialised()
      .Param(2, index != nullptr)
      .Param(1, text != nullptr)
      .Check([&] { return AmplitudeCount(&count); })
      .Act([&]() -> unsigned int {
        for (int i = 0; i < count; ++i) {
          char name[8] = {};
          if (GetVSAmplitudeString(i, name) == STATUS_SUCCESS && strcasecmp(name, text) == 0) {
            *index = i;
            return STATUS_SUCCESS;
          }
        }
        // No name matched; index keeps the caller's value.
        return STATUS_PARAM1_INVALID;
      });
  return call.Result("Result: ui ret[ %u ]  index[ %d ]\n", call.Code(), Out(index));
}

// The value of an amplitude is its index. The limit is the uncapped count, so with 7 amplitudes
// index 6 is answered here although GetVSAmplitudeString, capped at 5 names, refuses it.
unsigned int GetVSAmplitudeValue(int index, int* value) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ] value[%p ]\n", index, static_cast<void*>(value));
  int count = 0;
  call.NotInitialised()
      .Param(2, value != nullptr)
      .Check([&] { return GetNumberVSAmplitudes(&count); })
      .Param(1, [&] { return index >= 0 && index < count; })
      .Act([&]() -> unsigned int {
        *value = index;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  value[ %d ]\n", call.Code(), Out(value));
}

}  // extern "C"
