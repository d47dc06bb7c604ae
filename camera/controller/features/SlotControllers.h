// Making and removing a camera slot's controller. Only the library's bring-up
// and shut-down own a slot's controller; every other caller reaches it through
// the exported-call frame or SlotController.
#ifndef KELVO_CONTROLLER_SLOTCONTROLLERS_H
#define KELVO_CONTROLLER_SLOTCONTROLLERS_H

#include "Micro.h"

class TMicroAcquisitionListener;

// The controller of a camera slot: the head preparation, the custom shutter
// and the analogue front ends of the heads that have one (made on first need
// over the internal I2C adapter) are the controller's own. The controller's
// own tests build it directly over the simulated cameras.
class TSlotController : public Micro {
 public:
  using Micro::Micro;

  // A Tovi R head's front end, made once; the EM gain tunes it.
  void InitializeAFE() override;
  // A Mirela head's front end, made and powered up on the first call, then
  // given the gains and clamp of the selected channel and speed.
  void PrepareAFE(unsigned short vga, unsigned short pxga, unsigned short clamp) override;
  unsigned int SetCustomModeShutter(bool open) override;
  void PrepareFalcor(AcqData& acq) override;

 protected:
  // A controller without a transport (the tests of its predicates).
  TSlotController() = default;
};

// The slot's controller, made over the detector INI when the slot has none
// (the controller picks its transport: the slot's USB camera when there is
// one, else its PCI card). Takes globalMutex around the store. Null for a
// slot outside 0 to 7.
Micro* MakeSlotController(int slot, const char* detectorIni);
// A controller as MakeSlotController makes it, told of each image the
// acquisition memory stores through the listener (may be null), owned by the
// caller and kept out of the slot table. Null for a slot outside 0 to 7.
Micro* NewSlotController(int slot, const char* detectorIni, TMicroAcquisitionListener* listener);
// Deletes the slot's controller and clears its entry. The caller holds
// globalMutex and stores the slot's state 0 in the same hold, so a call that
// looks the controller up under the mutex never finds a deleted one.
void DeleteSlotController(int slot);

#endif
