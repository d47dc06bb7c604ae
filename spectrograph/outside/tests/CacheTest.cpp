// The two-entry answer cache, on hand-stepped library time.
#include <gtest/gtest.h>

#include "KelvoClock.h"
#include "KelvoPlatformEmulation.h"
#include "PexarTolvaneCache.h"

namespace {

using C = TPexarTolvaneCache;

// Checks when a stored answer is handed back and when an empty string comes instead. Each test
// enables an entry with an expiry in milliseconds, stores a value and reads it back, in most cases
// after moving the time by hand. An entry that was not enabled drops what is stored, and enabling
// it later starts it empty.
TEST(PexarCacheTest, DisabledEntryStoresNothing) {
  C cache;
  cache.SetCacheValue(C::eCachedGratings, "1,600,500nm");
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
  cache.EnableCache(C::eCachedGratings, true, 0);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "") << "enabling does not bring back the ignored value";
}

// With an expiry of 3000 the value is still there at exactly 3000 ms and gone at 3001. Storing
// again takes a new time stamp.
TEST(PexarCacheTest, ExpiryCountsInclusively) {
  KelvoUtility::TManualTimeScope manual;
  C cache;
  cache.EnableCache(C::eCachedGratings, true, 3000);
  cache.SetCacheValue(C::eCachedGratings, "G");
  KelvoUtility::AdvanceManualTime(2999);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "G");
  KelvoUtility::AdvanceManualTime(1);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "G");
  KelvoUtility::AdvanceManualTime(1);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
  cache.SetCacheValue(C::eCachedGratings, "H");
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "H") << "a new value is fresh again";
}

// An expiry of 0 means no time limit, not immediate expiry.
TEST(PexarCacheTest, NoExpiryKeepsTheValue) {
  KelvoUtility::TManualTimeScope manual;
  C cache;
  cache.EnableCache(C::eCachedPeripherals, true, 0);
  cache.SetCacheValue(C::eCachedPeripherals, "SI1,SO1");
  KelvoUtility::AdvanceManualTime(10u * 24 * 3600 * 1000);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedPeripherals), "SI1,SO1");
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "") << "entries are separate";
}

// Enabling an entry that is already enabled empties it as well, so a repeated call costs the
// stored answer.
TEST(PexarCacheTest, EnableEmptiesAndDisableForgets) {
  C cache;
  cache.EnableCache(C::eCachedPeripherals, true, 0);
  cache.SetCacheValue(C::eCachedPeripherals, "SI1");
  cache.EnableCache(C::eCachedPeripherals, true, 0);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedPeripherals), "");
  cache.SetCacheValue(C::eCachedPeripherals, "SI1");
  cache.EnableCache(C::eCachedPeripherals, false, 0);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedPeripherals), "");
}

// A caller cannot tell a stored empty value from a missing one.
TEST(PexarCacheTest, EmptyValueReadsAsNone) {
  C cache;
  cache.EnableCache(C::eCachedGratings, true, 3000);
  cache.SetCacheValue(C::eCachedGratings, "");
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
}

TEST(PexarCacheTest, ValueStoredJustBeforeTheTickWraps) {
  KelvoUtility::TManualTimeScope manual;
  // Step the 32-bit tick to 1000 ms before its wrap.
  const uint32_t target = 0xFFFFFFFFu - 999u;
  // The unsigned difference taken to 32 bits is the forward distance to the target from any
  // starting tick.
  KelvoUtility::AdvanceManualTime(static_cast<uint32_t>(target - GetTickCount()));
  ASSERT_EQ(GetTickCount(), target);

  C cache;
  cache.EnableCache(C::eCachedGratings, true, 3000);
  cache.SetCacheValue(C::eCachedGratings, "G");
  // The stamp plus the expiry wrapped to 2000: expired at once and until the
  // tick wraps too.
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
  KelvoUtility::AdvanceManualTime(1);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
  // Together with the step of 1 this makes 1000 ms and brings the tick to 0. The limit of 2000
  // then lies ahead again, so the value is returned up to tick 2000 and not at 2001.
  KelvoUtility::AdvanceManualTime(999);
  ASSERT_EQ(GetTickCount(), 0u);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "G");
  KelvoUtility::AdvanceManualTime(2000);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "G");
  KelvoUtility::AdvanceManualTime(1);
  EXPECT_EQ(cache.GetCacheValue(C::eCachedGratings), "");
}

}  // namespace
