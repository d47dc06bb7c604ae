/*
 * Runs GenerateReadoutPattern on small sensors and compares the words it returns. A pattern
 * alternates a count of rows to skip with a band: row groups, rows per group, then for each column
 * area a skip, a pixel count and a binning, and a trailing skip with the band-end flag. The last
 * row skip carries the end flag. Pattern serves the tests that look at contents; those that check
 * return codes or memory limits call the function directly.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AcqTimings.h"

namespace {

const DetectorInfo kSensor{512, 100, 2, 3, 8, 4};  // 512 x 100, dummies top 2, bottom 3, left 8, right 4

std::vector<unsigned> Pattern(const DetectorInfo& d, std::vector<TSubImage> subs, int readMode, unsigned acqMode = 1) {
  std::vector<unsigned> out(kReadPatternCapacity, 0xDEAD);
  const int n = GenerateReadoutPattern(d, static_cast<int>(subs.size()), subs.data(), readMode, out.data(),
                                       kReadPatternCapacity, acqMode);
  // An error (-1) and an empty result both become an empty vector here, so a test that must tell
  // them apart calls GenerateReadoutPattern itself.
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

constexpr unsigned E = kPatternBandEnd;
constexpr unsigned F = kPatternEnd;

}  // namespace

TEST(ReadoutPattern, FullVerticalBinningIsEightWordsWhateverTheRows) {
  for (int bottom : {1, 40, 99}) {
    // The rows per group are 100 + 2 + 3 = 105 for each bottom value, dummies included; 512
    // columns binned by 2 give 256 pixels.
    const auto words = Pattern(kSensor, {{1, 100, 512, bottom, 1, 2}}, 0, 1);
    EXPECT_EQ(words, (std::vector<unsigned>{0, 1, 105, 8, 256, 2, 4 | E, F}));
  }
  // In the frame-transfer modes the rows are read as bands.
  EXPECT_EQ(Pattern(kSensor, {{1, 100, 512, 1, 100, 1}}, 0, 6),
            (std::vector<unsigned>{3, 1, 100, 8, 512, 1, 4 | E, 2 | F}));
}

TEST(ReadoutPattern, OneFullWidthSubImageInImageMode) {
  const auto words = Pattern(kSensor, {{1, 80, 512, 21, 1, 1}}, 4);
  // bottom dummy + 20 rows below; 60 rows of one band; 20 rows above + top dummy.
  EXPECT_EQ(words, (std::vector<unsigned>{23, 60, 1, 8, 512, 1, 4 | E, 22 | F}));
}

TEST(ReadoutPattern, TracksAreSeparatedByDumpsOrAZeroDump) {
  // Without dummy rows the skips follow from the row numbers: 4 below row 5, 20 - 10 - 1 = 9
  // between the tracks, 30 - 25 = 5 above.
  const DetectorInfo d{512, 30, 0, 0, 8, 4};
  const std::vector<unsigned> band{1, 6, 8, 512, 1, 4 | E};
  std::vector<unsigned> separated{4};
  separated.insert(separated.end(), band.begin(), band.end());
  separated.push_back(9);
  separated.insert(separated.end(), band.begin(), band.end());
  separated.push_back(5 | F);
  EXPECT_EQ(Pattern(d, {{1, 10, 512, 5, 6, 1}, {1, 25, 512, 20, 6, 1}}, 2), separated);

  std::vector<unsigned> adjacent{4};
  adjacent.insert(adjacent.end(), band.begin(), band.end());
  // Row 11 follows row 10 directly, yet the zero must stay: each band is preceded by a skip word.
  adjacent.push_back(0);
  adjacent.insert(adjacent.end(), band.begin(), band.end());
  adjacent.push_back(14 | F);
  EXPECT_EQ(Pattern(d, {{1, 10, 512, 5, 6, 1}, {1, 16, 512, 11, 6, 1}}, 2), adjacent);
}

TEST(ReadoutPattern, BinnedAndSideBySideSubImages) {
  const DetectorInfo d{100, 10, 0, 0, 2, 3};
  // Rows 1..10 in groups of 2; two areas on the same rows, columns 11..30
  // binned by 4 and 51..60 unbinned, the right one given first.
  const auto words = Pattern(d, {{51, 10, 60, 1, 2, 1}, {11, 10, 30, 1, 2, 4}}, 4);
  // skip 2 + 10; 5 pixels of 4; gap 20; 10 pixels; trailing 105 - 62.
  EXPECT_EQ(words, (std::vector<unsigned>{0, 5, 2, 12, 5, 4, 20, 10, 1, 43 | E, 0 | F}));
}

TEST(ReadoutPattern, NothingToReadGivesNoWords) {
  unsigned out[4] = {7, 7, 7, 7};
  EXPECT_EQ(GenerateReadoutPattern(kSensor, 0, nullptr, 4, out, 4, 1), 0);
  EXPECT_EQ(out[0], 7u);
}

TEST(ReadoutPattern, APatternBeyondTheCapacityIsAnErrorNotAnOverflow) {
  // 10,000 one-row tracks with a row between each need about 70,000 words.
  const DetectorInfo d{512, 20000, 0, 0, 8, 4};
  std::vector<TSubImage> tracks;
  for (int i = 0; i < 10000; ++i) tracks.push_back({1, 2 * i + 1, 512, 2 * i + 1, 1, 1});
  std::vector<unsigned> out(kReadPatternCapacity + 16, 0xDEAD);
  EXPECT_EQ(GenerateReadoutPattern(d, 10000, tracks.data(), 2, out.data(), kReadPatternCapacity, 1), -1);
  for (std::size_t i = kReadPatternCapacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xDEADu);
  unsigned small[7];
  // Full vertical binning needs eight words, so a capacity of seven is one too few.
  EXPECT_EQ(GenerateReadoutPattern(kSensor, 1, tracks.data(), 0, small, 7, 1), -1);
}

TEST(ReadoutPattern, ZeroBinningsNeitherDivideByZeroNorStall) {
  const auto words = Pattern(kSensor, {{1, 10, 512, 1, 0, 0}}, 4);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back() & F, F);
  // Word 4 is the pixel count: a horizontal binning of 0 counts as 1, which leaves 512 pixels.
  EXPECT_EQ(Pattern(kSensor, {{1, 10, 512, 1, 1, 0}}, 0)[4], 512u);
}
