// Memory initialisation files: the contents of one of the sequencer's
// memories (the pattern memory or a loop-block memory) in the text format
// that FPGA tools read, translated from the program text that fills it.
// Written for diagnosis only; nothing reads them back.
#ifndef KELVO_PATTERN_MIF_H
#define KELVO_PATTERN_MIF_H

#include <string>

class TMIF {
public:
  // Memory kinds: the pattern memory, loop block 1, the other loop blocks.
  static constexpr int kPatternMemory = 0;
  static constexpr int kFirstLoopBlock = 1;
  static constexpr int kLoopBlock = 2;

  TMIF() = default;
  TMIF(const TMIF&) = delete;
  TMIF& operator=(const TMIF&) = delete;

  // The memory image of the first length characters of text for a kind;
  // valid until the next call. One address per text line up to the "-1"
  // line or the memory's depth, the addresses left over as one fill line of
  // zeros. A line with fewer digits than a word needs reads 0 for the rest;
  // an unknown kind gives an empty text.
  const char* Translate(const char* text, int length, int kind);
  // Line n (from 0) of the first length characters of text, without its line
  // end; empty for a line of more than 511 characters or past the end.
  const char* GetLine(int n, int length, const char* text);

private:
  std::string mOutput;
  std::string mLine;
};

#endif
