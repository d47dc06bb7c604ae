// The float conversion of delivered counts by data type, against values
// worked out from the rules by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FloatConversion.h"

namespace {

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
    std::vector<float> out(3, -1.0f);
    ConvertSignal(conversion, counts.data(), out.data(), out.size());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " value " << i;
  }
}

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
  ConvertSignal(conversion, counts.data(), out.data(), out.size());
  EXPECT_EQ(out, (std::vector<float>{9, 18, 30, 40, 50}));
}

}  // namespace
