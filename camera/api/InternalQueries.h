// Internal routines of the camera interface: the library log's severity,
// yes/no and version questions about the current camera, and feature
// accesses by name that this library does not offer.
#ifndef KELVO_API_INTERNALQUERIES_H
#define KELVO_API_INTERNALQUERIES_H

#include <cstdint>

// Severities 0 (none) to 6 (verbose); STATUS_PARAM1_INVALID, severity
// unchanged, outside them.
unsigned int ktsys_SetLogSeverity(int severity);
// The highest temperature-circuit version the slot's controller supports.
unsigned int ktsys_GetTemperatureCircuitMaxSupportedVersion(unsigned short* version);
// The answer is preset to false and stays false when the slot is not
// initialised (STATUS_NOT_INITIALISED).
unsigned int ktsys_IsUSBanFX3Device(bool* answer);
unsigned int ktsys_Is16BitCDS(bool* answer);
unsigned int ktsys_IsTimingSupported(bool* answer);
unsigned int ktsys_IsClockConfigurationSupported(bool* answer);

// Feature access by name: always STATUS_UNSUPPORTED, nothing written or
// changed.
unsigned int ktsys_GetBool(const char* feature, bool* value);
unsigned int ktsys_GetEnumerated(const char* feature, int* value);
unsigned int ktsys_GetFloat(const char* feature, double* value);
unsigned int ktsys_GetInt(const char* feature, long long* value);
unsigned int ktsys_BooleanFeatureEnable(const char* feature, int enable);
unsigned int ktsys_SetEnumerated(const char* feature, int value);
unsigned int ktsys_SetFloat(const char* feature, double value);
unsigned int ktsys_SetInt(const char* feature, long long value);

#endif
