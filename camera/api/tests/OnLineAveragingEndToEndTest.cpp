// The frame average made on line during an acquisition, through libkelvo.so
// as an application loads it: the camera sums the frame count's frames of
// each image and the acquisition memory divides the sum, so each image read
// back, and saved, is the average of its frames; the post-processing call
// over the same frames and numpy agree.
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"

namespace {

#define ONLINE_AVERAGING_CALLS(X) \
  X(Filter_SetDataAveragingMode) X(Filter_SetAveragingFrameCount) X(PostProcessDataAveraging)

class OnLineAveragingEndToEndTest : public LoadedAcquisitionTest {
 protected:
  ONLINE_AVERAGING_CALLS(KELVO_CALL_MEMBER)

  void BringUpAveraging() {
    BringUp();
    ASSERT_EQ(KELVO_MISSING_CALLS(ONLINE_AVERAGING_CALLS, kelvo.handle), "");
  }
};

TEST_F(OnLineAveragingEndToEndTest, EachImageOfAFrameAveragedSeriesIsTheAverageOfItsFrames) {
  constexpr unsigned kImages = 2;
  constexpr int kFrameCount = 3;
  constexpr unsigned kFrames = kImages * kFrameCount;
  BringUpAveraging();
  ASSERT_EQ(Filter_SetDataAveragingMode(6), STATUS_SUCCESS);
  ASSERT_EQ(Filter_SetAveragingFrameCount(kFrameCount), STATUS_SUCCESS);
  // The frame count sets the accumulations of each image of the series.
  SetSeries(static_cast<int>(kImages));
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  layout = Layout(kFrames);
  Send(layout);
  ASSERT_TRUE(Holds(static_cast<int>(kImages)));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<int32_t> online(kImages * kPixels);
  ASSERT_EQ(call.GetAcquiredData(online.data(), static_cast<kelvou32>(online.size())), STATUS_SUCCESS);

  // The post-processing call expects what the camera's memory holds after
  // each frame: the running sum of the image's frames so far.
  const std::vector<int32_t> raw = Frames(layout, kFrames);
  std::vector<int32_t> running(raw.size(), 0);
  for (unsigned f = 0; f < kFrames; ++f)
    for (unsigned i = 0; i < kPixels; ++i)
      running[f * kPixels + i] = raw[f * kPixels + i] + (f % kFrameCount == 0 ? 0 : running[(f - 1) * kPixels + i]);
  std::vector<int32_t> after(raw.size(), -1);
  ASSERT_EQ(PostProcessDataAveraging(running.data(), after.data(), static_cast<int>(after.size()),
                                     static_cast<int>(kFrames), 6, kRows, kColumns, kFrameCount, 1),
            STATUS_SUCCESS);
  for (unsigned image = 0; image < kImages; ++image) {
    const auto last = after.begin() + ((image + 1) * kFrameCount - 1) * kPixels;
    EXPECT_EQ(std::vector<int32_t>(online.begin() + image * kPixels, online.begin() + (image + 1) * kPixels),
              std::vector<int32_t>(last, last + kPixels))
        << "image " << image;
  }

  std::string saved = File("frame_averaged.raw");
  ASSERT_EQ(call.SaveAsRaw(&saved[0], 2), STATUS_SUCCESS);
  const std::string script =
      "import sys, numpy as np\n"
      "saved = np.fromfile(sys.argv[1], dtype='<i4')\n"
      "raw = np.fromfile(sys.argv[2], dtype='<i4').astype(np.int64)\n"
      "n, pixels = int(sys.argv[3]), int(sys.argv[4])\n"
      "model = raw.reshape(-1, n, pixels).sum(axis=1) // n\n"
      "assert np.array_equal(saved, model.ravel()), (saved[:4], model.ravel()[:4])\n";
  const std::string scriptPath = File("judge_frame_average.py");
  ASSERT_TRUE(KelvoTest::WriteFile(scriptPath, script));
  int status = -1;
  const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + scriptPath + " " + saved + " " +
                                                    CountsFile(raw, "raw.i32") + " " + std::to_string(kFrameCount) +
                                                    " " + std::to_string(kPixels) + " 2>&1",
                                                &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
