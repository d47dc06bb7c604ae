// The timing model proper: construction over a slot's settings, the readout
// time of its pattern, the minimum times, the answer record and the
// keep-clean counts. Cameras of the EMCCD family ask the slot's pattern
// generator for most figures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "CameraModeChecker.h"
#include "KelvoLog.h"
#include "PatternGenerator.h"

namespace {

// The pattern generator's figures are asked from loop block 32 on, over all
// sections.
constexpr int kFigureLevel = 32;
// Serves twice in GetMinimumShutterTime: added to the opening time, and as the least value that
// method returns outside the EMCCD branch.
constexpr float kShutterMargin = 0.001f;

// Gives null for an invalid slot. Callers test for it and mostly go on with a figure of 0, so a
// model without a generator still answers.
TPatternGenerator* Generator(int slot) { return ValidSlot(slot) ? &patternGenerator[slot] : nullptr; }

// The even tick count at or above t.
int EvenTicks(float t) {
  // ToMillisecond returns ticks of the current rate, whatever its name says. 7 ticks become (8 /
  // 2) * 2 = 8, while 8 stays (9 / 2) * 2 = 8 by integer division.
  const int k = AcqTimings::ToMillisecond(t);
  return ((k + 1) / 2) * 2;
}

}  // namespace

// The order of the steps counts: leftDummyColumns, exposureFloor and chooseTickRate read members
// set above them, and retime needs the detector, the shift times and the sub-images in place.
AcqTimings::AcqTimings(AcqData& data, int slot) : mSlot(slot) {
  mAcqMode = data.mode;
  mReadMode = data.readout_mode;
  mHeadLeftDummy = data.mHeadDummyPixels[1];
  mEMRegisterSize = data.mEMCCDRegisterSize;
  // leftDummyColumns reads mReadMode, mHeadLeftDummy and mEMRegisterSize, so those three are
  // assigned before this line.
  mDetector = {data.no_horizontal_pixels, data.no_vertical_pixels, data.top_dummy_pixels,
               data.bottom_dummy_pixels, leftDummyColumns(),       data.right_dummy_pixels};
  mTrigger = data.trigger_source;
  // At least 1, because the cycle sums use mAccumulations - 1 on an unsigned value; 0 would wrap
  // to a huge count.
  mAccumulations = data.no_of_accumulations > 0 ? static_cast<unsigned>(data.no_of_accumulations) : 1u;
  mSeriesLength = data.number_in_series > 0 ? static_cast<unsigned>(data.number_in_series) : 1u;
  mFKRows = data.FKRows;
  mFKTracks = data.FKTracks;
  mExposure = data.exposure_time;
  mSecondExposure = data.mDualExposureTime2;
  mDelay = data.delay;
  mAccumulateCycle = data.accumulate_cycle_time;
  mKineticCycle = data.kinetic_cycle_time;
  mFKExposure = data.FKExposureTime;
  mFKVerticalShift = data.FKVerticalShift;
  mShutterClosing = data.shutter.GetClosingTime();
  mShutterOpening = data.shutter.GetOpeningTime();
  mShutterFreqLimit = data.shutter.GetFreqLimit();
  mShutterFreqLimitEnabled = data.shutter.IsFreqLimitEnabled();
  mDummyPixelShift = data.dummy_h_shift_speed;
  mDummyRowShift = data.dummy_v_shift_speed;
  mDataPixelShift = data.data_h_shift_speed;
  mDataRowShift = data.data_v_shift_speed;
  mRowToRegister = data.vertical_horizontal_time;
  mFastBinning = data.mbFastBinning;
  // Speed of the second and later columns of a group. Without fast binning it equals the data
  // speed, and SetPixelReadoutTime keeps the two equal.
  mBinnedPixelShift = mFastBinning ? data.mBinHShiftSpeed : data.data_h_shift_speed;
  mSlowVerticalFactor = data.FakeSlowVerticalSpeedFactor;
  if (mSlowVerticalFactor < 1) {
    // The factor stretches every row; 0 or less is no valid setting.
    KELVO_LOG(KelvoLog::warning, "Params: SlowVerticalSpeedFactor[ %d ] invalid, 1 used", mSlowVerticalFactor);
    mSlowVerticalFactor = 1;
  }
  mSystemOperation = data.SystemOperation;
  mRegisterMode = data.RegisterMode;
  mKeepCleanMode = data.DumpMode;
  mEMCCD = data.bFalcor;
  mIntensified = data.Gatrix != 0;
  mFTCrop = data.crop.IsCropModeEnabled() && data.ChipType == 1;
  mBroltAvailable = data.mbBroltAvailable;
  mFPGAExtTrigFT = data.mbFPGAExtTrigFTAvailable;
  mFTCropActive = data.IsFTCropModeEnabled();
  mHardwareContinuousMode = data.GetHardwareContinuousMode();
  mAdvancedTriggerModeState = data.mAdvancedTriggerModeState;
  // Depends on the trigger, the read mode, the family and the exposure, so SetExposureTime and
  // modesChanged work it out again.
  mExposureFloor = exposureFloor();
  if (data.sub_images != nullptr && data.no_subimages > 0)
    mSubImages.assign(data.sub_images, data.sub_images + data.no_subimages);

  chooseTickRate(data);
  retime();
  refreshModeFlags();
}

