// Pre-amplifier gains of the current camera: count them, say whether one is
// available at a channel, amplifier and speed, give its factor and text,
// report and select the selected one. Three kinds of head keep the list in
// different places: a dual pre-amp head (three combined gains), a digital
// pre-amp head (gain fractions of the controller's tables), and every other
// head (the settings' own list).
#include <algorithm>
#include <cstdio>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "DigitalPreAmp.h"
#include "DualPreAmp.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The limit GetPreAmpGain puts on an index into the settings' own gain list.
constexpr int kPreAmpGainList = 16;

// Gives the digital pre-amp only when the given channel has one, otherwise null, so callers can
// branch on the pointer. The answer belongs to the channel, not to the camera as a whole.
TDigitalPreAmp* DigitalFor(Micro& micro, int channel) {
  return micro.IsDigitalPreAmpPresent(channel) ? micro.GetDigitalPreAmp() : nullptr;
}

// The gains a channel offers, by the kind of head.
int GainsOf(Micro& micro, const AcqData& acq, int channel) {
  // The dual head is asked about first, here and in the calls below, so a head that answers yes to
  // both questions is treated as dual everywhere.
  if (micro.IsDualPreAmpPresent()) return TDualPreAmp::kSlots;
  if (TDigitalPreAmp* digital = DigitalFor(micro, channel)) return digital->GetNumberPreAmpGains();
  return acq.GetNumberPreAmpGains();
}

// The speed position of the selected entry for its channel and the selected
// amplifier, and whether gain index is available there.
bool AvailableAtSelection(const AcqData& acq, int index) {
  // Goes through the exported IsPreAmpGainAvailable and so inherits its checks: a negative index,
  // one past the gain count, or a running acquisition all come back as not available.
  // GetPreAmpGain and SetPreAmpGain rely on this to rule out negative indices.
  const int c = readout::SelectedChannel(acq);
  int j = 0;
  // readout_index is a position in the whole speed table, while the availability call wants a
  // position within the channel and amplifier. If the mapping fails, position 0 is used.
  if (ktsys_MapToChannelSpeedIndex(c, acq.mAmplifier, acq.readout_index, j) != STATUS_SUCCESS) j = 0;
  int status = 0;
  return IsPreAmpGainAvailable(c, acq.mAmplifier, j, index, &status) == STATUS_SUCCESS && status == 1;
}

}  // namespace

// The gain count of one channel; makes no checks.
unsigned int GetNumberPreAmpGains(int channel, int* numGains) {
  // This overload stays outside the extern "C" block because only one function of a given name can
  // have C linkage. A null numGains is skipped and still gives success.
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_channel[ %d ], _pi_numGains[%p ]\n", channel, static_cast<void*>(numGains));
  call.ActOnController([&](Micro& micro) -> unsigned int {
    if (numGains != nullptr) *numGains = GainsOf(micro, *Acquisition[call.Slot()], channel);
    return STATUS_SUCCESS;
  });
  return call.Code();
}

extern "C" {

unsigned int GetNumberPreAmpGains(int* noGains) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: noGains[%p ]\n", static_cast<void*>(noGains));
  call.NotInitialised().Param(1, noGains != nullptr).ActOnController([&](Micro&) -> unsigned int {
    // The two arguments pick the per-channel overload, so the count reported is that of the
    // selected channel and can change with it.
    return GetNumberPreAmpGains(readout::SelectedChannel(*Acquisition[call.Slot()]), noGains);
  });
  return call.Result("Result: ui ret[ %u ]  noGains[ %d ]\n", call.Code(), Out(noGains));
}

// Here index is the speed position within the channel and amplifier, and pa is the gain index.
unsigned int IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: channel[ %d ]  amplifier[ %d ]  index[ %d ]  pa[ %d ]  status[%p ]\n", channel, amplifier,
              index, pa, static_cast<void*>(status));
  call.Param(5, status != nullptr);
  int n = 0;
  // The status is cleared before any check, so a refused call leaves 0 in it. The speed count is
  // fetched here for the range test of index below; while it is 0, every index is refused.
  if (status != nullptr) {
    *status = 0;
    GetNumberHSSpeeds(channel, amplifier, &n);
  }
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    if (!readout::ValidChannel(acq, channel)) return STATUS_PARAM1_INVALID;
    if (!readout::ValidAmplifier(acq, amplifier)) return STATUS_PARAM2_INVALID;
    if (index < 0 || index >= n) return STATUS_PARAM3_INVALID;
    if (pa < 0 || pa >= GainsOf(micro, acq, channel)) return STATUS_PARAM4_INVALID;
    int k = 0;
    // Outside the Falcor Ultra a channel's speeds lie in the table in reverse order, so the
    // position is counted back from the channel's last entry: with a first entry of 4 and 3
    // speeds, index 0 gives 6 and index 2 gives 4.
    if (micro.IsFalcorUltraPresent())
      ktsys_MapToAcqDataSpeedIndex(channel, amplifier, index, k);
    else
      k = readout::FirstEntryOf(acq, channel) + n - index - 1;
    // A position that names no entry of the table offers no gain.
    if (!readout::ValidEntry(acq, k)) return STATUS_SUCCESS;
    bool available = false;
    if (micro.IsDualPreAmpPresent()) {
      TDualPreAmp dual(&micro, &acq);
      available = dual.IsPreAmpGainAvailable(k, pa, amplifier);
    } else if (TDigitalPreAmp* digital = DigitalFor(micro, channel)) {
      available = digital->IsPreAmpGainAvailable(channel, k, pa);
    } else if (micro.IsMirelaPresent() || micro.IsUSBGatrixPresent()) {
      // On these heads every gain within the count is available at every valid table entry.
      available = true;
    } else {
      available = acq.IsPreAmpGainAvailable(channel, amplifier, k, pa);
    }
    *status = available ? 1 : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  status[ %d ]\n", call.Code(), Out(status));
}

