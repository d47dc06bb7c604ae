// The library's internal system routines that the exported calls here ask
// of the current camera (EEPROMPropertyRoutines.h and FirmwareRoutines.h
// hold the rest of their families).
#ifndef KELVO_API_SERVICEROUTINES_H
#define KELVO_API_SERVICEROUTINES_H

// Reads head EEPROM property id of the current slot into value (its own
// size): STATUS_SUCCESS, or STATUS_NOT_INITIALISED, STATUS_PARAM2_INVALID
// (null value), STATUS_UNSUPPORTED (no EEPROM image), STATUS_PARAM1_INVALID
// (an identifier the image does not know; value untouched).
unsigned int ktsys_EEPRD(unsigned long id, void* value);
// The current camera's driver version text, four numbers separated by
// points (at most 15 characters; text holds 16): STATUS_SUCCESS, or
// STATUS_NOT_INITIALISED, STATUS_PARAM1_INVALID (null text). A PCI card's
// version word whose read fails answers the driver's code.
unsigned int ktsys_GetDriverVersion(char* text);
// Brings the gated camera's gater and delay generator into line with the
// slot's settings; mode bit 2 (4) while an acquisition starts.
// STATUS_SUCCESS, STATUS_UNSUPPORTED for a camera without gating, else the
// refusal.
unsigned int ktsys_PrepareGatrix(void* progressCallback, void* progressContext, int mode);
// The lowest and highest integrate-on-chip frequency (Hz) of the current
// camera and gate set-up; STATUS_SUCCESS or a refusal.
unsigned int ktsys_GetDDGIOCFrequencyRange(double* minimum, double* maximum);

#endif
