// Loop counts of the working loop blocks for requested times: an exposure is
// a loop over a short exposure pattern, a kinetic cycle is padded by a loop
// over the keep-clean blocks, the shutter gets its time by a loop over a
// horizontal-shift pattern. Counts are written as decimal text into the
// instructions that carry the matching loop class or multiplier flags, split
// across the loop blocks so that no loop exceeds the sequencer's range. Also
// the head-specific short-exposure counts and the second-read counts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AcqData.h"
#include "KelvoPlatformEmulation.h"
#include "PatternGenerator.h"

namespace {

constexpr long long kHalfLoop = 16384;
constexpr long long kLoopRange = 32768;
constexpr long long kKineticLimit = kHalfLoop * kHalfLoop;
// Candidate divisors the split tries past the first one. Above 2^30 units
// the search could otherwise run for 2^30 candidates; a divisor within the
// tolerance turns up within a few thousand.
constexpr long long kDivisorSearchSteps = 1LL << 16;
// Counts far beyond what three loop blocks can hold; keeps the conversions
// of a huge or non-finite request defined.
constexpr double kLargestCount = 4611686018427387904.0;  // 2^62

// The largest divisor of n that is not above limit; 0 for n below 1.
long long LargestDivisor(long long n, long long limit) {
  // Tries every number downwards from the smaller of n and limit, so (40000, 32768) gives 20000,
  // while a prime above the limit gives 1 after a walk over the whole range.
  if (n < 1 || limit < 1) return 0;
  for (long long j = limit < n ? limit : n; j > 1; --j)
    if (n % j == 0) return j;
  return 1;
}

void WriteCount(TLoopInst& inst, long long value) {
  std::snprintf(inst.mCount, sizeof inst.mCount, "%lld", value);
}

// Every instruction of every block of every loop block.
template <typename Visit>
void ForEachInstruction(TLoopBlockList* loopBlocks, Visit visit) {
  // Loop blocks count from 0, blocks and instructions from 1. A null block ends its loop block, a
  // null instruction is only skipped. SetupFerrovaleTime relies on visits running in program
  // order.
  if (loopBlocks == nullptr) return;
  for (int L = 0; L < loopBlocks->GetItemsInContainer(); ++L) {
    TLoopBlock* loopBlock = (*loopBlocks)[L];
    if (loopBlock == nullptr) continue;
    for (int b = 1; b <= loopBlock->GetNumberBlocks(); ++b) {
      TBlock* block = loopBlock->GetBlockPtr(b);
      if (block == nullptr) break;
      for (int n = 1; n <= block->GetNumberInsts(); ++n)
        if (TLoopInst* inst = block->GetInstPtr(n)) visit(L, b, *inst);
    }
  }
}

long long Truncated(double v) {
  // NaN fails the comparison and becomes 0. Values out of range are cut to 2^62 in size, because
  // converting them to long long would be undefined.
  if (!(v > -kLargestCount)) return v != v ? 0 : static_cast<long long>(-kLargestCount);
  if (v > kLargestCount) return static_cast<long long>(kLargestCount);
  return static_cast<long long>(v);
}

// A count kept within 0 to limit before it is converted.
int Bounded(double v, int limit) {
  if (!(v > 0.0)) return 0;
  if (v > limit) return limit;
  return static_cast<int>(v);
}

bool HasPatterns(TPatternList* list) { return list != nullptr && list->GetItemsInContainer() > 0; }

}  // namespace

