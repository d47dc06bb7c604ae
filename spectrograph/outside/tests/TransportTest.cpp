// The two transports and the opening of a connection, against simulated
// units: behind USB-serial chips of the libusb-1.0 stand-in (reached through
// our serial kit and the real libftdi1) and on the camera bus at 0x58.
#include <gtest/gtest.h>

#include <libusb-1.0/libusb.h>

#include <memory>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoPlatformEmulation.h"
#include "PexarControlI2C.h"
#include "PexarControlUSB.h"
#include "PexarTolvaneCom.h"
#include "SerialKit.h"
#include "SimUsb.h"
#include "TolvaneBusDevice.h"
#include "TolvaneUnitModel.h"

namespace {

// The simulated USB side is global state, so it is emptied before and after each test.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { SimUsb_Reset(); }
  void TearDown() override { SimUsb_Reset(); }

  // The position among the USB devices follows the order of attaching, so tests attach the unit
  // they want at position 0 first. The return value is the device number that the SimUsb calls
  // take.
  int AttachUnit(TTolvaneUnitModel& unit, uint16_t vendor = 0x0403, uint16_t product = 0xD493) {
    SimUsbSerialPeer peer = unit.Peer();
    return SimUsb_AttachSerialChip(vendor, product, &peer);
  }

  TTolvaneUnitModel usb0, usb1, busUnit;
  TTolvaneBusDevice bus{&busUnit};
};

// With a bus unit present, index 0 goes to the bus, and the USB device gets neither a greeting nor
// a control request. The query confirms the route, since it is the bus unit that logs it.
TEST_F(TransportTest, IndexZeroPrefersTheBusUnitWithoutGreeting) {
  AttachUnit(usb0);
  TPexarTolvaneCom com(&bus);
  ASSERT_EQ(com.Open(0, false), 0u);
  EXPECT_TRUE(busUnit.Log().empty()) << "no greeting on the bus";
  EXPECT_TRUE(usb0.Log().empty());
  EXPECT_EQ(SimUsb_SerialControlLog(0, nullptr, 0), 0) << "USB device untouched";
  std::string reply;
  EXPECT_EQ(com.Query("GRATING", "", reply), 0u);
  EXPECT_EQ(reply, "1");
  EXPECT_EQ(busUnit.Log().back(), "GRATING?");
}

TEST_F(TransportTest, IndexZeroWithoutBusUnitOpensUsbDeviceZero) {
  AttachUnit(usb0);
  AttachUnit(usb1, 0x136E, 0x0017);
  // A missing bus interface and one whose transfers fail must lead to the same USB device. The log
  // is cleared in each round so that each opening has to show a greeting of its own.
  for (TI2CInterface* candidate : {static_cast<TI2CInterface*>(nullptr), static_cast<TI2CInterface*>(&bus)}) {
    bus.failing = true;
    usb0.ClearLog();
    TPexarTolvaneCom com(candidate);
    ASSERT_EQ(com.Open(0, false), 0u);
    ASSERT_EQ(usb0.Log().size(), 1u);
    EXPECT_EQ(usb0.Log()[0], "Hello");
    EXPECT_TRUE(usb1.Log().empty());
  }
}

TEST_F(TransportTest, UsbOpeningSetsUpTheChipAndGreets) {
  AttachUnit(usb0);
  AttachUnit(usb1, 0x0403, 0xD491);
  TPexarTolvaneCom com(&bus);
  // Index 1 means the second USB device even though a bus unit is present: the bus takes over
  // index 0 and does not shift the others.
  ASSERT_EQ(com.Open(1, false), 0u);
  EXPECT_EQ(usb1.Log(), std::vector<std::string>{"Hello"});
  EXPECT_TRUE(busUnit.Log().empty());
  std::vector<SimUsbSetup> log(32);
  const int n = SimUsb_SerialControlLog(1, log.data(), 32);
  ASSERT_GT(n, 0);
  log.resize(static_cast<size_t>(std::min(n, 32)));
  // Reset (request 0) first, a baud rate (request 3), and both purges last
  // before the greeting: receive then transmit.
  EXPECT_EQ(log.front().bRequest, 0);
  bool baud = false;
  for (const SimUsbSetup& s : log) baud = baud || s.bRequest == 3;
  EXPECT_TRUE(baud);
  ASSERT_GE(log.size(), 2u);
  // The purges travel as request 0, like the reset, and differ in wValue, so unequal values show
  // two different purges and not one sent twice.
  EXPECT_EQ(log[log.size() - 2].bRequest, 0);
  EXPECT_EQ(log.back().bRequest, 0);
  EXPECT_NE(log[log.size() - 2].wValue, log.back().wValue);
  std::string reply;
  EXPECT_EQ(com.Query("SYSTEMINFO", "", reply), 0u);
  EXPECT_EQ(reply, "KELVO,VR600,SN1,x,V2.7");
  EXPECT_EQ(com.Close(), 0u);
  EXPECT_FALSE(com.HasTransport());
  EXPECT_EQ(com.Close(), 3u);
}

