// Timing figures of the readout program: the walks over the working loop
// blocks that add up the pattern durations by timing class, and the minimum
// exposure and cycle times the program allows. Float and double are mixed
// exactly as the figures have always been computed, so that a time rounds to
// the same step as the camera's own program.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KelvoPlatformEmulation.h"
#include "PatternGenerator.h"
#include "SlotState.h"

namespace {

// Ticks less one of a line, by its repeat code.
constexpr int kRepeatTable[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 768, 1024, 1280, 1536, 1792};

// The leading decimal integer of a count text; a symbolic count is 0.
long long LeadingCount(const char* text) {
  // Digits are read up to the first other character, so "12*N" gives 12. Null and out-of-range
  // texts give 0. errno is cleared first because strtoll does not reset it on success.
  if (text == nullptr) return 0;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  return errno == ERANGE ? 0 : v;
}

// True when at least one of the bits is set, so a test for 4 | 8 accepts either.
bool Flag(unsigned int flags, unsigned int bits) { return (flags & bits) != 0; }

const char* Section(const char* section) { return section != nullptr ? section : ""; }

}  // namespace

// Rounds up to a multiple of 1/R seconds, whatever the name says, with one step as the minimum. A
// tenth of a step is taken off first, so a tiny excess does not cost a whole step: at R = 100000,
// 20.05 us gives 20 us, but 23.1 us gives 30 us.
float RoundToMillisecond(float t, float R) {
  if (t == 0.0f) return static_cast<float>(1.0 / R);
  const double x = static_cast<double>(R) * (static_cast<double>(t) - 0.1 / R);
  const double n = x > 1.0 ? std::ceil(x) : 1.0;
  return static_cast<float>(1.0 / R * n);
}

// Adds the ticks of the pattern's lines, with the repeat code in bits 40 to 43 of a line: code 5
// stands for 16 + 1 = 17 ticks. The crystal speed acts as nanoseconds per tick, so at 20 those
// ticks last 340 ns. The result is in seconds.
float TPattern::GetTime() {
  const int current = PCICardNum;
  const int slot = current >= 0 && current < kMaxCameraSlots ? current : 0;
  long long ticks = 0;
  for (int n = 1; n <= mLineCount; ++n) {
    long long word = 0;
    GetLine(n, &word);
    ticks += kRepeatTable[(static_cast<unsigned long long>(word) >> 40) & 0xF] + 1;
  }
  const float t = static_cast<float>(ticks) * patternGenerator[slot].mCrystalSpeed;
  return static_cast<float>(static_cast<double>(t) * 1e-9);
}

TPatternList* TPatternGenerator::ChannelPatterns() const {
  return mADChannel >= 0 && mADChannel < kChannels ? mPatterns[mADChannel] : nullptr;
}

// Levels above the top are reduced to the last loop block, which is why callers pass 32 for the
// whole program: with three blocks it becomes 2. Null and -1 come back for an empty list or a
// negative level.
TLoopBlock* TPatternGenerator::WorkingLoopBlock(int level, int* reduced) const {
  *reduced = -1;
  const int count = mLoopBlocks != nullptr ? mLoopBlocks->GetItemsInContainer() : 0;
  if (count == 0 || level < 0) return nullptr;
  *reduced = level >= count ? count - 1 : level;
  return (*mLoopBlocks)[*reduced];
}

// When several patterns share the name, the last one sets the time, unlike the walks, which add
// them up. The speed chosen here stays set on the pattern afterwards.
void TPatternGenerator::GetPatternTime(const char* name, float* time) {
  if (time == nullptr) return;
  *time = 0.0f;
  if (name == nullptr) return;
  const int speed = std::strstr(name, "VS") != nullptr ? mSpeed : 0;
  VisitPatterns(name, [&](TPattern& p) {
    p.SetSpeed(speed);
    *time = p.GetTime();
  });
}

// The time of the pattern whose name is format ("%s%s") with the
// horizontal-speed and amplifier texts.
float TPatternGenerator::PatternTimeOf(const char* format) {
  char name[64];
  std::snprintf(name, sizeof name, format, mHSpeedText, mAmplifierText);
  float t = 0.0f;
  GetPatternTime(name, &t);
  return t;
}

// Steps per second for RoundToMillisecond: 100000 means 10 us and 10000000 means 0.1 us. Later
// tests override earlier ones, so the finest step that applies wins.
float TPatternGenerator::TimeResolution() const {
  float R = 100000.0f;
  if (mFerrovale) R = 1000000.0f;
  if (mHeadFlags[kMirela] || mHeadFlags[kFalcorUltra]) R = 1000000.0f;
  if (mHeadFlags[kInGaAs]) R = 10000000.0f;
  if (mFTCrop || mRegisterPack) R = 10000000.0f;
  return R;
}

