// Gate and integrate-on-chip timing checks of AcqData.
#include <algorithm>
#include <cmath>

#include "AcqData.h"
#include "AcquisitionMode.h"
#include "TriggerMode.h"

namespace {

// All times here are in picoseconds, so 20000 is 20 ns. TestIOC rounds periods up to whole
// multiples of kPeriodGrid.
constexpr int64_t kMinIOCDelay = 20000;
constexpr int64_t kMinExternalWidth = 2000;
constexpr int64_t kPeriodMargin = 80000;
constexpr uint64_t kPeriodGrid = 20000;
constexpr double kPicoseconds = 1e12;

// One pointer shared by all AcqData objects. While it is null, getTTLGateWidth hands widths back
// unchanged.
AcqData::TTLWidthFunction gTTLWidth = nullptr;

// The time is read as an unsigned number, so a negative delay arrives as a huge value. The cast
// makes it negative again, which lets the checks below compare sums such as delay plus increment
// with 0.
int64_t SignedPicoseconds(const TDDGTime& t) { return static_cast<int64_t>(t.GetU64TimePS()); }

void SetSigned(TDDGTime& t, int64_t ps) { t.SetU64TimePS(static_cast<uint64_t>(ps)); }

}  // namespace

void AcqData::SetTTLWidthFunction(TTLWidthFunction function) { gTTLWidth = function; }

// Reads the actual pulse count, not the requested one, so the answer depends on SetupIOC having
// stored a count before the timing checks run.
bool AcqData::isMinimumDDGDelayRequired() const {
  const TIOCSetting& ioc = mICCDConfiguration.GetIOC();
  return ioc.GetEnabled() && ioc.GetActualNoOfPulses() >= 2;
}

// Both results start at 0, so maxInc is never negative and minInc never positive: increments of
// 10, 20 and 30 give 30 and 0. With no frames both stay 0.
void AcqData::getMaxMinGateStep(const TDDGStepSetting& step, int64_t& maxInc, int64_t& minInc) const {
  maxInc = 0;
  minInc = 0;
  const int frames = getNumberInSeries();
  // One pass over the series: the increment of frame k asked afresh would
  // sum k terms, and a long series would cost the square of its length.
  TDDGStepSetting::TRunningIncrement running(step);
  for (int k = 1; k <= frames; ++k) {
    const int64_t inc = running.Next();
    maxInc = std::max(maxInc, inc);
    minInc = std::min(minInc, inc);
  }
}

// Corrects the stored settings in place, for disabled outputs too. An output follows the gate's
// increments only if its step switch is on; otherwise its plain delay and width are checked.
void AcqData::checkExternalOutputSettings(int64_t minDelayInc, int64_t minWidthInc) {
  TDDGExtOutSetting& external = mICCDConfiguration.GetExternal();
  const bool minimumDelay = isMinimumDDGDelayRequired();
  for (uint32_t i = 0; i < external.GetNumberOfExternalOutputs(); ++i) {
    __DDGTimingPair& time = external.GetTime(i);
    const bool steps = mICCDConfiguration.GetExternalOutputStepEnable(i);
    const int64_t d = SignedPicoseconds(time.delay);
    if (d < 0) SetSigned(time.delay, 0);
    // A delay of 10000 with a smallest increment of -30000 would start a frame at -20000; storing
    // 30000 moves that frame to 0.
    if (steps && d + minDelayInc < 0) SetSigned(time.delay, -minDelayInc);
    if (minimumDelay && d < kMinIOCDelay) SetSigned(time.delay, kMinIOCDelay);

    const int64_t w = SignedPicoseconds(time.width);
    if (w < kMinExternalWidth) SetSigned(time.width, kMinExternalWidth);
    // Leaves room for the narrowest frame: a width of 5000 with an increment of -4000 would shrink
    // to 1000, so 6000 is stored and that frame gets exactly 2000.
    if (steps && minWidthInc + w < kMinExternalWidth) SetSigned(time.width, kMinExternalWidth - minWidthInc);
  }
}

void AcqData::checkGateTimings(int64_t minDelayInc, int64_t minWidthInc) {
  __DDGTimingPair& gate = mICCDConfiguration.GetGater().GetTime();
  const int64_t d = SignedPicoseconds(gate.delay);
  // Because minDelayInc is at most 0, this also catches a negative delay when nothing steps, and
  // turns it into 0.
  if (d + minDelayInc < 0) SetSigned(gate.delay, -minDelayInc);
  if (isMinimumDDGDelayRequired() && d < kMinIOCDelay) SetSigned(gate.delay, kMinIOCDelay);
  const int64_t w = SignedPicoseconds(gate.width);
  if (minWidthInc + w < static_cast<int64_t>(TGaterSetting::mui_minWidth)) gate.width.SetU64TimePS(TGaterSetting::mui_minWidth);
}

uint64_t AcqData::getTTLGateWidth(uint64_t width) const {
  if (!mICCDConfiguration.GetOpticalWidthEnabled() || gTTLWidth == nullptr) return width;
  return gTTLWidth(width, b_insertionDelay ? 1 : 0, mICCDConfiguration.GetTessalineEnabled() ? 1 : 0);
}

