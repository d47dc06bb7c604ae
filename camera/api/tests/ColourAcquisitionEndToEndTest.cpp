// Colour and filtering end to end through libkelvo.so as an application
// loads it: an image acquired on the simulated colour camera fetched as
// colour planes and judged by numpy against the colour rule; the Filter_
// settings reaching the engine FPGA of a camera that filters in hardware at
// the next preparation; and a series averaged on line during acquisition
// against the same raw frames averaged afterwards by the post-processing
// call.
#include <cstdio>
#include <string>
#include <vector>

#include "ColourReference.h"
#include "LoadedAcquisitionFixture.h"

namespace {

constexpr int kColourProduct = 8;
// The engine FPGA on the camera's internal I2C bus and its noise-filter
// registers.
constexpr unsigned kEngine = 0x70, kAcquisitionControl = 0xBB, kFilterSelect = 0xF0, kMedianThreshold = 0x70;

#define COLOUR_FILTER_CALLS(X)                                                                        \
  X(GetDetector) X(GetCYMGShift) X(GetMostRecentColorImage16) X(Filter_SetMode) X(Filter_SetThreshold) \
  X(Filter_SetDataAveragingMode) X(Filter_SetAveragingFrameCount) X(Filter_SetAveragingFactor) \
  X(PostProcessDataAveraging)

class ColourAcquisitionEndToEndTest : public LoadedAcquisitionTest {
 protected:
  COLOUR_FILTER_CALLS(KELVO_CALL_MEMBER)

  bool LoadMoreCalls() {
    return KELVO_MISSING_CALLS(COLOUR_FILTER_CALLS, kelvo.handle).empty();
  }

  // The colour camera with mosaic offsets x and y, brought up.
  void BringUpColour(uint8_t x, uint8_t y) {
    camera = &PlugUsb(kColourProduct);
    ASSERT_TRUE(camera->Ready());
    ASSERT_TRUE(simcam::MakeColourHead(*camera, x, y));
    // Its only amplifier multiplies electrons: it reads at the speeds of the
    // channel's list within the head's limit for that amplifier.
    LoadAndInitialize("colour_acquired", "Operation=4\n", {10.0f, 5.0f});
    ASSERT_TRUE(LoadMoreCalls());
  }
  // The Falcor Ultra of the acquisition fixture, brought up.
  void BringUpEngineCamera() {
    BringUp();
    ASSERT_TRUE(LoadMoreCalls());
  }
  unsigned EngineRegister(unsigned reg) {
    unsigned char value = 0xEE;
    EXPECT_EQ(camera->Sim().get_i2c_register(camera->Device(), 0, kEngine, reg, &value, 1), 0);
    return value;
  }
  int EngineWrites() { return camera->Sim().i2c_write_count(camera->Device(), 0, kEngine); }

};

TEST_F(ColourAcquisitionEndToEndTest, AcquiredColourImageGivesThePlanesOfTheColourRule) {
  BringUpColour(1, 3);
  int width = 0, height = 0;
  ASSERT_EQ(GetDetector(&width, &height), STATUS_SUCCESS);
  ASSERT_GT(width, 2);
  ASSERT_GT(height, 2);
  // A sub-area first, then the full image: setting the area sets the
  // demosaicing phase from the head's offsets and the colour background.
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(call.SetImage(1, 1, 1, width, 1, 2), STATUS_SUCCESS);
  ASSERT_EQ(call.SetImage(1, 1, 1, width, 1, height), STATUS_SUCCESS);
  ASSERT_EQ(call.SetAcquisitionMode(1), STATUS_SUCCESS);
  ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();

  usbsim_frame_layout l = simcam::FullFrames(static_cast<unsigned>(width), static_cast<unsigned>(height));
  Send(l);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);

