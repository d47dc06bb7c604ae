/*
 * Implements the value types of an intensifier setup: gate and external output settings, a pulse
 * train given by period or frequency, per-frame steps, and the configuration that holds them, with
 * their comparisons and text forms. Step increments are running sums. TRunningIncrement carries
 * the sum, the frame number and a saturation flag; Next moves it one frame and CountWithin moves
 * it many, both through Step, while GetIncrement replays the series from its start.
 */
#include "ICCDConfiguration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

const uint64_t TGaterSetting::mui_minWidth = 0;
const uint64_t TGaterSetting::mui_maxWidth = 10000000000000ULL;
const uint64_t TDDGExtOutSetting::mui_minWidth = 2000;
const uint64_t TDDGExtOutSetting::mui_maxWidth = 10000000000000ULL;
const double TDDGStepSetting::MAX_COMPARE_RESIDUAL = 1e-12;

namespace {

// ceil(1e12 / f) picoseconds. A frequency that is not positive, or so small
// that the period would not fit 64 bits, gives the extreme that the period
// limits then correct, instead of an undefined conversion.
uint64_t PeriodFromFrequency(double hz) {
  // Rounding up keeps the resulting frequency from exceeding the requested one: 3 Hz gives
  // 333333333334 ps. Zero divides to infinity and is caught by the 2^64 test below; a negative or
  // NaN rate fails the first test and gets the largest value, while an infinite rate gets 0.
  double ps = std::ceil(1e12 / hz);
  if (!(ps > 0.0)) {
    return hz > 0.0 ? 0 : std::numeric_limits<uint64_t>::max();
  }
  if (ps >= 18446744073709551616.0) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(ps);
}

}  // namespace

// ---- TDDGExtOutSetting ----

TDDGExtOutSetting::TDDGExtOutSetting(uint32_t outputs)
    : mui32_noOfExternalChannels(outputs),
      mpb_enabled(outputs, 0),
      m_times(outputs),
      m_externalOutputPolarity(outputs, Positive) {}

bool TDDGExtOutSetting::operator==(const TDDGExtOutSetting& o) const {
  if (mui32_noOfExternalChannels != o.mui32_noOfExternalChannels) {
    return false;
  }
  for (uint32_t i = 0; i < mui32_noOfExternalChannels; ++i) {
    if (mpb_enabled[i] != o.mpb_enabled[i] || m_times[i] != o.m_times[i] ||
        m_externalOutputPolarity[i] != o.m_externalOutputPolarity[i]) {
      return false;
    }
  }
  return true;
}

// ---- TIOCSetting ----

TIOCSetting::TIOCSetting() {
  // Both periods start at the shortest allowed, which is the highest frequency. Inverting swaps
  // the limits: the longest period gives the lowest frequency.
  m_actualPeriod.SetU64TimePS(mui64_minPeriod);
  m_period.SetU64TimePS(mui64_minPeriod);
  md_minFrequency = 1e12 / static_cast<double>(mui64_maxPeriod);
  md_maxFrequency = 1e12 / static_cast<double>(mui64_minPeriod);
}

void TIOCSetting::SetPeriod(uint64_t ps) {
  if (ps > mui64_maxPeriod) {
    ps = mui64_maxPeriod;
  } else if (ps < mui64_minPeriod) {
    ps = mui64_minPeriod;
  }
  m_period.SetU64TimePS(ps);
}

void TIOCSetting::SetFrequency(double hz) { SetPeriod(PeriodFromFrequency(hz)); }

double TIOCSetting::GetFrequency() const { return 1e12 / static_cast<double>(m_period.GetU64TimePS()); }

void TIOCSetting::SetActualFrequency(double hz) { SetActualPeriod(PeriodFromFrequency(hz)); }

double TIOCSetting::GetActualFrequency() const {
  return 1e12 / static_cast<double>(m_actualPeriod.GetU64TimePS());
}

bool TIOCSetting::SetResolution(uint64_t ps) {
  if (ps == 0) {
    return false;
  }
  mui64_resolution = ps;
  uint64_t period = m_period.GetU64TimePS();
  // The stored period is rounded up to a multiple of ps: 1001 with a resolution of 10 leaves 1 and
  // becomes 1010. A sum that wraps is replaced by the largest value, which SetPeriod then clamps
  // to the longest period. SetPeriod itself applies only the limits, so a period set later is not
  // rounded to the resolution.
  uint64_t rest = period % ps;
  if (rest != 0) {
    uint64_t raised = period + (ps - rest);
    SetPeriod(raised < period ? std::numeric_limits<uint64_t>::max() : raised);
  }
  return true;
}

