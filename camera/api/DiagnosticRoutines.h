// Internal diagnosis routines: the function-time and debug-output family,
// which only switches every trace level on and reports itself unavailable,
// the clear and the dump of the cross-process system table, and whether the
// current slot is initialised.
#ifndef KELVO_API_DIAGNOSTICROUTINES_H
#define KELVO_API_DIAGNOSTICROUTINES_H

#include <ostream>

using KelvoDebugOutputCallback = void (*)(const char* text, void* user);

// STATUS_UNAVAILABLE; the level and location routines first switch every
// function and debug level of the trace facility on. Nothing is written.
unsigned int ktsys_FunctionTimeDebugOutputTable(void* unused);
unsigned int ktsys_FunctionTimeDebugClearList();
unsigned int ktsys_StartFunctionTimeDebugging();
unsigned int ktsys_StopFunctionTimeDebugging();
unsigned int ktsys_SetDebugFunctionLevelEnabled(int level, bool enable);
unsigned int ktsys_SetDebugLevelEnabled(int level, bool enable);
unsigned int ktsys_GetDebugFunctionLevelEnabled(int level, bool* enabled);
unsigned int ktsys_GetDebugLevelEnabled(int level, bool* enabled);
unsigned int ktsys_SetDebugOutputLocation(int location);
unsigned int ktsys_GetDebugOutputLocation(int* location);
unsigned int ktsys_SetDebugOutputCallback(KelvoDebugOutputCallback callback, void* user);

// Clears every entry of the system table, other processes' included (their
// cameras are not released); STATUS_SUCCESS. It holds the cross-process
// semaphore while it writes (waiting up to 30 s, going on without it after
// a time-out), so a registration in another process cannot interleave.
unsigned int ktsys_ResetSharedMemory();
// Writes "Devices = [ <count>\n" and "Data = [ \"<entries>\" ]\n" when the
// table is attached; STATUS_SUCCESS. Takes no lock: a registration made
// meanwhile may show half written.
unsigned int ktsys_DumpSharedMemory(std::ostream& out);
// 1 when the current slot is neither uninitialised nor failed, else 0;
// STATUS_PARAM1_INVALID for a null output.
unsigned int ktsys_IsInitialised(int* initialised);

#endif
