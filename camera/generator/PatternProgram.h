// What the two program texts share: the list of patterns that loop block 1
// uses, in order of first use (their addresses in the pattern memory), the
// modifiers an instruction sets on its pattern, and the line formats.
#ifndef KELVO_PATTERN_PATTERNPROGRAM_H
#define KELVO_PATTERN_PATTERNPROGRAM_H

#include <memory>
#include <string>
#include <vector>

#include "PatternModel.h"

namespace PatternProgram {

// Lines of the pattern memory.
constexpr int kMaxPatternLines = 511;

// Modifiers 1 to 9 from bits 6, 0, 1, 2, 7, 8, 9, 10 and 11 of the
// instruction's pattern modifier flags.
void SetModifiers(TPattern& pattern, const TLoopInst& inst);

// One line of the pattern text: six groups of eight binary digits (bits 47 to
// 0), each with a blank, then eight blanks and the line number in hex.
void AppendPatternLine(std::string& text, long long word, int line);

// One line of a loop-block text: the address byte (an address above 255
// sets bit 0 of the flags), the flags byte and the count's low and high
// bytes as groups of eight binary digits, then a comment with the line
// number, the address byte and the count. A value below 0 is written as
// zeros, one too large for its digits as ones.
void AppendLoopLine(std::string& text, long long address, long long flags, long long count, int line);

class UsedPatterns {
public:
  // The address of the entry with that stem (ignoring case) and the
  // instruction's modifiers; -1 when there is none.
  int Find(const char* name, const TLoopInst& inst) const;
  // Appends the pattern; its address.
  int Add(std::unique_ptr<TPattern> pattern);

private:
  std::vector<std::unique_ptr<TPattern>> mUsed;
  int mLines = 0;
};

}  // namespace PatternProgram

#endif
