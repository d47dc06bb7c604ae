// The libusb-1.0 stand-in through the libusb calls a library makes and its
// control side: the listed devices and their descriptors, the adapter's I2C
// request on its slave memories, the serial chip's bytes to and from its
// peer, injected failures, and the count of every object still held.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SimUsb.h"

namespace {

constexpr uint8_t kVendorIn = LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kVendorOut = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kI2cRequest = 0xF2;

// Gives each test an empty bus and a context, and afterwards checks that contexts, devices and
// handles have all been released.
class SimUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated bus is one per process, so devices and errors left by an earlier test are
    // cleared first.
    SimUsb_Reset();
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
  }
  void TearDown() override {
    // Handles go before the context they were opened in. This also runs after a failed ASSERT in
    // the test body, so that handles from Open do not upset the counts.
    for (libusb_device_handle* h : open) libusb_close(h);
    libusb_exit(context);
    SimUsb_Reset();
    // The reset above does not touch these counters, so a leaked object still shows here. A leak
    // would also carry over into the next test's counts.
    EXPECT_EQ(SimUsb_LiveContexts(), 0);
    EXPECT_EQ(SimUsb_LiveDevices(), 0);
    EXPECT_EQ(SimUsb_OpenHandles(), 0);
  }

  // Opens the device at the index of the list; the list is released.
  libusb_device_handle* Open(size_t index) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    // The comparison is signed, so a negative error code from the listing counts as "no such
    // device" and list is not read.
    if (count > static_cast<ssize_t>(index) && libusb_open(list[index], &handle) == LIBUSB_SUCCESS)
      open.push_back(handle);
    // Freed with its references even when the open was refused; on success the handle's own
    // reference keeps the device alive. After a failed listing there is nothing to free.
    if (count >= 0) libusb_free_device_list(list, 1);
    return handle;
  }

  libusb_context* context = nullptr;
  // Handles that TearDown closes. A test that calls libusb_open itself has to close its handle
  // itself.
  std::vector<libusb_device_handle*> open;
};

TEST_F(SimUsbTest, DevicesAreListedInOrderAndEveryObjectIsCountedUntilReleased) {
  SimUsb_AttachDevice(0x0403, 0xC631);
  SimUsb_AttachSerialChip(0x0403, 0x6001, nullptr);
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(context, &list), 2);
  // The entry after the last device is the null that ends the list.
  EXPECT_EQ(list[2], nullptr);
  libusb_device_descriptor adapter{}, chip{};
  ASSERT_EQ(libusb_get_device_descriptor(list[0], &adapter), LIBUSB_SUCCESS);
  ASSERT_EQ(libusb_get_device_descriptor(list[1], &chip), LIBUSB_SUCCESS);
  EXPECT_EQ(adapter.idProduct, 0xC631);
  EXPECT_EQ(adapter.bDeviceClass, LIBUSB_CLASS_VENDOR_SPEC);
  EXPECT_EQ(chip.idProduct, 0x6001);
  EXPECT_EQ(chip.bcdDevice, 0x0600);
  // Addresses are the device numbers 0 and 1 plus one.
  EXPECT_EQ(libusb_get_device_address(list[0]), 1);
  EXPECT_EQ(libusb_get_device_address(list[1]), 2);
  EXPECT_EQ(SimUsb_LiveDevices(), 2);

  libusb_device_handle* handle = nullptr;
  ASSERT_EQ(libusb_open(list[1], &handle), LIBUSB_SUCCESS);
  // The adapter's object loses its only reference and goes. The chip's drops from 2 to 1, the one
  // held by the handle.
  libusb_free_device_list(list, 1);
  EXPECT_EQ(SimUsb_LiveDevices(), 1) << "the open handle keeps its device";
  unsigned char text[32];
  EXPECT_GT(libusb_get_string_descriptor_ascii(handle, chip.iSerialNumber, text, sizeof text), 0);
  // The chip was attached second, so its number is 1 and the serial string is built from that.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "SIM0001");
  EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 7, text, sizeof text), LIBUSB_ERROR_PIPE);
  ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
  // The second claim of the same interface succeeds without being counted, so the total stays 1.
  ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
  EXPECT_EQ(SimUsb_ClaimedInterfaces(), 1);
  // Interface 1 was not claimed, and the refusal must leave the claim on interface 0 in place.
  EXPECT_EQ(libusb_release_interface(handle, 1), LIBUSB_ERROR_NOT_FOUND);
  EXPECT_EQ(SimUsb_OpenHandles(), 1);
  // Closing drops the claim still held and the last reference to the device.
  libusb_close(handle);
  EXPECT_EQ(SimUsb_ClaimedInterfaces(), 0);
  EXPECT_EQ(SimUsb_OpenHandles(), 0);
  EXPECT_EQ(SimUsb_LiveDevices(), 0);
}

