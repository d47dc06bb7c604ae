// The check step of the calls that act through the slot's delay-generator
// back end (gDDGControlInterface): the back end is looked up once, and the
// call is refused with STATUS_UNSUPPORTED when the slot has none. The call
// then uses it outside globalMutex, since a back end takes its own lock
// before globalMutex.
#ifndef KELVO_API_DDGBACKENDSTEP_H
#define KELVO_API_DDGBACKENDSTEP_H

#include "CallFrame.h"
#include "SlotState.h"

class IDDGControlInterface;

inline TCallFrame& LookUpBackEnd(TCallFrame& call, IDDGControlInterface*& ddg) {
  return call.Check([&]() -> unsigned int {
    ddg = gDDGControlInterface[call.Slot()];
    return ddg != nullptr ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
  });
}

#endif