// The EM register lies between the sensor and the output except in image
// mode, where the head reads the conventional register.
int AcqTimings::leftDummyColumns() const { return mHeadLeftDummy + (mReadMode != 4 ? mEMRegisterSize : 0); }

// Full vertical binning under an internal or external-start trigger needs no
// shutter time of its own.
float AcqTimings::exposureFloor() const {
  // The floor falls to a token value here, so GetMinimumCycleTime and GetTimings bring in the
  // requested exposure themselves for this case. Elsewhere the floor is the request.
  if (internalOrExternalStart() && fullVerticalBinning()) return mEMCCD ? 0.00001f : 0.001f;
  return mExposure;
}

// Sets how many ticks make up one second, and so the grain of RoundToMillisecond: 1000 gives steps
// of 0.001, 100000 steps of 0.00001. The first matching case wins, so the order of the tests is
// part of the rule.
void AcqTimings::chooseTickRate(const AcqData& data) {
  double rate = 1000;
  if (data.SystemOperation == 2)
    rate = 10000;
  else if (data.no_vertical_pixels == 1)
    rate = 10000000;
  else if (std::strstr(data.mHeadModel, "Mirela") != nullptr || std::strstr(data.mHeadModel, "Ultra") != nullptr)
    rate = 1000000;
  else if (mFTCrop || data.IsRegisterPack())
    rate = 10000000;
  else if (data.bFalcor)
    rate = 100000;
  // Stands outside the chain on purpose of order: it replaces whichever rate was chosen above.
  if (data.MultiTrackMode == 255) rate = 1000000;  // the fixed Ferrovale region
  SetTickRate(rate);
}

// Fills the shared pattern buffer that GetReadTime walks next. The result is kept in
// mPatternValid, which SetReadPattern hands to its caller.
void AcqTimings::buildPattern() {
  const int f = mSlowVerticalFactor;
  const int count = static_cast<int>(mSubImages.size());
  if (f == 1) {
    mPatternValid = storeReadPattern(mDetector, count, mSubImages.data(), static_cast<int>(mReadMode), mAcqMode);
    return;
  }
  // A slow vertical clock reads every row f times: the geometry is stretched
  // in a copy, the sub-images stay as they were given.
  DetectorInfo stretched = mDetector;
  // Only rows are stretched; the widths and side columns stay, since the factor concerns the
  // vertical clock alone.
  stretched.height *= f;
  stretched.topDummy *= f;
  stretched.bottomDummy *= f;
  std::vector<TSubImage> subs = mSubImages;
  for (TSubImage& s : subs) {
    s.top *= f;
    s.vertical_bin *= f;
    // Rows count from 1 with both ends included, so the bottom moves to the first of its f copies
    // and the top to the last. With f = 2, row 5 alone becomes rows 9 to 10, and rows 1 to 100
    // become 1 to 200.
    s.bottom = (s.bottom - 1) * f + 1;
  }
  mPatternValid = storeReadPattern(stretched, count, subs.data(), static_cast<int>(mReadMode), mAcqMode);
}

// The pattern is built anew rather than taken from the process-wide buffer,
// which a model of another slot may have filled since.
void AcqTimings::retime() {
  // Must come first: GetReadTime reads the buffer filled here. Call retime after a change to the
  // geometry, the shift times or the sub-images, or the stored times go stale.
  buildPattern();
  mReadTime = GetReadTime();
  mVerticalDumpTime = GetVerticalDumpTime();
  mExternalDumpTime = GetExternalDumpTime();
  UpdateTimings();
}