TEST_F(SimUsbTest, TheAdapterCarriesI2CTransfersToItsSlaveMemories) {
  const int device = SimUsb_AttachDevice(0x0403, 0xC631);
  ASSERT_EQ(SimUsb_AddSlave(device, 0x50, 64), 0);
  // No device has this number, so the slave is refused.
  EXPECT_EQ(SimUsb_AddSlave(device + 5, 0x50, 64), -1);
  libusb_device_handle* h = Open(0);
  ASSERT_NE(h, nullptr);

  unsigned char written[4] = {1, 2, 3, 4};
  // 0x50 << 8 is 0x5000, with the slave address in the high byte. The write covers bytes 10 to 13,
  // which are then read back past the USB side.
  EXPECT_EQ(libusb_control_transfer(h, kVendorOut, kI2cRequest, 0x50 << 8, 10, written, 4, 250), 4);
  unsigned char memory[4] = {};
  ASSERT_EQ(SimUsb_PeekSlave(device, 0x50, 10, memory, 4), 0);
  EXPECT_EQ(std::memcmp(memory, written, 4), 0);
  const unsigned char poked[2] = {0xAA, 0x55};
  // Bytes 62 and 63 are the last two of the 64, so this range and the read after it end exactly at
  // the limit.
  ASSERT_EQ(SimUsb_PokeSlave(device, 0x50, 62, poked, 2), 0);
  unsigned char read[2] = {};
  EXPECT_EQ(libusb_control_transfer(h, kVendorIn, kI2cRequest, 0x50 << 8, 62, read, 2, 250), 2);
  EXPECT_EQ(read[0], 0xAA);
  EXPECT_EQ(read[1], 0x55);
  SimUsbSetup setup{};
  // The latest control transfer is the read, not the write before it.
  ASSERT_EQ(SimUsb_LastSetup(&setup), 0);
  EXPECT_EQ(setup.bmRequestType, kVendorIn);
  EXPECT_EQ(setup.wValue, 0x5000);
  EXPECT_EQ(setup.wIndex, 62);
  EXPECT_EQ(setup.timeout, 250u);
  EXPECT_EQ(setup.device, device);

  // What the firmware does not acknowledge stalls.
  struct Case {
    const char* name;
    uint8_t type, request;
    uint16_t value, index, length;
  };
  // Each case differs from a valid read in one respect. The second starts on the last byte but
  // asks for two: 63 + 2 is one past the 64 there are. The last lacks the vendor bit in its
  // request type.
  const Case stalls[] = {
      {"absent slave", kVendorIn, kI2cRequest, 0x51 << 8, 0, 1},
      {"past the memory's end", kVendorIn, kI2cRequest, 0x50 << 8, 63, 2},
      {"another request", kVendorIn, 0xF3, 0x50 << 8, 0, 1},
      {"a standard request", LIBUSB_ENDPOINT_IN, kI2cRequest, 0x50 << 8, 0, 1},
  };
  for (const Case& c : stalls) {
    unsigned char byte = 0;
    EXPECT_EQ(libusb_control_transfer(h, c.type, c.request, c.value, c.index, &byte, c.length, 250), LIBUSB_ERROR_PIPE)
        << c.name;
  }
  // The control side applies the same range check as the transfers.
  EXPECT_EQ(SimUsb_PeekSlave(device, 0x50, 63, memory, 2), -1);
  // Two transfers that worked and four that stalled; refused ones count too, while the peek and
  // poke calls do not.
  EXPECT_EQ(SimUsb_TransferCount(), 2 + 4);
}