// Turns N, the wanted passes of a pattern, into a product of loop counts. It first picks d, the
// outer repeats, so that N / d fits one loop, then walks the loop blocks and gives each the next
// factor. An instruction takes part when it has a bit of loopClass in its loop flags or of
// multiplier in its multiplier flags.
void TPatternGenerator::SetupTimings(double N, int loopClass, int multiplier) {
  // A negative or undefined request is no time at all.
  if (!(N > 0.0)) N = 0.0;
  if (N > kLargestCount) N = kLargestCount;
  const bool fastKinetics = mAcquisitionMode == 4;

  // How often the outer loops repeat the innermost one.
  long long d = 1;
  long long best = Truncated(N);
  long long tolerance = 1;
  long long limit = kLoopRange;
  if (N > 32768.0) {
    if (N > 1073741824.0) {
      limit = 1LL << 30;
      tolerance = Truncated(std::ceil(N / 32768 / 32768) * 10);
    }
    // The smallest divisor that keeps the inner count within 32768. For N = 100000 it is 4, and 4
    // * 25000 hits N exactly, so the search stops at once. For N = 32769 it is 2, the error of 1
    // is within the tolerance, and the total becomes 2 * 16385 = 32770.
    d = Truncated(std::ceil(N / 32768));
    const long long first = d;
    for (long long i = d; i < limit && best > tolerance && i - first < kDivisorSearchSteps; ++i) {
      const long long q = Truncated(N / static_cast<float>(i) + 0.05);
      const long long error = Truncated(std::fabs(N - static_cast<double>(i) * static_cast<double>(q)));
      if (error < best) {
        // The divisor must itself split into two loop counts. A prime i above 32768 has only j =
        // 1, which leaves i / j too large, so it is passed over.
        const long long j = LargestDivisor(i, kLoopRange);
        if (j > 0 && i / j < kLoopRange) {
          d = i;
          best = error;
        }
      }
    }
  }

  long long minimum = d;
  if (!mNewGenerationController) {
    // Without the new-generation controller the outer loops run at least m times and the inner one
    // at least twice. In class 1 with no short exposure, N = 1 gives d = 2 and q = 1, and the
    // total of 2 is raised to 4.
    const long long m = loopClass == 256 ? 4 : fastKinetics ? 1 : 2;
    if (d < m) d = m;
    minimum = 2 * d;
  }
  const long long q = Truncated(N / static_cast<float>(d) + 0.5);
  long long total = q * d;
  // An exposure that also has a short-exposure count may fall below the minimum, even to 0.
  if (!(loopClass <= 1 && mShortExp != 0) && total < minimum) total = minimum;
  // The minimum would make a shutter time of zero run once; this flag puts zeros into the third
  // loop block instead.
  const bool zero = mNewGenerationController && q == 0 && (loopClass == 64 || loopClass == 128);

  if (mLoopBlocks == nullptr) return;
  long long r = 0, r0 = 0, P = 0, Q = 0;
  for (int L = 0; L < mLoopBlocks->GetItemsInContainer(); ++L) {
    TLoopBlock* loopBlock = (*mLoopBlocks)[L];
    if (loopBlock == nullptr) continue;
    int k = 0;
    for (int b = 1; b <= loopBlock->GetNumberBlocks(); ++b) {
      TBlock* block = loopBlock->GetBlockPtr(b);
      if (block == nullptr) break;
      for (int n = 1; n <= block->GetNumberInsts(); ++n) {
        TLoopInst* inst = block->GetInstPtr(n);
        if (inst == nullptr) continue;
        if ((inst->mMultiplierFlags & static_cast<unsigned int>(multiplier)) == 0 &&
            (inst->mLoopFlags & static_cast<unsigned int>(loopClass)) == 0)
          continue;
        if (k == 0) {
          // The first two matches in a loop block share the factor r. With N = 100000 and the
          // new-generation controller, the first loop block gets 25000 as 16384 + 8616 and the
          // next gets 4 as 1 + 3.
          if (r == 0) {
            const long long t = d > 1 ? total / d : total;
            r = LargestDivisor(t, t < kLoopRange ? t : kLoopRange);
          }
          r0 = r;
          d /= LargestDivisor(d, d < kLoopRange ? d : kLoopRange);
          if (L == 0 && r > kHalfLoop)
            P = kHalfLoop;
          else
            P = r > 0 ? 1 : 0;
          // In fast kinetics the later loop blocks get the full factor in both instructions, not a
          // share each.
          if (fastKinetics && L > 0) P = Q = r;
          if (zero && L == 2) P = Q = 0;
          WriteCount(*inst, P);
          r -= P;
        } else if (k == 1) {
          if (!(fastKinetics && L > 0)) Q = r;
          if (zero && L == 2) Q = 0;
          WriteCount(*inst, Q);
          // Takes the factor just written out of total, so that the next loop block works on what
          // is left. r0 is 0 when total was 0.
          if (r0 > 0) total /= r0;
          r = 0;
        } else {
          WriteCount(*inst, k % 2 == 0 ? P : Q);
        }
        ++k;
      }
    }
  }
}

