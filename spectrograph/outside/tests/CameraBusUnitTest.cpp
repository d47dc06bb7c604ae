// The unit object on the camera library's bus, end to end: the stand-in
// libkelvo.so is loaded by name through the bridge, and its bus answers at
// 0x58 with a simulated unit behind the camera library's burst calls. USB
// lists stay empty (the libusb-1.0 stand-in has no chips attached).
#include <gtest/gtest.h>

#include <string>

#include "CorvellaI2CControl.h"
#include "KelvoClock.h"
#include "KelvoLibSimApi.h"
#include "PexarTolvane.h"
#include "SimUsb.h"

namespace {

char kDirectory[] = "/opt/kelvo/config";

class CameraBusUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimUsb_Reset();
    ASSERT_TRUE(api.Load()) << "the stand-in libkelvo.so must come first on LD_LIBRARY_PATH";
    api.reset();
  }
  void TearDown() override { SimUsb_Reset(); }

  KelvoLibSimApi api;
};

TEST_F(CameraBusUnitTest, UnitOnTheCameraBusOpensAndAnswersThroughTheCameraLibrary) {
  ASSERT_EQ(api.attach_outside_unit("VR120i"), 0);
  ASSERT_EQ(api.set_outside_answer("POSITION", "612.5000"), 0);
  TCorvellaI2CControl control(kDirectory);
  TI2CInterface* bus = control.GetSDKI2CInterface();
  ASSERT_NE(bus, nullptr);

  // Looking for the maker's own spectrographs read registers of the bus.
  const int registerTransfers = api.call_count("I2CWrite") + api.call_count("I2CRead");

  TPexarTolvane unit(bus);
  int count = -1;
  ASSERT_EQ(TPexarTolvaneCom(bus).GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 1) << "the bus unit and no USB device";

  ASSERT_EQ(unit.Open(0), 0u);
  EXPECT_EQ(unit.SystemType(), 2);
  EXPECT_EQ(api.outside_count("Hello"), 1) << "only the availability test greets a bus unit";
  EXPECT_EQ(api.outside_count("SYSTEMINFO?"), 1);

  float wavelength = 0;
  EXPECT_EQ(unit.Position(wavelength), 0u);
  EXPECT_FLOAT_EQ(wavelength, 612.5f);
  EXPECT_EQ(unit.MoveTo(700.25f), 0u);
  EXPECT_EQ(api.outside_count("MOVETO 700.2500"), 1);
  EXPECT_EQ(unit.Position(wavelength), 0u);
  EXPECT_FLOAT_EQ(wavelength, 700.25f);

  const int burstWrites = api.call_count("I2CBurstWrite");
  const int lines = api.outside_count("");
  EXPECT_EQ(burstWrites, lines) << "one camera-library transfer per protocol line";
  EXPECT_EQ(api.call_count("I2CBurstRead"), api.outside_reads());
  EXPECT_EQ(api.call_count("I2CWrite") + api.call_count("I2CRead"), registerTransfers)
      << "no register transfers for the unit";

  EXPECT_EQ(unit.Close(), 0u);
  EXPECT_EQ(api.outside_count("GOODBYE"), 1);
  EXPECT_FALSE(unit.IsOpen());
}

TEST_F(CameraBusUnitTest, WithoutAWorkingUnitAtTheAddressNothingIsFoundOnTheBus) {
  struct Case {
    const char* what;
    const char* model;
    const char* brokenSwitch;
  };
  const Case cases[] = {
      {"no unit attached", nullptr, nullptr},
      {"reads without the status byte", "VR600", "wrong-status-byte"},
      {"every transfer fails", "VR600", "failing-bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api.reset();
    ASSERT_EQ(api.attach_outside_unit(c.model), 0);
    if (c.brokenSwitch != nullptr) {
      ASSERT_EQ(api.set_outside_switch(c.brokenSwitch, 1), 0);
    }
    TCorvellaI2CControl control(kDirectory);
    TI2CInterface* bus = control.GetSDKI2CInterface();
    ASSERT_NE(bus, nullptr);
    int count = -1;
    ASSERT_EQ(TPexarTolvaneCom(bus).GetDeviceCount(count), 0u);
    EXPECT_EQ(count, 0);
    TPexarTolvane unit(bus);
    EXPECT_NE(unit.Open(0), 0u) << "index 0 falls back to USB, where nothing is listed";
    EXPECT_FALSE(unit.IsOpen());
    if (c.model != nullptr) {
      EXPECT_EQ(api.outside_count(""), 0);
    }
  }
}

TEST_F(CameraBusUnitTest, CameraLibraryWithoutACameraGivesNoBus) {
  ASSERT_EQ(api.attach_outside_unit("VR600"), 0);
  api.set_answer("Initialize", 20075);
  TCorvellaI2CControl control(kDirectory);
  EXPECT_EQ(control.GetSDKI2CInterface(), nullptr);
  int count = -1;
  ASSERT_EQ(TPexarTolvaneCom(control.GetSDKI2CInterface()).GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 0);
}

TEST_F(CameraBusUnitTest, FailedCameraTransferEndsTheExchangeWithAnIoError) {
  ASSERT_EQ(api.attach_outside_unit("VR600"), 0);
  TCorvellaI2CControl control(kDirectory);
  TPexarTolvane unit(control.GetSDKI2CInterface());
  ASSERT_EQ(unit.Open(0), 0u);
  int filter = 0;
  // The drain before the line takes one read, the line one write, the
  // first reply byte the next read: fail that one.
  api.fail_transfer(3, 20080);
  EXPECT_EQ(unit.GetFilter(filter), 4u);
  EXPECT_EQ(unit.GetFilter(filter), 0u) << "the next exchange passes over what was left of the broken one";
  EXPECT_EQ(filter, 1);
}

TEST_F(CameraBusUnitTest, UnendedLineOnTheCameraBusEndsAtTheReplyLimit) {
  KelvoUtility::TManualTimeScope manual;
  ASSERT_EQ(api.attach_outside_unit("VR600"), 0);
  TCorvellaI2CControl control(kDirectory);
  // Every bus read of the camera library takes a millisecond of library time.
  struct Slow : TI2CInterface {
    TI2CInterface* inner = nullptr;
    unsigned int Write(unsigned char d, unsigned char r, unsigned char v) override { return inner->Write(d, r, v); }
    unsigned int Read(unsigned char d, unsigned char r, unsigned char* v) override { return inner->Read(d, r, v); }
    unsigned int BurstWrite(unsigned char d, long n, const unsigned char* p) override {
      return inner->BurstWrite(d, n, p);
    }
    unsigned int BurstRead(unsigned char d, long n, unsigned char* p) override {
      KelvoUtility::AdvanceManualTime(1);
      return inner->BurstRead(d, n, p);
    }
  } slow;
  slow.inner = control.GetSDKI2CInterface();
  ASSERT_NE(slow.inner, nullptr);
  TPexarTolvane unit(&slow);
  ASSERT_EQ(unit.Open(0), 0u);
  ASSERT_EQ(api.set_outside_switch("unended-line", 1), 0);
  const uint64_t start = KelvoUtility::LibraryMilliseconds();
  EXPECT_EQ(unit.FilterHome(), 4u);
  // The drain before the line and the reading of the reply each end at
  // the limit.
  const uint64_t spent = KelvoUtility::LibraryMilliseconds() - start;
  EXPECT_GT(spent, 2 * PEXAR_REPLY_LIMIT_MS);
  EXPECT_LT(spent, 2 * PEXAR_REPLY_LIMIT_MS + 50);
}

}  // namespace