TEST_F(SimUsbTest, InjectedErrorsFailListingOpeningAndTransfersUntilCleared) {
  const int device = SimUsb_AttachDevice(0x0403, 0xC631);
  const int chip = SimUsb_AttachSerialChip(0x0403, 0x6001, nullptr);
  SimUsb_AddSlave(device, 0x50, 8);
  SimUsb_SetListError(LIBUSB_ERROR_NO_MEM);
  libusb_device** list = nullptr;
  EXPECT_EQ(libusb_get_device_list(context, &list), LIBUSB_ERROR_NO_MEM);
  SimUsb_SetListError(0);
  SimUsb_SetOpenError(device, LIBUSB_ERROR_ACCESS);
  // The listing works and only the open fails. The list is still released, which the counts in
  // TearDown confirm.
  EXPECT_EQ(Open(0), nullptr);
  SimUsb_SetOpenError(device, 0);
  libusb_device_handle* h = Open(0);
  ASSERT_NE(h, nullptr);
  libusb_device_handle* serial = Open(1);
  ASSERT_NE(serial, nullptr);
  // Set after both handles were opened, to show that the error reaches handles already in use.
  // Each device gets its own code, so a mix-up between them would show.
  SimUsb_SetTransferError(device, LIBUSB_ERROR_IO);
  SimUsb_SetTransferError(chip, LIBUSB_ERROR_TIMEOUT);
  unsigned char bytes[64] = {};
  int transferred = 0;
  EXPECT_EQ(libusb_control_transfer(h, kVendorIn, kI2cRequest, 0x50 << 8, 0, bytes, 1, 250), LIBUSB_ERROR_IO);
  // Null data is accepted with a length of 0, so what comes back is the injected error and not a
  // complaint about the parameters.
  EXPECT_EQ(libusb_control_transfer(serial, kVendorOut, 0x00, 0, 0, nullptr, 0, 250), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(libusb_bulk_transfer(serial, 0x81, bytes, 64, &transferred, 250), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(transferred, 0);
  SimUsb_SetTransferError(device, 0);
  SimUsb_SetTransferError(chip, 0);
  // The same handles work again once the errors are cleared, without reopening.
  EXPECT_EQ(libusb_control_transfer(h, kVendorIn, kI2cRequest, 0x50 << 8, 0, bytes, 1, 250), 1);
  EXPECT_EQ(libusb_bulk_transfer(serial, 0x81, bytes, 64, &transferred, 250), LIBUSB_SUCCESS);
}

// The far side of the serial chip: a line in, an answer out.
struct EchoPeer {
  std::string received;
  std::string toSend;
  static void Received(void* context, const uint8_t* data, uint32_t length) {
    static_cast<EchoPeer*>(context)->received.append(reinterpret_cast<const char*>(data), length);
  }
  static uint32_t Send(void* context, uint8_t* out, uint32_t max) {
    std::string& text = static_cast<EchoPeer*>(context)->toSend;
    // Hands over at most max bytes and removes them from toSend, so the next read goes on where
    // this one stopped. An empty toSend returns 0.
    const uint32_t n = std::min<uint32_t>(max, static_cast<uint32_t>(text.size()));
    std::memcpy(out, text.data(), n);
    text.erase(0, n);
    return n;
  }
};

TEST_F(SimUsbTest, TheSerialChipCarriesBytesToItsPeerAndItsAnswerInPackets) {
  EchoPeer peer;
  // More than the 62 bytes one packet can carry, so the answer has to be split.
  peer.toSend = std::string(100, 'a');
  // calls points at the local peer, which is gone before TearDown runs. That works because closing
  // a handle does not call the peer.
  const SimUsbSerialPeer calls = {&peer, &EchoPeer::Received, &EchoPeer::Send};
  const int chip = SimUsb_AttachSerialChip(0x0403, 0x6001, &calls);
  SimUsb_AttachSerialChip(0x0403, 0x6001, nullptr);
  libusb_device_handle* h = Open(0);
  libusb_device_handle* empty = Open(1);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(empty, nullptr);

  // Vendor requests are taken and logged, others stall.
  EXPECT_EQ(libusb_control_transfer(h, kVendorOut, 0x03, 0x4138, 0, nullptr, 0, 500), 0);
  // Without the vendor bit the request stalls and stays out of the log, hence the single entry
  // expected below.
  EXPECT_EQ(libusb_control_transfer(h, LIBUSB_ENDPOINT_OUT, 0x09, 1, 0, nullptr, 0, 500), LIBUSB_ERROR_PIPE);
  SimUsbSetup log[2] = {};
  ASSERT_EQ(SimUsb_SerialControlLog(chip, log, 2), 1);
  EXPECT_EQ(log[0].bRequest, 0x03);
  EXPECT_EQ(log[0].wValue, 0x4138);

  unsigned char line[] = "HELLO\r";
  int transferred = 0;
  // Six bytes: the text and its carriage return, without the string's terminating null.
  ASSERT_EQ(libusb_bulk_transfer(h, 0x02, line, 6, &transferred, 700), LIBUSB_SUCCESS);
  EXPECT_EQ(transferred, 6);
  EXPECT_EQ(peer.received, "HELLO\r");
  // Each read is one 64-byte packet: two modem status bytes, then what the
  // peer has, as much as fits.
  unsigned char packet[512];
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, packet, sizeof packet, &transferred, 900), LIBUSB_SUCCESS);
  // The 512-byte buffer does not matter: one read ends at 64 bytes, 62 of them from the peer.
  EXPECT_EQ(transferred, 64);
  EXPECT_EQ(packet[0], 0x01);
  EXPECT_EQ(packet[1], 0x60);
  EXPECT_EQ(packet[2], 'a');
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, packet, sizeof packet, &transferred, 900), LIBUSB_SUCCESS);
  // The first read took 62 of the 100 bytes, so 38 remain, and with the status bytes that makes
  // 40.
  EXPECT_EQ(transferred, 2 + 100 - 62);
  ASSERT_EQ(libusb_bulk_transfer(h, 0x81, packet, sizeof packet, &transferred, 900), LIBUSB_SUCCESS);
  EXPECT_EQ(transferred, 2) << "nothing left: the status bytes alone";
  // A single byte cannot hold the two status bytes.
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, packet, 1, &transferred, 900), LIBUSB_ERROR_OVERFLOW);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x83, packet, 64, &transferred, 900), LIBUSB_ERROR_PIPE);
  unsigned int in = 0, out = 0;
  // Bulk-in and bulk-out time-outs are kept apart, and per chip.
  ASSERT_EQ(SimUsb_SerialBulkTimeouts(chip, &in, &out), 0);
  EXPECT_EQ(in, 900u);
  EXPECT_EQ(out, 700u);

  // Without a peer, writes vanish and reads stay empty.
  ASSERT_EQ(libusb_bulk_transfer(empty, 0x02, line, 6, &transferred, 700), LIBUSB_SUCCESS);
  ASSERT_EQ(libusb_bulk_transfer(empty, 0x81, packet, 64, &transferred, 700), LIBUSB_SUCCESS);
  EXPECT_EQ(transferred, 2);
  // The write to the second chip must not have reached the first chip's peer.
  EXPECT_EQ(peer.received, "HELLO\r");
  EXPECT_EQ(SimUsb_SerialBulkTimeouts(9, &in, &out), -1);
}

}  // namespace