void AcqTimings::refreshModeFlags() {
  // The answers are stored, so they must be refreshed when the trigger or a mode changes.
  // GetMinimumExposureTime picks its generator call by them.
  const TCameraModeChecker checker(mBroltAvailable, mHardwareContinuousMode, mAcqMode, mTrigger, mReadMode,
                                   mAdvancedTriggerModeState, mFPGAExtTrigFT, mFTCropActive);
  mBroltActive = checker.CheckForBroltModeActive();
  mContinuousActive = checker.CheckForContinuousModeActive();
}

float AcqTimings::GetDummyShiftTime(int n) const {
  // The first column goes at the dummy speed and the other n - 1 at the binned speed: 5 columns
  // cost one dummy shift and four binned ones. A count of 0 still costs one shift.
  return mDummyPixelShift + (n < 2 ? 0.0f : static_cast<float>(n - 1) * mBinnedPixelShift);
}

float AcqTimings::GetDataShiftTime(int n) const {
  return mDataPixelShift + (n < 2 ? 0.0f : static_cast<float>(n - 1) * mBinnedPixelShift);
}

// Walks the pattern band by band. A band holds the rows to dump, a repeat count, the vertical
// binning, triples for the columns, and a closing word. Besides the total it sets mFirstDumpTime
// and mFirstRowTime, which stay -1 when no band is read.
float AcqTimings::GetReadTime() {
  int n = 0;
  const unsigned* p = GetReadPattern(&n);
  float total = 0;
  mFirstDumpTime = -1;
  mFirstRowTime = -1;
  bool firstBand = true;
  int i = 0;
  while (i < n) {
    const unsigned d = p[i++];
    // The end mark is tested before the word is used as a row count, else it would be timed as a
    // huge dump.
    if ((d & kPatternEnd) == kPatternEnd) break;
    // Dumping costs the row shifts, one transfer to the register and one clearing of the register.
    // With no rows to dump, all three drop out.
    const float dump = d == 0 ? 0.0f
                              : static_cast<float>(d) * mDummyRowShift + mRowToRegister +
                                    GetDummyShiftTime(mDetector.width + mDetector.leftDummy);
    // A band cut short ends the walk before the next two reads would leave the buffer.
    if (i + 2 > n) break;
    const unsigned repeat = p[i++];
    const unsigned vbin = p[i++];
    float row = static_cast<float>(vbin) * mDataRowShift + mRowToRegister;
    // The first band's figures cover its dump and one row, without the repeat count. The
    // frame-transfer minimums and FTExposureTime are built on them.
    if (firstBand) {
      mFirstDumpTime = dump;
      mFirstRowTime = row + dump;
      firstBand = false;
    }
    // A triple is a skip, a number of groups and a group width. {10, 100, 4} costs one shift over
    // 10 columns plus 100 shifts over 4 columns.
    while (i + 3 <= n && (p[i] & kPatternBandEnd) == 0) {
      row += GetDataShiftTime(static_cast<int>(p[i])) +
             static_cast<float>(p[i + 1]) * GetDataShiftTime(static_cast<int>(p[i + 2]));
      i += 3;
    }
    // The closing word carries the count of trailing columns beside its flag, so the flag is
    // masked off before the count is timed.
    if (i < n && (p[i] & kPatternBandEnd) != 0) row += GetDummyShiftTime(static_cast<int>(p[i++] & ~kPatternBandEnd));
    // The dump happens once per band, the row time once per repeat.
    total += static_cast<float>(repeat) * row + dump;
  }
  return total;
}

// Shifts the whole height and the bottom dummy rows without clearing the register in between.
// mDetector is unstretched, so the slow clock factor is applied here.
float AcqTimings::GetVerticalDumpTime() const {
  return static_cast<float>(mSlowVerticalFactor) * mDummyRowShift *
         static_cast<float>(mDetector.bottomDummy + mDetector.height);
}

float AcqTimings::GetExternalDumpTime() const {
  // Keep-clean mode 1 spends no time here, which shortens the cycles of triggers other than
  // internal and external start.
  if (mKeepCleanMode == 1) return 0;
  return static_cast<float>(mDetector.bottomDummy + mDetector.height) *
         (mRowToRegister + mDummyPixelShift + mDummyRowShift) * static_cast<float>(mSlowVerticalFactor);
}

