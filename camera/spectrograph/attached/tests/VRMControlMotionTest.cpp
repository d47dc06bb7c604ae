// Motions of the attached spectrograph on the chip model: the model's
// sensors follow its motors' positions, so a homing that ends at the model's
// home position took the right edges in the right order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AttachedFixture.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "VRMControl.h"

using spectrosim::SimAttachedChip;

namespace {

struct Generation {
  const char* version;
  uint8_t firmware;
};

class MotionTest : public ::testing::Test {
 protected:
  void Configure(const Generation& g) {
    chip.firmware = g.firmware;
    FillImage(chip, g.version);
    ASSERT_EQ(control.ReadSpectCfg(nullptr), 0);
    EEPROMData& c = control.Configuration();
    c.sensorFix = 0;
    c.waveSearch[0] = c.apertureSearch[0] = 480000;  // HOLE1FINDDIST
    c.waveSearch[4] = c.apertureSearch[4] = 1000;    // HOLE1INTODIST
    c.waveSearch[5] = c.apertureSearch[5] = 50000;   // HOLE1EDGEDIST
    c.waveSearch[9] = c.apertureSearch[9] = 3000;    // HOLE2FINDDIST
    c.waveSearch[13] = c.apertureSearch[13] = 10;    // HOLE2INTODIST
    c.waveSearch[14] = c.apertureSearch[14] = 2000;  // HOLE2EDGEDIST
    // Steps = asin(wavelength / 1000) in steps of 1/2000 degree on grating 1.
    c.polynomial[3] = 0.001f;
    c.polynomial[4] = 0.0f;
    c.gratingOffset[0] = 0;
    c.detectorOffset = 0;
    c.worm[0] = 0.0f;
    c.maxPosition = 100000;
    c.minPosition = 20000;
    camera.bus.Clear();
  }
  int StoredSteps() { return chip.GetInt(0, 234); }

  KelvoUtility::TManualTimeScope manualTime;
  SimAttachedChip chip{1, false};
  // A card: the old generation steps the motors with the controller's
  // stepper moves, which only a card carries out.
  TSpectrographCamera camera{chip, TSpectrographCamera::TCard{0}};
  VRMControl control{camera.Controller()};
};

const Generation kOld{"3.0", 1};
const Generation kNew{"5.0", 2};

TEST_F(MotionTest, SetGratingChecksItsArgumentAndAdvancesTheTurret) {
  Configure(kOld);
  EXPECT_EQ(control.SetGrating(0), 2);
  EXPECT_EQ(control.SetGrating(3), 2);  // two gratings
  EXPECT_EQ(chip.advances, 0);
  ASSERT_EQ(control.SetGrating(2), 0);
  EXPECT_EQ(chip.grating, 2);
  EXPECT_EQ(chip.advances, 1);
  int grating = 0;
  ASSERT_EQ(control.GetGrating(&grating), 0);
  EXPECT_EQ(grating, 2);
  ASSERT_EQ(control.ResetGrating(), 0);
  EXPECT_EQ(chip.grating, 1);
}

TEST_F(MotionTest, SetGratingGivesUpAfterFourAdvancesOrFortyPolls) {
  Configure(kOld);
  chip.gratingCount = 1;  // the turret never reaches grating 2
  EXPECT_EQ(control.SetGrating(2), 1);
  EXPECT_EQ(chip.advances, 4);

  chip.grating = 0;  // no sensor ever reads and the turret cannot turn
  chip.gratingCount = 0;
  chip.advances = 0;
  const uint64_t before = KelvoUtility::LibraryMilliseconds();
  EXPECT_EQ(control.SetGrating(1), 1);
  EXPECT_EQ(chip.advances, 0);  // the count of 1 keeps the model at grating 0
  // One advance pulse (600 ms) and 39 pauses of 100 ms between 40 polls.
  EXPECT_GE(KelvoUtility::LibraryMilliseconds() - before, 600u + 3900u);
  EXPECT_LT(KelvoUtility::LibraryMilliseconds() - before, 600u + 4000u + 1000u);
}

TEST_F(MotionTest, SetGratingRefusesWhileTheTurretIsBusy) {
  Configure(kOld);
  chip.busyForever = true;
  EXPECT_EQ(control.SetGrating(2), 1);
  EXPECT_EQ(chip.advances, 0);
}

TEST_F(MotionTest, WavelengthLimitsAndAMoveJustOutside) {
  Configure(kOld);
  float low = 0, high = 0;
  ASSERT_EQ(control.GetWavelengthLimits(1, &low, &high), 0);
  EXPECT_FLOAT_EQ(low, 174.0f);   // asin(0.174) is the first above 10 degrees
  EXPECT_FLOAT_EQ(high, 766.0f);  // 767 is the first to reach 50 degrees
  EXPECT_EQ(control.SetWavelength(low - 1), 2);
  EXPECT_EQ(control.SetWavelength(high + 1), 2);
  EXPECT_EQ(chip.motors[0].moves, 0);
  EXPECT_EQ(control.GetWavelengthLimits(3, &low, &high), 2);
}

TEST_F(MotionTest, SetWavelengthMovesAndStoresStepsAndWavelength) {
  Configure(kOld);
  ASSERT_EQ(control.SetWavelength(500.0f), 0);
  // 30 degrees: 60000 steps, sent as 30000 double steps in step mode.
  EXPECT_EQ(StoredSteps(), 60000);
  EXPECT_EQ(chip.motors[0].position, 30000);
  float wavelength = 0;
  ASSERT_EQ(control.GetWavelength(&wavelength), 0);
  EXPECT_FLOAT_EQ(wavelength, 500.0f);
}

TEST_F(MotionTest, SetApertureToTheCurrentOneStoresButDoesNotMove) {
  Configure(kOld);
  chip.image[256] = 3;
  ASSERT_EQ(control.SetAperture(3), 0);
  EXPECT_EQ(chip.motors[1].moves, 0);
  std::vector<std::string> stores;
  for (const std::string& c : camera.bus.Transfers())
    if (c.rfind("W 105 0 ", 0) == 0) stores.push_back(c);
  EXPECT_EQ(stores, (std::vector<std::string>{"W 105 0 255", "W 105 0 0", "W 105 0 3"}));
  EXPECT_EQ(chip.image[256], 3);
}

TEST_F(MotionTest, SetApertureChecksItsArgumentAgainstTheCount) {
  Configure(kOld);
  EXPECT_EQ(control.SetAperture(0), 2);
  EXPECT_EQ(control.SetAperture(7), 2);  // six apertures
  EXPECT_EQ(control.SetAperture(17), 2);
  EXPECT_EQ(chip.motors[1].moves, 0);
}

TEST_F(MotionTest, StoredApertureOutOfRangeHomesBeforeMoving) {
  Configure(kOld);
  chip.image[256] = 200;
  chip.motors[1].position = 200;
  ASSERT_EQ(control.SetAperture(2), 0);
  // Home, then aperture 2 at 2000 steps as 1000 double steps.
  EXPECT_EQ(chip.motors[1].position, SimAttachedChip::kHome + 1000);
  EXPECT_EQ(chip.image[256], 2);
  EXPECT_EQ(control.apertureSearchPending, 0);
}

TEST_F(MotionTest, MoveToApertureRefusesMoreThan580000Steps) {
  Configure(kOld);
  control.Configuration().aperturePosition[1] = 580001;
  EXPECT_EQ(control.MoveToAperture(2, 0), 1);
  EXPECT_EQ(chip.motors[1].moves, 0);
  control.Configuration().aperturePosition[1] = 580000;
  EXPECT_EQ(control.MoveToAperture(2, 0), 0);
  EXPECT_EQ(chip.motors[1].position, 290000);
}

TEST_F(MotionTest, OldGenerationHomingOfTheGrating) {
  Configure(kOld);
  chip.motors[0].position = 50;
  chip.PutInt(0, 234, 777);
  ASSERT_EQ(control.ResetWavelength(1), 0);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome);
  EXPECT_EQ(StoredSteps(), 0);
  EXPECT_EQ(control.gratingSearchPending, 0);
}

