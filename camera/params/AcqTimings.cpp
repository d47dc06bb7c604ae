// The timing model's process-wide state, the readout pattern and the tick
// arithmetic. The rest of the model, which asks the slot's pattern generator,
// is in AcqTimingsModel.cpp.
#include "AcqTimings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Process-wide and unguarded: timing objects are built and used on the
// caller's thread, one at a time.
double gTickRate = 10000.0;
float gGatrixIOCResetCompensation = 5.0f;
// Filled by storeReadPattern. Only the first gReadPatternWords entries count, since a pattern that
// overflows leaves its words behind under a count of 0.
unsigned gReadPattern[kReadPatternCapacity];
int gReadPatternWords = 0;

// Appends words to the pattern, refusing to go past its capacity.
class PatternWriter {
public:
  PatternWriter(unsigned* out, unsigned capacity) : mOut(out), mCapacity(capacity) {}
  bool Append(unsigned word) {
    if (mCount >= mCapacity) {
      mOverflow = true;
      return false;
    }
    mOut[mCount++] = word;
    return true;
  }
  unsigned& Word(unsigned index) { return mOut[index]; }
  unsigned Count() const { return mCount; }
  bool Overflow() const { return mOverflow; }

private:
  unsigned* mOut;
  unsigned mCapacity;
  unsigned mCount = 0;
  bool mOverflow = false;
};

// A zero or negative binning would divide by zero or never advance.
int Binning(int bin) { return std::max(bin, 1); }

unsigned Count16(int value) { return static_cast<unsigned>(value) & 0xFFFFu; }

}  // namespace

// Walks the rows from the bottom up, writing dump counts and bands in turn. A band is a row count,
// the vertical binning, then skip, binned width and horizontal binning for each sub-image, closed
// by the trailing columns. A 1024 by 1024 sensor without dummies, read whole and unbinned, gives
// 0, 1024, 1, 0, 1024, 1, 0x8000, 0xC000.
int GenerateReadoutPattern(const DetectorInfo& d, int count, const TSubImage* subs, int readMode, unsigned* out,
                           unsigned capacity, unsigned acqMode) {
  if (count <= 0 || subs == nullptr || out == nullptr) return 0;
  PatternWriter pattern(out, capacity);

  // Needs no row walk: one band with a count of 1, whose vertical binning is the full height plus
  // dummies. Only the first sub-image's horizontal binning matters; 1024 columns binned by 2 give
  // a width word of 512.
  if (readMode == 0 && acqMode != 6 && acqMode != 7) {
    const int hbin = Binning(subs[0].horizontal_bin);
    const unsigned words[8] = {0,
                               1,
                               Count16(d.height + d.bottomDummy + d.topDummy),
                               Count16(d.leftDummy),
                               Count16(d.width / hbin),
                               Count16(hbin),
                               Count16(d.rightDummy) | kPatternBandEnd,
                               kPatternEnd};
    for (unsigned w : words)
      if (!pattern.Append(w)) return -1;
    return 8;
  }

  // The sub-images covering the current row, and those of the current band,
  // left to right.
  std::vector<const TSubImage*> row, band;
  row.reserve(static_cast<std::size_t>(count) + 1);
  band.reserve(static_cast<std::size_t>(count) + 1);

  // The first word is a dump count even when it is 0; uncovered rows at the bottom are added to
  // it.
  if (!pattern.Append(Count16(d.bottomDummy))) return -1;
  unsigned counter = 0;  // index of the current counter word
  bool counterIsDump = true;
  bool previousCovered = false;
  int first = 0;  // sub-images before this one end below the current row

  for (int r = 1; r <= d.height;) {
    while (first < count && subs[first].top < r && subs[first].bottom <= r) ++first;
    row.clear();
    // Ascending bottoms let the search stop at the first sub-image that starts above this row.
    for (int i = first; i < count && subs[i].bottom <= r; ++i)
      if (r <= subs[i].top) row.push_back(&subs[i]);
    // Swaps a pair only when the first lies wholly to the right of the second.
    for (std::size_t i = 0; i < row.size(); ++i)
      for (std::size_t j = i + 1; j < row.size(); ++j)
        if (row[i]->left > row[j]->right) std::swap(row[i], row[j]);
    const bool covered = !row.empty();

    // The same sub-images as before, or one more uncovered row, only lengthen the current run.
    if (covered ? (row == band && !counterIsDump) : counterIsDump) {
      pattern.Word(counter) += 1;
    } else if (covered) {
      // Bands that touch need an empty dump count between them to keep dumps and bands
      // alternating.
      if (previousCovered && !pattern.Append(0)) return -1;
      counter = pattern.Count();
      counterIsDump = false;
      const TSubImage& s0 = *row[0];
      // left counts from 1. With 4 dummies left, 100 columns and 6 dummies right, a sub-image over
      // columns 11 to 20 skips 14, reads 10 and leaves 86 trailing.
      const int skip0 = d.leftDummy + s0.left - 1;
      const int width0 = s0.right - s0.left + 1;
      if (!pattern.Append(1) || !pattern.Append(Count16(s0.vertical_bin)) || !pattern.Append(Count16(skip0)) ||
          !pattern.Append(Count16(width0) / static_cast<unsigned>(Binning(s0.horizontal_bin))) ||
          !pattern.Append(Count16(s0.horizontal_bin)))
        return -1;
      int consumed = skip0 + width0;
      for (std::size_t i = 1; i < row.size(); ++i) {
        const TSubImage& s = *row[i];
        const int gap = s.left - row[i - 1]->right - 1;
        const int width = s.right - s.left + 1;
        if (!pattern.Append(Count16(gap)) ||
            !pattern.Append(Count16(width) / static_cast<unsigned>(Binning(s.horizontal_bin))) ||
            !pattern.Append(Count16(s.horizontal_bin)))
          return -1;
        consumed += gap + width;
      }
      if (!pattern.Append(Count16(d.leftDummy + d.width + d.rightDummy - consumed) | kPatternBandEnd)) return -1;
      band = row;
    } else {
      counter = pattern.Count();
      counterIsDump = true;
      if (!pattern.Append(1)) return -1;
      band.clear();
    }
    previousCovered = covered;
    // One count stands for a whole binned group: 100 rows binned by 4 advance in steps of 4 and
    // count 25. The leftmost sub-image's binning sets the step for the band.
    r += covered ? Binning(row[0]->vertical_bin) : 1;
  }

  if (previousCovered) {
    if (!pattern.Append(Count16(d.topDummy) | kPatternEnd)) return -1;
  } else {
    // The last run is already a dump, so the top dummies join it: 10 rows and 2 dummies end as
    // 0xC00C.
    pattern.Word(counter) = (pattern.Word(counter) + Count16(d.topDummy)) | kPatternEnd;
  }
  return static_cast<int>(pattern.Count());
}

