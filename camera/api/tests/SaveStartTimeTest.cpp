// The conversion of the metadata's start time, a local calendar time, to the
// time a saved header holds: an internal routine of the saves, against times
// worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "SaveImage.h"

namespace {

TEST(SaveStartTime, LocalTimeTakesDaylightSavingFromTheCalendar) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  EXPECT_EQ(TimeFromSystemTime(SYSTEMTIME{2026, 7, 3, 1, 12, 0, 0, 0}), 1782900000) << "summer: UTC+2";
  EXPECT_EQ(TimeFromSystemTime(SYSTEMTIME{2026, 1, 4, 1, 12, 0, 0, 0}), 1767265200) << "winter: UTC+1";
  if (old != nullptr)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
