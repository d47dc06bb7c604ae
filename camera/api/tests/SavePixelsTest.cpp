// The saves' pixel runs at every vector level this processor has, against
// the rules written out plainly: palette indices of the bitmap, the raw
// file's 16-bit, 32-bit and float values (floats also made where the counts
// lie), and the extremes of counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "KelvoCpu.h"
#include "KelvoVectorLevels.h"
#include "SavePixels.h"

namespace {

// Counts around every limit the rules have, then random ones over the whole
// range and over a camera's 16 bits; 203 values, so runs end off the vector
// width.
std::vector<int32_t> Counts(int32_t low, int32_t high) {
  std::vector<int32_t> v = {0,          1,          -1,         500,        32767,       32768,       -32768,
                            -32769,     40000,      -40000,     65535,      INT32_MAX,   INT32_MAX - 63,
                            INT32_MAX - 64, INT32_MAX - 127, INT32_MIN, INT32_MIN + 1, 16777217, -16777217};
  for (int32_t limit : {low, high})
    for (int64_t d = -2; d <= 2; ++d) {
      const int64_t x = int64_t{limit} + d;
      if (x >= INT32_MIN && x <= INT32_MAX) v.push_back(static_cast<int32_t>(x));
    }
  std::mt19937 random(static_cast<uint32_t>(low) * 31u + static_cast<uint32_t>(high));
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), camera(-100, 70000);
  while (v.size() < 203) v.push_back(v.size() % 2 ? any(random) : camera(random));
  return v;
}

// In single precision, each step rounded on its own; the span and the
// distance are reckoned without overflow, and limits 2^31 or more apart
// never round a count up past 227.
uint8_t IndexByTheRule(int32_t v, int32_t ymin, int32_t ymax) {
  if (v < ymin) return 10;
  if (v > ymax) return 245;
  volatile float scale = 200.0f / static_cast<float>(int64_t{ymax} - ymin + 1);
  volatile float product = static_cast<float>(int64_t{v} - ymin) * scale;
  volatile float sum = 28.0f + product;
  return static_cast<uint8_t>(std::min(227.0f, std::trunc(sum)));
}

}  // namespace

TEST(SavePixelsTest, PaletteIndicesFollowTheRuleAtEveryLevel) {
  const struct {
    int32_t low, high;
  } limits[] = {{0, 65535},        {100, 50}, {500, 500}, {INT32_MIN, INT32_MAX}, {5, 4}, {-1000, 1000},
                {1 << 30, -(1 << 30)}, {7, 7 + 199}, {-3, 1}};
  for (const auto& l : limits) {
    const std::vector<int32_t> counts = Counts(l.low, l.high);
    const SavePixels::TPaletteMap map(l.low, l.high);
    for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
      KelvoUtility::TVectorLevelCap cap(level);
      // From the first count and from the second, so the vector part meets
      // both a full and a ragged tail.
      for (std::size_t from : {std::size_t{0}, std::size_t{1}}) {
        std::vector<uint8_t> out(counts.size() + 1, 0xA5);
        SavePixels::PaletteIndices(counts.data() + from, counts.size() - from, map, out.data());
        for (std::size_t i = from; i < counts.size(); ++i)
          ASSERT_EQ(out[i - from], IndexByTheRule(counts[i], l.low, l.high))
              << "value " << counts[i] << " limits " << l.low << ", " << l.high << " level " << int(level);
        ASSERT_EQ(out[counts.size() - from], 0xA5) << "written past the run";
      }
    }
  }
}

// Every count of every span below 2,000: single precision gives other
// indices than double does for some of them.
TEST(SavePixelsTest, PaletteIndicesOfEveryCountOfShortSpans) {
  constexpr int32_t low = -1000;
  for (int32_t span = 1; span < 2000; ++span) {
    const SavePixels::TPaletteMap map(low, low + span);
    std::vector<int32_t> counts(static_cast<std::size_t>(span) + 1);
    for (int32_t k = 0; k <= span; ++k) counts[static_cast<std::size_t>(k)] = low + k;
    std::vector<uint8_t> out(counts.size());
    SavePixels::PaletteIndices(counts.data(), counts.size(), map, out.data());
    for (std::size_t i = 0; i < counts.size(); ++i)
      ASSERT_EQ(out[i], IndexByTheRule(counts[i], low, low + span)) << "value " << counts[i] << " span " << span;
  }
}

