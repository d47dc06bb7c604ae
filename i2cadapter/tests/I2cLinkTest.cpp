/*
 * Drives the exported adapter calls against a simulated USB bus and checks both what the caller
 * gets back and what reached the bus. A test attaches devices, calls Initialize so that the
 * library lists them, opens adapters by index and sends transactions through the handles. The
 * simulation records the last setup packet, the transfer count and the live libusb objects, which
 * the tests compare with literal values. The library's state is shared by the whole process, so
 * the fixture runs Finalize both before and after each test.
 */
#include <gtest/gtest.h>

#include <libusb-1.0/libusb.h>

#include <climits>
#include <cstring>
#include <vector>

#include "SimUsb.h"
#include "i2clink.h"

// Defined in a C source file, so it needs C linkage here to be found by the linker; 0 means that
// every step worked.
extern "C" int CClientWriteReadBack(uint8_t index, uint8_t slave, uint16_t address, const uint8_t* bytes,
                                    uint16_t length);

namespace {

constexpr uint16_t kVendor = 0x0ABF;
constexpr uint16_t kProduct = 0x03ED;

// A caller-owned transaction record with room for `count` data bytes.
class Record {
 public:
  // Elements of uint16_t give the record the two-byte alignment its fields need. The division
  // rounds down, so one element is added: with 5 data bytes, 11 / 2 + 1 makes 6 elements, 12 bytes
  // for the 11 needed.
  Record(uint8_t type, uint8_t slave, uint16_t address, uint16_t count)
      : storage_((sizeof(UsbI2cTransfer) + count) / sizeof(uint16_t) + 1, 0) {
    get()->TransType = type;
    get()->SlaveAddr = slave;
    get()->MemoryAddr = address;
    get()->Count = count;
  }
  UsbI2cTransfer* get() { return reinterpret_cast<UsbI2cTransfer*>(storage_.data()); }
  std::vector<uint8_t> data() { return {get()->Data, get()->Data + get()->Count}; }
  // Leaves Count alone, so the bytes must not outnumber the count given to the constructor.
  void fill(const std::vector<uint8_t>& bytes) { std::memcpy(get()->Data, bytes.data(), bytes.size()); }

 private:
  std::vector<uint16_t> storage_;
};

SimUsbSetup LastSetup() {
  SimUsbSetup setup{};
  // The expectation does not stop the test; without a recorded transfer the caller gets the zeroed
  // setup.
  EXPECT_EQ(SimUsb_LastSetup(&setup), 0) << "no control transfer reached the bus";
  return setup;
}

// Every test starts from an empty simulated bus and a fresh device list, and
// must leave no libusb object behind.
class I2cLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading the library has already run Initialize, so its list and context are released before
    // the bus is reset. No list exists afterwards: a test has to attach its devices first and then
    // call Initialize.
    Finalize();
    SimUsb_Reset();
  }
  void TearDown() override {
    // Finalize also closes handles that a test left open, for example after a failed assertion, so
    // the counts below show what the library itself failed to release.
    Finalize();
    EXPECT_EQ(SimUsb_OpenHandles(), 0);
    EXPECT_EQ(SimUsb_ClaimedInterfaces(), 0);
    EXPECT_EQ(SimUsb_LiveDevices(), 0);
    EXPECT_EQ(SimUsb_LiveContexts(), 0);
  }
  // Attaches an adapter with a 256-byte memory at slave 0x50.
  static int AttachAdapter() {
    const int device = SimUsb_AttachDevice(kVendor, kProduct);
    // DeviceBehind reads from this slave address, so an adapter without it would fail the probe.
    SimUsb_AddSlave(device, 0x50, 256);
    return device;
  }
  // The device that received the latest transfer made through `handle`.
  static int DeviceBehind(int handle) {
    // A read of zero bytes changes no memory but still puts a setup packet on the bus. It replaces
    // the last recorded setup and counts as a transfer.
    Record probe(0, 0x50, 0, 0);
    EXPECT_EQ(DAPI_ReadI2c(handle, probe.get()), 0);
    return LastSetup().device;
  }
};

