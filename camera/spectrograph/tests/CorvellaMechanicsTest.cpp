// The driver's operations on the simulated spectrograph's mechanics: every
// move is checked against where the model's motors really are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CorvellaBench.h"

namespace {

using spectrosim::EngineMove;

// Offsets in EEPROM page 0 of what the driver saves: drive steps, wavelength, filter number, and
// the steps and width of the first slit. Steps and filter are ints, wavelength and width floats.
constexpr int kWaveSteps = 91, kWave = 75, kFilter = 83, kSlitSteps = 95, kSlitWidth = 79;

// In C++ the remainder takes the sign of the dividend, so negative positions need one turn added.
// With the turn of 480000 steps, -180000 becomes 300000, which is the same place on the drive.
long OnCircle(long position) {
  long r = position % spectrosim::kDriveTurn;
  return r < 0 ? r + spectrosim::kDriveTurn : r;
}

// UseModel brings EEPROM, model and driver to one known state, a test runs a driver call, and the
// helpers compare three things: the moves made, the position saved in the EEPROM and where the
// model's motor stands. Derived fixtures add the setting up of slits, the filter wheel and a
// configuration file.
class MechanicsTest : public CorvellaBench {
 protected:
  // The EEPROM is filled before ReadSpectCfg, since the null path makes the driver load from it.
  // An unknown drive position is stored as such but not given to the model, which keeps its own.
  // The records are cleared last, so tests see nothing of this preparation.
  void UseModel(int waveSteps, uint8_t version = 23) {
    sim.LoadEeprom(DefaultEeprom());
    StoreInt(0, kWaveSteps, waveSteps);
    StoreInt(0, kSlitSteps, 0);
    StoreInt(0, kFilter, 1);
    controller.reset();
    controller = std::make_unique<spectrosim::SimSpectroController>(sim, version);
    if (waveSteps != Corvella::kUnknownPosition) controller->SetPosition(0, waveSteps);
    controller->SetPosition(1, 0);
    controller->SetPosition(2, 0);
    driver = std::make_unique<Corvella>(&i2c, false);
    ASSERT_EQ(driver->ReadSpectCfg(nullptr), 0);
    // Only the home tests run the first search of a new object.
    driver->firstResetPending = false;
    controller->ClearMoves();
    sim.ClearLog();
    Pauses().clear();
  }

  // The driver may return while the drive still turns, hence the wait. Both positions are brought
  // onto the circle because the saved count and the model's may differ by whole turns.
  void ExpectSavedPositionIsTrue() {
    EXPECT_EQ(data.WaitForMotor(0), 0);
    EXPECT_EQ(OnCircle(StoredInt(0, kWaveSteps)), OnCircle(controller->Position(0)));
  }

