// The shutter and trigger calls through libkelvo.so on simulated USB cameras
// brought up with Initialize: what each camera takes, the refusals in their
// order, and what reaches the camera (the shutter latch and trigger
// registers of its engine, in the simulator's record of I2C writes) or the
// files saved (the shutter record in an EDF header).
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "LoadedAcquisitionFixture.h"
#include "SimulatedI2CWrites.h"

namespace {

constexpr int kFalcorUltra = 17, kMirela = 14, kUsbGated = 15;
constexpr unsigned kEngine = 0x70, kExtTrigMode = 50, kShutLatch = 0x36;
// Where page 1 of the head EEPROM holds whether the head has an internal
// shutter.
constexpr int kShutterOffset = 98;
// A master file section that makes the head run the hardware continuous
// mode, in which the continuous trigger is offered.
constexpr char kSoftTriggerSection[] =
    "<SEHSRN> Soft trigger>\n<LB1>\n<NOP>\nPDT 1 00000000 0 0 0\n<\\NOP>\n<\\LB1>\n<\\SEHSRN>\n";

#define KELVO_SHUTTER_TRIGGER_CALLS(X)                                                                      \
  X(SetShutterEx) X(SetShutters) X(GetShutterMinTimes) X(SetDDGTriggerMode) X(SetFastExtTrigger)           \
  X(SetChargeShifting) X(SetTriggerInvert) X(GetTriggerLevelRange) X(SetTriggerLevel)                     \
  X(SetAdvancedTriggerModeState) X(IsInternalMechanicalShutter) X(GetDetector)

// A field's value in the header of an EDF file the library wrote ("" when
// absent).
std::string EdfHeaderValue(const std::string& path, const std::string& key) {
  const std::string text = KelvoTest::ReadFile(path);
  const std::string header = text.substr(0, text.find('}'));
  const std::size_t at = header.find("\n" + key + " ");
  if (at == std::string::npos) return "";
  const std::size_t start = header.find('=', at) + 1;
  std::string value = header.substr(start, header.find(';', start) - start);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

class ShutterTriggerCallsTest : public LoadedAcquisitionTest {
 protected:
  bool Load() {
    return kelvo.Load() && call.Resolve(kelvo.handle) &&
           KELVO_MISSING_CALLS(KELVO_SHUTTER_TRIGGER_CALLS, kelvo.handle).empty();
  }
  // Plugs a camera of the product in and loads the library; the head's
  // device text and internal-shutter flag are set when given.
  void PlugAndLoad(int product, const std::string& device = "", int internalShutter = -1) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    if (!device.empty()) {
      ASSERT_TRUE(simcam::SetHeadDevice(*camera, device));
    }
    if (internalShutter >= 0) {
      const uint8_t flag = static_cast<uint8_t>(internalShutter);
      ASSERT_TRUE(camera->PatchEncoderPage(0, kShutterOffset, &flag, 1));
    }
    heldDevice = device;
    ASSERT_TRUE(Load()) << dlerror();
  }
  // Brings the camera up on a folder whose master file holds the sections
  // given and whose pattern file ends with the patterns given.
  void Up(const std::string& sections = "", const std::string& patterns = "") {
    config = simcam::ConfigFolder("shutter_trigger", "Operation=4\n");
    if (!sections.empty()) {
      ASSERT_TRUE(simcam::WriteMasterFile(config, "", sections));
    }
    ASSERT_TRUE(simcam::WriteDevicePatternFile(config, heldDevice.empty() ? "4" : heldDevice, patterns));
    up = true;
    ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  }
  void BringUpUsb(int product, const std::string& device = "", int internalShutter = -1) {
    ASSERT_NO_FATAL_FAILURE(PlugAndLoad(product, device, internalShutter));
    ASSERT_NO_FATAL_FAILURE(Up());
  }
  // The writes of the camera's engine register reg, from the one numbered
  // before on (the temperature thread writes to the head meanwhile).
  std::vector<TI2CWrite> RegisterWrites(unsigned reg, std::size_t before = 0) {
    std::vector<TI2CWrite> out;
    const std::vector<TI2CWrite> all = I2CWrites(camera->Records());
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].device == kEngine && !all[i].bytes.empty() && all[i].bytes[0] == reg) out.push_back(all[i]);
    return out;
  }
  std::size_t I2CWriteCount() { return I2CWrites(camera->Records()).size(); }

  KELVO_SHUTTER_TRIGGER_CALLS(KELVO_CALL_MEMBER)
  std::string heldDevice;
};

