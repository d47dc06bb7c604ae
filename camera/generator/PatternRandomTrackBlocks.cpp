// The random-track form of the loop-block texts. The master file describes
// the reading of one track through a few repeating blocks: READROWS reads
// rows of one height and DUMPROWS skips rows (loop block 1), RTPART2R joins
// one skip and one read (loop block 2), RNDTRKS runs one such part (loop
// block 3) and BLOCK2 runs the parts of all tracks (loop block 4); the names
// ending in 'A' are the frame-transfer versions. While such a block is
// written its lines are recorded instead, and once it is complete it is
// written once per distinct read height, dump height or (read, dump)
// combination of the tracks, with the counts and addresses that make the
// sequencer read every track.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraFileAccess.h"
#include "LbSectionName.h"
#include "MasterFileParser.h"
#include "PatternGenerator.h"
#include "PatternProgram.h"
#include "RandomTrackRepeat.h"

namespace {

// Recorded counts of the "RTREAD" and "RTDUMP" lines; no real count is this
// low.
constexpr int kReadMarker = INT_MIN;
constexpr int kDumpMarker = INT_MIN + 1;

// loopBlock is the zero-based loop block the name must stand in. flag is an index into
// mRepeatingBlock, where the frame-transfer version of a block sits five above the plain one. The
// functions below use these indexes as literals, so both have to change together.
struct BlockFlag {
  const char* name;
  int loopBlock;
  int flag;
};
constexpr BlockFlag kRepeatingBlocks[] = {
    {"DUMPROWS", 0, 1}, {"READROWS", 0, 2},   {"RTPART2R", 1, 3},   {"RNDTRKS", 2, 4},   {"BLOCK2", 3, 5},
    {"DUMPROWSA", 0, 6}, {"READROWSA", 0, 7}, {"RTPART2RA", 1, 8}, {"RNDTRKSA", 2, 9}, {"BLOCK2A", 3, 10},
};

}  // namespace

// Empties the recording arrays, then reads the lengths of the repeating blocks from the master
// file and hands them to the combination store. Returns 0 on success, 1 when the section name
// cannot be formed, otherwise the parser's code.
int TPatternGenerator::initStructsForRepeatingPatterns() {
  for (std::vector<RecordedLine>& lines : mRecorded) {
    lines.clear();
    lines.reserve(mUncroppedHeight > 0 ? static_cast<std::size_t>(mUncroppedHeight) : 0);
  }
  const int frameTransfer = mAcquisitionMode == 6 || mAcquisitionMode == 7 ? 1 : 0;
  char section[8] = {};
  const TlbSectionName sectionName(mReadMode, mTriggerMode, mRandomTrackHBin, frameTransfer,
                                   mNewGenerationController ? 1 : 0, mHeadFlags[kInGaAs], mDumpGate);
  if (sectionName.GetSectionString(section) != 0) return 1;

  TMasterFileParser parser(mMasterFileName, mConfigPath, gblDLLhandle, true);
  int code = parser.GetSetupCode();
  if (code != 0) return code;
  mReadRowsLines = mDumpRowsLines = mRTPart2RLines = mRndTrksLines = 0;
  code = parser.GetNumberLinesInBlock(section, 1, "READROWS", &mReadRowsLines);
  if (code == 0) code = parser.GetNumberLinesInBlock(section, 1, "DUMPROWS", &mDumpRowsLines);
  if (code == 0) code = parser.GetNumberLinesInBlock(section, 2, "RTPART2R", &mRTPart2RLines);
  if (code == 0) code = parser.GetNumberLinesInBlock(section, 3, "RNDTRKS", &mRndTrksLines);
  if (code != 0) return code;
  // With the conventional amplifier one line of a longer part is left out.
  // rndTrackLB2orLB3orLB4Change shortens its target in the same way, and the two must agree.
  if (mRTPart2RLines > 2 && mConventionalAmplifier != 0) --mRTPart2RLines;

  // Both cases mean four lines in the master file, since the amplifier case has already lost one
  // above.
  mShortPart = (mRTPart2RLines == 4 && mConventionalAmplifier == 0) || (mRTPart2RLines == 3 && mConventionalAmplifier != 0);
  mRandomTrackRepeat->UpdateToCombinationStore(mRTPart2RLines, mRndTrksLines, mShortPart);
  if (frameTransfer != 0) mRandomTrackRepeat->UpdateToFTCombinationStore(mRTPart2RLines, mRndTrksLines, mShortPart);
  return 0;
}