  std::vector<std::pair<bool, long>> MovesOf(int motor) const {
    std::vector<std::pair<bool, long>> moves;
    for (const EngineMove& m : controller->Moves())
      if (m.motor == motor) moves.emplace_back(m.forward, m.steps);
    return moves;
  }
  using Moves = std::vector<std::pair<bool, long>>;
};

// ---------------------------------------------------------------------------
// Wavelength drive

TEST_F(MechanicsTest, DriveMovesTheShorterWayAndApproachesFromBelow) {
  UseModel(0);
  EXPECT_EQ(driver->WaveStepShift(300000), 0);
  // 300000 forward is 180000 backward on a turn of 480000. Going backward, the drive passes the
  // target by 2000 steps and returns, so that it arrives moving forward.
  EXPECT_EQ(MovesOf(0), (Moves{{false, 182000}, {true, 2000}}));
  EXPECT_NE(std::find(Pauses().begin(), Pauses().end(), 250u), Pauses().end());
  EXPECT_EQ(StoredInt(0, kWaveSteps), -180000);
  ExpectSavedPositionIsTrue();

  controller->ClearMoves();
  EXPECT_EQ(driver->WaveStepShift(-240001), 0);
  // One step past half a turn, -240001 becomes 239999 forward and needs no second move. Exactly
  // half a turn, as in the next shift, goes forward too.
  EXPECT_EQ(MovesOf(0), (Moves{{true, 239999}}));
  ExpectSavedPositionIsTrue();
  controller->ClearMoves();
  EXPECT_EQ(driver->WaveStepShift(240000), 0);
  EXPECT_EQ(MovesOf(0), (Moves{{true, 240000}}));
  ExpectSavedPositionIsTrue();
}

TEST_F(MechanicsTest, UnknownPositionRunsTheHomeSearchBeforeTheMove) {
  UseModel(Corvella::kUnknownPosition);
  // UseModel cancelled the first search of the new object; this test needs it back.
  driver->firstResetPending = true;
  // Just past hole 1: the first search of a new object finds hole 2 first.
  controller->SetPosition(0, 479000);
  EXPECT_EQ(driver->SetWavelength(550.0f), 0);
  std::vector<int> searches;
  for (const EngineMove& m : controller->Moves())
    if (m.searchMode) searches.push_back(m.searchMode);
  // An ASSERT, because begin() + 6 below would run past the end of a shorter vector. The leading
  // 3, 4 is the extra search of a new object, and the regular order 1, 2, 3, 4 follows.
  ASSERT_GE(searches.size(), 6u);
  EXPECT_EQ(std::vector<int>(searches.begin(), searches.begin() + 6), (std::vector<int>{3, 4, 1, 2, 3, 4}));
  EXPECT_FALSE(driver->firstResetPending);
  // From grating 1's zero order (193) to 550 nm.
  EXPECT_EQ(StoredInt(0, kWaveSteps), driver->Data().ConvertWaveToSteps(550.0f, 1, 0));
  ExpectSavedPositionIsTrue();
  float wavelength = 0;
  EXPECT_EQ(driver->GetWavelength(&wavelength), 0);
  EXPECT_NEAR(wavelength, 550.0f, 0.05f);

  // Up, down, the same target again and a long way up: the repeated 300 checks that a request
  // without travel leaves the saved position right.
  for (float target : {700.0f, 300.0f, 300.0f, 1200.0f}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(driver->SetWavelength(target), 0);
    ExpectSavedPositionIsTrue();
  }
  EXPECT_EQ(driver->SetGrating(2), 0);
  ExpectSavedPositionIsTrue();
  int grating = 0;
  EXPECT_EQ(driver->GetGrating(&grating), 0);
  EXPECT_EQ(grating, 2);
  EXPECT_EQ(driver->GotoZeroOrder(3), 0);
  ExpectSavedPositionIsTrue();
  // Zero orders lie 160000 steps apart: 192 more than 0, 160000 and 320000, with one more step for
  // grating 1, which gives 193, 160192 and 320192.
  EXPECT_EQ(StoredInt(0, kWaveSteps), 320192);
  bool atZero = false;
  EXPECT_EQ(driver->AtZeroOrder(&atZero), 0);
  EXPECT_TRUE(atZero);
  EXPECT_EQ(driver->SetTurret(1), 0) << "a turret change homes the drive";
  ExpectSavedPositionIsTrue();
  EXPECT_EQ(StoredInt(0, kWaveSteps), 193);
}

TEST_F(MechanicsTest, HomeSearchDirectionFollowsTheStoredPosition) {
  // Stored positions from -239999 to -1401 start the search forward. -481401 is -1401 less one
  // turn and does the same, whereas 478599, the same place counted upwards, starts backward.
  const struct {
    int stored;
    bool forwardFirst;
  } cases[] = {{-1401, true}, {-1400, false}, {-240000, false}, {-239999, true}, {-481401, true}, {478599, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    UseModel(c.stored);
    // The model stands at 470000 in all cases, whatever is stored, so a different first direction
    // can come from the stored value alone.
    controller->SetPosition(0, 470000);
    EXPECT_EQ(driver->ResetWavelength(false), 0);
    const auto& moves = controller->Moves();
    auto first = std::find_if(moves.begin(), moves.end(), [](const EngineMove& m) { return m.searchMode == 1; });
    ASSERT_NE(first, moves.end());
    EXPECT_EQ(first->forward, c.forwardFirst);
    EXPECT_EQ(data.WaitForMotor(0), 0);
    EXPECT_EQ(OnCircle(controller->Position(0)), 0) << "the edge of hole 2";
    EXPECT_EQ(StoredInt(0, kWaveSteps), c.stored) << "nothing saved without going to zero order";
  }
}

TEST_F(MechanicsTest, OlderEnginesFindHomeWithTheDriveInDoubleStep) {
  for (uint8_t version : {22, 255}) {
    SCOPED_TRACE(static_cast<int>(version));
    UseModel(Corvella::kUnknownPosition, version);
    driver->firstResetPending = true;
    controller->SetPosition(0, 479000);
    EXPECT_EQ(driver->ResetWavelength(true), 0);
    const auto& moves = controller->Moves();
    // The newer engine ignores double steps on the drive, so such a move shows that the older
    // search path ran.
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](const EngineMove& m) { return m.doubleStep; }));
    EXPECT_EQ(StoredInt(0, kWaveSteps), 193) << "grating 1's zero order";
    ExpectSavedPositionIsTrue();
    EXPECT_EQ(driver->SetWavelength(550.0f), 0);
    ExpectSavedPositionIsTrue();
  }
}

