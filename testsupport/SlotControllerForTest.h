// The real controller of a camera slot, made as the slot's bring-up makes it
// (the slot's simulated USB camera when there is one, else its PCI card) but
// owned by the test instead of the slot table: for tests of the code below
// the controller, which hand it over themselves.
#ifndef KELVO_TESTSUPPORT_SLOTCONTROLLERFORTEST_H
#define KELVO_TESTSUPPORT_SLOTCONTROLLERFORTEST_H

#include <memory>

#include "Micro.h"
#include "SlotControllers.h"
#include "SlotState.h"

namespace simcam {

// The owner stops the transport's threads before the controller goes, as
// the library's shut-down does.
struct TControllerRelease {
  void operator()(Micro* micro) const {
    if (micro == nullptr) return;
    micro->StopTransportThreads();
    delete micro;
  }
};
using TSlotController = std::unique_ptr<Micro, TControllerRelease>;

// A new controller of the slot over the detector INI; the slot table keeps
// what it held.
inline TSlotController NewSlotController(int slot, const char* detectorIni = "") {
  ICameraController* installed = microProcessor[slot];
  microProcessor[slot] = nullptr;
  TSlotController made(MakeSlotController(slot, detectorIni));
  microProcessor[slot] = installed;
  return made;
}

}  // namespace simcam

#endif
