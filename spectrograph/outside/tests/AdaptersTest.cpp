// An outside unit as a unit of the list: the hardware object with its
// accessory adapters, built on a unit object that is open on a simulated
// unit at the camera bus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvellaPexarStepTurret.h"
#include "PexarAdapters.h"
#include "PexarHardware.h"
#include "PexarTolvane.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// Drives the hardware object through its accessory interfaces and checks both the values returned
// and the command lines the simulated unit logged. The fixture prepares the unit's answers, and
// Build opens a device on the simulated bus and constructs the hardware object on it. Tests then
// change the unit's values, peripherals or gratings directly to steer later answers. Since Build
// writes the system information and clears the log, a test's counts start with the construction of
// the hardware object, not with the opening.
struct CountingClient : TDeviceClient {
  int calls = 0;
  void ServerChanged(TDeviceServer*) override { ++calls; }
};

// The bus points at the unit and the hardware object talks through the bus when it is destroyed,
// so unit is declared before bus and bus before hardware. TearDown ends the hardware while both
// are still there.
class AdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit.peripherals = "FILTER,FOCUS,SI1,SI2,SO1,EPD,EPS";
    unit.values["EXITPORT"] = "0";
    unit.values["ENTRANCEPORT"] = "0";
    std::fill(unit.eeprom.begin(), unit.eeprom.end(), 0);
    const std::string version = "1.3";
    // Puts the version text at byte 21 of an otherwise zeroed memory, so a zero follows its three
    // characters. The number of bytes read at construction depends on this version.
    std::copy(version.begin(), version.end(), unit.eeprom.begin() + 21);
  }
  // Builds the unit of the model with the firmware version.
  void Build(const std::string& model = "VR600", const std::string& firmware = "V2.7") {
    // Ends the previous hardware object first, so that its closing exchange is over before the
    // unit takes on new texts and another device opens on the same bus.
    hardware.reset();
    // The fields are maker, model, serial number, one the tests do not check, and firmware,
    // separated by commas.
    unit.systemInfo = "KELVO," + model + ",SN1,x," + firmware;
    auto* device = new TPexarTolvane(&bus);
    ASSERT_EQ(device->Open(0), 0u);
    // Forgets the exchanges of Open, so that the counts show what building the hardware object
    // sends.
    unit.ClearLog();
    // The device passes to the hardware object here and no test deletes it afterwards.
    hardware = std::make_unique<TPexarHardware>(device);
    tolvane = device;
  }
  void TearDown() override { hardware.reset(); }

  TTolvaneUnitModel unit;
  TTolvaneBusDevice bus{&unit};
  std::unique_ptr<TPexarHardware> hardware;
  // Borrowed from the hardware object and usable only until hardware is reset.
  TPexarTolvane* tolvane = nullptr;
};

TEST_F(AdaptersTest, BuildingReadsTheRecordAndTheSystemInformation) {
  unit.systemInfo = "";
  Build();
  EXPECT_EQ(unit.Count("SAVEINFO?"), 334) << "the byte image of 1.3, one exchange a byte";
  // A single query has to serve maker, model, serial number and firmware together.
  EXPECT_EQ(unit.Count("SYSTEMINFO?"), 1);
  EXPECT_STREQ(hardware->Maker(), "KELVO");
  EXPECT_STREQ(hardware->Model(), "VR600");
  EXPECT_STREQ(hardware->Firmware(), "V2.7");
  char serial[60];
  hardware->GetSerialNumber(serial, sizeof serial);
  EXPECT_STREQ(serial, "SN1");
}

// Two cuts apply: the whole answer ends at 127 characters and each text has its own limit. In the
// second case 12 characters up to the serial number, its 70 and the 3 of \",x,\" make 85, which
// leaves 42 of the 50 firmware characters. In the first case nothing is left for a firmware text.
TEST_F(AdaptersTest, LongSystemInformationIsCutToItsTexts) {
  struct Case {
    std::string answer, maker, serial, firmware;
  } cases[] = {
      // 127 characters: the maker's 90 are cut to 79.
      {std::string(90, 'M') + ",VR600," + std::string(30, 'S'), std::string(79, 'M'), std::string(30, 'S'), ""},
      // The serial number's 70 are cut to 49; the answer to 127.
      {"KELVO,VR600," + std::string(70, 'S') + ",x," + std::string(50, 'V'), "KELVO", std::string(49, 'S'),
       std::string(42, 'V')},
  };
  for (const Case& c : cases) {
    hardware.reset();
    auto* device = new TPexarTolvane(&bus);
    unit.systemInfo = "KELVO,VR600,SN1,x,V2.7";
    ASSERT_EQ(device->Open(0), 0u);
    // Changed only after Open, so the opening sees an ordinary answer and the long one meets the
    // hardware object alone.
    unit.systemInfo = c.answer;
    hardware = std::make_unique<TPexarHardware>(device);
    EXPECT_EQ(std::string(hardware->Maker()), c.maker);
    char text[60] = {};
    hardware->GetSerialNumber(text, sizeof text);
    EXPECT_EQ(std::string(text), c.serial);
    EXPECT_EQ(std::string(hardware->Firmware()), c.firmware);
  }
}

