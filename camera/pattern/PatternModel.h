// The readout program of a camera head as read from its master file and its
// pattern files: trigger sections made of loop blocks, loop blocks made of
// named blocks, blocks made of instruction lines (TTrigger > TLoopBlock >
// TBlock > TLoopInst), and the clock patterns (TPattern) that the
// instructions of the first loop block run.
//
// The loaders read text streams line by line with fixed line limits. Lines
// longer than a limit are cut to it (the rest of the line is dropped), names
// and counts are cut to their buffers, and the end of the input ends every
// loader with what it has read, so no input makes them overrun a buffer or
// loop without end.
#ifndef KELVO_PATTERN_PATTERNMODEL_H
#define KELVO_PATTERN_PATTERNMODEL_H

#include <functional>
#include <istream>
#include <string>

#include "PatternLists.h"

class TLoopInst;
class TBlock;
class TLoopBlock;
class TTrigger;
class TPattern;

using TLoopInstList = BSIArrayAsVector<TLoopInst>;
using TBlockList = BSIArrayAsVector<TBlock>;
using TLoopBlockList = BSIArrayAsVector<TLoopBlock>;
using TTriggerList = BSIArrayAsVector<TTrigger>;
using TPatternList = BSIArrayAsVector<TPattern>;
using TPatternLines = BSArrayAsVector<long long>;

// Every list of the model holds 129 entries.
constexpr int kPatternListUpper = 128;

// Line limits of the master file (298 characters) and of the pattern files
// and the parsers' scans (254 characters).
constexpr int kMasterLineLimit = 298;
constexpr int kPatternLineLimit = 254;

namespace PatternText {
// Reads one line of at most limit characters into line (without its line
// feed); the rest of a longer line is dropped. False at the end of the input
// when nothing was read.
bool ReadLine(std::istream& s, std::string& line, int limit);
// The next line that is not empty and does not start with '/'.
bool ReadNonComment(std::istream& s, std::string& line, int limit);
// The next line that contains '<', comment or not.
bool ReadHeader(std::istream& s, std::string& line, int limit);
// The text between the first '<' and the next '>' (to the end of the line
// when there is no '>'), cut to max characters.
std::string HeaderName(const std::string& line, std::size_t max);
// The first piece of the line split at '<' and '>' characters; empty when the
// line holds nothing but angle brackets.
std::string FirstPiece(const std::string& line);
// Lists the sections of a master or pattern file: every line with '<' (and
// no "<\") whose first piece accept takes is a section; its name goes to
// store with its 0-based number while fewer than kMaxSections were found, and
// the lines up to its end line ("<\" + name + ">") are passed over. Answers
// 3 once more than kMaxSections - 1 sections were found, else 0 when the end
// line of the last section was found and 1 when not (or when there was no
// section); *count is the number found. The stream is returned to its start.
constexpr int kMaxSections = 255;
int ScanSections(std::istream& s, bool (*accept)(const std::string& name),
                 const std::function<void(int, const std::string&)>& store, int* count);
// 0 when the first count names (at most kMaxSections) hold name exactly, else
// 2.
template <typename Names>
int FindSection(const Names& names, int count, const char* name) {
  if (name == nullptr) return 2;
  const int stored = count < kMaxSections ? count : kMaxSections;
  for (int i = 0; i < stored; ++i)
    if (std::string(names[i]) == name) return 0;
  return 2;
}
}  // namespace PatternText

// One instruction line of a block.
class TLoopInst {
 public:
  static constexpr int kTextLength = 32;

  TLoopInst();
  TLoopInst(const TLoopInst&) = default;
  TLoopInst& operator=(const TLoopInst&) = default;

  // Parses one instruction line: short name, count text and the four binary
  // flag fields. Null (and the instruction stays empty) when the line's first
  // non-blank character is '\'.
  TLoopInst* Load(const char* line);
  void GetShortName(char* out) const;

  char mCount[kTextLength];
  unsigned int mPatternFlags;
  unsigned int mTimingFlags;
  unsigned int mLoopFlags;
  unsigned int mMultiplierFlags;
  char mShortName[kTextLength];
};

// One named block of instruction lines.
class TBlock {
 public:
  TBlock();
  TBlock(const TBlock& other);
  ~TBlock();
  TBlock& operator=(const TBlock& other);

