// The pattern memory of the camera's sequencer as a text: every pattern that
// loop block 1 runs, once per pattern and modifier combination in order of
// first use, one 48-bit word per line. The order is the address space that
// the instructions of loop block 1 point into.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PatternGenerator.h"
#include "PatternProgram.h"

namespace {

int ModifierBit(unsigned int flags, int bit) { return static_cast<int>((flags >> bit) & 1u); }

// Eight binary digits of the low byte of value, most significant first, and
// one blank.
void AppendGroup(std::string& text, unsigned long long value) {
  for (int bit = 7; bit >= 0; --bit) text += ((value >> bit) & 1u) != 0 ? '1' : '0';
  text += ' ';
}

}  // namespace

void PatternProgram::SetModifiers(TPattern& pattern, const TLoopInst& inst) {
  const unsigned int f = inst.mPatternFlags;
  pattern.SetParameters(ModifierBit(f, 6), ModifierBit(f, 0), ModifierBit(f, 1), ModifierBit(f, 2), ModifierBit(f, 7),
                        ModifierBit(f, 8), ModifierBit(f, 9), ModifierBit(f, 10), ModifierBit(f, 11));
}

int PatternProgram::UsedPatterns::Find(const char* name, const TLoopInst& inst) const {
  const unsigned int f = inst.mPatternFlags;
  int address = 0;
  for (const std::unique_ptr<TPattern>& p : mUsed) {
    if (strcasecmp(p->GetStem(), name) == 0 && p->mModifier1 == ModifierBit(f, 6) &&
        p->mModifier2 == ModifierBit(f, 0) && p->mModifier3 == ModifierBit(f, 1) &&
        p->mModifier4 == ModifierBit(f, 2) && p->mModifier5 == ModifierBit(f, 7) &&
        p->mModifier6 == ModifierBit(f, 8) && p->mModifier7 == ModifierBit(f, 9) &&
        p->mModifier8 == ModifierBit(f, 10) && p->mModifier9 == ModifierBit(f, 11))
      return address;
    address += p->GetNumberLines();
  }
  return -1;
}

int PatternProgram::UsedPatterns::Add(std::unique_ptr<TPattern> pattern) {
  const int address = mLines;
  mLines += pattern->GetNumberLines();
  mUsed.push_back(std::move(pattern));
  return address;
}

void PatternProgram::AppendPatternLine(std::string& text, long long word, int line) {
  const unsigned long long w = static_cast<unsigned long long>(word);
  for (int shift = 40; shift >= 0; shift -= 8) AppendGroup(text, w >> shift);
  char comment[32];
  std::snprintf(comment, sizeof comment, "        %02lx\n", static_cast<unsigned long>(line));
  text += comment;
}

TPattern* TPatternGenerator::LastPatternNamed(const char* name) const {
  TPatternList* patterns = ChannelPatterns();
  if (patterns == nullptr) return nullptr;
  TPattern* found = nullptr;
  for (int i = 0; i < patterns->GetItemsInContainer(); ++i) {
    TPattern* p = (*patterns)[i];
    if (p != nullptr && strcasecmp(p->GetStem(), name) == 0) found = p;
  }
  return found;
}

void TPatternGenerator::SetErrorText(const char* text) {
  delete[] mErrorText;
  const std::size_t n = std::strlen(text) + 1;
  mErrorText = new char[n];
  std::memcpy(mErrorText, text, n);
}

int TPatternGenerator::WritePattern() {
  if (mLoopBlocks == nullptr || mLoopBlocks->GetItemsInContainer() == 0) return 0;
  TLoopBlock* first = (*mLoopBlocks)[0];
  if (first == nullptr) return 0;

  // The text grows as needed: 511 lines of 66 characters do not fit a fixed
  // buffer of the size the sequencer's memory would suggest.
  std::string text;
  int lines = 0;
  PatternProgram::UsedPatterns used;
  std::string missing;
  for (int b = 1; b <= first->GetNumberBlocks(); ++b) {
    TBlock* block = first->GetBlockPtr(b);
    if (block == nullptr) break;
    for (int n = 1; n <= block->GetNumberInsts(); ++n) {
      TLoopInst* inst = block->GetInstPtr(n);
      if (inst == nullptr) continue;
      // With a shutter opening time the exposure wait needs no open line.
      if (mShutterOpenTime > 0.0f && strcasecmp(block->GetShortName(), "EXPWAIT") == 0) inst->mPatternFlags &= ~4u;
      char name[64];
      GetShortName(inst, name);
      if (used.Find(name, *inst) >= 0) continue;
      TPattern* source = LastPatternNamed(name);
      if (source == nullptr) {
        if (missing.empty()) missing = name;
        continue;
      }
      auto copy = std::make_unique<TPattern>(*source);
      SetWalkSpeed(*copy, *inst);
      for (int line = 1; line <= copy->GetNumberLines(); ++line) {
        PatternProgram::SetModifiers(*copy, *inst);
        long long word = 0;
        copy->GetLine(line, &word);
        PatternProgram::AppendPatternLine(text, word, lines);
        if (++lines > PatternProgram::kMaxPatternLines) {
          // Too long for the pattern memory. The old text belongs to earlier
          // settings and must not be uploaded with new loop blocks.
          delete[] mPatternText;
          mPatternText = nullptr;
          return 2;
        }
      }
      used.Add(std::move(copy));
    }
  }
  text += "-1\n";
  if (mOutputFilesEnabled) WriteOutputFiles("mypb.txt", text, "", "ram_pl.mif", 0);

  delete[] mPatternText;
  mPatternText = nullptr;
  if (!missing.empty()) {
    SetErrorText(missing.c_str());
    return 1;
  }
  mPatternText = new char[text.size() + 1];
  std::memcpy(mPatternText, text.c_str(), text.size() + 1);
  return 0;
}
