/*
 * Passes yes/no questions as small functions to one helper, which tests the output pointer,
 * presets the answer, opens a call frame and puts the question to the slot's controller. The
 * version question takes a similar path but reads the slot's settings and presets nothing. Setting
 * the log severity and the named feature accesses open no frame, so they do not depend on a
 * camera.
 */
#include "InternalQueries.h"

#include "AcqData.h"
#include "CallFrame.h"
#include "KelvoLog.h"
#include "Micro.h"

namespace {

// Asks the current slot's controller a yes/no question.
unsigned int AskController(bool* answer, bool (*question)(Micro&)) {
  // This test has to come before the preset, which writes through the pointer ahead of the frame's
  // own checks.
  if (answer == nullptr) return STATUS_PARAM1_INVALID;
  *answer = false;
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    *answer = question(micro);
    return STATUS_SUCCESS;
  });
  return call.Code();
}

}  // namespace

unsigned int ktsys_SetLogSeverity(int severity) {
  // The bounds are tested on the plain int, so the cast below only meets values between none and
  // verbose.
  if (severity < KelvoLog::none || severity > KelvoLog::verbose) return STATUS_PARAM1_INVALID;
  KelvoLog::SetMaxSeverity(static_cast<KelvoLog::Severity>(severity));
  return STATUS_SUCCESS;
}

unsigned int ktsys_GetTemperatureCircuitMaxSupportedVersion(unsigned short* version) {
  if (version == nullptr) return STATUS_PARAM1_INVALID;
  KELVO_CALL_FRAME(call);
  call.NotInitialised().ActOnController([&](Micro&) -> unsigned int {
    const AcqData* acq = Acquisition[call.Slot()];
    // An initialised controller is not taken as proof that the slot has settings. In this case
    // version keeps the caller's value.
    if (acq == nullptr) return STATUS_NOT_INITIALISED;
    *version = acq->mTemperatureCircuitMaxVersion;
    return STATUS_SUCCESS;
  });
  return call.Code();
}

unsigned int ktsys_IsUSBanFX3Device(bool* answer) {
  // The lambda captures nothing, which is what lets it convert to the helper's plain function
  // pointer.
  return AskController(answer, [](Micro& micro) { return micro.IsUSBanFX3Device(); });
}

unsigned int ktsys_Is16BitCDS(bool* answer) {
  return AskController(answer, [](Micro& micro) { return micro.Is16BitCDS(); });
}

unsigned int ktsys_IsTimingSupported(bool* answer) {
  return AskController(answer, [](Micro& micro) { return micro.IsTimingSupported(); });
}

unsigned int ktsys_IsClockConfigurationSupported(bool* answer) {
  return AskController(answer, [](Micro& micro) { return micro.IsClockConfigurationSupported(); });
}

// The parameters are unnamed because none is looked at, so even null pointers give the same code.
unsigned int ktsys_GetBool(const char*, bool*) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_GetEnumerated(const char*, int*) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_GetFloat(const char*, double*) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_GetInt(const char*, long long*) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_BooleanFeatureEnable(const char*, int) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_SetEnumerated(const char*, int) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_SetFloat(const char*, double) { return STATUS_UNSUPPORTED; }
unsigned int ktsys_SetInt(const char*, long long) { return STATUS_UNSUPPORTED; }
