// The pattern generators of the eight slots, standing in until the generator
// is built: the selection setters record their calls (slotfakes), the timing
// figures answer what a test set (fakepattern); nothing builds a program.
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
}  // namespace

TPatternGenerator::TPatternGenerator() = default;
TPatternGenerator::~TPatternGenerator() = default;
void TPatternGenerator::SetHSpeed(char* s) {
  Recorded(this).calls.push_back("SetHSpeed");
  Recorded(this).hSpeed = s;
}
void TPatternGenerator::SetSelectedHSpeed(float s) {
  Recorded(this).calls.push_back("SetSelectedHSpeed");
  Recorded(this).selectedHSpeed = s;
}
void TPatternGenerator::SetAmplifier(char* a) {
  Recorded(this).calls.push_back("SetAmplifier");
  Recorded(this).amplifier = a;
}
void TPatternGenerator::SetSpeed(int i) {
  Recorded(this).calls.push_back("SetSpeed");
  Recorded(this).speed = i;
}
void TPatternGenerator::SetAcquisitionMode(int m) {
  Recorded(this).calls.push_back("SetAcquisitionMode");
  Recorded(this).mode = m;
}
void TPatternGenerator::SetupParameters(AcqData&) { Recorded(this).calls.push_back("SetupParameters"); }
void TPatternGenerator::WriteLoopBlocks() { Recorded(this).calls.push_back("WriteLoopBlocks"); }
void TPatternGenerator::SetCurrentSystem(int slot) { Recorded(this).currentSystems.push_back(slot); }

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
