#include "PexarTolvaneCache.h"

#include "KelvoPlatformEmulation.h"

void TPexarTolvaneCache::EnableCache(eCachedValues which, bool enable, uint32_t expiryMs) {
  CACHE& entry = mEntries[which];
  entry.enabled = enable;
  entry.expiry = expiryMs;
  entry.timeStamp = 0xFFFFFFFFu;
  entry.value.clear();
}

void TPexarTolvaneCache::SetCacheValue(eCachedValues which, const std::string& value) {
  CACHE& entry = mEntries[which];
  if (!entry.enabled) return;
  entry.value = value;
  entry.timeStamp = GetTickCount();
}

std::string TPexarTolvaneCache::GetCacheValue(eCachedValues which) const {
  const CACHE& entry = mEntries[which];
  if (!entry.enabled) return std::string();
  // The sum wraps with the tick counter, as the unit object has always
  // compared it: near the wrap a fresh value reads as expired until the
  // counter wraps too.
  if (entry.expiry != 0 && static_cast<uint32_t>(entry.timeStamp + entry.expiry) < GetTickCount()) return std::string();
  return entry.value;
}