TEST_F(TransportTest, OpeningSetsTheTimeouts) {
  struct Case {
    bool shortTimeouts;
    unsigned readMs, writeMs;
  } cases[] = {{true, 100, 100}, {false, 100000, 1000}};
  for (const Case& c : cases) {
    // The reset makes this round's unit device 0 again and drops the previous round's, whose model
    // has already been destroyed.
    SimUsb_Reset();
    TTolvaneUnitModel unit;
    const int device = AttachUnit(unit);
    TPexarTolvaneCom com(nullptr);
    ASSERT_EQ(com.Open(0, c.shortTimeouts), 0u);
    unsigned in = 0, out = 0;
    ASSERT_EQ(SimUsb_SerialBulkTimeouts(device, &in, &out), 0);
    EXPECT_EQ(in, c.readMs) << "the greeting's reply was read with them";
    EXPECT_EQ(out, c.writeMs);
    if (c.shortTimeouts) {
      EXPECT_EQ(com.RestoreLongTimeouts(), 0u);
      EXPECT_TRUE(com.IsAvailable());
      SimUsb_SerialBulkTimeouts(device, &in, &out);
      EXPECT_EQ(in, 100000u);
      EXPECT_EQ(out, 1000u);
    }
  }
}

TEST_F(TransportTest, UsbReadWithoutDataIsAnIoError) {
  TTolvaneUnitModel silent;
  silent.silent = true;
  AttachUnit(silent);
  TPexarTolvaneCom com(nullptr);
  // Short timeouts keep the wait for a silent unit to 100 ms a read instead of 100000. The
  // transport is kept despite the missing reply, so the query below gets as far as reading and
  // fails there with 4.
  ASSERT_EQ(com.Open(0, true), 0u);  // the greeting's failure is not reported here
  std::string reply = "kept";
  EXPECT_EQ(com.Query("POSITION", "", reply), 4u);
}

TEST_F(TransportTest, FailedOpeningAnswersInvalidHandle) {
  AttachUnit(usb0);
  // Whatever the kit reports, no handle is status 1, translated to 1.
  TPexarTolvaneCom com(nullptr);
  EXPECT_EQ(com.Open(3, false), 1u) << "no device at that position";
  SimUsb_SetOpenError(0, LIBUSB_ERROR_ACCESS);
  EXPECT_EQ(com.Open(0, false), 1u);
  FT_HANDLE handle = nullptr;
  // The kit tells a device that cannot be opened (3) from an absent one (2), but com.Open answers
  // 1 for both, so its callers cannot tell them apart by the code.
  EXPECT_EQ(FT_Open(0, &handle), 3u) << "the kit's own status";
  EXPECT_EQ(FT_Open(3, &handle), 2u);
  EXPECT_FALSE(com.HasTransport());
  EXPECT_TRUE(usb0.Log().empty());
}

TEST_F(TransportTest, CountingAddsTheBusUnit) {
  AttachUnit(usb0);
  AttachUnit(usb1, 0x136E, 0x0017);
  SimUsb_AttachSerialChip(0x1234, 0x5678, nullptr);  // foreign: not listed
  TPexarTolvaneCom com(&bus);
  int count = -1;
  EXPECT_EQ(com.GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 3);
  bus.failing = true;
  EXPECT_EQ(com.GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 2);
  TPexarTolvaneCom noBus(nullptr);
  EXPECT_EQ(noBus.GetDeviceCount(count), 0u);
  EXPECT_EQ(count, 2);
}

// The bus unit could still be counted, but a failed USB listing returns 4 without delivering a
// partial count of 1.
TEST_F(TransportTest, FailedListingLeavesTheCount) {
  AttachUnit(usb0);
  SimUsb_SetListError(LIBUSB_ERROR_IO);
  TPexarTolvaneCom com(&bus);
  int count = 7;
  EXPECT_EQ(com.GetDeviceCount(count), 4u);
  EXPECT_EQ(count, 7);
}

TEST_F(TransportTest, KitListsRegisteredPairsWithTheirIds) {
  AttachUnit(usb0);
  SimUsb_AttachSerialChip(0x1234, 0x5678, nullptr);
  AttachUnit(usb1, 0x136E, 0x0017);
  TPexarControlUSB usb;  // registers the pairs
  uint32_t count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), 0u);
  ASSERT_EQ(count, 2u);
  FT_DEVICE_LIST_INFO_NODE nodes[4] = {};
  // room goes in as the capacity of nodes and comes back as the number filled. Each id holds the
  // vendor in its upper 16 bits and the product in its lower, so 0x136E and 0x0017 give
  // 0x136E0017.
  uint32_t room = 4;
  ASSERT_EQ(FT_GetDeviceInfoList(nodes, &room), 0u);
  ASSERT_EQ(room, 2u);
  EXPECT_EQ(nodes[0].id, 0x0403D493u);
  EXPECT_EQ(nodes[1].id, 0x136E0017u);
  EXPECT_STREQ(nodes[1].serialNumber, "SIM0002");
  EXPECT_EQ(usb.GetDeviceIndex(), 1);
}

