// Stand-in pattern generators: the eight slot generators answer the figures
// set through fakepattern::Of; everything that would build a program does
// nothing.
#include "FakePatternGenerator.h"

#include "PatternGenerator.h"

namespace fakepattern {
namespace {
// One entry per element of patternGenerator, under the same index. Of does no range check, so a
// slot must be 0 to 7.
Figures gFigures[8];
}
Figures& Of(int slot) { return gFigures[slot]; }
void Clear() {
  // Assigning a fresh Figures drops whatever an earlier test had set, in all eight slots.
  for (Figures& f : gFigures) f = Figures();
}
}  // namespace fakepattern

TPatternGenerator patternGenerator[8];

namespace {
// A generator holds no slot number; its position in the array tells it. The address of
// patternGenerator[3] minus the array's start gives 3. The subtraction is defined only for
// elements of that array, so a generator created elsewhere must not be asked for figures.
const fakepattern::Figures& FiguresOf(const TPatternGenerator* pg) {
  return fakepattern::Of(static_cast<int>(pg - patternGenerator));
}
}  // namespace

TPatternGenerator::TPatternGenerator() = default;
TPatternGenerator::~TPatternGenerator() = default;
void TPatternGenerator::SetHSpeed(char*) {}
void TPatternGenerator::SetSelectedHSpeed(float) {}
void TPatternGenerator::SetAmplifier(char*) {}
void TPatternGenerator::SetSpeed(int) {}
void TPatternGenerator::SetAcquisitionMode(int) {}
void TPatternGenerator::SetupParameters(AcqData&) {}
void TPatternGenerator::WriteLoopBlocks() {}
void TPatternGenerator::SetCurrentSystem(int) {}

// The unnamed arguments do not influence the answer. All four pointers are written unconditionally
// and must be valid.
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
// The times passed in are ignored here and in the next two: the slot's figure comes back
// unchanged.
float TPatternGenerator::GetMinimumExposureTime(float) { return FiguresOf(this).minimumExposure; }
float TPatternGenerator::GetMinimumCycleTime(float, float) { return FiguresOf(this).minimumCycle; }
float TPatternGenerator::GetKeepCleanTime(int, const char*) { return FiguresOf(this).keepClean; }
