// The library's internal routines that report the driver, firmware, FPGA
// and EEPROM identification of the current camera, load new firmware into a
// USB camera's controller, and verify or load its FPGA configuration file.
// Not exported. ktsys_GetDriverVersion is declared with the routines the
// exported calls ask (ServiceRoutines.h).
//
// Codes: STATUS_NOT_INITIALISED first for a slot that is not initialised;
// STATUS_PARAM1_INVALID to STATUS_PARAM3_INVALID for a null argument at that
// position; otherwise the controller's answer.
#ifndef KELVO_API_FIRMWAREROUTINES_H
#define KELVO_API_FIRMWAREROUTINES_H

#include "ServiceRoutines.h"

// The progress callback of the FPGA configuration load: the caller's data,
// the progress number and a text saying what is being done.
using TRPDProgressCallback = void (*)(void* user, int progress, const char* text);

// USB cameras: three firmware identification numbers (0, 0, 0 and
// STATUS_GENERAL_ERROR when the request fails).
unsigned int ktsys_GetFirmwareDetails(int* first, int* second, int* third);
unsigned int ktsys_GetFPGAVersion(unsigned int* version);
unsigned int ktsys_GetEEPROMID(int* id);
// 1 when the USB layer reports a deprecated driver, else 0.
unsigned int ktsys_IsDeprecatedUSBDriver(unsigned int* deprecated);
// Compares the camera's FPGA configuration with the file.
unsigned int ktsys_VerifyRPDFile(const char* path);
// Loads the FPGA configuration file into the camera, reporting progress
// through callback (which may be null): the load's code.
unsigned int ktsys_USBLoadRPDFile(TRPDProgressCallback callback, const char* path, void* user);
// Loads a firmware file into the camera's USB controller under globalMutex
// (path names its folder and file; a bare name loads nothing, as no image
// is taken from the working directory),
// then (unless path names "temp_prog") re-enumerates the device and (unless
// path names "vendax.hex") waits for its pipes: at most 50 more tries, 50 ms
// apart. The slot's capability object is made again in every case.
// STATUS_FIRMWARE_LOAD_FAILED when the load failed or the pipes did not come.
unsigned int ktsys_LoadUSBFirmware(const char* path);

// Tries of the pipe wait after the first, and the pause before each.
constexpr int kFirmwarePipeRetries = 50;
constexpr unsigned int kFirmwarePipePauseMs = 50;

#endif
