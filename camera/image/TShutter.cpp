/*
 * Keeps a live shutter mode beside a remembered one, and writes and reads the settings as a
 * versioned text record.
 */
#include "TShutter.h"

#include <cstdint>

#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kShutterRecordVersion = KmfRecordIO::Version(1, 2);
}

void TShutter::SetMode(char mode) {
  if (!mDynamicShutterControl && !IsFixedMode(mode)) {
    mKeptMode = mode;
    return;
  }
  mMode = mode;
}

void TShutter::SetDynamicShutterControl(bool on) {
  if (mDynamicShutterControl && !on) {
    // From mode 5, switching control off keeps 5 and goes to 2. A later SetMode(1) takes effect,
    // yet switching control on again brings back 5.
    mKeptMode = mMode;
    if (!IsFixedMode(mMode)) mMode = 2;
  } else if (!mDynamicShutterControl && on) {
    mMode = mKeptMode;
  }
  mDynamicShutterControl = on;
}

std::ostream& operator<<(std::ostream& os, const TShutter& s) {
  os << kShutterRecordVersion << ' ' << s.mType << ' ' << s.mMode << ' ' << s.mCustomBgMode << ' ' << s.mCustomMode << ' '
     << s.mClosingTime << ' ' << s.mOpeningTime;
  return os;
}

std::istream& operator>>(std::istream& is, TShutter& s) {
  std::uint32_t version = 0;
  is >> version >> s.mType >> s.mMode >> s.mCustomBgMode >> s.mCustomMode >> s.mClosingTime;
  // Records of another version hold one time, which serves for both: a closing time of 20 also
  // gives an opening time of 20.
  s.mOpeningTime = s.mClosingTime;
  if (version == kShutterRecordVersion) is >> s.mOpeningTime;
  return is;
}
