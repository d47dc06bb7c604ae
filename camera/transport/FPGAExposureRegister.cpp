/*
 * Turns requested exposure times in seconds into the integer scales and counts of a set of
 * registers, and encodes them as bytes. The constructor does the computing in a fixed order: the
 * longest request decides the scales, the exposures are rounded to whole steps, and the delays are
 * then derived from the rounded exposures. Adjusted times go straight into the caller's array. The
 * const Get methods afterwards report or encode from that stored state, so their order does not
 * matter.
 */
#include "FPGAExposureRegister.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLongestExposure = 32768.0f;
constexpr uint8_t kExposureScaleRegister = 0xF6;
constexpr uint8_t kExposureRegister = 0xF7;
constexpr uint8_t kDelayScaleRegister = 0xF4;
constexpr uint8_t kDelayRegister = 0xF5;
constexpr uint8_t kMinExternalExposureRegister = 0xF3;

}  // namespace

TFPGAExposureRegister::TFPGAExposureRegister(int mode, int count, float* requested, float* adjusted,
                                             float clockPeriodNs, float, float readoutTime,
                                             bool delaysFromNextExposure, bool variableScaleLayout,
                                             float minimumExposure, float defaultDelay)
    : mMode(mode),
      mCount(std::max(count, 0)),
      mRequested(requested),
      mAdjusted(adjusted),
      mClockPeriod(clockPeriodNs),
      mReadoutTime(readoutTime),
      mTick(static_cast<float>(static_cast<double>(clockPeriodNs) * 1e-9)),
      mMinimumExposure(minimumExposure),
      mBytesPerScale(variableScaleLayout ? 2 : 4),
      mBytesPerExposure(variableScaleLayout ? 4 : 2),
      mFixedLayout(!variableScaleLayout) {
  // With either array missing the count becomes 0, so no loop below touches a pointer and the
  // modulo by mCount is never reached.
  if (mRequested == nullptr || mAdjusted == nullptr) mCount = 0;
  float longest = 0.0f;
  for (int i = 0; i < mCount; ++i) {
    mAdjusted[i] = mRequested[i];
    longest = std::max(longest, mRequested[i]);
  }
  mExposureScale = SmallestScale(longest);
  mExposureStep = static_cast<float>(mExposureScale) * mTick;
  // A derived delay is at most the readout time, so a scale that covers longest plus readout
  // leaves room for it.
  mDelayScale = SmallestScale(longest + mReadoutTime);
  mDelayStep = static_cast<float>(mDelayScale) * mTick;

  float minimum = 0, maximum = 0;
  Range(mExposureScale, &minimum, &maximum);
  const double perCount = static_cast<double>(mExposureScale) * mClockPeriod * 1e-9;
  mExposureCounts.assign(mCount, 0);
  for (int i = 0; i < mCount; ++i) {
    // If the minimum exceeds the maximum, the maximum wins.
    const float clamped = std::min(std::max(mAdjusted[i], minimum), maximum);
    const uint32_t n = Round(clamped, mExposureStep, mBytesPerExposure);
    // The caller sees the time the count really gives. With a 10 ns clock and fixed scale 1062, a
    // step is 10.62 µs; a request of 0.01 s gives 941.6, rounded to 942, and is reported as about
    // 0.010004 s.
    mAdjusted[i] = static_cast<float>(std::fabs(n * perCount));
    mExposureCounts[i] = Round(mAdjusted[i], mExposureStep, mBytesPerExposure);
  }

  const double perDelayCount = static_cast<double>(mDelayScale) * mClockPeriod * 1e-9;
  mDelays.assign(mCount, defaultDelay);
  mDelayCounts.assign(mCount, 0);
  for (int i = 0; i < mCount; ++i) {
    if (delaysFromNextExposure && mMode != 2) {
      // Needs the next exposure already rounded, hence the separate loop; the last entry wraps to
      // the first. A readout of 0.03 s before an exposure of 0.01 s gives 0.02 s, and before 0.05
      // s gives 0.
      const float next = mAdjusted[(i + 1) % mCount];
      mDelays[i] = std::max(mReadoutTime - next, 0.0f);
    }
    const uint32_t n = Round(mDelays[i], mDelayStep, mBytesPerExposure);
    mDelays[i] = static_cast<float>(std::fabs(n * perDelayCount));
    // The extra tick raises the count by one at scale 1, where a step is one tick, but vanishes in
    // the rounding at a scale such as 1062. mDelays does not include it.
    mDelayCounts[i] = Round(mDelays[i] + mTick, mDelayStep, mBytesPerExposure);
  }
}