TEST_F(I2cLinkTest, WithoutAMatchingAdapterOpeningGivesMinusOne) {
  // Each device matches only one of the two identifiers, so neither may count as an adapter.
  // Initialize still reports 2, because it counts all listed USB devices.
  SimUsb_AttachDevice(kVendor, 0x03EE);
  SimUsb_AttachDevice(0x0ABE, kProduct);
  ASSERT_EQ(Initialize(), 2);
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 0), -1);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
}

TEST_F(I2cLinkTest, IndexCountsAdaptersInListingOrderByItsLowByte) {
  SimUsb_AttachDevice(0x1234, 0x0001);
  const int first = AttachAdapter();
  SimUsb_AttachDevice(kVendor, 0x0001);
  const int second = AttachAdapter();
  ASSERT_EQ(Initialize(), 4);

  struct Case {
    int index;
    int device;  // -1: no adapter
  };
  // The cast below keeps the low byte: 256 becomes 0 and 257 becomes 1, while 255 stays beyond the
  // two adapters. The other two devices on the bus must not shift the numbering.
  for (const Case& c : {Case{0, first}, Case{1, second}, Case{2, -1}, Case{255, -1}, Case{256, first},
                        Case{257, second}}) {
    SCOPED_TRACE(c.index);
    const int handle = DAPI_OpenDeviceInstance(nullptr, static_cast<uint8_t>(c.index));
    if (c.device < 0) {
      EXPECT_EQ(handle, -1);
      continue;
    }
    ASSERT_NE(handle, -1);
    EXPECT_EQ(SimUsb_ClaimedInterfaces(), 1);
    EXPECT_EQ(DeviceBehind(handle), c.device);
    EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
    EXPECT_EQ(SimUsb_ClaimedInterfaces(), 0);
    EXPECT_EQ(SimUsb_OpenHandles(), 0);
  }
}