// Takes the times spent outside the pattern loop off t and hands the rest to SetupTimings as a
// number of pattern passes. SetupShortExposure has to run before, because mShortExp is used both
// here and in SetupTimings.
void TPatternGenerator::SetupExposureTime(float t) {
  if (!HasPatterns(ChannelPatterns())) return;
  if (mFerrovale) {
    SetupFerrovaleTime(t);
    return;
  }
  if (mTriggerMode == 7 || mTriggerMode == 11 || mTriggerMode == 8 || mContinuousModeActive) {
    // The exposure is not timed by the program.
    mNHSVS = 0;
    return;
  }
  const bool release1 = IsFalcorUltraRelease1();
  // Needs the full t, so it must stay ahead of the lines that take off the frame-transfer read and
  // register clean times.
  if (release1) SetupR2ExposureTime(t);
  if ((mAcquisitionMode == 6 || mAcquisitionMode == 7 || mVirtualChip) && mTriggerMode != 1) t = t - GetFTReadTime();
  t = t - GetRegisterClean();
  if (t < 0.0f) t = 0.0f;
  if (mHeadFlags[kMirela] && mMirelaAmplifier == 1 && t < 0.001f) t = 0.001f;
  const float u = PatternTimeOf("HS-EXP%s%s");
  if (mHeadFlags[kMirela])
    t = t - static_cast<float>(mShortExp) * PatternTimeOf("HS-SEXP%s%s");
  else if (release1)
    t = t - GetR2ExposureTime();
  const double N = u > 0.0f ? static_cast<double>(t / u) : 0.0;
  SetupTimings(N, 1, 1);
}

void TPatternGenerator::SetupFKExposureTime(float t) {
  if (!HasPatterns(ChannelPatterns())) return;
  if (t < 0.0f) t = 0.0f;
  const float u = PatternTimeOf("HS-EXP%s%s");
  SetupTimings(u != 0.0f ? static_cast<double>(t / u) : 0.0, 1, 1);
}

void TPatternGenerator::SetupFTExposureTime(float t) {
  if (!HasPatterns(ChannelPatterns())) return;
  if (mFerrovale) {
    SetupFerrovaleTime(t);
    return;
  }
  const float u = PatternTimeOf(mHeadFlags[kMirela] ? "HS-SEXP%s%s" : "HS-EXP%s%s");
  SetupTimings(u != 0.0f ? static_cast<double>(t / u) : 0.0, 256, 8);
}

void TPatternGenerator::SetupDualExposureTime(float t) {
  if (!HasPatterns(ChannelPatterns())) return;
  t = t - GetRegisterClean();
  if (t < 0.0f) t = 0.0f;
  const float u = PatternTimeOf("HS-EXP%s%s");
  SetupTimings(u != 0.0f ? static_cast<double>(t / u) : 0.0, 512, 16);
}

void TPatternGenerator::SetupShutterTime(float t, int n) {
  if (!HasPatterns(ChannelPatterns())) return;
  // n is a bit number, and 1 << 31 would not fit an int. SetupAllTimings passes 6 and 7, which are
  // the classes 64 and 128 in SetupTimings.
  if (n < 0 || n > 30) return;
  if (mAcquisitionMode == 6 || mAcquisitionMode == 7) t = 0.0f;
  if (t < 0.0f) t = 0.0f;
  const float u = PatternTimeOf("HS%s%s");
  SetupTimings(u != 0.0f ? static_cast<double>(t / u) : 0.0, 1 << n, 1 << n);
}

