// The maker's adapters over a driver object on the simulated spectrograph:
// index translation, presence, busy flag and notices, failures as
// exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "SDKAdapters.h"
#include "UnitBench.h"

namespace {

using Flipper = ISpectrographFlipper;
using Slit = ISpectrographSlit;

// Drives the adapters handed out by the unit object and compares their answers with the driver and
// the simulated controller beneath. Adapter indices for filters and gratings count from zero, the
// driver's from one, and a refused operation surfaces as an exception whose code ExceptionCode
// turns into a number. AdapterTest starts with a ready unit and counts notices through Watch.
// UnitTest leaves the setup to each test, so that the EEPROM can be loaded or made to fail before
// the driver exists. The build order is controller on the simulator, driver on the bus, then the
// unit, which takes a raw driver pointer.
class AdapterTest : public UnitBench {
 protected:
  void SetUp() override {
    UnitBench::SetUp();
    UseUnit();
  }
  // There is one counter per test, shared by every server watched, so a test that watches a second
  // server has to clear the notices first.
  template <typename Server>
  NoticeCounter& Watch(Server* server) {
    server->Connect(&counter);
    return counter;
  }
  // Every transfer of the log went to the input/output device: a presence
  // check at most, nothing moved.
  void ExpectNothingMoved() {
    EXPECT_TRUE(controller->Moves().empty());
    EXPECT_TRUE(EngineWrites().empty());
  }
  NoticeCounter counter;
};

// Gives -1 when nothing was thrown. Exceptions of other types are not caught, so they fail the
// test instead of passing for a code.
int ExceptionCode(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TCorvellaException& e) {
    return e.code;
  }
  return -1;
}

TEST_F(AdapterTest, SuccessfulMoveNotifiesAtStartStopAndEnd) {
  ISpectrographFilter* filter = unit->GetFilterInterface();
  // One filter place is 800 steps, so 1600 steps from filter 1 is filter 3.
  controller->SetPosition(2, 800 * 2);  // the wheel at filter 3
  StoreInt(0, kFilterOffset, 3);
  Watch(filter);
  filter->SetFilter(0);
  EXPECT_EQ(counter.notices.size(), 3u);
  EXPECT_FALSE(filter->IsBusy());
  EXPECT_EQ(controller->Position(2) % spectrosim::kWheelTurn, 0) << "index 0 is the driver's filter 1";
  EXPECT_EQ(filter->GetFilter(), 0);

  controller->SetPosition(2, 800 * 5);
  EXPECT_EQ(filter->GetFilter(), 5) << "the driver's filter 6";
}

TEST_F(AdapterTest, FailedMoveClearsBusyNotifiesTwiceAndThrowsCodeOne) {
  ISpectrographFilter* filter = unit->GetFilterInterface();
  Watch(filter);
  EXPECT_EQ(ExceptionCode([&] { filter->SetFilter(6); }), 1) << "the driver has no filter 7";
  // One notice fewer than a successful move gives. The busy flag must be cleared before the
  // exception leaves, or clients would go on seeing a busy filter.
  EXPECT_EQ(counter.notices.size(), 2u);
  EXPECT_FALSE(filter->IsBusy());

  // The counter still holds the filter's two notices, which would otherwise be added to those of
  // the wavelength.
  counter.notices.clear();
  ISpectrographWavelength* wavelength = unit->GetWavelengthInterface();
  Watch(wavelength);
  // The whole engine device now fails with 20080, yet the caller sees the adapter's code 1, not
  // the bus error.
  sim.FailDevice(kCorvellaEngineAddress, 20080);
  EXPECT_EQ(ExceptionCode([&] { wavelength->SetWavelength(500.0f); }), 1);
  EXPECT_EQ(counter.notices.size(), 2u);
  EXPECT_FALSE(wavelength->IsBusy());
}

