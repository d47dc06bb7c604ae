// The image's fast paths against the plain ones they stand for, bit for bit:
// the one-pass extremes against the position-keeping searches, and the
// packed count-to-float and 32-to-16-bit conversions and the streaming
// copies against the conversion of each pixel.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KelvoCpu.h"
#include "KelvoVectorLevels.h"
#include "PixelConvert.h"
#include "TKelvoImage.h"

namespace {

// Comparing bit patterns lets a NaN match itself and tells -0 from +0, which comparing floats
// would not.
uint32_t Bits(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// One layout for the extremes test: the image rectangle, its sub-images, the number of images and
// the rectangle to search. Rectangles are given as left, top, right, bottom, and top is the larger
// row number or equal to bottom.
struct TExtremesCase {
  const char* name;
  TKelvoRect image;
  std::vector<TSubImage> subs;
  uint32_t images;
  TKelvoRect area;
};

// Random values with the ones the searches treat apart sprinkled in:
// saturated on either side, beyond them, NaN.
void Fill(TKelvoImage& image, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-5000.0f, 70000.0f);
  // There are 41 equally likely picks, of which 0 to 4 choose a special value, so about one pixel
  // in eight is special.
  std::uniform_int_distribution<int> pick(0, 40);
  const float special[] = {FLT_MAX, -FLT_MAX, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (uint32_t n = 1; n <= image.GetNumberImages(); ++n) {
    float* data = image.ObtainWriteImagePtr(n);
    // A failed assertion returns from Fill only, and needs Fill to be void.
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < image.GetDataLength(); ++i) {
      const int p = pick(random);
      data[i] = p < 5 ? special[p] : value(random);
    }
    image.ReleaseImagePtr(n);
  }
}

TEST(FastPathEquivalenceTest, OnePassExtremesAreThoseOfTheSearches) {
  // The layouts vary what the searches must map: bins that do not divide the area evenly, an area
  // cutting through bins, three bands of ten rows with different binning, and an area in columns
  // 30 to 50 that misses a sub-image ending at column 20.
  const std::vector<TExtremesCase> cases = {
      {"one sub-image, whole", TKelvoRect(1, 40, 37, 1), {{1, 40, 37, 1, 1, 1}}, 3, TKelvoRect(1, 40, 37, 1)},
      {"binned with partial bins", TKelvoRect(1, 40, 37, 1), {{1, 40, 37, 1, 3, 4}}, 2, TKelvoRect(1, 40, 37, 1)},
      {"area inside, off the grid", TKelvoRect(1, 40, 37, 1), {{2, 39, 36, 2, 2, 3}}, 2, TKelvoRect(6, 30, 25, 9)},
      {"tracks side by side", TKelvoRect(1, 30, 50, 1),
       {{1, 10, 50, 1, 10, 1}, {1, 20, 50, 11, 5, 2}, {1, 30, 50, 21, 1, 1}}, 4, TKelvoRect(3, 25, 47, 4)},
      {"area beside the sub-images", TKelvoRect(1, 30, 50, 1), {{1, 10, 20, 1, 1, 1}}, 2, TKelvoRect(30, 30, 50, 20)},
      {"one row", TKelvoRect(1, 1, 1024, 1), {{1, 1, 1024, 1, 1, 1}}, 5, TKelvoRect(1, 1, 1024, 1)},
  };
  // Fixed seed, so a failure repeats with the same pixels.
  std::mt19937 random(76);
  for (const TExtremesCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKelvoImage image(c.image, static_cast<uint32_t>(c.subs.size()), c.subs.data(), c.images, false, true,
                      DataStore::PixelFloat);
    Fill(image, random);
    // Runs from 0 to one past the last image, so numbers outside 1 to the image count must agree
    // as well.
    for (uint32_t which = 0; which <= c.images + 1; ++which) {
      TKelvoPoint where;
      const float maximum = image.GetMaximum(c.area, which, where);
      const float minimum = image.GetMinimum(c.area, which, where);
      float lowest = 0.0f;
      float highest = 0.0f;
      image.GetExtremes(c.area, which, lowest, highest);
      EXPECT_EQ(Bits(lowest), Bits(minimum)) << "image " << which;
      EXPECT_EQ(Bits(highest), Bits(maximum)) << "image " << which;
    }
  }
}

// With no images both results must become 1, replacing the -1 they held. With only saturated
// pixels of both signs, the one-pass result must match whatever the two searches return.
TEST(FastPathEquivalenceTest, ExtremesOfNoImagesOrNoCountingValue) {
  const TSubImage sub{1, 4, 4, 1, 1, 1};
  TKelvoImage empty(TKelvoRect(1, 4, 4, 1), 1, &sub, 0, false, true, DataStore::PixelFloat);
  float lowest = -1.0f;
  float highest = -1.0f;
  empty.GetExtremes(TKelvoRect(1, 4, 4, 1), 0, lowest, highest);
  EXPECT_EQ(lowest, 1.0f);
  EXPECT_EQ(highest, 1.0f);

  TKelvoImage saturated(TKelvoRect(1, 4, 4, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  float* data = saturated.ObtainWriteImagePtr(1);
  for (int i = 0; i < 16; ++i) data[i] = i % 2 == 0 ? FLT_MAX : -FLT_MAX;
  saturated.ReleaseImagePtr(1);
  saturated.GetExtremes(TKelvoRect(1, 4, 4, 1), 0, lowest, highest);
  TKelvoPoint where;
  EXPECT_EQ(lowest, saturated.GetMinimum(TKelvoRect(1, 4, 4, 1), 0, where));
  EXPECT_EQ(highest, saturated.GetMaximum(TKelvoRect(1, 4, 4, 1), 0, where));
}

// Checks rounding where a float cannot hold the count: 16777217 ties to 16777216, and 33554435,
// between 33554432 and 33554436, goes up to the nearer one.
TEST(FastPathEquivalenceTest, PackedCountsToFloatsRoundAsTheCast) {
  std::vector<int32_t> counts = {0,        1,         -1,        16777216,  16777217,         -16777217,
                                 33554435, 2147483647, INT32_MIN, 123456789, -987654321, 65535, 70000};
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 1000; ++i) counts.push_back(any(random));
  // Every length up to a few lanes, so that each tail is met.
  for (std::size_t n = 0; n <= 11; ++n) {
    // One element more than is copied, preset to -7, shows a write past the end.
    std::vector<float> out(n + 1, -7.0f);
    const float* end = KelvoPixel::Copy(counts.data(), counts.data() + n, out.data());
    EXPECT_EQ(end, out.data() + n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(Bits(out[i]), Bits(static_cast<float>(counts[i]))) << i;
    EXPECT_EQ(out[n], -7.0f);
  }
  std::vector<float> out(counts.size());
  KelvoPixel::Copy(counts.data(), counts.data() + counts.size(), out.data());
  for (std::size_t i = 0; i < counts.size(); ++i)
    ASSERT_EQ(Bits(out[i]), Bits(static_cast<float>(counts[i]))) << counts[i];
}

// Counts to floats, 32-bit pixels to their low 16 bits and plain copies
// against the conversion of each pixel, with every vector level's kernel,
// through the cache and streaming: lengths that end in every tail, written
// at every alignment of the output, the pixel after them untouched.
template <typename From, typename To>
void ExpectCopiesConvertEachPixel(const std::vector<From>& special, To untouched) {
  std::mt19937 random(11);
  // Drawn as 64-bit integers, since that type holds the full range of each pixel type tested here.
  std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<From>::min(), std::numeric_limits<From>::max());
  std::vector<From> in(1027);
  // Special values come first, so even short lengths meet them: the 7-pixel copy sees the first
  // seven, or all of a shorter list.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i < special.size() ? special[i] : static_cast<From>(any(random));
  struct TLength {
    std::size_t n, offset;
  };
  // Offsets count output pixels and shift where writing starts. 1027 leaves 3 pixels over after
  // 1024, and length 0 must write nothing.
  const TLength lengths[] = {{0, 0}, {1, 0}, {7, 1}, {33, 3}, {1024, 0}, {1027, 5}, {1027, 17}};
  for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
    // The cap lasts for one pass of this loop and ends before the next level is tried.
    KelvoUtility::TVectorLevelCap cap(level);
    for (const bool streaming : {false, true}) {
      for (const TLength& l : lengths) {
        // The offset pixels before the copied range and the one after it hold the marker, so a
        // stray write on either side shows.
        std::vector<To> buffer(l.n + l.offset + 1, untouched);
        To* out = buffer.data() + l.offset;
        ASSERT_EQ(KelvoPixel::Copy(in.data(), in.data() + l.n, out, streaming), out + l.n);
        KelvoPixel::FenceStreams();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < l.n; ++i) {
          // The single-pixel conversion is the reference; bytes are compared, so floats must match
          // exactly. Counting mismatches gives one report per copy instead of up to 1027.
          const To expected = KelvoPixel::Convert<To>(in[i]);
          wrong += std::memcmp(&out[i], &expected, sizeof(To)) != 0;
        }
        const std::string where = std::to_string(l.n) + " at " + std::to_string(l.offset) + ", level " +
                                  std::to_string(static_cast<int>(level)) + (streaming ? ", streaming" : "");
        EXPECT_EQ(wrong, 0u) << where;
        EXPECT_EQ(out[l.n], untouched) << where;
        for (std::size_t i = 0; i < l.offset; ++i) EXPECT_EQ(buffer[i], untouched) << where;
      }
    }
  }
}

TEST(FastPathEquivalenceTest, CopiesConvertEachPixel) {
  ExpectCopiesConvertEachPixel<int32_t, float>({0, 1, -1, 16777217, -16777217, INT32_MAX, INT32_MIN, 65535}, -7.0f);
  // Only the low half may survive: 0x18000 gives 0x8000 and 0x10000 gives 0, where a saturating
  // pack would give 0xFFFF for both.
  ExpectCopiesConvertEachPixel<uint32_t, uint16_t>(
      {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x18000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}, uint16_t{0xABCD});
  ExpectCopiesConvertEachPixel<uint16_t, uint16_t>({0, 1, 0x7FFF, 0x8000, 0xFFFF}, uint16_t{0xABCD});
  ExpectCopiesConvertEachPixel<uint32_t, uint32_t>({0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}, 0xABCDEF01u);
}

}  // namespace