// Passes the visitor the reduced level, not the one asked for. The recursive walks need this:
// starting from 32, they must go down from the real top block. An empty or null section visits the
// instructions of every block.
template <typename Visit>
void TPatternGenerator::VisitInstructions(int level, const char* section, Visit visit) {
  int L = -1;
  TLoopBlock* loopBlock = WorkingLoopBlock(level, &L);
  if (loopBlock == nullptr) return;
  section = Section(section);
  for (int b = 1; b <= loopBlock->GetNumberBlocks(); ++b) {
    TBlock* block = loopBlock->GetBlockPtr(b);
    if (block == nullptr) break;
    if (section[0] != '\0' && stricmp(block->GetShortName(), section) != 0) continue;
    for (int n = 1; n <= block->GetNumberInsts(); ++n) {
      TLoopInst* inst = block->GetInstPtr(n);
      if (inst == nullptr) continue;
      char name[64];
      GetShortName(inst, name);
      visit(L, *inst, static_cast<float>(LeadingCount(inst->mCount)), name);
    }
  }
}

template <typename Visit>
void TPatternGenerator::VisitPatterns(const char* name, Visit visit) {
  TPatternList* patterns = ChannelPatterns();
  if (patterns == nullptr) return;
  for (int i = 0; i < patterns->GetItemsInContainer(); ++i) {
    TPattern* p = (*patterns)[i];
    if (p != nullptr && stricmp(p->GetStem(), name) == 0) visit(*p);
  }
}

// Vertical patterns run at the external speed when the instruction asks for
// it, else at the vertical speed index; the others at speed 0.
void TPatternGenerator::SetWalkSpeed(TPattern& pattern, const TLoopInst& inst) {
  int speed = 0;
  // The stem must begin with VS here, while GetPatternTime accepts VS anywhere in the name.
  if (strncasecmp(pattern.GetStem(), "VS", 2) == 0) speed = Flag(inst.mPatternFlags, 1u << 9) ? mExtSpeed : mSpeed;
  pattern.SetSpeed(speed);
}

// At level 0 an instruction names a pattern; higher up it names a section of the level below,
// whose totals come from the recursive call. A count of 10 over a lower kinetic time of 2 ms gives
// 20 ms if bit 4 or 8 is set.
TPatternGenerator::Totals TPatternGenerator::Walk(int level, const char* section) {
  Totals sum{0.0f, 0.0f, 0.0f, 0.0f};
  VisitInstructions(level, section, [&](int L, TLoopInst& inst, float count, const char* name) {
    if (L == 0) {
      VisitPatterns(name, [&](TPattern& p) {
        SetWalkSpeed(p, inst);
        const float t = p.GetTime() * count;
        const unsigned int c = inst.mTimingFlags;
        if (Flag(c, 1)) sum.exposure += t;
        if (Flag(c, 2)) sum.accumulate += t;
        // Bit 8 adds the time to both kinetic and readout, while bit 4 adds it to kinetic alone.
        if (Flag(c, 4 | 8)) sum.kinetic += t;
        if (Flag(c, 8)) sum.readout += t;
      });
      return;
    }
    const Totals lower = Walk(L - 1, name);
    const unsigned int f = inst.mMultiplierFlags | inst.mTimingFlags;
    // Without its flag a lower time is still added once, even when the count is 0.
    sum.exposure += Flag(f, 1) ? count * lower.exposure : lower.exposure;
    sum.accumulate += Flag(f, 2) ? count * lower.accumulate : lower.accumulate;
    sum.kinetic += Flag(f, 4 | 8) ? count * lower.kinetic : lower.kinetic;
    sum.readout += Flag(f, 8) ? count * lower.readout : lower.readout;
  });
  return sum;
}