// Rounds t up to whole keep-clean passes of length k and writes the count as inner times outer.
// With k = 0.25 and t = 1.1 the quotient 4 falls short by 0.1, so n becomes 5; a read mode other
// than 0 adds one more pass.
void TPatternGenerator::SetupKineticCycleTime(float t) {
  if (mLoopBlocks == nullptr || mLoopBlocks->GetItemsInContainer() == 0) return;
  float k = GetKeepCleanTime(0, "");
  if (mReadMode != 0 && mKeepCleanFunction) k = k - GetKeepCleanTime(0, "PHASE1T");
  float tolerance = 1e-5f;
  if (mFerrovale) tolerance = 1e-6f;
  if (mFTCrop || mRegisterPack) tolerance = 1e-7f;

  unsigned int n = 0;
  const int mode = mAcquisitionMode;
  if ((mode == 0 || mode == 2 || mode == 3 || mode == 5) && k > 0.0f) {
    const float units = t / k;
    // Beyond the kinetic range the count is cut to it below.
    if (units >= static_cast<float>(kKineticLimit)) {
      // One above the limit marks the overrun, so that the test below cuts it to the limit without
      // adding a pass.
      n = static_cast<unsigned int>(kKineticLimit) + 1;
    } else {
      n = units > 0.0f ? static_cast<unsigned int>(units) : 0u;
      while (t - static_cast<float>(n) * k > tolerance && n <= kKineticLimit) ++n;
    }
  }
  if (n > kKineticLimit)
    n = static_cast<unsigned int>(kKineticLimit);
  else if (n == 0 || mReadMode != 0)
    ++n;

  long long inner = 0, outer = 0;
  for (;;) {
    // A count that does not split into two factors of at most 16384 is raised until it does: 16411
    // is prime, so 16412 is used as 8206 * 2.
    inner = LargestDivisor(n, n < kHalfLoop ? n : kHalfLoop);
    outer = n / inner;
    if (outer <= kHalfLoop) break;
    ++n;
  }
  const bool suppressed = mKineticCountsSuppressed;
  ForEachInstruction(mLoopBlocks, [&](int, int, TLoopInst& inst) {
    if (inst.mLoopFlags & 16u)
      WriteCount(inst, suppressed ? 0 : inner);
    else if (inst.mMultiplierFlags & 4u)
      WriteCount(inst, suppressed || mode == 1 ? 0 : outer);
  });
}

void TPatternGenerator::SetupFerrovaleTime(float t) {
  const float u = PatternTimeOf("HS-EXP%s%s");
  t = t - GetFTReadTime();
  if (t < 0.0f) t = 2 * u;
  const double N = u != 0.0f ? static_cast<double>(t / u) : 0.0;
  // Rounds the passes to an even number of at most 32768, which y and x then add up to. N = 1000.3
  // gives T = 999, written as y = 999 and x = 1. N = 20000 gives T = 19999, which is above 16383
  // and becomes y = 9999 and x = 10001.
  const long long half = Truncated(N / 2.0 + 0.5);
  long long T = 2 * half < kLoopRange ? 2 * half : kLoopRange;
  T = T - 1;
  long long y = T, x = 1;
  if (y > 16383) {
    if (2 * static_cast<long long>(std::ceil(T / 2.0)) != T) {
      x = x + 1;
      y = y - 1;
    }
    y = y / 2;
    x = x + y;
  }
  if (mLoopBlocks == nullptr) return;
  int lastBlock = -1, lastLoopBlock = -1;
  ForEachInstruction(mLoopBlocks, [&](int L, int b, TLoopInst& inst) {
    if (inst.mLoopFlags & 1u) {
      const bool first = L != lastLoopBlock || b != lastBlock;
      WriteCount(inst, first ? y : x);
      lastLoopBlock = L;
      lastBlock = b;
    }
    if (inst.mMultiplierFlags & 1u) WriteCount(inst, 1);
  });
}

