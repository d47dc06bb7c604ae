// The library's internal routines that reach the current camera's
// controller at the lowest level: vendor requests, ports, the controller
// card's non-volatile memory, I2C bursts on the internal bus, the switch that
// sends the exported I2C calls to the external bus, the automatic
// high-capacity gain switch and the Brevan family's register writes. Not
// exported.
//
// Codes: STATUS_NOT_INITIALISED first for a slot that is not initialised
// (except the configuration value stubs, which answer STATUS_UNSUPPORTED
// always); STATUS_PARAMn_INVALID for an argument at position n that is out of
// range or a null pointer; otherwise the controller's answer. Values the
// controller takes narrower keep their low bits.
#ifndef KELVO_API_RAWCONTROLLERROUTINES_H
#define KELVO_API_RAWCONTROLLERROUTINES_H

// 0 or 1; the processing objects switch the external bus off around their
// FPGA writes with these two, so they touch the flag only.
unsigned int ktsys_EnableExternalI2CBus(unsigned int enable);
unsigned int ktsys_GetExternalI2CBusStatus(unsigned int* status);
// One vendor control transfer (direction 1 from the camera into buffer, 0
// from buffer to it); buffer may be null only for a length of 0.
unsigned int ktsys_KELVOVENDORREQUEST(int request, int value, int index, int length, int direction, char* buffer);
unsigned int ktsys_Inport(int port, unsigned short* value);
unsigned int ktsys_Outport(int port, int value);
unsigned int ktsys_Inportb(int port, unsigned char* value);
unsigned int ktsys_Outportb(int port, int value);
unsigned int ktsys_NvramRead(unsigned int address, unsigned char* value);
unsigned int ktsys_NvramWrite(unsigned int address, int value);
// On the internal bus whatever the external-bus switch says; data holds
// length bytes (the register first for a write).
unsigned int ktsys_InternalI2CBurstWrite(int device, int length, unsigned char* data);
unsigned int ktsys_InternalI2CBurstRead(int device, int length, unsigned char* data);
unsigned int ktsys_SetEnableAutoHighCapacityGain(int enable);
unsigned int ktsys_GetEnableAutoHighCapacityGain(unsigned int* enable);
// Amplifier 0 or 1; the register write's code.
unsigned int ktsys_SetBrevanAmplifier(int amplifier);
// Filter 0 or 1 set to setting 0 or 1 (the setting is checked first); the
// register write's code.
unsigned int ktsys_SetBrevanFilter(int filter, int setting);
unsigned int ktsys_SetBrevanGainDAC(int value);
// Kept for callers of older versions: they do nothing.
unsigned int ktsys_SetupBrevanDefaultPots(int first, int second);
unsigned int ktsys_SaveBrevanDefaultPots(int first);
unsigned int ktsys_SetConfigurationValue(int item, int value);
unsigned int ktsys_GetConfigurationValue(int item, int* value);

#endif