TEST(SavePixelsTest, RawValuesFollowTheRuleAtEveryLevel) {
  const std::vector<int32_t> counts = Counts(-32768, 32767);
  for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
    KelvoUtility::TVectorLevelCap cap(level);
    std::vector<int16_t> shorts(counts.size() + 1, 0x5A5A);
    std::vector<int32_t> longs(counts.size() + 1, 0x5A5A5A5A);
    std::vector<float> floats(counts.size() + 1, -7.0f);
    SavePixels::CountsAsInt16(counts.data(), counts.size(), shorts.data());
    SavePixels::CountsAsInt32(counts.data(), counts.size(), longs.data());
    SavePixels::CountsAsFloat(counts.data(), counts.size(), floats.data());
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const float f = static_cast<float>(counts[i]);
      const int16_t clamped = f >= 32767.0f ? 32767 : f <= -32768.0f ? -32768 : static_cast<int16_t>(std::trunc(f));
      // A count as float reaches 2^31 (beyond the 32-bit range) from
      // 2^31 - 64 on: it saturates.
      const int32_t truncated = f >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(std::trunc(f));
      ASSERT_EQ(shorts[i], clamped) << counts[i] << " level " << int(level);
      ASSERT_EQ(longs[i], truncated) << counts[i] << " level " << int(level);
      ASSERT_EQ(floats[i], f) << counts[i] << " level " << int(level);
    }
    EXPECT_EQ(shorts.back(), 0x5A5A);
    EXPECT_EQ(longs.back(), 0x5A5A5A5A);
    EXPECT_EQ(floats.back(), -7.0f);

    // In place: the same floats, bit for bit, over the counts' own room and
    // no further, from an odd start so the tail is ragged.
    std::vector<int32_t> room(counts.begin(), counts.end());
    room.push_back(0x5A5A5A5A);
    const float* inPlace = SavePixels::CountsAsFloatInPlace(room.data() + 1, counts.size() - 1);
    ASSERT_EQ(static_cast<const void*>(inPlace), static_cast<const void*>(room.data() + 1));
    for (std::size_t i = 1; i < counts.size(); ++i) {
      float f = 0.0f;
      std::memcpy(&f, &room[i], sizeof f);
      ASSERT_EQ(f, static_cast<float>(counts[i])) << counts[i] << " level " << int(level);
    }
    EXPECT_EQ(room[0], counts[0]);
    EXPECT_EQ(room.back(), 0x5A5A5A5A);
  }
}

TEST(SavePixelsTest, CountExtremesAreTheLowestAndHighestAtEveryLevel) {
  const std::vector<int32_t> counts = Counts(-32768, 32767);
  for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
    KelvoUtility::TVectorLevelCap cap(level);
    // Every start and length up to two vectors and a tail, and runs that
    // hold neither end of the range, so a wrong lane or tail shows.
    for (std::size_t from = 0; from < 20; ++from)
      for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{17}, counts.size() - from}) {
        int32_t low = INT32_MAX, high = INT32_MIN;
        SavePixels::CountExtremes(counts.data() + from, n, low, high);
        const auto plain = std::minmax_element(counts.begin() + from, counts.begin() + from + n);
        ASSERT_EQ(low, *plain.first) << from << "+" << n << " level " << int(level);
        ASSERT_EQ(high, *plain.second) << from << "+" << n << " level " << int(level);
      }
    // Folded into extremes already found.
    int32_t low = -5, high = 5;
    const int32_t few[] = {1, 2, 3, 4, 0, -1, 2, 3, 1};
    SavePixels::CountExtremes(few, 9, low, high);
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 5);
  }
}