void TPatternGenerator::SetupR2ExposureTime(float t) {
  const int columns = mA + mB + mC + mH;
  // Both counts are set before the early return, so that UpdateLoopBlockWithR2Parameters has
  // numbers for the two names even when the rest is skipped.
  mNHSVS = 0;
  mNKCHS = columns;
  if (!mHeadFlags[kFalcorUltra] || mReadMode != 4 || mTriggerMode == 7 || mTriggerMode == 11) return;
  const float e = PatternTimeOf("HS-EXP%s%s");
  const float s = PatternTimeOf("HS%s%s");
  const float w = PatternTimeOf("HS-VH%s%s");
  float h = 0.0f, v = 0.0f;
  GetPatternTime("HV", &h);
  GetPatternTime("VS-st", &v);
  mR2LineTime = static_cast<float>(mH) * s + ((w + (v + h)) + static_cast<float>(columns) * e);
  const float line = mR2LineTime;
  if (line > 0.0f && (mTriggerMode == 0 || mTriggerMode == 6)) {
    if (mAcquisitionMode == 6 || mAcquisitionMode == 7) {
      GetFTReadTime();
      const float F = mFTReadTime;
      if (!mFTCrop && F > 0.0f && t > F) mNHSVS = Bounded((t - F) / line, 65535);
    } else {
      mNHSVS = Bounded(t / line, 65535);
    }
  }
  long long denominator = static_cast<long long>(mNHSVS) + mR + mLastSubImageTop;
  if (mTriggerMode == 0 || mTriggerMode == 6) denominator += 2LL * mR;
  if ((mTriggerMode == 1 || mTriggerMode == 8) && mDumpMode == 0) denominator += mR;
  long long numerator = (static_cast<long long>(mNHSVS) + mLastSubImageTop) * (mA + mB + mC + 2LL * mH);
  if (e > 0.0f) numerator += Truncated((t - static_cast<float>(mNHSVS) * line) / e);
  // The quotient is cut to whole numbers and kept within 150 to 65535; a zero denominator also
  // ends at 150. In trigger mode 1 with mDumpMode 0, mNHSVS 0, mR 256 and mLastSubImageTop 0 the
  // denominator is 512, and a numerator of 76800 gives 300.
  long long count = denominator != 0 ? 2 * numerator / denominator : 0;
  if (count > 65535) count = 65535;
  if (count <= 149) count = 150;
  mNKCHS = static_cast<int>(count);
}

void TPatternGenerator::SetupAllTimings(TUserTimes& times, float* dual) {
  mKineticCountsSuppressed = false;
  switch (mAcquisitionMode) {
    case 6:
    case 7:
      SetupShutterTime(0.0f, 6);
      SetupShutterTime(0.0f, 7);
      GetMinimumCycleTime(times.Exposure, 0.0f);
      break;
    case 4:
      SetupShutterTime(0.0f, 6);
      SetupShutterTime(0.0f, 7);
      SetupFKExposureTime(GetMinimumExposureTime(times.FKExposure));
      break;
    case 10:
      break;
    default: {
      SetupShutterTime(mShutterOpenTime, 6);
      SetupShutterTime(mShutterCloseTime, 7);
      // Lifted below only when the wanted time reaches the minimum. In read mode 0 a shorter
      // request leaves it set and writes no kinetic counts.
      mKineticCountsSuppressed = mReadMode == 0;
      const bool accumulate = mAcquisitionMode == 2;
      const float m = GetMinimumCycleTime(times.Exposure, accumulate || dual == nullptr ? 0.0f : dual[1]);
      const float wanted = accumulate ? times.Accumulation : mAcquisitionMode == 0 ? times.Delay : times.KineticCycle;
      if (wanted >= m) {
        mKineticCountsSuppressed = false;
        SetupKineticCycleTime(wanted - m);
      } else if (mReadMode != 0) {
        // SetupKineticCycleTime turns a time of 0 into one pass, so the loops still get a count.
        SetupKineticCycleTime(0.0f);
      }
      break;
    }
  }
  UpdateLoopBlockWithR2Parameters();
}