float TPatternGenerator::WalkFigure(Figure figure, int level, const char* section) {
  // What a pattern line and a higher line test; the shutter figures leave
  // the patterns' speeds as they are.
  auto atPatternLevel = [figure](const TLoopInst& inst) {
    switch (figure) {
      case Figure::KeepClean: return Flag(inst.mTimingFlags, 16);
      case Figure::Startup: return Flag(inst.mTimingFlags, 32);
      case Figure::ShutterOpen: return Flag(inst.mLoopFlags, 64);
      case Figure::ShutterClose: return Flag(inst.mLoopFlags, 128);
      case Figure::Dual: return Flag(inst.mTimingFlags, 64);
    }
    return false;
  };
  auto multiplies = [figure](const TLoopInst& inst) {
    switch (figure) {
      case Figure::KeepClean: return Flag(inst.mTimingFlags, 16);
      case Figure::Startup: return Flag(inst.mTimingFlags, 32);
      case Figure::ShutterOpen: return Flag(inst.mMultiplierFlags, 64);
      case Figure::ShutterClose: return Flag(inst.mMultiplierFlags, 128);
      case Figure::Dual: return Flag(inst.mMultiplierFlags, 16) || Flag(inst.mTimingFlags, 64);
    }
    return false;
  };
  // Shutter times therefore depend on the speed that an earlier walk or setup left on the
  // patterns.
  const bool setSpeed = figure != Figure::ShutterOpen && figure != Figure::ShutterClose;

  float sum = 0.0f;
  VisitInstructions(level, section, [&](int L, TLoopInst& inst, float count, const char* name) {
    if (L == 0) {
      if (!atPatternLevel(inst)) return;
      VisitPatterns(name, [&](TPattern& p) {
        if (setSpeed) SetWalkSpeed(p, inst);
        sum += p.GetTime() * count;
      });
      return;
    }
    const float lower = WalkFigure(figure, L - 1, name);
    sum += multiplies(inst) ? count * lower : lower;
  });
  return sum;
}

void TPatternGenerator::GetTimings(float* exposure, float* accumulate, float* kinetic, float* fourth, int level,
                                   const char* section) {
  const Totals t = Walk(level, section);
  if (exposure != nullptr) *exposure = t.exposure;
  if (accumulate != nullptr) *accumulate = t.accumulate;
  if (kinetic != nullptr) *kinetic = t.kinetic;
  if (fourth != nullptr) *fourth = t.readout;
}

void TPatternGenerator::GetDualTimings(float* secondExposure, int level, const char* section) {
  // The output is left untouched when there is no working program, so the caller must initialise
  // it.
  if (secondExposure == nullptr || mLoopBlocks == nullptr || mLoopBlocks->GetItemsInContainer() == 0) return;
  *secondExposure = WalkFigure(Figure::Dual, level, section);
}

float TPatternGenerator::GetKeepCleanTime(int level, const char* section) {
  return WalkFigure(Figure::KeepClean, level, section);
}
float TPatternGenerator::GetStartupTime(int level, const char* section) {
  return WalkFigure(Figure::Startup, level, section);
}
float TPatternGenerator::GetShutterOpenTime(int level, const char* section) {
  return WalkFigure(Figure::ShutterOpen, level, section);
}
float TPatternGenerator::GetShutterCloseTime(int level, const char* section) {
  return WalkFigure(Figure::ShutterClose, level, section);
}

float TPatternGenerator::GetRegisterClean() { return Walk(0, "CURLFIX").kinetic; }

float TPatternGenerator::GetPDTTime() {
  float t = 0.0f;
  GetPatternTime("PDT", &t);
  return t;
}

// Gives an amount to add to a walk total, not a full readout time. part1 is added for each gap,
// then one part1 and one part2 are taken off, so the result can be negative. It is 0 outside read
// mode 2 or with fewer than two tracks.
void TPatternGenerator::GetRandomTrackTimings(float* time) {
  if (time == nullptr) return;
  *time = 0.0f;
  if (mReadMode != 2 || mTracksInUse < 2 || mReadRows == nullptr || mDumpRows == nullptr) return;
  float v = 0.0f, h = 0.0f, w = 0.0f;
  GetPatternTime("VS-st", &v);
  GetPatternTime("HV", &h);
  GetPatternTime("VH", &w);
  const float end = Walk(0, "ENDDUMP").kinetic;
  const float block = Walk(0, "BLOCK5D").kinetic;
  const float part1 = Walk(1, "RTPART1").kinetic;
  const float part2 = Walk(1, "RTPART2R").kinetic;
  float S = 0.0f;
  // The row arrays hold an entry for every track gap.
  const int gaps = mTracksInUse - 1 < mRowArraySize ? mTracksInUse - 1 : mRowArraySize;
  for (int i = 0; i < gaps; ++i) {
    // A gap with 10 rows to read and 5 to dump costs 15 vertical shifts, two HV and one VH, plus
    // mZ times the block time. The end-dump time is added below when rows are dumped.
    const float a = mReadRows[i] * v + h + w;
    const float b = mDumpRows[i] * v + h;
    float g = mZ * block + (b + a);
    if (mDumpRows[i] > 0) g = end + g;
    S = (part1 + g) + S;
  }
  *time = *time + ((S - part2) - part1);
}

float TPatternGenerator::GetFTReadTime() {
  float D = Walk(32, "").readout;
  if (mAcquisitionMode == 6 || mAcquisitionMode == 7) {
    float random = 0.0f;
    GetRandomTrackTimings(&random);
    D = D + random;
  }
  if (mFTCrop && mReadMode == 4) D = D + GetPDTTime();
  mFTReadTime = RoundToMillisecond(D, TimeResolution());
  return mFTReadTime;
}

