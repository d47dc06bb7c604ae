// The library's internal system routines that the exported calls here ask
// of the current camera; another part of the library defines them.
#ifndef KELVO_API_SERVICEROUTINES_H
#define KELVO_API_SERVICEROUTINES_H

// Reads head EEPROM property id of the current slot into value (its own
// size): STATUS_SUCCESS, or STATUS_NOT_INITIALISED, STATUS_PARAM2_INVALID
// (null value), STATUS_UNSUPPORTED (no EEPROM image), STATUS_PARAM1_INVALID
// (the property cannot be read).
unsigned int ktsys_EEPRD(unsigned long id, void* value);
// Reads property id of the current slot's gated (intensifier) EEPROM image
// of a PCI gated camera into value, with the codes of ktsys_EEPRD.
unsigned int ktsys_GATRIXEEPRD(unsigned long id, void* value);
// The current camera's driver version text, at most 80 characters:
// STATUS_SUCCESS, or STATUS_NOT_INITIALISED, STATUS_PARAM1_INVALID (null
// text), STATUS_REQUEST_FAILED when the driver cannot tell.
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
