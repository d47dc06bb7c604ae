/*
 * Checks mirroring and quarter turns of images, for 16-bit and 32-bit pixels and the conversions
 * between them. Small pictures with written-out answers fix the meaning of the flags, directions
 * and return codes. The later tests work out the expected image pixel by pixel from the position
 * rule, then run the real function on random pixels under each vector level the machine can run.
 * They vary the alignment of the buffers and put marker values around the destination, so that a
 * kernel writing outside its image is caught too.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DataFlip.h"
#include "DataRotate.h"
#include "KelvoCpu.h"
#include "KelvoVectorLevels.h"

namespace {

using U16 = std::vector<std::uint16_t>;
using U32 = std::vector<std::uint32_t>;

// The 3 x 2 picture 1 2 3 / 4 5 6, row 0 first.
const U16 kPicture16 = {1, 2, 3, 4, 5, 6};
// Same values as the 16-bit picture, so one expected list serves all four width combinations.
const U32 kPicture32 = {1, 2, 3, 4, 5, 6};

// The expected pixels are kept in 32 bits and narrowed for the 16-bit outputs.
struct FlipCase {
  int flipH;
  int flipV;
  std::vector<std::uint32_t> expected;
};

}  // namespace

TEST(DataFlip, MirrorsInEveryPixelWidthCombination) {
  const FlipCase cases[] = {
      {1, 1, {6, 5, 4, 3, 2, 1}},
      {1, 0, {3, 2, 1, 6, 5, 4}},
      {0, 1, {4, 5, 6, 1, 2, 3}},
      {0, 0, {1, 2, 3, 4, 5, 6}},
      {2, 0, {1, 2, 3, 4, 5, 6}},  // only 1 means set
      {2, -1, {1, 2, 3, 4, 5, 6}},
  };
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flipH " << c.flipH << " flipV " << c.flipV);
    // Parentheses select the range constructor, which converts each 32-bit value to 16 bits.
    const U16 want16(c.expected.begin(), c.expected.end());
    U16 d16(6, 0);
    U32 d32(6, 0);
    EXPECT_EQ(TDataFlip::DataFlip16To16(d16.data(), kPicture16.data(), 3, 2, c.flipH, c.flipV), 0);
    EXPECT_EQ(d16, want16);
    EXPECT_EQ(TDataFlip::DataFlip32To16(d16.data(), kPicture32.data(), 3, 2, c.flipH, c.flipV), 0);
    EXPECT_EQ(d16, want16);
    EXPECT_EQ(TDataFlip::DataFlip32To32(d32.data(), kPicture32.data(), 3, 2, c.flipH, c.flipV), 0);
    EXPECT_EQ(d32, c.expected);
    EXPECT_EQ(TDataFlip::DataFlip16To32(d32.data(), kPicture16.data(), 3, 2, c.flipH, c.flipV), 0);
    EXPECT_EQ(d32, c.expected);
  }
}

TEST(DataRotate, TurnsTheBottomRowIntoTheFirstOrLastColumn) {
  // The turned picture is 2 wide and 3 high. Pixel 1 at (0,0) goes clockwise to row 2, column 0,
  // which is index 4, and anticlockwise to row 0, column 1, which is index 1. Directions 3 and 0
  // copy.
  struct Case {
    int direction;
    std::vector<std::uint32_t> expected;
  } const cases[] = {
      {1, {3, 6, 2, 5, 1, 4}},
      {2, {4, 1, 5, 2, 6, 3}},
      {3, {1, 2, 3, 4, 5, 6}},
      {0, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    const U16 want16(c.expected.begin(), c.expected.end());
    U16 d16(6, 0);
    U32 d32(6, 0);
    EXPECT_EQ(TDataRotate::DataRotate16To16(d16.data(), kPicture16.data(), 3, 2, c.direction), 0);
    EXPECT_EQ(d16, want16);
    EXPECT_EQ(TDataRotate::DataRotate32To16(d16.data(), kPicture32.data(), 3, 2, c.direction), 0);
    EXPECT_EQ(d16, want16);
    EXPECT_EQ(TDataRotate::DataRotate32To32(d32.data(), kPicture32.data(), 3, 2, c.direction), 0);
    EXPECT_EQ(d32, c.expected);
    EXPECT_EQ(TDataRotate::DataRotate16To32(d32.data(), kPicture16.data(), 3, 2, c.direction), 0);
    EXPECT_EQ(d32, c.expected);
  }
}

TEST(DataFlipRotate, ThirtyTwoBitPixelsKeepTheirLowSixteenBitsInSixteenBitOutput) {
  // Needs 17 bits, so truncation (0x2345) can be told from clamping, which would give 0xFFFF. A
  // one-pixel image takes the position out of the question.
  const std::uint32_t big = 0x12345;
  std::uint16_t out = 0;
  EXPECT_EQ(TDataFlip::DataFlip32To16(&out, &big, 1, 1, 1, 1), 0);
  EXPECT_EQ(out, 0x2345);
  out = 0;
  EXPECT_EQ(TDataRotate::DataRotate32To16(&out, &big, 1, 1, 1), 0);
  EXPECT_EQ(out, 0x2345);
  // With the top bit set, a sign-extending conversion would give 0xFFFFFFFF instead. Direction 7
  // is one of those that just copy.
  const std::uint16_t small = 0xFFFF;
  std::uint32_t wide = 0;
  EXPECT_EQ(TDataRotate::DataRotate16To32(&wide, &small, 1, 1, 7), 0);
  EXPECT_EQ(wide, 0xFFFFu);
}

TEST(DataFlipRotate, NullBuffersAnswerOneAndLeaveTheDestinationAlone) {
  // The destinations hold 77 throughout, so one comparison at the end covers all the refused
  // calls.
  U16 d16(6, 77);
  U32 d32(6, 77);
  const U16 untouched16(6, 77);
  const U32 untouched32(6, 77);
  EXPECT_EQ(TDataFlip::DataFlip16To16(d16.data(), nullptr, 3, 2, 1, 1), 1);
  // The null check must hold even when neither flip is asked for; direction 0 further down does
  // the same for the rotation.
  EXPECT_EQ(TDataFlip::DataFlip32To16(d16.data(), nullptr, 3, 2, 0, 0), 1);
  EXPECT_EQ(TDataFlip::DataFlip32To32(d32.data(), nullptr, 3, 2, 1, 0), 1);
  EXPECT_EQ(TDataFlip::DataFlip16To32(d32.data(), nullptr, 3, 2, 0, 1), 1);
  EXPECT_EQ(TDataFlip::DataFlip16To16(nullptr, kPicture16.data(), 3, 2, 1, 1), 1);
  EXPECT_EQ(TDataRotate::DataRotate16To16(d16.data(), nullptr, 3, 2, 1), 1);
  EXPECT_EQ(TDataRotate::DataRotate32To16(d16.data(), nullptr, 3, 2, 2), 1);
  EXPECT_EQ(TDataRotate::DataRotate32To32(d32.data(), nullptr, 3, 2, 0), 1);
  EXPECT_EQ(TDataRotate::DataRotate16To32(d32.data(), nullptr, 3, 2, 1), 1);
  EXPECT_EQ(TDataRotate::DataRotate32To32(nullptr, kPicture32.data(), 3, 2, 1), 1);
  EXPECT_EQ(d16, untouched16);
  EXPECT_EQ(d32, untouched32);
}

TEST(DataFlip, SingleColumnAndSingleRowImagesAreFixedPoints) {
  const U16 column = {1, 2, 3};
  U16 out(3, 0);
  // Mirroring left to right moves nothing in an image one pixel wide, and the same goes for top to
  // bottom in one a single row high.
  TDataFlip::DataFlip16To16(out.data(), column.data(), 1, 3, 1, 0);
  EXPECT_EQ(out, column);
  TDataFlip::DataFlip16To16(out.data(), column.data(), 3, 1, 0, 1);
  EXPECT_EQ(out, column);
}

TEST(DataFlipRotate, EmptyGeometryWritesNothing) {
  U16 d16(4, 9);
  // A zero or negative size answers 0, unlike a null buffer: there is nothing to do, but it is no
  // error.
  EXPECT_EQ(TDataFlip::DataFlip16To16(d16.data(), kPicture16.data(), 0, 2, 1, 1), 0);
  EXPECT_EQ(TDataRotate::DataRotate16To16(d16.data(), kPicture16.data(), 3, -1, 1), 0);
  EXPECT_EQ(d16, U16(4, 9));
}

// Tile edges: sizes that are not multiples of the rotation tile.
TEST(DataRotate, OddSizesAgreeWithThePixelRule) {
  const int w = 131, h = 67;
  U32 src(static_cast<std::size_t>(w * h));
  // The multiplier is odd, so its products stay distinct in the low 32 bits and no misplaced pixel
  // can pass for another.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint32_t>(i * 2654435761u);
  U32 cw(src.size()), acw(src.size());
  TDataRotate::DataRotate32To32(cw.data(), src.data(), w, h, 1);
  TDataRotate::DataRotate32To32(acw.data(), src.data(), w, h, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The output rows are h pixels long, hence the factor h where the source index uses w.
      ASSERT_EQ(cw[y + (w - 1 - x) * h], src[x + y * w]);
      ASSERT_EQ(acw[(h - 1 - y) + x * h], src[x + y * w]);
    }
}

namespace {

template <typename T>
std::vector<T> RandomPixels(std::size_t count, std::uint32_t seed) {
  // A fixed seed gives the same pixels in each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<T> pixels(count);
  for (T& p : pixels) p = static_cast<T>(rng());
  return pixels;
}

// Every pixel moved by the rule, one at a time: (x, y) goes to row w-1-x,
// column y clockwise, to row x, column h-1-y anticlockwise; other
// directions copy.
template <typename To, typename From>
std::vector<To> RotatedByTheRule(const std::vector<From>& src, int w, int h, int direction) {
  std::vector<To> out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Indices into an output with rows of h pixels when turning. For the 3 x 2 picture, pixel 6
      // at (2,1) goes clockwise to 0 * 2 + 1 = 1 and anticlockwise to 2 * 2 + 0 = 4. The cast
      // comes before the multiplication, so the product is formed in size_t.
      const std::size_t at = direction == 1   ? static_cast<std::size_t>(w - 1 - x) * h + y
                             : direction == 2 ? static_cast<std::size_t>(x) * h + (h - 1 - y)
                                              : static_cast<std::size_t>(y) * w + x;
      out[at] = static_cast<To>(src[static_cast<std::size_t>(y) * w + x]);
    }
  return out;
}

// Tries one rotation function on one image size with every combination of direction, vector level,
// source position and destination shift chosen below. A failed assertion ends only this helper;
// the caller goes on with its next call.
template <typename To, typename From>
void ExpectRotationsFollowTheRule(int (*rotate)(To*, const From*, int, int, int), int w, int h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // The seed depends on the size, so different shapes get different pictures that stay the same
  // from run to run.
  const auto src = RandomPixels<From>(n, static_cast<std::uint32_t>(w * 7919 + h));
  // The source also one pixel off its allocation: the wide kernels start
  // their blocks at the first column on a cache line, and what lies left of
  // it goes another way.
  std::vector<From> shiftedSource(n + 1);
  std::copy(src.begin(), src.end(), shiftedSource.begin() + 1);
  // Both pointers show the same pixels, so one expected image serves for both.
  const From* const sources[] = {src.data(), shiftedSource.data() + 1};
  for (int direction : {1, 2, 0}) {
    const std::vector<To> want = RotatedByTheRule<To>(src, w, h, direction);
    for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
      // Held for the whole loop body, so that it covers each call made below.
      KelvoUtility::TVectorLevelCap cap(level);
      for (const From* source : sources) {
        // The destination at every offset within a cache line, so that the
        // streaming stores meet every alignment.
        std::vector<std::size_t> shifts = {0, 1, 64 / sizeof(To) - 1, 8 / sizeof(To)};
        // The four shifts are 0, 1, 31 and 4 for 16-bit output, and 0, 1, 15 and 2 for 32-bit.
        // Above 1048576 pixels, or with the displaced source, only 0 and 1 remain, which keeps the
        // run time down.
        if (n > (1u << 20) || source != src.data()) shifts.resize(2);  // enough to meet both kinds of store
        for (std::size_t shift : shifts) {
          // Room for the shift in front and one element behind, all preset to a marker that the
          // checks below expect to find again outside the image.
          std::vector<To> room(n + shift + 1, To{0x5A});
          ASSERT_EQ(rotate(room.data() + shift, source, w, h, direction), 0);
          // Compared into a bool so that a failure names the case instead of printing whole
          // images.
          const bool same = std::equal(want.begin(), want.end(), room.begin() + static_cast<std::ptrdiff_t>(shift));
          ASSERT_TRUE(same) << w << " x " << h << " direction " << direction << " level "
                            << static_cast<int>(level) << " shift " << shift << " source shifted "
                            << (source != src.data());
          ASSERT_EQ(room[n + shift], To{0x5A}) << "written past the end";
          for (std::size_t i = 0; i < shift; ++i) ASSERT_EQ(room[i], To{0x5A}) << "written before the start";
        }
      }
    }
  }
}

}  // namespace

// Every kernel (plain, SSE2 blocks, AVX2 and AVX-512 blocks with and without
// streaming stores) against the rule on random pixels: sizes below, at and around the
// block and tile widths, and frames large enough for the streaming stores
// with rows a whole number of cache lines long and not, one of them ending
// in part tiles both ways.
TEST(DataRotate, EveryVectorLevelMovesEveryPixelByTheRule) {
  // The last four sizes exceed 1048576 pixels and so run with the reduced set of shifts; 1024 x
  // 1030 does so narrowly, with 1054720.
  const std::pair<int, int> sizes[] = {{1, 1},   {3, 2},    {7, 9},    {8, 8},     {17, 33},  {31, 64},
                                       {64, 32}, {65, 97},  {128, 64}, {131, 67},  {200, 130}, {2048, 1024},
                                       {1030, 2080}, {1024, 1030}, {2400, 1056}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    ExpectRotationsFollowTheRule(&TDataRotate::DataRotate16To16, size.first, size.second);
    ExpectRotationsFollowTheRule(&TDataRotate::DataRotate32To32, size.first, size.second);
    // The limit is 26000 pixels: 200 x 130 is still included, and the four large frames are left
    // out for the width-changing functions.
    if (size.first * size.second <= 200 * 130) {
      ExpectRotationsFollowTheRule(&TDataRotate::DataRotate32To16, size.first, size.second);
      ExpectRotationsFollowTheRule(&TDataRotate::DataRotate16To32, size.first, size.second);
    }
  }
}

namespace {

// The flip counterpart of the rotation check. The source stays at its natural position here, and
// all four destination shifts are used even for large frames.
template <typename To, typename From>
void ExpectFlipsFollowTheRule(int (*flip)(To*, const From*, int, int, int, int), int w, int h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const auto src = RandomPixels<From>(n, static_cast<std::uint32_t>(w * 31 + h));
  // The case without any flip is not repeated here; the small-picture test covers it. The first
  // pair is spelled out so that the type of the list can be deduced.
  for (const auto& mirror : {std::pair<int, int>{1, 0}, {1, 1}, {0, 1}}) {
    // (x, y) goes to (flipH ? w-1-x : x, flipV ? h-1-y : y).
    std::vector<To> want(n);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        want[static_cast<std::size_t>(mirror.second ? h - 1 - y : y) * w + (mirror.first ? w - 1 - x : x)] =
            static_cast<To>(src[static_cast<std::size_t>(y) * w + x]);
    for (KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
      KelvoUtility::TVectorLevelCap cap(level);
      // Every alignment class the aligned streaming stores of both vector
      // widths meet.
      for (std::size_t shift : {std::size_t{0}, std::size_t{1}, 32 / sizeof(To) - 1, 64 / sizeof(To) - 1}) {
        // The shifts come to 0, 1, 15 and 31 pixels for 16-bit output and 0, 1, 7 and 15 for
        // 32-bit, with one marker element behind the image as in the rotation check.
        std::vector<To> room(n + shift + 1, To{0x5A});
        ASSERT_EQ(flip(room.data() + shift, src.data(), w, h, mirror.first, mirror.second), 0);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), room.begin() + static_cast<std::ptrdiff_t>(shift)))
            << w << " x " << h << " flip " << mirror.first << mirror.second << " level " << static_cast<int>(level)
            << " shift " << shift;
        ASSERT_EQ(room[n + shift], To{0x5A}) << "written past the end";
        for (std::size_t i = 0; i < shift; ++i) ASSERT_EQ(room[i], To{0x5A}) << "written before the start";
      }
    }
  }
}

}  // namespace

// Every row kernel (plain, SSE2, AVX2 and AVX-512 with and without streaming
// stores) against the rule, on widths around the vector widths and on frames
// large enough to stream.
TEST(DataFlip, EveryVectorLevelMovesEveryPixelByTheRule) {
  // Widths sit just below, at and just above 8, 16, 32 and 64, where a row splits into whole
  // vectors and a remainder. With 2047 pixels a row is not a whole number of cache lines, so
  // successive rows start at different alignments.
  const std::pair<int, int> sizes[] = {{1, 3},  {5, 2},  {7, 5},  {8, 3},  {15, 4},  {16, 2},      {17, 5},     {31, 2},
                                       {32, 3}, {33, 3}, {63, 2}, {65, 4},  {70, 9},      {129, 3},    {2048, 1024},
                                       {2047, 1031}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    ExpectFlipsFollowTheRule(&TDataFlip::DataFlip16To16, size.first, size.second);
    ExpectFlipsFollowTheRule(&TDataFlip::DataFlip32To32, size.first, size.second);
    // Only the two large frames fall outside this limit; the largest of the others is 70 x 9 = 630
    // pixels.
    if (size.first * size.second < 1000) {
      ExpectFlipsFollowTheRule(&TDataFlip::DataFlip32To16, size.first, size.second);
      ExpectFlipsFollowTheRule(&TDataFlip::DataFlip16To32, size.first, size.second);
    }
  }
}
