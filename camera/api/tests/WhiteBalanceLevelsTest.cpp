// The white balance applied with the wide kernels gives, at every vector
// level this processor runs, the values of the rule: each red and blue value
// times its factor in single precision, truncated, kept within 0 to 65535.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "KelvoCpu.h"
#include "kelvo.h"

namespace {

WORD Balanced(WORD value, float factor) {
  const float product = static_cast<float>(value) * factor;
  if (!(product > 0.0f)) return 0;
  return product >= 65535.0f ? 65535 : static_cast<WORD>(std::trunc(product));
}

TEST(WhiteBalanceLevels, EveryVectorLevelGivesTheRuleBitForBit) {
  std::mt19937 rng(74);
  std::uniform_int_distribution<int> value(0, 65535);
  // Around the vector widths (8 and 16 values) and past the top and below 0.
  const float factors[] = {1.0f, 0.7316f, 1.37f, 3.0f, 40000.0f, 3.3e38f, -0.5f, 0.0f, 1e-30f};
  for (int l = static_cast<int>(KelvoUtility::DetectedVectorLevel()); l >= 0; --l) {
    KelvoUtility::TVectorLevelCap cap(static_cast<KelvoUtility::TVectorLevel>(l));
    for (int width : {2, 7, 9, 17, 131}) {
      for (float factor : factors) {
        const int height = 3, count = width * height;
        std::vector<WORD> red(count), green(count), blue(count);
        for (int i = 0; i < count; ++i) {
          red[i] = static_cast<WORD>(value(rng));
          green[i] = static_cast<WORD>(value(rng));
          blue[i] = static_cast<WORD>(value(rng));
        }
        red[0] = 65535;
        blue[count - 1] = 1;
        std::vector<WORD> wantRed(count), wantBlue(count);
        for (int i = 0; i < count; ++i) {
          wantRed[i] = Balanced(red[i], factor);
          wantBlue[i] = Balanced(blue[i], 1.0f / factor);
        }
        const std::vector<WORD> greenBefore = green;
        float relR = factor, relB = 1.0f / factor;
        ColorBalanceInfo info{0, width, height, 0, 0, width - 1, height - 1, 0, 0};
        ASSERT_EQ(WhiteBalance(red.data(), green.data(), blue.data(), &relR, &relB, &info), STATUS_SUCCESS);
        ASSERT_EQ(red, wantRed) << "level " << l << " width " << width << " factor " << factor;
        ASSERT_EQ(blue, wantBlue) << "level " << l << " width " << width << " factor " << 1.0f / factor;
        ASSERT_EQ(green, greenBefore);
      }
    }
  }
}

}  // namespace
