#include "LibraryLifetime.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "CallFrame.h"
#include "CameraSlots.h"
#include "CypressLibUsbDirect.h"
#include "FatalSignals.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "KelvoSystemTable.h"
#include "Micro.h"
#include "SlotOwner.h"
#include "SlotTransportThreads.h"
#include "SlotState.h"
#include "TemperatureCalls.h"
#include "TemperatureThread.h"

namespace {

constexpr int kHandleStep = 100;
int32_t gHandle = 0;

// An acquiring slot's cooler is left alone when the library unloads.
bool NeverWhileAcquiring(int) { return false; }

}  // namespace

void InitialiseLog() {
  const std::string path = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::LibraryLog);
  ::unlink(path.c_str());
  KelvoLog::Initialise(path, KelvoLog::info, KelvoLog::kDefaultMaxFileSize, 0);
}

namespace {
// A process forked while another thread of the library held the controller
// lock or a USB device's lock would find it taken for good; the fork waits
// for them instead (in the order the calls take them), so that the child,
// which may still save what was acquired, starts with them free.
void TakeLocksForFork() {
  globalMutex.Enter();
  CypressLibUsbDirect::HoldForFork();
}
void GiveLocksBack() {
  CypressLibUsbDirect::ReleaseAfterFork(false);
  globalMutex.Exit();
}
void FreeLocksInChild() {
  CypressLibUsbDirect::ReleaseAfterFork(true);
  globalMutex.RenewInForkedChild();
}
}  // namespace

unsigned int InitialiseLibrary() {
  InitialiseLog();
  if (initSemaphore == nullptr) {
    const std::string name = KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::InitSemaphoreName);
    initSemaphore = new KelvoUtility::TKelvoSemaphore(name.c_str());
  }
  AttachSystemTable(*initSemaphore);
  InitialiseSignalHandlers();
  _init();
  // Registered once the camera count has loaded the USB library: a fork
  // runs the newest handlers first, so it takes this library's locks before
  // any the USB library takes in handlers of its own, the order in which a
  // call into the camera takes them. The other way round, the fork would
  // hold the USB library's lock and wait for the controller lock, which a
  // thread held while it waited for the USB library.
  static std::once_flag forkHandlers;
  std::call_once(forkHandlers,
                 [] { pthread_atfork(TakeLocksForFork, GiveLocksBack, FreeLocksInChild); });
  return 0;
}

bool LibraryLoaded() { return initSemaphore != nullptr; }

unsigned int FinaliseLibrary() {
  // Unloaded already, or never loaded: at exit the second run comes from the
  // finalisation array after the static objects are gone, and must touch
  // none of them.
  if (initSemaphore == nullptr) return 0;
  for (int slot = 0; slot < kMaxCameraSlots; ++slot) {
    // A slot another process brought up (this one was forked from it) is
    // that process's to tear down.
    if (!SlotOwnedHere(slot)) continue;
    KELVO_SLOT_CALL_FRAME(call, slot);
    // Whether the slot keeps cooling; a slot without a controller has no
    // cooler to leave on and no device to close.
    bool keepsCooling = true;
    call.CheckController([&](Micro& micro) -> unsigned int {
      keepsCooling = micro.GetCoolerMode() == 1;
      return STATUS_SUCCESS;
    });
    if (call.Code() == STATUS_SUCCESS) {
      if (!keepsCooling) CoolerOffSlot(slot, NeverWhileAcquiring);
      // The transport's threads wait on the library's objects, which the
      // unload destroys next: they end first.
      StopSlotTransportThreads(slot);
      KELVO_SLOT_CALL_FRAME(close, slot);
      close.ActOnController([](Micro& micro) -> unsigned int {
        micro.CloseDeviceHandle();
        return STATUS_SUCCESS;
      });
    }
    StopTemperatureThread(slot);
  }
  // The table is changed only under the semaphore, as every other change to
  // it is, so another process's claim cannot interleave with the removal.
  const bool held = TakeInitSemaphore();
  RemoveMySystemsFromSharedMemory();
  if (held) ReleaseInitSemaphore();
  DetachSystemTable();
  delete initSemaphore;
  initSemaphore = nullptr;
  FinaliseSignalHandlers();
  return 0;
}

int GetUniqueHandle() {
  KelvoUtility::TAutoKelvoCriticalSection lock(handleMutex);
  // Past the largest positive value the handles start again from the first.
  gHandle = gHandle > INT32_MAX - kHandleStep ? kHandleStep : gHandle + kHandleStep;
  return gHandle;
}

bool TakeInitSemaphore() {
  if (initSemaphore == nullptr) return false;
  if (!initSemaphore->Wait(static_cast<int>(KelvoUtility::ScaledTimeout(kInitSemaphoreWaitMs)))) {
    KELVO_LOG(KelvoLog::warning, "Semaphore not obtained in %d ms: going on without it", kInitSemaphoreWaitMs);
    return false;
  }
  b_owningSemaphore = true;
  return true;
}

void ReleaseInitSemaphore() {
  if (!b_owningSemaphore || initSemaphore == nullptr) return;
  b_owningSemaphore = false;
  initSemaphore->Release();
}
