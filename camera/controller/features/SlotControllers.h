// Making and removing a camera slot's controller. Only the library's bring-up
// and shut-down own a slot's controller; every other caller reaches it through
// the exported-call frame or SlotController.
#ifndef KELVO_CONTROLLER_SLOTCONTROLLERS_H
#define KELVO_CONTROLLER_SLOTCONTROLLERS_H

class Micro;
class TMicroAcquisitionListener;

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