void TPatternGenerator::initializeRepeatingBlockBools() {
  // checkForRepeatingBlock only sets flags, so one left from an earlier block would send the lines
  // of the next block into the recording.
  for (bool& flag : mRepeatingBlock) flag = false;
}

void TPatternGenerator::checkForRepeatingBlock(const char* name, int loopBlockIndex) {
  if (mReadMode != 2 || name == nullptr) return;
  for (const BlockFlag& b : kRepeatingBlocks)
    if (b.loopBlock == loopBlockIndex && strcasecmp(name, b.name) == 0) mRepeatingBlock[b.flag] = true;
}

bool TPatternGenerator::RecordLine(int array, int address, int flags, int count) {
  std::vector<RecordedLine>& lines = mRecorded[array];
  // The arrays hold as many lines as the sensor has rows; a longer block is
  // refused rather than written past them.
  if (mUncroppedHeight < 1 || lines.size() >= static_cast<std::size_t>(mUncroppedHeight)) return false;
  lines.push_back({address, flags, count});
  return true;
}

// Returns 0 when the line does not belong to a repeating block, 1 when it was taken over and -1
// when it could not be recorded. The caller's counter must be 0 at the first line of a block; when
// it reaches instructions, the copies are written.
int TPatternGenerator::rndTrackLB1Change(int address, int flags, const char* countText, int& recorded,
                                         int instructions, int& line, std::string& text) {
  const bool* f = mRepeatingBlock;
  if (mReadMode != 2 || !(f[1] || f[2] || f[6] || f[7])) return 0;
  if (recorded == 0) mRecorded[0].clear();
  // The stored count is one below its text, so "12" becomes 11. The two names are replaced by
  // markers, which WriteRepeatedLB1 fills in per height.
  int count = std::atoi(countText) - 1;
  if (std::strcmp(countText, "RTREAD") == 0) count = kReadMarker;
  if (std::strcmp(countText, "RTDUMP") == 0) count = kDumpMarker;
  if (!RecordLine(0, address, flags, count)) return -1;
  if (++recorded != instructions) return 1;
  if (f[1] || f[6]) {
    // Replaces the length read from the master file; WriteRepeatedLB2 builds its address shifts on
    // it.
    mDumpRowsLines = instructions;
    WriteRepeatedLB1(false, f[6], line, text);
  } else {
    mReadRowsLines = instructions;
    WriteRepeatedLB1(true, f[7], line, text);
  }
  return 1;
}

void TPatternGenerator::WriteRepeatedLB1(bool reads, bool frameTransfer, int& line, std::string& text) {
  // The store is reset first, so that kPending picks out the first track of each height. Read
  // heights 10, 20, 10 give two copies of the block, with counts 9 and 19 on the marked lines.
  TRandomTrackRepeat& store = *mRandomTrackRepeat;
  if (reads)
    frameTransfer ? store.ResetFTReadStore() : store.ResetReadStore();
  else
    frameTransfer ? store.ResetFTDumpStore() : store.ResetDumpStore();
  const int marker = reads ? kReadMarker : kDumpMarker;
  for (int j = 0; j + 1 < mTracksInUse && j < mRowArraySize; ++j) {
    const int v = reads ? mReadRows[j] : mDumpRows[j];
    // A track with no rows to skip needs no dump copy, and WriteRepeatedLB2 leaves out its dump
    // lines as well.
    if (!reads && v <= 0) continue;
    int state;
    if (reads)
      state = frameTransfer ? store.CheckThisFTReadValueHasBeenAdded(v) : store.CheckThisReadValueHasBeenAdded(v);
    else
      state = frameTransfer ? store.CheckThisFTDumpValueHasBeenAdded(v) : store.CheckThisDumpValueHasBeenAdded(v);
    if (state != TRandomTrackRepeat::kPending) continue;
    for (const RecordedLine& r : mRecorded[0])
      PatternProgram::AppendLoopLine(text, r.address, r.flags, r.count == marker ? v - 1LL : r.count, line++);
  }
}

