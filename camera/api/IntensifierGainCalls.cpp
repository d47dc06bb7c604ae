// The intensifier's MCP gain (written to the camera at once), its range and
// calibration table, the gate mode, the insertion delay and the Tessaline
// gating switch (recorded for the next upload), and the head's status flags.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ICCDConversions.h"
#include "Micro.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// Only the USB gated camera reports its cooler and front end.
constexpr int kUsbGatedType = 15;

// The gains a head reports when its table holds indices, not DAC values.
constexpr int kGainTableLength = 10;
// GetMCPGainTable hands these out in place of indices: entry i stands for index i, in steps of 400
// up to 3200 and then 4095, the top of a 12-bit DAC. The array has to keep kGainTableLength
// entries, since that constant bounds the copy loop there.
constexpr int32_t kReferenceDacValues[kGainTableLength] = {0, 400, 800, 1200, 1600, 2000, 2400, 2800, 3200, 4095};
// Ten entries are numbered 0 to 9, so a larger number cannot be an index into the table.
constexpr int32_t kLargestIndexEntry = 9;

// The controller's MCP gating and insertion delay words: 4 is on for the
// gating and off for the delay.
constexpr int kGatingOn = 4;
constexpr int kInsertionDelayOn = 0;
constexpr int kInsertionDelayOff = 4;

// GetTECStatus and GetFrontEndStatus go by the camera type, where the other calls here ask the
// capabilities for a function flag.
unsigned int IsUsbGated(const TCameraCapabilities& caps) {
  return Supported(caps.GetCameraType() == kUsbGatedType);
}

// Values other than 0 and 1 are refused rather than read as true, which lets SetDDGTessaline
// multiply by the state.
bool IsFlag(int state) { return state == 0 || state == 1; }

// A head's table holds DAC values unless its entries 1 to 4 all look like
// indices.
bool TableHoldsIndices(const int32_t* dac) {
  // Entry 0 is left out because a table of either kind can begin with 0. A table starting 0, 1, 2,
  // 3, 4 passes as indices, while one starting 0, 400 is settled as DAC values at i = 1.
  for (int i = 1; i <= 4; ++i)
    if (dac[i] > kLargestIndexEntry) return false;
  return true;
}

// The status flags: -1 written once the checks passed, then 1 or 0 from the
// controller's answer; its failure leaves -1 and is the call's code.
using TStatusRead = unsigned int (Micro::*)(bool*);

// The caller must have put its checks on the frame first, including the one for a null flag, since
// the step here writes through the pointer untested. The member pointer picks the status to ask
// for, so the three status calls share one handling of the answer.
unsigned int ReadFlag(TCallFrame& call, int* flag, TStatusRead read) {
  call.ActOnController([&](Micro& micro) -> unsigned int {
    *flag = -1;
    bool set = false;
    const unsigned int result = (micro.*read)(&set);
    if (result == STATUS_SUCCESS) *flag = set ? 1 : 0;
    return result;
  });
  return call.Result("Result: ui ret[ %u ]  flag[ %d ]\n", call.Code(), Out(flag));
}

}  // namespace

