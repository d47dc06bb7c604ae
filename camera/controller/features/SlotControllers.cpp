#include "SlotControllers.h"

#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotState.h"

void TSlotController::InitializeAFE() {}
void TSlotController::PrepareAFE(unsigned short, unsigned short, unsigned short) {}
unsigned int TSlotController::SetCustomModeShutter(bool open) { return SetCustomModeShutterImpl(open); }
void TSlotController::PrepareFalcor(AcqData& acq) { PrepareFalcorImpl(acq); }

Micro* NewSlotController(int slot, const char* detectorIni, TMicroAcquisitionListener* listener) {
  if (!ValidSlot(slot)) return nullptr;
  return new TSlotController(detectorIni, slot, listener);
}

Micro* MakeSlotController(int slot, const char* detectorIni) {
  if (!ValidSlot(slot)) return nullptr;
  KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
  if (microProcessor[slot] == nullptr) microProcessor[slot] = NewSlotController(slot, detectorIni, nullptr);
  return SlotController(slot);
}

void DeleteSlotController(int slot) {
  if (!ValidSlot(slot)) return;
  ICameraController* controller = microProcessor[slot];
  microProcessor[slot] = nullptr;
  delete controller;
}