  // Reads the block's header line, then its instruction lines up to the line
  // that contains "<\", which it consumes.
  void Load(std::istream& s);
  int GetNumberInsts() const { return mCount; }
  void SetNumberInsts(int n) { mCount = n; }
  const char* GetShortName() const { return mShortName; }
  // 1 when n is outside 1 to the count; else copies instruction n, 0.
  int GetInst(int n, TLoopInst* out) const;
  TLoopInst* GetInstPtr(int n) const;
  void DeleteList();

  TLoopInstList mItems;
  char mShortName[TLoopInst::kTextLength];
  int mCount;
};

// One loop block ("LB1", "LB2", ...) of blocks.
class TLoopBlock {
 public:
  TLoopBlock();
  TLoopBlock(const TLoopBlock& other);
  ~TLoopBlock();
  TLoopBlock& operator=(const TLoopBlock& other);

  void Load(std::istream& s);
  int GetNumberBlocks() const { return mCount; }
  const char* GetShortName() const { return mShortName; }
  int GetBlock(int n, TBlock* out) const;
  TBlock* GetBlockPtr(int n) const;
  void DeleteList();

  TBlockList mItems;
  char mShortName[TLoopInst::kTextLength];
  int mCount;
};

// One trigger section: a complete timing program of loop blocks.
class TTrigger {
 public:
  TTrigger();
  TTrigger(const TTrigger& other);
  ~TTrigger();
  TTrigger& operator=(const TTrigger&) = delete;

  // Reads loop blocks up to the section's end line.
  void Load(std::istream& s);
  const char* GetShortName() const { return mShortName; }
  void SetShortName(const char* name);
  int GetNumberLoopBlocks() const { return mCount; }
  // 1 when n is below 1 or above the count; else a deep copy of loop block n.
  int GetLoopBlock(int n, TLoopBlock* out) const;
  TLoopBlock* GetLoopBlockPtr(int n) const;
  void DeleteList();

  TLoopBlockList mItems;
  char mShortName[TLoopInst::kTextLength];
  int mCount;
};

// One clock pattern: named 48-bit words, one per line of the pattern file.
class TPattern {
 public:
  static constexpr int kStemLength = 260;

  explicit TPattern(const char* stem);
  TPattern(const TPattern& other);
  TPattern& operator=(const TPattern&) = delete;
  virtual ~TPattern();

  // Reads the pattern's lines up to its last line, a line with a negative
  // leading number or a line that contains "<\".
  void ReadLines(std::istream& s);
  // The word of line n (1-based) with the modifiers and the repeat code of
  // the current camera slot's generator; 1 when n is outside 1 to the line
  // count (word unchanged). Built with the generator, whose settings it
  // reads.
  int GetLine(int n, long long* word);
  int GetNumberLines() const { return mLineCount; }
  const char* GetStem() const { return mStem; }
  char* GetStem() { return mStem; }
  // The stored word of line n as read, 0 beyond the stored lines.
  long long GetStoredLine(int n) const { return mLines[n - 1]; }
  void SetParameters(int m1, int m2, int m3, int m4, int m5, int m6, int m7, int m8, int m9);
  void SetSpeed(int speed) { mSpeed = speed; }
  // Duration in seconds: the ticks of every line (by its repeat code) at
  // the current camera slot's crystal speed.
  float GetTime();
  void DeleteList();

  int mModifier1 = 0, mModifier2 = 0, mModifier3 = 0, mModifier4 = 0;
  int mSpeed = 0;
  int mModifier5 = 0, mModifier6 = 0, mModifier7 = 0, mModifier8 = 0, mModifier9 = 0;
  char mStem[kStemLength];
  int mLineCount = 0;
  TPatternLines mLines;
};

// Destroys every entry of a list of blocks, loop blocks or trigger sections
// with everything below it, and empties the list.
template <typename T>
void ReleaseList(BSIArrayAsVector<T>& list);

// The file-level loaders of the generator: the trigger sections of a master
// file and the patterns of a pattern file, appended to the lists. A list that
// is full refuses further entries, which are then discarded.
void LoadTriggerSections(std::istream& s, TTriggerList& triggers);
void LoadPatterns(std::istream& s, TPatternList& patterns);

#endif
