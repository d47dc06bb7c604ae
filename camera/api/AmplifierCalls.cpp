// Output amplifiers of the current camera: the fastest speed and the
// description of an amplifier, selecting one (with the speed it falls back
// to), whether one can serve the current speed and mode, whether it mirrors
// the readout, and the high-capacity setting. The selections are recorded
// for the next upload.
#include <algorithm>
#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kMirelaCamera = 14;
constexpr int kAmplifierInGaAsCamera = 18;

// The description of amplifier index (0 or 1); refused answers
// STATUS_PARAM1_INVALID with the text still set.
unsigned int Description(const TCameraCapabilities& caps, int amplifiers, int index, const char** text) {
  const int type = caps.GetCameraType();
  if (type == kAmplifierInGaAsCamera) {
    *text = index == 0 ? "High Sensitivity" : "High Dynamic Range";
  } else if (caps.SetFunctionHighCapacity()) {
    *text = index == 0 ? "High Sensitivity" : "High Capacity";
  } else if (type == kMirelaCamera) {
    *text = index == 0 ? "Normal" : "Extended NIR";
  } else if (index == 0 && caps.SetFunctionEMCCDGain()) {
    *text = "Electron Multiplying";
  } else {
    *text = "Conventional";
    if (index >= amplifiers) return STATUS_PARAM1_INVALID;
  }
  return STATUS_SUCCESS;
}

// Where the selected entry stands in its channel's list: the number of its
// channel's entries that follow it in the table (the table runs slowest
// first, the list fastest first); -1 when that is not a position of the
// list.
int PositionInChannel(const AcqData& acq, int channel) {
  int k = 0;
  for (int e = acq.readout_index + 1; e < readout::Entries(acq); ++e)
    if (acq.readout_channel[e] == channel) ++k;
  return k < readout::ChannelSpeedCount(acq, channel) ? k : -1;
}

// The EM amplifier can read at the selected speed.
bool EMSpeedAvailable(Micro& micro, const AcqData& acq) {
  const int c = readout::SelectedChannel(acq);
  if (c < 0) return false;
  int k = PositionInChannel(acq, c);
  // A one-channel Falcor Ultra names the position by the entry itself.
  if (micro.IsFalcorUltraPresent() && acq.mNumChannels == 1)
    k = acq.readout_index < readout::ChannelSpeedCount(acq, c) ? acq.readout_index : -1;
  return k >= 0 && acq.IsHSSpeedAvailable(c, 0, k);
}

}  // namespace

extern "C" {

unsigned int GetAmpMaxSpeed(int index, float* speed) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  speed[%p ]\n", index, static_cast<void*>(speed));
  call.NotInitialised().Param(2, speed != nullptr);
  if (!call.Decided()) *speed = 0.0f;
  call.Check([&] {
        int amplifiers = 0;
        GetNumberAmp(&amplifiers);
        return index >= 0 && index < amplifiers ? static_cast<unsigned int>(STATUS_SUCCESS) : static_cast<unsigned int>(STATUS_PARAM1_INVALID);
      })
      .Act([&]() -> unsigned int {
        int channels = 0;
        GetNumberADChannels(&channels);
        for (int c = 0; c < channels; ++c) {
          int n = 0;
          GetNumberHSSpeeds(c, index, &n);
          for (int i = 0; i < n; ++i) {
            float s = 0.0f;
            GetHSSpeed(c, index, i, &s);
            if (s > *speed) *speed = s;
          }
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  speed[ %f ]\n", call.Code(), static_cast<double>(Out(speed)));
}

unsigned int GetAmpDesc(int index, char* name, int len) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  name[%p ]  len[ %d ]\n", index, static_cast<void*>(name), len);
  bool written = false;
  call.NotInitialised()
      .Param(2, name != nullptr)
      .Param(1, index == 0 || index == 1)
      .Param(3, len > 0)
      .ActOnCapabilities([&](TCameraCapabilities& caps) -> unsigned int {
        const char* text = "Conventional";
        const unsigned int result = Description(caps, Acquisition[call.Slot()]->mNumAmplifiers, index, &text);
        std::memset(name, 0, static_cast<std::size_t>(len));
        std::strncpy(name, text, static_cast<std::size_t>(len - 1));
        written = true;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  name[ %s ]\n", call.Code(), written ? name : "");
}

unsigned int SetOutputAmplifier(int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]\n", type);
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidAmplifier(acq, type)) return STATUS_PARAM1_INVALID;
    if (type == acq.mAmplifier) return STATUS_SUCCESS;
    acq.mAmplifier = type;
    const int i = acq.readout_index;
    const int c = readout::SelectedChannel(acq);
    int n = 0;
    GetNumberHSSpeeds(c, type, &n);
    if (i >= n) {
      // The fastest speed the new amplifier may use on the channel; the
      // channel's first entry when it may use none (b - 1 would be the
      // previous channel's last entry, another channel than the one chosen).
      const int b = std::max(readout::FirstEntryOf(acq, c), 0);
      const int entry = n > 0 ? b + n - 1 : b;
      if (readout::ValidEntry(acq, entry))
        readout::SelectEntry(acq, entry);
      else if (readout::ValidEntry(acq, b))
        readout::SelectEntry(acq, b);
    }
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int IsAmplifierAvailable(int amp) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_amp[ %d ]\n", amp);
  // Every rule is tested; any that fails makes the amplifier unavailable.
  bool classic = false;
  bool available = true;
  call.NotInitialised()
      .CheckController([&](Micro& micro) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        classic = !acq.bFalcor;
        if (classic) return STATUS_SUCCESS;
        int amplifiers = 0;
        GetNumberAmp(&amplifiers);
        if (amp < 0 || amp >= amplifiers) available = false;
        if (readout::ValidEntry(acq, acq.readout_index) && acq.readout_speed[acq.readout_index] > acq.mMaxHRSpeed &&
            amp >= 1)
          available = false;
        int type = 0;
        acq.getTypeAmplifier(amp, &type);
        if (type == 0 && !EMSpeedAvailable(micro, acq)) available = false;
        return STATUS_SUCCESS;
      })
      .ActOnCapabilities([&](TCameraCapabilities& caps) -> unsigned int {
        if (classic) return STATUS_SUCCESS;
        const int mode = Acquisition[call.Slot()]->mode;
        if (caps.GetCameraType() == kMirelaCamera && (mode == 6 || mode == 7) && amp > 0) available = false;
        return available ? static_cast<unsigned int>(STATUS_SUCCESS)
                         : static_cast<unsigned int>(STATUS_AMPLIFIER_UNAVAILABLE);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int IsReadoutFlippedByAmplifier(int amplifier, int* flipped) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: amplifier[ %d ] _i_flipped[%p ]\n", amplifier, static_cast<void*>(flipped));
  call.Param(2, flipped != nullptr);
  if (flipped != nullptr) *flipped = 0;
  call.NotInitialised()
      .CheckController([&](Micro&) -> unsigned int {
        return readout::ValidAmplifier(*Acquisition[call.Slot()], amplifier)
                   ? static_cast<unsigned int>(STATUS_SUCCESS)
                   : static_cast<unsigned int>(STATUS_AMPLIFIER_UNAVAILABLE);
      })
      .ActOnCapabilities([&](TCameraCapabilities& caps) -> unsigned int {
        *flipped = caps.IsReadoutFlippedByAmplifier(amplifier) ? 1 : 0;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  flipped[ %d ]\n", call.Code(), Out(flipped));
}

unsigned int SetHighCapacity(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(1, state == 0 || state == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[call.Slot()]->mHighCapacity = state;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
