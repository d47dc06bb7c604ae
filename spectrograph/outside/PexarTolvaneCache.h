// The last answers of the two questions a unit is asked most and that change
// least (its peripherals and its gratings), each with an optional age limit
// counted on the 32-bit millisecond tick.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARTOLVANECACHE_H
#define KELVO_SPECTRO_OUTSIDE_PEXARTOLVANECACHE_H

#include <cstdint>
#include <string>

class TPexarTolvaneCache {
 public:
  enum eCachedValues { eCachedPeripherals = 0, eCachedGratings = 1 };

  struct CACHE {
    bool enabled = false;
    uint32_t expiry = 0;  // ms; 0 = no limit
    uint32_t timeStamp = 0xFFFFFFFFu;
    std::string value;
  };

  // Also disables an entry; either way the entry is emptied.
  void EnableCache(eCachedValues which, bool enable, uint32_t expiryMs);
  // Ignored for a disabled entry.
  void SetCacheValue(eCachedValues which, const std::string& value);
  // Empty when disabled, when nothing is stored, or when the value is older
  // than its expiry.
  std::string GetCacheValue(eCachedValues which) const;

 private:
  CACHE mEntries[2];
};

#endif
