// The clipboard save: the library has no clipboard to put an image on, so
// the call refuses on every slot, initialised or not, and checks nothing.
#include "CallFrame.h"
#include "kelvo.h"

extern "C" unsigned int SaveToClipBoard(char*) {
  KELVO_CALL_FRAME(call);
  call.Check([] { return STATUS_UNSUPPORTED; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
