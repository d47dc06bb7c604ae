// The driver object's detection, configuration loading and motor I/O on the
// simulated spectrograph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CorvellaBench.h"

namespace {

using spectrosim::TransferKind;

// The bench supplies the simulated device, its bus and the optional controller; the tests here
// either build their own Corvella on that bus or call UseEeprom and go through the bench's driver.
// Log checks follow a ClearLog, so that traffic from setting up does not count.
class DriverTest : public CorvellaBench {
 protected:
  // The loop runs to strlen inclusive, so the terminating zero is copied too. That matters when a
  // short text follows a long one: "KELVA" over "kelvo Technology" writes six bytes, and the zero
  // hides the " Technology" left behind it.
  void PutText(int offset, const char* text) {
    spectrosim::Page& page = sim.EepromPage(0);
    for (std::size_t i = 0; i <= std::strlen(text); ++i) page[static_cast<std::size_t>(offset) + i] = static_cast<uint8_t>(text[i]);
  }
};

TEST_F(DriverTest, DetectsTheMakersNameAndSerialPrefixWithoutRegardToCase) {
  controller = std::make_unique<spectrosim::SimSpectroController>(sim);
  Corvella driver(&i2c, false);
  // The pairs vary one field at a time: letter case, trailing text, a wrong last letter, a name
  // one letter short, a wrong serial prefix and a serial that ends inside the prefix. Detect and
  // QuickDetect have to agree on them.
  const struct {
    const char* name;
    const char* serial;
    bool detected;
  } cases[] = {{"KELVO", "vr1234", true},  {"kelvo Technology", "VR0042", true}, {"KELVA", "VR1234", false},
               {"KELV", "VR1234", false},  {"KELVO", "XR1234", false},         {"KELVO", "V", false}};
  for (const auto& c : cases) {
    PutText(1, c.name);
    PutText(31, c.serial);
    EXPECT_EQ(driver.Detect(), c.detected) << c.name << " " << c.serial;
    EXPECT_EQ(driver.QuickDetect(&i2c), c.detected) << c.name << " " << c.serial;
  }
  // A matching pair goes back first, as the last case left a serial that is refused anyway; the
  // false answer below can then come from the failed transfer alone.
  PutText(1, "KELVO");
  PutText(31, "VR1234");
  sim.FailTransfer(3, 20099);
  EXPECT_FALSE(driver.Detect()) << "a failed read is no spectrograph of ours";
}

// The length includes the terminating zero: 5 gives the four characters "VR00" and a zero. A
// length of 0 has no room even for that and answers 1.
TEST_F(DriverTest, SerialNumberHonoursTheCallersLength) {
  Corvella driver(&i2c, false);
  PutText(31, "VR00421234");
  char buffer[32];
  EXPECT_EQ(driver.QuickReadSerialNumber(buffer, 5), 0);
  EXPECT_STREQ(buffer, "VR00");
  EXPECT_EQ(driver.QuickReadSerialNumber(buffer, 30), 0);
  EXPECT_STREQ(buffer, "VR00421234");
  EXPECT_EQ(driver.QuickReadSerialNumber(buffer, 0), 1);
}

TEST_F(DriverTest, MissingFileStillBringsTheMotorInputsToIdle) {
  controller = std::make_unique<spectrosim::SimSpectroController>(sim, 23);
  Corvella driver(&i2c, false);
  EXPECT_EQ(driver.ReadSpectCfg("/nonexistent/spectrograph.ini"), 1);
  EXPECT_EQ(driver.controlAddress, 16);
  // The device at address 17 takes its command in the register number, so the registers of the
  // writes, in order, are the command sequence.
  std::vector<int> commands;
  for (const auto& t : sim.Log())
    if (t.kind == TransferKind::Write && t.address == 17) commands.push_back(t.reg);
  EXPECT_EQ(commands, (std::vector<int>{0x00, 0x80, 0xA0, 0x40, 0x60}));
  int steps = 0;
  EXPECT_EQ(driver.GetCurrentWaveSteps(&steps), 1);
  EXPECT_EQ(steps, Corvella::kUnknownPosition);
  float wavelength = 1;
  EXPECT_EQ(driver.SetWavelength(500), 5);
  EXPECT_EQ(driver.GetWavelength(&wavelength), 5);
  // With no configuration loaded the operations answer 5, but slit index 2 answers 1: the index is
  // checked before the configuration.
  EXPECT_EQ(driver.SetSlit(0, 100), 5);
  EXPECT_EQ(driver.SetSlit(2, 100), 1);
  EXPECT_EQ(driver.ResetWavelength(true), 5);
}

TEST_F(DriverTest, OlderEnginesTakeCommandBytesAsTwoByteBursts) {
  controller = std::make_unique<spectrosim::SimSpectroController>(sim, 22);
  Corvella driver(&i2c, false);
  // No configuration is read here, so the control address is set by hand before SendData uses the
  // bus.
  driver.controlAddress = 16;
  driver.motorControl[1].inputSelect = true;
  sim.ClearLog();
  EXPECT_EQ(driver.SendData(1), 0);
  ASSERT_FALSE(sim.Log().empty());
  EXPECT_EQ(sim.Log().back().kind, TransferKind::BurstWrite);
  EXPECT_EQ(sim.Log().back().count, 2);
  EXPECT_EQ(driver.SendData(5), 1);
  sim.FailDevice(17, 20099);
  EXPECT_EQ(driver.SendData(1), 1);
}

TEST_F(DriverTest, SensorsAreReadFromTheMotorsInputs) {
  UseEeprom();
  int state = -1;
  // Sensor 1 changes at position 0 of motor 1: -5 reads 0 and 0 reads 1. Sensor numbers other than
  // 1 and 2, such as 3, and motor 5 are refused with 1.
  controller->SetPosition(1, -5);
  EXPECT_EQ(driver->ReadSensorState(1, &state, 1), 0);
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(driver->motorControl[1].inputSelect);
  controller->SetPosition(1, 0);
  EXPECT_EQ(driver->ReadSensorState(1, &state, 1), 0);
  EXPECT_EQ(state, 1);
  controller->SetPosition(0, spectrosim::kHole2Begin);
  EXPECT_EQ(driver->ReadSensorState(2, &state, 0), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(driver->ReadSensorState(3, &state, 0), 1);
  EXPECT_EQ(driver->ReadSensorState(1, &state, 5), 1);
  sim.FailDevice(17, 20099);
  EXPECT_EQ(driver->ReadSensorState(1, &state, 1), 1);
}

TEST_F(DriverTest, DevicePresenceReadsEachDevicesBit) {
  UseEeprom();
  for (int kind = 0; kind <= 5; ++kind) EXPECT_TRUE(driver->DeviceExists(kind)) << kind;
  // Kind 5 is left out of this loop because it follows the attached accessory, which the model
  // switches separately below.
  for (int kind = 0; kind <= 4; ++kind) {
    controller->SetFitted(kind, false);
    EXPECT_FALSE(driver->DeviceExists(kind)) << kind;
  }
  controller->SetAccessoryAttached(false);
  EXPECT_FALSE(driver->DeviceExists(5));
  sim.ClearLog();
  EXPECT_FALSE(driver->DeviceExists(6));
  EXPECT_FALSE(driver->DeviceExists(7));
  EXPECT_FALSE(driver->DeviceExists(-1));
  EXPECT_TRUE(sim.Log().empty());
}

TEST_F(DriverTest, ShortDriveMovesGoInPiecesOfTen) {
  UseEeprom();
  const struct {
    int motor;
    int steps;
    int searchMode;
    // Below 30 steps the drive, motor 0, is cut up: 25 gives 10, 10 and 5, while 30 goes whole.
    // Motor 1 makes its 25 steps in one move. The first case passes search mode 3 to show that the
    // pieces drop it.
    std::vector<long> pieces;
  } cases[] = {{0, 25, 3, {10, 10, 5}}, {0, 20, 0, {10, 10}}, {0, 30, 0, {30}},
               {0, 10, 0, {10}},        {1, 25, 0, {25}},     {0, 11, 0, {10, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.motor << " " << c.steps);
    controller->ClearMoves();
    driver->motorControl[c.motor].forward = true;
    EXPECT_EQ(driver->Pulse(c.motor, c.steps, c.searchMode), 0);
    std::vector<long> pieces;
    for (const auto& m : controller->Moves()) {
      pieces.push_back(m.steps);
      EXPECT_EQ(m.searchMode, 0) << "pieces never search";
    }
    EXPECT_EQ(pieces, c.pieces);
  }
  sim.ClearLog();
  EXPECT_EQ(driver->Pulse(0, 0, 0), 1);
  EXPECT_EQ(driver->Pulse(5, 10, 0), 1);
  EXPECT_TRUE(sim.Log().empty());
}

TEST_F(DriverTest, SearchStopsAtTheSensorOrWhenItsDistanceIsUsedUp) {
  UseEeprom();
  controller->SetPosition(1, -5);
  driver->motorControl[1].forward = true;
  // Single steps until sensor 1 reads 1.
  EXPECT_EQ(driver->Search(1, 2, 100, 1), 0);
  EXPECT_EQ(controller->Position(1), 0);
  EXPECT_EQ(driver->Search(1, 2, 100, 1), 0) << "already there";
  driver->motorControl[1].forward = false;
  // The sensor reads 0 below position 0, so from 20 the motor needs at least 21 steps back. It
  // gets there although the distance passed is 0; the end position depends on the pieces, hence
  // the loose check.
  controller->SetPosition(1, 20);
  EXPECT_EQ(driver->Search(25, 1, 0, 1), 0) << "pieces, stopped by the stop register";
  EXPECT_LT(controller->Position(1), 0);
  controller->SetPosition(1, -500);
  driver->motorControl[1].forward = false;
  EXPECT_EQ(driver->Search(1, 2, 50, 1), 2) << "moving away from the sensor";
  EXPECT_EQ(driver->Search(1, 5, 50, 1), 1);
}

}  // namespace
