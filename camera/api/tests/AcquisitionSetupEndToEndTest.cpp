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
  X(GetAdjustedRingExposureTimes) X(GetRingExposureRange) X(SetReadMode) X(SetTriggerMode) X(SetAcquisitionMode) \
  X(SetExposureTime) X(GetAcquisitionTimings) X(StartAcquisition) X(AbortAcquisition)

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
  std::size_t EngineWrites() { return WritesTo(kEngineFPGA); }
  // The exposure the camera would take.
  float Exposure() {
    float e = -1, a = -1, k = -1;
    EXPECT_EQ(GetAcquisitionTimings(&e, &a, &k), STATUS_SUCCESS);
    return e;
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

TEST_F(AcquisitionSetupEndToEndTest, RingIsWrittenOnceAndReadBackAsTheRegistersHoldIt) {
  ASSERT_TRUE(ContinuousCamera()) << Log();
  int count = 0;
  auto entries = [&] {
    count = -1;
    EXPECT_EQ(GetNumberRingExposureTimes(&count), STATUS_SUCCESS);
    return count;
  };
  int most = 0;
  ASSERT_EQ(GetMaximumNumberRingExposureTimes(&most), STATUS_SUCCESS);
  EXPECT_EQ(most, 15);
  float ring[17] = {};
  for (int i = 0; i < 17; ++i) ring[i] = 0.01f * static_cast<float>(i + 1);
  EXPECT_EQ(SetRingExposureTimes(16, ring), STATUS_PARAM1_INVALID) << "a USB camera takes 15";
  EXPECT_EQ(SetRingExposureTimes(17, ring), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetRingExposureTimes(0, ring), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetRingExposureTimes(3, nullptr), STATUS_PARAM2_INVALID);
  for (float bad : {-0.1f, kNaN, 32769.0f}) {
    float withBad[3] = {0.1f, bad, 0.3f};
    EXPECT_EQ(SetRingExposureTimes(3, withBad), STATUS_PARAM2_INVALID) << bad;
    EXPECT_EQ(entries(), 1);
  }

  std::size_t before = EngineWrites();
  ASSERT_EQ(SetRingExposureTimes(3, ring), STATUS_SUCCESS);
  EXPECT_GT(EngineWrites(), before);
  EXPECT_EQ(Exposure(), ring[0]);
  before = EngineWrites();
  EXPECT_EQ(SetRingExposureTimes(3, ring), STATUS_SUCCESS);
  EXPECT_EQ(EngineWrites(), before) << "the same ring is not written again";

  EXPECT_EQ(entries(), 3);
  float adjusted[4] = {};
  EXPECT_EQ(GetAdjustedRingExposureTimes(4, adjusted), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetAdjustedRingExposureTimes(3, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetAdjustedRingExposureTimes(3, adjusted), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(adjusted[i], ring[i], 1e-4f) << i;
  float low = 0, high = 0;
  EXPECT_EQ(GetRingExposureRange(nullptr, &high), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetRingExposureRange(&low, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(GetRingExposureRange(&low, &high), STATUS_SUCCESS);
  EXPECT_LE(low, ring[0]);
  EXPECT_GE(high, ring[2]);

  // A ring the camera answers 20001 (its internal trigger takes no change
  // while it acquires) is recorded, and written again when sent again.
  float second[2] = {0.05f, 0.06f};
  ASSERT_EQ(SetTriggerMode(0), STATUS_SUCCESS);
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(SetRingExposureTimes(2, second), STATUS_REQUEST_FAILED);
  EXPECT_EQ(entries(), 2);
  ASSERT_EQ(AbortAcquisition(), STATUS_SUCCESS);
  // The times are modelled for the external trigger the ring is meant for.
  ASSERT_EQ(SetTriggerMode(1), STATUS_SUCCESS);
  EXPECT_EQ(Exposure(), 0.05f);
  before = EngineWrites();
  EXPECT_EQ(SetRingExposureTimes(2, second), STATUS_SUCCESS);
  EXPECT_GT(EngineWrites(), before);

  // Setting the exposure turns the ring back into one entry.
  ASSERT_EQ(SetExposureTime(0.2f), STATUS_SUCCESS);
  EXPECT_EQ(entries(), 1);
}

TEST_F(AcquisitionSetupEndToEndTest, ContinuousModeWritesTheExposureAtOnceAndRetriesAFailedWrite) {
  constexpr unsigned kArmLatch = 0x3C;
  ASSERT_TRUE(ContinuousCamera()) << Log();
  // An external trigger, whose exposure may change while the camera
  // acquires.
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS) << Log();
  std::size_t before = EngineWrites();
  ASSERT_EQ(SetExposureTime(0.25f), STATUS_SUCCESS);
  EXPECT_GT(EngineWrites(), before);
  float ring[1] = {};
  EXPECT_EQ(GetAdjustedRingExposureTimes(1, ring), STATUS_SUCCESS);
  EXPECT_NEAR(ring[0], 0.25f, 1e-4f);
  float low = 0, high = 0;
  EXPECT_EQ(GetRingExposureRange(&low, &high), STATUS_SUCCESS);
  EXPECT_GT(high, 0.0f);
  ASSERT_EQ(AbortAcquisition(), STATUS_SUCCESS);

  // A write the camera refuses: its code, the new time recorded all the same.
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngineFPGA, kArmLatch, 1), 0);
  const unsigned int refused = SetExposureTime(0.5f);
  EXPECT_NE(refused, STATUS_SUCCESS);
  EXPECT_EQ(Exposure(), 0.5f);
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngineFPGA, kArmLatch, 0), 0);
  // The same time again is written again; then the camera holds it.
  before = EngineWrites();
  EXPECT_EQ(SetExposureTime(0.5f), STATUS_SUCCESS);
  EXPECT_GT(EngineWrites(), before);
  before = EngineWrites();
  EXPECT_EQ(SetExposureTime(0.5f), STATUS_SUCCESS);
  EXPECT_EQ(EngineWrites(), before);
}

}  // namespace
