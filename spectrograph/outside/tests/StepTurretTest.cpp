// Wavelength and grating moves of an outside unit: the library's step
// turret against a simulated unit whose grating drive counts TOTALSTEPS
// steps a turn, the step conversion on its own, and the built-in moves.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "CorvellaPexarGratingInfo.h"
#include "CorvellaPexarStepTurret.h"
#include "PexarMoveStrategies.h"
#include "PexarTolvane.h"
#include "StepperWaveToSteps.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// ---------------------------------------------------------------------------
// The step conversion

int Steps(float constant, float x, int offset, int major, float amplitude = 0.0f, float phase = 0.0f,
          float frequency = 1.0e9f, uint64_t total = 1000) {
  // Only the last coefficient is set, so the polynomial has the same value at any x, and that
  // value is the sine of the angle.
  const float c[5] = {0, 0, 0, 0, constant};
  return TStepperWaveToSteps(c, amplitude, phase, frequency, total).ToSteps(x, offset, major);
}

// With x strictly between -1 and 1, or a polynomial value that has no arcsine, the result is the
// bare offset. The limits themselves still convert: asin(1) is a quarter of the 1000 steps, so 100
// + 250 = 350 and 100 - 250 = -150.
TEST(StepperWaveToStepsTest, ZeroOrderAndAnglesWithoutASineGiveTheOffset) {
  struct Case {
    const char* what;
    float constant, x;
    int expected;
  } cases[] = {
      {"x = 0", 0.5f, 0.0f, 100},
      {"0 < x < 1", 0.5f, 0.9f, 100},
      {"-1 < x < 0", 0.5f, -0.9f, 100},
      {"polynomial above 1", 1.01f, 5.0f, 100},
      {"polynomial below -1", -1.01f, 5.0f, 100},
      {"polynomial 1 is a quarter turn", 1.0f, 5.0f, 350},
      {"polynomial -1 is a quarter turn back", -1.0f, 5.0f, -150},
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(c.constant, c.x, 100, 3), c.expected) << c.what;
}

TEST(StepperWaveToStepsTest, StructureVersionPicksTheCorrection) {
  // A quarter of a right angle is 1000 / 12 steps; the correction is A at
  // a phase of 90 degrees with a frequency too long to turn it.
  const float halfPi = 1.5707963f;
  // asin(0.5) is 83.33 steps and the correction is 10 * sin(90 degrees) = 10. That gives 193.33 or
  // 173.33 before rounding, so the sign alone makes the 20 steps between the versions.
  EXPECT_EQ(Steps(0.5f, 5.0f, 100, 1, 10.0f, halfPi), 193) << "1.x adds the correction";
  EXPECT_EQ(Steps(0.5f, 5.0f, 100, 3, 10.0f, halfPi), 173) << "3.x subtracts it";
  EXPECT_EQ(Steps(0.5f, 5.0f, 100, 2, 10.0f, halfPi), 173) << "and so does 2.x";
  EXPECT_EQ(Steps(-0.5f, 5.0f, 100, 1), 100) << "1.x never goes below the zero order";
  EXPECT_EQ(Steps(-0.5f, 5.0f, 100, 3), 17);
}

TEST(StepperWaveToStepsTest, RoundsHalfAwayFromZero) {
  // A quarter of 42 steps is exactly 10.5. Truncating would give 10, and so would rounding halves
  // to even.
  EXPECT_EQ(Steps(1.0f, 5.0f, 0, 3, 0, 0, 1.0e9f, 42), 11);
  EXPECT_EQ(Steps(-1.0f, 5.0f, 0, 3, 0, 0, 1.0e9f, 42), -11);
}

// ---------------------------------------------------------------------------
// The turret against a unit

