// Which outside units count and which the maker-only unit object opens:
// simulated units on the camera bus and behind USB-serial chips of the
// libusb-1.0 stand-in, reached through our serial kit and the real libftdi1.
#include <gtest/gtest.h>

#include <string>

#include "KelvoOnlyPexarTolvane.h"
#include "SimUsb.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// Tests which simulated units are counted and which one opens at a given place. The fixture starts
// with a failing bus and an empty list of USB devices, so a test sees just the units it attaches
// or the bus it switches on. Units are told apart by the serial number in their system
// information, which a test reads back after opening. The plain object gives the count of all
// listed devices, while the maker-only object reads the maker name and passes over other units.
// Attaching order matters, since places follow the device list.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimUsb_Reset();
    bus.failing = true;  // no unit on the bus unless a test says so
  }
  void TearDown() override { SimUsb_Reset(); }

  int Attach(TTolvaneUnitModel& unit, const std::string& maker, const std::string& serial,
             uint16_t vendor = 0x0403, uint16_t product = 0xD493) {
    // Five comma-separated fields: maker "kelvo" and serial "U0" give "kelvo,VR600,U0,x,V2.7", and
    // Serial() reads the third one back.
    unit.systemInfo = maker + ",VR600," + serial + ",x,V2.7";
    SimUsbSerialPeer peer = unit.Peer();
    return SimUsb_AttachSerialChip(vendor, product, &peer);
  }
  int BaseCount() {
    int count = -1;
    EXPECT_EQ(TPexarTolvane(&bus).GetDeviceCount(count), 0u);
    return count;
  }
  // A failed query gives "?", so a comparison with the expected serial number fails and the
  // unfilled arrays are not read.
  std::string Serial(TPexarTolvane& unit) {
    char f[5][TPexarTolvane::kInfoFieldSize];
    if (unit.GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]) != 0) return "?";
    return f[2];
  }

  // The units must stand before the bus, because members are built in the order of declaration and
  // the bus takes the address of busUnit.
  TTolvaneUnitModel busUnit, usb0, usb1, usb2;
  TTolvaneBusDevice bus{&busUnit};
};

TEST_F(DiscoveryTest, BusUnitAloneIsPlaceZeroWithoutAMakerTest) {
  bus.failing = false;
  busUnit.systemInfo = "Another,VR600,BUS,x,V2.7";
  EXPECT_EQ(BaseCount(), 1);
  TKelvoOnly_PexarTolvane unit(&bus);
  ASSERT_EQ(unit.Open(0), 0u);
  EXPECT_EQ(Serial(unit), "BUS");
  TKelvoOnly_PexarTolvane second(&bus);
  EXPECT_EQ(second.Open(1), 2u);
  EXPECT_FALSE(second.IsOpen());
}

TEST_F(DiscoveryTest, MakerNameInAnyCaseOpensWithTheLongTimeouts) {
  const int device = Attach(usb0, "kelvo", "U0");
  EXPECT_EQ(BaseCount(), 1);
  TKelvoOnly_PexarTolvane unit(&bus);
  ASSERT_EQ(unit.Open(0), 0u);
  EXPECT_EQ(Serial(unit), "U0");
  unsigned in = 0, out = 0;
  ASSERT_EQ(SimUsb_SerialBulkTimeouts(device, &in, &out), 0);
  EXPECT_EQ(in, 100000u);
  EXPECT_EQ(out, 1000u);
}

TEST_F(DiscoveryTest, OtherMakersAndNearMissesAreClosedAndSkipped) {
  // "KELVO " has one blank too many and "KELV" one letter too few, so a comparison of a mere
  // prefix would be caught here.
  for (const char* maker : {"Another", "KELVO ", "KELV", ""}) {
    SCOPED_TRACE(maker);
    // SetUp runs once for the whole test, not for each pass. Without this reset the chip of the
    // pass before would stay listed and the count would be 2.
    SimUsb_Reset();
    TTolvaneUnitModel foreign;
    Attach(foreign, maker, "F");
    EXPECT_EQ(BaseCount(), 1) << "the plain count counts every listed device";
    TKelvoOnly_PexarTolvane unit(&bus);
    EXPECT_EQ(unit.Open(0), 2u);
    EXPECT_FALSE(unit.IsOpen());
    EXPECT_EQ(SimUsb_OpenHandles(), 0) << "the candidate was closed";
  }
}

