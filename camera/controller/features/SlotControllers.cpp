#include "SlotControllers.h"

#include "KelvoCriticalSection.h"
#include "Micro.h"
#include "SlotState.h"

namespace {

// The controller of a camera slot: the head preparation and the custom
// shutter are the controller's own; the analogue front end objects of the
// heads that have one are not made yet, so their set-up sends nothing.
class TSlotController final : public Micro {
 public:
  using Micro::Micro;

  void InitializeAFE() override {}
  void PrepareAFE(unsigned short, unsigned short, unsigned short) override {}
  unsigned int SetCustomModeShutter(bool open) override { return SetCustomModeShutterImpl(open); }
  void PrepareFalcor(AcqData& acq) override { PrepareFalcorImpl(acq); }
};

}  // namespace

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