float AcqTimings::GetCleanRegisterTime() const {
  // Register mode 1 takes the clearing out of the keep-clean time and out of the minimum shutter
  // time.
  if (mRegisterMode == 1) return 0;
  return GetDummyShiftTime(mDetector.width + mDetector.leftDummy + mDetector.rightDummy) + mRowToRegister;
}

// For the EMCCD family a missing or non-positive figure becomes 1.0, so the result stays usable as
// a step. For system operation 2 the time is lifted to an even tick count: at 10000 ticks per
// second, 7 ticks become 8, or 0.0008.
float AcqTimings::GetKeepCleanTime() {
  if (mEMCCD) {
    TPatternGenerator* pg = Generator(mSlot);
    const float t = pg != nullptr ? pg->GetKeepCleanTime(kFigureLevel, "") : 0.0f;
    return t <= 0 ? 1.0f : t;
  }
  const float t = mVerticalDumpTime + GetCleanRegisterTime();
  if (mSystemOperation == 2) return static_cast<float>(EvenTicks(t) / GetTickRate());
  return t;
}

// One keep-clean, never shorter than one tick: the cycle stepping below must
// always advance.
float AcqTimings::keepCleanStep() {
  // The result is a divisor in cycleWithResetCompensation and keepCleans, so a time that converts
  // to 0 ticks is replaced by one tick.
  const float k = GetKeepCleanTime();
  return ToMillisecond(k) >= 1 ? k : static_cast<float>(1.0 / GetTickRate());
}

float AcqTimings::GetMinimumShutterTime() {
  if (mEMCCD) {
    TPatternGenerator* pg = Generator(mSlot);
    return pg != nullptr ? pg->GetMinimumExposureTime(0) : 0.0f;
  }
  // With a shutter, the closing time already covers part of the register clearing, but the shutter
  // must also open fully. Clearing 0.005, closing 0.02 and opening 0.01 give the larger of -0.015
  // and 0.011, so 0.011.
  float t;
  if (frameTransferMode())
    t = mReadTime - mFirstDumpTime;
  else if (fullVerticalBinning() && !internalOrExternalStart())
    t = GetCleanRegisterTime();
  else
    t = max(GetCleanRegisterTime() - mShutterClosing, mShutterOpening + kShutterMargin);
  return t < kShutterMargin ? kShutterMargin : t;
}

float AcqTimings::GetMinimumExposureTime() {
  // The value is kept until mRecomputeMinExposure is set again. A new setter that touches an input
  // must see to that, or the old minimum is returned.
  if (!mRecomputeMinExposure) return mMinExposure;
  float t;
  if (mEMCCD) {
    TPatternGenerator* pg = Generator(mSlot);
    // Set beforehand so that a slot without a generator yields 0.
    t = 0;
    if (pg != nullptr) {
      if (mContinuousActive || mBroltActive)
        pg->GetObixMinimumRecomendedExposure(&t);
      else
        t = pg->GetMinimumExposureTime(0);
    }
  } else if (mSystemOperation == 2) {
    // The readout in even ticks, doubled for triggers other than internal and external start: 7
    // ticks give 8 or 16.
    const int k = EvenTicks(mReadTime);
    t = static_cast<float>((internalOrExternalStart() ? k : 2 * k) / GetTickRate());
  } else if (frameTransferMode()) {
    // The first dump is left out here and added back by GetMinimumCycleTime. A readout of 0.05
    // with a first dump of 0.01 allows an exposure of 0.04 and a cycle of 0.05.
    t = mReadTime - mFirstDumpTime;
  } else if (!fullVerticalBinning()) {
    t = GetMinimumShutterTime();
  } else if (internalOrExternalStart()) {
    t = mReadTime;
  } else {
    t = GetCleanRegisterTime();
  }
  mMinExposure = t;
  mRecomputeMinExposure = false;
  return t;
}

float AcqTimings::CheckForShutterFreqLimit(float t) const {
  // The limit is a frequency, so its inverse is the shortest cycle: 20 allows none below 0.05. A
  // limit of 0 means none and must not reach the division.
  if (mShutterFreqLimitEnabled && mShutterFreqLimit != 0) return max(t, 1.0f / mShutterFreqLimit);
  return t;
}

