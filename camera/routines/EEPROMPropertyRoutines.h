// The library's internal routines over the head EEPROM images of the current
// camera: numbered properties, re-reading, write-back, protection and the
// INI text copies. Not exported.
//
// Two families: the head EEPROM of CCD and EMCCD cameras (the slot's
// TEEPROMPropertyWrapper) and the EEPROM of a PCI gated camera (the slot's
// TGatrixEEPROMPropertyWrapper, present only for such a camera whose EEPROM
// was read at initialisation). A property value is the caller's memory of the
// size and type the identifier fixes. Writing a property changes the image in
// memory and marks the slot for upload; only the flush stores it on the
// camera.
//
// Codes, first failing check deciding: STATUS_NOT_INITIALISED for a slot that
// is not initialised; STATUS_PARAM1_INVALID / STATUS_PARAM2_INVALID for a null
// argument at that position; STATUS_UNSUPPORTED without the image's wrapper;
// STATUS_PARAM1_INVALID for an identifier the image does not know (value and
// image untouched). A gated image that is not valid (neither read nor loaded)
// refuses its properties and version with STATUS_REQUEST_FAILED.
#ifndef KELVO_API_EEPROMPROPERTYROUTINES_H
#define KELVO_API_EEPROMPROPERTYROUTINES_H

#include "HeadEEPROMReload.h"
#include "ServiceRoutines.h"

// Longest INI file name the loaders build (the "/" a bare name gains
// included); a longer one is refused with STATUS_PARAM1_INVALID.
constexpr unsigned int kEEPROMFileNameLength = 255;

unsigned int ktsys_EEPWR(unsigned long id, void* value);
// The current slot's head EEPROM read again and turned into its settings,
// under globalMutex: STATUS_SUCCESS, or STATUS_NOT_INITIALISED also when the
// read fails.
unsigned int ktsys_EEPUP();
// Stores the image on the camera (under globalMutex), then re-reads the
// settings from the head EEPROM: STATUS_REQUEST_FAILED when the store failed
// (the settings are re-read all the same).
unsigned int ktsys_EEPFL();
unsigned int ktsys_EEPVR(unsigned int* major, unsigned int* minor);
// Write protection of the head EEPROM: 1 lifts it, any other value sets it.
// The protection request's code.
unsigned int ktsys_EEPPR(int allowWrite);
// The image from its INI text copy; a bare file name is taken from the root
// folder. STATUS_FILE_LOAD_ERROR when the file does not load.
unsigned int ktsys_EEPLD(const char* path);
// The image as its INI text copy at path, unchanged; STATUS_PARAM1_INVALID
// when it cannot be written. The camera is not read first.
unsigned int ktsys_EEPSV(const char* path);

unsigned int ktsys_GATRIXEEPRD(unsigned long id, void* value);
unsigned int ktsys_GATRIXEEPWR(unsigned long id, void* value);
// STATUS_UNSUPPORTED also when the wrapper holds no image;
// STATUS_REQUEST_FAILED when the read fails.
unsigned int ktsys_GATRIXEEPUP();
// No lock, no settings refresh; STATUS_REQUEST_FAILED when the store failed.
unsigned int ktsys_GATRIXEEPFL();
unsigned int ktsys_GATRIXEEPVR(unsigned int* major, unsigned int* minor);
unsigned int ktsys_GATRIXEEPLD(const char* path);
// Reads the camera's EEPROM first: STATUS_NOT_INITIALISED when that fails,
// STATUS_PARAM1_INVALID when the file cannot be written.
unsigned int ktsys_GATRIXEEPSV(const char* path);

#endif
