// The camera library's process-wide objects, made when the library is loaded
// and released when it is unloaded: the library log, the cross-process
// semaphore (initSemaphore), the system table in shared memory and the
// camera counts; and the camera handle counter.
//
// The names of the log, the semaphore and the table's key come from
// KelvoPaths.h, so a test never touches the installed ones.
#ifndef KELVO_API_LIBRARYLIFETIME_H
#define KELVO_API_LIBRARYLIFETIME_H

// How long a process waits for the cross-process semaphore, in library
// milliseconds. After a time-out it goes on without holding it.
constexpr int kInitSemaphoreWaitMs = 30000;

// Removes the library log's name (a link planted there goes, not what it
// points to) and opens a new log at info severity, 100 MiB, no older files.
// A name that cannot be opened as a plain file leaves the library silent.
void InitialiseLog();
// The log, the semaphore and the system table (the process that creates
// the table zeroes it while holding the semaphore), the fatal signals'
// handlers (FatalSignals.h), then the camera counts.
// Always 0.
unsigned int InitialiseLibrary();
// Switches every slot's cooler off (unless its controller keeps cooling),
// closes each controller's device, stops the temperature threads, removes
// this process's lines from the system table, releases the table and the
// semaphore and gives the fatal signals their default actions back. Always
// 0; a second call finds nothing left to do.
unsigned int FinaliseLibrary();
// Whether the library is initialised and not yet finalised.
bool LibraryLoaded();
// The next camera handle base: 100, 200, 300, ..., and 100 again after the
// largest positive 32-bit value. Any thread.
int GetUniqueHandle();

// Waits for initSemaphore and notes it held (b_owningSemaphore) only when it
// was obtained; false after a time-out or without the semaphore.
bool TakeInitSemaphore();
// Releases initSemaphore when this process holds it; nothing otherwise.
void ReleaseInitSemaphore();

#endif