TEST_F(AdapterTest, FlipperPortZeroIsTheDriversTrueAndOnlyTheExitFlipperExists) {
  // The entrance flipper is tested first because its checks need an empty transfer log; using the
  // exit flipper fills it.
  Flipper* entrance = unit->GetFlipperInterface(Flipper::EntranceFlipper);
  Flipper* exit = unit->GetFlipperInterface(Flipper::ExitFlipper);
  EXPECT_FALSE(entrance->IsPresent());
  EXPECT_TRUE(sim.Log().empty()) << "position 0 asks nothing of the unit";
  EXPECT_EQ(ExceptionCode([&] { entrance->SetFlipperPort(Flipper::Port0); }), 1);
  EXPECT_TRUE(sim.Log().empty());

  // Position 0 reads as Port1, so choosing Port0 needs a real move, to at least half of the
  // travel.
  controller->SetPosition(3, 0);
  EXPECT_EQ(exit->GetPort(), Flipper::Port1);
  exit->SetFlipperPort(Flipper::Port0);
  bool mirror = false;
  EXPECT_EQ(driver->GetMirrorPosition(mirror), 0);
  EXPECT_TRUE(mirror);
  EXPECT_GE(controller->Position(3), spectrosim::SimSpectroController::kFlipperTravel / 2);
  EXPECT_EQ(exit->GetPort(), Flipper::Port0);
}

TEST_F(AdapterTest, ShutterRemembersTheLastExternalMode) {
  ISpectrographShutter* shutter = unit->GetShutterInterface();
  Watch(shutter);
  // Until a mode has been set through the adapter the answer is -1, which is neither of the two
  // possible modes.
  EXPECT_EQ(shutter->GetExternalShutter(), -1);
  shutter->SetExternalShutter(1);
  EXPECT_EQ(controller->ShutterRegister(), 64);
  EXPECT_EQ(shutter->GetExternalShutter(), 1);
  // Setting the shutter gives a single notice, unlike the three of a filter or grating move.
  EXPECT_EQ(counter.notices.size(), 1u);
  EXPECT_TRUE(shutter->IsExternalModePossible(0));
  EXPECT_TRUE(shutter->IsExternalModePossible(1));
  EXPECT_FALSE(shutter->IsExternalModePossible(2));
  EXPECT_FALSE(shutter->InternalShutterAvailable());
  EXPECT_EQ(ExceptionCode([&] { shutter->SetInternalShutter(1); }), 1);
  EXPECT_EQ(ExceptionCode([&] { shutter->GetInternalShutter(); }), 1);
  // This adds a notice without any mode being set, taking the count from 1 to 2.
  shutter->ExternalChange();
  EXPECT_EQ(counter.notices.size(), 2u);
}

TEST_F(AdapterTest, WavelengthLimitsDispersionAndZeroOrder) {
  ISpectrographWavelength* wavelength = unit->GetWavelengthInterface();
  float low = 0, high = 0;
  // Both calls give 420 - 50 = 370 and 420 + 50 = 470, although their remaining arguments differ.
  wavelength->GetDispersionAt(420.0f, low, high, 0, 0, 1024);
  EXPECT_FLOAT_EQ(low, 370.0f);
  EXPECT_FLOAT_EQ(high, 470.0f);
  wavelength->GetDispersionFor(420.0f, low, high, 77);
  EXPECT_FLOAT_EQ(low, 370.0f);
  EXPECT_FLOAT_EQ(high, 470.0f);

  // -1 reaches the driver as -1 (its current grating), not as grating 0,
  // which it would refuse.
  ASSERT_EQ(driver->SetWavelength(500.0f), 0);
  // This leaves the driver on its grating 2, on which both the -1 query and the zero order
  // position at the end depend.
  ASSERT_EQ(driver->SetGrating(2), 0);
  float min = 0, max = 0, driverMin = 0, driverMax = 0;
  wavelength->GetWavelengthLimits(-1, min, max);
  ASSERT_EQ(driver->GetWavelengthLimits(-1, &driverMin, &driverMax), 0);
  EXPECT_EQ(min, driverMin);
  EXPECT_EQ(max, driverMax);
  EXPECT_GT(max, min);
  // Index 0 becomes the driver's grating 1. Index 3 would be its grating 4, one past the three
  // fitted, and is refused.
  wavelength->GetWavelengthLimits(0, min, max);
  ASSERT_EQ(driver->GetWavelengthLimits(1, &driverMin, &driverMax), 0);
  EXPECT_EQ(min, driverMin);
  EXPECT_EQ(max, driverMax);
  EXPECT_EQ(ExceptionCode([&] { wavelength->GetWavelengthLimits(3, min, max); }), 1);

  wavelength->SetWavelength(500.0f);
  EXPECT_NEAR(wavelength->GetWavelength(), 500.0f, 0.05f);
  // The same span of 50 to each side, now taken around the current wavelength: 500 - 50 = 450.
  wavelength->GetDispersion(low, high);
  EXPECT_NEAR(low, 450.0f, 0.05f);
  EXPECT_FALSE(wavelength->AtZeroOrder());
  wavelength->GotoZeroOrder();
  EXPECT_TRUE(wavelength->AtZeroOrder());
  EXPECT_EQ(wavelength->GetCurrentWaveStepPosition(), 160192) << "grating 2's zero order";
}

