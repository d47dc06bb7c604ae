// The acquisition set-up calls through libkelvo.so on a simulated USB camera
// brought up with Initialize: the series setters' refusals, the ring calls of
// a camera without a hardware continuous mode and the ring's registers as a
// camera with one takes them, the exposure's cap, the timing answers, the
// frame-transfer switch against the external exposure triggers, the
// keep-clean switches, the start-up and keep-clean times a timing program
// tells, and the section a virtual chip's number names.
#include <cmath>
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
  X(SetExposureTime) X(GetAcquisitionTimings) X(StartAcquisition) X(AbortAcquisition) X(GetMaximumExposure)      \
  X(GetReadOutTime) X(EnableKeepCleans) X(SetFrameTransferMode) X(SetOverlapMode) X(GetStartUpTime)             \
  X(GetKeepCleanTime) X(IsTriggerModeAvailable) X(SetVirtualChip)

class AcquisitionSetupEndToEndTest : public LoadedHeadSetupTest {
 protected:
  KELVO_ACQUISITION_SETUP_CALLS(KELVO_CALL_MEMBER)

  // The master file: the timing sections a case gives, with or without the
  // keys that say the head tells its start-up and keep-clean times, or, on a
  // head with a hardware continuous mode, its software-trigger readout
  // program.
  void FillFolder(const std::string& dir) override {
    LoadedHeadSetupTest::FillFolder(dir);
    if (timingSections.empty()) {
      if (continuous) {
        EXPECT_TRUE(simcam::WriteMasterFile(dir, "", "<SEHSRN> Software trigger>\n<LB1>\n<READROWS>\n"
                                                     "VS-all 1 00000000 1000 0 0\n<\\READROWS>\n<\\LB1>\n<\\SEHSRN>\n"));
      }
      return;
    }
    const std::string keys = timingKeys ? "SupportsGetKeepCleanTimeFunction = 1\nSupportsStartUpTimeFunction = 1\n" : "";
    EXPECT_TRUE(simcam::WriteMasterFile(dir, keys, timingSections));
    // The one-tick pattern, under the name of the channel's one speed.
    const std::string patterns = dir + "/PAT" + model + "_1A.txt";
    EXPECT_TRUE(KelvoTest::WriteFile(patterns, KelvoTest::ReadFile(patterns) + "<HS1A10>\n00010000\n<\\HS1A10>\n"));
  }
  // A timing section whose loop block 4, as a whole, holds a start-up of
  // startUp one-tick patterns and a keep-clean of keepClean.
  static std::string TimingSection(const std::string& name, int startUp, int keepClean) {
    return "<" + name + "> start-up and keep-clean>\n<LB1>\n<SU1>\nHS " + std::to_string(startUp) +
           " 00000000 100000 0 0\n<\\SU1>\n<KC1>\nHS " + std::to_string(keepClean) +
           " 00000000 10000 0 0\n<\\KC1>\n<\\LB1>\n"
           "<LB2>\n<SU2>\nSU1 1 00000000 100000 0 0\nKC1 1 00000000 10000 0 0\n<\\SU2>\n<\\LB2>\n"
           "<LB3>\n<SU3>\nSU2 1 00000000 110000 0 0\n<\\SU3>\n<\\LB3>\n"
           "<LB4>\n<SU4>\nSU3 1 00000000 110000 0 0\n<\\SU4>\n<\\LB4>\n<\\" + name + ">\n";
  }
  // A head with an external exposure trigger but no hardware continuous
  // mode, brought up with the timing sections given and the keys that say
  // it tells their start-up times.
  void TimedHeadUp(const std::string& sections) {
    timingSections = sections;
    timingKeys = true;
    const float clock = kClockNs;
    ASSERT_TRUE(Plug(kFalcorUltra, "781") && camera->PatchEncoderPage(0, kCrystalSpeedOffset, &clock, sizeof clock));
    ASSERT_TRUE(UsbCamera()) << Log();
  }
  // The start-up the timing program of the section the settings choose
  // tells, in clock ticks.
  long SectionStartUp() {
    float time = -1.0f;
    EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
    return std::lround(time / (kClockNs * 1e-9f));
  }
  bool continuous = false;
  std::string timingSections;
  bool timingKeys = false;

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

TEST_F(AcquisitionSetupEndToEndTest, ExposureTimeIsCappedAndRefusedAsTheUserSetsIt) {
  // The exposure is read back from the timing model of a camera whose
  // exposure is not timed by its readout program, so that the answer is the
  // time as the library holds it.
  ASSERT_TRUE(ContinuousCamera()) << Log();
  EXPECT_EQ(SetExposureTime(40000.0f), STATUS_SUCCESS);
  EXPECT_EQ(Exposure(), 32768.0f);
  EXPECT_EQ(SetExposureTime(std::numeric_limits<float>::infinity()), STATUS_SUCCESS);
  EXPECT_EQ(Exposure(), 32768.0f);
  EXPECT_EQ(SetExposureTime(-0.5f), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetExposureTime(kNaN), STATUS_PARAM1_INVALID);
  EXPECT_EQ(Exposure(), 32768.0f);
  Uploaded();
  EXPECT_EQ(SetExposureTime(32768.0f), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the stored time again marks nothing";
  float most = 0.0f;
  EXPECT_EQ(GetMaximumExposure(&most), STATUS_SUCCESS);
  EXPECT_EQ(most, 32768.0f);
  EXPECT_EQ(GetMaximumExposure(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionSetupEndToEndTest, AcquisitionTimingsCountOneAccumulationInRunTillAbort) {
  ASSERT_TRUE(UsbCamera()) << Log();
  float e = -1, a = -1, k = -1;
  EXPECT_EQ(GetAcquisitionTimings(&e, &a, nullptr), STATUS_PARAM3_INVALID);
  EXPECT_EQ(e, -1.0f);
  EXPECT_EQ(a, -1.0f);
  // Run till abort after a single accumulation and after five: the same
  // cycle times.
  auto runTillAbortAfter = [&](int accumulations, float* accumulate, float* kinetic) {
    ASSERT_EQ(SetAcquisitionMode(2), STATUS_SUCCESS);
    ASSERT_EQ(SetNumberAccumulations(accumulations), STATUS_SUCCESS);
    ASSERT_EQ(SetAccumulationCycleTime(0.2f), STATUS_SUCCESS);
    ASSERT_EQ(SetAcquisitionMode(5), STATUS_SUCCESS);
    float exposure = 0;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, accumulate, kinetic), STATUS_SUCCESS);
  };
  runTillAbortAfter(1, &a, &k);
  float a5 = 0, k5 = 0;
  runTillAbortAfter(5, &a5, &k5);
  EXPECT_EQ(a5, a);
  EXPECT_EQ(k5, k);
}

TEST_F(AcquisitionSetupEndToEndTest, ReadOutTimeLeavesTheUserExposure) {
  ASSERT_TRUE(ContinuousCamera()) << Log();
  ASSERT_EQ(SetExposureTime(0.3f), STATUS_SUCCESS);
  float readout = -5.0f;
  EXPECT_EQ(GetReadOutTime(nullptr), STATUS_PARAM1_INVALID);
  const unsigned int code = GetReadOutTime(&readout);
  EXPECT_EQ(code, readout < 0.0f ? STATUS_REQUEST_FAILED : STATUS_SUCCESS);
  EXPECT_EQ(Exposure(), 0.3f);
}

TEST_F(AcquisitionSetupEndToEndTest, FrameTransferSwitchIsRefusedWithItsTriggerMode) {
  // A head with an external exposure trigger but no hardware continuous
  // mode, and so without the trigger's frame-transfer form. The start-up its
  // timing program tells shows the section the settings choose.
  ASSERT_NO_FATAL_FAILURE(TimedHeadUp(TimingSection("SIHSIN", 20000, 10000) + TimingSection("SBHSIN", 40000, 10000) +
                                      TimingSection("FIHSIN", 60000, 10000)));
  ASSERT_EQ(SetReadMode(1), STATUS_SUCCESS);
  EXPECT_EQ(SetFrameTransferMode(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetFrameTransferMode(2), STATUS_PARAM1_INVALID);
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  EXPECT_EQ(IsTriggerModeAvailable(7), STATUS_SUCCESS) << "frame transfer still off";

  // External exposure becomes its frame-transfer form, which this head lacks.
  ASSERT_EQ(SetTriggerMode(7), STATUS_SUCCESS);
  EXPECT_EQ(SetFrameTransferMode(1), STATUS_TRIGGER_MODE_UNAVAILABLE);
  EXPECT_EQ(SetOverlapMode(1), STATUS_TRIGGER_MODE_UNAVAILABLE);
  EXPECT_EQ(IsTriggerModeAvailable(7), STATUS_SUCCESS) << "frame transfer still off";
  EXPECT_EQ(SectionStartUp(), 40000) << "the external exposure trigger kept";

  // From a kinetic series the switch gives frame transfer and back.
  ASSERT_EQ(SetTriggerMode(0), STATUS_SUCCESS);
  ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 20000);
  EXPECT_EQ(SetOverlapMode(1), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 60000) << "frame transfer";
  EXPECT_EQ(SetFrameTransferMode(0), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 20000) << "frame transfer off";
  // The stored mode asked for again marks nothing; another one does.
  Uploaded();
  ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "a kinetic series again";
  ASSERT_EQ(SetAcquisitionMode(2), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare());
}

TEST_F(AcquisitionSetupEndToEndTest, FrameTransferExposureTriggerAddsTheLineTimeOnLaterEngines) {
  // A head of the frame-transfer external exposure trigger: a hardware
  // continuous mode and a sensor of that kind, under frame transfer.
  continuous = true;
  ASSERT_TRUE(Plug(kFalcorUltra, "163") && UsbCamera()) << Log();
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(SetFrameTransferMode(1), STATUS_SUCCESS);
  EXPECT_EQ(IsTriggerModeAvailable(11), STATUS_SUCCESS);
  int width = 0, height = 0;
  ASSERT_EQ(calls.GetDetector(&width, &height), STATUS_SUCCESS);
  // A line's pixels at the channel's one speed (MHz).
  const float lineTime = static_cast<float>(width) * 1e-6f / channelSpeeds.at(0);
  ASSERT_GT(lineTime, 0.0f);
  float base = -1.0f;
  ASSERT_EQ(SetTriggerMode(0), STATUS_SUCCESS);
  ASSERT_EQ(GetReadOutTime(&base), STATUS_SUCCESS);
  struct Case {
    int trigger;
    uint8_t major, minor;
    float added;
  } const cases[] = {{11, 7, 1, lineTime}, {11, 8, 0, lineTime}, {11, 7, 0, 0.0f}, {1, 7, 1, 0.0f}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetTriggerMode(c.trigger), STATUS_SUCCESS) << c.trigger;
    camera->Sim().set_i2c_register(camera->Device(), 0, kEngineFPGA, 0x00, &c.major, 1);
    camera->Sim().set_i2c_register(camera->Device(), 0, kEngineFPGA, 0xFF, &c.minor, 1);
    float readout = -1.0f;
    EXPECT_EQ(GetReadOutTime(&readout), STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(readout, base + c.added) << c.trigger << " " << int(c.major) << "." << int(c.minor);
  }
}

TEST_F(AcquisitionSetupEndToEndTest, KeepCleanSwitchIsRefusedWithoutKeepCleanControl) {
  ASSERT_TRUE(UsbCamera()) << Log();
  EXPECT_EQ(EnableKeepCleans(0), STATUS_UNSUPPORTED) << "no keep-clean control on this camera";
}

TEST_F(AcquisitionSetupEndToEndTest, StartUpAndKeepCleanTimesComeFromTheTimingProgram) {
  ASSERT_TRUE(Loaded());
  ASSERT_TRUE(KELVO_MISSING_CALLS(KELVO_ACQUISITION_SETUP_CALLS, kelvo.handle).empty());
  float time = 5.0f;
  EXPECT_EQ(GetStartUpTime(&time), STATUS_NOT_INITIALISED);
  EXPECT_EQ(time, 5.0f);

  // A master file without the keys: not available, -1.0.
  timingSections = TimingSection("SEHSRN", 80000, 40000);
  ASSERT_TRUE(ContinuousCamera()) << Log();
  EXPECT_EQ(GetStartUpTime(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetKeepCleanTime(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetStartUpTime(&time), STATUS_UNAVAILABLE);
  EXPECT_EQ(time, -1.0f);
  time = 5.0f;
  EXPECT_EQ(GetKeepCleanTime(&time), STATUS_UNAVAILABLE);
  EXPECT_EQ(time, -1.0f);

  // With the keys, the camera answers from the program as it stands, its
  // engine clock's periods counted.
  timingKeys = true;
  ASSERT_TRUE(UpAgain()) << Log();
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(SetTriggerMode(1), STATUS_SUCCESS);
  ASSERT_EQ(SetAcquisitionMode(5), STATUS_SUCCESS);
  EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
  EXPECT_NEAR(time, 80000 * kClockNs * 1e-9f, 1e-7f);
  EXPECT_EQ(GetKeepCleanTime(&time), STATUS_SUCCESS);
  EXPECT_NEAR(time, 40000 * kClockNs * 1e-9f, 1e-7f);

  // A setting awaiting upload has the program rebuilt from the settings
  // first; the master file holds no section for an internal trigger, so
  // nothing is left.
  ASSERT_EQ(SetTriggerMode(0), STATUS_SUCCESS);
  EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
  EXPECT_EQ(time, 0.0f);
}

TEST_F(AcquisitionSetupEndToEndTest, KeepCleansAreSwitchedOnlyForExternallyTriggeredImages) {
  // The section of externally triggered images without keep-cleans tells
  // a start-up of its own, so the start-up time shows which the camera runs.
  timingSections = TimingSection("SEHSIN", 80000, 40000) + TimingSection("SEHSNK", 20000, 40000);
  timingKeys = true;
  const float clock = kClockNs;
  ASSERT_TRUE(Plug(kBrevan) && camera->PatchEncoderPage(0, kCrystalSpeedOffset, &clock, sizeof clock));
  ASSERT_TRUE(UsbCamera()) << Log();
  auto startUp = [&] {
    float time = -1.0f;
    EXPECT_EQ(GetStartUpTime(&time), STATUS_SUCCESS);
    return time / (kClockNs * 1e-9f);
  };
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(SetTriggerMode(0), STATUS_SUCCESS);
  Uploaded();
  EXPECT_EQ(EnableKeepCleans(0), STATUS_UNAVAILABLE);
  ASSERT_EQ(SetTriggerMode(1), STATUS_SUCCESS);
  EXPECT_NEAR(startUp(), 80000.0f, 1.0f) << "keep-cleans still on";
  Uploaded();
  EXPECT_EQ(EnableKeepCleans(0), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "the switch is read when the program is next built";
  ASSERT_EQ(SetExposureTime(0.2f), STATUS_SUCCESS);
  EXPECT_NEAR(startUp(), 20000.0f, 1.0f) << "keep-cleans off";
}

// The stored virtual chip's number names the master-file section the
// timing program comes from: the first three letters of the settings' own
// name followed by the number. The start-up each section's program tells
// shows which one a preparation took.
TEST_F(AcquisitionSetupEndToEndTest, VirtualChipNumberNamesTheTimingSection) {
  ASSERT_NO_FATAL_FAILURE(TimedHeadUp(TimingSection("SIHSIN", 20000, 10000) + TimingSection("KIH12345", 50000, 10000) +
                                      TimingSection("KIH54321", 70000, 10000)));
  ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 20000) << "no virtual chip";
  EXPECT_EQ(SetVirtualChip(12345), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 50000);
  EXPECT_EQ(SetVirtualChip(54321), STATUS_SUCCESS);
  EXPECT_EQ(SectionStartUp(), 70000);
}

}  // namespace