unsigned int GetPreAmpGain(int index, float* gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]  gain[%p ]\n", index, static_cast<void*>(gain));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Param(2, gain != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // This also rejects negative indices, which is why the list access below tests only the
        // upper limit.
        if (!AvailableAtSelection(acq, index)) return STATUS_PARAM1_INVALID;
        // A dual head's gains have no factor to report, so the value is the gain's number counted
        // from 1: index 2 gives 3.0.
        if (micro.IsDualPreAmpPresent()) {
          *gain = static_cast<float>(index + 1);
          return STATUS_SUCCESS;
        }
        TDigitalPreAmp* digital = DigitalFor(micro, readout::SelectedChannel(acq));
        if (digital == nullptr) {
          if (index >= kPreAmpGainList) return STATUS_PARAM1_INVALID;
          *gain = acq.mPreAmpGain[index];
          return STATUS_SUCCESS;
        }
        // Relative to the smallest gain the selected speed offers.
        const float g = digital->GetPreAmpGain(index);
        // With a gain of 4 and a smallest gain of 2 the caller gets 2. A smallest gain of 0 or
        // below is not divided by, and the gain is given as it is.
        const float smallest = digital->GetMinPreAmpGain(acq.readout_index);
        *gain = smallest > 0.0f ? g / smallest : g;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  gain[ %f ]\n", call.Code(), static_cast<double>(Out(gain)));
}

unsigned int GetPreAmpGainText(int index, char* name, int len) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _i_pagIndex[ %d ]  _pc_preAmpText[%p ]  _i_bufferLen[ %d ]\n", index,
              static_cast<void*>(name), len);
  int n = 0;
  bool dual = false;
  bool written = false;
  // The count comes from the exported overload, so its initialisation check applies here as well.
  call.Check([&] { return GetNumberPreAmpGains(&n); })
      .Param(1, [&] { return index >= 0 && index < n; })
      .Param(2, name != nullptr)
      .Param(3, len >= 0)
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            if (!caps.SetFunctionPreAmpGain()) return STATUS_UNSUPPORTED;
            dual = caps.FeaturesDualPreAmpGain();
            return STATUS_SUCCESS;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Act([&]() -> unsigned int {
        const std::size_t size = static_cast<std::size_t>(len);
        unsigned int result = STATUS_SUCCESS;
        // A dual head's text is made from the index alone, "Gain 1" for index 0. The other heads
        // need the factor from GetPreAmpGain, so there the text is refused during an acquisition
        // or when the gain is not available at the selected speed.
        if (dual) {
          std::snprintf(name, size, "Gain %i", index + 1);
        } else {
          // The %g format drops trailing zeros: 2.0 becomes "2x" and 1.5 becomes "1.5x". If the
          // factor cannot be had, the text is left empty and the failure is returned.
          float gain = 0.0f;
          result = GetPreAmpGain(index, &gain);
          if (result == STATUS_SUCCESS)
            std::snprintf(name, size, "%gx", static_cast<double>(gain));
          else
            std::snprintf(name, size, "%s", "");
        }
        // With a length of 0 snprintf writes nothing, not even the terminator, so the trace below
        // must not read name.
        written = len > 0;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  preAmpText[ %s ]\n", call.Code(), written ? name : "");
}

unsigned int GetCurrentPreAmpGain(int* index, char* name, int len) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[%p ]  name[%p ]  len[ %d ]\n", static_cast<void*>(index), static_cast<void*>(name),
              len);
  // The index is stored in the check step, before the text is made, so the caller has it even when
  // the text fails. A null name asks for the index alone.
  call.NotInitialised()
      .Param(1, index != nullptr)
      .CheckController([&](Micro& micro) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // Each kind of head keeps its selected index in a field of its own; SetPreAmpGain must
        // choose by the same order of tests.
        if (micro.IsDualPreAmpPresent())
          *index = static_cast<int>(acq.mAnaloguePreAmpGainIndex);
        else if (micro.IsDigitalPreAmpPresent(readout::SelectedChannel(acq)))
          *index = static_cast<int>(acq.muiDigitalPreAmpIndex);
        else
          *index = acq.mPreAmpGainIndex;
        return STATUS_SUCCESS;
      })
      .Act([&]() -> unsigned int {
        return name != nullptr ? GetPreAmpGainText(*index, name, len) : static_cast<unsigned int>(STATUS_SUCCESS);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetPreAmpGain(int index) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: index[ %d ]\n", index);
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) -> unsigned int {
    AcqData& acq = *Acquisition[call.Slot()];
    if (!AvailableAtSelection(acq, index)) return STATUS_PARAM1_INVALID;
    if (micro.IsDualPreAmpPresent()) {
      // The combined gain is set again whether or not it changed.
      TDualPreAmp dual(&micro, &acq);
      dual.SetIndex(acq.readout_index, index);
      MarkForUpload(call, micro, TPrepared::kKeep);
    } else if (micro.IsDigitalPreAmpPresent(readout::SelectedChannel(acq))) {
      // The availability test has ruled out negative values, so the cast keeps the index.
      // Selecting the current gain again marks nothing for upload.
      if (static_cast<uint32_t>(index) != acq.muiDigitalPreAmpIndex) {
        acq.muiDigitalPreAmpIndex = static_cast<uint32_t>(index);
        MarkForUpload(call, micro, TPrepared::kKeep);
      }
    } else if (index != acq.mPreAmpGainIndex) {
      acq.mPreAmpGainIndex = index;
      MarkForUpload(call, micro, TPrepared::kKeep);
    }
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