void TPatternGenerator::UpdateLoopBlockWithR2Parameters() {
  ForEachInstruction(mLoopBlocks, [this](int, int, TLoopInst& inst) {
    // A name reads as 0 here, while nonzero numbers are left alone. Once replaced, a name is gone
    // and a later call cannot update it, so mNHSVS and mNKCHS must be set before.
    if (std::atoi(inst.mCount) != 0) return;
    if (stricmp(inst.mCount, "NHS+VS") == 0)
      std::snprintf(inst.mCount, sizeof inst.mCount, "%d", mNHSVS);
    else if (stricmp(inst.mCount, "NKCHS") == 0)
      std::snprintf(inst.mCount, sizeof inst.mCount, "%d", mNKCHS);
  });
}

void TPatternGenerator::SetupShortExposure(AcqData& acq) {
  mFireLow = mDelayHRPDM = mPhaseXPDM = mXIRCurl1 = 0;
  if (!mHeadFlags[kMirela]) return;
  if (mMirelaAmplifier == 1 && acq.readout_mode != 4) mXIRCurl1 = 10;
  if (mADChannel == 1) {
    mDelayHRPDM = 65000;
    mPhaseXPDM = 40000;
  }
  mShortExp = 0;
  if (mReadMode != 4 && mReadMode != 2) return;
  const float E = acq.mUserTimes.Exposure;
  const bool frameTransfer = mAcquisitionMode == 6 || mAcquisitionMode == 7;
  if (!frameTransfer) {
    // Whole units of 10 microseconds and a rest.
    const long long q = Truncated(E * 100000.0 + 0.5);
    // Er is E rounded to the nearest 10 microseconds, so rest can be negative. E = 0.0012343
    // leaves 4.3e-6, which is 4 short patterns of 1e-6. E = 0.0012367 rounds up, and the negative
    // rest leads to the fallback of 10 below.
    const float Er = static_cast<float>(q * 1e-5);
    const float rest = E - Er;
    if ((E == 0.0f || rest > 0.0f) && (mMirelaAmplifier == 0 || (mMirelaAmplifier == 1 && E > 0.001f))) {
      const float t = PatternTimeOf("HS-SEXP%s%s");
      if (t > 0.0f) mShortExp = Bounded(std::floor(rest / t + 0.5f), 0x7fffffff);
    }
    if (mShortExp == 0) mShortExp = E == 0.0f ? 1 : 10;
  }
  if (!((mTriggerMode == 0 || mTriggerMode == 6) && frameTransfer)) return;

  // Fire-low count of a frame-transfer series.
  float tHV = 0.0f, tVH = 0.0f;
  GetPatternTime("HV", &tHV);
  GetPatternTime("VH", &tVH);
  const int columns = mA + mB + mC + mH;
  const TSubImage* first = acq.no_subimages > 0 ? acq.sub_images : nullptr;
  const int height = first != nullptr ? first->top - first->bottom + 1 : 0;
  const int rows = height > 0 ? height : 0;
  // A binning of 0 or below counts as 1.
  const int ybin = first != nullptr && first->vertical_bin > 1 ? first->vertical_bin : 1;
  const int top = first != nullptr ? first->top : 0;
  const float line = static_cast<float>(columns) * acq.data_h_shift_speed +
                     static_cast<float>(ybin) * acq.data_v_shift_speed + tHV + tVH + Walk(0, "BLOCK9").readout;
  const unsigned int lines = static_cast<unsigned int>(rows) / static_cast<unsigned int>(ybin);
  const float frame = static_cast<float>(lines) * line;
  const float pre = static_cast<float>(mR - top) * acq.data_v_shift_speed + tHV + tVH;
  float acc = E > pre ? E - pre : E;
  // Adds lines until the exposure reaches the frame time to within half a line. With line = 1, 100
  // lines and acc = 40 it stops at mFireLow = 60.
  while (static_cast<double>(frame) > static_cast<double>(acc) + 0.5 * static_cast<double>(line) &&
         static_cast<unsigned int>(mFireLow) < lines) {
    acc += line;
    ++mFireLow;
  }
  mShortExp = 1;
}
