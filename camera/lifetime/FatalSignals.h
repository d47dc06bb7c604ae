// The library's handling of fatal signals: a process that dies while it
// holds the cross-process semaphore or has a camera up hands the semaphore
// back and puts the camera into a safe state before the signal's default
// action ends it.
//
// The handler itself does only async-signal-safe work: a thread of the
// library (started at load and woken through a pipe) shuts the current slot
// down and finalises the library, since those take locks the interrupted
// thread may hold. The handler waits for that thread for a bounded time
// only, so a process whose locks are held for ever still ends.
#ifndef KELVO_API_FATALSIGNALS_H
#define KELVO_API_FATALSIGNALS_H

#include "LibraryLifetime.h"

// How long the handler waits for the shut-down thread, in library
// milliseconds: longer than the shut-down's own wait for the semaphore.
constexpr int kFatalSignalShutDownWaitMs = kInitSemaphoreWaitMs + 10000;

// Starts the shut-down thread (once per process) and makes SDKSignalHandler
// the one-shot action of each fatal signal whose action is still the
// default one; a signal the application caught or ignored keeps its action.
void InitialiseSignalHandlers();
// Gives each fatal signal whose action is still SDKSignalHandler its default
// action back and stops the shut-down thread, unless called on that thread
// (it finalises the library itself). An unloaded library leaves no handler
// in code that is gone.
void FinaliseSignalHandlers();
// Releases the semaphore when this process holds it, lets the shut-down
// thread work for at most kFatalSignalShutDownWaitMs and raises the signal
// again for its default action. Any fatal signal that arrives meanwhile, on
// any thread, takes its default action at once.
void SDKSignalHandler(int signalNumber);

#endif
