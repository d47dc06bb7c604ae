// What the current camera's AD channels and output amplifiers offer: the
// channel and amplifier counts, a channel's bit depth, the horizontal speeds
// a channel offers an amplifier, the translation between a channel's speed
// positions and the slot's speed table, and the list of one amplifier's
// speeds the controller picks its readout tables by.
//
// Two speed models. A classic head (bFalcor 0) has one plain table reported
// in whole microseconds per pixel; every other head has per-channel lists,
// fastest first, reported in MHz, of which an amplifier may use the
// positions its speed limits (and, on a Falcor Ultra, its allowed list)
// leave it. The speed table joins the channel lists slowest first, each
// channel's entries as one run.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "AcqData.h"
#include "AmplifierSpeeds.h"
#include "CallFrame.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "SlotState.h"
#include "kelvo.h"

namespace readout {

// Keeps walks over the table within its arrays: a stored count of 70 reads as 64 and a negative
// one as 0, which makes every entry invalid.
int Entries(const AcqData& acq) { return std::clamp(acq.number_readout_speeds, 0, AcqData::kMaxReadoutSpeeds); }

bool ValidEntry(const AcqData& acq, int entry) { return entry >= 0 && entry < Entries(acq); }

bool ValidChannel(const AcqData& acq, int channel) {
  return channel >= 0 && channel < std::min(acq.mNumChannels, static_cast<int>(AcqData::kMaxChannels));
}

bool ValidAmplifier(const AcqData& acq, int amplifier) { return amplifier >= 0 && amplifier < acq.mNumAmplifiers; }

int SelectedChannel(const AcqData& acq) {
  if (!ValidEntry(acq, acq.readout_index)) return -1;
  const int channel = acq.readout_channel[acq.readout_index];
  return channel >= 0 && channel < AcqData::kMaxChannels ? channel : -1;
}

// The table runs slowest first within a channel, so this is the entry of the channel's slowest
// speed.
int FirstEntryOf(const AcqData& acq, int channel) {
  const int n = Entries(acq);
  for (int e = 0; e < n; ++e)
    if (acq.readout_channel[e] == channel) return e;
  return -1;
}

int ChannelSpeedCount(const AcqData& acq, int channel) {
  if (channel < 0 || channel >= AcqData::kMaxChannels) return 0;
  return std::clamp(acq.mADChannels[channel].mNumSpeeds, 0, ADChannel::kMaxSpeeds);
}

// A speed of 10 gives a reciprocal of 0.1 microseconds and so 1e-7 seconds. The speed must not be
// 0.
double HorizontalShiftTime(float speed) { return static_cast<double>(1.0f / speed) * 1e-6; }

// The index and both shift times change together, so the times belong to the selected entry. The
// entry is not checked here; the caller must have done so.
void SelectEntry(AcqData& acq, int entry) {
  acq.readout_index = entry;
  acq.data_h_shift_speed = static_cast<float>(HorizontalShiftTime(acq.readout_speed[entry]));
  acq.dummy_h_shift_speed = acq.data_h_shift_speed;
}

}  // namespace readout

namespace {

// The two single-precision speeds are the same speed.
bool SameSpeed(float a, float b) { return std::fabs(a - b) < DBL_EPSILON; }

// The positions of channel that amplifier may use.
int AvailableSpeeds(const AcqData& acq, int channel, int amplifier) {
  // Asks for each position, since limits can leave fewer than the channel holds: 4 positions with
  // the first refused give 3. GetHSSpeed derives its offset from that difference.
  int n = 0;
  for (int k = 0; k < readout::ChannelSpeedCount(acq, channel); ++k)
    if (acq.IsHSSpeedAvailable(channel, amplifier, k)) ++n;
  return n;
}

}  // namespace

extern "C" {

unsigned int GetNumberADChannels(int* channels) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channels[%p ]\n", static_cast<void*>(channels));
  call.Param(1, channels != nullptr);
  // Cleared ahead of the initialisation check, so a caller with a valid pointer reads 0 from a
  // refused call, not an old value.
  if (channels != nullptr) *channels = 0;
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    *channels = Acquisition[call.Slot()]->mNumChannels;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  channels[ %d ]\n", call.Code(), Out(channels));
}

