// The acquisition set-up calls through libkelvo.so on a simulated USB camera
// brought up with Initialize: the series setters' refusals, the ring calls of
// a camera without a hardware continuous mode and the ring's registers as a
// camera with one takes them.
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "LoadedHeadSetupFixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

#define KELVO_ACQUISITION_SETUP_CALLS(X)                                                                           \
  X(SetNumberAccumulations) X(SetNumberKinetics) X(SetAccumulationCycleTime) X(SetKineticCycleTime)               \
  X(SetAcquisitionType) X(GetMinimumNumberInSeries) X(Filter_GetAveragingFrameCount)                             \
  X(GetMaximumNumberRingExposureTimes) X(SetRingExposureTimes) X(GetNumberRingExposureTimes)                      \
  X(GetAdjustedRingExposureTimes) X(GetRingExposureRange) X(SetReadMode) X(SetTriggerMode) X(SetAcquisitionMode)

class AcquisitionSetupEndToEndTest : public LoadedHeadSetupTest {
 protected:
  KELVO_ACQUISITION_SETUP_CALLS(KELVO_CALL_MEMBER)

  // The master file of a head with a hardware continuous mode: its
  // software-trigger readout program.
  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    if (!continuous) return;
    EXPECT_TRUE(simcam::WriteMasterFile(dir, "", "<SEHSRN> Software trigger>\n<LB1>\n<READROWS>\n"
                                                 "VS-all 1 00000000 1000 0 0\n<\\READROWS>\n<\\LB1>\n<\\SEHSRN>\n"));
  }
  bool continuous = false;

  // A camera with a hardware continuous mode and an engine clock of
  // kClockNs, run till abort on an external trigger with image readout.
  bool ContinuousCamera() {
    continuous = true;
    const float clock = kClockNs;
    return Plug(kFalcorUltra) && camera->PatchEncoderPage(0, kCrystalSpeedOffset, &clock, sizeof clock) &&
           UsbCamera() && SetReadMode(4) == STATUS_SUCCESS && SetTriggerMode(1) == STATUS_SUCCESS &&
           SetAcquisitionMode(5) == STATUS_SUCCESS;
  }
  static constexpr float kClockNs = 25.0f;
  static constexpr int kCrystalSpeedOffset = 109;

  // A camera of the engine-FPGA generation brought up, the calls looked up.
  bool UsbCamera() {
    if ((camera == nullptr && !Plug(kFalcorUltra)) || !Up()) return false;
    return KELVO_MISSING_CALLS(KELVO_ACQUISITION_SETUP_CALLS, kelvo.handle).empty();
  }
};

TEST_F(AcquisitionSetupEndToEndTest, SeriesSettersRefuseBadValues) {
  ASSERT_TRUE(UsbCamera()) << Log();
  struct Case {
    const char* what;
    unsigned int code;
  } const cases[] = {
      {"accumulations 0", SetNumberAccumulations(0)},
      {"kinetics 0", SetNumberKinetics(0)},
      {"accumulate cycle NaN", SetAccumulationCycleTime(kNaN)},
      {"accumulate cycle negative", SetAccumulationCycleTime(-1.0f)},
      {"kinetic cycle NaN", SetKineticCycleTime(kNaN)},
      {"acquisition type 4", SetAcquisitionType(4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, STATUS_PARAM1_INVALID) << c.what;
  int frames = 0;
  EXPECT_EQ(Filter_GetAveragingFrameCount(&frames), STATUS_SUCCESS);
  EXPECT_EQ(frames, 1);
  // An infinite cycle time is stored as it is.
  EXPECT_EQ(SetKineticCycleTime(std::numeric_limits<float>::infinity()), STATUS_SUCCESS);
  int number = 0;
  EXPECT_EQ(GetMinimumNumberInSeries(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(GetMinimumNumberInSeries(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionSetupEndToEndTest, RingCallsNeedHardwareContinuousMode) {
  ASSERT_TRUE(UsbCamera()) << Log();
  int number = 0;
  float times[16] = {0.1f};
  float low = 0, high = 0;
  const unsigned int codes[] = {GetMaximumNumberRingExposureTimes(&number), SetRingExposureTimes(1, times),
                                GetNumberRingExposureTimes(&number), GetAdjustedRingExposureTimes(1, times),
                                GetRingExposureRange(&low, &high)};
  for (unsigned int code : codes) EXPECT_EQ(code, STATUS_UNAVAILABLE);
  EXPECT_EQ(GetNumberRingExposureTimes(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionSetupEndToEndTest, RegisterBytesDecodeToTheAdjustedRing) {
  ASSERT_TRUE(ContinuousCamera()) << Log();
  const float ring[3] = {0.0123f, 0.5f, 0.00047f};
  ASSERT_EQ(SetRingExposureTimes(3, const_cast<float*>(ring)), STATUS_SUCCESS);
  float adjusted[3] = {};
  ASSERT_EQ(GetAdjustedRingExposureTimes(3, adjusted), STATUS_SUCCESS);

  // The engine's writes as the camera recorded them, decoded by a reader
  // written from the register layout alone.
  std::string text;
  for (const TI2CWrite& w : Writes()) {
    if (w.device != kEngineFPGA) continue;
    for (uint8_t b : w.bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
    text += "\n";
  }
  const std::string writes = KelvoTest::UniquePath("exposure_registers.txt");
  ASSERT_TRUE(KelvoTest::WriteFile(writes, text));
  int status = -1;
  std::istringstream decoded(KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + EXPOSURE_DECODER + " " +
                                                       writes + " " + std::to_string(kClockNs),
                                                   &status));
  std::remove(writes.c_str());
  ASSERT_EQ(status, 0);
  for (int i = 0; i < 3; ++i) {
    double time = -1.0;
    ASSERT_TRUE(decoded >> time) << i;
    EXPECT_NEAR(time, adjusted[i], 1e-6 * adjusted[i]) << i;
  }
}

}  // namespace
