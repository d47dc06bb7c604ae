// The steps of the calls that act through the slot's delay-generator back
// end (gDDGControlInterface). A shut-down deletes the back end, and the
// slot's AcqData that the back end works on, under globalMutex; so the back
// end is looked up and used only inside the frame's controller step, which
// holds the mutex and hands the slot on only while it still holds what the
// call's checks were made for. Every use of a back end is made under
// globalMutex, before the back end's own lock.
#ifndef KELVO_API_DDGBACKENDSTEP_H
#define KELVO_API_DDGBACKENDSTEP_H

#include "CallFrame.h"
#include "CameraController.h"
#include "DDGControlInterface.h"
#include "SlotState.h"

// With globalMutex held: the command-text writer of the slot's back end, or
// null.
inline ICommandGenerator* BackEndGenerator(int slot) {
  IDDGControlInterface* ddg = gDDGControlInterface[slot];
  return ddg != nullptr ? ddg->GetCommandGenerator() : nullptr;
}

// The check: the call is refused with STATUS_UNSUPPORTED when the slot has
// no back end.
inline TCallFrame& LookUpBackEnd(TCallFrame& call) {
  return call.CheckController([&](ICameraController&) -> unsigned int {
    return gDDGControlInterface[call.Slot()] != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
  });
}

// The action with the back end: action(IDDGControlInterface&) answers the
// call's code; STATUS_NOT_INITIALISED when the slot was shut down since the
// checks.
template <class Action>
TCallFrame& ActOnBackEnd(TCallFrame& call, Action action) {
  return call.ActOnController([&](ICameraController&) -> unsigned int {
    IDDGControlInterface* ddg = gDDGControlInterface[call.Slot()];
    return ddg != nullptr ? static_cast<unsigned int>(action(*ddg)) : static_cast<unsigned int>(STATUS_UNSUPPORTED);
  });
}

#endif