TEST_F(AdapterTest, GratingIndicesCountFromZero) {
  ISpectrographGrating* grating = unit->GetGratingInterface();
  unit->GetWavelengthInterface()->SetWavelength(500.0f);
  Watch(grating);
  grating->SetGrating(1);
  EXPECT_EQ(counter.notices.size(), 3u);
  int driverGrating = 0;
  EXPECT_EQ(driver->GetGrating(&driverGrating), 0);
  EXPECT_EQ(driverGrating, 2);
  EXPECT_EQ(grating->GetGrating(), 1);
  EXPECT_EQ(grating->GetNumberGratings(), 3);
  // The turret is counted from zero as well, and the same TURRET - 1 picks the row in the driver's
  // grating tables.
  EXPECT_EQ(grating->GetTurret(), driver->Data().TURRET - 1);

  float lines = 0, home = 0, offset = 0;
  const char* blaze = nullptr;
  grating->GetGratingInfo(0, lines, blaze, home, offset);
  EXPECT_EQ(lines, driver->Data().GRATLINES[driver->Data().TURRET - 1][0]);
  EXPECT_NE(blaze, nullptr);
  EXPECT_EQ(ExceptionCode([&] { grating->GetGratingInfo(3, lines, blaze, home, offset); }), 1);

  EXPECT_EQ(grating->GetDetectorOffset(), driver->Data().DETOFFSET[0]);
  // Written straight into the driver's data in memory, so the 41 read back shows that the adapter
  // looks there. Index 2 is used as it stands, with no shift to the driver's numbering.
  driver->Data().GRATOFFSET[driver->Data().TURRET - 1][2] = 41;
  EXPECT_EQ(grating->GetGratingOffset(2), 41);
  // The table is read directly: indices outside it are refused.
  for (int bad : {-1, 3, 1000}) EXPECT_EQ(ExceptionCode([&] { grating->GetGratingOffset(bad); }), 1) << bad;
  // These two only have to return; an exception would fail the test.
  grating->GratingOffsetAutoAdjust();
  grating->GratingOffsetCancelAutoAdjust();
}

TEST_F(AdapterTest, SecondSlitsHaveNoDeviceAndNeverReachTheBus) {
  for (Slit::TSlitPosition position : {Slit::SecondInputSlit, Slit::SecondOutputSlit}) {
    Slit* slit = unit->GetSlitInterface(position);
    EXPECT_FALSE(slit->IsPresent());
    EXPECT_EQ(ExceptionCode([&] { slit->SetSlit(100.0f); }), 1);
    EXPECT_EQ(ExceptionCode([&] { slit->GetSlit(); }), 1);
    EXPECT_EQ(ExceptionCode([&] { slit->Reset(); }), 1);
    EXPECT_EQ(ExceptionCode([&] { slit->GetSlitStep(); }), 1) << "no driver object: absent, not a null access";
    // The refused operations above must not leave the flag set.
    EXPECT_FALSE(slit->IsBusy());
  }
  // Checked before the input slit is touched, since asking a fitted slit for its presence can
  // itself cause a transfer.
  EXPECT_TRUE(sim.Log().empty());
  Slit* input = unit->GetSlitInterface(Slit::InputSlit);
  EXPECT_TRUE(input->IsPresent());
  EXPECT_STREQ(input->GetSlitMode(), "");
  input->SetSlitMode("SLIT-I24");
  // Setting a mode has no effect: the text stays empty.
  EXPECT_STREQ(input->GetSlitMode(), "");
  EXPECT_EQ(input->GetSlitStep(), 0);
}