class StepTurretTest : public ::testing::Test {
 protected:
  // The zero orders end up at 100, 400 and 700 with 1200, 600 and 300 lines/mm; the expected steps
  // below are worked from these. The log is cleared last so that a test counts only its own
  // commands.
  void SetUp() override {
    unit.values["TOTALSTEPS"] = "1000";
    unit.values["STEP"] = "0";
    unit.values["EXITPORT"] = "0";
    unit.values["ENTRANCEPORT"] = "0";
    unit.gratings = "Gratings,1200,500,G1,600,750,G2,300,1000,G3";
    ASSERT_EQ(tolvane.Open(0), 0u);
    tolvane.SetStructureVersion("3.0");
    for (int g = 0; g < 3; ++g) {
      tolvane.SetGratingStart(0, g, 100 + 300 * g);
      tolvane.SetGratingLines(0, g, 1200.0f / static_cast<float>(1 << g));
    }
    tolvane.SetSinAmplitude(0.0f);
    unit.ClearLog();
  }
  int Step() { return std::stoi(unit.values["STEP"]); }

  // Each object is given a pointer to the one declared before it, so this order must stay: it
  // builds them bottom up and destroys them top down.
  TTolvaneUnitModel unit;
  TTolvaneBusDevice bus{&unit};
  TPexarTolvane tolvane{&bus};
  TCorvellaPexarStepTurret turret{&tolvane};
};

// The fold adds or takes off a single turn and is not a modulo: 2500 comes back as 1500, still
// beyond the turn.
TEST_F(StepTurretTest, FoldingAddsOrRemovesOneTurn) {
  EXPECT_EQ(turret.kelvoStepsToPexarSteps(-5), 995);
  EXPECT_EQ(turret.kelvoStepsToPexarSteps(999), 999);
  EXPECT_EQ(turret.kelvoStepsToPexarSteps(1000), 0);
  EXPECT_EQ(turret.kelvoStepsToPexarSteps(2500), 1500);
}

TEST_F(StepTurretTest, UnfoldingRunsOneTurnFromGratingOnesZeroOrder) {
  EXPECT_EQ(turret.pexarStepsToKelvoSteps(50), 1050);
  EXPECT_EQ(turret.pexarStepsToKelvoSteps(150), 150);
  // The turn now runs from -100 up to 900, so 950 is one turn too high and becomes -50, while 850
  // already lies inside.
  tolvane.SetGratingStart(0, 0, -100);
  EXPECT_EQ(turret.pexarStepsToKelvoSteps(950), -50);
  EXPECT_EQ(turret.pexarStepsToKelvoSteps(850), 850);
}

// The grating is the last one whose zero order is not above the unfolded position, so 699 still
// belongs to grating 2. Step 50 unfolds to 1050, past the start at 700, and therefore belongs to
// grating 3 and not to 1.
TEST_F(StepTurretTest, GratingFromTheDrivePosition) {
  struct Case {
    const char* step;
    int grating;
  } cases[] = {{"800", 3}, {"700", 3}, {"699", 2}, {"200", 1}, {"100", 1}, {"50", 3}};
  for (const Case& c : cases) {
    unit.values["STEP"] = c.step;
    int grating = 0;
    ASSERT_EQ(turret.GetGrating(grating), 0);
    EXPECT_EQ(grating, c.grating) << "step " << c.step;
  }
  // A start beyond one turn leaves positions before grating 1.
  tolvane.SetGratingStart(0, 0, 1200);
  unit.values["STEP"] = "300";
  int grating = 0;
  ASSERT_EQ(turret.GetGrating(grating), 0);
  EXPECT_EQ(grating, 3);
  unit.errorTails["STEP"] = "E04";
  grating = 7;
  EXPECT_EQ(turret.GetGrating(grating), 1);
  EXPECT_EQ(grating, 7);
}

TEST_F(StepTurretTest, WavelengthMoveGoesToTheComputedStep) {
  // sin(angle) = x / 1000 with x = nm / 1200 * lines.
  tolvane.SetWaveToStepsCoeff(3, 0.001f);
  unit.values["STEP"] = "150";  // on grating 1
  ASSERT_EQ(turret.SetWavelength(500.0f), 0);
  EXPECT_EQ(unit.Count("Step_abs"), 1);
  // asin(0.5) is 30 degrees, a twelfth of the turn past grating 1 at 100.
  EXPECT_EQ(Step(), 183);
  EXPECT_FLOAT_EQ(tolvane.GetCurrentWavelength(), 500.0f);
  float nm = 0;
  // The answer is the remembered wavelength, not one worked back from the drive: 83 whole steps
  // are 29.88 degrees, which would come out near 498.2 nm.
  EXPECT_EQ(turret.GetWavelength(nm), 0);
  EXPECT_FLOAT_EQ(nm, 500.0f);
  EXPECT_EQ(unit.Count("MOVETO"), 0);
}

