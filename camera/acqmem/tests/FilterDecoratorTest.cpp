// The on-line filter decorator: which filters run on a reported image, with
// which settings, and that everything else reaches the wrapped store. The
// store tells the controller of slot 0 (brought up on a simulated PCI card)
// of each image.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "FilterDecorator.h"
#include "FixedAcquisitionMemoryStore.h"
#include "TransportRingFixture.h"

namespace {

using Pixels = std::vector<unsigned short>;

// 4 x 4 with one hot pixel, which the noise filter's mode 1 takes out.
const Pixels kHot = {10, 10, 10, 10, 10, 90, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

TAcquisitionSetupConfiguration Geometry(int width, int height) {
  TAcquisitionSetupConfiguration c;
  c.mWidth = width;
  c.mHeight = height;
  return c;
}

class FilterDecoratorTest : public TransportRingTest {
 protected:
  void SetUp() override {
    TransportRingTest::SetUp();
    if (HasFatalFailure()) return;
    listener = Listener();
    fixed = std::make_unique<TFixedAcquisitionMemoryStore<unsigned short>>(&allocator, listener);
  }
  void TearDown() override {
    fixed.reset();
    TransportRingTest::TearDown();
  }

  // What the wrapped store received: the pixels of each report.
  Pixels Stored(unsigned int image) {
    Pixels out(16);
    EXPECT_TRUE(store().GetData(image, out.data()));
    return out;
  }
  TFixedAcquisitionMemoryStore<unsigned short>& store() { return *fixed; }

  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator{16, 8};
  TAcquisitionMemoryStoreListener* listener = nullptr;
  std::unique_ptr<TFixedAcquisitionMemoryStore<unsigned short>> fixed;
};

TEST_F(FilterDecoratorTest, NoiseFilterRunsOnlyInItsModesAndTheImageReadMode) {
  struct Case {
    int noiseMode, readMode, width;
    bool filtered;
  };
  const Case cases[] = {
      {1, 4, 4, true}, {3, 4, 4, true},  {4, 4, 4, true},   {1, 0, 4, false},
      {3, 0, 4, false}, {5, 4, 4, false}, {0, 4, 4, false}, {1, 4, 0, false},
  };
  for (const Case& c : cases) {
    TAcquisitionSetupConfiguration config = Geometry(c.width, 4);
    config.mNoiseFilterMode = c.noiseMode;
    config.mReadMode = c.readMode;
    config.mNoiseThreshold = 1.0f;
    config.mBaseline = 5;
    TFilterDecorator<unsigned short> decorator(&store(), listener, config);
    Pixels slot = kHot;
    decorator.NewImage(0, 0, slot.data());
    Pixels expected = kHot;
    if (c.filtered) TNoiseReductionFilter<unsigned short>().DoNoiseReductionFilter(expected.data(), nullptr, 4, 4, 1.0f, 5, c.noiseMode);
    EXPECT_EQ(slot, expected) << "noise mode " << c.noiseMode << ", read mode " << c.readMode << ", width " << c.width;
    EXPECT_EQ(Stored(0), expected) << "the store gets the processed slot";
  }
  Pixels one = kHot;
  TNoiseReductionFilter<unsigned short>().DoNoiseReductionFilter(one.data(), nullptr, 4, 4, 1.0f, 5, 1);
  ASSERT_NE(one, kHot) << "the image must be one the filter changes";
}

TEST_F(FilterDecoratorTest, CountConversionWaitsForTheLastAccumulation) {
  struct Case {
    int mode, accumulations;
    float qe;
    std::vector<unsigned short> afterEachRepeat;  // pixel value after repeat 0, 1, 2
  };
  // (pixel - accumulations x baseline) x sensitivity / (gain [x qe]): 16 - 3 x 2 = 10, x 2 / 1.
  const Case cases[] = {
      {1, 3, 1.0f, {16, 16, 20}},
      {2, 3, 0.5f, {16, 16, 40}},
      {1, 0, 1.0f, {16, 16, 16}},  // never the last accumulation
      {3, 3, 1.0f, {16, 16, 16}},  // no such conversion
  };
  for (const Case& c : cases) {
    TAcquisitionSetupConfiguration config = Geometry(4, 4);
    config.mCountConvertMode = c.mode;
    config.mAccumulations = c.accumulations;
    config.mSensitivity = 2.0f;
    config.mBaseline = 2;
    config.mEMGain = 1;
    config.mQuantumEfficiency = c.qe;
    TFilterDecorator<unsigned short> decorator(&store(), listener, config);
    for (unsigned int repeat = 0; repeat < 3; ++repeat) {
      Pixels slot(16, 16);
      decorator.NewImage(1, repeat, slot.data());
      EXPECT_EQ(slot[7], c.afterEachRepeat[repeat]) << "mode " << c.mode << " accumulations " << c.accumulations
                                                    << " repeat " << repeat;
    }
  }
}

// The ring hands an image on with each new repeat, and the averaging filters
// see every one of those reports.
TEST_F(FilterDecoratorTest, AveragingSeesEveryReportAndResetRestartsOnlyTheRecursiveAverage) {
  TAcquisitionSetupConfiguration frame = Geometry(4, 4);
  frame.mAveragingMode = 6;
  frame.mFrameAverageCount = 2;
  TFilterDecorator<unsigned short> frameAverage(&store(), listener, frame);
  Pixels slot(16, 40);
  frameAverage.NewImage(0, 0, slot.data());
  EXPECT_EQ(slot[0], 40u);
  frameAverage.Reset();
  frameAverage.NewImage(0, 1, slot.data());
  EXPECT_EQ(slot[0], 20u) << "the second report, Reset between, is divided by the frame count";

  TAcquisitionSetupConfiguration recursive = Geometry(4, 4);
  recursive.mAveragingMode = 5;
  recursive.mAveragingFactor = 2;
  TFilterDecorator<unsigned short> running(&store(), listener, recursive);
  Pixels a(16, 100), b(16, 0), c(16, 60);
  running.NewImage(0, 0, a.data());
  running.NewImage(1, 0, b.data());
  EXPECT_EQ(b[0], 50u) << "moved half way from 100 towards 0";
  running.Reset();
  running.NewImage(0, 0, c.data());
  EXPECT_EQ(c[0], 60u) << "after Reset the next image starts a new average";
}

TEST_F(FilterDecoratorTest, EverythingElseReachesTheWrappedStore) {
  TAcquisitionSetupConfiguration config = Geometry(4, 4);
  config.mAveragingMode = 5;
  TFilterDecorator<unsigned short> decorator(&store(), listener, config);
  Pixels slot(16, 3);
  decorator.NewImage(0, 0, slot.data());
  decorator.MissedImage(1, 0);
  EXPECT_EQ(notices.Notices(), (std::vector<TControllerNotices::TNotice>{{0, 0}, {1, 0}}));
  unsigned int first = 0, last = 0;
  decorator.GetAvailableImages(first, last);
  EXPECT_EQ(last, 2u);
  Pixels out(16);
  EXPECT_TRUE(decorator.GetData(0, out.data()));
  EXPECT_FALSE(decorator.GetData(1, out.data()));
  EXPECT_EQ(decorator.ObtainImagePtr(0), store().ObtainImagePtr(0));
  decorator.ReleaseImagePtr(0);
  EXPECT_EQ(decorator.GetImageLength(), 16u);
  EXPECT_EQ(decorator.GetNumberImages(), 8u);
  EXPECT_TRUE(decorator.IsMemoryAllocated());
  decorator.Reset();
  decorator.GetAvailableImages(first, last);
  EXPECT_EQ(last, 0u);
}

// A configured geometry larger than the images would have the filters write
// past the ring slot: none of them runs, and the image reaches the store as
// it came.
TEST_F(FilterDecoratorTest, GeometryLargerThanTheImageRunsNoFilter) {
  TAcquisitionSetupConfiguration config = Geometry(8, 8);
  config.mNoiseFilterMode = 1;
  config.mAveragingMode = 5;
  config.mCountConvertMode = 1;
  config.mSensitivity = 2.0f;
  config.mEMGain = 1;
  TFilterDecorator<unsigned short> decorator(&store(), listener, config);
  Pixels slot = kHot;
  decorator.NewImage(0, 0, slot.data());
  EXPECT_EQ(slot, kHot);
  EXPECT_EQ(Stored(0), kHot);
}

TEST(FilterDecorator32Test, WidePixelsAreFilteredInPlace) {
  TInternalAcquisitionMemoryStoreAllocator<unsigned int> allocator(4, 2);
  TFixedAcquisitionMemoryStore<unsigned int> store(&allocator, nullptr);
  TAcquisitionSetupConfiguration config = Geometry(2, 2);
  config.mCountConvertMode = 1;
  config.mSensitivity = 0.5f;
  config.mEMGain = 1;
  TFilterDecorator<unsigned int> decorator(&store, nullptr, config);
  std::vector<unsigned int> slot = {100000, 4, 6, 8};
  decorator.NewImage(0, 0, slot.data());
  EXPECT_EQ(slot, (std::vector<unsigned int>{50000, 2, 3, 4}));
}

}  // namespace

// The transport sums an image's repeats in its slot and reports per
// transfer, so one report may carry several new repeats: however the frames
// are grouped into reports, each image ends as its sum over the frame count.
class FilterDecoratorFrameAverageTest : public TransportRingTest {};

TEST_F(FilterDecoratorFrameAverageTest, EveryImageIsItsSumOverTheFrameCountHoweverTheRepeatsAreReported) {
  using Report = std::pair<unsigned int, unsigned int>;  // image, repeat
  const std::vector<std::vector<Report>> groupings = {
      {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},  // one report a frame
      {{0, 2}, {1, 2}},                                  // one report an image
      {{0, 0}, {0, 2}, {1, 1}, {1, 2}},                  // partial reports
  };
  const unsigned short frames[2][3] = {{7925, 15844, 23763}, {101, 202, 303}};
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator{16, 8};
  TAcquisitionMemoryStoreListener* listener = Listener();
  for (std::size_t g = 0; g < groupings.size(); ++g) {
    TFixedAcquisitionMemoryStore<unsigned short> store{&allocator, listener};
    TAcquisitionSetupConfiguration config = Geometry(4, 4);
    config.mAveragingMode = 6;
    config.mFrameAverageCount = 3;
    config.mAccumulations = 3;
    TFilterDecorator<unsigned short> decorator(&store, listener, config);
    std::vector<Pixels> slots(2, Pixels(16, 0));
    unsigned int summed[2] = {0, 0};
    for (const Report& report : groupings[g]) {
      const unsigned int image = report.first;
      for (; summed[image] <= report.second; ++summed[image])
        for (unsigned short& pixel : slots[image]) pixel = static_cast<unsigned short>(pixel + frames[image][summed[image]]);
      decorator.NewImage(image, report.second, slots[image].data());
    }
    EXPECT_EQ(slots[0], Pixels(16, (7925 + 15844 + 23763) / 3)) << "grouping " << g;
    EXPECT_EQ(slots[1], Pixels(16, (101 + 202 + 303) / 3)) << "grouping " << g;
  }
}

// The widest sums the frame average meets: the largest frame count, frames
// at the 16-bit maximum, in the 32-bit slots an accumulated image is summed
// in. A report that carries the frame count's frames more than once still
// divides its sum once.
TEST(FilterDecoratorFrameAverageSumTest, AReportDividesItsSumOnceAtTheLargestFrameCount) {
  constexpr unsigned int kLargestFrameCount = 10;
  constexpr unsigned int kBrightest = 65535;
  struct Case {
    unsigned int accumulations;
    unsigned int expected;
  };
  const Case cases[] = {{kLargestFrameCount, kBrightest}, {2 * kLargestFrameCount, 2 * kBrightest}};
  for (const Case& c : cases) {
    TInternalAcquisitionMemoryStoreAllocator<unsigned int> allocator(4, 2);
    TFixedAcquisitionMemoryStore<unsigned int> store(&allocator, nullptr);
    TAcquisitionSetupConfiguration config = Geometry(2, 2);
    config.mAveragingMode = 6;
    config.mFrameAverageCount = static_cast<int32_t>(kLargestFrameCount);
    config.mAccumulations = static_cast<int32_t>(c.accumulations);
    TFilterDecorator<unsigned int> decorator(&store, nullptr, config);
    std::vector<unsigned int> slot(4, c.accumulations * kBrightest);
    decorator.NewImage(0, c.accumulations - 1, slot.data());
    EXPECT_EQ(slot, std::vector<unsigned int>(4, c.expected)) << c.accumulations << " accumulations";
  }
}

// A 16-bit ring sums an image's repeats in its 16-bit slot, which wraps long
// before the frame count's frames at the 16-bit maximum are in: the average
// must come from the whole sum, not the wrapped one. The transport reports
// frame by frame here, and each image's first frame replaces what its slot
// held.
TEST(FilterDecoratorFrameAverageSumTest, SixteenBitSlotsAverageTheirWholeSumAtTheLargestFrameCount) {
  constexpr unsigned int kLargestFrameCount = 10;
  struct Case {
    unsigned int frameCount;
    unsigned short frame[4];     // every frame's pixels
    unsigned short expected[4];  // the average of the frame count's frames
  };
  const Case cases[] = {
      {kLargestFrameCount, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
      {kLargestFrameCount, {65535, 6554, 6553, 0}, {65535, 6554, 6553, 0}},
      {2, {65535, 32768, 32767, 1}, {65535, 32768, 32767, 1}},
  };
  for (const Case& c : cases) {
    TInternalAcquisitionMemoryStoreAllocator<unsigned short> allocator(4, 2);
    TFixedAcquisitionMemoryStore<unsigned short> store(&allocator, nullptr);
    TAcquisitionSetupConfiguration config = Geometry(2, 2);
    config.mAveragingMode = 6;
    config.mFrameAverageCount = static_cast<int32_t>(c.frameCount);
    config.mAccumulations = static_cast<int32_t>(c.frameCount);
    TFilterDecorator<unsigned short> decorator(&store, nullptr, config);
    Pixels slot(4, 1);  // what an earlier image left in the slot
    for (unsigned int image = 0; image < 2; ++image) {
      for (unsigned int repeat = 0; repeat < c.frameCount; ++repeat) {
        for (std::size_t p = 0; p < slot.size(); ++p)
          slot[p] = static_cast<unsigned short>((repeat == 0 ? 0 : slot[p]) + c.frame[p]);
        decorator.NewImage(image, repeat, slot.data());
      }
      EXPECT_EQ(slot, Pixels(c.expected, c.expected + 4)) << "frame count " << c.frameCount << ", image " << image;
    }
  }
}
