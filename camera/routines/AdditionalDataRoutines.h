// The library's internal routines around the head's additional data store
// (pattern files kept in the head), the second ADC path of the cameras that
// can choose it, the per-frame metadata version, the temperature decimals,
// the crop geometry and the source of the camera's pattern files. Not
// exported.
//
// Codes: STATUS_NOT_INITIALISED first for a slot that is not initialised
// (not the two availability questions, which answer 0 or 1);
// STATUS_PARAMn_INVALID for a null pointer at position n; otherwise the
// controller's answer.
#ifndef KELVO_API_ADDITIONALDATAROUTINES_H
#define KELVO_API_ADDITIONALDATAROUTINES_H

#include <cstdint>

// STATUS_UNAVAILABLE on a camera whose second ADC path is fixed. The status
// is stored as given; the write refuses one of 3 or more
// (STATUS_PARAM1_INVALID, nothing written) and writes nothing when the camera
// already has it.
unsigned int ktsys_SetADCMuxStatus(unsigned int status);
unsigned int ktsys_GetADCMuxStatus(unsigned int* status);
unsigned int ktsys_WriteADCMuxSelectToFPGA();
// STATUS_UNSUPPORTED without the metadata feature.
unsigned int ktsys_GetMetaDataVersion(uint16_t* version);
unsigned int ktsys_SupportsTemperatureDecimal(unsigned int* supported);
unsigned int ktsys_SetupAdditionalDataObjects();
unsigned int ktsys_InitialiseAdditionalDataHardware();
// 1 or 0, not a status code: the slot's controller has the store / the
// settings switch it on.
unsigned int ktsys_IsAdditionalDataAvailable();
unsigned int ktsys_IsAdditionalDataEnabled();
unsigned int ktsys_GetAdditionalDataVersionInfo(uint16_t* major, uint16_t* minor);
unsigned int ktsys_GetAdditionalDataPatternFileCount(uint16_t* count);
// index and length keep their low 16 bits.
unsigned int ktsys_GetAdditionalDataPatternFileName(int index, char* name, int length);
unsigned int ktsys_CopyPatternFilesToCamera();
// Each stored file to directory + "OCP_" + its stored name (no separator is
// added); a stored name that would leave the directory is refused by the
// store (STATUS_USB_ERROR).
unsigned int ktsys_ExportOnCameraPatternFiles(const char* directory);
// 0 either source, 1 the computer only, 2 the camera only; then the head
// EEPROM is read again into the settings: ktsys_EEPUP's code.
unsigned int ktsys_SetCameraFileSource(unsigned int source);
unsigned int ktsys_GetCropModeSettings(unsigned int* xStart, unsigned int* yStart, unsigned int* xEnd,
                                       unsigned int* yEnd, unsigned int* xBin, unsigned int* yBin);

#endif