TEST_F(MotionTest, OldGenerationHomingStopsAtAnActiveLimit) {
  Configure(kOld);
  chip.limitActive = true;
  EXPECT_EQ(control.ResetWavelength(1), 4);
  EXPECT_EQ(control.SetAperture(1), 4);
  EXPECT_EQ(chip.motors[0].moves + chip.motors[1].moves, 0);
}

TEST_F(MotionTest, NewGenerationHomingOfBothMotors) {
  Configure(kNew);
  chip.motors[0].position = 50;
  chip.motors[1].position = 200;  // the first aperture homing searches backwards
  ASSERT_EQ(control.ResetWavelength(0), 0);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome);
  EXPECT_EQ(StoredSteps(), 0);
  ASSERT_EQ(control.ResetAperture(), 0);
  EXPECT_EQ(chip.motors[1].position, SimAttachedChip::kHome);
  EXPECT_EQ(chip.image[256], 0);
}

TEST_F(MotionTest, NewGenerationLimitHitMovesOffAndHomes) {
  Configure(kNew);
  control.gratingSearchPending = 0;
  chip.motors[0].position = 130;
  chip.limitActive = true;
  ASSERT_EQ(control.CheckLimitSwitch(), 0);
  EXPECT_FALSE(chip.limitActive);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome);
  EXPECT_EQ(StoredSteps(), 0);
}

TEST_F(MotionTest, ParkLeavesBothMotorsOffHomeAndTheFlagSet) {
  Configure(kOld);
  chip.motors[0].position = 50;
  chip.motors[1].position = 200;
  ASSERT_EQ(control.Park(), 0);
  EXPECT_EQ(chip.image[3 * 256 + 16], 'c');
  EXPECT_EQ(StoredSteps(), -4000);
  EXPECT_EQ(chip.image[256], 255);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome - 4000);
  EXPECT_EQ(chip.motors[1].position, SimAttachedChip::kHome + 500 + 4000);
  // A parked grating is unparked by the next homing.
  ASSERT_EQ(control.ResetWavelength(1), 0);
  EXPECT_EQ(chip.image[3 * 256 + 16], 0);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome);
}

TEST_F(MotionTest, FileConfigurationsAreReadNotDriven) {
  const std::string path = KelvoTest::UniqueDir("vrmmotion") + "/m.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(path, "[General]\nStructure Version Number=3.0\n[Wavelength]\nPark=99\n"));
  camera.Card()->programVersion = 12;
  ASSERT_EQ(control.ReadSpectCfg(path.c_str()), 0);
  EXPECT_EQ(control.Park(), 1);
  // The parked grating is 6000 steps short of home; the homing drives it
  // and records the spectrograph as not parked, but reports 1.
  chip.motors[0].position = SimAttachedChip::kHome - 6000;
  control.gratingSearchPending = 0;
  EXPECT_EQ(control.ResetWavelength(1), 1);
  EXPECT_EQ(chip.motors[0].position, SimAttachedChip::kHome);
  EXPECT_EQ(control.Configuration().ReadFileValue("Wavelength", "Park", "x"), "0");
  EXPECT_EQ(control.Configuration().ReadFileValue("Wavelength", "Current Position", "x"), "0");
}

}  // namespace
