// Internal routines about the current camera's head: the raw per-frame
// metadata of a ring image, the auxiliary output port, the readout speeds a
// controller code file selects, the vernier counts of the head EEPROM, the
// adjustable CCD clock voltages and the debug switch that keeps the vertical
// clock voltage off the I2C bus.
#ifndef KELVO_API_HEADVOLTAGEROUTINES_H
#define KELVO_API_HEADVOLTAGEROUTINES_H

// STATUS_SUCCESS with the metadata block's size and the address of the
// image's metadata (0 when it is not in the ring); STATUS_UNAVAILABLE on a
// transport without per-frame metadata, STATUS_REQUEST_FAILED without a
// metadata store, STATUS_METADATA_ERROR for an image outside the ring.
unsigned int ktsys_GetRawMetaDataInfo(unsigned int* size, unsigned long long* address, unsigned int image);
// The controller's code for the port write.
unsigned int ktsys_OutAuxPort(int port, int state);
unsigned int ktsys_ChannelSpeeds(const char* codeFile, int* count, float* speeds, int* bits);
// Both outputs are 0 before any check; the flag's lowest byte is 1 when the
// channel's verniers are present.
unsigned int ktsys_GetNumberVerniers(char channel, int eepromVersion, int* number, int* flag);
unsigned int ktsys_GetTotalNumberVerniers(int* number);
// The CCD voltage adjuster's keys and values (voltage index 0 or 1);
// STATUS_UNAVAILABLE on a head without adjustable clock voltages. Values
// are bytes: a wider value keeps its lowest byte.
unsigned int ktsys_GetVoltageEEPROMString(int index, char* text, int length);
unsigned int ktsys_GetStatusVoltageEEPROMString(char* text, int length);
unsigned int ktsys_GetVoltage(int index, unsigned char* value);
unsigned int ktsys_SetVoltage(int index, int value);
unsigned int ktsys_GetVoltageAdjustStatus(unsigned char* status);
unsigned int ktsys_SetVoltageAdjustStatus(int status);
// Only with the detector INI's [System] "Debug" set (STATUS_GENERAL_ERROR
// otherwise); STATUS_PARAM1_INVALID when the switch is already so.
unsigned int ktsys_DisableI2CWritingToVertClockVoltAmp(int disable);

#endif
