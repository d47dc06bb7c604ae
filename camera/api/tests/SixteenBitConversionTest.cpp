/*
 * Runs one array of edge-case counts through ConvertToSixteenBit and compares each result.
 */
#include <gtest/gtest.h>

#include "SixteenBitConversion.h"

namespace {

TEST(SixteenBitConversionTest, NonPositiveCountsBecomeZeroAndOthersKeepTheirLowSixteenBits) {
  const int32_t counts[] = {70000, -5, 0, 1, 65535, 65536, INT32_MAX, INT32_MIN};
  // 70000 - 65536 leaves 4464; INT32_MAX ends in sixteen one bits, hence 65535.
  const uint16_t expected[] = {4464, 0, 0, 1, 65535, 0, 65535, 0};
  uint16_t converted[8] = {};
  ConvertToSixteenBit(counts, converted, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(converted[i], expected[i]) << counts[i];
}

}  // namespace