// Works like rndTrackLB1Change, with the same return values, for loop blocks 2 to 4. They record
// into arrays 1 to 3, as array 0 belongs to loop block 1.
int TPatternGenerator::rndTrackLB2orLB3orLB4Change(int loopBlock, int address, int flags, int count, int& recorded,
                                                   int instructions, int& line, std::string& text) {
  const bool* f = mRepeatingBlock;
  const bool part = f[3] || f[8], tracks = f[4] || f[9], all = f[5] || f[10];
  if (mReadMode != 2 || !(part || tracks || all) || loopBlock < 2 || loopBlock > 4) return 0;
  const int array = loopBlock - 1;
  if (recorded == 0) mRecorded[array].clear();
  if (!RecordLine(array, address, flags, count)) return -1;
  int target = instructions;
  if (part && instructions > 2 && mConventionalAmplifier != 0) target = instructions - 1;
  if (++recorded != target) return 1;
  if (part)
    WriteRepeatedLB2(f[8], line, text);
  else if (tracks)
    WriteRepeatedLB3(f[9], line, text);
  else
    WriteRepeatedLB4(instructions, f[10], line, text);
  return 1;
}

// Lists the tracks that show a (read, dump) pair for the first time: (10, 5), (10, 5), (20, 5)
// give 0 and 2. Loop blocks 2 and 3 both follow this list, so their copies come in the same order.
std::vector<int> TPatternGenerator::FirstCombinations(bool frameTransfer) {
  TRandomTrackRepeat& store = *mRandomTrackRepeat;
  frameTransfer ? store.ResetFTCombination() : store.ResetCombination();
  std::vector<int> first;
  for (int j = 0; j + 1 < mTracksInUse && j < mRowArraySize; ++j) {
    const int state = frameTransfer ? store.CheckThisFTCombinationHasBeenAdded(mReadRows[j], mDumpRows[j])
                                    : store.CheckThisCombinationHasBeenAdded(mReadRows[j], mDumpRows[j]);
    if (state == TRandomTrackRepeat::kPending) first.push_back(j);
  }
  return first;
}

// Loop block 1 has to be written before, since the numbers and indexes of the distinct heights
// come from the stores that WriteRepeatedLB1 works on.
void TPatternGenerator::WriteRepeatedLB2(bool frameTransfer, int& line, std::string& text) {
  const std::vector<RecordedLine>& r = mRecorded[1];
  if (r.size() < 2) return;
  TRandomTrackRepeat& store = *mRandomTrackRepeat;
  // k is the line after the read, or -1 when the part has only a skip and a read. The short part
  // has one more line after the skip, which moves the read and k up by one.
  const int k = mRTPart2RLines == 2 ? -1 : mShortPart ? 3 : 2;
  const std::size_t readEntry = mShortPart ? 2 : 1;
  if (readEntry >= r.size()) return;
  const RecordedLine& re = r[readEntry];
  const long long reads = frameTransfer ? store.GetNumberOfFTReads() : store.GetNumberOfReads();
  // The frame-transfer copies follow the plain ones in loop block 1.
  const long long gain = frameTransfer ? (store.GetNumberOfFTDumps() - 1LL) * mDumpRowsLines +
                                             (store.GetNumberOfFTReads() - 1LL) * mReadRowsLines
                                       : 0;
  for (int j : FirstCombinations(frameTransfer)) {
    const int read = mReadRows[j], dump = mDumpRows[j];
    if (dump > 0) {
      const long long dumpIndex = frameTransfer ? store.FindIndexOfFTDumpLine(dump) : store.FindIndexOfDumpLine(dump);
      // The recorded address fits a loop block 1 with one copy of each block, reads first. With 3
      // read copies of 2 lines and dump copies of 2 lines, dump copy 1 moves by 2 * 2 + 2 * 1 = 6.
      PatternProgram::AppendLoopLine(text, r[0].address + gain + (reads - 1) * mReadRowsLines + mDumpRowsLines * dumpIndex,
                                     r[0].flags, r[0].count, line++);
      if (mShortPart) PatternProgram::AppendLoopLine(text, r[1].address, r[1].flags, r[1].count, line++);
    }
    const long long readIndex = frameTransfer ? store.FindIndexOfFTReadLine(read) : store.FindIndexOfReadLine(read);
    PatternProgram::AppendLoopLine(text, re.address + gain + mReadRowsLines * readIndex, re.flags, re.count, line++);
    if (k > 0 && mConventionalAmplifier == 0 && static_cast<std::size_t>(k) < r.size())
      PatternProgram::AppendLoopLine(text, r[k].address, r[k].flags, r[k].count, line++);
  }
}