TEST_F(ShutterTriggerCallsTest, UninitialisedSlotRefusesEveryCall) {
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  int closing = 0, opening = 0;
  float low = 0.0f, high = 0.0f;
  const unsigned int codes[] = {
      call.SetShutter(1, 0, 0, 0),           SetShutterEx(1, 0, 0, 0, 0),  SetShutters(1, 0, 0, 0, 1, 0, 0, 0),
      GetShutterMinTimes(&closing, &opening), call.SetTriggerMode(0),      SetDDGTriggerMode(0),
      SetFastExtTrigger(0),                   SetChargeShifting(0, 0),     SetTriggerInvert(0),
      GetTriggerLevelRange(&low, &high),      SetTriggerLevel(1.0f),       SetAdvancedTriggerModeState(0),
  };
  for (std::size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
    EXPECT_EQ(codes[i], STATUS_NOT_INITIALISED) << "call " << i;
}

// The shortest shutter times of a Falcor Ultra (27 ms) and the tests they
// make on a head without separate external-shutter control.
TEST_F(ShutterTriggerCallsTest, ShutterTimesAreTestedAgainstTheCamerasMinimum) {
  struct Case {
    const char* what;
    int mode, closing, opening;
    unsigned int code;
  };
  const Case cases[] = {
      {"below the closing minimum", 0, 20, 30, STATUS_PARAM3_INVALID},
      {"below the opening minimum", 0, 27, 26, STATUS_PARAM4_INVALID},
      {"open moves no shutter", 1, 20, 30, STATUS_SUCCESS},
      {"closed moves no shutter", 2, 0, 0, STATUS_SUCCESS},
      {"at the minimum", 0, 27, 27, STATUS_SUCCESS},
  };
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  int closing = -1, opening = -1;
  EXPECT_EQ(GetShutterMinTimes(nullptr, &opening), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetShutterMinTimes(&closing, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(GetShutterMinTimes(&closing, &opening), STATUS_SUCCESS);
  EXPECT_EQ(closing, 27);
  EXPECT_EQ(opening, 27);
  for (const Case& c : cases) EXPECT_EQ(call.SetShutter(1, c.mode, c.closing, c.opening), c.code) << c.what;
}

// A 413 head with an internal shutter controls an external one separately:
// SetShutterEx sets each with its own mode, and the internal one is held to
// the minimum times. The latch takes the internal shutter in bits 0 to 2
// (1: high-level type in a custom mode), the external one in bits 4 to 6 and
// the external control in bit 7.
TEST_F(ShutterTriggerCallsTest, SeparateExternalShutterTakesItsOwnMode) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra, "413", 1));
  int internal = 0;
  ASSERT_EQ(IsInternalMechanicalShutter(&internal), STATUS_SUCCESS);
  ASSERT_EQ(internal, 1);
  const std::size_t before = I2CWriteCount();
  ASSERT_EQ(SetShutterEx(1, 2, 30, 30, 4), STATUS_SUCCESS);
  const std::vector<TI2CWrite> latched = RegisterWrites(kShutLatch, before);
  ASSERT_FALSE(latched.empty());
  EXPECT_EQ(latched.back().bytes, (std::vector<uint8_t>{kShutLatch, 0x91}))
      << "internal: permanently closed; external: its own mode 4";
  EXPECT_EQ(SetShutterEx(1, 0, 20, 30, 1), STATUS_PARAM3_INVALID);
}