TEST_F(AdapterTest, FocusMirrorThrowsForAllButAutoFocus) {
  ISpectrographFocusMirror* mirror = unit->GetFocusMirrorInterface();
  EXPECT_FALSE(mirror->IsPresent());
  EXPECT_EQ(ExceptionCode([&] { mirror->SetMirrorFocus(10); }), 1);
  EXPECT_EQ(ExceptionCode([&] { mirror->GetMirrorFocus(); }), 1);
  EXPECT_EQ(ExceptionCode([&] { mirror->GetFocusMirrorMaxSteps(); }), 1);
  EXPECT_EQ(ExceptionCode([&] { mirror->Reset(); }), 1);
  EXPECT_EQ(mirror->FocusMirrorAutoFocus(), 0);
  EXPECT_EQ(mirror->FocusMirrorCancelAutoFocus(), 0);
  EXPECT_TRUE(sim.Log().empty());
}

// Each kind of device removed from the unit: its adapter throws code 1 and
// nothing moves.
TEST_F(AdapterTest, AbsentAccessoriesThrowWithoutMoving) {
  // The kind is the number SetFitted takes, so two cases may share one. Each operation receives
  // the unit as an argument, so it works on the current object and not on one captured when the
  // table was built.
  const struct {
    const char* name;
    int kind;
    std::function<void(TSpectrographHardware&)> operation;
  } cases[] = {
      {"shutter", 0, [](TSpectrographHardware& u) { u.GetShutterInterface()->SetExternalShutter(1); }},
      {"shutter mode", 0, [](TSpectrographHardware& u) { u.GetShutterInterface()->GetExternalShutter(); }},
      {"input slit", 1, [](TSpectrographHardware& u) { u.GetSlitInterface(Slit::InputSlit)->SetSlit(100.0f); }},
      {"filter", 2, [](TSpectrographHardware& u) { u.GetFilterInterface()->SetFilter(2); }},
      {"filter label", 2,
       [](TSpectrographHardware& u) {
         char text[16];
         u.GetFilterInterface()->GetFilterInfo(0, text, sizeof text);
       }},
      {"flipper", 3, [](TSpectrographHardware& u) { u.GetFlipperInterface(Flipper::ExitFlipper)->Reset(); }},
      {"output slit", 4, [](TSpectrographHardware& u) { u.GetSlitInterface(Slit::OutputSlit)->Reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the bench up again for each case, so that an accessory removed for one does not stay
    // missing for the next.
    UseUnit();
    controller->SetFitted(c.kind, false);
    EXPECT_EQ(ExceptionCode([&] { c.operation(*unit); }), 1);
    ExpectNothingMoved();
  }
  UseUnit();
  // The accessory lines have a switch of their own and no kind number, hence the separate check
  // outside the table.
  controller->SetAccessoryAttached(false);
  EXPECT_EQ(ExceptionCode([&] { unit->GetAccessoryInterface()->SetAccessory(0, true); }), 1);
  EXPECT_EQ(controller->AccessoryOutputs(), 0);
}

TEST_F(AdapterTest, AccessoryLinesAndOptics) {
  ISpectrographAccessory* accessory = unit->GetAccessoryInterface();
  Watch(accessory);
  accessory->SetAccessory(2, true);
  EXPECT_EQ(controller->AccessoryOutputs(), 0x10);
  EXPECT_TRUE(accessory->GetAccessoryState(2));
  EXPECT_EQ(counter.notices.size(), 1u);

  ISpectrographEEPROM* eeprom = unit->GetEepromInterface();
  float focal = 0, deviation = 0, tilt = 0;
  eeprom->GetOpticalParams(focal, deviation, tilt);
  EXPECT_EQ(focal, driver->Data().FOCLEN);
  EXPECT_EQ(deviation, driver->Data().ANGDEV);
  EXPECT_EQ(tilt, driver->Data().FOCTLT);
  EXPECT_EQ(eeprom->GetNumberGratings(), 0);
  // The values 7 and "kept" are markers: finding them unchanged shows that the call writes to
  // neither argument.
  float lines = 7.0f;
  const char* blaze = "kept";
  eeprom->GetGratingInfo(0, lines, blaze);
  EXPECT_EQ(lines, 7.0f);
  EXPECT_STREQ(blaze, "kept");
}

// ---------------------------------------------------------------------------
// The unit

class UnitTest : public UnitBench {};

TEST_F(UnitTest, SerialNumberCopiesTheCountAskedUpToTheWholeBuffer) {
  LoadFixture("3.0");  // serial "VR0042"
  controller = std::make_unique<spectrosim::SimSpectroController>(sim);
  driver = std::make_unique<Corvella>(&i2c, false);
  unit = std::make_unique<TCorvella240iHardware>(driver.get());
  char out[64];
  // The filler tells bytes that were never written from the zeros copied after the serial number.
  std::memset(out, 0x5A, sizeof out);
  // Of the 20 bytes asked for, 6 are characters and 14 are zeros; byte 20 keeps its filler.
  unit->GetSerialNumber(out, 20);
  EXPECT_EQ(std::string(out, 6), "VR0042");
  for (int i = 6; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[20], 0x5A);

  std::memset(out, 0x5A, sizeof out);
  unit->GetSerialNumber(out, 60);
  for (int i = 6; i < 50; ++i) EXPECT_EQ(out[i], 0) << i;
  for (int i = 50; i < 64; ++i) EXPECT_EQ(out[i], 0x5A) << "only the 50-byte buffer is copied";
  // A count of zero and a null destination simply have to return.
  unit->GetSerialNumber(out, 0);
  unit->GetSerialNumber(nullptr, 20);
}

TEST_F(UnitTest, UnreadableEepromLeavesAnEmptySerialAndInitialiseReturns) {
  LoadFixture("3.0");
  controller = std::make_unique<spectrosim::SimSpectroController>(sim);
  // The failure must be in place before the driver object is made, so that it never gets a
  // readable configuration.
  sim.FailDevice(kCorvellaEepromBase, 20080);
  driver = std::make_unique<Corvella>(&i2c, false);
  unit = std::make_unique<TCorvella240iHardware>(driver.get());
  char out[50];
  std::memset(out, 0x5A, sizeof out);
  unit->GetSerialNumber(out, 50);
  // All 50 bytes become zero, so the caller gets an empty string and not its old contents.
  for (char c : out) EXPECT_EQ(c, 0);
  unit->Initialise();
  EXPECT_TRUE(controller->Moves().empty()) << "no configuration: nothing moved";
}

TEST_F(UnitTest, InitialiseHomesAndReturnsToItsGratingAndWavelength) {
  UseUnit();
  // Put the unit at 550 nm on grating 2, then start again as a new list
  // would, with the first home search still to run.
  ASSERT_EQ(driver->SetWavelength(500.0f), 0);
  ASSERT_EQ(driver->SetGrating(2), 0);
  ASSERT_EQ(driver->SetWavelength(550.0f), 0);
  // The position is only worth keeping once the drive has stopped.
  ASSERT_EQ(data.WaitForMotor(0), 0);
  const long before = controller->Position(0);
  // The drive was turned since; the first home search of a new driver
  // object looks for hole 2 within a short distance.
  controller->SetPosition(0, 479000);
  // The unit holds a raw pointer to the driver, so it goes first; the assignment below destroys
  // the old driver object.
  unit.reset();
  driver = std::make_unique<Corvella>(&i2c, false);
  unit = std::make_unique<TCorvella240iHardware>(driver.get());
  // Forgets the moves made so far, so that the searches counted below come from Initialise alone.
  controller->ClearMoves();

  unit->Initialise();
  int searches = 0;
  for (const spectrosim::EngineMove& m : controller->Moves())
    if (m.motor == 0 && m.searchMode != 0) ++searches;
  EXPECT_GT(searches, 0) << "the home search ran";
  EXPECT_EQ(data.WaitForMotor(0), 0);
  // Compared within one turn of the drive, so that a difference of whole turns does not matter.
  EXPECT_EQ(controller->Position(0) % spectrosim::kDriveTurn, before % spectrosim::kDriveTurn);
  // Index 1 is the driver's grating 2, chosen before the restart.
  EXPECT_EQ(unit->GetGratingInterface()->GetGrating(), 1);
  EXPECT_NEAR(unit->GetWavelengthInterface()->GetWavelength(), 550.0f, 0.05f);
}

TEST_F(UnitTest, UnitWithoutDriverObjectDoesNothing) {
  // With no driver the unit still hands out its adapters: the serial number comes back empty and
  // the operations throw code 1 instead of following the null pointer.
  TCorvella240iHardware empty(nullptr);
  empty.Initialise();
  char out[4] = {1, 1, 1, 1};
  empty.GetSerialNumber(out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ExceptionCode([&] { empty.GetWavelengthInterface()->GetWavelength(); }), 1);
  float focal = 0, deviation = 0, tilt = 0;
  EXPECT_EQ(ExceptionCode([&] { empty.GetEepromInterface()->GetOpticalParams(focal, deviation, tilt); }), 1);
}

}  // namespace
