// What the bring-up's real parts call of the exported calls and service
// routines that are not built yet, answered as the idle slot a bring-up
// leaves: head EEPROM properties come from the slot's EEPROM image and the
// driver version from the controller; for preparation, no count conversion
// is available and the camera has no gating.
#include <cstdio>

#include "EEPROMPropertyWrapper.h"
#include "ExportedCalls.h"
#include "GatrixEEPROMPropertyWrapper.h"
#include "Micro.h"
#include "ServiceRoutines.h"
#include "SlotState.h"
#include "kelvostatus.h"

unsigned int ktsys_EEPRD(unsigned long id, void* value) {
  const int slot = PCICardNum;
  if (!ValidSlot(slot) || mMicroStatus[slot] == kSlotNotInitialised) return STATUS_NOT_INITIALISED;
  if (value == nullptr) return STATUS_PARAM2_INVALID;
  if (gEEPROMWrapper[slot] == nullptr) return STATUS_UNSUPPORTED;
  return gEEPROMWrapper[slot]->Read(id, value) == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
}

unsigned int ktsys_GATRIXEEPRD(unsigned long id, void* value) {
  const int slot = PCICardNum;
  if (!ValidSlot(slot) || mMicroStatus[slot] == kSlotNotInitialised) return STATUS_NOT_INITIALISED;
  if (value == nullptr) return STATUS_PARAM2_INVALID;
  if (gGatrixEEPROMWrapper[slot] == nullptr) return STATUS_UNSUPPORTED;
  return gGatrixEEPROMWrapper[slot]->Read(static_cast<int>(id), value) == 0 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
}

unsigned int ktsys_GetDriverVersion(char* text) {
  const int slot = PCICardNum;
  if (!ValidSlot(slot) || mMicroStatus[slot] == kSlotNotInitialised ||
      microProcessor[slot] == nullptr)
    return STATUS_NOT_INITIALISED;
  if (text == nullptr) return STATUS_PARAM1_INVALID;
  Micro& micro = *SlotController(slot);
  if (micro.GetUSBDevicePresent()) return micro.GetDriverVersion(text);
  unsigned int version = 0;
  if (micro.GetVersion(&version) != STATUS_SUCCESS) return STATUS_REQUEST_FAILED;
  std::snprintf(text, 81, "%u.%u.%u.%u", (version >> 8) & 0xFF, version & 0xFF, 0u, 0u);
  return STATUS_SUCCESS;
}

extern "C" unsigned int IsCountConvertModeAvailable(int mode) {
  return mode == 0 ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

unsigned int ktsys_PrepareGatrix(void*, void*, int) { return STATUS_UNSUPPORTED; }

unsigned int ktsys_GetDDGIOCFrequencyRange(double*, double*) { return STATUS_UNSUPPORTED; }
