/*
 * Converts pulse times in seconds to counts of 25 ns and stores them per channel with a fixed
 * offset taken off, which the getters add back. Each time setter clamps and rounds through
 * DDGLiteTimeToDAC, then subtracts its offset in CountBelow. Setting a width or a gap also runs
 * ValidateGaterRepRate, which may lengthen the gap of channel 0, so the gap read back can exceed
 * the one set.
 */
#include "DDGLiteSettings.h"

#include <cmath>

const float TDDGLiteSettings::MIN_INITIAL_DELAY = 1e-7f;
const float TDDGLiteSettings::MIN_PULSE_WIDTH = 2.5e-8f;
const float TDDGLiteSettings::MIN_INTERPULSE_DELAY = 1e-7f;
const float TDDGLiteSettings::TIME_RESOLUTION = 2.5e-8f;
const float TDDGLiteSettings::MAX_TIME = 100.0f;

TDDGLiteSettings::TDDGLiteSettings() { ValidateGaterRepRate(); }

int64_t TDDGLiteSettings::DDGLiteTimeToDAC(float t, float minimum, float maximum) {
  const float halfNs = 5e-10f;
  // A time that is not a number has no count of its own: it takes the
  // minimum, as any time below the minimum does.
  if (std::isnan(t) || minimum - t > halfNs) {
    t = minimum;
  } else if (t - maximum > halfNs) {
    t = maximum;
  }
  // The added half nanosecond keeps a float just below a whole nanosecond from losing it in the
  // floor. The count then rounds up: 100 ns gives 4, 110 ns gives 4.4 and so 5. The 100 s maximum
  // gives 4e9, which still fits 32 bits.
  const double ns = std::floor(static_cast<double>(t + halfNs) * 1e9);
  return static_cast<int64_t>(std::ceil(ns / 25.0));
}

float TDDGLiteSettings::DDGLiteDACToTime(uint64_t count) { return static_cast<float>(count) * TIME_RESOLUTION; }

// The counts carry a fixed offset (3 for the initial delay, 2 for the
// inter-pulse delay); the minimum times keep every count at least 1.
uint32_t TDDGLiteSettings::CountBelow(int64_t count, uint32_t offset) {
  return count > offset ? static_cast<uint32_t>(count - offset) : 0;
}

int TDDGLiteSettings::SetInitialDelay(uint32_t index, float seconds) {
  mui32_initialDelayDAC[index] = CountBelow(DDGLiteTimeToDAC(seconds, MIN_INITIAL_DELAY, MAX_TIME), 3);
  return 0;
}

int TDDGLiteSettings::SetPulseWidth(uint32_t index, float seconds) {
  mui32_pulseWidthDAC[index] = CountBelow(DDGLiteTimeToDAC(seconds, MIN_PULSE_WIDTH, MAX_TIME), 0);
  return ValidateGaterRepRate();
}

int TDDGLiteSettings::SetInterPulseDelay(uint32_t index, float seconds) {
  mui32_interPulseDelayDAC[index] = CountBelow(DDGLiteTimeToDAC(seconds, MIN_INTERPULSE_DELAY, MAX_TIME), 2);
  return ValidateGaterRepRate();
}

int TDDGLiteSettings::ValidateGaterRepRate() {
  const uint64_t width = mui32_pulseWidthDAC[0];
  const uint64_t gap = mui32_interPulseDelayDAC[0];
  // The period is gap + width + 2 counts, and only the gap is stretched to bring it to 800. With
  // width 1 and gap 1 the period is 4, so the gap becomes 797. The test holds width to 797 at
  // most, so the subtraction cannot wrap.
  if (width != 0 && gap + width + 2 <= 799) {
    mui32_interPulseDelayDAC[0] = static_cast<uint32_t>(798 - width);
  }
  return 0;
}

std::ostream& operator<<(std::ostream& os, const TDDGLiteSettings& s) {
  os << "muc_globalControlByte = " << static_cast<char>(s.muc_globalControlByte) << std::endl;
  for (uint32_t i = 0; i < TDDGLiteSettings::CHANNELS; ++i) {
    os << "muc_controlByte[ " << i << " ] = " << static_cast<char>(s.muc_controlByte[i]) << std::endl;
    os << "mui32_initialDelayDAC[ " << i << " ] = " << s.mui32_initialDelayDAC[i] << std::endl;
    os << "mui32_pulseWidthDAC[ " << i << " ] = " << s.mui32_pulseWidthDAC[i] << std::endl;
    os << "mui32_interPulseDelayDAC[ " << i << " ] = " << s.mui32_interPulseDelayDAC[i] << std::endl;
    os << "mui32_pulsesPerExposure[ " << i << " ] = " << s.mui32_pulsesPerExposure[i] << std::endl;
  }
  return os;
}
