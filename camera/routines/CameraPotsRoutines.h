// The library's internal routines over the current slot's potentiometer
// facade (the head's digital potentiometers described by a potentiometer INI
// file) and the observers told after each pot write. Not exported.
//
// Codes: STATUS_NOT_INITIALISED first for a slot that is not initialised or
// has no facade. The routines marked "facade" pass the facade's own answer:
// 0 done, 1 a group or pot outside the loaded file (not a status code).
#ifndef KELVO_API_CAMERAPOTSROUTINES_H
#define KELVO_API_CAMERAPOTSROUTINES_H

#include "CameraPotsFacade.h"

// STATUS_FILE_LOAD_ERROR when the file does not load.
unsigned int ktsys_CameraPotsLoadFile(const char* path);
// Every pot value of the loaded file written to the head;
// STATUS_FILE_LOAD_ERROR when that fails.
unsigned int ktsys_CameraPotsCommitValuesFromFile();
// STATUS_FILE_SAVE_ERROR when the file cannot be written.
unsigned int ktsys_CameraPotsSaveFile(const char* path);
// Facade.
unsigned int ktsys_CameraPotsGetNumberGroups(int* count);
// Facade; name holds TCameraPotsFacade::kNameLength (512) characters, and at
// most that many are written.
unsigned int ktsys_CameraPotsGetGroupName(int group, char* name);
unsigned int ktsys_CameraPotsGetNumberPotsInGroup(int group, int* count);
// Facade; value as TCameraPotsFacade::GetPotInfo describes for the kind.
unsigned int ktsys_CameraPotsGetPotInfo(int group, int pot, int kind, void* value);
unsigned int ktsys_CameraPotsGetPotValue(int group, int pot, int* value);
// Facade; the observers are told after the write.
unsigned int ktsys_CameraPotsSetPotValue(int group, int pot, int value);
// Facade; on for enable >= 1.
unsigned int ktsys_CameraPotsSetPotDefaultEnable(int enable);
unsigned int ktsys_CameraPotsGetPotDefaultEnable(int* enable);
unsigned int ktsys_CameraPotsGetRailValue(int group, int pot, int* value);

// Observers of the current slot's facade: callback(user) after each pot
// write. No slot check; STATUS_NOT_INITIALISED (nothing registered) when the
// slot has no facade, else STATUS_SUCCESS. The same user pointer may be
// registered more than once; one removal removes all its observers.
using TCameraPotsCallback = unsigned int (*)(void* user);
unsigned int ktsys_CameraPotsRegisterObserver(TCameraPotsCallback callback, void* user);
// STATUS_SUCCESS, also when nothing was registered.
unsigned int ktsys_CameraPotsUnregisterObserver(void* user);
// Observers registered on slot (tests and diagnostics).
int CameraPotsObserverCount(int slot);

#endif