  const std::size_t size = static_cast<std::size_t>(width) * height;
  std::vector<WORD> mosaic(size);
  for (std::size_t i = 0; i < size; ++i) mosaic[i] = static_cast<WORD>(camera->Sim().frame_pixel(&l, 1, i));
  std::vector<WORD> planes(3 * size);
  const kelvou32 pixels = static_cast<kelvou32>(size);
  for (int algorithm : {0, 1}) {
    ASSERT_EQ(GetMostRecentColorImage16(pixels, algorithm, planes.data(), planes.data() + size,
                                        planes.data() + 2 * size),
              STATUS_SUCCESS)
        << algorithm;
    EXPECT_EQ(JudgedByNumpy(mosaic, planes, width, height, algorithm, 1, 3, 512), "same") << algorithm;
  }
  EXPECT_EQ(GetMostRecentColorImage16(pixels - 1, 0, planes.data(), planes.data() + size, planes.data() + 2 * size),
            STATUS_PARAM1_INVALID)
      << "only the full image";
}

TEST_F(ColourAcquisitionEndToEndTest, NoiseFilterSettingsReachTheEngineAtTheNextPreparation) {
  BringUpEngineCamera();
  SetSeries(2);
  ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(EngineRegister(kAcquisitionControl), 2u) << "the filter off";

  const int before = EngineWrites();
  ASSERT_EQ(Filter_SetMode(1), STATUS_SUCCESS);
  ASSERT_EQ(Filter_SetThreshold(7.0f), STATUS_SUCCESS);
  EXPECT_EQ(EngineWrites(), before) << "the calls only record the settings";
  // Only a change of the averaging mode makes the next preparation upload.
  ASSERT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(EngineRegister(kAcquisitionControl), 1u);
  EXPECT_EQ(EngineRegister(kFilterSelect), 1u);
  EXPECT_EQ(EngineRegister(kMedianThreshold), 7u);
}

// The same raw frames averaged on line (the acquisition memory's recursive
// filter) and afterwards (the post-processing call) agree; the saved 32-bit
// raw file read by numpy holds the on-line result, which numpy's model of
// the recursive average of the frames also gives.
TEST_F(ColourAcquisitionEndToEndTest, OnLineAveragingAgreesWithPostProcessingOfTheSameFrames) {
  BringUpEngineCamera();
  constexpr unsigned kFrames = 6;
  constexpr int kFactor = 2;
  ASSERT_EQ(Filter_SetDataAveragingMode(5), STATUS_SUCCESS);
  ASSERT_EQ(Filter_SetAveragingFactor(kFactor), STATUS_SUCCESS);
  SetSeries(static_cast<int>(kFrames));
  Acquire(kFrames);
  std::vector<int32_t> online(kFrames * kPixels);
  ASSERT_EQ(call.GetAcquiredData(online.data(), static_cast<kelvou32>(online.size())), STATUS_SUCCESS);

  std::vector<int32_t> raw = Frames(layout, kFrames);
  std::vector<int32_t> after(raw.size(), 0);
  ASSERT_EQ(PostProcessDataAveraging(raw.data(), after.data(), static_cast<int>(after.size()),
                                     static_cast<int>(kFrames), 5, kRows, kColumns, 0, kFactor),
            STATUS_SUCCESS);
  EXPECT_EQ(online, after);

  std::string saved = File("averaged.raw");
  ASSERT_EQ(call.SaveAsRaw(&saved[0], 2), STATUS_SUCCESS);
  const std::string script =
      "import sys, numpy as np\n"
      "saved = np.fromfile(sys.argv[1], dtype='<i4')\n"
      "online = np.fromfile(sys.argv[2], dtype='<i4')\n"
      "raw = np.fromfile(sys.argv[3], dtype='<i4').reshape(-1, int(sys.argv[5])).astype(np.int64)\n"
      "assert np.array_equal(saved, online), 'saved file'\n"
      "f = int(sys.argv[4]); avg = raw[0].copy(); model = [avg.copy()]\n"
      "for img in raw[1:]:\n"
      "  d = img - avg; avg = avg + np.sign(d) * (np.abs(d) // f); model.append(avg.copy())\n"
      "assert np.array_equal(np.concatenate(model), online), 'recursive model'\n";
  const std::string scriptPath = File("judge_average.py");
  ASSERT_TRUE(KelvoTest::WriteFile(scriptPath, script));
  int status = -1;
  const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + scriptPath + " " + saved + " " +
                                                    CountsFile(online, "online.i32") + " " +
                                                    CountsFile(raw, "raw.i32") + " " + std::to_string(kFactor) +
                                                    " " + std::to_string(kPixels) + " 2>&1",
                                                &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
