/*
 * Keeps borrowed observer pointers in a fixed-size array and calls them in registration order; a
 * pointer registered twice is called twice.
 */
#include "KelvoObserver.h"

namespace KelvoUtility {

TKelvoSubject::TKelvoSubject() : mCapacity(64), mObservers(new TKelvoObserver*[64]()), mCount(0) {}

TKelvoSubject::~TKelvoSubject() { delete[] mObservers; }

void TKelvoSubject::RegisterObserver(TKelvoObserver* observer) {
  if (observer == nullptr || mCount >= mCapacity) return;
  mObservers[mCount++] = observer;
}

void TKelvoSubject::RemoveObserver(TKelvoObserver* observer) {
  int kept = 0;
  for (int i = 0; i < mCount; ++i) {
    // Kept entries slide down over removed ones: taking A from A, B, A leaves B.
    if (mObservers[i] != observer) mObservers[kept++] = mObservers[i];
  }
  for (int i = kept; i < mCount; ++i) mObservers[i] = nullptr;
  mCount = kept;
}

void TKelvoSubject::NotifyObservers() {
  for (int i = 0; i < mCount; ++i) mObservers[i]->DoUpdate();
}

}  // namespace KelvoUtility