void TIOCSetting::SetMinPeriod(uint64_t ps) {
  // A period already stored is not clamped here; the new limit acts from the next SetPeriod on.
  mui64_minPeriod = ps;
  md_maxFrequency = 1e12 / static_cast<double>(ps);
}

void TIOCSetting::SetMaxPeriod(uint64_t ps) {
  mui64_maxPeriod = ps;
  md_minFrequency = 1e12 / static_cast<double>(ps);
}

bool TIOCSetting::operator==(const TIOCSetting& o) const {
  // Limits and resolution take no part, so settings with the same pulses and triggers are equal
  // even if their allowed ranges differ.
  return mui32_noOfPulses == o.mui32_noOfPulses && m_period == o.m_period && mb_enabled == o.mb_enabled &&
         mui32_actualNoOfPulses == o.mui32_actualNoOfPulses && m_actualPeriod == o.m_actualPeriod &&
         mui32_trigger == o.mui32_trigger && mui32_actualTrigger == o.mui32_actualTrigger;
}

// ---- TDDGStepSetting ----

void TDDGStepSetting::SetCoefficients(TStepMode mode, double c1, double c2) {
  if (!ValidRow(mode)) {
    return;
  }
  md_coefficients[mode][0] = c1;
  md_coefficients[mode][1] = c2;
}

void TDDGStepSetting::GetCoefficients(TStepMode mode, double& c1, double& c2) const {
  // A mode without a coefficient row leaves c1 and c2 untouched, so the caller has to preset them,
  // as the text form does.
  if (!ValidRow(mode)) {
    return;
  }
  c1 = md_coefficients[mode][0];
  c2 = md_coefficients[mode][1];
}

int64_t TDDGStepSetting::GetIncrement(uint32_t frame) const {
  // The series is replayed from frame 1, so the cost grows with frame; frames 0 and 1 give 0.
  // Linear with c1 = 100 and c2 = 10 adds 110 for frame 2 and 120 for frame 3, which then answers
  // 230. The 64-bit n lets the loop end even for the largest 32-bit frame.
  TRunningIncrement running(*this);
  int64_t increment = 0;
  for (uint64_t n = 1; n <= frame; ++n) {
    increment = running.Next();
    // Once past the top of the range every later frame answers the same.
    if (increment == std::numeric_limits<int64_t>::max()) break;
  }
  return increment;
}

// A mode without a coefficient row takes zeros, so the table is not indexed outside its rows.
TDDGStepSetting::TRunningIncrement::TRunningIncrement(const TDDGStepSetting& step)
    : m_mode(step.m_mode),
      md_c1(ValidRow(step.m_mode) ? step.md_coefficients[step.m_mode][0] : 0.0),
      md_c2(ValidRow(step.m_mode) ? step.md_coefficients[step.m_mode][1] : 0.0) {}

