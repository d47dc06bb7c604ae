/*
 * Answers service calls about the current camera's head by running a chain of checks on a call
 * frame, then a step on the controller. A check that fails decides the code and the steps after it
 * are passed over, so they write through output pointers without testing them again. The metadata,
 * port and vernier calls ask the controller object; the speeds call and the I2C switch use the
 * slot's settings record, and the voltage calls reach that record's adjuster through WithAdjuster.
 * The record is looked up inside the step, not before it, because a shut-down can free it in
 * between.
 */
#include "HeadVoltageRoutines.h"

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "KelvoSystemSettings.h"
#include "MetadataAnswer.h"
#include "Micro.h"

namespace {

constexpr int kVernierFlagPresent = 1;

// The action on the slot's CCD voltage adjuster, STATUS_UNAVAILABLE on a
// head without one. The adjuster belongs to the settings record, which a
// shut-down frees under globalMutex: it is reached in a controller step.
template <class Action>
TCallFrame& WithAdjuster(TCallFrame& call, Action action) {
  return call.ActOnController([&](Micro&) -> unsigned int {
    AcqData* acq = Acquisition[call.Slot()];
    // A missing record and a head without an adjuster give the same code here. The action gets a
    // reference that holds for this step only and must not be kept beyond it.
    if (acq == nullptr || acq->mCCDVoltageAdjust == nullptr) return STATUS_UNAVAILABLE;
    return action(*acq->mCCDVoltageAdjust);
  });
}


}  // namespace

unsigned int ktsys_GetRawMetaDataInfo(unsigned int* size, unsigned long long* address, unsigned int image) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(1, size != nullptr)
      .Param(2, address != nullptr)
      .ActOnController(
          [&](Micro& micro) { return MetadataCode(micro.GetRawMetaDataInfo(size, address, image), STATUS_SUCCESS); });
  return call.Code();
}

unsigned int ktsys_OutAuxPort(int port, int state) {
  KELVO_CALL_FRAME(call);
  // Port and state go to the controller unchecked, so only the code of WriteAUXPort can tell of a
  // bad one.
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController(
      [&](Micro& micro) { return micro.WriteAUXPort(port, state); });
  return call.Code();
}

unsigned int ktsys_ChannelSpeeds(const char* codeFile, int* count, float* speeds, int* bits) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Param(1, codeFile != nullptr)
      .Param(2, count != nullptr)
      .Param(3, speeds != nullptr)
      .Param(4, bits != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData* acq = Acquisition[call.Slot()];
        // The slot can be shut down between the NotInitialised() check and this step, so the
        // record is tested again before its use.
        if (acq == nullptr) return STATUS_NOT_INITIALISED;
        acq->ChannelSpeeds(codeFile, count, speeds, bits);
        return STATUS_SUCCESS;
      });
  return call.Code();
}

unsigned int ktsys_GetNumberVerniers(char channel, int eepromVersion, int* number, int* flag) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _cChannel[ %c ]  _iEPROMVersion[ %d ]\n", channel, eepromVersion);
  // Each pointer is tested by itself, so a call with one null output still clears the other before
  // it is refused.
  if (number != nullptr) *number = 0;
  if (flag != nullptr) *flag = 0;
  call.NotInitialised()
      .Param(3, number != nullptr)
      .Param(4, flag != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        bool present = false;
        micro.GetNumberVerniers(channel, eepromVersion, number, &present);
        // Sets one bit and relies on the 0 stored at the top of the routine: 0 | 1 gives 1, and
        // without that 0 the caller's old bits would remain.
        if (present) *flag |= kVernierFlagPresent;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_GetTotalNumberVerniers(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pi_number[%p ]", static_cast<void*>(number));
  // The total is cleared only inside the step, so a refused call leaves the caller's number as it
  // was, unlike ktsys_GetNumberVerniers.
  call.NotInitialised().Param(1, number != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    *number = 0;
    micro.GetTotalNumberVerniers(number);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_GetVoltageEEPROMString(int index, char* text, int length) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, text != nullptr);
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) { return adjuster.GetVoltageEEPROMString(index, text, length); });
  return call.Code();
}

unsigned int ktsys_GetStatusVoltageEEPROMString(char* text, int length) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, text != nullptr);
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) { return adjuster.GetStatusVoltageEEPROMString(text, length); });
  return call.Code();
}

unsigned int ktsys_GetVoltage(int index, unsigned char* value) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, value != nullptr);
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) -> unsigned int {
    *value = adjuster.GetVoltage(index);
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_SetVoltage(int index, int value) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) -> unsigned int {
    // The cast wraps and does not clamp: 300 is stored as 44 and -1 as 255.
    adjuster.SetVoltage(index, static_cast<unsigned char>(value));
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_GetVoltageAdjustStatus(unsigned char* status) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Param(1, status != nullptr);
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) -> unsigned int {
    *status = adjuster.GetVoltageAdjustStatus();
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_SetVoltageAdjustStatus(int status) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised();
  WithAdjuster(call, [&](TCCDVoltageAdjust& adjuster) -> unsigned int {
    adjuster.SetVoltageAdjustStatus(static_cast<unsigned char>(status));
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_DisableI2CWritingToVertClockVoltAmp(int disable) {
  KELVO_CALL_FRAME(call);
  // The debug switch is asked before anything about the slot, so without it the answer is
  // STATUS_GENERAL_ERROR even when no camera is initialised.
  call.Check([] {
        return KelvoUtility::TKelvoSystemSettings(DetectorINI).IsDebug() ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
      })
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData* acq = Acquisition[call.Slot()];
        if (acq == nullptr) return STATUS_NOT_INITIALISED;
        // Reduced to a bool before the comparison, so 1 followed by 2 asks for the same state
        // twice and the second call is refused.
        const bool off = disable != 0;
        if (acq->mbNoVertClockVoltI2C == off) return STATUS_PARAM1_INVALID;
        // Only the flag in the settings record changes here; nothing is sent to the head by this
        // call.
        acq->mbNoVertClockVoltI2C = off;
        return STATUS_SUCCESS;
      });
  return call.Code();
}
