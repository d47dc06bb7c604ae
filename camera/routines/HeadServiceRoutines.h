// The library's internal service routines of the current camera: the head
// EEPROM read again into the settings (optionally with another slowest
// vertical shift time), the baseline level, the USB identity check,
// automatic cooling, the calling application's version and the USB device
// list rebuilt. Not exported.
//
// Codes: STATUS_NOT_INITIALISED first for a slot that is not initialised
// (not ktsys_ReinitUSB); STATUS_PARAMn_INVALID for an argument at position n
// that is out of range or a null pointer.
#ifndef KELVO_API_HEADSERVICEROUTINES_H
#define KELVO_API_HEADSERVICEROUTINES_H

// The USB device list built again; always STATUS_SUCCESS.
unsigned int ktsys_ReinitUSB();
// Under globalMutex, the head EEPROM read again and turned into the slot's
// settings (every setting the conversion sets is overwritten):
// STATUS_SUCCESS; STATUS_NOT_INITIALISED when the read fails (nothing
// converted); STATUS_FILE_LOAD_ERROR when the conversion fails (the slot
// keeps what it wrote).
unsigned int ktsys_EEReset();
// As ktsys_EEReset with the image's slowest vertical shift time replaced by
// timeUs microseconds (the EEPROM is not written). A negative time or NaN:
// STATUS_PARAM1_INVALID, nothing read.
unsigned int ktsys_SetSlowestVSSpeed(float timeUs);
// The clamp level while the baseline clamp is on, else the head's baseline
// plus the user's offset.
unsigned int ktsys_GetBaselineLevel(int* level);
// 1 or 0 into each: the USB camera reports the maker's vendor identifier,
// and one of the maker's product identifiers. STATUS_UNSUPPORTED for a
// camera that is not on USB; a failed identity request answers its code,
// nothing written.
unsigned int ktsys_GetUSBEEPROMStatus(int* validVendor, int* validProduct);
// set non-zero: automatic cooling switched on (*enabled != 0) or off, to
// *temperature; set 0: the setting read into both. The controller's code.
unsigned int ktsys_AutoCoolingConfig(unsigned int set, int* enabled, float* temperature);
// The four parts of the calling application's version, kept by the
// controller; STATUS_SUCCESS.
unsigned int ktsys_SetAppVersion(unsigned int first, unsigned int second, unsigned int third, unsigned int fourth);

#endif
