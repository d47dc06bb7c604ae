/*
 * Runs VRMControl on a simulated attached chip and compares its status codes, its fields and, in
 * several tests, the exact list of bus transfers. An EEPROM test fills the chip's image for one
 * structure version, loads it with ReadSpectCfg(nullptr) and clears the bus log, so that the
 * transfers compared afterwards belong to the call under test alone. File tests pass the path of
 * an ini file instead, and the bookkeeping then goes to that file. Chip, camera and control are
 * built in that order, because each works through the one before it and the control's destructor
 * may still send.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AttachedFixture.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "VRMControl.h"

using spectrosim::SimAttachedChip;

namespace {

// The time scope is a fixture member, so manual time is in force before a test builds its chip,
// camera and control and still holds while the control's destructor runs.
class VRMControlTest : public ::testing::Test {
 protected:
  KelvoUtility::TManualTimeScope manualTime;
};

TEST_F(VRMControlTest, DestroyingAnUnconfiguredControlSendsNothing) {
  SimAttachedChip chip(12, false);
  TSpectrographCamera camera(chip, 0);
  { VRMControl control(camera.Controller()); }
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

TEST_F(VRMControlTest, DestroyingAnEepromConfigurationSwitchesThePortsOffInOrder) {
  // Both generations send three codes in a fixed order. With structure 3.0 they are 0, 128 and 64,
  // one burst write each; with 5.0 they are registers 64, 0 and 32 of device 17, and a read of
  // device 16 precedes each write.
  struct Case {
    const char* version;
    uint8_t firmware;
    std::vector<std::string> calls;
  };
  // Old generation: v + base burst-written to the control chip; firmware 2
  // and later: the command code as a register of device 17.
  const std::vector<Case> cases = {
      {"3.0", 1, {"BW 16 1 0", "BW 16 1 128", "BW 16 1 64"}},
      {"5.0", 2, {"R 16 0 0", "W 17 64 0", "R 16 0 0", "W 17 0 0", "R 16 0 0", "W 17 32 0"}},
  };
  for (const Case& c : cases) {
    SimAttachedChip chip(c.firmware, false);
    FillImage(chip, c.version);
    TSpectrographCamera camera(chip);
    // Held by pointer so that reset() runs the destructor while the camera's log is still there to
    // be compared.
    auto control = std::make_unique<VRMControl>(camera.Controller());
    ASSERT_EQ(control->ReadSpectCfg(nullptr), 0) << c.version;
    camera.bus.Clear();
    control.reset();
    EXPECT_EQ(camera.bus.Transfers(), c.calls) << c.version;
  }
}

TEST_F(VRMControlTest, DestructionStopsAtTheFirstFailedSend) {
  SimAttachedChip chip(1, false);
  FillImage(chip, "3.0");
  TSpectrographCamera camera(chip);
  auto control = std::make_unique<VRMControl>(camera.Controller());
  ASSERT_EQ(control->ReadSpectCfg(nullptr), 0);
  // Set after the configuration is loaded, so that the failure falls on the destructor: the send
  // of 0 fails, and those of 128 and 64 are left out.
  chip.failWrites = true;
  camera.bus.Clear();
  control.reset();
  EXPECT_EQ(camera.bus.Transfers(), std::vector<std::string>{"BW 16 1 0"});
}

TEST_F(VRMControlTest, DestroyingAFileConfigurationSendsNothing) {
  const std::string path = KelvoTest::UniqueDir("vrmctl") + "/f.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[General]\n"));
  SimAttachedChip chip(1, false);
  // The file's default dummy counts 2 and 14 fit program version 12.
  TSpectrographCamera camera(chip, TSpectrographCamera::TCard{12});
  auto control = std::make_unique<VRMControl>(camera.Controller());
  ASSERT_EQ(control->ReadSpectCfg(path.c_str()), 0);
  camera.bus.Clear();
  control.reset();
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

TEST_F(VRMControlTest, ConfigurationCorrectsDummyCountsByProgramVersion) {
  struct Case {
    unsigned int software;
    int grating, aperture;
    int result;
    int gratingAfter, apertureAfter;
  };
  // The low byte of the software word decides, so 0x0A0C counts as 12. There the pair 1, 1 becomes
  // 2, 14, and for 9 the pair 2, 14 becomes 1, 1; both corrections answer 20091. A pair that
  // already fits stays and answers 0, and so does one that is neither, such as 3, 20.
  const Case cases[] = {
      {0x0A0C, 1, 1, 20091, 2, 14},  // s = 12
      {0x0009, 2, 14, 20091, 1, 1},  // s = 9
      {0x0009, 1, 1, 0, 1, 1},
      {0x000C, 3, 20, 0, 3, 20},
  };
  for (const Case& c : cases) {
    SimAttachedChip chip(1, false);
    FillImage(chip, "3.0");
    chip.PutInt(3, 0, c.grating);
    chip.PutInt(3, 4, c.aperture);
    TSpectrographCamera camera(chip, TSpectrographCamera::TCard{c.software});
    VRMControl control(camera.Controller());
    EXPECT_EQ(control.ReadSpectCfg(nullptr), c.result) << c.software;
    EXPECT_EQ(control.Configuration().minimumDummies, c.gratingAfter);
    EXPECT_EQ(control.Configuration().minimumApertureDummies, c.apertureAfter);
    // The ramp parameters take the corrected counts, not the stored ones, even when the answer is
    // 20091.
    EXPECT_EQ(control.rampParameters[0], c.gratingAfter);
    EXPECT_EQ(control.rampParameters[3], c.apertureAfter);
  }
}

TEST_F(VRMControlTest, ConfigurationTakesRampParametersByVersion) {
  struct Case {
    const char* version;
    int expected[6];
  };
  // The firmware is 1 in both cases, so the structure version alone selects the set of values.
  // Within each group of three the numbers run second, first, third, which also catches a swapped
  // index.
  const Case cases[] = {{"5.0", {9002, 9001, 9003, 9102, 9101, 9103}}, {"3.5", {102, 101, 103, 202, 201, 203}}};
  for (const Case& c : cases) {
    SimAttachedChip chip(1, false);
    FillImage(chip, c.version);
    TSpectrographCamera camera(chip);
    VRMControl control(camera.Controller());
    ASSERT_EQ(control.ReadSpectCfg(nullptr), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(control.rampParameters[i], c.expected[i]) << c.version << " " << i;
    EXPECT_EQ(control.controlAddress, 16);
  }
}

TEST_F(VRMControlTest, MissingConfigurationFileAnswersOne) {
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  VRMControl control(camera.Controller());
  const std::string missing = KelvoTest::UniqueDir("vrmctl") + "/none.ini";
  EXPECT_EQ(control.ReadSpectCfg(missing.c_str()), 1);
  // A missing file does not make the control fall back on the EEPROM.
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

TEST_F(VRMControlTest, UnconfiguredCallsAnswerFiveAndOpticalParamsNinetyNine) {
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  VRMControl control(camera.Controller());
  float a = 0, b = 0, c = 0;
  int n = 0;
  char label[8];
  // The arguments would suit a configured control, so these answers come from the missing
  // configuration and not from a range check.
  EXPECT_EQ(control.GetOpticalParams(&a, &b, &c), 99);
  EXPECT_EQ(control.GetNumberGratings(&n), 5);
  EXPECT_EQ(control.GetGratingInfo(1, &a, &b), 5);
  EXPECT_EQ(control.GetAperture(&n), 5);
  EXPECT_EQ(control.GetApertureLabel(1, label, sizeof label), 5);
  EXPECT_EQ(control.ReadShutter(&n), 5);
  EXPECT_TRUE(camera.bus.Transfers().empty());
}

// A port other than 1, 2, 4 or 8 (or a line outside the port) is an
// argument out of range: 2, and neither the port image nor the bus changes.
TEST_F(VRMControlTest, OutputOfAnUnknownPortOrLineIsRefusedWithNothingWritten) {
  SimAttachedChip chip(1, false);
  TSpectrographCamera camera(chip, 0);
  VRMControl control(camera.Controller());
  // 0x5A is neither 0 nor 1, the values that accepted calls store below, so a stray write to a
  // cell shows up in the loop.
  std::memset(control.inputs, 0x5A, sizeof control.inputs);
  std::memset(control.outputs, 0x5A, sizeof control.outputs);
  // The first five cases have a wrong port: 3 is the sum of two port codes, not a code itself. The
  // last two have a valid port with a line just below and just above the range 0 to kLines - 1.
  struct Case {
    int port, bit;
  } const cases[] = {{-1, 0}, {99, 0}, {0, 1}, {3, 1}, {16, 1}, {1, -1}, {2, VRMControl::kLines}};
  for (const Case& c : cases) {
    EXPECT_EQ(control.SetOutput(c.port, c.bit, 1), 2) << c.port << " " << c.bit;
    EXPECT_EQ(control.SetLine(c.port, c.bit, 0), 2) << c.port << " " << c.bit;
  }
  for (int port = 0; port < 4; ++port)
    for (int bit = 0; bit < VRMControl::kLines; ++bit) {
      EXPECT_EQ(control.inputs[port][bit], 0x5A) << port << " " << bit;
      EXPECT_EQ(control.outputs[port][bit], 0x5A) << port << " " << bit;
    }
  EXPECT_TRUE(camera.bus.Transfers().empty());
  // The ports themselves take their lines.
  EXPECT_EQ(control.SetLine(8, VRMControl::kLines - 1, 7), 0);
  // Port codes 1, 2, 4 and 8 stand for rows 0 to 3, so port 8 lands in row 3, and the nonzero
  // value 7 is stored as 1. This control has no configuration, and valid arguments are accepted
  // all the same.
  EXPECT_EQ(control.outputs[3][VRMControl::kLines - 1], 1);
  EXPECT_EQ(control.SetOutput(1, 0, 0), 0);
  EXPECT_EQ(control.outputs[0][0], 0);
}

class ConfiguredTest : public VRMControlTest {
 protected:
  void SetUp() override {
    FillImage(chip, "3.0");
    ASSERT_EQ(control.ReadSpectCfg(nullptr), 0);
    camera.bus.Clear();
  }
  // Members are destroyed in reverse order, so the control's destructor, which sends the
  // switch-off codes, still finds the camera and the chip alive.
  SimAttachedChip chip{1, false};
  TSpectrographCamera camera{chip};
  VRMControl control{camera.Controller()};
};

TEST_F(ConfiguredTest, GratingInfoAndOpticalParams) {
  float lines = 0, blaze = 0;
  EXPECT_EQ(control.GetGratingInfo(0, &lines, &blaze), 2);
  EXPECT_EQ(control.GetGratingInfo(3, &lines, &blaze), 2);
  ASSERT_EQ(control.GetGratingInfo(2, &lines, &blaze), 0);
  EXPECT_FLOAT_EQ(lines, 600.0f);
  EXPECT_FLOAT_EQ(blaze, 750.0f);
  float f = 0, d = 0, t = 0;
  ASSERT_EQ(control.GetOpticalParams(&f, &d, &t), 0);
  EXPECT_FLOAT_EQ(d, 30.0f);
}

TEST_F(ConfiguredTest, ApertureLabelCopyIsBoundedByTheCallersSize) {
  std::strcpy(control.Configuration().apertureLabel[0], "ABCDEFGHI");
  char small[5];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(control.GetApertureLabel(1, small, sizeof small), 0);
  // Five bytes hold four characters and the terminator, so the label is cut and the call still
  // answers 0. Four bytes are refused with 2, but the buffer is emptied so that the caller is left
  // with a terminated string.
  EXPECT_STREQ(small, "ABCD");
  char tiny[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(control.GetApertureLabel(1, tiny, sizeof tiny), 2);
  EXPECT_EQ(tiny[0], '\0');
  char room[16];
  EXPECT_EQ(control.GetApertureLabel(7, room, sizeof room), 2);  // six apertures
  EXPECT_EQ(control.GetApertureLabel(17, room, sizeof room), 2);
  EXPECT_EQ(control.GetApertureLabel(1, nullptr, 16), 1);
  ASSERT_EQ(control.GetApertureLabel(2, room, sizeof room), 0);
  EXPECT_STREQ(room, "Pin");
}

TEST_F(ConfiguredTest, StoredApertureOutsideTheCountIsUnknown) {
  struct Case {
    uint8_t stored;
    int expected;
  };
  // With six apertures, 6 is the last known number and 7 the first that becomes -1, while a stored
  // 0 passes as 0. The byte changes between calls on one control, so GetAperture has to read the
  // EEPROM anew.
  const Case cases[] = {{3, 3}, {6, 6}, {7, -1}, {200, -1}, {255, -1}, {0, 0}};
  for (const Case& c : cases) {
    chip.image[256] = c.stored;
    int aperture = 99;
    ASSERT_EQ(control.GetAperture(&aperture), 0);
    EXPECT_EQ(aperture, c.expected) << int(c.stored);
  }
}

TEST_F(ConfiguredTest, ApertureBookkeepingReadsBackAndAgrees) {
  ASSERT_EQ(control.SaveCurrentAperture(-1), 0);
  EXPECT_EQ(chip.image[256], 255);
  int aperture = 0;
  ASSERT_EQ(control.GetCurrentAperture(&aperture), 0);
  EXPECT_EQ(aperture, -1);
  ASSERT_EQ(control.SaveCurrentWaveSteps(-4000), 0);
  int steps = 0;
  ASSERT_EQ(control.GetCurrentWaveSteps(&steps), 0);
  EXPECT_EQ(steps, -4000);
  // From here reads fail. The save answers 1 as well, because it reads the byte back and cannot
  // confirm what it wrote.
  chip.failReads = true;
  EXPECT_EQ(control.SaveCurrentAperture(2), 1);
  EXPECT_EQ(control.GetCurrentAperture(&aperture), 1);
}

TEST_F(ConfiguredTest, ShutterIsInputZeroOfPortFour) {
  chip.inputs[2][0] = 1;
  int shutter = 0;
  ASSERT_EQ(control.ReadShutter(&shutter), 0);
  EXPECT_EQ(shutter, 1);
  // Old generation: port 4 selected by v + 0, read back from the chip.
  EXPECT_EQ(camera.bus.Transfers(), (std::vector<std::string>{"BW 16 1 0", "BR 16 1 0"}));
}

TEST(VRMControlFile, BookkeepingOfAFileConfigurationGoesThroughTheIniDocument) {
  const std::string path = KelvoTest::UniqueDir("vrmctl") + "/book.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[General]\nStructure Version Number=3.0\n[Aperture]\nNo of Apertures=4\n"));
  SimAttachedChip chip(1, false);
  // Program version 12 fits the file's default dummy counts; with another version the read could
  // correct them and answer 20091 instead of 0.
  TSpectrographCamera camera(chip, TSpectrographCamera::TCard{12});
  VRMControl control(camera.Controller());
  ASSERT_EQ(control.ReadSpectCfg(path.c_str()), 0);
  int aperture = 0;
  ASSERT_EQ(control.GetCurrentAperture(&aperture), 0);
  EXPECT_EQ(aperture, -1);  // default
  ASSERT_EQ(control.SaveCurrentAperture(3), 0);
  ASSERT_EQ(control.SaveCurrentWaveSteps(1234), 0);
  ASSERT_EQ(control.GetCurrentAperture(&aperture), 0);
  EXPECT_EQ(aperture, 3);
  int steps = 0;
  ASSERT_EQ(control.GetCurrentWaveSteps(&steps), 0);
  EXPECT_EQ(steps, 1234);
  // The saves must have reached the disk, adding the new key without dropping the one that was
  // there before.
  const std::string text = KelvoTest::ReadFile(path);
  EXPECT_NE(text.find("Current Aperture"), std::string::npos);
  EXPECT_NE(text.find("No of Apertures"), std::string::npos);
  int count = 0;
  EXPECT_EQ(control.GetAperture(&count), 0);
  EXPECT_EQ(count, 3);
}

}  // namespace