// A head offers the charge-shifting trigger when its master file holds the
// charge-shifting section and its pattern file the vertical shifts it uses.
TEST_F(ShutterTriggerCallsTest, ChargeShiftingNeedsItsTimingSectionsAndAnEvenRepeatCount) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  EXPECT_EQ(SetChargeShifting(2, 2), STATUS_UNSUPPORTED);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  ASSERT_NO_FATAL_FAILURE(Up("<SEHPSN> Charge shifting>\n<LB1>\n<NOP>\nPDT 1 00000000 0 0 0\n<\\NOP>\n<\\LB1>\n"
                             "<\\SEHPSN>\n",
                             "<VS-allup>\n0000\n<\\VS-allup>\n<VS-im>\n0000\n<\\VS-im>\n"));
  int columns = 0, height = 0;
  ASSERT_EQ(GetDetector(&columns, &height), STATUS_SUCCESS);
  const uint32_t rows = static_cast<uint32_t>(height);
  struct Case {
    uint32_t rows, repeats;
    unsigned int code;
  };
  const Case cases[] = {
      {rows + 1, 2, STATUS_PARAM1_INVALID}, {0xFFFFFFFFu, 3, STATUS_PARAM1_INVALID},
      {rows, 3, STATUS_PARAM2_INVALID},     {rows, 65536, STATUS_PARAM2_INVALID},
      {rows, 65534, STATUS_SUCCESS},        {0, 0, STATUS_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(SetChargeShifting(c.rows, c.repeats), c.code) << c.rows << " " << c.repeats;
  // What waits for upload is spent by a preparation.
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  Prepare();
  EXPECT_EQ(SetChargeShifting(0, 0), STATUS_SUCCESS);
  EXPECT_FALSE(Prepare().uploaded) << "the stored pair again marks nothing";
  EXPECT_EQ(SetChargeShifting(rows, 4), STATUS_SUCCESS);
  EXPECT_TRUE(Prepare().uploaded);
}

// The advanced trigger state belongs to the hardware continuous mode, which
// a head whose master file holds the soft-trigger section runs.
TEST_F(ShutterTriggerCallsTest, AdvancedTriggerStateNeedsTheHardwareContinuousMode) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  EXPECT_EQ(SetAdvancedTriggerModeState(1), STATUS_UNAVAILABLE);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  ASSERT_NO_FATAL_FAILURE(Up(kSoftTriggerSection));
  EXPECT_EQ(SetAdvancedTriggerModeState(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetAdvancedTriggerModeState(0), STATUS_SUCCESS);
  EXPECT_EQ(SetFastExtTrigger(2), STATUS_SUCCESS);
}

// The continuous trigger writes the exposure ring to the engine again; when
// the camera refuses it, the call fails but the mode stays recorded, with
// nothing marked for upload: the same mode again is taken as the stored one.
TEST_F(ShutterTriggerCallsTest, ContinuousTriggerThatCannotWriteItsRingKeepsTheMode) {
  constexpr unsigned kArmLatch = 0x3C;
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(kFalcorUltra));
  ASSERT_NO_FATAL_FAILURE(Up(kSoftTriggerSection));
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 5));
  Prepare();
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kArmLatch, 1), 0);
  const unsigned int code = call.SetTriggerMode(10);
  EXPECT_NE(code, STATUS_SUCCESS);
  EXPECT_NE(code, STATUS_TRIGGER_MODE_UNAVAILABLE);
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 0, kEngine, kArmLatch, 0), 0);
  EXPECT_FALSE(Prepare().uploaded) << "the refused call marked nothing";
  EXPECT_EQ(call.SetTriggerMode(10), STATUS_SUCCESS);
  EXPECT_FALSE(Prepare().uploaded) << "the mode was kept: the same mode again marks nothing";
  ASSERT_EQ(call.SetTriggerMode(0), STATUS_SUCCESS);
  Prepare();
  EXPECT_EQ(call.SetTriggerMode(10), STATUS_SUCCESS);
  EXPECT_TRUE(Prepare().uploaded);
}

struct TTriggerCase {
  const char* what;
  int product;
  bool continuous;
  int frameTransfer, mode;
  unsigned int code;
  int stored;  // the trigger source the next acquisition runs with
};

void PrintTo(const TTriggerCase& c, std::ostream* out) { *out << c.what; }

class TriggerModeTest : public ShutterTriggerCallsTest, public ::testing::WithParamInterface<TTriggerCase> {};

