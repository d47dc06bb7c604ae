// The spurious-noise filter run on line during an acquisition on a camera
// that filters in software, through libkelvo.so as an application loads it:
// the acquisition memory filters each image in place with the controller's
// baseline (the head's, on a camera without a clamp or offset), and the
// images read back and saved as 32-bit raw are judged by numpy against a
// model of the filter's rule; the post-processing call over the same raw
// frames with the same baseline gives the rule's result for a separate
// output, which equals the on-line one unless a replaced pixel lies in a
// later pixel's window.
#include <ostream>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

namespace {

// A camera whose noise filter runs in the acquisition memory, not in an
// engine FPGA; its only amplifier multiplies electrons, so its channel
// needs speeds of its own.
constexpr int kSoftwareFilterProduct = 8;
// Where the head EEPROM keeps the nominal baseline (page 2).
constexpr int kBaselinePage = 1, kBaselineOffset = 199;

#define NOISE_FILTER_CALLS(X) X(Filter_SetMode) X(Filter_SetThreshold) X(PostProcessNoiseFilter)

struct TSpike {
  unsigned frame, pixel, value;
};

struct TNoiseCase {
  const char* name;
  unsigned mode;
  float threshold;
  int32_t baseline;
  unsigned frames;
  std::vector<TSpike> spikes;
  // Whether the on-line and the post-processed images agree.
  bool waysAgree;
};

// The simulator's frames climb by 7919 a frame from pixel 6 on; pixels 0 to
// 5 carry the frame's settings (small values). Where the threshold sets the
// level, one spike lies one count above its level and is replaced, another
// lies on its level and stays, so the level, and with it the baseline the
// filter was given, is pinned to the count.
const TNoiseCase kCases[] = {
    // Level above: the level (baseline + threshold, 10000) lies above every
    // count of frame 1 and below those of frame 2, so frame 1's spikes above
    // it, at a corner, on the first row and inside, are replaced by their
    // window medians, and frame 2's stays (its window has no value below the
    // level). No replaced pixel lies in another's window: both ways agree.
    {"LevelAbove", 2, 30.0f, 9970, 2,
     {{1, 8, 12000}, {1, 28, 10001}, {1, 35, 10000}, {1, 63, 20000}, {2, 40, 50000}}, true},
    // Median, the level threshold x (median - baseline) + baseline: 21948
    // and 22008 for the spikes of frame 1, 45753 and 45717 for those of
    // frame 2. The settings pixels lie below the baseline, so their levels
    // are below them and they take their window medians: in place the later
    // ones see the earlier replacements, and the two ways differ there.
    {"Median", 1, 3.0f, 942, 2, {{1, 24, 21949}, {1, 44, 22008}, {2, 40, 45754}, {2, 28, 45717}}, false},
    // Median with the threshold the bring-up leaves (0, below 2): the level
    // is the window median itself. On the last row each pixel's window
    // median lies a row below it, so the whole row is replaced, and in place
    // each pixel's window holds its left neighbour's replacement.
    {"MedianAsLevel", 1, 0.0f, 942, 2, {{1, 24, 21949}, {2, 40, 45754}}, false},
};

void PrintTo(const TNoiseCase& c, std::ostream* os) { *os << c.name; }

class OnLineNoiseFilterEndToEndTest : public LoadedAcquisitionTest, public ::testing::WithParamInterface<TNoiseCase> {
 protected:
  NOISE_FILTER_CALLS(KELVO_CALL_MEMBER)

  // The camera plugged in with its head's baseline, brought up.
  void BringUpWithBaseline(int32_t baseline) {
    camera = &PlugUsb(kSoftwareFilterProduct);
    ASSERT_TRUE(camera->Ready());
    ASSERT_TRUE(camera->PatchEncoderPage(kBaselinePage, kBaselineOffset, &baseline, sizeof baseline));
    // This camera's frames carry no metadata packet.
    metaData = false;
    ASSERT_NO_FATAL_FAILURE(LoadAndInitialize("noise_filtered", "Operation=4\n", {10.0f, 5.0f}));
    ASSERT_EQ(KELVO_MISSING_CALLS(NOISE_FILTER_CALLS, kelvo.handle), "");
  }
};

TEST_P(OnLineNoiseFilterEndToEndTest, FilteredOnLineAsTheRuleSaysAndAsPostProcessingWhereTheWaysAgree) {
  const TNoiseCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BringUpWithBaseline(c.baseline));
  ASSERT_EQ(Filter_SetMode(c.mode), STATUS_SUCCESS);
  // Mode 1 takes no threshold below 2 (it is corrected to 2): the lower
  // one is the bring-up's, left as it is.
  if (c.threshold >= 2.0f) {
    ASSERT_EQ(Filter_SetThreshold(c.threshold), STATUS_SUCCESS);
  }
  ASSERT_NO_FATAL_FAILURE(SetSeries(static_cast<int>(c.frames)));
  for (const TSpike& s : c.spikes)
    ASSERT_EQ(camera->Sim().set_frame_spike(camera->Device(), s.frame, s.pixel, s.value), 0);
  ASSERT_NO_FATAL_FAILURE(Acquire(c.frames));
  std::vector<int32_t> online(c.frames * kPixels);
  ASSERT_EQ(call.GetAcquiredData(online.data(), static_cast<kelvou32>(online.size())), STATUS_SUCCESS);
  std::string saved = File("filtered.raw");
  ASSERT_EQ(call.SaveAsRaw(&saved[0], 2), STATUS_SUCCESS);

  std::vector<int32_t> raw = Frames(layout, c.frames);
  for (const TSpike& s : c.spikes) raw[(s.frame - 1) * kPixels + s.pixel] = static_cast<int32_t>(s.value);
  ASSERT_NE(online, raw) << "the filter replaced nothing";
  // The post-processing call, frame by frame, with the head's baseline.
  std::vector<int32_t> post(raw.size(), -1);
  for (unsigned f = 0; f < c.frames; ++f)
    ASSERT_EQ(PostProcessNoiseFilter(raw.data() + f * kPixels, post.data() + f * kPixels, kPixels, c.baseline,
                                     static_cast<int>(c.mode), c.threshold, kRows, kColumns),
              STATUS_SUCCESS)
        << f;
  EXPECT_EQ(online == post, c.waysAgree);

  int status = -1;
  const std::string out = KelvoTest::RunCommand(
      std::string(KELVO_PYTHON) + " " + NOISE_FILTER_MODEL + " " + CountsFile(raw, "raw.i32") + " " + saved + " " +
          CountsFile(post, "post.i32") + " " + std::to_string(kRows) + " " + std::to_string(kColumns) + " " +
          std::to_string(c.mode) + " " + std::to_string(c.threshold) + " " + std::to_string(c.baseline) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Modes, OnLineNoiseFilterEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TNoiseCase>& info) { return info.param.name; });

}  // namespace