// Changes the working program: the requested exposure is set up first and the walk then measures
// what the program really takes. The register clean time is the lower limit before rounding.
float TPatternGenerator::GetMinimumExposureTime(float exposure) {
  if (mAcquisitionMode == 10) return 0.0f;
  float R = 100000.0f;
  if (mAcquisitionMode == 4) {
    SetupFKExposureTime(exposure);
    // The finer fast kinetics step holds unless one of the tests below replaces it, so
    // TimeResolution cannot be used here.
    R = 100000000.0f;
  } else {
    SetupExposureTime(exposure);
  }
  if (mFerrovale) R = 1000000.0f;
  if (mHeadFlags[kMirela] || mHeadFlags[kFalcorUltra]) R = 1000000.0f;
  if (mHeadFlags[kInGaAs]) R = 10000000.0f;
  if (mFTCrop || mRegisterPack) R = 10000000.0f;
  UpdateLoopBlockWithR2Parameters();
  float E = Walk(32, "").exposure;
  const float clean = GetRegisterClean();
  if (clean > E) E = clean;
  return RoundToMillisecond(E, R);
}

float TPatternGenerator::GetMinimumDualExposureTime(float dual) {
  if (mDualExposureSection) SetupDualExposureTime(dual);
  float D = 0.0f;
  GetDualTimings(&D, 32, "");
  const float clean = GetRegisterClean();
  if (clean > D) D = clean;
  return RoundToMillisecond(D, TimeResolution());
}

// Sets exposure and a kinetic cycle of zero in the working program, then measures the kinetic time
// that remains. The steps must keep this order, and the program is left with these settings.
float TPatternGenerator::GetMinimumCycleTime(float exposure, float secondExposure) {
  const float R = TimeResolution();
  float e = 0.0f;
  if (mAcquisitionMode == 6 || mAcquisitionMode == 7) {
    if (mTriggerMode == 1 || mTriggerMode == 7 || mTriggerMode == 8 || mTriggerMode == 11) {
      SetupFTExposureTime(0.0f);
      e = GetMinimumExposureTime(exposure);
    } else {
      const Totals t = Walk(32, "");
      float random = 0.0f;
      GetRandomTrackTimings(&random);
      float D0 = t.readout + random;
      if (mHeadFlags[kFalcorUltra] && !(mFTCrop && mReadMode == 4)) D0 = D0 - GetPDTTime();
      e = exposure;
      // A Mirela head keeps the requested exposure if it exceeds the kinetic time of the walk;
      // otherwise the readout time takes its place.
      if (mHeadFlags[kMirela]) e = exposure > t.kinetic ? exposure : D0;
      SetupFTExposureTime(D0);
    }
  } else if (mFVBOption) {
    SetupExposureTime(0.0f);
    const float E0 = Walk(32, "").exposure;
    const float p = PatternTimeOf("HS-EXP%s%s");
    // E0 is the exposure the program has when none is requested, so just the excess is passed on.
    // With E0 = 1 ms, a request of 5 ms gives 4 ms plus p; a shorter request gets the padding up
    // to the next step plus p.
    e = exposure > E0 ? (exposure - E0) + p : (RoundToMillisecond(E0, R) - E0) + p;
  } else {
    e = GetMinimumExposureTime(exposure);
  }
  if (mDualExposureSection) SetupDualExposureTime(GetMinimumDualExposureTime(secondExposure));
  SetupExposureTime(e);
  SetupKineticCycleTime(0.0f);
  float random = 0.0f;
  GetRandomTrackTimings(&random);
  const float K = Walk(32, "").kinetic + random;
  return RoundToMillisecond(K, R);
}

// The argument is input and output: the requested exposure is tested against 1 ms before the
// recommendation overwrites it. For Mirela triggers 1 and 8 the lower limit is 3 us, which the 1
// us step keeps at three steps.
void TPatternGenerator::GetObixMinimumRecomendedExposure(float* exposure) {
  if (exposure == nullptr) return;
  float m = GetRegisterClean();
  if (mHeadFlags[kMirela]) {
    if (mMirelaAmplifier == 1 && *exposure < 0.001f) m = 0.001f;
    if ((mTriggerMode == 1 || mTriggerMode == 8) && m < 3e-6f) m = 3e-6f;
  }
  const float R = mHeadFlags[kMirela] || mHeadFlags[kFalcorUltra] ? 1000000.0f : 100000.0f;
  *exposure = RoundToMillisecond(m, R);
}

float TPatternGenerator::GetR2ExposureTime() { return static_cast<float>(mNHSVS) * mR2LineTime; }

void TPatternGenerator::GetMinimumNumberInSeries(int* number) {
  if (number != nullptr) *number = mCropImageCount;
}
