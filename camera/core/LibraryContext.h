// The library's context: the objects that its calls share across slots and
// that its unload still uses while it finalises the slots. A program that
// exits with a camera up runs the unload at exit, and the unload waits on
// these locks and events; had they been static objects, whether they were
// still there would depend on the order of the library's link, which decides
// when each static object is made and destroyed.
//
// The library's load hook makes the context before its start-up and its
// unload hook destroys it once the slots are finalised, the members in the
// reverse of the order they are written here. Code linked without the hooks
// (test programs over the archives) has it made at its first use and keeps
// it until the process ends.
#ifndef KELVO_CORE_LIBRARYCONTEXT_H
#define KELVO_CORE_LIBRARYCONTEXT_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "SlotState.h"

// The waits on one slot's image-ready event (EnterEventWait).
struct TSlotWaits {
  std::mutex lock;  // held only to count, never while a wait sleeps
  std::condition_variable turnFree;
  bool turnTaken = false;
  int waiting = 0;
  // Events a shut-down took from the slot while waits were still on them.
  std::vector<KelvoUtility::TKelvoEvent*> dropped;
};

struct TLibraryContext {
  // The locks first, so that they go last: every other member is used under
  // them.
  KelvoUtility::TKelvoCriticalSection controller;     // globalMutex
  KelvoUtility::TKelvoCriticalSection handle;         // handleMutex
  KelvoUtility::TKelvoCriticalSection referenceData;  // referenceDataMutex
  KelvoUtility::TKelvoCriticalSection mailBox[kMaxCameraSlots];
  KelvoUtility::TKelvoCriticalSection temperatureDac[kMaxCameraSlots];
  KelvoUtility::TKelvoCriticalSection runTillAbort[kMaxCameraSlots];
  TSlotWaits slotWaits[kMaxCameraSlots];
  // The USB transport's message events, one a slot while its threads run.
  std::unique_ptr<KelvoUtility::TKelvoEvent> transportEvents[kMaxCameraSlots];
};

// The context, made now if it is not there yet.
TLibraryContext& LibraryContext();

// The load hook: makes the context before anything of the library runs.
void CreateLibraryContext();

// The unload hook, once the slots are finalised and their threads have
// ended: destroys the context. A later call of the library makes a new one.
void DestroyLibraryContext();

#endif
