// The horizontal readout speeds one output amplifier offers over all its AD
// channels, as the library's internal call reports them for the current slot.
#ifndef KELVO_API_AMPLIFIERSPEEDS_H
#define KELVO_API_AMPLIFIERSPEEDS_H

// At most 8 speeds in increasing order with their bit depths; count receives
// how many. STATUS_SUCCESS, or a status code when the slot is not
// initialised or an output is null.
unsigned int ktsys_GetAllAmplifierHSSpeeds(int amplifier, float* speeds, int* bitDepths, int* count);

#endif