// Finds, frame by frame, the span from the earliest start to the latest end of the gate and the
// enabled outputs, and returns the longest span plus the margin. Gate delay 20000 and width 100000
// with an output at delay 0 and width 150000 span 150000, so the result is 230000. With no frames
// the gate width stands in for the span.
int64_t AcqData::getMinPeriod() const {
  const __DDGTimingPair& gate = mICCDConfiguration.GetGater().GetTime();
  const TDDGExtOutSetting& external = mICCDConfiguration.GetExternal();
  const int64_t W = SignedPicoseconds(gate.width);
  const int64_t D = SignedPicoseconds(gate.delay);
  int64_t period = W;
  const int frames = getNumberInSeries();
  TDDGStepSetting::TRunningIncrement delays(mICCDConfiguration.GetDelayStep());
  TDDGStepSetting::TRunningIncrement widths(mICCDConfiguration.GetWidthStep());
  // Both running increments advance once per frame, used or not, so that dk and wk belong to the
  // same frame.
  for (int k = 1; k <= frames; ++k) {
    const int64_t dk = delays.Next();
    const int64_t wk = widths.Next();
    int64_t start = D + dk;
    int64_t end = D + dk + static_cast<int64_t>(getTTLGateWidth(static_cast<uint64_t>(wk + W)));
    for (uint32_t i = 0; i < external.GetNumberOfExternalOutputs(); ++i) {
      if (!external.GetEnabled(i)) continue;
      const bool steps = mICCDConfiguration.GetExternalOutputStepEnable(i);
      const int64_t ew = SignedPicoseconds(external.GetTime(i).width) + (steps ? wk : 0);
      const int64_t ed = SignedPicoseconds(external.GetTime(i).delay) + (steps ? dk : 0);
      start = std::min(start, ed);
      end = std::max(end, ed + ew);
    }
    period = std::max(period, end - start);
  }
  return period + kPeriodMargin;
}

// Returns the latest end in the series, not a period. It adds the largest delay and width
// increments even if they fall in different frames, so the end is an upper bound. maxWidth comes
// in as the widest gate and goes out as the widest of gate and enabled outputs.
uint64_t AcqData::getMaxPeriod(int64_t& earliestStart, uint64_t& maxWidth, int64_t minDelayInc, int64_t maxDelayInc,
                               int64_t maxWidthInc) const {
  const TDDGExtOutSetting& external = mICCDConfiguration.GetExternal();
  const int64_t D = SignedPicoseconds(mICCDConfiguration.GetGater().GetTime().delay);
  earliestStart = D + minDelayInc;
  int64_t end = maxDelayInc + D + static_cast<int64_t>(maxWidth);
  for (uint32_t i = 0; i < external.GetNumberOfExternalOutputs(); ++i) {
    if (!external.GetEnabled(i)) continue;
    const bool steps = mICCDConfiguration.GetExternalOutputStepEnable(i);
    const int64_t delay = SignedPicoseconds(external.GetTime(i).delay);
    const int64_t width = SignedPicoseconds(external.GetTime(i).width);
    earliestStart = std::min(earliestStart, delay + (steps ? minDelayInc : 0));
    const int64_t latestDelay = delay + (steps ? maxDelayInc : 0);
    const int64_t widest = width + (steps ? maxWidthInc : 0);
    if (widest > static_cast<int64_t>(maxWidth)) maxWidth = static_cast<uint64_t>(widest);
    end = std::max(end, latestDelay + widest);
  }
  return static_cast<uint64_t>(end);
}

// Returns the part of the exposure left after the first pulse's end, which bounds how many more
// pulses fit. The shutter closing time or the row shift time is first added to end, except in fast
// kinetics.
uint64_t AcqData::getExposureTime(uint64_t width, uint64_t& end) {
  const bool fastKinetics = mode == kAcqModeFastKinetics;
  const double seconds = fastKinetics ? FKExposureTime : exposure_time;
  const uint64_t exposure = seconds > 0 ? static_cast<uint64_t>(seconds * kPicoseconds) : 0;
  if (!fastKinetics) {
    if (readout_mode != 0 && Gatrix != 0)
      end += static_cast<uint64_t>(static_cast<double>(shutter.GetClosingTime()) * kPicoseconds);
    if (readout_mode == 0 && trigger_source != kTriggerExternal)
      end += static_cast<uint64_t>(static_cast<double>(no_vertical_pixels) * data_v_shift_speed * kPicoseconds);
  }
  // The pulse does not fit, so the exposure is stretched to reach its end: 3e7 ps against an
  // exposure of 10 us makes it 30 us. The user's copy changes with it, and the pulse width is
  // returned instead of a remainder.
  if (end > exposure) {
    const float lengthened = static_cast<float>(static_cast<double>(end) / kPicoseconds);
    if (fastKinetics) {
      FKExposureTime = lengthened;
      mUserTimes.FKExposure = lengthened;
    } else {
      exposure_time = lengthened;
      mUserTimes.Exposure = lengthened;
    }
    return width;
  }
  return exposure - end;
}