// GetTimings and the setters ask with the shutter limit applied, the keep-clean counts without it.
// The wait that the limit adds thus counts as a gap to fill with keep-cleans.
float AcqTimings::GetMinimumCycleTime(bool applyShutterLimit) {
  const float e = max(GetMinimumShutterTime(), mExposureFloor);
  if (mEMCCD) {
    TPatternGenerator* pg = Generator(mSlot);
    const float c = pg != nullptr ? pg->GetMinimumCycleTime(mExposure, mSecondExposure) : 0.0f;
    return applyShutterLimit && !frameTransferMode() ? CheckForShutterFreqLimit(c) : c;
  }
  if (frameTransferMode()) {
    // Under an external trigger the requested exposure plays no part in the frame-transfer cycle,
    // only the minimum does.
    const float shutter = mTrigger == kExternal ? GetMinimumShutterTime() : e;
    return RoundToMillisecond(mFirstDumpTime + shutter);
  }
  if (internalOrExternalStart()) {
    if (fullVerticalBinning()) return max(GetMinimumExposureTime(), mExposure);
    // Only the exposure is rounded to ticks; the other parts are added as they are. Here the dump
    // is mVerticalDumpTime, while other triggers use mExternalDumpTime, which the keep-clean mode
    // can bring to 0.
    const float c = RoundToMillisecond(e) + mShutterClosing + mReadTime + mVerticalDumpTime;
    return applyShutterLimit ? CheckForShutterFreqLimit(c) : c;
  }
  if (fullVerticalBinning()) {
    if (mSystemOperation == 2) return max(GetMinimumExposureTime(), mExposure);
    return RoundToMillisecond(e) + mReadTime + mExternalDumpTime;
  }
  const float c = RoundToMillisecond(e) + mShutterClosing + mReadTime + mExternalDumpTime;
  return applyShutterLimit ? CheckForShutterFreqLimit(c) : c;
}

void AcqTimings::pgTimings(float* exposure, float* accumulate, float* kinetic) {
  *exposure = *accumulate = *kinetic = 0;
  // The generator's fourth figure is required by the call and dropped.
  float fourth = 0;
  if (TPatternGenerator* pg = Generator(mSlot))
    pg->GetTimings(exposure, accumulate, kinetic, &fourth, kFigureLevel, "");
}

// Lengthens the cycle of an intensified camera by whole keep-cleans until the reset compensation
// fits. A cycle of 0.010 with compensation 5 must reach 0.015; steps of 0.002 round 2.5 up to 3
// and give 0.016.
float AcqTimings::cycleWithResetCompensation(float c0) {
  if (!mIntensified) return c0;
  const double target = static_cast<double>(c0) + GetGatrixIOCResetCompensation() / 1000.0;
  double c = c0;
  if (c < target) {
    const double step = keepCleanStep();
    c += std::ceil((target - c) / step) * step;
  }
  return static_cast<float>(c);
}

// The cycle c (with the minimum exposure m under full vertical binning)
// lengthened by whole keep-cleans until it covers the requested cycle.
float AcqTimings::cycleAgainstRequest(float c, float m, float requested) {
  const int64_t cycleTicks = ToMillisecond(c);
  // A negative request counts as 0, so the cycle comes back merely rounded.
  const int64_t wanted = std::max(ToMillisecond(requested), 0);
  if (cycleTicks >= wanted) return RoundToMillisecond(c);
  int64_t ticks = cycleTicks + (fullVerticalBinning() ? ToMillisecond(m) : 0);
  if (!frameTransferMode() && ticks < wanted) {
    // The step is at least 1 tick, as it divides below. With 10 ticks, 25 wanted and a step of 4,
    // the shortfall of 15 rounds up to 4 steps and gives 26. The 64-bit sums leave room for large
    // requests.
    const int64_t step = std::max(ToMillisecond(GetKeepCleanTime()), 1);
    ticks += (wanted - ticks + step - 1) / step * step;
  }
  return RoundToMillisecond(static_cast<float>(static_cast<double>(ticks) * (1.0 / GetTickRate())));
}

