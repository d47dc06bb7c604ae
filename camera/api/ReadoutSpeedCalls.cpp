// Selecting the current camera's AD channel and horizontal readout speed,
// the older calls that work on the speed table alone, the bits per pixel of
// Carrow XL heads, and the search for the fastest speed the camera offers.
// The selections are recorded for the next upload.
#include <algorithm>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "KelvoMath.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The divider table of Carrow XL heads: a row of four bit-depth columns
// (16, 18, 20, 22 bits) for each of the first 16 speed-table entries.
constexpr int kDividerRows = 16;
constexpr int kDividerColumns = 4;
// Heads whose EEPROM structure is newer than this carry the divider table.
constexpr int kDividerTableVersion = 40;

// Has the shape of a check step, so GetBitsPerPixel hands it straight to CheckController, while
// SetBitsPerPixel calls it and adds the EEPROM version to the test.
unsigned int CarrowXL(ICameraFamily& micro) {
  return micro.IsCarrowXLPresent() ? static_cast<unsigned int>(STATUS_SUCCESS) : static_cast<unsigned int>(STATUS_UNSUPPORTED);
}

// The divider of a row and column; 0 (not offered) beyond the table.
unsigned short Divider(const AcqData& acq, int row, int column) {
  // Rows lie one after another, so row 2, column 1 reads element 2 * 4 + 1 = 9. A speed entry of
  // 16 or above has no row and gets 0, which both callers turn into a refusal.
  if (row < 0 || row >= kDividerRows || column < 0 || column >= kDividerColumns) return 0;
  return acq.m16BitPAGDividers[row * kDividerColumns + column];
}

}  // namespace

extern "C" {

// A channel is selected through an entry of the speed table, so this also changes the speed: to
// the fastest one of the channel that the current amplifier offers. Without bFalcor the call
// succeeds for any channel value and changes nothing.
unsigned int SetADChannel(int channel) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]\n", channel);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    if (!acq.bFalcor) return STATUS_SUCCESS;
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    // Asking for the channel already in use keeps its present speed. Going on would move it to the
    // fastest available one and mark an upload.
    if (channel == readout::SelectedChannel(acq)) return STATUS_SUCCESS;
    // From the fastest entry down: the channel's k-th entry met is its k-th
    // speed.
    int k = 0;
    for (int e = readout::Entries(acq) - 1; e >= 0; --e) {
      if (acq.readout_channel[e] != channel) continue;
      // k counts the channel's entries whether available or not, so it must advance on each match.
      // If the channel holds entries 3, 4 and 5 and the fastest is unavailable, k = 0 tests entry
      // 5, k = 1 tests entry 4, and 4 is selected.
      if (acq.IsHSSpeedAvailable(channel, acq.mAmplifier, k++)) {
        readout::SelectEntry(acq, e);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      }
    }
    // The current amplifier offers none of the channel's speeds; SelectEntry has not run, so the
    // earlier selection stands.
    return STATUS_REQUEST_FAILED;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// With bFalcor, type is the amplifier and index a position counted from the fastest speed, which
