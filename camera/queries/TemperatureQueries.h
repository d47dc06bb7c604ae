// The cooling questions of a camera: whether its head is vacuum cooled, and
// how close a temperature reading must come to count as at temperature.
// The system routines answer them for the current slot; a temperature thread
// must not take the current slot, which the application may have moved to
// another camera, so it asks the slot forms for its own slot.
#ifndef KELVO_API_TEMPERATUREQUERIES_H
#define KELVO_API_TEMPERATUREQUERIES_H

// *answer = 1 before any check; 0 when the slot's head is not vacuum
// cooled. STATUS_NOT_INITIALISED for a slot that is not initialised.
unsigned int ktsys_IsVacuumCoolingSlot(int slot, int* answer);
// *tolerance = 2.5 before any check; 0.0001 with the real-time temperature
// view of the slot's detector INI, else 1.5 for a head that is not vacuum
// cooled. STATUS_NOT_INITIALISED for a slot that is not initialised.
// The [System] settings are read from the detector INI on every call, so an
// edit of the file takes effect at the next question. A null output answers
// STATUS_PARAM1_INVALID.
unsigned int ktsys_GetTemperatureToleranceSlot(int slot, float* tolerance);

// The same questions about the current slot (PCICardNum).
unsigned int ktsys_IsVacuumCooling(int* answer);
unsigned int ktsys_GetTemperatureTolerance(float* tolerance);

#endif
