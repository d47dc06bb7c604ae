/*
 * Wraps a pthread mutex as a lock, with a guard that enters on construction and exits on
 * destruction, so early returns release it too.
 */
#include "KelvoCriticalSection.h"

#include "KelvoPlatformEmulation.h"

namespace KelvoUtility {

TKelvoCriticalSection::TKelvoCriticalSection() { InitializeCriticalSection(&mMutex); }

TKelvoCriticalSection::~TKelvoCriticalSection() { pthread_mutex_destroy(&mMutex); }

void TKelvoCriticalSection::Enter() { pthread_mutex_lock(&mMutex); }

void TKelvoCriticalSection::Exit() { pthread_mutex_unlock(&mMutex); }

// Sets the mutex up anew without unlocking it, so no other thread may be using it.
void TKelvoCriticalSection::RenewInForkedChild() { InitializeCriticalSection(&mMutex); }

TAutoKelvoCriticalSection::TAutoKelvoCriticalSection(TKelvoCriticalSection& section) : mSection(&section) {
  mSection->Enter();
}

TAutoKelvoCriticalSection::~TAutoKelvoCriticalSection() { mSection->Exit(); }

}  // namespace KelvoUtility