void TPatternGenerator::WriteRepeatedLB3(bool frameTransfer, int& line, std::string& text) {
  const std::vector<RecordedLine>& r = mRecorded[2];
  if (r.size() < 2) return;
  TRandomTrackRepeat& store = *mRandomTrackRepeat;
  for (int j : FirstCombinations(frameTransfer)) {
    const int read = mReadRows[j], dump = mDumpRows[j];
    long long offset = frameTransfer ? store.FindIndexOfFTCombination(read, dump, true)
                                     : store.FindIndexOfCombination(read, dump, true);
    // When the first track skips no rows, its part has no dump lines, which are two in the short
    // form and one otherwise. The offset goes back by that many.
    if (frameTransfer && mDumpRows[0] == 0) offset -= mShortPart ? 2 : 1;
    PatternProgram::AppendLoopLine(text, r[0].address + offset, r[0].flags, r[0].count, line++);
    PatternProgram::AppendLoopLine(text, r[1].address, r[1].flags, r[1].count, line++);
  }
}

void TPatternGenerator::WriteRepeatedLB4(int instructions, bool frameTransfer, int& line, std::string& text) {
  const std::vector<RecordedLine>& r = mRecorded[3];
  if (r.size() < 2) return;
  const TRandomTrackRepeat& store = *mRandomTrackRepeat;
  PatternProgram::AppendLoopLine(text, r[0].address, r[0].flags, r[0].count, line++);
  const int pairs = mTracksInUse - 1 < mRowArraySize ? mTracksInUse - 1 : mRowArraySize;
  for (int j = 0; j < pairs; ++j) {
    const long long offset = frameTransfer ? store.FindIndexOfFTCombination(mReadRows[j], mDumpRows[j], false)
                                           : store.FindIndexOfCombination(mReadRows[j], mDumpRows[j], false);
    // j goes in by address, so the call can move it on. The offset is therefore taken before, and
    // the end test uses j as the call left it.
    const int repeats = TRandomTrackRepeat::FindRepeatCount(mReadRows, mDumpRows, &j, pairs);
    // Only the last line of the block keeps the end mark.
    const long long end = instructions == 2 && j < mTracksInUse - 2 ? 128 : 0;
    // In a two-line block the second line is the last and has the mark 128 in its address. With
    // mTracksInUse = 4, entries written at j = 0 and 1 lose it and the one at j = 2 keeps it.
    PatternProgram::AppendLoopLine(text, r[1].address + offset - end, r[1].flags, repeats, line++);
  }
  for (std::size_t i = 2; i < r.size(); ++i)
    PatternProgram::AppendLoopLine(text, r[i].address, r[i].flags, r[i].count, line++);
}

void TPatternGenerator::deleteRandomTrackStructs() {
  // Swapping with an empty vector gives the memory back, which clear would not do.
  for (std::vector<RecordedLine>& lines : mRecorded) std::vector<RecordedLine>().swap(lines);
  mRecording = false;
}