extern "C" {

// Unlike the calls that only record a setting for the next upload, this one can be let through
// during an acquisition by performFunctionWhileAcquiring.
unsigned int SetGain(int gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gain[ %d ]\n", gain);
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionMCPGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Any refusal of the range query means the gain cannot be judged.
        int low = 0, high = 0;
        // The limits come from the exported range call, so a gain is accepted only inside the
        // range a user is told: with a 12-bit DAC 4095 passes and 4096 does not. The failure test
        // is needed because low and high may both still be 0 after a refused query, and a gain of
        // 0 would then pass.
        if (GetMCPGainRange(&low, &high) != STATUS_SUCCESS || gain < low || gain > high)
          return STATUS_PARAM1_INVALID;
        // The code is held back instead of returned at once, because the steps below run whatever
        // it says.
        const unsigned int result = micro.SetGain(gain);
        // The head may hold the new gain even when the write reports a
        // failure, so the settings follow the request.
        Acquisition[call.Slot()]->Gain = gain;
        // A controller that expects USB gating gets no upload mark for a gain change. For the
        // others the next upload is marked as well, on top of the write already made.
        if (!micro.IsUSBGatingExpected()) MarkForUpload(call, micro, TPrepared::kKeep);
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Opens no frame of its own, so only SetGain's parameters and result are reported.
unsigned int SetMCPGain(int gain) { return SetGain(gain); }

// Wraps a frame of its own around SetGain's, so both report their parameters and results. The
// checks are left to SetGain, and its code is passed on unchanged.
unsigned int SetDDGGain(int gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gain[ %d ]\n", gain);
  call.Act([&] { return SetGain(gain); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Answers from the settings and does not ask the camera. After a SetGain whose write failed it
// therefore gives the gain that was requested.
unsigned int GetMCPGain(int* gain) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gain[%p ]\n", static_cast<void*>(gain));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionMCPGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, gain != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *gain = Acquisition[call.Slot()]->Gain;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  gain[ %d ]\n", call.Code(), Out(gain));
}

unsigned int GetMCPGainRange(int* iLow, int* iHigh) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iLow[%p ]  iHigh[%p ]\n", static_cast<void*>(iLow), static_cast<void*>(iHigh));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionMCPGain()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, iLow != nullptr)
      .Param(2, iHigh != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        const int bits = micro.GetMCPGainDACSize();
        // The width must leave 1 << bits inside a signed int: 12 bits give 0 to 4095 and 30 is the
        // widest accepted, while 31 would overflow. On a refusal neither output is written.
        if (bits <= 0 || bits >= 31) return STATUS_GENERAL_ERROR;
        *iLow = 0;
        *iHigh = (1 << bits) - 1;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  iLow[ %d ]  iHigh[ %d ]\n", call.Code(), Out(iLow), Out(iHigh));
}

// The state is kept twice: in the slot's settings, where GetDDGInsertionDelay and SetGateMode read
// it, and in the controller's word, which is what goes to the camera.
unsigned int SetDDGInsertionDelay(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionInsertionDelay()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, IsFlag(state))
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[call.Slot()]->b_insertionDelay = state != 0;
        // The word runs against the state: state 1 writes 0 and state 0 writes 4.
        micro.SetInsertionDelay(state != 0 ? kInsertionDelayOn : kInsertionDelayOff);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Gives the recorded state, which may still be waiting for the next upload.
unsigned int GetDDGInsertionDelay(int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[%p ]\n", static_cast<void*>(state));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionInsertionDelay()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, state != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *state = Acquisition[call.Slot()]->b_insertionDelay ? 1 : 0;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

unsigned int SetDDGTessaline(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionTessaline()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, IsFlag(state))
      .ActOnController([&](Micro& micro) -> unsigned int {
        // The flag check has limited state to 0 or 1, so the product is 0 or 4.
        micro.SetMCPGating(kGatingOn * state);
        // SetGateMode rebuilds the gating word from this setting, so setting the word alone would
        // last only until the next gate mode call.
        Acquisition[call.Slot()]->mICCDConfiguration.SetTessalineEnabled(state != 0);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetDDGTessaline(int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[%p ]\n", static_cast<void*>(state));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionTessaline()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, state != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *state = Acquisition[call.Slot()]->mICCDConfiguration.GetTessalineEnabled() ? 1 : 0;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

// num has to be exactly ten: the loop fills ten entries of both arrays, and a shorter array would
// be overrun.
unsigned int GetMCPGainTable(int num, int* gain, float* photoelectrons) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: num[ %d ]  gain[%p ]  photoelectrons[%p ]\n", num, static_cast<void*>(gain),
              static_cast<void*>(photoelectrons));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionMCPGainTable()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, num == kGainTableLength)
      .Param(2, gain != nullptr)
      .Param(3, photoelectrons != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        // Only the gain column is replaced, and the photoelectrons still come from the head's own
        // table. With indices in the table gain[3] becomes 1200 and is paired with the head's
        // photon entry 3.
        const int32_t* dac = TableHoldsIndices(acq.mMCPGainTableDAC) ? kReferenceDacValues : acq.mMCPGainTableDAC;
        for (int i = 0; i < kGainTableLength; ++i) {
          gain[i] = dac[i];
          photoelectrons[i] = acq.mMCPGainTablePhotons[i];
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// There is no range check on the frame for gatemode. The conversion inside the controller step
// decides whether the index names a mode.
unsigned int SetGateMode(int gatemode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gatemode[ %d ]\n", gatemode);
  bool tessaline = false, insertionDelay = false;
  call.NotInitialised()
      .Failed()
      .Capability(
          [&](const TCameraCapabilities& caps) {
            // Both flags are noted while the capabilities are at hand, because the controller step
            // below does not receive them. They stay false without capabilities, and the matching
            // words are then left alone.
            tessaline = caps.SetFunctionTessaline();
            insertionDelay = caps.SetFunctionInsertionDelay();
            return Supported(caps.SetFunctionGateMode());
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // The controller's gating and delay words go to the camera with the
        // mode, so they are brought in line with the settings first, also
        // when the mode is then refused.
        if (tessaline) micro.SetMCPGating(acq.mICCDConfiguration.GetTessalineEnabled() ? kGatingOn : 0);
        if (insertionDelay) micro.SetInsertionDelay(acq.b_insertionDelay ? kInsertionDelayOn : kInsertionDelayOff);
        TGaterSetting::TGateMode mode{};
        // A refused index leaves the recorded mode as it was and sets no upload mark.
        if (IndexToGateMode(gatemode, mode) != 0) return STATUS_PARAM1_INVALID;
        acq.mICCDConfiguration.GetGater().SetMode(mode);
        // The update is handed the whole settings, so the new mode has to be stored in them before
        // this call.
        if (micro.IsDDGLitePresent()) micro.UpdateDDGLiteGateMode(acq, true);
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Reports the mode last recorded by SetGateMode, turned back into its index, without asking the
// camera.
unsigned int GetGateMode(int* gatemode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: gatemode[%p ]\n", static_cast<void*>(gatemode));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionGateMode()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, gatemode != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        int32_t index = 0;
        GateModeToIndex(Acquisition[call.Slot()]->mICCDConfiguration.GetGater().GetMode(), index);
        *gatemode = index;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  gatemode[ %d ]\n", call.Code(), Out(gatemode));
}

// The answer comes from the controller and not from the settings, and the call checks for a
// running acquisition, which the getters of recorded settings do not.
unsigned int GetPhosphorStatus(int* flag) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: flag[%p ]\n", static_cast<void*>(flag));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.GetFunctionPhosphorStatus()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, flag != nullptr);
  return ReadFlag(call, flag, &Micro::GetPhosphorStatus);
}

// A second name for the same status, with the same checks and the same -1 on a failed read.
unsigned int GetHVflag(int* flag) { return GetPhosphorStatus(flag); }

unsigned int GetTECStatus(int* flag) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: flag[%p ]\n", static_cast<void*>(flag));
  call.NotInitialised()
      .Failed()
      .Capability(IsUsbGated, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, flag != nullptr);
  return ReadFlag(call, flag, &Micro::GetTECStatus);
}

unsigned int GetFrontEndStatus(int* flag) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: flag[%p ]\n", static_cast<void*>(flag));
  call.NotInitialised()
      .Failed()
      .Capability(IsUsbGated, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, flag != nullptr);
  return ReadFlag(call, flag, &Micro::GetFrontEndStatus);
}

}  // extern "C"
