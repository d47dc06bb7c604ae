/*
 * Wraps a pthread read-write lock, and adds a helper that replaces null text with "".
 */
#include "ktcore.h"

namespace KelvoUtility {

TKelvoReaderWriterLock::TKelvoReaderWriterLock() { pthread_rwlock_init(&mLock, nullptr); }

TKelvoReaderWriterLock::~TKelvoReaderWriterLock() { pthread_rwlock_destroy(&mLock); }

void TKelvoReaderWriterLock::GetReadLock() { pthread_rwlock_rdlock(&mLock); }

void TKelvoReaderWriterLock::GetWriteLock() { pthread_rwlock_wrlock(&mLock); }

// Both releases make the same pthread call, which ends whichever hold the calling thread has.
void TKelvoReaderWriterLock::ReleaseReadLock() { pthread_rwlock_unlock(&mLock); }

void TKelvoReaderWriterLock::ReleaseWriteLock() { pthread_rwlock_unlock(&mLock); }

// Returns the caller's own pointer, not a copy.
const char* EmptyIfNull(const char* text) { return text != nullptr ? text : ""; }

}  // namespace KelvoUtility
