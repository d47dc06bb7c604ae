// The cooling questions the temperature thread asks about its own camera.
// The exported system routines answer them for the current slot; a
// temperature thread must not take the current slot, which the application
// may have moved to another camera, so it asks for its own slot here.
#ifndef KELVO_API_TEMPERATUREQUERIES_H
#define KELVO_API_TEMPERATUREQUERIES_H

// *answer = 1 before any check; 0 when the slot's head is not vacuum
// cooled. STATUS_NOT_INITIALISED for a slot that is not initialised.
unsigned int ktsys_IsVacuumCoolingSlot(int slot, int* answer);
// *tolerance = 2.5 before any check; 0.0001 with the real-time temperature
// view of the slot's detector INI, else 1.5 for a head that is not vacuum
// cooled. STATUS_NOT_INITIALISED for a slot that is not initialised.
unsigned int ktsys_GetTemperatureToleranceSlot(int slot, float* tolerance);

#endif
