// Stand-ins for the parts of the slots' pattern generators that are not
// built yet: the section selection (SetupParameters) copies the settings a
// test chose and records what the generator held when it was called, the
// loop-block writer installs the test's program texts, and the timing
// figures answer what a test set.
#include <cstdio>
#include <cstring>

#include "FakePatternGenerator.h"
#include "PatternGenerator.h"
#include "SlotFakes.h"

namespace fakepattern {
namespace {
Figures gFigures[8];
}
Figures& Of(int slot) { return gFigures[slot]; }
void Clear() {
  for (Figures& f : gFigures) f = Figures();
}
}  // namespace fakepattern

namespace {
int SlotOf(const TPatternGenerator* g) { return static_cast<int>(g - patternGenerator); }
const fakepattern::Figures& FiguresOf(const TPatternGenerator* pg) { return fakepattern::Of(SlotOf(pg)); }
slotfakes::Generator& Recorded(const TPatternGenerator* pg) { return slotfakes::PatternGenerator(SlotOf(pg)); }

char* NewText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}
}  // namespace

void TPatternGenerator::SetupParameters(AcqData&) {
  slotfakes::Generator& r = Recorded(this);
  r.calls.push_back("SetupParameters");
  r.hSpeed = mHSpeedText;
  r.amplifier = mAmplifierText;
  r.selectedHSpeed = mSelectedHSpeed;
  r.speed = mSpeed;
  r.mode = mAcquisitionMode;

  const fakepattern::Figures& f = FiguresOf(this);
  mCrystalSpeed = f.crystalSpeed;
  mUSBCamera = f.usbCamera;
  mFPGAVersion = f.fpgaVersion;
  mTriggerMode = f.triggerMode;
  mADChannel = f.adChannel;
  std::snprintf(mHeadModel, sizeof mHeadModel, "%s", f.headModel.c_str());
  mHeadFlags[kMirela] = f.mirela;
  mHeadFlags[kFennick] = f.fennick;
  mHeadFlags[kPellanCCD] = f.pellanCCD;
  mHeadFlags[kUSBGatrix] = f.usbGatrix;
  mHeadFlags[kCarrowXL] = f.carrowXL;
}

void TPatternGenerator::WriteLoopBlocks() {
  Recorded(this).calls.push_back("WriteLoopBlocks");
  const fakepattern::Figures& f = FiguresOf(this);
  if (mLoopBlockTexts != nullptr)
    for (int i = 0; i < mLoopBlockCount; ++i) delete[] mLoopBlockTexts[i];
  delete[] mLoopBlockTexts;
  mLoopBlockTexts = nullptr;
  mLoopBlockCount = static_cast<int>(f.loopBlocks.size());
  if (mLoopBlockCount > 0) {
    mLoopBlockTexts = new char*[mLoopBlockCount];
    for (int i = 0; i < mLoopBlockCount; ++i) mLoopBlockTexts[i] = NewText(f.loopBlocks[i]);
  }
  delete[] mPatternText;
  mPatternText = f.hasPattern ? NewText(f.pattern) : nullptr;
}

void TPatternGenerator::GetTimings(float* exposure, float* accumulate, float* kinetic, float* fourth, int,
                                   const char*) {
  const auto& f = FiguresOf(this);
  *exposure = f.exposure;
  *accumulate = f.accumulate;
  *kinetic = f.kinetic;
  *fourth = f.fourth;
}
void TPatternGenerator::GetDualTimings(float* second, int, const char*) { *second = FiguresOf(this).secondExposure; }
void TPatternGenerator::GetRandomTrackTimings(float* time) { *time = FiguresOf(this).randomTrack; }
void TPatternGenerator::GetObixMinimumRecomendedExposure(float* exposure) {
  *exposure = FiguresOf(this).minimumRecommended;
}
float TPatternGenerator::GetRegisterClean() { return FiguresOf(this).registerClean; }
float TPatternGenerator::GetMinimumExposureTime(float) { return FiguresOf(this).minimumExposure; }
float TPatternGenerator::GetMinimumCycleTime(float, float) { return FiguresOf(this).minimumCycle; }
float TPatternGenerator::GetKeepCleanTime(int, const char*) { return FiguresOf(this).keepClean; }
