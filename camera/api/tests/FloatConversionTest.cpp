// The float conversion of delivered counts by data type, against values
// worked out from the rules by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FloatConversion.h"
#include "KelvoCpu.h"
#include "KelvoVectorLevels.h"

namespace {

// One row of the rule table. The two flags decide whether the shared background and reference are
// handed to the conversion, so a row can also show what a data type does when an image it needs is
// not held.
struct Case {
  const char* what;
  int dataType;
  bool background;  // a background of P values is held
  bool reference;   // a reference of P values is held
  float exposure;
  bool fastKinetics;
  std::vector<float> expected;  // for counts {100, 0, -4}, background {20, 10, 0}, reference {40, 0, 2}
};

TEST(FloatConversion, EachDataTypeByItsRule) {
  const std::vector<int32_t> counts = {100, 0, -4};
  const std::vector<int32_t> background = {20, 10, 0};
  const std::vector<int32_t> reference = {40, 0, 2};
  const float inf = std::numeric_limits<float>::infinity();
  // With q = (count - background) / reference, the first value gives (100 - 20) / 40 = 2, so
  // absorptance is 100 × (1 - 2) = -100 and reflectance 200. The second divides -10 by 0, hence
  // the infinities, and the third has q = -2, for which the logarithmic types give 0. The per
  // second rows scale by 1000 / exposure, 100 × 1000 / 0.5 = 200000, and fast kinetics by a
  // further 1000.
  const Case cases[] = {
      {"counts, also with a reference held", 1, true, true, 0.0f, false, {100, 0, -4}},
      {"background corrected", 2, true, false, 0.0f, false, {80, -10, -4}},
      {"background corrected without a background", 2, false, true, 0.0f, false, {100, 0, -4}},
      {"absorptance", 3, true, true, 0.0f, false, {-100, inf, 300}},
      {"reflectance", 4, true, true, 0.0f, false, {200, -inf, -200}},
      {"absorbance: q above 0 only", 6, true, true, 0.0f, false, {std::log10(0.5f), 0, 0}},
      {"absorbance without a reference: counts", 6, true, false, 0.0f, false, {100, 0, -4}},
      {"attenuation", 8, true, true, 0.0f, false, {10.0f * std::log10(2.0f), 0, 0}},
      {"data times reference needs the reference only", 9, false, true, 0.0f, false, {4000, 0, -8}},
      {"log10 of positive counts, with nothing held", 10, false, false, 0.0f, false, {2, 0, 0}},
      {"irradiance has no rule: counts", 11, true, true, 0.0f, false, {100, 0, -4}},
      {"per second", 17, false, false, 0.5f, false, {200000, 0, -8000}},
      {"per second in fast kinetics", 17, false, false, 0.5f, true, {200000000, 0, -8000000}},
      {"per second with no exposure", 17, false, false, 0.0f, false, {0, 0, 0}},
      {"background corrected per second with no exposure", 18, true, false, 0.0f, false, {0, 0, 0}},
      {"background corrected per second", 18, true, false, 2.0f, false, {40000, -5000, -2000}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that no image pointer set for one row is still held in the next.
    TFloatConversion conversion;
    conversion.dataType = c.dataType;
    conversion.pixels = 3;
    conversion.images = 1;
    conversion.exposure = c.exposure;
    conversion.fastKinetics = c.fastKinetics;
    if (c.background) {
      conversion.background = background.data();
      conversion.backgroundCount = 3;
    }
    if (c.reference) {
      conversion.reference = reference.data();
      conversion.referenceCount = 3;
    }
    // No row expects -1, so a value the conversion leaves unwritten shows up as a failure.
    std::vector<float> out(3, -1.0f);
    ConvertSignal(conversion, counts.data(), out.data(), out.size());
    // The comparison allows a few units in the last place, which the logarithms need, and takes
    // equal infinities as equal.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " value " << i;
  }
}

// The held count is compared with P before any correction: with one value for P = 2 even the first
// pixel of each image, for which a background value exists, keeps its count.
TEST(FloatConversion, AHeldImageOfAnotherSizeLeavesTheCountsAndIsNotReadPast) {
  const std::vector<int32_t> counts = {5, 6, 7, 8};
  const std::vector<int32_t> shortBackground = {1};  // one value where P is 2
  TFloatConversion conversion;
  conversion.dataType = 2;
  conversion.pixels = 2;
  conversion.images = 2;
  conversion.background = shortBackground.data();
  conversion.backgroundCount = shortBackground.size();
  std::vector<float> out(4);
  ConvertSignal(conversion, counts.data(), out.data(), out.size());
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8}));
}

// The background starts again with each image, so 30 loses 1 and 40 loses 2. The third image is
// cut after one value, 50 - 1 = 49.
TEST(FloatConversion, ImageByImageOverNImagesAndNeverPastTheDeliveredValues) {
  const std::vector<int32_t> counts = {10, 20, 30, 40, 50};
  const std::vector<int32_t> background = {1, 2};
  TFloatConversion conversion;
  conversion.dataType = 2;
  conversion.pixels = 2;
  conversion.images = 3;  // six values asked, five delivered
  conversion.background = background.data();
  conversion.backgroundCount = 2;
  std::vector<float> out(5);
  ConvertSignal(conversion, counts.data(), out.data(), out.size());
  EXPECT_EQ(out, (std::vector<float>{9, 18, 29, 38, 49}));
  conversion.images = 1;  // values beyond N × P keep their counts
  // The output still holds the first run's values, so 30 in place of 29 shows that counts beyond
  // the images are written and not skipped.
  ConvertSignal(conversion, counts.data(), out.data(), out.size());
  EXPECT_EQ(out, (std::vector<float>{9, 18, 30, 40, 50}));
}