TEST_F(StepTurretTest, FailedMoveKeepsTheWavelength) {
  tolvane.SetWaveToStepsCoeff(3, 0.001f);
  tolvane.SetCurrentWavelength(400.0f);
  // Code 2 stands for a failed step command and code 1, further down, for a failed position query.
  // The new wavelength may be recorded only after the move has succeeded.
  unit.errorTails["STEP_ABS"] = "E05";
  EXPECT_EQ(turret.SetWavelength(500.0f), 2);
  EXPECT_FLOAT_EQ(tolvane.GetCurrentWavelength(), 400.0f);
  unit.errorTails = {{"STEP", "E04"}};
  unit.ClearLog();
  EXPECT_EQ(turret.SetWavelength(500.0f), 1);
  EXPECT_EQ(unit.Count("Step_abs"), 0) << "no move without the position";
}

TEST_F(StepTurretTest, GratingMoveGoesToTheZeroOrderOrKeepsTheWavelength) {
  tolvane.SetWaveToStepsCoeff(3, 0.001f);
  ASSERT_EQ(turret.SetGrating(2, TPCorvellaGratingStrategy::eZeroOrder), 0);
  EXPECT_EQ(Step(), 400);
  EXPECT_FLOAT_EQ(tolvane.GetCurrentWavelength(), 0.0f);
  // The zero-order move has just recorded 0 nm, so a wavelength worth keeping has to be set first.
  // asin(0.25) is 14.48 degrees or 40.2 steps, which puts the drive at 740.
  tolvane.SetCurrentWavelength(1000.0f);
  ASSERT_EQ(turret.SetGrating(3, TPCorvellaGratingStrategy::eKeepWavelength), 0);
  // 1000 nm on 300 lines/mm: x = 250, sin = 0.25.
  EXPECT_EQ(Step(), 700 + static_cast<int>(std::lround(1000.0 * std::asin(0.25) / (2 * M_PI))));
  unit.ClearLog();
  for (int bad : {0, 4, -1}) EXPECT_EQ(turret.SetGrating(bad, TPCorvellaGratingStrategy::eZeroOrder), 6) << bad;
  EXPECT_TRUE(unit.Log().empty()) << "nothing moves";
}

// The turret numbers gratings from 1 and the record from 0, so grating 1's offset shows up at
// index 0. Only the grating in use moves the drive, by the change of its offset: 450 - 30 = 420.
TEST_F(StepTurretTest, OffsetOfTheCurrentGratingShiftsTheDriveOthersOnlyTheRecord) {
  unit.values["STEP"] = "450";  // on grating 2
  ASSERT_EQ(turret.SetGratingOffset(1, 25), 0);
  EXPECT_EQ(tolvane.GetActiveTurretGratingOffset(0), 25);
  EXPECT_EQ(unit.Count("Step_abs"), 0);
  ASSERT_EQ(turret.SetGratingOffset(2, -30), 0);
  EXPECT_EQ(Step(), 420);
  unit.values["STEP"] = "990";
  // Index 1 is grating 2, whose offset goes back to 0. The detector offset then rises by 20, and
  // 990 + 20 = 1010 folds to step 10.
  tolvane.SetGratingOffset(0, 1, 0);
  ASSERT_EQ(turret.SetDetectorOffset(0, 0, 20), 0) << "the ports in use";
  EXPECT_EQ(Step(), 10) << "round the end of the turn";
  int offset = 0;
  EXPECT_EQ(turret.GetDetectorOffset(0, 0, offset), 0);
  EXPECT_EQ(offset, 20);
  unit.ClearLog();
  ASSERT_EQ(turret.SetDetectorOffset(1, 1, 5), 0);
  EXPECT_EQ(unit.Count("Step_abs"), 0) << "not the ports in use";
}

