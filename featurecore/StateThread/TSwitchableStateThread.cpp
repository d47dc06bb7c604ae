/*
 * Runs a state machine on one worker thread. Callers post event bits with Event, which wakes the
 * worker when a pending bit is in the current mask. Run takes those bits, hands them to the
 * current state and follows the state it returns, until that is null, EXIT arrives or an exception
 * is caught. Pending bits and mask are shared under mpLock; the handlers of the states run without
 * it.
 */
#include "ktcore.h"

#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "core/KTCoreLog.h"

#include <typeinfo>

namespace {

const unsigned int INFINITE_WAIT = KelvoUtility::TKelvoEvent::Infinite;

}  // namespace

TSwitchableStateThread::TSwitchableStateThread()
    : mpWorkThread(nullptr),
      mpWakeEvent(new KelvoUtility::TKelvoEvent(true, false)),
      mTimeout(INFINITE_WAIT),
      mEventsId(0),
      mEventsMask(TDataEvents::EXIT),
      mpLock(new KelvoUtility::TKelvoCriticalSection()),
      mpCurrentState(nullptr) {}

TSwitchableStateThread::~TSwitchableStateThread() {
  // The worker uses this object until it returns: it must end first. An
  // owner that ended it already pays nothing here.
  if (mpWorkThread != nullptr) {
    Exit(true);
    delete mpWorkThread;
  }
  delete mpWakeEvent;
  delete mpLock;
}

void TSwitchableStateThread::Start(TSwitchableState* first) {
  KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
  // The thread pointer stays set after the worker has ended, so an object can be started only
  // once.
  if (mpWorkThread != nullptr || first == nullptr) {
    KT_LIB_LOG(DFL_IO, DL_Error, "State thread not started: %s\n",
               first == nullptr ? "no first state" : "already started");
    return;
  }
  // Set before the thread exists, because Run reads it without the lock.
  mpCurrentState = first;
  mpWorkThread = new KelvoUtility::TKelvoWorkThread(this, KelvoUtility::TKelvoWorkThread::ePriorityNormal);
}

void TSwitchableStateThread::Event(TDataEvents::EVENT bits) {
  KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
  // Bits outside the mask stay pending: with mask 0x1, bit 0x4 wakes nobody until StoreAndArm
  // brings a mask such as 0x5.
  mEventsId |= bits;
  if ((mEventsId & mEventsMask) != 0) {
    mpWakeEvent->Set();
  }
  KT_LIB_LOG(DFL_IO, DL_Trace, "Setting Event: 0x%x, Events ID 0x%x, Events Mask 0x%x\n", bits,
             mEventsId, mEventsMask);
}

void TSwitchableStateThread::Exit(bool wait) {
  Event(TDataEvents::EXIT);
  if (wait) {
    WaitCompletion();
  }
}

void TSwitchableStateThread::WaitCompletion() {
  KelvoUtility::TKelvoWorkThread* thread = nullptr;
  {
    // Held only to read the pointer: the worker needs this lock to finish, so waiting under it
    // would deadlock.
    KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
    thread = mpWorkThread;
  }
  if (thread != nullptr) {
    thread->WaitForCompletion();
  }
}

// Called with mpLock held, so that no bit can be posted between the check of the pending bits and
// the Reset, which would lose its wake-up.
void TSwitchableStateThread::StoreAndArm(unsigned int mask, unsigned int timeoutMs) {
  mEventsMask = mask;
  mTimeout = timeoutMs;
  if ((mEventsId & mEventsMask) != 0) {
    mpWakeEvent->Set();
  } else {
    mpWakeEvent->Reset();
  }
}

void TSwitchableStateThread::Run() {
  // A state that throws ends the thread: nothing may unwind out of it.
  try {
    TSwitchableState* state = mpCurrentState;
    unsigned int mask = TDataEvents::EXIT;
    unsigned int timeoutMs = INFINITE_WAIT;
    state->EnterState(mask, timeoutMs);
    {
      KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
      StoreAndArm(mask, timeoutMs);
      KT_LIB_LOG(DFL_IO, DL_Trace, "Starting Thread: Events ID 0x%x, Events Mask 0x%x\n", mEventsId,
                 mEventsMask);
    }
    while (true) {
      // Only the worker changes the time-out, so it is read without the lock.
      const bool timedOut = TAnEventWatcher::WaitForSingle(*mpWakeEvent, mTimeout) == 0;
      unsigned int occurred = 0;
      {
        KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
        KT_LIB_LOG(DFL_IO, DL_Trace, "Event Occurred: Events ID 0x%x, Events Mask 0x%x\n", mEventsId,
                   mEventsMask);
        occurred = mEventsId & mEventsMask;
        // Only the bits taken are cleared; the others wait for a mask that includes them.
        mEventsId &= ~occurred;
        mask = mEventsMask;
        timeoutMs = mTimeout;
      }
      // EXIT goes before the state: bits taken along with it are not handled.
      if ((occurred & TDataEvents::EXIT) != 0) {
        return;
      }
      TSwitchableState* next = state->HandleEvents(occurred, timedOut, mask, timeoutMs);
      if (next == nullptr) {
        return;
      }
      KT_LIB_LOG(DFL_IO, DL_Trace, "State Change: From %s to %s\n", typeid(*state).name(),
                 typeid(*next).name());
      if (next != state) {
        state = next;
        mpCurrentState = state;
        // A new state starts from these defaults, whereas one that stays keeps its stored mask and
        // time-out unless it changes them.
        mask = TDataEvents::EXIT;
        timeoutMs = INFINITE_WAIT;
        state->EnterState(mask, timeoutMs);
      }
      KelvoUtility::TAutoKelvoCriticalSection hold(*mpLock);
      // Merged, not assigned, to keep bits posted while the handler ran.
      mEventsId |= occurred;
      KT_LIB_LOG(DFL_IO, DL_Trace, "Exiting Thread with Events ID 0x%x, Events Mask 0x%x\n",
                 mEventsId, mask);
      StoreAndArm(mask, timeoutMs);
    }
  } catch (const std::exception& error) {
    KT_LIB_LOG(DFL_IO, DL_Error, "State thread ended by an exception: %s\n", error.what());
  } catch (...) {
    KT_LIB_LOG(DFL_IO, DL_Error, "State thread ended by an unknown exception\n");
  }
}