TEST_F(I2cLinkTest, EachTransactionIsOneVendorControlTransfer) {
  AttachAdapter();
  Initialize();
  const int handle = DAPI_OpenDeviceInstance("adapter", 0);
  ASSERT_NE(handle, -1);

  struct Case {
    bool read;
    uint8_t type, slave;
    uint16_t address, count;
    uint8_t requestType;
    uint16_t value;
  };
  // The value holds the slave address in its high byte and the type in its low byte: 0x50 and 2
  // give 0x5002, and type 0xFF must leave the slave byte intact. Request types 0xC0 and 0x40
  // differ only in the direction bit, set for reads.
  for (const Case& c : {Case{true, 2, 0x50, 0x0012, 4, 0xC0, 0x5002}, Case{false, 2, 0x50, 0x0012, 4, 0x40, 0x5002},
                        Case{true, 0xFF, 0x50, 0x00FF, 1, 0xC0, 0x50FF}, Case{false, 0, 0x50, 0, 0, 0x40, 0x5000}}) {
    SCOPED_TRACE(testing::Message() << (c.read ? "read" : "write") << " type " << int(c.type));
    Record record(c.type, c.slave, c.address, c.count);
    const int result = c.read ? DAPI_ReadI2c(handle, record.get()) : DAPI_WriteI2c(handle, record.get());
    EXPECT_EQ(result, c.count);
    const SimUsbSetup setup = LastSetup();
    EXPECT_EQ(setup.bmRequestType, c.requestType);
    EXPECT_EQ(setup.bRequest, 0xF2);
    EXPECT_EQ(setup.wValue, c.value);
    EXPECT_EQ(setup.wIndex, c.address);
    EXPECT_EQ(setup.wLength, c.count);
    EXPECT_EQ(setup.timeout, 0u);
  }
  EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, ReadWithCountZeroSendsNoDataAndGivesZero) {
  AttachAdapter();
  Initialize();
  const int handle = DAPI_OpenDeviceInstance("adapter", 0);
  Record record(2, 0x50, 0x10, 0);
  // Zero is the successful byte count here, not an error, and the transfer still reaches the bus.
  EXPECT_EQ(DAPI_ReadI2c(handle, record.get()), 0);
  EXPECT_EQ(LastSetup().wLength, 0);
  EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, WritesReachTheSlaveMemoryAndReadsReturnIt) {
  const int device = AttachAdapter();
  Initialize();
  const int handle = DAPI_OpenDeviceInstance("adapter", 0);

  const std::vector<uint8_t> written{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  Record write(0, 0x50, 0xF0, static_cast<uint16_t>(written.size()));
  write.fill(written);
  EXPECT_EQ(DAPI_WriteI2c(handle, write.get()), 5);
  std::vector<uint8_t> stored(5);
  // Memory is inspected and preset directly on the bus, so an addressing mistake made alike in
  // reads and writes cannot cancel itself out.
  ASSERT_EQ(SimUsb_PeekSlave(device, 0x50, 0xF0, stored.data(), 5), 0);
  EXPECT_EQ(stored, written);

  const std::vector<uint8_t> preset{1, 2, 3};
  SimUsb_PokeSlave(device, 0x50, 0x20, preset.data(), 3);
  Record read(0, 0x50, 0x20, 3);
  EXPECT_EQ(DAPI_ReadI2c(handle, read.get()), 3);
  EXPECT_EQ(read.data(), preset);
  EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, PlainCClientWritesAndReadsBack) {
  AttachAdapter();
  Initialize();
  const uint8_t bytes[] = {9, 8, 7, 6, 5, 4, 3};
  EXPECT_EQ(CClientWriteReadBack(0, 0x50, 0x40, bytes, sizeof bytes), 0);
}

TEST_F(I2cLinkTest, TransferErrorsComeBackAsLibusbCodes) {
  const int device = AttachAdapter();
  Initialize();
  const int handle = DAPI_OpenDeviceInstance("adapter", 0);

  // No slave was added at 0x51, so the simulated adapter rejects both transfers.
  Record absentSlave(0, 0x51, 0, 2);
  EXPECT_EQ(DAPI_ReadI2c(handle, absentSlave.get()), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(DAPI_WriteI2c(handle, absentSlave.get()), LIBUSB_ERROR_PIPE);

  SimUsb_SetTransferError(device, LIBUSB_ERROR_TIMEOUT);
  Record record(0, 0x50, 0, 2);
  EXPECT_EQ(DAPI_ReadI2c(handle, record.get()), LIBUSB_ERROR_TIMEOUT);
  SimUsb_SetTransferError(device, LIBUSB_ERROR_NO_DEVICE);
  EXPECT_EQ(DAPI_WriteI2c(handle, record.get()), LIBUSB_ERROR_NO_DEVICE);
  // Two transfers to the absent slave and two with a set error make 4; a retry would raise the
  // count.
  EXPECT_EQ(SimUsb_TransferCount(), 4) << "a failed transfer is not retried";
  EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, FailedOpenGivesMinusOneAndLeavesNothingOpen) {
  const int device = AttachAdapter();
  Initialize();
  // The open fails before an interface is claimed or a table slot is taken, so there is nothing to
  // undo.
  SimUsb_SetOpenError(device, LIBUSB_ERROR_ACCESS);
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 0), -1);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
  EXPECT_EQ(SimUsb_ClaimedInterfaces(), 0);
}

