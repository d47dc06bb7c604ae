#include "ktcore.h"

#include "core/KTCoreLog.h"
#include "KelvoCriticalSection.h"

#include <typeinfo>

namespace {

const char* const DETACH_WHILE_NOTIFYING = "TSubject: Error - Observers detached while Notifying";

// Sets a flag for one scope and restores it, also when an update throws: a
// subject left marked as notifying would refuse every later Detach, and an
// Attach made from inside a pass must not end the pass's mark.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : mFlag(flag), mPrevious(flag) { mFlag = true; }
  ~TFlagScope() { mFlag = mPrevious; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& mFlag;
  bool mPrevious;
};

void RefuseNullObserver(const TObserver* observer, const char* operation) {
  if (observer == nullptr) {
    throw TKTCoreException("TSubject: Error - null observer passed to %s", operation);
  }
}

}  // namespace

TSubject::TSubject()
    : mpLock(new KelvoUtility::TKelvoCriticalSection()), mbRenotify(false), mbNotifying(false) {}

TSubject::~TSubject() {
  for (TObserver* observer : mObservers) {
    KT_LIB_LOG(DFL_General, DL_Error, "Failed to detach %s\n", typeid(*observer).name());
  }
  delete mpLock;
}

void TSubject::Attach(TObserver* observer) {
  RefuseNullObserver(observer, "Attach");
  KelvoUtility::TAutoKelvoCriticalSection lock(*mpLock);
  KT_LIB_LOG(DFL_General, DL_Trace, "%s to %s\n", typeid(*observer).name(), typeid(*this).name());
  mObservers.push_back(observer);
  {
    TFlagScope notifying(mbNotifying);
    observer->Update(this);
  }
  // Inside a running pass the request is left for that pass to repeat.
  if (mbRenotify && !mbNotifying) {
    Notify();
  }
}

void TSubject::Detach(TObserver* observer) {
  RefuseNullObserver(observer, "Detach");
  KelvoUtility::TAutoKelvoCriticalSection lock(*mpLock);
  KT_LIB_LOG(DFL_General, DL_Trace, "%s from %s\n", typeid(*observer).name(),
             typeid(*this).name());
  if (mbNotifying) {
    KT_LIB_LOG(DFL_General, DL_Error, "%s%s\n", DETACH_WHILE_NOTIFYING, "");
    throw TKTCoreException(std::string(DETACH_WHILE_NOTIFYING));
  }
  for (auto entry = mObservers.begin(); entry != mObservers.end(); ++entry) {
    if (*entry == observer) {
      mObservers.erase(entry);
      break;
    }
  }
}

void TSubject::Notify() {
  KelvoUtility::TAutoKelvoCriticalSection lock(*mpLock);
  if (mbNotifying) {
    mbRenotify = true;
    return;
  }
  TFlagScope notifying(mbNotifying);
  try {
    do {
      mbRenotify = false;
      for (TObserver* observer : mObservers) {
        KT_LIB_LOG(DFL_General, DL_Trace, "%s from %s\n", typeid(*observer).name(),
                   typeid(*this).name());
        observer->Update(this);
      }
    } while (mbRenotify);
  } catch (...) {
    // The pass that threw is over; a request made during it is dropped with it.
    mbRenotify = false;
    throw;
  }
}

bool TSubject::IsNotifying() const { return mbNotifying; }
