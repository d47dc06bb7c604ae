// A wall-clock time stamp in microseconds since the Unix epoch.
#ifndef KELVO_CORE_KELVOTIME_H
#define KELVO_CORE_KELVOTIME_H

#include <cstdint>

// Holds one unsigned microsecond count, 0 until set, serving as a time stamp or, after a
// subtraction, as a span.
class TKelvoTime {
 public:
  TKelvoTime() = default;
  explicit TKelvoTime(uint64_t microseconds) : mMicroseconds(microseconds) {}

  void GetCurrentSystemTime();
  static int GetCurrentSystemTime(TKelvoTime& stamp);

  // Rounds down: 1999 us gives 1.
  uint64_t GetTimeMs() const { return mMicroseconds / 1000u; }
  uint64_t GetTimeUs() const { return mMicroseconds; }

  friend TKelvoTime operator-(const TKelvoTime& a, const TKelvoTime& b) {
    // Unsigned, so a must not be earlier than b.
    return TKelvoTime(a.mMicroseconds - b.mMicroseconds);
  }
  friend TKelvoTime operator+(const TKelvoTime& a, const TKelvoTime& b) {
    return TKelvoTime(a.mMicroseconds + b.mMicroseconds);
  }

 private:
  uint64_t mMicroseconds = 0;
};

#endif