// Turns requests into the times in force. The order of the branches matters: the EMCCD family
// returns first, then fast kinetics, then internal and external start, which step by keep-cleans;
// the remaining triggers take the larger of request and minimum.
void AcqTimings::GetTimings(AcqTimes* times) {
  if (times == nullptr) return;
  AcqTimes& t = *times;
  if (mEMCCD && (mAcqMode == 4 || mAcqMode == 10)) {
    for (int i = 0; i <= 6; ++i) t[i] = 0;
    const double saved = GetTickRate();
    // The finer rate serves the rounding of these three figures only. It has to be put back before
    // returning, since the conversions elsewhere in the model use the same rate.
    SetTickRate(100000000);
    float x, a, k;
    pgTimings(&x, &a, &k);
    t[AcqTimes::FastKineticsExposure] = RoundToMillisecond(x);
    t[AcqTimes::AccumulateCycle] = RoundToMillisecond(a);
    t[AcqTimes::KineticCycle] = RoundToMillisecond(k);
    SetTickRate(saved);
    return;
  }
  if (mEMCCD) {
    for (int i = 0; i <= 6; ++i) t[i] = 0;
    refreshModeFlags();
    TPatternGenerator* pg = Generator(mSlot);
    float x, a, k, second = 0, random = 0;
    pgTimings(&x, &a, &k);
    if (pg != nullptr) {
      pg->GetDualTimings(&second, kFigureLevel, "");
      pg->GetRandomTrackTimings(&random);
    }
    // The random track time lengthens both cycles. It reaches the exposure only in frame transfer
    // without an external trigger.
    a += random;
    k += random;
    if (frameTransferMode() && mTrigger != kExternal) x += random;
    if (mContinuousActive || mBroltActive) {
      float m = 0;
      if (pg != nullptr) pg->GetObixMinimumRecomendedExposure(&m);
      const float registerClean = pg != nullptr ? pg->GetRegisterClean() : 0.0f;
      const float E = mExposure;
      // The generator's exposure serves as an offset to the request. A request of 0.02, an offset
      // of 0.001 and a register clean of 0.0005 give 0.0205, unless the recommended minimum is
      // larger.
      x = max(E + x - registerClean, m);
      const bool addExposure = mBroltActive || !(mTrigger == kExternal && frameTransferMode());
      if (addExposure) {
        a += max(E, m);
        k += max(E, m);
      }
    }
    if (mContinuousActive) {
      // Continuous mode reports the exposure unrounded, and the second exposure stays at the 0 set
      // above.
      t[AcqTimes::Exposure] = x;
    } else {
      t[AcqTimes::Exposure] = RoundToMillisecond(x);
      t[AcqTimes::SecondExposure] = RoundToMillisecond(second);
    }
    t[AcqTimes::ShutteredExposure] = RoundToMillisecond(x);
    t[AcqTimes::DelayCycle] = t[AcqTimes::AccumulateCycle] = RoundToMillisecond(a);
    // Multiplied only now, so that each accumulation carries the random track time and the
    // exposure added above.
    k *= static_cast<float>(mAccumulations);
    if (mTrigger == kExternal && mKineticCycle > k) k = mKineticCycle;
    t[AcqTimes::KineticCycle] = RoundToMillisecond(k);
    return;
  }
  if (mAcqMode == 4) {
    float exposure;
    if (mTrigger == kExternal) {
      exposure = max(mFKExposure, 0.000005f);
    } else {
      // The exposure can't be shorter than the shift of the rows. A request at or below s gives s;
      // one above it is lifted to at least s plus the register transfer plus 0.000005.
      const float s = static_cast<float>(mFKRows) * mFKVerticalShift;
      const float longer = s + mRowToRegister + 0.000005f;
      exposure = s >= mFKExposure ? s : (longer > mFKExposure ? longer : mFKExposure);
    }
    // Rounds up to a whole microsecond. Taking off 0.01 microsecond first keeps float noise from
    // adding a step: 5.004 gives 5, while 5.2 gives 6.
    t[AcqTimes::FastKineticsExposure] =
        static_cast<float>(std::ceil((static_cast<double>(exposure) - 1e-8) * 1000000.0) * 0.000001);
    for (int i : {0, 2, 3, 4, 5}) t[i] = 0;
    return;
  }
  t[AcqTimes::FastKineticsExposure] = 0;
  const float m = GetMinimumExposureTime();
  const float c0 = GetMinimumCycleTime(true);
  if (internalOrExternalStart()) {
    const float E = mExposure;
    if (fullVerticalBinning()) {
      t[AcqTimes::Exposure] = m > E ? RoundToMillisecond(m) : RoundToMillisecond(E);
      t[AcqTimes::ShutteredExposure] = 0;
    } else {
      t[AcqTimes::Exposure] = RoundToMillisecond(max(m, mExposureFloor));
      t[AcqTimes::ShutteredExposure] = t[AcqTimes::Exposure];
    }
    const float c = cycleWithResetCompensation(c0);
    // Without a cycle there is nothing to lengthen, and the three cycle entries keep what the
    // record held.
    if (c == 0) return;
    t[AcqTimes::DelayCycle] = cycleAgainstRequest(c, m, mDelay);
    t[AcqTimes::AccumulateCycle] = cycleAgainstRequest(c, m, mAccumulateCycle);
    // The first accumulation takes the bare cycle, the others the full accumulate cycle: 3
    // accumulations with c = 0.03 and 0.05 each give 0.13 before the kinetic request is applied.
    const float kinetic = c + static_cast<float>(mAccumulations - 1) * t[AcqTimes::AccumulateCycle];
    t[AcqTimes::KineticCycle] = cycleAgainstRequest(kinetic, m, mKineticCycle);
    return;
  }
  const float floorOf = mTrigger == kExternal && frameTransferMode() ? GetMinimumShutterTime() : m;
  t[AcqTimes::Exposure] = RoundToMillisecond(max(floorOf, mExposureFloor));
  t[AcqTimes::ShutteredExposure] = t[AcqTimes::Exposure];
  t[AcqTimes::DelayCycle] = RoundToMillisecond(max(mDelay, c0));
  t[AcqTimes::AccumulateCycle] = RoundToMillisecond(max(mAccumulateCycle, c0));
  // Here every accumulation counts with the full cycle, so 3 of 0.05 give at least 0.15.
  const float accumulated = static_cast<float>(mAccumulations) * t[AcqTimes::AccumulateCycle];
  t[AcqTimes::KineticCycle] = RoundToMillisecond(mKineticCycle > accumulated ? mKineticCycle : accumulated);
}

