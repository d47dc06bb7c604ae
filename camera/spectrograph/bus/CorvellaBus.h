// Bus addresses and codes of the maker's spectrographs on a camera's I2C bus.
// The simulated spectrograph bus answers to the same numbers, so both sides
// take them from here.
#ifndef KELVO_SPECTROGRAPH_CORVELLABUS_H
#define KELVO_SPECTROGRAPH_CORVELLABUS_H

#include "kelvostatus.h"

// Every transfer of the bus answers this on success.
constexpr unsigned int kCorvellaBusSuccess = STATUS_SUCCESS;

// The configuration EEPROM: six 256-byte pages at consecutive addresses.
constexpr unsigned char kCorvellaEepromBase = 0x68;
constexpr int kCorvellaEepromPages = 6;
constexpr int kCorvellaEepromPageSize = 256;

// Page writes stay disabled until this code is written to this register of
// the device seven addresses above page 0.
constexpr unsigned char kCorvellaWriteEnableDeviceOffset = 7;
constexpr unsigned char kCorvellaWriteEnableRegister = 255;
constexpr unsigned char kCorvellaWriteEnableCode = 2;

// The controller: stepper engine and input/output device.
constexpr unsigned char kCorvellaEngineAddress = 16;
constexpr unsigned char kCorvellaIOAddress = 17;

// Pause after every EEPROM byte written, in milliseconds.
constexpr float kCorvellaEepromWriteDelayMs = 15.0f;

#endif