// must be turned into a speed-table entry. Without it, type is ignored and index is the entry
// itself.
unsigned int SetHSSpeed(int type, int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]  index[ %d ]\n", type, index);
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    int entry = index;
    if (acq.bFalcor) {
      const int c = readout::SelectedChannel(acq);
      // An amplifier selected here stays selected when a later step refuses.
      if (SetOutputAmplifier(type) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
      int n = 0;
      if (GetNumberHSSpeeds(c, type, &n) != STATUS_SUCCESS) return STATUS_PARAM1_INVALID;
      // n is the number of speeds for this channel and amplifier, so the bound keeps the formula
      // below within the first n entries of the channel's run.
      if (index < 0 || index >= n || !readout::ValidEntry(acq, index)) return STATUS_PARAM2_INVALID;
      // Falcor Ultra heads have a mapping of their own. For the others, a run starting at entry 4
      // with n = 3 gives 4 + 3 - 0 - 1 = 6 for position 0 and 4 for position 2.
      if (micro.IsFalcorUltraPresent()) {
        ktsys_MapToAcqDataSpeedIndex(c, type, index, entry);
      } else {
        // Position 0, the fastest available, is the last available entry of
        // the channel's run.
        entry = readout::FirstEntryOf(acq, c) + n - index - 1;
      }
    }
    // Covers both ways of getting here, the plain index and the derived entry, before the entry is
    // used to select from the table.
    if (!readout::ValidEntry(acq, entry)) return STATUS_PARAM2_INVALID;
    if (entry == acq.readout_index) return STATUS_SUCCESS;
    readout::SelectEntry(acq, entry);
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Gives the camera-wide count of readout speeds, whereas GetNumberHSSpeeds is asked for one
// channel and amplifier.
unsigned int GetNumberHorizontalSpeeds(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[%p ]\n", static_cast<void*>(number));
  call.NotInitialised().Acquiring(IsAcquiring).Param(1, number != nullptr).ActOnController([&](Micro&) -> unsigned int {
    *number = Acquisition[call.Slot()]->number_readout_speeds;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(number));
}

// Changes the shift times alone. Unlike SetHSSpeed it does not call SelectEntry, so readout_index
// keeps its value.
unsigned int SetHorizontalSpeed(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidEntry(acq, index)) return STATUS_PARAM1_INVALID;
    const double time = readout::HorizontalShiftTime(acq.readout_speed[index]);
    if (static_cast<double>(acq.data_h_shift_speed) != time) MarkForUpload(call, micro, TPrepared::kKeep);
    acq.data_h_shift_speed = static_cast<float>(time);
    acq.dummy_h_shift_speed = acq.data_h_shift_speed;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Turns the table's speed into a whole-number time: its reciprocal, with one half added for
// rounding. A speed of 0.4 gives 2.5 + 0.5 = 3.
unsigned int GetHorizontalSpeed(int index, int* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ] speed[%p ]\n", index, static_cast<void*>(speed));
  call.NotInitialised().Param(2, speed != nullptr).Acquiring(IsAcquiring).ActOnController([&](Micro&) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidEntry(acq, index)) return STATUS_PARAM1_INVALID;
    // A zero speed saturates rather than converting an infinite time.
    *speed = KelvoUtility::TKelvoMath::Cast2Int(1.0f / acq.readout_speed[index] + 0.5f);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  speed[ %d ]\n", call.Code(), Out(speed));
}

// Whether a depth is accepted depends on the speed entry in use, because the divider is looked up
// in that entry's row. Callers should therefore choose the speed first.
unsigned int SetBitsPerPixel(int value) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: value[ %d ]\n", value);
  call.NotInitialised()
      .CheckController([&](Micro& micro) -> unsigned int {
        // Heads up to version 40 are refused here, though GetBitsPerPixel still answers for them
        // with the channel's bit depth.
        if (CarrowXL(micro) != STATUS_SUCCESS || Acquisition[call.Slot()]->mEPROMVersion <= kDividerTableVersion)
          return STATUS_UNSUPPORTED;
        return STATUS_SUCCESS;
      })
      .Acquiring(IsAcquiring)
      .Param(1, value == 16 || value == 18 || value == 20)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // 16, 18 and 20 become columns 0, 1 and 2. The check on value above keeps other numbers,
        // such as 17, from being rounded down to a column by the division.
        if (Divider(acq, acq.readout_index, (value - 16) / 2) == 0) return STATUS_UNAVAILABLE;
        acq.mBitsPerPixel = value;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Answers for the entry passed in, not the selected one. index is a table column, not a position
// among the offered depths: a zero divider in column 1 refuses index 1, while index 2 may still
// give 20.
unsigned int GetBitsPerPixel(int readout_index, int index, int* value) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: readout_index[ %d ] index[ %d ] value[ %p ]\n", readout_index, index,
              static_cast<void*>(value));
  call.NotInitialised()
      .CheckController(CarrowXL)
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro&) -> unsigned int {
        // A step of its own, so that a bad readout_index is refused before value is looked at and
        // before it indexes readout_channel below.
        return readout::ValidEntry(*Acquisition[call.Slot()], readout_index)
                   ? static_cast<unsigned int>(STATUS_SUCCESS)
                   : static_cast<unsigned int>(STATUS_PARAM1_INVALID);
      })
      .Param(4, value != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // Without the divider table an entry has a single depth, that of its channel, so 0 is the
        // only index accepted.
        if (acq.mEPROMVersion <= kDividerTableVersion) {
          if (index != 0) return STATUS_PARAM2_INVALID;
          return GetBitDepth(acq.readout_channel[readout_index], value);
        }
        // Divider also answers 0 for an index outside 0 to 3, so no separate range check is
        // needed. Column 3 gives 16 + 2 * 3 = 22.
        if (Divider(acq, readout_index, index) == 0) return STATUS_PARAM2_INVALID;
        *value = 16 + 2 * index;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"

// Tries the channels, amplifiers and speeds in turn through the public calls and keeps the highest
// speed. The four results are written together, so they describe one combination; they are left
// untouched when no speed is above 0.
unsigned int ktsys_GetFastestHSSpeed(int* channel, int* amplifier, int* index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[%p ]  amplifier[%p]  index[%p ]  speed[%p ]\n", static_cast<void*>(channel),
              static_cast<void*>(amplifier), static_cast<void*>(index), static_cast<void*>(speed));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, channel != nullptr)
      .Param(2, amplifier != nullptr)
      .Param(3, index != nullptr)
      .Param(4, speed != nullptr)
      .Act([&]() -> unsigned int {
        float best = 0.0f;
        int channels = 0;
        // The counts and s start at 0, so a nested call that fails without writing its result
        // leaves its loop empty or its speed out of the running.
        GetNumberADChannels(&channels);
        for (int k = 0; k < channels; ++k) {
          int amplifiers = 0;
          GetNumberAmp(&amplifiers);
          for (int a = 0; a < amplifiers; ++a) {
            int n = 0;
            GetNumberHSSpeeds(k, a, &n);
            for (int i = 0; i < n; ++i) {
              float s = 0.0f;
              GetHSSpeed(k, a, i, &s);
              // A strict comparison keeps the first of equal speeds: 1, 3, 3 leaves index 1
              // chosen.
              if (s > best) {
                *channel = k;
                *amplifier = a;
                *index = i;
                *speed = s;
                best = s;
              }
            }
          }
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  channel[ %d ]  amplifier[ %d ]  index[ %d ]  speed[ %f ]\n", call.Code(),
                     Out(channel), Out(amplifier), Out(index), static_cast<double>(Out(speed)));
}