TEST_F(TransportTest, KitRefusesBadHandlesAndMasks) {
  AttachUnit(usb0);
  TPexarControlUSB usb;
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), 0u);
  uint32_t n = 0;
  char byte = 0;
  int bogus = 0;
  // The address of a plain int was never handed out by FT_Open, so the kit has to recognise its
  // own handles. A closed handle counts as unknown too, hence the 1 for the second FT_Close.
  EXPECT_EQ(FT_Read(&bogus, &byte, 1, &n), 1u);
  EXPECT_EQ(FT_Purge(handle, 1), 6u);
  EXPECT_EQ(FT_Purge(handle, 4 | 8), 0u);
  EXPECT_EQ(FT_ListDevices(&n, nullptr, 0), 17u);
  EXPECT_EQ(FT_Close(handle), 0u);
  EXPECT_EQ(FT_Close(handle), 1u);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
}

TEST_F(TransportTest, BusReadNeedsTheStatusByte) {
  TPexarControlI2C transport(&bus);
  char buffer[4];
  // The count starts at 9 so that a failed read has to set it to 0 itself.
  unsigned received = 9;
  bus.wrongStatusByte = true;
  EXPECT_EQ(transport.Read(buffer, 1, &received), 4u);
  EXPECT_EQ(received, 0u);
  EXPECT_FALSE(transport.IsAvailable());
  bus.wrongStatusByte = false;
  bus.failing = true;
  EXPECT_EQ(transport.Read(buffer, 1, &received), 4u);
  EXPECT_FALSE(TPexarControlI2C(nullptr).IsAvailable());
}

TEST_F(TransportTest, BusReadCountsBytesBeforeTheCarriageReturn) {
  TPexarControlI2C transport(&bus);
  // Without the echo, "ABCD" and its carriage return come first. The read asks for 15 bytes but
  // reports 4: the carriage return is stored in buffer[4] and left out of the count.
  busUnit.echo = TTolvaneUnitModel::eEchoMissing;
  busUnit.silent = false;
  // Queue raw bytes by sending a line whose echo is off and whose answer is
  // made of what we want to read back.
  busUnit.values["RAW"] = "ABCD";
  const uint8_t line[] = {'R', 'A', 'W', '?', 13};
  busUnit.Receive(line, sizeof line);
  unsigned char buffer[15];
  unsigned received = 0;
  EXPECT_EQ(transport.Read(buffer, 15, &received), 0u);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "ABCD");
  EXPECT_EQ(buffer[4], 13);
}

TEST_F(TransportTest, BusWriteDrainsTheRestOfAReplyFirst) {
  TPexarControlI2C transport(&bus);
  const uint8_t line[] = {'G', 'R', 'A', 'T', 'I', 'N', 'G', '?', 13};
  busUnit.Receive(line, sizeof line);  // the unit has "GRATING?\r1\rOK\r" pending
  unsigned received = 0;
  char c = 0;
  ASSERT_EQ(transport.Read(&c, 1, &received), 0u);
  EXPECT_EQ(c, 'G');
  // The one-byte read has left the transport in the middle of a line. The drain stops at the first
  // carriage return, seven characters and the CR making 8 reads, so the lines "1" and "OK" are not
  // part of it.
  const int readsBefore = bus.reads;
  std::string next = "FILTER?\r";
  unsigned written = 0;
  ASSERT_EQ(transport.Write(next.data(), static_cast<unsigned>(next.size()), &written), 0u);
  EXPECT_EQ(written, next.size());
  EXPECT_EQ(bus.reads - readsBefore, 8) << "RATING? and its CR drained one byte at a time";
  EXPECT_EQ(bus.writes, 1) << "the whole line in one transfer";
  EXPECT_EQ(busUnit.Log().back(), "FILTER?");
}

TEST_F(TransportTest, BusDrainOfAnEndlessLineEndsAtTheReplyLimit) {
  KelvoUtility::TManualTimeScope manual;
  busUnit.unendedLine = true;
  // Every bus read takes a millisecond of library time.
  struct Slow : TI2CInterface {
    TI2CInterface* inner;
    unsigned int Write(unsigned char, unsigned char, unsigned char) override { return 1; }
    unsigned int Read(unsigned char, unsigned char, unsigned char*) override { return 1; }
    unsigned int BurstWrite(unsigned char d, long n, const unsigned char* p) override { return inner->BurstWrite(d, n, p); }
    unsigned int BurstRead(unsigned char d, long n, unsigned char* p) override {
      // Under manual time the clock has to be moved by hand. Without this step the reply limit
      // would not pass and the endless line would be read for ever.
      KelvoUtility::AdvanceManualTime(1);
      return inner->BurstRead(d, n, p);
    }
  } slow;
  slow.inner = &bus;
  TPexarTolvaneCom slowCom(&slow);
  ASSERT_EQ(slowCom.Open(0, false), 0u);
  EXPECT_EQ(slowCom.Command("FILTERHOME"), 4u) << "the endless line ends with an I/O error";
  EXPECT_EQ(slowCom.Command("FILTERHOME"), 4u) << "and so does the drain before the next write";
}

}  // namespace