TEST_F(DiscoveryTest, PlacesCountTheMakersUnitsInListOrder) {
  Attach(usb0, "KELVO", "U0");
  Attach(usb1, "Another", "F1", 0x0403, 0xD491);
  Attach(usb2, "Kelvo", "U2", 0x0403, 0xD491);
  TKelvoOnly_PexarTolvane unit(&bus);
  // U0 is place 0, F1 takes no place, and so U2 is place 1 although it is third in the list.
  ASSERT_EQ(unit.Open(1), 0u);
  EXPECT_EQ(Serial(unit), "U2");
  int count = -1;
  EXPECT_EQ(unit.GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 3) << "two maker units, and this object is open";
  TKelvoOnly_PexarTolvane third(&bus);
  EXPECT_EQ(third.Open(2), 2u);
}

TEST_F(DiscoveryTest, SmallUnitPairIsACandidateOnlyWithoutABusUnit) {
  Attach(usb0, "KELVO", "SMALL", 0x136E, 0x0017);
  TKelvoOnly_PexarTolvane alone(&bus);
  ASSERT_EQ(alone.Open(0), 0u);
  EXPECT_EQ(Serial(alone), "SMALL");
  alone.Close();

  bus.failing = false;
  // The opening above already talked to usb0, so the log has to be emptied before it can show that
  // the next attempt left the unit alone.
  usb0.ClearLog();
  TKelvoOnly_PexarTolvane withBus(&bus);
  EXPECT_EQ(withBus.Open(1), 2u);
  EXPECT_TRUE(usb0.Log().empty()) << "never opened";
}

TEST_F(DiscoveryTest, WithABusUnitListPositionZeroIsStillTheUsbDevice) {
  bus.failing = false;
  busUnit.systemInfo = "KELVO,VR600,BUS,x,V2.7";
  Attach(usb0, "KELVO", "U0");
  EXPECT_EQ(BaseCount(), 2);
  TKelvoOnly_PexarTolvane place0(&bus), place1(&bus);
  ASSERT_EQ(place0.Open(0), 0u);
  EXPECT_EQ(Serial(place0), "BUS");
  place0.Close();
  ASSERT_EQ(place1.Open(1), 0u);
  EXPECT_EQ(Serial(place1), "U0");
  EXPECT_EQ(usb0.Count("Hello"), 2) << "the greeting and the availability test of one opening";
}

TEST_F(DiscoveryTest, MakerCountAddsTheBusUnitAndSkipsOthers) {
  bus.failing = false;
  Attach(usb0, "KELVO", "U0");
  Attach(usb1, "Another", "F1");
  TKelvoOnly_PexarTolvane unit(&bus);
  int count = -1;
  EXPECT_EQ(unit.GetDeviceCount(count), 0u);
  // The bus unit gives 1, U0 gives 1 and F1 gives 0.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
}

TEST_F(DiscoveryTest, UnitsWithoutSystemInformationAreNotTheMakers) {
  Attach(usb0, "KELVO", "U0");
  // The maker name is right, but the query for it is refused, so it cannot be compared.
  usb0.errorTails["SYSTEMINFO"] = "E04";
  TKelvoOnly_PexarTolvane unit(&bus);
  EXPECT_EQ(unit.Open(0), 2u);
  EXPECT_FALSE(unit.IsOpen());
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
}

TEST_F(DiscoveryTest, NamesAndPairs) {
  EXPECT_EQ(TKelvoOnly_PexarTolvane::ToUpper("KeLvo"), "KELVO");
  EXPECT_TRUE(TKelvoOnly_PexarTolvane::Is600or400(0x0403, 0xD491));
  EXPECT_TRUE(TKelvoOnly_PexarTolvane::Is600or400(0x0403, 0xD493));
  EXPECT_FALSE(TKelvoOnly_PexarTolvane::Is600or400(0x0403, 0x6001));
  EXPECT_TRUE(TKelvoOnly_PexarTolvane::Is120(0x136E, 0x0017));
  EXPECT_FALSE(TKelvoOnly_PexarTolvane::Is120(0x0403, 0x0017));
}

}  // namespace