unsigned AcqTimings::SetNumberAccumulates(unsigned n) {
  mAccumulations = n > 0 ? n : 1;
  mRecomputeMinExposure = true;
  return 1;
}

unsigned AcqTimings::SetAccumulateCycleTime(float t) {
  // The answer only tells whether the request reaches the minimum. The value is stored either way,
  // and GetTimings raises it where needed.
  const unsigned accepted = GetMinimumCycleTime(true) > t ? 0 : 1;
  mAccumulateCycle = t;
  mRecomputeMinExposure = true;
  return accepted;
}

float AcqTimings::GetMinCalculatedExposureTime() {
  mRecomputeMinExposure = true;
  return GetMinimumExposureTime();
}

unsigned AcqTimings::SetExposureTime(float t) {
  mExposure = t;
  // The floor follows the new exposure before a minimum is asked for, since the cycle is built on
  // it.
  mExposureFloor = exposureFloor();
  UpdateTimings();
  const float minimum = mTrigger == kExternal ? GetMinimumShutterTime() : GetMinimumExposureTime();
  return t >= minimum ? 1 : 0;  // a NaN is never enough
}

unsigned AcqTimings::SetDelay(float t) {
  mDelay = t;
  UpdateTimings();
  return t >= GetMinimumCycleTime(true) ? 1 : 0;
}

unsigned AcqTimings::SetKineticCycleTime(float t) {
  mKineticCycle = t;
  UpdateTimings();
  // Asks for one minimum exposure after all but one accumulate cycle: 4 accumulations of 0.1 with
  // a minimum of 0.02 need 0.32.
  const float minimum =
      GetMinimumExposureTime() + static_cast<float>(mAccumulations - 1) * mAccumulateCycle;
  return t >= minimum ? 1 : 0;
}

// The exposure floor, the mode checker's answers and (when the readout
// changes) the pattern follow the modes in force.
void AcqTimings::modesChanged(bool repattern) {
  mExposureFloor = exposureFloor();
  refreshModeFlags();
  if (repattern) retime();
  UpdateTimings();
}

void AcqTimings::SetTriggerSource(unsigned trigger) {
  mTrigger = trigger;
  // The pattern takes the read mode and the acquisition mode but not the trigger, so it need not
  // be rebuilt.
  modesChanged(false);
}

// Full vertical binning is read as one band except in the frame-transfer
// modes: the pattern depends on the acquisition mode too.
void AcqTimings::SetAcquisitionMode(unsigned mode) {
  mAcqMode = mode;
  modesChanged(true);
}

void AcqTimings::SetReadoutMode(unsigned mode) {
  mReadMode = mode;
  // The EM register's columns come or go with the read mode. They must be right before
  // modesChanged rebuilds the pattern and times it.
  mDetector.leftDummy = leftDummyColumns();
  modesChanged(true);
}

