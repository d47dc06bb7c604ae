// The loop-block memories of the camera's sequencer as texts: one line per
// 32-bit instruction word (address byte, flags byte, count low and high
// byte, as groups of eight binary digits, then a comment), ending with "-1".
// An instruction of loop block 1 runs a pattern of the pattern text; an
// instruction of loop block k runs a block of loop block k - 1.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KelvoOwnFile.h"
#include "KelvoPaths.h"
#include "KelvoPlatformEmulation.h"
#include "MIF.h"
#include "PatternGenerator.h"
#include "PatternProgram.h"

namespace {

// The limits apply to the lines a text really holds: split series lines and the blank lines of
// dropped instructions count, the closing "-1" does not. A loop block that goes over its limit
// makes WriteLoopBlocks return 1.
constexpr int kFirstLoopBlockLines = 128;
constexpr int kLoopBlockLines = 127;
// The largest run one line gives a series, and the count it writes.
constexpr long long kSeriesStep = 65000;

unsigned int LoopFlagBit(unsigned int flags, int bit) { return (flags >> bit) & 1u; }

// A count text that names the series length, and the number after
// "serieslength-" in it (0 when there is none).
bool IsSeriesLength(const char* count, int* k0) {
  // The name may stand anywhere in the text and in either case: "SeriesLength-2" sets k0 to 2,
  // plain "SeriesLength" sets it to 0. Without a match k0 is left untouched.
  const char* at = strcasestr(count, "serieslength");
  if (at == nullptr) return false;
  *k0 = strncasecmp(at, "serieslength-", 13) == 0 ? std::atoi(at + 13) : 0;
  return true;
}

}  // namespace

// The count field holds the repeats minus one, so callers pass 64999 for 65000 runs; that is FDE7
// in hex, written low byte first as 11100111 11111101. The line number goes only into the trailing
// comment.
void PatternProgram::AppendLoopLine(std::string& text, long long address, long long flags, long long count, int line) {
  // The ninth address bit is carried into bit 0 of the flags: address 300 with flags 4 becomes 44
  // and 5. Loop block 1 builds its flags from 2 upwards, which keeps that bit free. The carry is
  // made once; what still does not fit is clamped below.
  if (address > 255) {
    address -= 256;
    flags += 1;
  }
  auto byte = [](long long v) { return v < 0 ? 0LL : v > 255 ? 255LL : v; };
  const long long a = byte(address);
  const long long f = byte(flags);
  // A repeat text of "0", or one that is not a number, arrives here as -1 and ends as 0, the same
  // field that "1" gives.
  const long long c = count < 0 ? 0 : count > 65535 ? 65535 : count;
  auto group = [&text](long long v) {
    for (int bit = 7; bit >= 0; --bit) text += ((v >> bit) & 1) != 0 ? '1' : '0';
  };
  group(a);
  text += ' ';
  group(f);
  text += ' ';
  group(c & 255);
  text += ' ';
  group(c >> 8);
  char comment[48];
  std::snprintf(comment, sizeof comment, "        %02lx %02lxh %04lx\n", static_cast<unsigned long>(line),
                static_cast<unsigned long>(a), static_cast<unsigned long>(c));
  text += comment;
}

// The entries can be freed only while mLoopBlockCount matches the array, so pointer and count are
// reset together; a second call then finds nothing to do.
void TPatternGenerator::FreeLoopBlockTexts() {
  if (mLoopBlockTexts != nullptr)
    for (int i = 0; i < mLoopBlockCount; ++i) delete[] mLoopBlockTexts[i];
  delete[] mLoopBlockTexts;
  mLoopBlockTexts = nullptr;
  mLoopBlockCount = 0;
}

