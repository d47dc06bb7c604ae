// Stopping a camera slot's transport threads before the slot or the library
// goes.
#ifndef KELVO_CONTROLLER_SLOTTRANSPORTTHREADS_H
#define KELVO_CONTROLLER_SLOTTRANSPORTTHREADS_H

// Stops the threads of the slot's transport (nothing for a slot without a
// controller). Call it without globalMutex held: those threads take it.
// Only the code that may delete the slot's controller calls it (a shut-down,
// the library's unload), so the controller outlives the call.
void StopSlotTransportThreads(int slot);

#endif
