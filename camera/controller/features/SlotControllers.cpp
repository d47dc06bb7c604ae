/*
 * Fills and empties the slot table of controllers, and supplies the head-specific steps that Micro
 * leaves to its subclass. The front ends are created lazily, so their calls are harmless on other
 * heads and on repeats. Creation locks globalMutex itself, while deletion relies on its caller's
 * hold.
 */
#include "SlotControllers.h"

#include "AFE.h"
#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotState.h"

void TSlotController::InitializeAFE() {
  if (IsToviRPresent() && mp_afe == nullptr) mp_afe = new AFETovi163(mp_i2c);
}

void TSlotController::PrepareAFE(unsigned short vga, unsigned short pxga, unsigned short clamp) {
  if (!IsMirelaPresent()) return;
  if (mp_afeMirela == nullptr) {
    mp_afeMirela = new AFEMirela(mp_i2c);
    mp_afeMirela->InitializeAFE();
  }
  // Each value is written only when it differs from the last one sent.
  mp_afeMirela->SetVGAGain(vga);
  mp_afeMirela->SetPxGAGain(pxga);
  mp_afeMirela->SetClamp(clamp);
}
unsigned int TSlotController::SetCustomModeShutter(bool open) { return SetCustomModeShutterImpl(open); }
void TSlotController::PrepareFalcor(AcqData& acq) { PrepareFalcorImpl(acq); }

Micro* NewSlotController(int slot, const char* detectorIni, TMicroAcquisitionListener* listener) {
  if (!ValidSlot(slot)) return nullptr;
  return new TSlotController(detectorIni, slot, listener);
}

Micro* MakeSlotController(int slot, const char* detectorIni) {
  if (!ValidSlot(slot)) return nullptr;
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  // Test and store share one lock hold, so two callers cannot both build a controller for the
  // slot.
  if (microProcessor[slot] == nullptr) microProcessor[slot] = NewSlotController(slot, detectorIni, nullptr);
  return SlotController(slot);
}

void DeleteSlotController(int slot) {
  if (!ValidSlot(slot)) return;
  // The entry is emptied first, so the table does not point at a controller being destroyed.
  ICameraController* controller = microProcessor[slot];
  microProcessor[slot] = nullptr;
  delete controller;
}
