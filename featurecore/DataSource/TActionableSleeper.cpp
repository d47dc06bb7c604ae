#include "ktcore.h"

#include "KelvoEvent.h"
#include "core/KTCoreLog.h"

TActionableSleeper::TActionableSleeper(TActionable* actionable)
    : mpEvent(new KelvoUtility::TKelvoEvent(true, false)), mpActionable(actionable) {
  try {
    // The first update sets the event at once when a buffer is ready.
    mpActionable->Attach(this);
  } catch (...) {
    delete mpEvent;
    throw;
  }
}

TActionableSleeper::~TActionableSleeper() {
  try {
    mpActionable->Detach(this);
  } catch (const std::exception& error) {
    // Only a wait started from inside the source's own notification on this
    // thread gets here; nothing can be done but to say so.
    KT_LIB_LOG(DFL_SDK, DL_Error, "%s\n", error.what());
  }
  delete mpEvent;
}

// Runs under the source's subject lock. The argument is not used: the
// sleeper asks the source it was built on.
void TActionableSleeper::Update(TSubject*) {
  if (mpActionable->IsActionable()) {
    mpEvent->Set();
  } else {
    mpEvent->Reset();
  }
}

int TActionableSleeper::Sleep(int milliseconds) {
  return TAnEventWatcher::WaitForSingle(*mpEvent, static_cast<unsigned int>(milliseconds)) != 0 ? 0 : 1;
}