TEST_F(I2cLinkTest, HandlesThatAreNotOpenAreRefused) {
  AttachAdapter();
  Initialize();
  const int closed = DAPI_OpenDeviceInstance("adapter", 0);
  ASSERT_EQ(DAPI_CloseDeviceInstance(closed), 1);
  // The freed slot is taken again, so this handle has the same number as the closed one, and
  // closing it leaves that number invalid once more.
  const int open = DAPI_OpenDeviceInstance("adapter", 0);
  ASSERT_NE(open, -1);
  ASSERT_EQ(DAPI_CloseDeviceInstance(open), 1);

  Record record(0, 0x50, 0, 1);
  // Handle 256 is within the table but its slot is empty; 257 and the extremes fail the range
  // check. Neither kind may reach the bus, hence the transfer count of 0.
  for (int handle : {-1, 0, open, open + 1, 256, 257, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(DAPI_ReadI2c(handle, record.get()), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(DAPI_WriteI2c(handle, record.get()), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(DAPI_CloseDeviceInstance(handle), -1);
  }
  EXPECT_EQ(SimUsb_TransferCount(), 0);
}

TEST_F(I2cLinkTest, NullRecordIsRefused) {
  AttachAdapter();
  Initialize();
  // The handle is valid, so the refusal can only come from the missing record.
  const int handle = DAPI_OpenDeviceInstance("adapter", 0);
  EXPECT_EQ(DAPI_ReadI2c(handle, nullptr), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(DAPI_WriteI2c(handle, nullptr), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(SimUsb_TransferCount(), 0);
  EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, AdaptersOpenAtOnceGetTheirOwnHandles) {
  const int first = AttachAdapter();
  const int second = AttachAdapter();
  Initialize();
  const int a = DAPI_OpenDeviceInstance("adapter", 0);
  const int b = DAPI_OpenDeviceInstance("adapter", 1);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_NE(a, b);
  EXPECT_EQ(DeviceBehind(b), second);
  EXPECT_EQ(DeviceBehind(a), first);
  EXPECT_EQ(DAPI_CloseDeviceInstance(a), 1);
  // Closing one handle empties its slot without moving the others, so the second handle still
  // leads to its own adapter.
  EXPECT_EQ(DeviceBehind(b), second);
  EXPECT_EQ(DAPI_CloseDeviceInstance(b), 1);
}

TEST_F(I2cLinkTest, FullHandleTableRefusesFurtherOpens) {
  AttachAdapter();
  Initialize();
  std::vector<int> handles;
  // The table counts opens rather than adapters, so one adapter opened 256 times fills it. The
  // next open succeeds in libusb and is closed again when no slot is free.
  for (int i = 0; i < 256; ++i) {
    handles.push_back(DAPI_OpenDeviceInstance("adapter", 0));
    ASSERT_NE(handles.back(), -1) << "open number " << i;
  }
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 0), -1);
  EXPECT_EQ(SimUsb_OpenHandles(), 256) << "the refused adapter is closed again";
  for (int handle : handles) EXPECT_EQ(DAPI_CloseDeviceInstance(handle), 1);
}

TEST_F(I2cLinkTest, FinalizeClosesHandlesStillOpenAndCanRunTwice) {
  AttachAdapter();
  AttachAdapter();
  Initialize();
  const int a = DAPI_OpenDeviceInstance("adapter", 0);
  ASSERT_NE(DAPI_OpenDeviceInstance("adapter", 1), -1);
  Finalize();
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
  EXPECT_EQ(SimUsb_LiveContexts(), 0);
  Finalize();
  Record record(0, 0x50, 0, 1);
  // The old number finds an empty slot, so the closed libusb handle is not used again.
  EXPECT_EQ(DAPI_ReadI2c(a, record.get()), LIBUSB_ERROR_INVALID_PARAM);
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 0), -1) << "no device list after Finalize";
}

TEST_F(I2cLinkTest, InitializeAgainSeesNewAdaptersAndKeepsOpenHandles) {
  const int first = AttachAdapter();
  ASSERT_EQ(Initialize(), 1);
  const int a = DAPI_OpenDeviceInstance("adapter", 0);
  // The second adapter is attached only after this, and it stays unknown until Initialize takes a
  // new list.
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 1), -1);

  const int second = AttachAdapter();
  ASSERT_EQ(Initialize(), 2);
  // The second call reuses the existing context, which the open handle still depends on.
  EXPECT_EQ(SimUsb_LiveContexts(), 1);
  const int b = DAPI_OpenDeviceInstance("adapter", 1);
  ASSERT_NE(b, -1);
  EXPECT_EQ(DeviceBehind(a), first);
  EXPECT_EQ(DeviceBehind(b), second);
  EXPECT_EQ(DAPI_CloseDeviceInstance(a), 1);
  EXPECT_EQ(DAPI_CloseDeviceInstance(b), 1);
}

TEST_F(I2cLinkTest, FailedListingIsReportedAndFindsNoAdapter) {
  AttachAdapter();
  SimUsb_SetListError(LIBUSB_ERROR_NO_MEM);
  // The negative code is passed through and no list is kept, so the open below finds no adapters
  // to index.
  EXPECT_EQ(Initialize(), LIBUSB_ERROR_NO_MEM);
  EXPECT_EQ(DAPI_OpenDeviceInstance("adapter", 0), -1);
}

}  // namespace