TEST_F(StepTurretTest, PortsAreZeroOrOne) {
  EXPECT_EQ(turret.SetCurrentExitPort(1), 0);
  EXPECT_EQ(turret.SetCurrentExitPort(2), 6);
  EXPECT_EQ(turret.SetCurrentEntrancePort(-1), 6);
  EXPECT_EQ(turret.CurrentExitPort(), 1);
  EXPECT_EQ(turret.CurrentEntrancePort(), 0);
}

// A damaged record whose grating start, grating offset and detector offset
// together pass the range of int: the zero order is held to that range
// instead of overflowing.
TEST_F(StepTurretTest, ZeroOrderOfADamagedRecordDoesNotOverflow) {
  // The limit applies to the total and not to partial sums: INT_MAX + INT_MAX + INT_MIN is INT_MAX
  // - 1, whereas limiting after the first addition would end at -1.
  struct Case {
    int start, offset, detector, base;
  } cases[] = {
      {INT_MAX - 5, 100, 100, INT_MAX},
      {INT_MIN + 5, -100, -100, INT_MIN},
      {INT_MAX, INT_MAX, INT_MIN, INT_MAX - 1},
      {100, 20, -3, 117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    tolvane.SetGratingStart(0, 0, c.start);
    tolvane.SetGratingOffset(0, 0, c.offset);
    tolvane.SetDetectorOffset(0, 0, c.detector);
    EXPECT_EQ(turret.Base(1), c.base);
  }
}

TEST_F(StepTurretTest, LongestWavelengthOfAGrating) {
  TCorvellaPexarGratingInfo info(&tolvane);
  tolvane.SetAngularDev(0.0f);
  // For 1200 lines/mm the value equals 2 * sin(60 degrees) / 1200 mm. The angle set next scales it
  // by cos(11.83 degrees), about 0.97876.
  EXPECT_NEAR(info.GetMaxWave(0), 1443.3756f, 1e-3);
  tolvane.SetAngularDev(11.83f);
  EXPECT_NEAR(info.GetMaxWave(0), 1412.7186f, 1e-3);
  tolvane.SetGratingLines(0, 1, 0.0f);
  EXPECT_FLOAT_EQ(info.GetMaxWave(1), 0.0f);
  EXPECT_STREQ(info.GetBlaze(0), "300");
}

// ---------------------------------------------------------------------------
// The unit's own moves

TEST_F(StepTurretTest, BuiltInMovesUseTheUnitsCommands) {
  TPCorvellaWaveStrategyBuiltIn wave(&tolvane);
  TPCorvellaGratingStrategyBuiltIn grating(&tolvane);
  EXPECT_EQ(wave.SetWavelength(612.5f), 0);
  EXPECT_EQ(unit.Count("MOVETO 612.5000"), 1);
  float nm = 0;
  EXPECT_EQ(wave.GetWavelength(nm), 0);
  EXPECT_FLOAT_EQ(nm, 612.5f);
  EXPECT_EQ(grating.SetGrating(2, TPCorvellaGratingStrategy::eZeroOrder), 0);
  EXPECT_EQ(unit.Count("GRATING 2"), 1);
  EXPECT_EQ(unit.Count("GRATINGHOME"), 1);
  EXPECT_EQ(grating.SetGrating(1, TPCorvellaGratingStrategy::eKeepWavelength), 0);
  EXPECT_EQ(unit.Count("GRATINGHOME"), 1);
  unit.ClearLog();
  // An offset change here works through the unit's own commands: the record is updated, the
  // position is queried, and the same wavelength is sent again with MOVETO.
  EXPECT_EQ(grating.SetGratingOffset(1, 9), 0);
  EXPECT_EQ(tolvane.GetActiveTurretGratingOffset(0), 9);
  EXPECT_EQ(unit.Count("POSITION?"), 1);
  EXPECT_EQ(unit.Count("MOVETO 612.5000"), 1) << "the position is applied again";
  EXPECT_EQ(grating.GratingOffsetAutoAdjust(), 0);
}

}  // namespace