// Of these models only VR120i lacks the accessory port. An unfamiliar model still gets the port,
// though its number reads as Unknown, and VR600/400 is shortened to VR600.
TEST_F(AdaptersTest, ModelDecidesTheAccessoryPortAndTheModelNumber) {
  struct Case {
    const char* model;
    const char* number;
    bool port;
  } cases[] = {{"VR120i", "VR120i", false}, {"VR600/400", "VR600", true}, {"VR400", "VR400", true},
               {"Other", "Unknown", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Build(c.model);
    EXPECT_EQ(hardware->GetAccessoryInterface()->IsPresent(), c.port);
    const char* number = nullptr;
    hardware->Spectrograph()->GetModelNumber(number);
    EXPECT_STREQ(number, c.number);
    EXPECT_FALSE(hardware->GetShutterInterface()->IsPresent());
  }
}

TEST_F(AdaptersTest, WavelengthAdapterHearsOfGratingMoves) {
  Build();
  CountingClient client;
  hardware->GetWavelengthInterface()->Connect(&client);
  // Gratings count from 0 in the interface and from 1 on the wire, so 1 is sent as 2. The client
  // is connected to the wavelength adapter, yet the grating move must reach it.
  hardware->GetGratingInterface()->SetGrating(1);
  EXPECT_EQ(unit.Count("GRATING 2"), 1);
  EXPECT_EQ(client.calls, 2) << "busy on and off";
  hardware->GetWavelengthInterface()->Disconnect(&client);
  // A device without a bus is enough here, since only the identity of the created objects is
  // checked.
  TPexarFactory factory(new TPexarTolvane(nullptr));
  ISpectrographWavelength* wavelength = factory.CreateWavelength();
  ISpectrographGrating* grating = factory.CreateGrating();
  EXPECT_EQ(factory.CreateGrating(), grating) << "one grating adapter";
  EXPECT_EQ(factory.CreateCorvella(), factory.GetSpectrograph());
  // The adapters are the caller's to delete. The repeated CreateGrating and CreateCorvella calls
  // returned objects already held, so each object is deleted once.
  delete wavelength;
  delete grating;
  delete factory.GetSpectrograph();
}

TEST_F(AdaptersTest, FilterNumbersAndAbsence) {
  Build();
  ISpectrographFilter* filter = hardware->GetFilterInterface();
  ASSERT_TRUE(filter->IsPresent());
  filter->SetFilter(0);
  EXPECT_EQ(unit.Count("FILTER 1"), 1);
  // The same shift applies on reading: the unit's 6 is filter 5 in the interface.
  unit.values["FILTER"] = "6";
  EXPECT_EQ(filter->GetFilter(), 5);
  filter->SetFilterInfo(0, "Filter");
  // Room for three letters and the terminator.
  char text[4];
  filter->GetFilterInfo(0, text, sizeof text);
  EXPECT_STREQ(text, "Fil") << "the label cut to the buffer";
  // Removed after building, which shows that presence follows the unit's present list and not one
  // kept from construction.
  unit.peripherals = "SI1";
  unit.ClearLog();
  EXPECT_FALSE(filter->IsPresent());
  filter->SetFilter(2);
  // An absent filter reads as 0 and its setter sends nothing; neither call throws.
  EXPECT_EQ(filter->GetFilter(), 0);
  EXPECT_EQ(unit.Count("FILTER "), 0);
  EXPECT_FALSE(hardware->GetFocusMirrorInterface()->IsPresent());
  EXPECT_EQ(hardware->GetFocusMirrorInterface()->GetFocusMirrorMaxSteps(), 0);
}

TEST_F(AdaptersTest, SlitPositionsDriveTheUnitsSlits) {
  Build();
  ISpectrographSlit* second = hardware->GetSlitInterface(ISpectrographSlit::SecondInputSlit);
  ASSERT_TRUE(second->IsPresent()) << "present by SI2";
  // The second input slit is number 4 on the wire. The width is cut to whole units, not rounded:
  // 350.9 goes out as 350 and reads back as 350.
  second->SetSlit(350.9f);
  EXPECT_EQ(unit.Count("SLIT_WIDTH 4, 350"), 1);
  EXPECT_FLOAT_EQ(second->GetSlit(), 350.0f);
  EXPECT_FALSE(hardware->GetSlitInterface(ISpectrographSlit::SecondOutputSlit)->IsPresent()) << "SO2 not listed";
  // A position value of 4 is refused by the constructor itself, so no adapter comes into being.
  EXPECT_THROW(TCorvellaPexarSlit(tolvane, static_cast<ISpectrographSlit::TSlitPosition>(4)), TCorvellaException);
  EXPECT_EQ(second->GetSlitStep(), -999999);
}

TEST_F(AdaptersTest, SlitModesNeedFirmwareTwoSeven) {
  Build("VR600", "V2.6");
  ISpectrographSlit* slit = hardware->GetSlitInterface(ISpectrographSlit::InputSlit);
  // Written as try and catch because the exception's code is checked as well as its type.
  try {
    slit->GetSlitMode();
    FAIL() << "no slit modes before 2.7";
  } catch (const TCorvellaException& e) {
    EXPECT_EQ(e.code, 9);
  }
  EXPECT_THROW(slit->SetSlitMode("AUTO"), TCorvellaException);
}

TEST_F(AdaptersTest, FlipperPortsAndLimits) {
  Build();
  ISpectrographFlipper* exit = hardware->GetFlipperInterface(ISpectrographFlipper::ExitFlipper);
  ISpectrographFlipper* entrance = hardware->GetFlipperInterface(ISpectrographFlipper::EntranceFlipper);
  float low = 0, high = 0;
  EXPECT_TRUE(exit->GetCCDLimits(ISpectrographFlipper::Port0, low, high));
  EXPECT_FLOAT_EQ(low, 180.0f);
  EXPECT_FLOAT_EQ(high, 1000.0f);
  // The result is false for port 1, yet both limits are still filled in.
  EXPECT_FALSE(exit->GetCCDLimits(ISpectrographFlipper::Port1, low, high));
  EXPECT_FLOAT_EQ(low, 0.0f);
  EXPECT_FLOAT_EQ(high, 2000.0f);
  exit->SetFlipperPort(ISpectrographFlipper::Port1);
  EXPECT_EQ(unit.Count("EXITPORT 1"), 1);
  // Moving the flipper must also change the exit port that the step turret works with.
  EXPECT_EQ(hardware->Spectrograph()->GetStepTurret()->CurrentExitPort(), 1);
  EXPECT_EQ(exit->GetPort(), ISpectrographFlipper::Port1);
  try {
    entrance->GetPort();
    FAIL() << "no entrance flipper listed";
  } catch (const TCorvellaException& e) {
    EXPECT_EQ(e.code, 1);
  }
  // With the entrance flipper now listed, the limits still fail, but with -1 in place of the 1
  // that stands for a missing flipper.
  unit.peripherals = "IPD,IPS";
  try {
    entrance->GetCCDLimits(ISpectrographFlipper::Port0, low, high);
    FAIL();
  } catch (const TCorvellaException& e) {
    EXPECT_EQ(e.code, -1);
  }
}

TEST_F(AdaptersTest, AccessoryLinesOnThePortRegister) {
  Build();
  ISpectrographAccessory* port = hardware->GetAccessoryInterface();
  unit.values["PORT_INPUT"] = "53";
  port->SetAccessory(2, true);
  EXPECT_EQ(unit.Count("PORT_OUTPUT 7"), 1);
  unit.values["PORT_INPUT"] = "18";  // bits 1 and 4
  EXPECT_TRUE(port->GetAccessoryState(3));
  EXPECT_TRUE(port->GetAccessoryState(0));
  EXPECT_FALSE(port->GetAccessoryState(1));
  unit.values["PORT_INPUT"] = "2";
  EXPECT_FALSE(port->GetAccessoryState(0));
  unit.ClearLog();
  port->SetAccessory(3, true);
  EXPECT_TRUE(unit.Log().empty()) << "only lines 0 to 2 are outputs";
  // An error answer must surface as an exception and not pass for a line that is off.
  unit.errorTails["PORT_INPUT"] = "E04";
  EXPECT_THROW(port->GetAccessoryState(0), TCorvellaException);
}

TEST_F(AdaptersTest, WaveToStepsEnableChoosesTheMove) {
  Build();
  ISpectrographWavelength* wavelength = hardware->GetWavelengthInterface();
  tolvane->SetWaveToStepsEnable(0);
  wavelength->SetWavelength(500.0f);
  EXPECT_EQ(unit.Count("MOVETO 500.0000"), 1);
  EXPECT_EQ(unit.Count("Step_abs"), 0);
  tolvane->SetWaveToStepsEnable(1);
  wavelength->SetWavelength(600.0f);
  EXPECT_EQ(unit.Count("Step_abs"), 1);
  // Still the one from the first move, so the second move went by steps alone.
  EXPECT_EQ(unit.Count("MOVETO"), 1);
  EXPECT_FLOAT_EQ(wavelength->GetWavelength(), 600.0f) << "the wavelength kept in the record";
}

TEST_F(AdaptersTest, DispersionAroundTheWavelength) {
  Build();
  ISpectrographWavelength* wavelength = hardware->GetWavelengthInterface();
  float low = 0, high = 0;
  wavelength->GetDispersionAt(640.0f, low, high, 0, 0, 1024);
  EXPECT_FLOAT_EQ(low, 590.0f);
  EXPECT_FLOAT_EQ(high, 690.0f);
  // Only the first pixel changes, from 0 to 1024. The range of 100 across 1024 pixels puts pixel
  // 1024 at 590 + 100 = 690, so low meets high.
  wavelength->GetDispersionAt(640.0f, low, high, 0, 1024, 1024);
  EXPECT_FLOAT_EQ(low, 690.0f);
  EXPECT_FLOAT_EQ(high, 690.0f);
  EXPECT_EQ(wavelength->GetCurrentWaveStepPosition(), -999999);
}

TEST_F(AdaptersTest, ShutterIsNeverThere) {
  Build();
  ISpectrographShutter* shutter = hardware->GetShutterInterface();
  const std::vector<std::function<void()>> calls = {
      [&] { shutter->SetExternalShutter(1); },     [&] { shutter->GetExternalShutter(); },
      [&] { shutter->IsExternalModePossible(1); }, [&] { shutter->SetInternalShutter(1); },
      [&] { shutter->GetInternalShutter(); },      [&] { shutter->InternalShutterAvailable(); },
      [&] { shutter->LoadShutterValues(); },       [&] { shutter->ExternalChange(); },
  };
  for (size_t n = 0; n < calls.size(); ++n) {
    try {
      calls[n]();
      // Does not leave the test as FAIL would, so the remaining calls are still tried.
      ADD_FAILURE() << "call " << n;
    } catch (const TCorvellaException& e) {
      EXPECT_EQ(e.code, 1) << "call " << n;
    }
  }
}

// The two adapters differ in range: with four gratings listed, index 3 is refused by the grating
// adapter but answered by the EEPROM adapter, which in turn refuses 16 and -1. Where blaze is
// checked after a refusal, it has been set to an empty text, so the caller's earlier pointer does
// not survive.
TEST_F(AdaptersTest, GratingsBeyondTheBlazeTextsAreRefused) {
  Build("VR120i");
  unit.gratings = "Gratings,1200,500,G1,600,750,G2,300,1000,G3,150,1500,G4";
  ISpectrographGrating* grating = hardware->GetGratingInterface();
  float lines = 0, home = 0, offset = 0;
  const char* blaze = "unset";
  grating->GetGratingInfo(2, lines, blaze, home, offset);
  EXPECT_FLOAT_EQ(lines, 300.0f);
  EXPECT_STREQ(blaze, "1000");
  blaze = "unset";
  EXPECT_THROW(grating->GetGratingInfo(3, lines, blaze, home, offset), TCorvellaException);
  EXPECT_STREQ(blaze, "");
  ISpectrographEEPROM* eeprom = hardware->GetEepromInterface();
  eeprom->GetGratingInfo(3, lines, blaze);
  EXPECT_FLOAT_EQ(lines, 150.0f);
  EXPECT_STREQ(blaze, "1500");
  blaze = "unset";
  EXPECT_THROW(eeprom->GetGratingInfo(16, lines, blaze), TCorvellaException);
  EXPECT_STREQ(blaze, "");
  EXPECT_THROW(eeprom->GetGratingInfo(-1, lines, blaze), TCorvellaException);
}

TEST_F(AdaptersTest, DestroyingWritesBackAChangedRecordAndCloses) {
  Build("VR120i");
  unit.configData[1] = "old";
  // Changes the record held by the device object; the unit's copy is expected to follow when the
  // hardware object is destroyed.
  tolvane->SetIDString("changed");
  unit.ClearLog();
  hardware.reset();
  EXPECT_EQ(unit.configData[1], "changed");
  EXPECT_EQ(unit.Count("GOODBYE"), 1);
}

}  // namespace