namespace {

// 2^63: the first double above the largest signed 64-bit value.
constexpr double kIncrementLimit = 9223372036854775808.0;

// The terms of the step modes: the term added for frame di + 1.
struct TConstantTerm {
  double c1;
  double operator()(double) const { return c1; }
};
struct TExponentialTerm {
  double c1, c2;
  double operator()(double di) const { return c1 * std::exp(di * c2); }
};
struct TLogarithmicTerm {
  double c1, c2;
  double operator()(double di) const { return c1 * std::log(di * c2); }
};
struct TLinearTerm {
  double c1, c2;
  double operator()(double di) const { return c1 + di * c2; }
};

// One frame on: frame n adds the term of frame n - 1 and answers its
// increment. A sum that passed the top of the signed range stays there; a
// step that runs below it saturates too; a step without a value (the
// logarithm of a non-positive number) moves nothing.
template <class Term>
inline int64_t Step(double& sum, uint64_t& frame, bool& saturated, const Term& term) {
  ++frame;
  if (frame < 2) return 0;
  if (!saturated) {
    // The sum keeps its fraction and only the answer is truncated: a constant 0.4 gives 0, 0 and 1
    // for frames 2 to 4.
    sum += term(static_cast<double>(frame - 1));
    saturated = sum >= kIncrementLimit;
  }
  if (saturated) return std::numeric_limits<int64_t>::max();
  // NaN passes both range comparisons unnoticed, so it is sorted out before the cast. It also
  // stays in the sum, and later frames then answer 0 too.
  if (std::isnan(sum)) return 0;
  if (sum < -kIncrementLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(sum);
}

// Frames on while they number at most last and their increments stay
// within room; the walk keeps its state in locals, so a long series costs
// little more than its additions.
template <class Term>
int64_t Walk(double& sum, uint64_t& frame, bool& saturated, const Term& term, int64_t room, int64_t last) {
  double s = sum;
  uint64_t f = frame;
  bool full = saturated;
  // A frame that exceeds room has already been stepped when the loop ends, so the state then
  // stands one frame past the count. A constant 100 from a fresh start, with room 250 and last 10,
  // passes 0, 100 and 200, returns 3 and leaves the frame at 4. Reaching last ends the loop
  // without another step.
  int64_t count = 0;
  while (count < last && Step(s, f, full, term) <= room) ++count;
  sum = s;
  frame = f;
  saturated = full;
  return count;
}

}  // namespace

int64_t TDDGStepSetting::TRunningIncrement::Next() {
  switch (m_mode) {
    case Constant: return Step(md_sum, mui64_frame, mb_saturated, TConstantTerm{md_c1});
    case Exponential: return Step(md_sum, mui64_frame, mb_saturated, TExponentialTerm{md_c1, md_c2});
    case Logarithmic: return Step(md_sum, mui64_frame, mb_saturated, TLogarithmicTerm{md_c1, md_c2});
    case Linear: return Step(md_sum, mui64_frame, mb_saturated, TLinearTerm{md_c1, md_c2});
    default: ++mui64_frame; return 0;
  }
}

int64_t TDDGStepSetting::TRunningIncrement::CountWithin(int64_t room, int64_t last) {
  // The mode is chosen once here, so the loop in Walk does not test it for each frame.
  switch (m_mode) {
    case Constant: return Walk(md_sum, mui64_frame, mb_saturated, TConstantTerm{md_c1}, room, last);
    case Exponential: return Walk(md_sum, mui64_frame, mb_saturated, TExponentialTerm{md_c1, md_c2}, room, last);
    case Logarithmic: return Walk(md_sum, mui64_frame, mb_saturated, TLogarithmicTerm{md_c1, md_c2}, room, last);
    case Linear: return Walk(md_sum, mui64_frame, mb_saturated, TLinearTerm{md_c1, md_c2}, room, last);
    default: {
      // Without a step every increment is 0.
      const int64_t count = room >= 0 ? std::max<int64_t>(last, 0) : 0;
      // Keeps the frame number as Walk would: the extra 1 is the frame that room refused, and none
      // is added when last ended the count.
      mui64_frame += static_cast<uint64_t>(count) + (count < last ? 1u : 0u);
      return count;
    }
  }
}

bool TDDGStepSetting::IsEachFrameStepUnique() const {
  // The answer comes from the coefficients alone, without evaluating terms. A zero c1 makes the
  // first three modes add nothing, whereas a linear step still moves through c2.
  const double c1 = ValidRow(m_mode) ? md_coefficients[m_mode][0] : 0.0;
  const double c2 = ValidRow(m_mode) ? md_coefficients[m_mode][1] : 0.0;
  switch (m_mode) {
    case Constant:
    case Exponential:
    case Logarithmic: return c1 != 0.0;
    case Linear: return c1 != 0.0 || c2 != 0.0;
    default: return false;
  }
}

bool TDDGStepSetting::operator==(const TDDGStepSetting& o) const {
  if (m_mode != o.m_mode) {
    return false;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 2; ++c) {
      const double a = md_coefficients[r][c];
      const double b = o.md_coefficients[r][c];
      // The difference is taken relative to b, so large and small coefficients get the same
      // tolerance. A zero a uses the plain difference, since two zeros would otherwise give 0/0.
      // The negated test below makes a NaN residual count as unequal. All four rows are compared,
      // including those the mode does not use.
      const double residual = a != 0.0 ? std::fabs((a - b) / b) : std::fabs(a - b);
      if (!(residual <= MAX_COMPARE_RESIDUAL)) {
        return false;
      }
    }
  }
  return true;
}

// ---- TICCDConfiguration ----