TEST_F(MechanicsTest, GratingSectorsStartAThousandStepsBelowEachZeroOrder) {
  const struct {
    int position;
    int result;
    int grating;
  } cases[] = {{159000, 0, 2}, {158999, 0, 1}, {0, 0, 1}, {320000, 0, 3}, {-2000, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    UseModel(c.position);
    // The offset of port 0 would shift the sector borders. Without it grating 2 begins at 160000 -
    // 1000 = 159000, and -2000 lies below the first sector, which begins at -1000.
    driver->Data().DETOFFSET[0] = 0;
    int grating = -1;
    EXPECT_EQ(driver->GetGrating(&grating), c.result);
    EXPECT_EQ(grating, c.grating);
    if (c.result == 0) {
      EXPECT_EQ(driver->currentGrating, c.grating);
    }
  }
}

TEST_F(MechanicsTest, MirrorGratingOnlyGoesToZeroOrder) {
  UseModel(0);
  // A blaze text of MIRR makes grating 2 of the first turret a mirror. The wavelength stored next
  // is a marker: the 0 found later must have been written by SetGrating.
  std::snprintf(driver->Data().GRATBLAZE[0][1], EECorvData::kBlazeSize, "MIRR");
  StoreFloat(0, kWave, 500.0f);
  EXPECT_EQ(driver->SetGrating(2), 0);
  EXPECT_EQ(StoredInt(0, kWaveSteps), 160192);
  EXPECT_EQ(StoredFloat(0, kWave), 0.0f);
  ExpectSavedPositionIsTrue();
  EXPECT_EQ(driver->currentGrating, 1) << "zero order leaves the current grating";
}

TEST_F(MechanicsTest, WavelengthLimitsFollowThePolynomial) {
  UseModel(0);
  float min = -1, max = -1;
  EXPECT_EQ(driver->GetWavelengthLimits(1, &min, &max), 0);
  EXPECT_EQ(min, 0.0f);
  // 0.0006 is POLY[3] of 0.0024 scaled by 300 / 1200 lines. 1443 * 0.0006 = 0.8658 is still below
  // sin 60 degrees, 0.8660, and 1444 gives 0.8664.
  EXPECT_EQ(max, 1443.0f) << "0.0006 nm^-1 passes sin 60 degrees above 1443 nm";
  EXPECT_EQ(driver->SetWavelength(1500.0f), 2);
  EXPECT_TRUE(controller->Moves().empty());
  // Without lines there is no range, so the maximum is 0. With lines but a flat curve, as set
  // below, the angle limit is not reached and the search ends at 20000.
  driver->Data().GRATLINES[0][0] = 0;
  EXPECT_EQ(driver->GetWavelengthLimits(1, &min, &max), 0);
  EXPECT_EQ(max, 0.0f);
  driver->Data().GRATLINES[0][0] = 300;
  driver->Data().POLY[3] = 0;
  EXPECT_EQ(driver->GetWavelengthLimits(1, &min, &max), 0);
  EXPECT_EQ(max, 20000.0f);
  // From 58 degrees at 0 nm straight past the arcsine at 1 nm.
  driver->Data().POLY[4] = 0.85f;
  driver->Data().POLY[3] = 1.0f;
  EXPECT_EQ(driver->GetWavelengthLimits(1, &min, &max), 1);
}

TEST_F(MechanicsTest, BadCalibrationIsRefusedWithoutUndefinedArithmetic) {
  UseModel(0);
  // Converting a NaN to an integer is undefined in C++, so the driver has to refuse before steps
  // are computed; the empty move list shows that it did.
  driver->Data().POLY[3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(driver->SetWavelength(500.0f), 1);
  EXPECT_TRUE(controller->Moves().empty());
  driver->Data().POLY[3] = 0.0024f;
  driver->Data().SINFREQUENCY = 0.0f;
  driver->Data().SINAMPLITUDE = 20.0f;
  // Beyond reach answers step 1, which the drive can stand at.
  EXPECT_EQ(driver->SetWavelength(500.0f), 0);
  EXPECT_EQ(StoredInt(0, kWaveSteps), 1);
  ExpectSavedPositionIsTrue();
}

TEST_F(MechanicsTest, FailingPiecesStillSaveThePositionAndWavelength) {
  UseModel(0);
  // No period change for a ramp: the engine refuses every drive move.
  driver->Data().DELDUM[0] = 0;
  EXPECT_EQ(driver->SetWavelength(500.0f), 1);
  EXPECT_TRUE(controller->Moves().empty());
  // The target is saved although the drive stayed where it was, so the answer of 1 is what tells a
  // caller that the saved position cannot be relied on.
  EXPECT_EQ(StoredInt(0, kWaveSteps), driver->Data().ConvertWaveToSteps(500.0f, 1, 0));
  // The wavelength is stored as for a 1200-line grating: 500 nm on 300 lines is kept as 125 and
  // scaled back by 1200 / 300.
  EXPECT_NEAR(StoredFloat(0, kWave) * 1200.0f / 300.0f, 500.0f, 0.05f);
}

TEST_F(MechanicsTest, StuckStatusAndMissingHolesEndTheirWaits) {
  UseModel(0);
  controller->StickBusy(true);
  EXPECT_EQ(driver->SetWavelength(500.0f), 1);
  controller->StickBusy(false);

  UseModel(Corvella::kUnknownPosition);
  // Hole 1 never reads: the coarse search runs its distance and gives up.
  controller->Script(1, {0x01});
  // A reset that cannot find its hole answers 2, and one that cannot reach the bus answers 1, as
  // at the end of this test. SetWavelength reports the missing hole as 1.
  EXPECT_EQ(driver->ResetWavelength(true), 2);
  EXPECT_EQ(driver->SetWavelength(500.0f), 1);
  controller->ClearScripts();
  sim.FailDevice(17, 20099);
  EXPECT_EQ(driver->ResetWavelength(true), 1);
}

TEST_F(MechanicsTest, DetectorOffsetOfThePortNotInUseOnlyStores) {
  UseModel(25885);
  // Port 1 is not in use, so the new offset goes to its place on page 1 and the drive stays put.
  // Port index 2 is refused below.
  EXPECT_EQ(driver->ModifyDetectorOffset(0, 1, 55), 0);
  EXPECT_EQ(StoredInt(1, 226), 55);
  EXPECT_TRUE(controller->Moves().empty());
  int offset = 0;
  EXPECT_EQ(driver->GetDetectorOffset(0, 1, &offset), 0);
  EXPECT_EQ(offset, 55);
  EXPECT_EQ(driver->ModifyDetectorOffset(0, 2, 55), 1);
  // The port in use shifts the drive by the change.
  EXPECT_EQ(driver->ModifyDetectorOffset(200), 0);
  EXPECT_EQ(StoredInt(1, 70), 200);
  EXPECT_EQ(StoredInt(0, kWaveSteps), 25885 + 8);
  ExpectSavedPositionIsTrue();
  // A grating offset of the current grating shifts it as well.
  EXPECT_EQ(driver->ModifyGratingOffset(1, -10), 0);
  EXPECT_EQ(StoredInt(0, kWaveSteps), 25885 + 8 - 10);
  ExpectSavedPositionIsTrue();
}

TEST_F(MechanicsTest, FlippingToPortOneShiftsByTheOffsetDifference) {
  UseModel(25885);
  bool port0 = false;
  EXPECT_EQ(driver->GetMirrorPosition(port0), 0);
  EXPECT_TRUE(port0);
  EXPECT_EQ(driver->SetMirrorPosition(false), 0);
  EXPECT_EQ(MovesOf(3), (Moves{{false, 80}}));
  // Port 1 has offset 0 and port 0 has 192, so the drive goes back 192 steps, with the usual 2000
  // extra and return. ResetMirror brings back port 0 and the 192 steps with it.
  EXPECT_EQ(MovesOf(0), (Moves{{false, 2192}, {true, 2000}}));
  EXPECT_EQ(StoredInt(0, kWaveSteps), 25885 - 192);
  ExpectSavedPositionIsTrue();
  EXPECT_EQ(driver->GetMirrorPosition(port0), 0);
  EXPECT_FALSE(port0);
  EXPECT_EQ(driver->ResetMirror(), 0);
  EXPECT_EQ(StoredInt(0, kWaveSteps), 25885);
  ExpectSavedPositionIsTrue();
  // port0 is still false from the last query, so the true below was written by the call.
  controller->SetFitted(3, false);
  EXPECT_EQ(driver->GetMirrorPosition(port0), 0);
  EXPECT_TRUE(port0) << "no flipper: always port 0";
}

// ---------------------------------------------------------------------------
// Slits

class SlitTest : public MechanicsTest {
 protected:
  // The width goes into CURRSLIT by hand as well, because UseModel loaded the configuration before
  // these values were stored. Steps and width need not match on the slit's curve, so a test can
  // choose them separately.
  void UseSlit(int steps, float storedWidth) {
    UseModel(0);
    StoreInt(0, kSlitSteps, steps);
    StoreFloat(0, kSlitWidth, storedWidth);
    driver->Data().CURRSLIT[0] = storedWidth;
    controller->SetPosition(1, steps);
  }
  // Slit positions are compared as they are, without the circle used for the drive.
  void ExpectSlitAt(int steps) {
    EXPECT_EQ(data.WaitForMotor(1), 0);
    EXPECT_EQ(controller->Position(1), steps);
    EXPECT_EQ(StoredInt(0, kSlitSteps), steps);
  }
};

TEST_F(SlitTest, ClosingMovesPastTheTargetAndBack) {
  UseSlit(519, 1500.0f);
  EXPECT_EQ(driver->SetSlit(0, 700.0f), 0);
  // From 519 to 197 is 322 steps. Closing goes 2 steps further and comes back, so the slit ends on
  // an opening movement.
  EXPECT_EQ(MovesOf(1), (Moves{{false, 324}, {true, 2}}));
  ExpectSlitAt(197);
  EXPECT_EQ(StoredFloat(0, kSlitWidth), 700.0f);
  float width = 0;
  EXPECT_EQ(driver->GetSlitFromSteps(0, &width), 0);
  // 197 is a rounded step count, so converting it back to a width is off by a little. GetSlit
  // instead returns the stored width exactly.
  EXPECT_NEAR(width, 700.0f, 2.0f);
  EXPECT_EQ(driver->GetSlit(0, &width), 0);
  EXPECT_EQ(width, 700.0f);
}

TEST_F(SlitTest, ClosingFromAWideOpeningStartsFromHome) {
  UseSlit(760, 2000.0f);
  EXPECT_EQ(driver->SetSlit(0, 1000.0f), 0);
  const Moves moves = MovesOf(1);
  ASSERT_FALSE(moves.empty());
  // Closing from 2000 um goes through a reset, unlike closing from 1500 um in the test above. The
  // rest of the reset is not compared, just the end position.
  EXPECT_EQ(moves.front(), std::make_pair(false, 50L)) << "the reset backs off the sensor first";
  ExpectSlitAt(driver->Data().ConvertSlitToSteps(0, 1000.0f));

  // Opening from the same stored width needs neither reset nor return: one forward move of 760 -
  // 519 = 241 steps.
  UseSlit(519, 2000.0f);
  EXPECT_EQ(driver->SetSlit(0, 2100.0f), 0);
  EXPECT_EQ(MovesOf(1), (Moves{{true, 760 - 519}}));
  ExpectSlitAt(760);
}

TEST_F(SlitTest, WidthsAreLimitedAndTravelIsChecked) {
  UseSlit(519, 1500.0f);
  // A lower travel limit of -200 leaves room for the narrowest width: 5 um is raised to 10 um,
  // which is -80 steps. At the other end 3000 um is cut to 2500 um, or 921 steps.
  driver->Data().MINSTEPS[1] = -200;
  EXPECT_EQ(driver->SetSlit(0, 5.0f), 0);
  ExpectSlitAt(-80);
  EXPECT_EQ(StoredFloat(0, kSlitWidth), 10.0f);
  EXPECT_EQ(driver->SetSlit(0, 3000.0f), 0);
  ExpectSlitAt(921);
  EXPECT_EQ(StoredFloat(0, kSlitWidth), 2500.0f);

  sim.ClearLog();
  controller->ClearMoves();
  EXPECT_EQ(driver->SetSlit(0, 2500.0f), 0) << "already there";
  EXPECT_TRUE(controller->Moves().empty());
  for (const auto& t : sim.Log()) EXPECT_NE(t.kind, spectrosim::TransferKind::Write) << "nothing stored";

  driver->Data().MAXSTEPS[1] = 500;
  // With a current width of 100 um the request counts as opening. Closing from the 2500 um set
  // before would begin with a reset and its moves.
  driver->Data().CURRSLIT[0] = 100.0f;
  EXPECT_EQ(driver->SetSlit(0, 2000.0f), 2);
  EXPECT_TRUE(controller->Moves().empty());
  driver->Data().MINSTEPS[1] = 0;
  EXPECT_EQ(driver->SetSlit(0, 10.0f), 2) << "10 um is -80 steps, below the travel";
  // A slit number out of range answers 1, a target outside the travel 2.
  EXPECT_EQ(driver->SetSlit(-1, 100.0f), 1);
  EXPECT_EQ(driver->SetSlit(2, 100.0f), 1);
}

TEST_F(SlitTest, CurvesWithoutStepsAreRefusedBeforeMoving) {
  UseSlit(519, 1500.0f);
  driver->Data().POLYSLIT[0][1] = driver->Data().POLYSLIT[0][0];
  // The driver works from a curve derived from the points, so a changed point has no effect until
  // the curve is updated. Two equal points leave a curve that gives no usable steps.
  driver->Data().UpdateSlitCurve(0);
  EXPECT_EQ(driver->SetSlit(0, 700.0f), 2);
  EXPECT_TRUE(controller->Moves().empty());
}

TEST_F(SlitTest, WidthFromStepsReportsAClosedSlitAndFallsBackWhenUnknown) {
  UseSlit(0, 300.0f);
  // Moving the first point to (0, 0) makes 0 steps mean 0 um. The call then hands back the width 0
  // and still answers 1, so a caller must look at both.
  driver->Data().POLYSLIT[0][0] = TKelvoPoint(0, 0);
  driver->Data().UpdateSlitCurve(0);
  float width = -1;
  EXPECT_EQ(driver->GetSlitFromSteps(0, &width), 1) << "0 steps is 0 um on this curve";
  EXPECT_EQ(width, 0.0f);
  StoreInt(0, kSlitSteps, Corvella::kUnknownPosition);
  EXPECT_EQ(driver->GetSlitFromSteps(0, &width), 0);
  EXPECT_EQ(width, 300.0f) << "the stored width";
  EXPECT_EQ(driver->GetSlitFromSteps(2, &width), 1);
}

TEST_F(SlitTest, ResetFindsTheHomeSensorEdge) {
  UseSlit(Corvella::kUnknownPosition, 25.0f);
  // The stored position is unknown while the motor stands at 333: the reset has to find the edge
  // by the sensor and save 0 itself.
  controller->SetPosition(1, 333);
  EXPECT_EQ(driver->ResetSlit(0, true), 0);
  ExpectSlitAt(0);
  // Reading the sensor switches inputSelect on; the reset has to leave it off again.
  EXPECT_FALSE(driver->motorControl[1].inputSelect);
  // Slit 2 on motor 4, with a sensor that never changes.
  controller->Script(0xA1, {0x00});
  controller->SetPosition(4, -50);
  // The smaller travel limit goes with a sensor stuck at 0, and the reset gives up with 2. A bus
  // failure answers 1 below.
  driver->Data().MAXSTEPS[4] = 300;
  EXPECT_EQ(driver->ResetSlit(1, false), 2);
  controller->ClearScripts();
  sim.FailDevice(17, 20099);
  EXPECT_EQ(driver->ResetSlit(0, false), 1);
}

// ---------------------------------------------------------------------------
// Filter wheel

class FilterTest : public MechanicsTest {
 protected:
  // The stored number and the wheel's real position are set apart so that they can disagree.
  // Positions are 800 steps apart from position 1 at 0, so position 3 is at 1600.
  void UseWheel(int stored, int wheelAt) {
    UseModel(0);
    StoreInt(0, kFilter, stored);
    controller->SetPosition(2, 800 * (wheelAt - 1));
  }
  void ExpectWheelAt(int filter) {
    EXPECT_EQ(data.WaitForMotor(2), 0);
    // OnCircle first makes the position non-negative. Taking the wheel's remainder after it is
    // right because the drive's turn of 480000 is 100 wheel turns of six times 800.
    EXPECT_EQ(OnCircle(controller->Position(2)) % spectrosim::kWheelTurn, 800 * (filter - 1));
    EXPECT_EQ(StoredInt(0, kFilter), filter);
  }
};

TEST_F(FilterTest, WheelCodesMapToPositions) {
  UseWheel(1, 3);
  int filter = -1;
  EXPECT_EQ(driver->GetFilter(&filter), 0);
  EXPECT_EQ(filter, 3);
  controller->SetPosition(2, 400);
  EXPECT_EQ(driver->GetFilter(&filter), 0);
  EXPECT_EQ(filter, 0) << "between positions";
  // Scripted codes take the place of the wheel: 6 is filter 6, while 1 belongs to no position and
  // is reported as 0, like the place between two filters. The stored number 1 plays no part.
  controller->Script(0x40, {6, 1});
  EXPECT_EQ(driver->GetFilter(&filter), 0);
  EXPECT_EQ(filter, 6);
  EXPECT_EQ(driver->GetFilter(&filter), 0);
  EXPECT_EQ(filter, 0);
}

TEST_F(FilterTest, MovesForwardFromTheStoredPositionWhenTheWheelAgrees) {
  UseWheel(2, 2);
  EXPECT_EQ(driver->SetFilter(3), 0);
  EXPECT_EQ(MovesOf(2), (Moves{{true, 800}}));
  ExpectWheelAt(3);
}

TEST_F(FilterTest, AWheelThatDisagreesIsResetFirst) {
  const struct {
    int stored;
    int wheelAt;
    int filter;
  } cases[] = {{2, 4, 3}, {1, 1, 1}, {0, 3, 3}, {7, 3, 3}, {-5, 3, 3}, {4, 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " " << c.wheelAt << " " << c.filter);
    UseWheel(c.stored, c.wheelAt);
    EXPECT_EQ(driver->SetFilter(c.filter), 0);
    const Moves moves = MovesOf(2);
    ASSERT_GE(moves.size(), 2u);
    // The reset: a long turn stopped at position 1, then the reset offset.
    const std::size_t turn = moves.front().second == 200 ? 1 : 0;
    EXPECT_EQ(moves[turn], std::make_pair(true, 9600L));
    EXPECT_EQ(moves[turn + 1], std::make_pair(true, 160L));
    // The reset ends at position 1, so filter 3 needs 2 * 800 steps more and filter 1 none.
    if (c.filter > 1) {
      EXPECT_EQ(moves.back(), std::make_pair(true, 800L * (c.filter - 1)));
    }
    ExpectWheelAt(c.filter);
  }
}

TEST_F(FilterTest, OutOfRangeFiltersAndLostWheelsAreRefused) {
  UseWheel(2, 2);
  EXPECT_EQ(driver->SetFilter(0), 1);
  EXPECT_EQ(driver->SetFilter(7), 1);
  EXPECT_TRUE(controller->Moves().empty());
  // The scripted code 0 hides the wheel's position from the driver: a reset that does not see
  // position 1 answers 2, unlike the 1 for a filter number out of range.
  controller->Script(0x40, {0});
  EXPECT_EQ(driver->SetFilter(1), 2) << "position 1 never reported";
  controller->ClearScripts();
  // The wheel ends elsewhere than asked.
  UseWheel(2, 2);
  driver->Data().FILTERDELTA[2] = 1200;
  EXPECT_EQ(driver->SetFilter(3), 1);
}

TEST_F(FilterTest, LabelsAreKeptToNineCharactersAndCopiedWithinTheCallersLength) {
  UseModel(0);
  EnableWrites();
  EXPECT_EQ(driver->SetFilterInfo(2, "Longpass1234"), 0);
  char text[16];
  EXPECT_EQ(driver->GetFilterInfo(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "Longpass1");
  // The label takes ten bytes, nine characters at 31 to 39 and the zero at 40.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sim.EepromPage(3)[31]), 9), "Longpass1");
  EXPECT_EQ(sim.EepromPage(3)[40], 0);
  EXPECT_EQ(driver->GetFilterInfo(2, text, 5), 0);
  EXPECT_STREQ(text, "Long");
  // The x shows that a length of 1 still writes the terminating zero. A length of 0 is refused
  // with 1.
  text[0] = 'x';
  EXPECT_EQ(driver->GetFilterInfo(2, text, 1), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(driver->GetFilterInfo(2, text, 0), 1);
  EXPECT_EQ(driver->GetFilterInfo(7, text, 16), 1);
  int count = 0;
  EXPECT_EQ(driver->GetNumberFilters(&count), 0);
  EXPECT_EQ(count, 6);
}

// ---------------------------------------------------------------------------
// Shutter, accessory port, focus mirror

TEST_F(MechanicsTest, AccessoryLinesAreSentAsTheirRegister) {
  UseModel(0);
  EXPECT_EQ(driver->SetAccessoryState(2, true), 0);
  EXPECT_EQ(controller->AccessoryOutputs(), 0x10);
  EXPECT_EQ(sim.Log().back().reg, 0x30);
  EXPECT_EQ(driver->SetAccessoryState(0, true), 0);
  EXPECT_EQ(sim.Log().back().reg, 0x31);
  bool on = false;
  EXPECT_EQ(driver->GetAccessoryState(2, on), 0);
  EXPECT_TRUE(on);
  EXPECT_EQ(driver->GetAccessoryState(1, on), 0);
  EXPECT_FALSE(on);
  sim.FailDevice(17, 20099);
  EXPECT_EQ(driver->SetAccessoryState(1, true), 1);
  EXPECT_EQ(driver->accessoryState, 0x11) << "a failed send keeps the state";
  sim.ClearFaults();
  EXPECT_EQ(driver->SetAccessoryState(0, false), 0);
  EXPECT_EQ(controller->AccessoryOutputs(), 0x10);
  EXPECT_EQ(driver->SetAccessoryState(3, true), 1);
  controller->SetAccessoryInput(true);
  EXPECT_EQ(driver->GetAccessoryState(3, on), 0);
  EXPECT_TRUE(on);
  EXPECT_TRUE(driver->IsAccessoryAttached());
  controller->SetAccessoryAttached(false);
  EXPECT_FALSE(driver->IsAccessoryAttached());

  // Older engines take the register number as a one-byte burst.
  UseModel(0, 22);
  EXPECT_EQ(driver->SetAccessoryState(1, true), 0);
  EXPECT_EQ(sim.Log().back().kind, spectrosim::TransferKind::BurstWrite);
  EXPECT_EQ(controller->AccessoryOutputs(), 2);
}

TEST_F(MechanicsTest, ShutterAndFocusEntries) {
  UseModel(0);
  EXPECT_EQ(driver->SetShutter(1), 0);
  // Opening sends register 64 and closing 65, so the low bit is the reverse of the argument.
  EXPECT_EQ(controller->ShutterRegister(), 64);
  EXPECT_EQ(driver->SetShutter(0), 0);
  EXPECT_EQ(controller->ShutterRegister(), 65);
  EnableWrites();
  EXPECT_EQ(driver->SaveShutterValues(2, 1, 3, 4, 0.05f, 0.025f, 7.5f), 0);
  // The mode comes before the type in the EEPROM, the other way round than in the call. The
  // opening time of 0.025 is stored times 1000 as 25, and reading converts back.
  EXPECT_EQ(sim.EepromPage(4)[128], 1);
  EXPECT_EQ(sim.EepromPage(4)[129], 2);
  EXPECT_EQ(StoredFloat(4, 130), 25.0f);
  int type, mode, bg, aq;
  float close, open, limit;
  EXPECT_EQ(driver->GetShutterValues(&type, &mode, &bg, &aq, &close, &open, &limit), 0);
  EXPECT_EQ(type, 2);
  EXPECT_FLOAT_EQ(close, 0.05f);

  sim.ClearLog();
  // The 7 is a marker: a getter that left the value alone would be noticed. These entries answer 0
  // and touch no hardware, as the empty log at the end shows.
  int value = 7;
  EXPECT_EQ(driver->SetMirrorFocus(5), 0);
  EXPECT_EQ(driver->GetMirrorFocus(&value), 0);
  EXPECT_EQ(value, 0);
  int (Corvella::*getters[])(int*) = {&Corvella::GetFocusMirrorMaxSteps, &Corvella::GetFocusMirrorTilt,
                                      &Corvella::GetFocusMirrorTiltMaxSteps, &Corvella::GetIris};
  for (auto getter : getters) {
    value = 7;
    EXPECT_EQ((driver.get()->*getter)(&value), 0);
    EXPECT_EQ(value, 0);
  }
  value = 7;
  EXPECT_EQ(driver->GetFocusMirrorTiltOffset(1, 2, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(driver->GetFocusMirrorTiltOffset(&value), 0);
  // The codes are added up, so one failing entry is enough to make the sum differ from 0.
  EXPECT_EQ(driver->ResetFocusMirror() + driver->FocusMirrorAutoFocus() + driver->FocusMirrorCancelAutoFocus() +
                driver->SetFocusMirrorTilt(3) + driver->SetFocusMirrorTiltOffset(3) +
                driver->SetFocusMirrorTiltOffset(1, 2, 3) + driver->SetIris(4) + driver->ResetIris(),
            0);
  EXPECT_TRUE(sim.Log().empty());
}

// ---------------------------------------------------------------------------
// Text-file configurations

class FileConfigTest : public MechanicsTest {
 protected:
  // The process number in the folder name keeps test runs at the same time apart. The image has no
  // bus and serves to write a complete file, with the dispersion and slit width the tests rely on
  // filled in.
  void SetUp() override {
    MechanicsTest::SetUp();
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    folder = std::filesystem::path(tmp ? tmp : "/tmp") / ("corvella_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    path = (folder / "spectrograph.ini").string();
    EECorvData image(nullptr, false);
    image.POLY[3] = 0.0024f;
    image.CURRSLIT[0] = 25.0f;
    ASSERT_EQ(image.WriteToFile(path.c_str()), 0);
  }
  // The error_code form of remove_all does not throw, so a folder that cannot be removed does not
  // fail the test. The base is torn down last, in reverse of SetUp.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    MechanicsTest::TearDown();
  }
  std::filesystem::path folder;
  std::string path;
};

TEST_F(FileConfigTest, PositionsSurviveANewDriverObject) {
  controller = std::make_unique<spectrosim::SimSpectroController>(sim, 23);
  controller->SetPosition(0, 0);
  controller->SetPosition(1, 0);
  controller->SetPosition(2, 0);
  {
    // The inner block ends the first driver before the second is built, so what the second knows
    // of the positions must have come through the file.
    Corvella first(&i2c, false);
    ASSERT_EQ(first.ReadSpectCfg(path.c_str()), 0);
    first.firstResetPending = false;
    EXPECT_EQ(first.SetWavelength(550.0f), 0);
    EXPECT_EQ(first.SetSlit(0, 700.0f), 0);
    EXPECT_EQ(first.SetFilter(3), 0);
    EXPECT_EQ(first.SaveShutterValues(2, 1, 3, 4, 0.05f, 0.025f, 7.5f), 0);
  }
  Corvella second(&i2c, false);
  ASSERT_EQ(second.ReadSpectCfg(path.c_str()), 0);
  int steps = 0;
  EXPECT_EQ(second.GetCurrentWaveSteps(&steps), 0);
  EXPECT_EQ(data.WaitForMotor(0), 0);
  // Compared without the circle: the model started at 0 with the file's position, and the counts
  // have to match exactly.
  EXPECT_EQ(steps, controller->Position(0));
  EXPECT_EQ(steps, second.Data().ConvertWaveToSteps(550.0f, 1, 0));
  float wavelength = 0;
  EXPECT_EQ(second.GetWavelength(&wavelength), 0);
  EXPECT_NEAR(wavelength, 550.0f, 0.05f);
  EXPECT_EQ(second.GetCurrentSlitSteps(0, &steps), 0);
  EXPECT_EQ(data.WaitForMotor(1), 0);
  EXPECT_EQ(steps, controller->Position(1));
  EXPECT_EQ(steps, 197);
  float width = 0;
  EXPECT_EQ(second.GetSlit(0, &width), 0);
  EXPECT_EQ(width, 700.0f);
  EXPECT_EQ(second.Data().CURRFILT, 3);
  EXPECT_EQ(second.Data().SHUTTERTYPE, 2);
  EXPECT_EQ(second.SetFilter(4), 0);
  // One forward move of 800 from filter 3 to 4 shows that the saved filter was believed; otherwise
  // a reset would have come first and left a different wheel position to move from.
  EXPECT_EQ(controller->Moves().back().steps, 800);
}

TEST_F(FileConfigTest, AFileThatCannotBeSavedAnswersOne) {
  controller = std::make_unique<spectrosim::SimSpectroController>(sim, 23);
  controller->SetPosition(0, 0);
  // This local driver hides the bench's member of the same name, so the calls below go to the
  // object that read the file.
  Corvella driver(&i2c, false);
  ASSERT_EQ(driver.ReadSpectCfg(path.c_str()), 0);
  driver.firstResetPending = false;
  // The file turns into a folder: nothing can be saved there.
  std::filesystem::remove(path);
  // A folder in the file's place makes the save fail even for a user whom file permissions would
  // not stop.
  std::filesystem::create_directory(path);
  // The answer 1 does not mean that nothing moved: the save comes after the move, so the drive
  // already stands at its new position.
  EXPECT_EQ(driver.SetWavelength(550.0f), 1);
  EXPECT_EQ(data.WaitForMotor(0), 0);
  EXPECT_NE(controller->Position(0), 0) << "the drive moved before the save failed";
  EXPECT_EQ(driver.SaveShutterValues(2, 1, 3, 4, 0.05f, 0.025f, 7.5f), 1);
}

}  // namespace