// A row gives sizes only; the test generates the values and works out the expected result itself.
struct TFrameCase {
  const char* what;
  int dataType;
  uint64_t pixels, images, size;  // P, N and the values delivered
  uint64_t backgroundCount;       // the held background's values
  std::size_t offset;             // of the output from an aligned start
};

// The counts and background corrected counts against the conversion of each
// value, with every vector level's kernel: odd image widths, extreme values,
// a background of another size or none, outputs at every alignment and
// large enough to be written with streaming stores, the value after the
// output untouched.
TEST(FloatConversion, CountsAndBackgroundCorrectedCountsValueByValue) {
  // Both sizes are 3 above a multiple of 16, so blocks of 4, 8 or 16 values leave a remainder to
  // be handled.
  constexpr uint64_t big = 1027;
  constexpr uint64_t frame = (uint64_t{1} << 20) + 3;  // more than 4 MiB of floats
  // Several rows make N × P differ from the delivered size: 3 images of 7 ask for 21 values where
  // 20 are delivered, while 2 images of 33 cover 66 of 70 and leave four plain counts. The last
  // row asks for more images than fit, so its final image is cut after 4 pixels.
  const TFrameCase cases[] = {
      {"counts of one value", 1, 1, 1, 1, 1, 0},
      {"counts, 33 values", 1, 33, 1, 33, 33, 1},
      {"counts of a large image", 1, big, 1, big, big, 1},
      {"corrected, images of one pixel", 2, 1, 3, 3, 1, 0},
      {"corrected, images of 7 pixels, one short", 2, 7, 3, 20, 7, 2},
      {"corrected, images of 33 pixels and extra values", 2, 33, 2, 70, 33, 3},
      {"corrected, a large image", 2, big, 1, big, big, 0},
      {"corrected, a large image at an odd place", 2, big, 1, big + 1, big, 1},
      {"corrected, the background one value short", 2, 7, 2, 14, 6, 0},
      {"corrected, no background", 2, 7, 2, 14, 0, 0},
      {"corrected, images of no pixels", 2, 0, 2, 14, 0, 0},
      {"counts of a frame streamed out", 1, frame, 1, frame, frame, 2},
      {"corrected, frames streamed out, with extra values", 2, frame, 2, 2 * frame + 5, frame, 1},
      {"corrected, frames of 33 pixels streamed out", 2, 33, frame / 33 + 2, frame, 33, 3},
  };
  for (const KelvoUtility::TVectorLevel level : KelvoTest::RunnableVectorLevels()) {
    // The cap lives for one pass of the loop, so the whole table runs again under each level.
    KelvoUtility::TVectorLevelCap cap(level);
    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
    for (const TFrameCase& c : cases) {
      std::vector<int32_t> counts(c.size), background(c.backgroundCount);
      // 16777217 is 2^24 + 1, the first integer a float cannot hold, so these values show a kernel
      // that rounds differently from a plain cast.
      const int32_t extremes[] = {INT32_MAX, INT32_MIN, 16777217, -16777217, 0, -1};
      for (uint64_t i = 0; i < c.size; ++i)
        counts[i] = i < 6 ? extremes[i] : static_cast<int32_t>(i * 2654435761u);
      // Index 0 pairs INT32_MAX with INT32_MIN, whose difference overflows 32-bit integers; the
      // result is right only if both are converted to float before the subtraction.
      for (uint64_t i = 0; i < c.backgroundCount; ++i)
        background[i] = i % 3 == 0 ? INT32_MIN : static_cast<int32_t>(i * 2246822519u);
      TFloatConversion conversion;
      conversion.dataType = c.dataType;
      conversion.pixels = c.pixels;
      conversion.images = c.images;
      conversion.background = c.backgroundCount != 0 ? background.data() : nullptr;
      conversion.backgroundCount = c.backgroundCount;
      // The extra elements before and after the output keep -7 as guards, checked at the end of
      // the row.
      std::vector<float> buffer(c.size + c.offset + 1, -7.0f);
      float* out = buffer.data() + c.offset;
      ConvertSignal(conversion, counts.data(), out, c.size);
      // The rule restated independently of the kernels: without a background of exactly P values
      // end is 0, which also keeps the modulo below from dividing by zero.
      const bool corrected = c.dataType == 2 && c.pixels != 0 && c.backgroundCount == c.pixels;
      const uint64_t end = corrected ? std::min(c.pixels * c.images, c.size) : 0;
      std::size_t wrong = 0;
      for (uint64_t i = 0; i < c.size; ++i) {
        float expected = static_cast<float>(counts[i]);
        if (i < end) expected -= static_cast<float>(background[i % c.pixels]);
        // Compared bit by bit, so even a zero of the wrong sign counts. Mismatches are summed to
        // give one failure per row rather than one for each of up to two million values.
        wrong += std::memcmp(&out[i], &expected, sizeof expected) != 0;
      }
      EXPECT_EQ(wrong, 0u) << c.what;
      EXPECT_EQ(out[c.size], -7.0f) << c.what;
      // A kernel that rounded its start down to an aligned address would overwrite these.
      for (std::size_t i = 0; i < c.offset; ++i) EXPECT_EQ(buffer[i], -7.0f) << c.what;
    }
  }
}

}  // namespace