void TFPGAExposureRegister::Range(uint32_t scale, float* minimum, float* maximum) const {
  const float step = static_cast<float>(scale) * mTick;
  *minimum = std::max(step, mMinimumExposure);
  const double most = static_cast<double>(Highest(mBytesPerExposure)) * step;
  *maximum = most > kLongestExposure ? kLongestExposure : static_cast<float>(most);
}

uint32_t TFPGAExposureRegister::SmallestScale(float longest) const {
  if (mFixedLayout) {
    // The comparisons are strict, so exactly 0.065536 s already takes the next scale.
    if (longest < 0.065536f) return 1062;
    if (longest < 65.536f) return 106250;
    return 106250000;
  }
  const uint64_t highest = Highest(mBytesPerScale);
  uint32_t scale = 1;
  // Doubles the scale until the longest time fits. With a 10 ns clock and a highest count of
  // 4294967295, scale 1 reaches about 42.9 s and scale 2 about 85.9 s, so 100 s ends at 4.
  for (;;) {
    float minimum = 0, maximum = 0;
    Range(scale, &minimum, &maximum);
    if (!(longest > maximum)) break;
    // When even the highest scale cannot express the time, the last scale
    // tried stands (its exposures are clamped to its range).
    if (uint64_t{scale} * 2 > highest) break;
    scale *= 2;
  }
  return scale;
}

uint32_t TFPGAExposureRegister::Round(float time, float step, int bytes) const {
  if (!(step > 0.0f)) return 0;
  const double count = std::floor(static_cast<double>(time / step) + 0.5);
  // Written as a negation so that NaN also yields 0 and never reaches the integer cast.
  if (!(count > 0.0)) return 0;
  // A count is never wider than its register.
  return static_cast<uint32_t>(std::min(count, static_cast<double>(Highest(bytes))));
}

void TFPGAExposureRegister::PutLittleEndian(unsigned char* out, uint64_t value, int bytes) {
  // Lowest byte first whatever the host's byte order: 1062 in four bytes becomes 26 04 00 00 in
  // hexadecimal.
  for (int b = 0; b < bytes; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
}

void TFPGAExposureRegister::GetMinMaxExpForScale(float* minimum, float* maximum) const {
  float lo = 0, hi = 0;
  Range(mExposureScale, &lo, &hi);
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
}

void TFPGAExposureRegister::GetExposureScaleValuesForReg(unsigned char* bytes) const {
  bytes[0] = kExposureScaleRegister;
  PutLittleEndian(bytes + 1, mMode == 2 ? 0 : mExposureScale, mBytesPerScale);
  // The buffer needs mBytesPerScale + 2 bytes: register number, scale and this closing zero.
  bytes[1 + mBytesPerScale] = 0;
}

int TFPGAExposureRegister::GetExposureValuesForReg(unsigned char* bytes) const {
  bytes[0] = kExposureRegister;
  for (int i = 0; i < mCount; ++i)
    PutLittleEndian(bytes + 1 + i * mBytesPerExposure, mMode == 2 ? 0 : mExposureCounts[i], mBytesPerExposure);
  // The closing zero follows the last count, so the buffer needs mCount * mBytesPerExposure + 2
  // bytes.
  bytes[1 + mCount * mBytesPerExposure] = 0;
  return 1;
}

void TFPGAExposureRegister::GetExposureDelayScaleValuesForReg(unsigned char* bytes) const {
  bytes[0] = kDelayScaleRegister;
  PutLittleEndian(bytes + 1, mMode == 2 ? 0 : mDelayScale, mBytesPerScale);
  bytes[1 + mBytesPerScale] = 0;
}

int TFPGAExposureRegister::GetExposureDelayValuesForReg(unsigned char* bytes) const {
  bytes[0] = kDelayRegister;
  // No closing zero is written here, unlike in GetExposureValuesForReg.
  for (int i = 0; i < mCount; ++i) PutLittleEndian(bytes + 1 + i * mBytesPerExposure, mDelayCounts[i], mBytesPerExposure);
  return 1;
}

int TFPGAExposureRegister::GetByteForMinExternalExposure(unsigned int microseconds, unsigned char* bytes) const {
  // A zero tick gives 0 instead of a division by zero. The cast below drops fractions: 10 µs at a
  // 10 ns clock is 1000 ticks.
  const double ticks = mTick > 0.0f ? static_cast<double>(microseconds) * 1e-6 / mTick : 0.0;
  const uint32_t n = static_cast<uint32_t>(std::min(ticks, 4294967295.0));
  bytes[0] = kMinExternalExposureRegister;
  PutLittleEndian(bytes + 1, n, 2);
  return 3;
}