void AcqTimings::SetGater(float delay, float width, float step) {
  mGateDelay = delay;
  mGateWidth = width;
  mGateStep = step;
  UpdateTimings();
}

namespace {
// Refuses NaN and infinity as well as negatives, as one such shift time would spoil each sum it
// enters. Unlike the exposure and cycle setters, the callers then store nothing.
bool ValidShiftTime(float t) { return std::isfinite(t) && t >= 0; }
}  // namespace

unsigned AcqTimings::SetPixelReadoutTime(float t) {
  if (!ValidShiftTime(t)) return 0;
  mDataPixelShift = mDummyPixelShift = t;
  if (!mFastBinning) mBinnedPixelShift = t;
  retime();
  return 1;
}

unsigned AcqTimings::SetVerticalPixelShift(float t) {
  if (!ValidShiftTime(t)) return 0;
  mDataRowShift = mDummyRowShift = t;
  retime();
  return 1;
}

unsigned AcqTimings::SetKeepCleanMode(int mode) {
  if (mode < 0 || mode > 2) return 0;
  mKeepCleanMode = mode;
  // The one stored time that depends on this mode, so a full retime isn't needed.
  mExternalDumpTime = GetExternalDumpTime();
  UpdateTimings();
  return 1;
}

unsigned AcqTimings::SetRegisterMode(int mode) {
  if (mode < 0 || mode > 2) return 0;
  mRegisterMode = mode;
  UpdateTimings();
  return 1;
}

unsigned AcqTimings::SetReadPattern(int count, const TSubImage* subImages) {
  if (count < 0 || (count > 0 && subImages == nullptr)) return 0;
  // The list is copied, and the stored times follow it even when the pattern is refused. A count
  // of 0 with a null pointer empties the list.
  mSubImages.assign(subImages, subImages + count);
  retime();
  return mPatternValid ? 1 : 0;
}

// Counts the keep-cleans that fit in a gap, cutting off the fraction. With a shutter, a gap of
// 0.025 and a step of 0.01 give 2.5 + 1, so 3. A negative gap gives 0 and is caught before the
// cast, which is undefined for negative values.
unsigned AcqTimings::keepCleans(float gap) {
  const float k = keepCleanStep();
  float n;
  if (fullVerticalBinning() && gap >= k)
    n = (gap - GetMinimumExposureTime()) / k + 1;
  else
    n = gap / k + (!fullVerticalBinning() && !frameTransferMode() ? 1 : 0);
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}

unsigned AcqTimings::GetDelayKeepCleans() {
  if (mEMCCD) return 1;
  AcqTimes t;
  GetTimings(&t);
  return keepCleans(t[AcqTimes::DelayCycle] - GetMinimumCycleTime(false));
}

unsigned AcqTimings::GetAccumulateKeepCleans() {
  if (mEMCCD) return 1;
  AcqTimes t;
  GetTimings(&t);
  return keepCleans(t[AcqTimes::AccumulateCycle] - GetMinimumCycleTime(false));
}

unsigned AcqTimings::GetKineticKeepCleans() {
  if (mEMCCD) return 1;
  AcqTimes t;
  GetTimings(&t);
  // What remains after the other accumulate cycles and one minimum cycle: 0.5 with 3 accumulations
  // of 0.1 and a minimum of 0.08 leaves 0.22.
  return keepCleans(t[AcqTimes::KineticCycle] -
                    static_cast<float>(mAccumulations - 1) * t[AcqTimes::AccumulateCycle] -
                    GetMinimumCycleTime(false));
}

int AcqTimings::GetFTExtraTime() {
  AcqTimes t;
  GetTimings(&t);
  // Ticks by which the exposure exceeds the frame-transfer minimum. Both sides are converted
  // before subtracting, and the result can be negative.
  return ToMillisecond(t[AcqTimes::Exposure]) - ToMillisecond(mReadTime - mFirstDumpTime);
}

int AcqTimings::FTExposureTime() {
  AcqTimes t;
  GetTimings(&t);
  // The first row time includes the dump, so adding the dump back takes off one row only: 0.1 with
  // 0.012 and 0.01 leaves 0.098.
  return ToMillisecond(t[AcqTimes::Exposure] - mFirstRowTime + mFirstDumpTime);
}
