// Internal routines of the camera interface that the library does not call
// itself: camera presence, the library's initialisation and finalisation,
// the USB link, the MCP voltage conversion and the combined read-back of
// temperature and MCP voltage.
#ifndef KELVO_API_SYSTEMROUTINES_H
#define KELVO_API_SYSTEMROUTINES_H

#include <cstdint>

// *present = 1 when the library counted at least one USB camera, else 0;
// STATUS_SUCCESS (STATUS_PARAM1_INVALID for a null output).
unsigned int USBCameraPresent(int* present);
// InitialiseLibrary and FinaliseLibrary: STATUS_SUCCESS when they answer
// 0, else STATUS_GENERAL_ERROR.
unsigned int KT_SDKInitialiseLibrary();
unsigned int KT_SDKFinaliseLibrary();
// The current camera's USB link: STATUS_DEVICE_NOT_OPEN for a camera that is
// not a USB camera (or a slot without a controller), STATUS_GENERAL_ERROR
// when the run-time USB library is not loaded, STATUS_SUCCESS for a high
// speed link (packets of 512 bytes), else STATUS_USB_ERROR.
unsigned int GetUSBCameraOperationInfo();

// The volts of a raw MCP converter value of the current camera: with an
// 8-bit converter from the head's calibration (STATUS_GENERAL_ERROR and
// nothing written when its two converter ends are equal), with a 12-bit
// converter through the head's resistor divider. STATUS_PARAM2_INVALID for
// a null output.
unsigned int MCPDACToVoltage(uint32_t dac, int* voltage);
// The head temperature and the MCP voltage of a camera with the DDG Lite
// pulse generator, read in one request (-999.0 and -1 when no reading was
// made).
unsigned int ITTCombinedRead1(float* temperature, int* voltage);

#endif
