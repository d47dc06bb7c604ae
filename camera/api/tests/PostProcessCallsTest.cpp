// The post-processing calls through libkelvo.so on buffers of the test's
// own: refusals in each call's order, sizes whose product leaves 32 and 64 bits, the results of
// each filter on small images, and calls running on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "NoiseReductionFilter.h"
#include "ReferenceFilters.h"
#include "kelvo.h"

namespace {

// The calls under test, looked up in libkelvo.so as an application loads it
// before each case; the cases call them by their own names, which these
// pointers of the test's namespace stand for.
#define POST_PROCESS_CALLS(X) \
  X(PostProcessCountConvert) X(PostProcessNoiseFilter) X(PostProcessPhotonCounting) X(PostProcessDataAveraging)
// One list feeds both this expansion and the lookup in SetUp, so a call added to
// POST_PROCESS_CALLS is declared and checked together.
POST_PROCESS_CALLS(KELVO_CALL_MEMBER)

class PostProcessCalls : public LoadedLibraryTest {
 protected:
  // The library has to be loaded before its calls are looked up, since the lookup reads
  // kelvo.handle. Both steps are ASSERTs: a fatal failure in SetUp keeps GoogleTest from running
  // the test body, which would otherwise call through pointers that lead nowhere.
  void SetUp() override {
    LoadedLibraryTest::SetUp();
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    ASSERT_EQ(KELVO_MISSING_CALLS(POST_PROCESS_CALLS, kelvo.handle), "");
  }
};

using Buffer = std::vector<kelvo32>;

// Many rows spoil later arguments as well as the one they name, so the status tells which check
// came first: the convert row for images also has a baseline of -1 and must still answer for
// parameter 4. Averaging differs in checking the size first: two images of 8 x 8 in a buffer of 64
// are answered as too small although frame count -1 and factor 0 are wrong as well.
TEST_F(PostProcessCalls, RefusalsComeInParameterOrderAndSizesAreCountedIn64Bits) {
  // 64 values hold one 8 x 8 image exactly. The output starts at -1, a value the input does not
  // hold, so a stray write by a refused call shows in the comparison at the end.
  Buffer in(64, 7), out(64, -1);
  float thresholds[2] = {1.0f, 100.0f};
  kelvo32* i = in.data();
  kelvo32* o = out.data();
  // The wrap rows need a wide count: 2 x 65536 x 32768 and 65536 x 65536 are both 2^32, which is 0
  // in 32 bits and would seem to fit 64 values, and three factors of 2147483647 make about 2^93,
  // beyond 64 bits too.
  const kelvo32 big = std::numeric_limits<kelvo32>::max();
  struct Case {
    const char* what;
    // The calls run while the array is being built, so got holds every status before the loop
    // compares the first one. The rows can share in and out because none of them may write.
    unsigned int expected, got;
  } const cases[] = {
      {"convert: null input first", STATUS_PARAM1_INVALID, PostProcessCountConvert(nullptr, nullptr, 1, -1, -1, 9, -1, -1, -1, -1, -1)},
      {"convert: null output", STATUS_PARAM2_INVALID, PostProcessCountConvert(i, nullptr, 64, 1, 0, 1, 0, 0, 0, 8, 8)},
      {"convert: images", STATUS_PARAM4_INVALID, PostProcessCountConvert(i, o, 64, -1, -1, 1, 0, 0, 0, 8, 8)},
      {"convert: baseline", STATUS_PARAM5_INVALID, PostProcessCountConvert(i, o, 64, 1, -1, 3, 0, 0, 0, 8, 8)},
      {"convert: mode", STATUS_PARAM6_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 3, -1, 0, 0, 8, 8)},
      {"convert: EM gain", STATUS_PARAM7_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 1, -1, -1, 0, 8, 8)},
      {"convert: QE", STATUS_PARAM8_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 1, 0, -0.5f, -1, 8, 8)},
      {"convert: sensitivity", STATUS_PARAM9_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 1, 0, 0, -1, -8, 8)},
      {"convert: height", STATUS_PARAM10_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 1, 0, 0, 0, -8, -8)},
      {"convert: width", STATUS_PARAM11_INVALID, PostProcessCountConvert(i, o, 64, 1, 0, 1, 0, 0, 0, 8, -8)},
      {"convert: 2 images of 64", STATUS_BUFFER_TOO_SMALL, PostProcessCountConvert(i, o, 64, 2, 0, 1, 0, 0, 0, 8, 8)},
      {"convert: wraps 32 bits", STATUS_BUFFER_TOO_SMALL, PostProcessCountConvert(i, o, 64, 2, 0, 1, 0, 0, 0, 65536, 32768)},
      {"convert: wraps 64 bits", STATUS_BUFFER_TOO_SMALL, PostProcessCountConvert(i, o, 64, big, 0, 1, 0, 0, 0, big, big)},
      {"convert: negative size", STATUS_BUFFER_TOO_SMALL, PostProcessCountConvert(i, o, -1, 0, 0, 1, 0, 0, 0, 0, 0)},
      {"noise: null output", STATUS_PARAM2_INVALID, PostProcessNoiseFilter(i, nullptr, 64, -1, 9, 99, -1, -1)},
      {"noise: baseline", STATUS_PARAM4_INVALID, PostProcessNoiseFilter(i, o, 64, -1, 9, 99, 8, 8)},
      {"noise: mode", STATUS_PARAM5_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 7, 99, 8, 8)},
      {"noise: mode 1 threshold 30", STATUS_PARAM6_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 1, 30, 8, 8)},
      {"noise: mode 2 threshold 51", STATUS_PARAM6_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 2, 51, 8, 8)},
      {"noise: threshold NaN", STATUS_PARAM6_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 2, std::nanf(""), 8, 8)},
      {"noise: height", STATUS_PARAM7_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 1, 3, -1, -1)},
      {"noise: width", STATUS_PARAM8_INVALID, PostProcessNoiseFilter(i, o, 64, 0, 1, 3, 8, -1)},
      {"noise: size", STATUS_BUFFER_TOO_SMALL, PostProcessNoiseFilter(i, o, 63, 0, 1, 3, 8, 8)},
      {"noise: wraps 32 bits", STATUS_BUFFER_TOO_SMALL, PostProcessNoiseFilter(i, o, 64, 0, 1, 3, 65536, 65536)},
      {"count: images", STATUS_PARAM4_INVALID, PostProcessPhotonCounting(i, o, 64, -3, 0, 1, nullptr, -1, -1)},
      {"count: frames", STATUS_PARAM5_INVALID, PostProcessPhotonCounting(i, o, 64, 3, -1, 1, nullptr, -1, -1)},
      {"count: no frames", STATUS_PARAM5_INVALID, PostProcessPhotonCounting(i, o, 64, 3, 0, 1, nullptr, -1, -1)},
      {"count: 10 by 3", STATUS_PARAM5_INVALID, PostProcessPhotonCounting(i, o, 64, 10, 3, 1, nullptr, -1, -1)},
      {"count: thresholds", STATUS_PARAM6_INVALID, PostProcessPhotonCounting(i, o, 64, 12, 3, 1, nullptr, -1, -1)},
      {"count: null thresholds", STATUS_PARAM7_INVALID, PostProcessPhotonCounting(i, o, 64, 12, 3, 2, nullptr, -1, -1)},
      {"count: height", STATUS_PARAM8_INVALID, PostProcessPhotonCounting(i, o, 64, 12, 3, 2, thresholds, -1, -1)},
      {"count: width", STATUS_PARAM9_INVALID, PostProcessPhotonCounting(i, o, 64, 12, 3, 2, thresholds, 4, -1)},
      {"count: 4 images of 16", STATUS_BUFFER_TOO_SMALL, PostProcessPhotonCounting(i, o, 63, 12, 3, 2, thresholds, 4, 4)},
      {"average: size before the rest", STATUS_BUFFER_TOO_SMALL, PostProcessDataAveraging(i, o, 64, 2, 0, 8, 8, -1, 0)},
      {"average: wraps 64 bits", STATUS_BUFFER_TOO_SMALL, PostProcessDataAveraging(i, o, 64, big, 5, big, big, 1, 1)},
      {"average: images", STATUS_PARAM4_INVALID, PostProcessDataAveraging(i, o, 64, -1, 0, 8, 8, -1, 0)},
      {"average: mode", STATUS_PARAM5_INVALID, PostProcessDataAveraging(i, o, 64, 1, 4, -8, 8, -1, 0)},
      {"average: height", STATUS_PARAM6_INVALID, PostProcessDataAveraging(i, o, 64, 1, 5, -8, -8, -1, 0)},
      {"average: width", STATUS_PARAM7_INVALID, PostProcessDataAveraging(i, o, 64, 1, 5, 8, -8, -1, 0)},
      {"average: frame count", STATUS_PARAM8_INVALID, PostProcessDataAveraging(i, o, 64, 1, 6, 8, 8, -1, 0)},
      {"average: factor in mode 6 too", STATUS_PARAM9_INVALID, PostProcessDataAveraging(i, o, 64, 1, 6, 8, 8, 1, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(out, Buffer(64, -1)) << "a refusal writes nothing";
}

TEST_F(PostProcessCalls, CountConversionWithoutAModeLeavesTheCopyAndZerosBeyond) {
  Buffer in = {5, 6, 7, 8, 9, 10}, out(10, -1);
  // Mode 0 passes the range check and fails after the output has been prepared: the 2 x 3 image
  // fills 6 of the 10 values and the other 4 become 0. A caller who sees STATUS_PROCESSING_FAILED
  // therefore finds the buffer overwritten, unlike after a refused parameter.
  EXPECT_EQ(PostProcessCountConvert(in.data(), out.data(), 10, 1, 0, 0, 0, 0.5f, 4.0f, 2, 3),
            static_cast<unsigned int>(STATUS_PROCESSING_FAILED));
  EXPECT_EQ(out, (Buffer{5, 6, 7, 8, 9, 10, 0, 0, 0, 0}));
  // The mode check has an upper end alone: 3 is refused in the test above, while -4 gets as far as
  // mode 0 does.
  EXPECT_EQ(PostProcessCountConvert(in.data(), out.data(), 10, 1, 0, -4, 0, 0.5f, 4.0f, 2, 3),
            static_cast<unsigned int>(STATUS_PROCESSING_FAILED))
      << "a negative mode passes the range check";
  EXPECT_EQ(PostProcessCountConvert(in.data(), out.data(), 6, 1, 0, 1, 0, 0.5f, 4.0f, 2, 3), STATUS_SUCCESS);
}

TEST_F(PostProcessCalls, NoiseFilterHandsItsSettingsToTheFilterAndClearsTheOutput) {
  // A 6 x 4 image (rows of 6) with spikes, filtered by the call and by the
  // filter itself with the same settings: a swapped height and width, mode or
  // baseline would show.
  Buffer in(24);
  // The background lies between 100 and 110, and k = 3, 10 and 17 stand 4000 above it, as at k =
  // 3: 100 + 111 % 11 + 4000 = 4101.
  for (int k = 0; k < 24; ++k) in[k] = 100 + (k * 37) % 11 + (k % 7 == 3 ? 4000 : 0);
  bool replaced = false;
  for (const int mode : {1, 2, 3, 4}) {
    for (const float threshold : {1.0f, 5.0f}) {
      Buffer out(30, -1), expected(24, 0);
      ASSERT_EQ(PostProcessNoiseFilter(in.data(), out.data(), 30, 90, mode, threshold, 4, 6), STATUS_SUCCESS);
      TNoiseReductionFilter<kelvo32> filter;
      Buffer copy = in;
      // The argument orders differ: the call takes baseline, mode, threshold, height, width, and
      // the filter takes width, height, threshold, baseline, mode. The filter can also write into
      // its input, so it gets a copy and in stays the same for the next setting.
      filter.DoNoiseReductionFilter(copy.data(), expected.data(), 6, 4, threshold, 90, mode);
      EXPECT_EQ(Buffer(out.begin(), out.begin() + 24), expected) << mode << " " << threshold;
      replaced = replaced || expected != in;
      EXPECT_EQ(Buffer(out.begin() + 24, out.end()), Buffer(6, 0)) << "the output beyond the image is cleared";
    }
  }
  EXPECT_TRUE(replaced) << "the cases filter something";
  Buffer out(24);
  // The upper limit of the threshold depends on the mode: 30 is accepted here in mode 2, while the
  // refusals above have 30 turned away in mode 1 and 51 in mode 2.
  EXPECT_EQ(PostProcessNoiseFilter(in.data(), out.data(), 24, 0, 2, 30.0f, 4, 6), STATUS_SUCCESS);
  EXPECT_EQ(PostProcessNoiseFilter(in.data(), out.data(), 24, 0, -1, 3.0f, 4, 6), STATUS_SUCCESS)
      << "a negative mode passes the mode check";
  EXPECT_EQ(out, in) << "and the data pass unchanged";
}

TEST_F(PostProcessCalls, PhotonCountingFillsOneImagePerGroupOrTheFirstForGroupsOfOne) {
  // 12 images of 2 x 2 in groups of 3: a pixel counts the frames strictly
  // between 10 and 20.
  Buffer in(48);
  // In each 2 x 2 image pixel 0 is 15 and counts, pixel 1 is 10, on the lower threshold, and does
  // not, and pixels 2 and 3 are 19 in the first image of a group and 25 in the other two. A group
  // of three therefore gives 3, 0, 1, 1.
  for (int k = 0; k < 48; ++k) in[k] = (k % 4 == 0) ? 15 : (k % 4 == 1 ? 10 : (k / 4) % 3 == 0 ? 19 : 25);
  float thresholds[2] = {10.0f, 20.0f};
  Buffer out(16, -1);
  // The size is measured against the output: 12 / 3 = 4 images of 4 values need 16, so 15 is one
  // short although the input has 48.
  EXPECT_EQ(PostProcessPhotonCounting(in.data(), out.data(), 15, 12, 3, 2, thresholds, 2, 2),
            static_cast<unsigned int>(STATUS_BUFFER_TOO_SMALL));
  ASSERT_EQ(PostProcessPhotonCounting(in.data(), out.data(), 16, 12, 3, 2, thresholds, 2, 2), STATUS_SUCCESS);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(Buffer(out.begin() + 4 * g, out.begin() + 4 * g + 4), (Buffer{3, 0, 1, 1}));

  Buffer five(20, -1);
  // Groups of one do not give five images: all five are counted into the first, and the four
  // images after it are cleared. Pixel 0 counts in 5 frames, pixels 2 and 3 in frames 0 and 3
  // alone, hence 2.
  ASSERT_EQ(PostProcessPhotonCounting(in.data(), five.data(), 20, 5, 1, 2, thresholds, 2, 2), STATUS_SUCCESS);
  EXPECT_EQ(Buffer(five.begin(), five.begin() + 4), (Buffer{5, 0, 2, 2}));
  EXPECT_EQ(Buffer(five.begin() + 4, five.end()), Buffer(16, 0));
}

TEST_F(PostProcessCalls, AveragingRecursiveAndByFrames) {
  Buffer in = {100, 50, 51}, out(3, -1);
  // Mode 5 carries the previous result forward: 100 is taken as it is, then 100 + (50 - 100) / 2 =
  // 75, then 75 + (51 - 75) / 2 = 63.
  ASSERT_EQ(PostProcessDataAveraging(in.data(), out.data(), 3, 3, 5, 1, 1, 0, 2), STATUS_SUCCESS);
  EXPECT_EQ(out, (Buffer{100, 75, 63}));

  Buffer frames = {30, 60, 90, 120, 150, 180}, averaged(6, -1);
  ASSERT_EQ(PostProcessDataAveraging(frames.data(), averaged.data(), 6, 6, 6, 1, 1, 0, 1), STATUS_SUCCESS);
  EXPECT_EQ(averaged, Buffer(6, -1)) << "frame count 0 writes nothing";
  ASSERT_EQ(PostProcessDataAveraging(frames.data(), averaged.data(), 6, 6, 6, 1, 1, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(averaged, frames);
  // The call before filled averaged with the frames; it is reset to -1 so that the positions this
  // call skips can be told from those it writes. These are index 2, 90 / 3 = 30, and index 5, 180
  // / 3 = 60.
  averaged.assign(6, -1);
  ASSERT_EQ(PostProcessDataAveraging(frames.data(), averaged.data(), 6, 6, 6, 1, 1, 3, 1), STATUS_SUCCESS);
  EXPECT_EQ(averaged, (Buffer{-1, -1, 30, -1, -1, 60})) << "every third image divided by 3, the rest untouched";
  EXPECT_EQ(PostProcessDataAveraging(frames.data(), averaged.data(), 0, 0, 5, 65536, 65536, 0, 1), STATUS_SUCCESS)
      << "no images: nothing to size";
}

// Values that reach both pixel maxima, lie on and around the counting
// thresholds below, and differ from pixel to pixel and image to image.
Buffer Series(int values) {
  // Every fifth value takes the next of these eight, so the cycle closes after 40 values: index 0
  // holds the maximum, 5 the minimum, 20 the lower threshold 10 and 25 the upper one, 20.
  const kelvo32 special[] = {std::numeric_limits<kelvo32>::max(), std::numeric_limits<kelvo32>::min(), 0, -1, 10,
                             20, 11, 19};
  Buffer v(static_cast<size_t>(values));
  // The values between the special ones run from -6 to 32, on both sides of the thresholds 10 and
  // 20; index 1 gives 7919 % 40 - 7 = 32.
  for (int k = 0; k < values; ++k) v[k] = k % 5 == 0 ? special[(k / 5) % 8] : (k * 7919) % 40 - 7;
  return v;
}

// Images of odd widths (around the vector widths), of one row and one
// column, through each call and through the reference models written from
// the rules; the values beyond the images are cleared by conversion,
// counting and the noise filter, and left by averaging.
TEST_F(PostProcessCalls, EachCallMatchesItsReferenceModelOnOddWidths) {
  struct Size {
    int width, height, images;
  } const sizes[] = {{1, 1, 1}, {1, 5, 3}, {7, 1, 4}, {7, 3, 2}, {33, 2, 6}, {33, 7, 1}, {33, 12, 1}};
  constexpr int kSpare = 3;
  const float nan = std::nanf("");
  for (const Size& s : sizes) {
    const int pixels = s.width * s.height, values = pixels * s.images, size = values + kSpare;
    SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << ", " << s.images << " images");
    Buffer in = Series(values);
    const Buffer original = in;

    // Results inside the 32-bit range, beyond it, not a number, and a QE of
    // 0 that converts nothing.
    struct Convert {
      int mode, baseline, gain;
      float qe, sensitivity;
    } const converts[] = {{1, 100, 1, 0.5f, 4.0f}, {2, 7, 3, 0.3f, 2.5f}, {1, 0, 1, 1.0f, 3e9f},
                          {2, 0, 2, 0.0f, 1.0f},   {1, 0, 1, 0.5f, nan}};
    for (const Convert& c : converts) {
      Buffer expected = in, out(size, -1);
      for (int i = 0; i < s.images; ++i) {
        FilterReference::TCountConvertFilter<kelvo32> reference;
        kelvo32* image = expected.data() + i * pixels;
        // QE reaches the reference in mode 2 alone; a mode 1 row still hands its QE to the call,
        // where it must not change the result.
        if (c.mode == 1) {
          reference.DoElectronCountConvert(image, c.sensitivity, c.baseline, c.gain, pixels, 1);
        } else {
          reference.DoPhotonCountConvert(image, c.sensitivity, c.baseline, c.gain, c.qe, pixels, 1);
        }
      }
      expected.resize(size, 0);
      ASSERT_EQ(PostProcessCountConvert(in.data(), out.data(), size, s.images, c.baseline, c.mode, c.gain, c.qe,
                                        c.sensitivity, s.height, s.width),
                STATUS_SUCCESS);
      EXPECT_EQ(out, expected) << "convert mode " << c.mode << " sensitivity " << c.sensitivity;
    }

    for (const int factor : {1, 3, 1000}) {
      // One reference serves all images of a factor, since the average of one image feeds the
      // next; a reference made inside the image loop would start anew each time. The next factor
      // gets a new one, so nothing carries over.
      FilterReference::TRecursiveFilter<kelvo32> reference(pixels, factor);
      Buffer expected = in, out(size, -1);
      for (int i = 0; i < s.images; ++i) reference.DoRecursiveFilter(expected.data() + i * pixels, nullptr);
      expected.resize(size, -1);
      ASSERT_EQ(PostProcessDataAveraging(in.data(), out.data(), size, s.images, 5, s.height, s.width, 0, factor),
                STATUS_SUCCESS);
      EXPECT_EQ(out, expected) << "average factor " << factor;
    }

    // Thresholds on values, around the maxima, and not a number (which
    // counts nothing).
    const float thresholds[][2] = {{10.0f, 20.0f}, {-3e9f, 3e9f}, {-1.0f, 2147483520.0f}, {nan, 20.0f}, {0.0f, nan}};
    // The pair -3e9 and 3e9 encloses the whole 32-bit range, so both maxima count. 2147483520 is
    // the largest float below 2^31, so the pixel maximum 2147483647 lies above it.
    for (const auto& t : thresholds) {
      for (const int group : {1, s.images}) {
        float pair[2] = {t[0], t[1]};
        Buffer expected = FilterReference::PhotonCounts(in.data(), s.images, group, pixels, t[0], t[1]);
        Buffer out(size, -1);
        expected.resize(size, 0);
        ASSERT_EQ(PostProcessPhotonCounting(in.data(), out.data(), size, s.images, group, 2, pair, s.height, s.width),
                  STATUS_SUCCESS);
        EXPECT_EQ(out, expected) << "count between " << t[0] << " and " << t[1] << " in groups of " << group;
      }
    }
    // The noise filter on the first image; a threshold that is not a number
    // is refused with nothing written.
    for (const int mode : {1, 2, 3, 4}) {
      for (const float threshold : {1.0f, 3.0f, 7.5f, nan}) {
        for (const int baseline : {0, 90}) {
          // Both start at -1, which is already the right answer for a refused threshold; the
          // branch below fills expected when the call is accepted.
          Buffer expected(pixels + kSpare, -1), out(pixels + kSpare, -1);
          const unsigned int code =
              PostProcessNoiseFilter(in.data(), out.data(), pixels + kSpare, baseline, mode, threshold, s.height,
                                     s.width);
          if (std::isnan(threshold)) {
            EXPECT_EQ(code, static_cast<unsigned int>(STATUS_PARAM6_INVALID));
          } else {
            ASSERT_EQ(code, STATUS_SUCCESS);
            Buffer image(in.begin(), in.begin() + pixels);
            FilterReference::TNoiseReductionFilter<kelvo32>().DoNoiseReductionFilter(
                image.data(), expected.data(), s.width, s.height, threshold, baseline, mode);
            std::fill(expected.begin() + pixels, expected.end(), 0);
          }
          EXPECT_EQ(out, expected) << "noise mode " << mode << " threshold " << threshold << " baseline " << baseline;
        }
      }
    }
    EXPECT_EQ(in, original) << "the input is only read";
  }
}

// Buffers one value short are refused with nothing written; images with no
// rows or no columns write nothing but the cleared values beyond.
TEST_F(PostProcessCalls, ShortBuffersAndEmptyImagesWriteNothing) {
  Buffer in = Series(3 * 7 * 2);
  float thresholds[2] = {10.0f, 20.0f};
  const auto convert = [&](Buffer& out, int size, int height, int width) {
    return PostProcessCountConvert(in.data(), out.data(), size, 2, 0, 1, 1, 1.0f, 2.0f, height, width);
  };
  // Two images in a group of two give one output image of 3 x 7 = 21 values, so the short size is
  // 20 here, where conversion and averaging, which keep both images, need 42 and fail at 41.
  const auto count = [&](Buffer& out, int size, int height, int width) {
    return PostProcessPhotonCounting(in.data(), out.data(), size, 2, 2, 2, thresholds, height, width);
  };
  const auto average = [&](Buffer& out, int size, int height, int width) {
    return PostProcessDataAveraging(in.data(), out.data(), size, 2, 5, height, width, 0, 2);
  };
  struct Case {
    const char* what;
    std::function<unsigned int(Buffer&, int, int, int)> call;
    int size, height, width;
    unsigned int status;
    kelvo32 fill;  // every value of the output afterwards
  } const cases[] = {
      {"convert one short", convert, 2 * 21 - 1, 3, 7, STATUS_BUFFER_TOO_SMALL, -1},
      {"convert no rows", convert, 8, 0, 7, STATUS_SUCCESS, 0},
      {"convert no columns", convert, 8, 3, 0, STATUS_SUCCESS, 0},
      {"count one short", count, 20, 3, 7, STATUS_BUFFER_TOO_SMALL, -1},
      {"count no rows", count, 8, 0, 7, STATUS_SUCCESS, 0},
      {"count no columns", count, 8, 3, 0, STATUS_SUCCESS, 0},
      {"average one short", average, 2 * 21 - 1, 3, 7, STATUS_BUFFER_TOO_SMALL, -1},
      {"average no rows", average, 8, 0, 7, STATUS_SUCCESS, -1},
      {"average no columns", average, 8, 3, 0, STATUS_SUCCESS, -1},
  };
  for (const Case& c : cases) {
    // The vector has 42 values whatever size the call is told, so the last check can see a write
    // past the stated size. With no rows or columns the product is 0 and all 8 stated values lie
    // beyond the images: conversion and counting set them to 0, averaging leaves -1.
    Buffer out(2 * 21, -1);
    EXPECT_EQ(c.call(out, c.size, c.height, c.width), c.status) << c.what;
    EXPECT_EQ(Buffer(out.begin(), out.begin() + c.size), Buffer(c.size, c.fill)) << c.what;
    EXPECT_EQ(Buffer(out.begin() + c.size, out.end()), Buffer(out.size() - c.size, -1)) << c.what;
  }
}

// A caller may hand the same buffer as input and output: the images are
// converted, counted and filtered in place, not cleared first.
TEST_F(PostProcessCalls, TheSameBufferAsInputAndOutputIsProcessedInPlace) {
  constexpr int kWidth = 9, kHeight = 4, kPixels = kWidth * kHeight, kImages = 4, kSize = kPixels * kImages + 2;
  Buffer series(kSize);
  for (int k = 0; k < kSize; ++k) series[k] = 100 + (k * 37) % 11 + (k % 7 == 3 ? 4000 : 0);
  float thresholds[2] = {104.0f, 5000.0f};
  struct Case {
    const char* what;
    std::function<unsigned int(kelvo32*, kelvo32*)> call;
  } const cases[] = {
      {"convert", [](kelvo32* in, kelvo32* out) {
         return PostProcessCountConvert(in, out, kSize, kImages, 100, 1, 1, 1.0f, 3.0f, kHeight, kWidth);
       }},
      {"count in groups", [&](kelvo32* in, kelvo32* out) {
         return PostProcessPhotonCounting(in, out, kSize, kImages, 2, 2, thresholds, kHeight, kWidth);
       }},
      {"count into one", [&](kelvo32* in, kelvo32* out) {
         return PostProcessPhotonCounting(in, out, kSize, kImages, 1, 2, thresholds, kHeight, kWidth);
       }},
      {"average", [](kelvo32* in, kelvo32* out) {
         return PostProcessDataAveraging(in, out, kSize, kImages, 5, kHeight, kWidth, 0, 3);
       }},
  };
  for (const Case& c : cases) {
    // separate starts as a copy of the series and not as a filler value: averaging leaves the last
    // two values as it finds them, and in place these are the input's own. With a filler the two
    // results would differ there although the images agree.
    Buffer input = series, separate = series, same = series;
    ASSERT_EQ(c.call(input.data(), separate.data()), STATUS_SUCCESS) << c.what;
    ASSERT_EQ(c.call(same.data(), same.data()), STATUS_SUCCESS) << c.what;
    EXPECT_EQ(same, separate) << c.what;
  }
  // The noise filter in place is the filter's own in-place pass.
  Buffer same = series, expected = series;
  // One image is filtered although the buffer holds four; the rest is the same in both copies, so
  // whole buffers can be compared. The null output in the next call makes the filter write back
  // into its input.
  ASSERT_EQ(PostProcessNoiseFilter(same.data(), same.data(), kPixels, 0, 1, 1.0f, kHeight, kWidth), STATUS_SUCCESS);
  TNoiseReductionFilter<kelvo32>().DoNoiseReductionFilter(expected.data(), nullptr, kWidth, kHeight, 1.0f, 0, 1);
  EXPECT_EQ(same, expected) << "noise filter";
  EXPECT_NE(expected, series) << "the filter replaces something";
}

TEST_F(PostProcessCalls, CallsOnSeveralThreadsShareNothing) {
  constexpr int kThreads = 4, kPixels = 256, kImages = 8;
  std::vector<std::thread> threads;
  // One counter per thread: the threads write different elements, so no lock is needed, and the
  // counts are judged once the threads have been joined.
  std::vector<unsigned int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      // Each thread's images hold one value of its own, 100 to 400. Averaging equal images gives
      // that value back, so a result mixed up between threads shows as another thread's number.
      Buffer in(kPixels * kImages, 100 * (t + 1)), out(kPixels * kImages), filtered(kPixels);
      float thresholds[2] = {0.0f, 1e9f};
      for (int round = 0; round < 20; ++round) {
        failures[t] += PostProcessDataAveraging(in.data(), out.data(), kPixels * kImages, kImages, 5, 16, 16, 0, 2) !=
                       STATUS_SUCCESS;
        failures[t] += out.back() != 100 * (t + 1);
        failures[t] += PostProcessNoiseFilter(in.data(), filtered.data(), kPixels, 0, 1, 3, 16, 16) != STATUS_SUCCESS;
        // Counting reuses out, so the averaging result has to be checked before it. Each pixel
        // lies between 0 and 1e9 in both images of a group, hence the expected count of 2.
        failures[t] += PostProcessPhotonCounting(in.data(), out.data(), kPixels * kImages, kImages, 2, 2, thresholds,
                                                 16, 16) != STATUS_SUCCESS;
        failures[t] += out[0] != 2;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<unsigned int>(kThreads, 0));
}

}  // namespace
