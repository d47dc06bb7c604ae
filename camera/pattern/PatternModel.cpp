/*
 * Turns the text of master and pattern files into a tree of trigger sections, loop blocks, blocks
 * and instructions, and into flat clock patterns. The stream position is what passes between the
 * levels: a container looks ahead one line, seeks back when the line belongs to a child and lets
 * the child read it, so the stream must be seekable. The tree nodes hold owned pointers, but their
 * destructors do not free them; DeleteList does, level by level through ReleaseList. Patterns hold
 * plain values and clean up after themselves.
 */
#include "PatternModel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PatternText {

bool ReadLine(std::istream& s, std::string& line, int limit) {
  line.clear();
  if (!s.good()) return false;
  std::istream::int_type c = 0;
  // Tells an empty line from the end of the input. A last line without a line feed still answers
  // true; the next call fails because the stream is no longer good.
  bool any = false;
  while ((c = s.get()) != std::istream::traits_type::eof()) {
    any = true;
    if (c == '\n') return true;
    if (static_cast<int>(line.size()) < limit) line.push_back(static_cast<char>(c));
  }
  return any;
}

bool ReadNonComment(std::istream& s, std::string& line, int limit) {
  while (ReadLine(s, line, limit))
    if (!line.empty() && line[0] != '/') return true;
  return false;
}

bool ReadHeader(std::istream& s, std::string& line, int limit) {
  while (ReadLine(s, line, limit))
    if (line.find('<') != std::string::npos) return true;
  return false;
}

std::string HeaderName(const std::string& line, std::size_t max) {
  const std::size_t open = line.find('<');
  if (open == std::string::npos) return std::string();
  const std::size_t close = line.find('>', open + 1);
  std::string name = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (name.size() > max) name.resize(max);
  return name;
}