// Under frame transfer the external exposure trigger is the frame-transfer
// one, and the other way round; the modes that depend on what the camera
// has are refused where it lacks them, and a refused mode leaves the
// internal trigger. The mode taken shows in the header of the next
// acquisition saved.
TEST_P(TriggerModeTest, IsValidatedAndSwappedUnderFrameTransfer) {
  const TTriggerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndLoad(c.product));
  ASSERT_NO_FATAL_FAILURE(Up(c.continuous ? kSoftTriggerSection : ""));
  ASSERT_EQ(call.SetFrameTransferMode(c.frameTransfer), STATUS_SUCCESS);
  EXPECT_EQ(call.SetTriggerMode(c.mode), c.code);
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  std::string saved = File("trigger.edf");
  ASSERT_EQ(call.SaveAsEDF(&saved[0], 0), STATUS_SUCCESS);
  EXPECT_EQ(EdfHeaderValue(saved, "TriggerSource"), std::to_string(c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, TriggerModeTest,
    ::testing::Values(TTriggerCase{"FrameTransferTakes7As11", kMirela, true, 1, 7, STATUS_SUCCESS, 11},
                      TTriggerCase{"WithoutFrameTransfer11Is7", kMirela, true, 0, 11, STATUS_SUCCESS, 7},
                      TTriggerCase{"ModeElevenUnavailableOnThisHead", kFalcorUltra, true, 1, 7,
                                   STATUS_TRIGGER_MODE_UNAVAILABLE, 0},
                      TTriggerCase{"ContinuousTriggerNeedsTheContinuousMode", kFalcorUltra, false, 0, 10,
                                   STATUS_TRIGGER_MODE_UNAVAILABLE, 0},
                      TTriggerCase{"Negative", kFalcorUltra, false, 0, -1, STATUS_PARAM1_INVALID, 0},
                      TTriggerCase{"TwoIsNotAMode", kFalcorUltra, false, 0, 2, STATUS_PARAM1_INVALID, 0},
                      TTriggerCase{"EightIsNotAMode", kFalcorUltra, false, 0, 8, STATUS_PARAM1_INVALID, 0},
                      TTriggerCase{"Above12", kFalcorUltra, false, 0, 13, STATUS_PARAM1_INVALID, 0},
                      TTriggerCase{"ExternalStart", kFalcorUltra, false, 0, 6, STATUS_SUCCESS, 6}),
    [](const ::testing::TestParamInfo<TTriggerCase>& info) { return std::string(info.param.what); });

struct TInvertCase {
  int product, mode;
  unsigned int code;
  int written;  // the byte register 50 took, -1 for none
};

void PrintTo(const TInvertCase& c, std::ostream* out) { *out << c.product << " mode " << c.mode; }

class InvertedTriggerTest : public ShutterTriggerCallsTest, public ::testing::WithParamInterface<TInvertCase> {};

// Only a Mirela's engine takes the inverted trigger input: 0 for inverted.
TEST_P(InvertedTriggerTest, IsWrittenToTheEngineOfAMirela) {
  const TInvertCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(c.product));
  const std::size_t before = I2CWriteCount();
  EXPECT_EQ(SetTriggerInvert(c.mode), c.code);
  const std::vector<TI2CWrite> writes = RegisterWrites(kExtTrigMode, before);
  if (c.written < 0) {
    EXPECT_TRUE(writes.empty());
  } else {
    EXPECT_EQ(writes, (std::vector<TI2CWrite>{{kEngine, {kExtTrigMode, static_cast<uint8_t>(c.written)}}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, InvertedTriggerTest,
                         ::testing::Values(TInvertCase{kMirela, 1, STATUS_SUCCESS, 0},
                                           TInvertCase{kMirela, 0, STATUS_SUCCESS, 1},
                                           TInvertCase{kMirela, 2, STATUS_PARAM1_INVALID, -1},
                                           TInvertCase{kUsbGated, 1, STATUS_SUCCESS, -1},
                                           TInvertCase{kFalcorUltra, 1, STATUS_UNSUPPORTED, -1}),
                         [](const ::testing::TestParamInfo<TInvertCase>& info) {
                           return "Product" + std::to_string(info.param.product) + "Mode" +
                                  std::to_string(info.param.mode);
                         });

TEST_F(ShutterTriggerCallsTest, TriggerLevelRangeBelongsToTheUsbGatedCamera) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kUsbGated));
  float low = 0.0f, high = 0.0f;
  EXPECT_EQ(GetTriggerLevelRange(nullptr, &high), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetTriggerLevelRange(&low, nullptr), STATUS_PARAM2_INVALID);
  ASSERT_EQ(GetTriggerLevelRange(&low, &high), STATUS_SUCCESS);
  EXPECT_EQ(low, 0.25f);
  EXPECT_EQ(high, 3.3f);
  const struct {
    float level;
    unsigned int code;
  } cases[] = {{0.25f, STATUS_SUCCESS}, {3.3f, STATUS_SUCCESS},         {3.31f, STATUS_PARAM1_INVALID},
               {0.24f, STATUS_PARAM1_INVALID}, {nan, STATUS_PARAM1_INVALID}};
  for (const auto& c : cases) EXPECT_EQ(SetTriggerLevel(c.level), c.code) << c.level;
}

TEST_F(ShutterTriggerCallsTest, TriggerLevelIsRefusedByOtherCameras) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  float low = 0.0f, high = 0.0f;
  EXPECT_EQ(GetTriggerLevelRange(&low, &high), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetTriggerLevel(1.0f), STATUS_UNSUPPORTED);
}

// The custom modes of a head whose EEPROM offers them are recorded even when
// the external mode is refused, the mode itself not: the record shows in
// the header of the next acquisition saved.
TEST_F(ShutterTriggerCallsTest, CustomModesOfAnEepromHeadAreSetEvenWhenRefused) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  ASSERT_NO_FATAL_FAILURE(SetSeries(1));
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  std::string before = File("before.edf");
  ASSERT_EQ(call.SaveAsEDF(&before[0], 0), STATUS_SUCCESS);
  const std::string mode = EdfHeaderValue(before, "ShutterMode");
  ASSERT_NE(mode, "");
  EXPECT_EQ(SetShutters(1, 4, 30, 30, 1, 6, 0, 0), STATUS_PARAM5_INVALID);
  ASSERT_NO_FATAL_FAILURE(Acquire(1));
  std::string after = File("after.edf");
  ASSERT_EQ(call.SaveAsEDF(&after[0], 0), STATUS_SUCCESS);
  EXPECT_EQ(EdfHeaderValue(after, "ShutterCustomMode"), "2");
  EXPECT_EQ(EdfHeaderValue(after, "ShutterCustomBgMode"), "3");
  EXPECT_EQ(EdfHeaderValue(after, "ShutterMode"), mode) << "the mode itself is not recorded";
}

}  // namespace
