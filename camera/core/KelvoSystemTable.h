// The cross-process system table: which process holds which camera.
//
// Several processes may load the camera library, but a camera is driven by
// one of them at a time. The table lives in System V shared memory keyed by
// the shared-memory key path (project id 0), 488 bytes:
//   offset 0  unsigned 64-bit entry count, host byte order
//   offset 8  480 bytes of text, zero-terminated, one line per entry:
//             "<pid>: <kind>: <device number>\r\n"
// Kinds: 'U' USB camera, 'P' PCI controller card, 'T' USB trigger board.
//
// Changes are made by steps that hold the library's named semaphore; the
// functions below do not take it themselves. An entry whose process no
// longer exists (one that was killed) holds no camera, and the next claim
// removes it. Process ids are those of this process's PID namespace: a
// holder in another PID namespace that shares the table is not supported.
#ifndef KELVO_CORE_KELVOSYSTEMTABLE_H
#define KELVO_CORE_KELVOSYSTEMTABLE_H

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "KelvoSemaphore.h"
#include "KelvoSharedMemory.h"

constexpr std::size_t kSystemTableSize = 488;
constexpr std::size_t kSystemTableTextSize = 480;

// The process's attachment to the table; null until AttachSystemTable.
extern KelvoUtility::TKelvoSharedMemory* sharedMemory;

// Attaches the table (creating it when absent: the creator zeroes it while
// holding initSemaphore, waiting up to 30 s). True when attached; a failure
// is logged with the key and errno.
bool AttachSystemTable(KelvoUtility::TKelvoSemaphore& initSemaphore);
bool SystemTableAttached();
// Detaches; the last process to detach removes the segment.
void DetachSystemTable();

// The device number that a camera index has in the table, negative when it
// cannot be found. The camera counting installs the real mapping; until
// then every kind maps the index to itself.
using SystemDeviceNumberFunction = int (*)(char kind, int index);
void SetSystemDeviceNumberFunction(SystemDeviceNumberFunction function);

// STATUS_SUCCESS when the index is outside 0 to 7, the table is empty or not
// attached, or no entry of a living process names this kind and device
// number; STATUS_USB_ERROR
// when the device number is negative; for the first matching entry
// STATUS_UNAVAILABLE when another process holds it, else STATUS_SUCCESS with
// *callerIsOwner set (it is set to false first when not null).
unsigned int IsSystemAvailable(char kind, int index, bool* callerIsOwner);
// Removes the entries of processes that are gone and appends this process's
// entry: 0, or -1 (table unchanged) when the device
// number is negative, the entry would not fit in the text, or the table is
// not attached.
int AddSystemToSharedMemory(char kind, int index);
// Removes the line this process wrote for the camera: 0, or -1 (table
// unchanged) when there is no such whole line.
int RemoveSystemFromSharedMemory(char kind, int index);
// Removes every line of this process; always STATUS_SUCCESS.
unsigned int RemoveMySystemsFromSharedMemory();

// Zeroes all 488 bytes: every camera becomes available; STATUS_SUCCESS.
unsigned int ResetSystemTable();
// Writes "Devices = [ <count>\nData = [ \"<text>\" ]\n"; STATUS_SUCCESS.
unsigned int DumpSystemTable(std::ostream& out);

#endif