void AcqData::setIOCTrigger() {
  TIOCSetting& ioc = mICCDConfiguration.GetIOC();
  const bool noStep = mICCDConfiguration.GetDelayStep().GetMode() == TDDGStepSetting::NoStep ||
                      mICCDConfiguration.GetWidthStep().GetMode() == TDDGStepSetting::NoStep;
  // A nonzero DumpMode rules the trigger out only when delay and width both step.
  const bool inEffect = ioc.GetEnabled() && ioc.GetNoOfPulses() != 0 && trigger_source == kTriggerExternal &&
                        mode != kAcqModeFastKinetics && (DumpMode == 0 || noStep);
  ioc.SetActualTrigger(inEffect ? ioc.GetTrigger() : 0);
}

// The order matters: the increments feed the two checks, which may rewrite delays and widths, and
// the period and end times must be computed from the corrected values.
void AcqData::GetIOCRange(uint64_t& exposureLeft, int64_t& earliestStart, int64_t& minPeriod) {
  int64_t maxDelayInc = 0, minDelayInc = 0, maxWidthInc = 0, minWidthInc = 0;
  getMaxMinGateStep(mICCDConfiguration.GetDelayStep(), maxDelayInc, minDelayInc);
  getMaxMinGateStep(mICCDConfiguration.GetWidthStep(), maxWidthInc, minWidthInc);
  checkExternalOutputSettings(minDelayInc, minWidthInc);
  checkGateTimings(minDelayInc, minWidthInc);
  minPeriod = getMinPeriod();
  const int64_t gateWidth = SignedPicoseconds(mICCDConfiguration.GetGater().GetTime().width);
  uint64_t maxWidth = getTTLGateWidth(static_cast<uint64_t>(maxWidthInc + gateWidth));
  uint64_t end = getMaxPeriod(earliestStart, maxWidth, minDelayInc, maxDelayInc, maxWidthInc);
  exposureLeft = getExposureTime(maxWidth, end);
  setIOCTrigger();
}

void AcqData::TestIOC(double maxFrequency, unsigned& maxPulses, double& frequency) {
  uint64_t exposureLeft = 0;
  int64_t earliestStart = 0, minPeriod = 0;
  GetIOCRange(exposureLeft, earliestStart, minPeriod);

  // Read only after GetIOCRange, which may have lengthened the exposure.
  const double exposure = mode == kAcqModeFastKinetics ? FKExposureTime : exposure_time;
  const double fMin = exposure > 0 ? 1.0 / exposure : 0.0;
  double fMax = kPicoseconds / static_cast<double>(std::max<int64_t>(minPeriod, 1));
  // The lower bound is one pulse per exposure. maxFrequency is applied last, so it wins even over
  // that bound.
  fMax = std::min(std::max(fMax, fMin), maxFrequency);
  if (frequency < fMin) frequency = fMin;
  if (frequency > fMax) frequency = fMax;

  // The period is rounded up, never down, so that the frequency it gives
  // stays within the limit.
  uint64_t period = static_cast<uint64_t>(std::max<int64_t>(minPeriod, 0));
  if (frequency > 0) {
    const double wanted = std::ceil(kPicoseconds / frequency);
    // A double this large may not fit in 64 bits, and converting it would be undefined. Half the
    // maximum leaves room for the rounding below.
    if (wanted > static_cast<double>(period)) period = wanted >= 1.8e19 ? UINT64_MAX / 2 : static_cast<uint64_t>(wanted);
  }
  // For example, 3 MHz asks for 333334 ps, which becomes 340000 ps, or about 2.94 MHz.
  period = (period + kPeriodGrid - 1) / kPeriodGrid * kPeriodGrid;
  if (period == 0) period = kPeriodGrid;
  frequency = kPicoseconds / static_cast<double>(period);
  // One pulse at the start plus one for each whole period in the remainder: 1000000 ps left at
  // 340000 ps gives 2 + 1 = 3.
  maxPulses = static_cast<unsigned>(exposureLeft / period + 1);
}

// The requested count is stored first because the delay checks inside TestIOC read the actual
// count. Those checks adjust timings and exposure even when IOC is disabled; only the final count
// and frequency are then left unset.
void AcqData::SetupIOC(double maxFrequency) {
  TIOCSetting& ioc = mICCDConfiguration.GetIOC();
  ioc.SetActualNoOfPulses(ioc.GetNoOfPulses());
  double frequency = ioc.GetFrequency();
  unsigned maxPulses = 0;
  TestIOC(maxFrequency, maxPulses, frequency);
  if (!ioc.GetEnabled()) return;
  unsigned pulses = ioc.GetNoOfPulses();
  // A request of 0 means as many pulses as fit.
  if (pulses == 0 || pulses > maxPulses) pulses = maxPulses;
  ioc.SetActualNoOfPulses(pulses);
  ioc.SetActualFrequency(frequency);
}
