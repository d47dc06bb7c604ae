// The 48-bit clock word of a pattern line: the stored clock levels with the
// instruction's modifiers and the repeat code that the current camera slot's
// generator implies.
#include <cstring>

#include "KelvoPlatformEmulation.h"
#include "PatternGenerator.h"
#include "SlotState.h"

int TPattern::GetLine(int n, long long* word) {
  if (n < 1 || n > mLineCount || word == nullptr) return 1;
  const int current = PCICardNum;
  const int slot = current >= 0 && current < kMaxCameraSlots ? current : 0;
  TPatternGenerator& g = patternGenerator[slot];
  // Values are shifted whole, as the sequencer expects: a modifier above 1
  // spills into the next bits. Unsigned arithmetic keeps the shifts defined.
  unsigned long long w = static_cast<unsigned long long>(mLines[n - 1]);
  auto at = [](int value, int bit) { return static_cast<unsigned long long>(static_cast<unsigned int>(value)) << bit; };

  int code = mSpeed;
  if (g.mCrystalSpeed < 13.0f) {
    if (mSpeed >= mLineCount)
      code = mSpeed - mLineCount + 1;
    else
      code = n <= mSpeed ? 1 : 0;
  }

  int pdt = 1;
  if (std::strstr(strupr(mStem), "PDT") == nullptr && (mModifier4 > 0 || mModifier9 > 0)) pdt = 0;
  if (g.mHeadFlags[TPatternGenerator::kPellanCCD]) pdt = pdt != 0 ? 0 : 1;
  if (g.mHeadFlags[TPatternGenerator::kFennick] || g.mHeadFlags[TPatternGenerator::kPellanCCD]) {
    if (std::strstr(strupr(g.mHeadModel), "LD,DD") != nullptr) w |= at(pdt, 28);
  }
  w |= at(mModifier4, 13) | at(mModifier5, 14);
  if (g.mUSBCamera || g.mFPGAVersion > 3 || g.mTriggerMode == 7 || g.mTriggerMode == 8 || g.mTriggerMode == 11)
    w |= at(mModifier6, 4);
  if (g.mHeadFlags[TPatternGenerator::kUSBGatrix] || g.mTriggerMode == 1) w |= at(mModifier8, 17);
  w |= at(mModifier2, 8) | at(mModifier1, 25) | at(mModifier3, 9) | at(code, 40);
  *word = static_cast<long long>(w);
  return 0;
}
