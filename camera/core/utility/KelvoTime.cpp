/*
 * Packs the wall clock into one microsecond count: 2 s and 5 us become 2000005.
 */
#include "KelvoTime.h"

#include <sys/time.h>

void TKelvoTime::GetCurrentSystemTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  mMicroseconds = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

int TKelvoTime::GetCurrentSystemTime(TKelvoTime& stamp) {
  stamp.GetCurrentSystemTime();
  return 0;
}