int inttobin(long value, int digits, char* out, std::size_t size) {
  if (out == nullptr || digits < 1 || digits > 32 || size <= static_cast<std::size_t>(digits)) return -1;
  // Held in 64 bits because 32 digits need a shift by 32. With 8 digits, 300 is limited to 255.
  const std::uint64_t largest = (std::uint64_t{1} << digits) - 1;
  const std::uint64_t v = value < 0 ? 0 : std::min(static_cast<std::uint64_t>(value), largest);
  for (int i = 0; i < digits; ++i) out[i] = (v >> (digits - 1 - i)) & 1u ? '1' : '0';
  out[digits] = '\0';
  return digits;
}

namespace {

// "address flags count-low count-high", eight digits each.
int LoopProgramLine(int address, int flags, int count, char* out, std::size_t size) {
  if (out == nullptr || size <= kLoopProgramLineLength) return -1;
  const long groups[4] = {address, flags, count & 0xFF, (count >> 8) & 0xFF};
  for (int g = 0; g < 4; ++g) {
    // Each group's terminating zero is replaced by the blank, except the last, which ends the line
    // at offset 35.
    inttobin(groups[g], 8, out + 9 * g, 9);
    if (g < 3) out[9 * g + 8] = ' ';
  }
  return static_cast<int>(kLoopProgramLineLength);
}

bool InByte(int value) { return value >= 0 && value <= 0xFF; }
bool InCount(int value) { return value >= 0 && value <= 0xFFFF; }

}  // namespace

int LP1(int address, int flags, int count, char* out, std::size_t size) {
  // Bit 0 of the flags byte is the pattern address's ninth bit.
  if (address < 0 || address > 511 || !InByte(flags) || (flags & 1) != 0 || !InCount(count)) return -1;
  // Address 300 goes out as 44 with flag bit 0 set, so the caller's flags must leave that bit
  // clear.
  return LoopProgramLine(address & 0xFF, flags | (address >> 8), count, out, size);
}

int LP2(int address, bool endsBlock, int flags, int count, char* out, std::size_t size) {
  // Bit 7 of the address byte marks the end of a block.
  if (address < 0 || address > 127 || !InByte(flags) || !InCount(count)) return -1;
  return LoopProgramLine(address | (endsBlock ? 0x80 : 0), flags, count, out, size);
}

double AcqTimings::GetTickRate() { return gTickRate; }

void AcqTimings::SetTickRate(double ticksPerSecond) { gTickRate = ticksPerSecond; }

void AcqTimings::SetGatrixIOCResetCompensation(float milliseconds) { gGatrixIOCResetCompensation = milliseconds; }

float AcqTimings::GetGatrixIOCResetCompensation() { return gGatrixIOCResetCompensation; }

const unsigned* AcqTimings::GetReadPattern(int* words) {
  if (words != nullptr) *words = gReadPatternWords;
  return gReadPattern;
}

// Answers whole ticks, rounded up: at 10000 ticks per second, 0.00123 s is 12.29 after the epsilon
// and gives 13. The epsilon keeps a float just above a tick boundary from costing another tick; it
// shrinks at fast rates, where a tick is under 10 microseconds.
int AcqTimings::ToMillisecond(float t) {
  const double epsilon = gTickRate > 100000 ? 1e-8 : 1e-6;
  return static_cast<int>(std::ceil((static_cast<double>(t) - epsilon) * gTickRate));
}

// Answers seconds, with a tenth of a tick of slack and at least one tick. At 10000 ticks per
// second 0.00123 becomes 0.0013, 0.001205 becomes 0.0012 and 0 becomes 0.0001.
float AcqTimings::RoundToMillisecond(float t) {
  const double x = (static_cast<double>(t) - 0.1 / gTickRate) * gTickRate;
  const double ticks = x > 1 ? std::ceil(x) : 1.0;
  return static_cast<float>(ticks * (1.0 / gTickRate));
}

bool AcqTimings::storeReadPattern(const DetectorInfo& detector, int count, const TSubImage* subs, int readMode,
                                  unsigned acqMode) {
  const int words = GenerateReadoutPattern(detector, count, subs, readMode, gReadPattern, kReadPatternCapacity, acqMode);
  // No pattern, or one that did not fit, is timed as nothing to read.
  gReadPatternWords = words > 0 ? words : 0;
  // An empty pattern is accepted; only one that did not fit is refused.
  return words >= 0;
}
