// Stand-ins for the parts of the slots' pattern generators that are not
// built yet: the section selection (SetupParameters) copies the settings and
// the trigger section a test chose and records what the generator held when
// it was called, and the loop-block writer installs the test's program
// texts.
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

  // The working copy of the chosen section.
  if (f.section.empty() || mLoopBlocks == nullptr || mTriggers == nullptr) return;
  ReleaseList(*mLoopBlocks);
  for (int i = 0; i < mTriggers->GetItemsInContainer(); ++i) {
    const TTrigger* trigger = (*mTriggers)[i];
    if (trigger == nullptr || f.section != trigger->GetShortName()) continue;
    for (int n = 1; n <= trigger->GetNumberLoopBlocks(); ++n) {
      TLoopBlock* copy = new TLoopBlock(*trigger->GetLoopBlockPtr(n));
      if (mLoopBlocks->Add(copy) < 0) {
        copy->DeleteList();
        delete copy;
      }
    }
    break;
  }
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
