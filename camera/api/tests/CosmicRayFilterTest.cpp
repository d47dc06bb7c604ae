// The cosmic-ray filters on small images: the exact values of a spike in a
// flat image, the untested border, the zero median, straight ramps, a
// binned sub-image at the detector's top-right corner (read under ASan),
// and the two-image filter's pairs.
#include <gtest/gtest.h>

#include <vector>

#include "AcqData.h"
#include "CosmicRayFilter.h"
#include "SlotState.h"

namespace {

class CosmicRayFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { mFilter = {1, 3, 2.25f, 5, 1.5f, 10, 200}; }
  void TearDown() override {
    mFilter = {};
    delete[] acq.sub_images;
    acq.sub_images = nullptr;
  }
  // One sub-image; rows counted upward, detector pixels from 1.
  void Area(int left, int top, int right, int bottom, int vbin = 1, int hbin = 1, int readMode = 4) {
    delete[] acq.sub_images;
    acq.sub_images = new TSubImage[1]{{left, top, right, bottom, vbin, hbin}};
    acq.no_subimages = 1;
    acq.readout_mode = static_cast<uint8_t>(readMode);
  }
  AcqData acq;
};

constexpr int kWidth = 20, kHeight = 10, kFlat = 100;

TEST_F(CosmicRayFilterTest, ASpikeInAFlatImageBecomesTheFlatLevel) {
  Area(1, kHeight, kWidth, 1);
  std::vector<int32_t> image(kWidth * kHeight, kFlat);
  image[5 * kWidth + 10] = 5000;
  RayRemove1(image.data(), image.size(), 1, acq);
  EXPECT_EQ(image, std::vector<int32_t>(kWidth * kHeight, kFlat));
}

TEST_F(CosmicRayFilterTest, PixelsAtTheBorderAreNeverTested) {
  Area(1, kHeight, kWidth, 1);
  std::vector<int32_t> image(kWidth * kHeight, kFlat);
  const int edges[] = {5 * kWidth + 2, 5 * kWidth + kWidth - 3, 0 * kWidth + 10, 9 * kWidth + 10};
  for (int z : edges) image[z] = 5000;
  const std::vector<int32_t> before = image;
  RayRemove1(image.data(), image.size(), 1, acq);
  EXPECT_EQ(image, before);
}

TEST_F(CosmicRayFilterTest, ANonZeroPixelAmongZerosIsARay) {
  Area(1, kHeight, kWidth, 1);
  std::vector<int32_t> image(kWidth * kHeight, 0);
  image[4 * kWidth + 8] = 7;
  RayRemove1(image.data(), image.size(), 1, acq);
  EXPECT_EQ(image, std::vector<int32_t>(kWidth * kHeight, 0));
}

TEST_F(CosmicRayFilterTest, StraightLinesHaveNoFeatureWidth) {
  const std::vector<int32_t> ramp = {0, 10, 20, 30, 40, 50, 60};
  EXPECT_EQ(cheight(ramp.data(), 0, 6), 0.0f);
  EXPECT_EQ(FWHM(ramp.data(), 0.0f, 6.0f), 0.0f);
  const std::vector<int32_t> peak = {0, 0, 0, 10, 0, 0, 0};
  EXPECT_EQ(cheight(peak.data(), 0, 6), 10.0f);
  EXPECT_EQ(cheight(peak.data(), 2, 3), 0.0f) << "adjacent end points";
  EXPECT_FLOAT_EQ(FWHM(peak.data(), 0.0f, 6.0f), 1.0f);

  // In a spectrum on a ramp above the noise level every tested pixel is a
  // ray while accept is above 0: the spline through a straight line gives
  // the line back.
  mFilter.parameter6 = 0;
  Area(1, 1, 40, 1, 1, 1, 0);
  std::vector<int32_t> row(40);
  for (int x = 0; x < 40; ++x) row[x] = 1000 + 10 * x;
  const std::vector<int32_t> before = row;
  RayRemove1(row.data(), row.size(), 1, acq);
  for (int x = 0; x < 40; ++x) EXPECT_NEAR(row[x], before[x], 1) << x;
}

TEST_F(CosmicRayFilterTest, WidthOneUsesTheTwoColumnsOnEachSide) {
  mFilter.parameter1 = 1;
  Area(1, 1, 30, 1, 1, 1, 0);
  std::vector<int32_t> row(30, kFlat);
  row[15] = 9000;
  RayRemove1(row.data(), row.size(), 1, acq);
  EXPECT_EQ(row, std::vector<int32_t>(30, kFlat));
}

TEST_F(CosmicRayFilterTest, BinnedSubImageAtTheTopRightCornerStaysInsideItsValues) {
  // A 20 x 20 detector; the sub-image is its top-right quarter binned 2 x 2,
  // so the delivered image holds 5 x 5 values and the filter must not read
  // the detector-wide addresses of the plain rule.
  Area(11, 20, 20, 11, 2, 2);
  std::vector<int32_t> image(25, kFlat);
  image[12] = 8000;
  image[24] = 8000;
  RayRemove1(image.data(), image.size(), 1, acq);
  for (int32_t value : image) EXPECT_GE(value, 0);
  // Widths beyond the sub-image test nothing.
  mFilter.parameter1 = 100;
  RayRemove1(image.data(), image.size(), 1, acq);
}

TEST(TwoImageFilterTest, IdenticalImagesAreLeftAloneAndSumToTwice) {
  std::vector<int32_t> images = {100, 200, 300, 400, 100, 200, 300, 400};
  RayRemove2(images.data(), 4, 2, false);
  EXPECT_EQ(images, (std::vector<int32_t>{100, 200, 300, 400, 100, 200, 300, 400}));
  RayRemove2(images.data(), 4, 2, true);
  EXPECT_EQ(std::vector<int32_t>(images.begin(), images.begin() + 4), (std::vector<int32_t>{200, 400, 600, 800}));
}

TEST(TwoImageFilterTest, TheBrighterOfAPairIsRepaired) {
  // The pair is scaled to equal sums; the pixel above the other's scaled
  // value is lowered to it.
  std::vector<int32_t> images = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 9000};
  RayRemove2(images.data(), 4, 2, false);
  const double ratio = 4000.0 / 12000.0;
  EXPECT_EQ(images[7], static_cast<int32_t>(1000 / ratio)) << "the second image is repaired by its rule";
  images = {1000, 1000, 1000, 9000, 1000, 1000, 1000, 1000};
  RayRemove2(images.data(), 4, 2, false);
  EXPECT_EQ(images[3], static_cast<int32_t>(1000 * (12000.0 / 4000.0)));
}

TEST(TwoImageFilterTest, PairsWithoutAPositiveSumAreLeftUnrepaired) {
  std::vector<int32_t> images = {0, 0, 0, 0, 5, -5, 7, 1};
  const std::vector<int32_t> before = images;
  RayRemove2(images.data(), 4, 2, false);
  EXPECT_EQ(images, before);
}

}  // namespace
