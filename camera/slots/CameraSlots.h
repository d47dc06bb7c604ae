// The camera slots of the camera library and its process-wide state.
//
// Up to eight cameras are served in one process; each occupies a slot (index
// 0 to 7). Every per-camera object and value is an element of a process-wide
// array indexed by the slot, and the current index PCICardNum selects the
// slot every exported call acts on. USB cameras take the first indices, PCI
// controller cards the following ones.
//
// The routines below take no lock. Those with a slot argument act on that
// slot, never on PCICardNum: a call hands them the slot its frame read, which
// stays its slot whatever another thread selects meanwhile. Each acts on the
// caller's thread, for a slot the caller knows to be initialised
// (getCameraInObixMode alone checks for state 0).
#ifndef KELVO_CORE_CAMERASLOTS_H
#define KELVO_CORE_CAMERASLOTS_H

#include <cstdint>

#include "SlotState.h"

class AcqData;
class EEFalcorData;
class TPatternGenerator;

// The slots' pattern generators live from load to unload.
extern TPatternGenerator patternGenerator[kMaxCameraSlots];

// Takes the camera counts and installs CameraSystemDeviceNumber for the
// system table.
void _init();
// The device number of slot index of a kind: 'U' the USB camera's bus
// address, 'P' the PCI card's node (index less the USB cameras), 'T' the
// trigger board's bus address; -1 when there is none.
int CameraSystemDeviceNumber(char kind, int index);
// Whether the slot is still acquiring; asks the controller through the
// status poll, which returns an ended acquisition's slot to idle.
bool IsAcquiring(int slot);
// Whether a call that may talk to the camera during an acquisition of the
// slot may go on.
bool performFunctionWhileAcquiring(int slot);
// Whether a hardware continuous mode is active on the slot.
bool getCameraInObixMode(int slot);
// Turns the read-mode settings into the sub-image list: STATUS_SUCCESS, or
// STATUS_PARAM1_INVALID (no sub-images, null list) for an unknown read mode.
unsigned int UpdateAcqStruct(int slot);
// Brings the slot's timing program up to date with its settings.
void RecalculateTables(int slot);
// Re-reads the head EEPROM into the slot's settings; always STATUS_SUCCESS.
unsigned int UpdateAcqData(int slot);
// The second step of UpdateAcqData on the slot's head EEPROM image, after
// reading it (EEFalcorData::ReadFromEEPROM(true), which converts the image
// as its last step): turning it into the slot's settings
// (EEFalcorData::UpdateAcqData), 0 on success. A test of the slots puts in a
// conversion whose result differs from the read's, which no head gives; null
// puts the image's own conversion back.
using HeadImageConvert = int (*)(EEFalcorData& image, AcqData& acq);
void SetHeadImageConversion(HeadImageConvert convert);
bool IsBaselineClampOnInCropMode(int slot);
void InitialiseDebugInterface();
// Reads the detector INI into the slot's settings through its controller
// and records the cooler limits; 1 when a required key was missing, else 0.
int ReadINI(int slot);
// The first slot, in index order, whose handle equals handle (a slot
// without a handle holds 0); -1 when none does.
int SlotOfHandle(int handle);
// The selection step of SetCurrentCamera: makes the slot SlotOfHandle finds
// current and, when it is initialised, has its pattern generator create its
// containers; the current slot is left alone. STATUS_PARAM1_INVALID
// (current slot unchanged) when no slot holds the handle.
unsigned int SelectCameraByHandle(int handle);
// Resets the cosmic-ray filter to mode 0 and its default parameters.
void ResetCosmicRayFilter();

// Tests only: every per-slot array and process-wide value back to its
// load-time value. Objects are not deleted: a test releases what it created.
void ResetCameraSlotsForTest();

#endif