TICCDConfiguration::TICCDConfiguration(uint32_t externalOutputs)
    : m_external(externalOutputs), mpb_stepEnable(externalOutputs, 1) {}

void TICCDConfiguration::TCommandList::Resize(uint32_t n) {
  Clear();
  if (n == 0) {
    return;
  }
  // One entry more than n, because indexes 0 to n are all valid: a list of 3 takes 0, 1, 2 and 3.
  // Widening before the addition keeps the largest n from wrapping where size_t has 64 bits.
  entries.assign(static_cast<size_t>(n) + 1, std::string());
  count = n;
}

bool TICCDConfiguration::TCommandList::Set(uint32_t k, const char* text) {
  // The test for an empty list is needed on its own, since index 0 would pass k > count when no
  // entry exists.
  if (count == 0 || k > count || text == nullptr) {
    return false;
  }
  // Longer text is cut at MAX_COMMAND_LENGTH, and strnlen does not read beyond that many
  // characters.
  entries[k].assign(text, strnlen(text, MAX_COMMAND_LENGTH));
  return true;
}

const char* TICCDConfiguration::TCommandList::Get(uint32_t k) const {
  if (count == 0 || k > count) {
    return nullptr;
  }
  // The pointer belongs to the entry, so it holds only until that entry is set again or the list
  // is resized.
  return entries[k].c_str();
}

bool TICCDConfiguration::operator==(const TICCDConfiguration& o) const {
  if (m_gater != o.m_gater || m_external != o.m_external || m_ioc != o.m_ioc || m_delayStep != o.m_delayStep ||
      m_widthStep != o.m_widthStep || m_triggerTermination != o.m_triggerTermination ||
      mb_tessaline != o.mb_tessaline || mb_opticalWidth != o.mb_opticalWidth) {
    return false;
  }
  // The external outputs compared equal, so both have the same count.
  return mpb_stepEnable == o.mpb_stepEnable;
}

// ---- Text forms ----

std::ostream& operator<<(std::ostream& os, const TGaterSetting& s) {
  os << "Gate Delay = " << s.GetTime().delay.GetU64TimePS() << "\n";
  os << "Gate Width = " << s.GetTime().width.GetU64TimePS() << "\n";
  os << "Gate Mode  = " << static_cast<int32_t>(s.GetMode()) << "\n";
  os << "MCP Gain   = " << s.GetGain() << "\n";
  return os;
}

std::ostream& operator<<(std::ostream& os, const TDDGExtOutSetting& s) {
  os << "mui32_noOfExternalChannels = " << s.GetNumberOfExternalOutputs() << "\n";
  for (uint32_t i = 0; i < s.GetNumberOfExternalOutputs(); ++i) {
    os << "mpb_enabled[" << i << "] = " << (s.GetEnabled(i) ? 1 : 0) << "\n";
    os << "externalOutputDelay[" << i << "] = " << s.GetTime(i).delay.GetU64TimePS() << "\n";
    os << "externalOutputWidth[" << i << "] = " << s.GetTime(i).width.GetU64TimePS() << "\n";
    os << "m_externalOutputPolarity[" << i << "] = " << static_cast<int32_t>(s.GetPolarity(i)) << "\n";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const TIOCSetting& s) {
  os << "Number of IOC Pulses = " << s.GetNoOfPulses() << "\n";
  os << "Period               = " << s.GetPeriod().GetU64TimePS() << "\n";
  return os;
}

std::ostream& operator<<(std::ostream& os, const TDDGStepSetting& s) {
  os << "Step Mode   = " << static_cast<int32_t>(s.GetMode()) << "\n";
  for (int r = 0; r < 4; ++r) {
    double c[2] = {0.0, 0.0};
    s.GetCoefficients(static_cast<TDDGStepSetting::TStepMode>(r), c[0], c[1]);
    for (int k = 0; k < 2; ++k) {
      os << "step_coefficient[" << r << "][" << k << "] = " << c[k] << "\n";
    }
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const TICCDConfiguration& s) {
  // Equal text does not mean equal configurations: the width step, the trigger termination and the
  // per-output step enables are not written.
  os << s.GetGater() << s.GetExternal() << s.GetIOC() << s.GetDelayStep();
  os << "Tessaline = " << (s.GetTessalineEnabled() ? 1 : 0) << "Optical width = "
     << (s.GetOpticalWidthEnabled() ? 1 : 0) << "\n";
  return os;
}