// A classic head answers 16 for whatever channel is passed. On the other heads a channel out of
// range gets STATUS_PARAM1_INVALID with 16 already written, so the code decides whether depth
// means anything.
unsigned int GetBitDepth(int channel, int* depth) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  depth[%p ]\n", channel, static_cast<void*>(depth));
  call.NotInitialised().Param(2, depth != nullptr).ActOnController([&](Micro&) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    *depth = 16;
    if (!acq.bFalcor) return STATUS_SUCCESS;
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    *depth = acq.mADChannels[channel].mBits;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  depth[ %d ]\n", call.Code(), Out(depth));
}

unsigned int GetNumberHSSpeeds(int channel, int amplifier, int* speeds) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  amplifier[ %d ]  pspeeds[%p ]\n", channel, amplifier,
              static_cast<void*>(speeds));
  call.Param(3, speeds != nullptr);
  if (speeds != nullptr) *speeds = 0;
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    if (!readout::ValidAmplifier(acq, amplifier)) return STATUS_PARAM2_INVALID;
    *speeds = acq.bFalcor ? AvailableSpeeds(acq, channel, amplifier) : acq.number_readout_speeds;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  speeds[ %d ]\n", call.Code(), Out(speeds));
}

unsigned int GetHSSpeed(int channel, int amplifier, int index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  amplifier[ %d ]  index[ %d ]  speed[%p ]\n", channel, amplifier, index,
              static_cast<void*>(speed));
  call.NotInitialised().Param(4, speed != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    if (!acq.bFalcor) {
      // A classic head takes index as a table entry and looks at neither channel nor amplifier.
      // The entry's reciprocal is rounded to the nearest whole number: 0.06 gives 16.67, plus 0.5
      // is 17.17, and floor makes 17.
      if (!readout::ValidEntry(acq, index)) return STATUS_PARAM3_INVALID;
      *speed = std::floor(1.0f / acq.readout_speed[index] + 0.5f);
      return STATUS_SUCCESS;
    }
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    if (!readout::ValidAmplifier(acq, amplifier)) return STATUS_PARAM2_INVALID;
    int type = 0;
    acq.getTypeAmplifier(amplifier, &type);
    int n = 0;
    if (GetNumberHSSpeeds(channel, amplifier, &n) != STATUS_SUCCESS || n <= 0 || index < 0 || index >= n)
      return STATUS_PARAM3_INVALID;
    // Here index goes straight into the allowed list for the amplifier's type, with no offset:
    // type 1 reads mPatternHRSpeeds, any other type mPatternSpeeds.
    if (micro.IsFalcorUltraPresent()) {
      // The allowed lists hold eight speeds.
      if (index >= AcqData::kMaxPatternSpeeds) return STATUS_PARAM3_INVALID;
      *speed = type == 1 ? acq.mPatternHRSpeeds[index] : acq.mPatternSpeeds[index];
      return STATUS_SUCCESS;
    }
    // The available positions are the channel's last n.
    const int position = index + readout::ChannelSpeedCount(acq, channel) - n;
    // With 4 speeds in the channel and n of 3, index 0 becomes position 1 and index 2 position 3;
    // the skipped position 0 is the fastest, as the list runs fastest first. The check keeps the
    // read inside mDataHSSpeeds.
    if (position < 0 || position >= ADChannel::kMaxSpeeds) return STATUS_PARAM3_INVALID;
    *speed = acq.mADChannels[channel].mDataHSSpeeds[position];
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  speed[ %f ]\n", call.Code(), static_cast<double>(Out(speed)));
}

unsigned int GetNumberAmp(int* amp) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: amp[%p ]\n", static_cast<void*>(amp));
  call.Param(1, amp != nullptr);
  if (amp != nullptr) *amp = 0;
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    *amp = Acquisition[call.Slot()]->mNumAmplifiers;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  numberAmp[ %d ]\n", call.Code(), Out(amp));
}

}  // extern "C"