std::string FirstPiece(const std::string& line) {
  // Text before the first bracket counts as the piece: x<AB> gives x here, while HeaderName gives
  // AB. LoadPatterns therefore cuts the line at its '<' before calling.
  const std::size_t begin = line.find_first_not_of("<>");
  if (begin == std::string::npos) return std::string();
  const std::size_t end = line.find_first_of("<>", begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int ScanSections(std::istream& s, bool (*accept)(const std::string& name),
                 const std::function<void(int, const std::string&)>& store, int* count) {
  bool endFound = false;
  int result = -1;
  std::string line;
  while (result < 0 && ReadLine(s, line, kPatternLineLimit)) {
    if (line.find('<') == std::string::npos || line.find("<\\") != std::string::npos) continue;
    const std::string name = FirstPiece(line);
    if (!accept(name)) continue;
    if (*count < kMaxSections) store(*count, name);
    // The 255th name is still stored at index 254; the count then reaches 255 and the scan stops
    // with 3.
    if (++*count > kMaxSections - 1) {
      result = 3;
      break;
    }
    // The end line is matched by the section's own name, so headers and end lines of other names
    // nested inside are passed over and not counted.
    const std::string end = "<\\" + name + ">";
    endFound = false;
    while (ReadLine(s, line, kPatternLineLimit)) {
      if (line.find(end) != std::string::npos) {
        endFound = true;
        break;
      }
    }
  }
  // Reading to the end leaves the fail bit set, and seekg does not move a failed stream, so the
  // state is cleared first.
  s.clear();
  s.seekg(0);
  if (result == 3) return 3;
  return endFound ? 0 : 1;
}

}  // namespace PatternText

namespace {

void CopyName(char (&out)[TLoopInst::kTextLength], const std::string& name) {
  // One byte is kept for the terminator: the 32-byte buffer takes 31 characters.
  std::size_t n = name.size() < sizeof out - 1 ? name.size() : sizeof out - 1;
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipBlanks(const char* p) {
  while (*p != '\0' && IsBlank(*p)) ++p;
  return p;
}

// Copies the token at p (up to white space) into out, cut to its buffer;
// answers the position after the whole token.
const char* Token(const char* p, char (&out)[TLoopInst::kTextLength]) {
  std::size_t n = 0;
  while (*p != '\0' && !IsBlank(*p)) {
    if (n < sizeof out - 1) out[n++] = *p;
    ++p;
  }
  out[n] = '\0';
  return p;
}

// A binary field: every character up to white space is one digit, '1' one
// and anything else zero, most significant first.
const char* BinaryField(const char* p, unsigned int* value) {
  unsigned int v = 0;
  while (*p != '\0' && !IsBlank(*p)) {
    // For 101 the value goes 1, 2, 5. In a field longer than the integer, the earliest digits are
    // shifted out.
    v = (v << 1) | (*p == '1' ? 1u : 0u);
    ++p;
  }
  *value = v;
  return p;
}

// Instructions are leaves without a list, so this overload is picked for them; the template below
// frees a node's children before the node.
void Release(TLoopInst* inst) { delete inst; }
template <typename Node>
void Release(Node* node) {
  node->DeleteList();
  delete node;
}

// Deep copies of every child of from, appended to to.
template <typename Child>
void CopyChildren(const BSIArrayAsVector<Child>& from, BSIArrayAsVector<Child>& to) {
  for (int i = 0; i < from.GetItemsInContainer(); ++i) {
    // The child's copy constructor calls CopyChildren for its own list, so the copy reaches down
    // to the instructions.
    Child* copy = new Child(*from[i]);
    if (to.Add(copy) < 0) Release(copy);
  }
}

// Loads children from s until a line that contains "<\" (consumed) or
// the end of the input. Each child reads from the line the look-ahead saw.
template <typename Child>
void LoadChildren(std::istream& s, BSIArrayAsVector<Child>& items, int& count) {
  std::string line;
  while (s.good()) {
    const std::streampos mark = s.tellg();
    if (!PatternText::ReadNonComment(s, line, kMasterLineLimit)) return;
    if (line.find("<\\") != std::string::npos) return;
    // The look-ahead may have read a last line without a line feed; its end-of-file state must go
    // before the seek back.
    s.clear();
    s.seekg(mark);
    Child* child = new Child();
    child->Load(s);
    // A child the full list refuses is dropped and not counted, so the count
    // never names an entry that is not stored.
    if (items.Add(child) < 0) {
      Release(child);
      continue;
    }
    ++count;
  }
}

// Makes *out a deep copy of node (whose list holds Child entries).
template <typename Node>
void CopyInto(const Node& node, Node* out) {
  // Copying before out is emptied lets out be the node itself. The copied items then pass to out,
  // which owns them from here on.
  Node copy(node);
  out->DeleteList();
  for (int i = 0; i < copy.mItems.GetItemsInContainer(); ++i) out->mItems.Add(copy.mItems[i]);
  copy.mItems.Flush(BSShouldDelete::NoDelete);
  std::memcpy(out->mShortName, copy.mShortName, sizeof out->mShortName);
  out->mCount = copy.mCount;
}

}  // namespace

template <typename T>
void ReleaseList(BSIArrayAsVector<T>& list) {
  while (list.GetItemsInContainer() > 0) {
    T* item = list[0];
    // Detached without destroying, because a plain delete would run the destructor only and leave
    // the item's children behind; Release frees those first. The loop relies on a lower index of
    // 0, as the model's lists have.
    list.Detach(0, BSShouldDelete::NoDelete);
    Release(item);
  }
}
// The template body is visible in this source alone, so callers elsewhere link against these
// instances; a further item type needs its own line.
template void ReleaseList(TLoopInstList&);
template void ReleaseList(TBlockList&);
template void ReleaseList(TLoopBlockList&);
template void ReleaseList(TTriggerList&);

TLoopInst::TLoopInst() : mCount{}, mPatternFlags(0), mTimingFlags(0), mLoopFlags(0), mMultiplierFlags(0), mShortName{} {}

// As an example, the line "X 12 101 0 11 1" gives the name X, the count text 12 and the flags 5,
// 0, 3 and 1.
TLoopInst* TLoopInst::Load(const char* line) {
  if (line == nullptr) return this;
  const char* p = SkipBlanks(line);
  if (*p == '\\') return nullptr;
  p = Token(p, mShortName);
  const std::size_t nameLength = std::strlen(mShortName);
  // A first token ending in '>' is treated as a tag: the name is stored, while count and flags
  // keep their earlier values.
  if (nameLength > 0 && mShortName[nameLength - 1] == '>') return this;
  p = Token(SkipBlanks(p), mCount);
  // One separator only: with more, the first binary field reads empty and
  // the others move one field on.
  if (*p != '\0') ++p;
  p = BinaryField(p, &mPatternFlags);
  p = BinaryField(SkipBlanks(p), &mTimingFlags);
  p = BinaryField(SkipBlanks(p), &mLoopFlags);
  p = SkipBlanks(p);
  // Unlike BinaryField, this stops at the first character that is not a binary digit: "10;" gives
  // 2, where BinaryField would give 4.
  unsigned int v = 0;
  while (*p == '0' || *p == '1') v = (v << 1) | (*p++ == '1' ? 1u : 0u);
  mMultiplierFlags = v;
  return this;
}

void TLoopInst::GetShortName(char* out) const {
  // out needs room for 32 characters to hold the longest name and its terminator.
  if (out != nullptr) std::strcpy(out, mShortName);
}

// ---------------------------------------------------------------------------

TBlock::TBlock() : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {}

TBlock::TBlock(const TBlock& other) : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {
  std::memcpy(mShortName, other.mShortName, sizeof mShortName);
  CopyChildren(other.mItems, mItems);
  mCount = other.mCount;
}

// Leaves the instructions alive, since operator= may have shared them with another block. The
// owner calls DeleteList first to free them.
TBlock::~TBlock() { mItems.Flush(BSShouldDelete::NoDelete); }

TBlock& TBlock::operator=(const TBlock& other) {
  if (this == &other) return *this;
  // Both blocks now point at the same instructions, so just one of them may call DeleteList.
  mItems = other.mItems;
  std::memcpy(mShortName, other.mShortName, sizeof mShortName);
  mCount = other.mCount;
  return *this;
}

void TBlock::Load(std::istream& s) {
  std::string line;
  if (!PatternText::ReadHeader(s, line, kMasterLineLimit)) return;
  CopyName(mShortName, PatternText::HeaderName(line, TLoopInst::kTextLength - 1));
  while (PatternText::ReadNonComment(s, line, kMasterLineLimit)) {
    // Any end tag closes the block, whatever its name. Consuming it here keeps LoadChildren from
    // taking it for the end of the loop block.
    if (line.find("<\\") != std::string::npos) return;
    TLoopInst* inst = new TLoopInst();
    inst->Load(line.c_str());
    if (mItems.Add(inst) < 0) {
      // From the 130th instruction on, lines are dropped, but reading continues to the end line so
      // that the next block starts in the right place.
      delete inst;
      continue;
    }
    ++mCount;
  }
}

int TBlock::GetInst(int n, TLoopInst* out) const {
  TLoopInst* inst = GetInstPtr(n);
  if (inst == nullptr || out == nullptr) return 1;
  *out = *inst;
  return 0;
}

// SetNumberInsts can raise the count past the stored entries; the list then answers null for the
// missing ones.
TLoopInst* TBlock::GetInstPtr(int n) const { return n < 1 || n > mCount ? nullptr : mItems[n - 1]; }

void TBlock::DeleteList() {
  ReleaseList(mItems);
  mCount = 0;
}

// ---------------------------------------------------------------------------

TLoopBlock::TLoopBlock() : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {}

TLoopBlock::TLoopBlock(const TLoopBlock& other) : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {
  std::memcpy(mShortName, other.mShortName, sizeof mShortName);
  CopyChildren(other.mItems, mItems);
  mCount = other.mCount;
}

TLoopBlock::~TLoopBlock() { mItems.Flush(BSShouldDelete::NoDelete); }

TLoopBlock& TLoopBlock::operator=(const TLoopBlock& other) {
  if (this == &other) return *this;
  mItems = other.mItems;
  std::memcpy(mShortName, other.mShortName, sizeof mShortName);
  mCount = other.mCount;
  return *this;
}

void TLoopBlock::Load(std::istream& s) {
  std::string line;
  if (!PatternText::ReadHeader(s, line, kMasterLineLimit)) return;
  CopyName(mShortName, PatternText::HeaderName(line, TLoopInst::kTextLength - 1));
  LoadChildren(s, mItems, mCount);
}

int TLoopBlock::GetBlock(int n, TBlock* out) const {
  TBlock* block = GetBlockPtr(n);
  if (block == nullptr || out == nullptr) return 1;
  // out's earlier blocks are destroyed first, so it must not share them with another loop block.
  // The caller frees the new ones with DeleteList.
  CopyInto(*block, out);
  return 0;
}

TBlock* TLoopBlock::GetBlockPtr(int n) const { return n < 1 || n > mCount ? nullptr : mItems[n - 1]; }

void TLoopBlock::DeleteList() {
  ReleaseList(mItems);
  mCount = 0;
}

// ---------------------------------------------------------------------------

TTrigger::TTrigger() : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {}

TTrigger::TTrigger(const TTrigger& other) : mItems(kPatternListUpper, 0, 1), mShortName{}, mCount(0) {
  std::memcpy(mShortName, other.mShortName, sizeof mShortName);
  CopyChildren(other.mItems, mItems);
  mCount = other.mCount;
}

TTrigger::~TTrigger() { mItems.Flush(BSShouldDelete::NoDelete); }

void TTrigger::Load(std::istream& s) {
  // No header is read here, because LoadTriggerSections has already consumed it. The count
  // restarts but the list is not emptied, so the trigger must be new or cleared.
  mCount = 0;
  LoadChildren(s, mItems, mCount);
}

void TTrigger::SetShortName(const char* name) {
  if (name != nullptr) CopyName(mShortName, name);
}

int TTrigger::GetLoopBlock(int n, TLoopBlock* out) const {
  TLoopBlock* loopBlock = GetLoopBlockPtr(n);
  if (loopBlock == nullptr || out == nullptr) return 1;
  CopyInto(*loopBlock, out);
  return 0;
}

TLoopBlock* TTrigger::GetLoopBlockPtr(int n) const { return n < 1 || n > mCount ? nullptr : mItems[n - 1]; }

void TTrigger::DeleteList() {
  ReleaseList(mItems);
  mCount = 0;
}

// ---------------------------------------------------------------------------

TPattern::TPattern(const char* stem) : mStem{}, mLines(kPatternListUpper, 0, 1) {
  if (stem != nullptr) std::snprintf(mStem, sizeof mStem, "%s", stem);
}

TPattern::TPattern(const TPattern& other)
    : mModifier1(other.mModifier1),
      mModifier2(other.mModifier2),
      mModifier3(other.mModifier3),
      mModifier4(other.mModifier4),
      mSpeed(other.mSpeed),
      mModifier5(other.mModifier5),
      mModifier6(other.mModifier6),
      mModifier7(other.mModifier7),
      mModifier8(other.mModifier8),
      mModifier9(other.mModifier9),
      mStem{},
      mLineCount(other.mLineCount),
      mLines(kPatternListUpper, 0, 1) {
  std::memcpy(mStem, other.mStem, sizeof mStem);
  // The words are values and both lists have the same capacity, so no Add is refused and the
  // copied line count stays right.
  for (int i = 0; i < other.mLines.GetItemsInContainer(); ++i) mLines.Add(other.mLines[i]);
}

TPattern::~TPattern() { DeleteList(); }

void TPattern::ReadLines(std::istream& s) {
  std::string line;
  while (PatternText::ReadLine(s, line, kPatternLineLimit)) {
    if (!line.empty() && line[0] == '/') continue;
    if (line.find("<\\") != std::string::npos) return;
    if (std::strtol(line.c_str(), nullptr, 10) < 0) return;
    long long word = 0;
    // The first digit lands in bit 47, so "0101" sets bits 46 and 44. Missing digits stay zero,
    // and digits after the 48th are ignored.
    int bit = 47;
    for (char c : line) {
      if (c == '\t') continue;
      if (c != '0' && c != '1') break;
      if (bit < 0) continue;
      if (c == '1') word |= 1LL << bit;
      --bit;
    }
    // A line beyond the list's room is dropped and not counted, so the line
    // count never names a word that is not stored.
    if (mLines.Add(word) >= 0) ++mLineCount;
    // A '1' as the fourth raw character, tabs included, marks the last line. The test follows the
    // Add so that this line is kept; LoadPatterns skips the end tag that remains.
    if (line.size() > 3 && line[3] == '1') return;
  }
}

void TPattern::SetParameters(int m1, int m2, int m3, int m4, int m5, int m6, int m7, int m8, int m9) {
  mModifier1 = m1, mModifier2 = m2, mModifier3 = m3, mModifier4 = m4, mModifier5 = m5;
  mModifier6 = m6, mModifier7 = m7, mModifier8 = m8, mModifier9 = m9;
}

void TPattern::DeleteList() {
  mLines.Flush();
  mLineCount = 0;
}

// ---------------------------------------------------------------------------

void LoadTriggerSections(std::istream& s, TTriggerList& triggers) {
  std::string line;
  for (;;) {
    if (!PatternText::ReadNonComment(s, line, kMasterLineLimit)) return;
    // This sees just the lines between sections, since TTrigger::Load consumes the rest. It runs
    // before the name is taken, so a section name must not contain -1.
    if (line.find("-1") != std::string::npos) return;
    if (line.find('<') == std::string::npos && !PatternText::ReadHeader(s, line, kMasterLineLimit)) return;
    // The limit of 30 is below the 31 characters CopyName keeps, so the name is not cut a second
    // time.
    const std::string name = PatternText::HeaderName(line, 30);
    TTrigger* trigger = new TTrigger();
    trigger->Load(s);
    trigger->SetShortName(name.c_str());
    // A refused section has been read to its end by now, so the stream stands at the next one.
    if (triggers.Add(trigger) < 0) Release(trigger);
  }
}

void LoadPatterns(std::istream& s, TPatternList& patterns) {
  std::string line;
  while (PatternText::ReadLine(s, line, kPatternLineLimit)) {
    if (line.empty() || line[0] == '/' || line.find('<') == std::string::npos ||
        line.find("<\\") != std::string::npos)
      continue;
    TPattern* pattern = new TPattern(PatternText::FirstPiece(line.substr(line.find('<'))).c_str());
    pattern->ReadLines(s);
    // A plain delete is enough, because the pattern's destructor empties its list of values.
    if (patterns.Add(pattern) < 0) delete pattern;
  }
}