// Builds the texts in local strings and publishes them only when the whole run succeeded. Returns
// 1 when a loop block outgrows its lines or a series its count field, 2 for a name without a block
// or pattern (the name becomes the error text), and 3 for missing loop blocks or a failed
// random-track step.
int TPatternGenerator::WriteLoopBlocks() {
  if (mLoopBlocks == nullptr) return 3;
  const int loopBlocks = mLoopBlocks->GetItemsInContainer();
  if (loopBlocks == 0) return 3;

  const bool randomTracks = mReadMode == 2 && mTracksInUse >= 2;
  if (mReadMode == 2 && mTracksInUse < 1) return 3;
  if (randomTracks && (mRandomTrackRepeat == nullptr || initStructsForRepeatingPatterns() != 0)) {
    deleteRandomTrackStructs();
    return 3;
  }
  mRecording = randomTracks;

  // The early returns above keep the previous texts. From here on they are gone, so a later
  // failure leaves no texts at all.
  FreeLoopBlockTexts();
  std::vector<std::string> texts(static_cast<std::size_t>(loopBlocks));
  PatternProgram::UsedPatterns used;
  const bool runsWithoutEnd = mAcquisitionMode == 0 || mAcquisitionMode == 5 || mAcquisitionMode == 7 || mVirtualChip;
  const int tracks = mTracksInUse > 1 ? mTracksInUse : 1;
  int result = 0;

  // Only records the failure; the caller still has to break, and the loop conditions on result
  // then end the outer loops.
  auto fail = [&](int code, const char* name) {
    if (name != nullptr) SetErrorText(name);
    result = code;
  };

  // The top loop block can go first because its addresses come from the instruction counts of the
  // loop block below, not from that block's finished text.
  for (int L = loopBlocks - 1; L >= 0 && result == 0; --L) {
    TLoopBlock* loopBlock = (*mLoopBlocks)[L];
    const int k = L + 1;
    const int limit = k == 1 ? kFirstLoopBlockLines : kLoopBlockLines;
    std::string& text = texts[static_cast<std::size_t>(L)];
    int lines = 0;
    TLoopBlock* lower = k >= 2 ? (*mLoopBlocks)[L - 1] : nullptr;
    for (int b = 1; loopBlock != nullptr && b <= loopBlock->GetNumberBlocks() && result == 0; ++b) {
      TBlock* block = loopBlock->GetBlockPtr(b);
      if (block == nullptr) break;
      initializeRepeatingBlockBools();
      checkForRepeatingBlock(block->GetShortName(), L);
      int dropped = 0;
      int recorded = 0;
      const int instructions = block->GetNumberInsts();
      for (int n = 1; n <= instructions && result == 0; ++n) {
        TLoopInst* inst = block->GetInstPtr(n);
        if (inst == nullptr) continue;
        const bool zeroDrop = mNewGenerationController || n > 1;
        bool ends = n == instructions;
        // Instructions counting "0" are dropped, so the end mark has to move to the last one that
        // is written. With the new generation controller and the counts 5, 0, 0, the first
        // instruction carries the mark and the other two become blank lines.
        if (!ends && zeroDrop) {
          ends = true;
          for (int later = n + 1; later <= instructions && ends; ++later) {
            const TLoopInst* next = block->GetInstPtr(later);
            ends = next != nullptr && std::strcmp(next->mCount, "0") == 0;
          }
        }
        char name[64];
        const bool zeroCount = std::strcmp(inst->mCount, "0") == 0;

        if (k >= 2) {
          // This changes the stored instruction, and must come before its flags are read below:
          // bit 3 set here becomes flag 2 in the line. Unlike IsSeriesLength, the test depends on
          // case.
          if (std::strstr(inst->mCount, "SeriesLength") != nullptr && runsWithoutEnd && !mRTARestart)
            inst->mPatternFlags |= 8u;
          GetShortName(inst, name);
          long long address = 0;
          bool found = false;
          // The address is the number of instructions in front of the named block: with blocks of
          // 3, 2 and 4 instructions below, the third starts at 5. Of two blocks with the same name
          // the first wins.
          for (int c = 1; lower != nullptr && c <= lower->GetNumberBlocks() && !found; ++c) {
            const TBlock* candidate = lower->GetBlockPtr(c);
            if (candidate == nullptr) break;
            if (strcasecmp(candidate->GetShortName(), name) == 0)
              found = true;
            else
              address += candidate->GetNumberInsts();
          }
          if (!found) {
            fail(2, name);
            break;
          }
          const unsigned int p = inst->mPatternFlags;
          // From loop block 2 on the end mark is the top bit of the address byte, not a flag as in
          // loop block 1.
          const long long addressFlag = ends ? 128 : 0;
          const long long flags = (LoopFlagBit(p, 4) != 0 && k <= 4 ? 1 : 0) +
                                  (LoopFlagBit(p, 3) != 0 && k <= 5 ? 2 : 0) +
                                  (LoopFlagBit(p, 5) != 0 && k <= 4 ? 4 : 0);
          int k0 = 0;
          if (IsSeriesLength(inst->mCount, &k0)) {
            long long series = k0 + 1LL;
            if (runsWithoutEnd) {
              series = mUSBCamera && mAcquisitionMode == 0 ? 1 : kSeriesStep;
            } else {
              const long long acc = mAccumulations, nis = mNumberInSeries, pre = mPreScan;
              // A mode that matches no branch keeps k0 + 1, which the subtraction of k0 further
              // down turns into one run. With mode 3, 10 accumulations, 20 in the series, a
              // prescan of 2 and "SeriesLength-2", 202 - 2 leaves 200 runs, written as 199.
              if (mFTCrop)
                series = (mFTSeries == 1 ? acc * nis + pre : mFTSeries == 0 ? acc + pre : 1) - mFillr - mFills;
              else if (mAcquisitionMode == 3 || (mAcquisitionMode == 6 && mFTSeries == 1))
                series = acc * nis + pre;
              else if (mAcquisitionMode == 10)
                series = nis;
              else if (mAcquisitionMode == 2 || (mAcquisitionMode == 6 && mFTSeries == 0))
                series = acc + pre;
              else if (mAcquisitionMode == 4)
                series = mFKTracks;
              if (mReadMode == 6) series = mSubframes != 0 ? series / mSubframes : 0;
              series -= k0;
            }
            // 150000 runs become two lines of 65000 and a rest of 20000. The split lines go
            // without the end mark, which belongs to the rest. The bound on lines stops a huge
            // series from filling the text; its rest then fails the check below.
            while (series > kSeriesStep && lines <= kLoopBlockLines - 1) {
              PatternProgram::AppendLoopLine(text, address, flags, kSeriesStep - 1, lines++);
              series -= kSeriesStep;
            }
            // A rest the count field cannot hold would run a shorter series
            // than asked for.
            if (series - 1 > 65535) {
              fail(1, nullptr);
              break;
            }
            if (zeroDrop && series == 0)
              ++dropped;
            else
              PatternProgram::AppendLoopLine(text, address + addressFlag, flags, series - 1, lines++);
          } else if (zeroCount && zeroDrop) {
            ++dropped;
          } else {
            const long long count = std::atoi(inst->mCount) - 1LL;
            int taken = 0;
            // A result of 0 means the line is still to be written here, a negative one is a
            // failure, and with a positive one no line is added here.
            if (mRecording && k <= 4) {
              taken = rndTrackLB2orLB3orLB4Change(k, static_cast<int>(address + addressFlag), static_cast<int>(flags),
                                                  static_cast<int>(count), recorded, instructions, lines, text);
              if (taken < 0) {
                fail(3, nullptr);
                break;
              }
            }
            if (taken == 0) {
              if (mRecording && k == 5 && strcasecmp(name, "BLOCK2A") == 0)
                PatternProgram::AppendLoopLine(text, address + tracks - 2, flags + addressFlag, count, lines++);
              else
                PatternProgram::AppendLoopLine(text, address + addressFlag, flags, count, lines++);
            }
          }
        } else {
          // Bit 2 has to be cleared before the lookup and SetModifiers below, since both work from
          // this instruction.
          if (mShutterOpenTime > 0.0f && strcasecmp(block->GetShortName(), "EXPWAIT") == 0)
            inst->mPatternFlags &= ~4u;
          GetShortName(inst, name);
          int address = used.Find(name, *inst);
          if (address < 0) {
            TPattern* source = LastPatternNamed(name);
            if (source == nullptr) {
              fail(2, name);
              break;
            }
            // The modifiers go onto a copy, so the pattern found by name stays as it was for other
            // instructions that use it with different modifiers.
            auto copy = std::make_unique<TPattern>(*source);
            PatternProgram::SetModifiers(*copy, *inst);
            address = used.Add(std::move(copy));
          }
          const unsigned int p = inst->mPatternFlags;
          // Here the end mark is flag 2 and bits 4, 3 and 5 become 4, 8 and 16: a last instruction
          // with bit 4 set gets 6.
          const long long flags = (ends ? 2 : 0) + (LoopFlagBit(p, 4) != 0 ? 4 : 0) + (LoopFlagBit(p, 3) != 0 ? 8 : 0) +
                                  (LoopFlagBit(p, 5) != 0 ? 16 : 0);
          if (zeroCount && zeroDrop) {
            ++dropped;
          } else {
            int taken = 0;
            if (mRecording) {
              taken = rndTrackLB1Change(address, static_cast<int>(flags), inst->mCount, recorded, instructions, lines,
                                        text);
              if (taken < 0) {
                fail(3, nullptr);
                break;
              }
            }
            if (taken == 0)
              PatternProgram::AppendLoopLine(text, address, flags, std::atoi(inst->mCount) - 1LL, lines++);
          }
        }
        if (lines > limit) fail(1, nullptr);
      }
      if (result != 0) break;
      // Each dropped instruction leaves a blank line, so the addresses the
      // next loop block computes from instruction counts stay right.
      for (int d = 0; d < dropped; ++d) PatternProgram::AppendLoopLine(text, 0, 0, 0, lines++);
      // Checked again because the blank lines just added also take up room.
      if (lines > limit) fail(1, nullptr);
    }
    if (result != 0) break;
    text += "-1\n";
    if (mOutputFilesEnabled) {
      char textFile[32], mifFile[32];
      std::snprintf(textFile, sizeof textFile, "mylp%d.txt", k);
      std::snprintf(mifFile, sizeof mifFile, "ram_lb%d.mif", k);
      WriteOutputFiles(textFile, text, std::string("<") + mSectionName + ">\n", mifFile, k == 1 ? 1 : 2);
    }
  }
  deleteRandomTrackStructs();
  if (result != 0) return result;

  mLoopBlockTexts = new char*[static_cast<std::size_t>(loopBlocks)];
  for (int i = 0; i < loopBlocks; ++i) {
    const std::string& t = texts[static_cast<std::size_t>(i)];
    mLoopBlockTexts[i] = new char[t.size() + 1];
    std::memcpy(mLoopBlockTexts[i], t.c_str(), t.size() + 1);
  }
  // Set last: until then FreeLoopBlockTexts would not touch entries that are not filled yet.
  mLoopBlockCount = loopBlocks;
  return 0;
}

void TPatternGenerator::WriteOutputFiles(const char* textFile, const std::string& text, const std::string& trailer,
                                         const char* mifFile, int kind) const {
  // Diagnosis only: a file that cannot be written is skipped. The files go
  // to the diagnostic folder and are opened as our own files, never through
  // a link planted at their fixed names.
  if (std::FILE* f = KelvoUtility::OpenOwnFile(KelvoUtility::DiagnosticLogPath(textFile), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fwrite(trailer.data(), 1, trailer.size(), f);
    std::fclose(f);
  }
  TMIF mif;
  // The trailer goes only into the text file; the image is made from the bare instruction lines.
  // It is measured with strlen, so it has to end in a null character.
  const char* image = mif.Translate(text.c_str(), static_cast<int>(text.size()), kind);
  if (std::FILE* f = KelvoUtility::OpenOwnFile(KelvoUtility::DiagnosticLogPath(mifFile), "w")) {
    std::fwrite(image, 1, std::strlen(image), f);
    std::fclose(f);
  }
}