// Turns the position into a speed with GetHSSpeed and looks that value up in the table. On a head
// reporting MHz, with channel speeds 10, 5, 1 and table 1, 5, 10, position 0 reads 10 and gives
// entry 2. A result of 0 with STATUS_SUCCESS means entry 0 or no match.
unsigned int ktsys_MapToAcqDataSpeedIndex(int channel, int amplifier, int channelSpeedIndex, int& acqdataSpeedIndex) {
  KELVO_CALL_FRAME(call);
  // The trace reads the output before it is cleared, so the caller must pass an initialised
  // variable.
  call.Params("Params: _i_channel[ %d ]  _i_amplifier[ %d ]  _i_channelSpeedIndex[ %d ] _i_acqdataSpeedIndex[ %d ]\n",
              channel, amplifier, channelSpeedIndex, acqdataSpeedIndex);
  acqdataSpeedIndex = 0;
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    if (!readout::ValidAmplifier(acq, amplifier)) return STATUS_PARAM2_INVALID;
    int n = 0;
    const unsigned int counted = GetNumberHSSpeeds(channel, amplifier, &n);
    if (counted != STATUS_SUCCESS) return counted;
    if (channelSpeedIndex < 0 || channelSpeedIndex >= n) return STATUS_PARAM3_INVALID;
    float s = 0.0f;
    const unsigned int read = GetHSSpeed(channel, amplifier, channelSpeedIndex, &s);
    if (read != STATUS_SUCCESS) return read;
    for (int e = 0; e < readout::Entries(acq); ++e)
      if (SameSpeed(acq.readout_speed[e], s)) {
        acqdataSpeedIndex = e;
        break;
      }
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  acqdataSpeedIndex[ %d ]\n", call.Code(), acqdataSpeedIndex);
}

// The reverse search, by value again. With the same numbers, entry 2 holds 10 and position 0
// reports it, so the answer is 0, which also stands for no match.
unsigned int ktsys_MapToChannelSpeedIndex(int channel, int amplifier, int acqdataSpeedIndex, int& channelSpeedIndex) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_channel[ %d ]  _i_amplifier[ %d ]  _i_acqdataSpeedIndex[ %d ] _i_channelSpeedIndex[ %d ]\n",
              channel, amplifier, acqdataSpeedIndex, channelSpeedIndex);
  channelSpeedIndex = 0;
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    const AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    if (!readout::ValidAmplifier(acq, amplifier)) return STATUS_PARAM2_INVALID;
    if (!readout::ValidEntry(acq, acqdataSpeedIndex)) return STATUS_PARAM3_INVALID;
    const float wanted = acq.readout_speed[acqdataSpeedIndex];
    // The table's count serves as the upper limit; positions beyond what the amplifier may use are
    // refused by GetHSSpeed and passed over.
    for (int i = 0; i < readout::Entries(acq); ++i) {
      float s = 0.0f;
      if (GetHSSpeed(channel, amplifier, i, &s) == STATUS_SUCCESS && SameSpeed(s, wanted)) {
        channelSpeedIndex = i;
        break;
      }
    }
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  channelSpeedIndex[ %d ]\n", call.Code(), channelSpeedIndex);
}

// Both arrays must have room for 8 values, as they are cleared in full before anything is
// collected. An amplifier out of range has no speeds on any channel, so it gives a count of 0 and
// STATUS_SUCCESS.
unsigned int ktsys_GetAllAmplifierHSSpeeds(int amplifier, float* speeds, int* bitDepths, int* count) {
  constexpr int kListed = 8;
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(2, speeds != nullptr)
      .Param(3, bitDepths != nullptr)
      .Param(4, count != nullptr)
      .Act([&]() -> unsigned int {
        std::fill(speeds, speeds + kListed, 0.0f);
        std::fill(bitDepths, bitDepths + kListed, 0);
        *count = 0;
        int channels = 0;
        GetNumberADChannels(&channels);
        for (int k = 0; k < channels; ++k) {
          int n = 0;
          GetNumberHSSpeeds(k, amplifier, &n);
          // Where lists run fastest first, starting at the last position makes the cap of 8 drop a
          // channel's fastest speeds: with 5 speeds on channel 0 and 6 on channel 1, all 5 and
          // then the 3 slowest are listed.
          for (int i = n - 1; i >= 0 && *count < kListed; --i) {
            GetHSSpeed(k, amplifier, i, &speeds[*count]);
            GetBitDepth(k, &bitDepths[*count]);
            ++*count;
          }
        }
        // Sorts the smallest value first, since channels were appended one after another. The
        // values before i are already in order, so with 1, 5 ahead of 3 the 5 and 3 trade places.
        // Each swap moves the bit depth too, or it would belong to another speed.
        for (int i = 1; i < *count; ++i)
          for (int j = 0; j < i; ++j)
            if (speeds[j] > speeds[i]) {
              std::swap(speeds[j], speeds[i]);
              std::swap(bitDepths[j], bitDepths[i]);
            }
        return STATUS_SUCCESS;
      });
  return call.Code();
}
