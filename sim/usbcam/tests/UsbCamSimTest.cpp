// The stand-in libusb-0.1 and its camera model, driven through the same
// libusb calls the camera library makes.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <usb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "KelvoClock.h"
#include "UsbCamSim.h"
#include "UsbCamSimLibraryClock.h"

namespace {

class UsbCamSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    usbsim_reset();
    ASSERT_EQ(usbsim_set_clock(&UsbCamSimLibraryClock()), 0);
    KelvoUtility::SetTimeScale(0.001);
    usb_init();
  }
  void TearDown() override {
    for (usb_dev_handle* h : mOpen) usb_close(h);
    KelvoUtility::SetTimeScale(1.0);
    usbsim_set_clock(&UsbCamSimLibraryClock());
  }

  // Scans and answers the devices in bus order.
  std::vector<struct usb_device*> Scan() {
    usb_find_busses();
    usb_find_devices();
    std::vector<struct usb_device*> devices;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
      for (struct usb_device* d = bus->devices; d != nullptr; d = d->next) devices.push_back(d);
    return devices;
  }

  usb_dev_handle* Open(struct usb_device* device) {
    usb_dev_handle* h = usb_open(device);
    if (h != nullptr) mOpen.push_back(h);
    return h;
  }

  usb_dev_handle* OpenOnly() {
    auto devices = Scan();
    return devices.size() == 1 ? Open(devices[0]) : nullptr;
  }

  static int Vendor(usb_dev_handle* h, bool in, int request, int value, int index, void* data, int size) {
    return usb_control_msg(h, (in ? 0x80 : 0) | 0x40, request, value, index, static_cast<char*>(data), size, 2000);
  }

  std::vector<usb_dev_handle*> mOpen;
};

TEST_F(UsbCamSimTest, LoadedByNameIsTheSameObject) {
  void* handle = dlopen("libusb-0.1.so.4", RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dlsym(handle, "usbsim_reset"), reinterpret_cast<void*>(&usbsim_reset));
  EXPECT_EQ(dlsym(handle, "usb_control_msg"), reinterpret_cast<void*>(&usb_control_msg));
  dlclose(handle);
}

TEST_F(UsbCamSimTest, BussesListDevicesWithDescriptorsAndEndpoints) {
  int a = usbsim_add_device(1, 0x136E, 14, 0x0200);
  int b = usbsim_add_device(2, 0x136E, 5, 0x0001);
  auto devices = Scan();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_STREQ(devices[0]->bus->dirname, "001");
  EXPECT_STREQ(devices[1]->bus->dirname, "002");
  EXPECT_EQ(devices[0]->devnum, usbsim_get_devnum(a));
  EXPECT_EQ(devices[1]->devnum, usbsim_get_devnum(b));
  EXPECT_EQ(devices[0]->descriptor.idProduct, 14);

  const usb_interface_descriptor& alt = devices[0]->config[0].interface[0].altsetting[0];
  ASSERT_EQ(alt.bNumEndpoints, 4);  // product 14 has the second interrupt endpoint
  EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x82);
  EXPECT_EQ(alt.endpoint[0].wMaxPacketSize, 512);
  EXPECT_EQ(alt.endpoint[1].bEndpointAddress, 0x01);
  EXPECT_EQ(alt.endpoint[3].bEndpointAddress, 0x86);
  EXPECT_EQ(devices[1]->config[0].interface[0].altsetting[0].bNumEndpoints, 3);

  usb_dev_handle* h = Open(devices[1]);
  ASSERT_NE(h, nullptr);
  unsigned char d[18] = {};
  ASSERT_EQ(usb_get_descriptor(h, 1, 0, d, 18), 18);
  EXPECT_EQ(d[2] | d[3] << 8, 0x0200);
  EXPECT_EQ(d[8] | d[9] << 8, 0x136E);
  EXPECT_EQ(d[10] | d[11] << 8, 5);
  EXPECT_EQ(d[12] | d[13] << 8, 1);
  char status[2] = {1, 1};
  EXPECT_EQ(usb_control_msg(h, 0x80, 0, 0, 0, status, 2, 2000), 2);
  EXPECT_EQ(usb_set_configuration(h, 1), 0);
  EXPECT_EQ(usb_claim_interface(h, 0), 0);
}

TEST_F(UsbCamSimTest, Fx2FirmwareBootRenumeratesUnderANewIdentity) {
  int id = usbsim_add_device(1, 0x136E, 0x8613, 0x0001);
  usbsim_set_boot(id, 5, 0x0010, 2);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  int before = usbsim_get_devnum(id);
  unsigned char one = 1, zero = 0, code[4] = {0x02, 0x00, 0x80, 0xFF};
  EXPECT_EQ(Vendor(h, true, 0xB0, 0, 0x70, &one, 1), USBSIM_EPIPE);  // no firmware yet
  EXPECT_EQ(Vendor(h, false, 0xA0, 0xE600, 0, &one, 1), 1);
  EXPECT_EQ(Vendor(h, false, 0xA0, 0x0100, 0, code, 4), 4);
  EXPECT_EQ(Vendor(h, false, 0xA0, 0xE600, 0, &zero, 1), 1);
  unsigned char ram[4] = {};
  usbsim_read_memory(id, 0, 0x0100, ram, 4);
  EXPECT_EQ(0, std::memcmp(ram, code, 4));

  EXPECT_TRUE(Scan().empty());
  EXPECT_TRUE(Scan().empty());
  auto devices = Scan();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->descriptor.idProduct, 5);
  EXPECT_EQ(devices[0]->descriptor.bcdDevice, 0x0010);
  EXPECT_NE(devices[0]->devnum, before);
  EXPECT_EQ(usbsim_get_boot_count(id), 1);
  EXPECT_EQ(Vendor(h, true, 0xB0, 0, 0x70, &one, 1), USBSIM_ENODEV);  // old handle is stale
}

TEST_F(UsbCamSimTest, LoaderServesExternalRamUntilTheProcessorIsHeldAgain) {
  int id = usbsim_add_device(1, 0x136E, 0x8613, 0x0001);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  unsigned char one = 1, zero = 0, probe = 0, data[3] = {7, 8, 9};
  EXPECT_EQ(Vendor(h, true, 0xAC, 0, 0, &probe, 1), USBSIM_EPIPE);
  Vendor(h, false, 0xA0, 0xE600, 0, &one, 1);
  Vendor(h, false, 0xA0, 0xE600, 0, &zero, 1);
  EXPECT_EQ(Vendor(h, true, 0xAC, 0, 0, &probe, 1), 1);
  EXPECT_NE(probe, 0);
  EXPECT_EQ(Vendor(h, false, 0xA3, 0x3000, 0, data, 3), 3);
  unsigned char ext[3] = {};
  usbsim_read_memory(id, 1, 0x3000, ext, 3);
  EXPECT_EQ(0, std::memcmp(ext, data, 3));
  Vendor(h, false, 0xA0, 0xE600, 0, &one, 1);  // held again: the loader's release does not boot
  Scan();
  EXPECT_EQ(usbsim_get_boot_count(id), 0);

  usbsim_set_loader_answer(id, 0);
  Vendor(h, false, 0xA0, 0xE600, 0, &zero, 1);
  EXPECT_EQ(Vendor(h, true, 0xAC, 0, 0, &probe, 1), 1);
  EXPECT_EQ(probe, 0);
}

TEST_F(UsbCamSimTest, Fx3ImageChunksLandAtTheirAddressAndTheEntryBoots) {
  int id = usbsim_add_device(1, 0x136E, 0xF3, 0);
  usbsim_set_boot(id, 0x12, 0x0100, 0);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  unsigned char chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Vendor(h, false, 0xA0, 0x1000, 0x4000, chunk, 8), 8);
  EXPECT_EQ(Vendor(h, false, 0xA0, 0x0040, 0x4000, nullptr, 0), 0);
  unsigned char back[8] = {};
  usbsim_read_memory(id, 2, 0x40001000u, back, 8);
  EXPECT_EQ(0, std::memcmp(back, chunk, 8));
  EXPECT_EQ(usbsim_get_fx3_entry(id), 0x40000040L);
  auto devices = Scan();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->descriptor.idProduct, 0x12);
}

TEST_F(UsbCamSimTest, WideEngineRegistersKeepTheirNeighboursAndCanAnswerWrongly) {
  int id = usbsim_add_device(1, 0x136E, 9, 0x0100);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  // A 32-bit pulse-generator register and the image size register next to
  // the minimum external exposure.
  unsigned char width[5] = {0xB1, 0x28, 0, 0, 0}, next[5] = {0xB2, 0x20, 0x03, 0, 0};
  unsigned char size[5] = {0xF2, 0x00, 0x02, 0x00, 0x01};
  Vendor(h, false, 0xB1, 0, 0x70, next, 5);
  Vendor(h, false, 0xB1, 0, 0x70, width, 5);
  Vendor(h, false, 0xB1, 0, 0x70, size, 5);
  unsigned char back[4] = {};
  usbsim_get_i2c_register(id, 0, 0x70, 0xB2, back, 4);
  EXPECT_EQ(0, std::memcmp(back, next + 1, 4));
  EXPECT_EQ(Vendor(h, true, 0xB1, 0, 0x70, back, 4), 4) << "read from the register just written";
  EXPECT_EQ(0, std::memcmp(back, size + 1, 4));
  usbsim_get_i2c_register(id, 0, 0x70, 0xF3, back, 1);
  EXPECT_EQ(back[0], 0);

  usbsim_set_readback_mismatch(id, 0, 0x70, 0xF2, 1);
  Vendor(h, true, 0xB1, 0, 0x70, back, 4);
  EXPECT_EQ(back[0], 0xFF);
  usbsim_set_readback_mismatch(id, 0, 0x70, 0xF2, 0);
  Vendor(h, true, 0xB1, 0, 0x70, back, 4);
  EXPECT_EQ(back[0], 0x00);
}

TEST_F(UsbCamSimTest, I2CRegistersEepromsAndAcknowledge) {
  int id = usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  unsigned char write[2] = {0x23, 1}, value = 0, status[4] = {};
  EXPECT_EQ(Vendor(h, false, 0xB1, 0, 0x70, write, 2), 2);
  EXPECT_EQ(Vendor(h, true, 0xB8, 0, 0x70, status, 4), 4);
  EXPECT_EQ(status[0] & 2, 2);
  EXPECT_EQ(Vendor(h, true, 0xB0, 0x23, 0x70, &value, 1), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Vendor(h, true, 0xB0, 0x00, 0x70, &value, 1), 1);
  EXPECT_EQ(value, 3);  // engine FPGA major version of the product

  unsigned char test[17] = {0xF7};
  for (int i = 1; i < 17; ++i) test[i] = static_cast<unsigned char>(0x63 + i);
  Vendor(h, false, 0xB1, 0, 0x70, test, 17);
  Vendor(h, false, 0xB1, 0, 0x70, test, 1);  // point at 0xF7
  unsigned char back[16] = {};
  EXPECT_EQ(Vendor(h, true, 0xB1, 0, 0x70, back, 16), 16);
  EXPECT_EQ(0, std::memcmp(back, test + 1, 16));

  usbsim_set_i2c_nak(id, 0, 0x2C, 1);
  unsigned char dac[2] = {0x10, 0x20};
  Vendor(h, false, 0xB1, 0, 0x2C, dac, 2);
  Vendor(h, true, 0xB8, 0, 0x2C, status, 4);
  EXPECT_EQ(status[0] & 2, 0);
  Vendor(h, false, 0xB1, 0, 0x2C, dac, 2);
  Vendor(h, true, 0xB8, 0, 0x2C, status, 4);
  EXPECT_EQ(status[0] & 2, 2);

  unsigned char page[300];
  for (int i = 0; i < 300; ++i) page[i] = static_cast<unsigned char>(i * 3);
  EXPECT_EQ(Vendor(h, false, 0xB3, 0x1000, 0x52, page, 300), 300);
  unsigned char stored[300] = {};
  usbsim_get_eeprom(id, 0x52, 0x1000, stored, 300);
  EXPECT_EQ(0, std::memcmp(stored, page, 300));
  unsigned char read[300] = {};
  EXPECT_EQ(Vendor(h, true, 0xB2, 0x1000, 0x52, read, 300), 300);
  EXPECT_EQ(0, std::memcmp(read, page, 300));
}

TEST_F(UsbCamSimTest, ExternalBusOnlyWhenTheReleaseIsNotOne) {
  for (unsigned release : {1u, 2u}) {
    usbsim_reset();
    int id = usbsim_add_device(1, 0x136E, 5, release);
    usb_dev_handle* h = OpenOnly();
    ASSERT_NE(h, nullptr);
    unsigned char rev[6] = {}, value = 0;
    ASSERT_EQ(Vendor(h, true, 0xB7, 0, 0, rev, 6), 6);
    EXPECT_EQ(rev[4], release == 1 ? 0 : 1);
    unsigned char reg = 0x42;
    usbsim_set_i2c_register(id, 1, 0x10, 0x05, &reg, 1);
    EXPECT_EQ(Vendor(h, true, 0xD0, 0x05, 0x10, &value, 1), release == 1 ? USBSIM_EPIPE : 1);
    if (release != 1) {
      EXPECT_EQ(value, 0x42);
    }
    usb_close(h);
    mOpen.clear();
  }
}

TEST_F(UsbCamSimTest, InterruptBytesQueueAndEmptyEndpointsTimeOut) {
  int id = usbsim_add_device(1, 0x136E, 17, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  char byte = 0;
  usbsim_queue_interrupt(id, 0x81, 1);
  usbsim_queue_interrupt(id, 0x86, 3);
  EXPECT_EQ(usb_interrupt_read(h, 0x86, &byte, 1, 5000), 1);
  EXPECT_EQ(byte, 3);
  for (int read = 0; read < 2; ++read) {
    byte = 0;
    EXPECT_EQ(usb_interrupt_read(h, 0x81, &byte, 1, 5000), 1);
    EXPECT_EQ(byte, 1);
  }
  EXPECT_EQ(usb_interrupt_read(h, 0x81, &byte, 1, 5000), USBSIM_ETIMEDOUT);
  usbsim_inject_error(id, USBSIM_OP_INTERRUPT_READ, 0x81, USBSIM_EIO, 1);
  usbsim_queue_interrupt(id, 0x81, 1);
  EXPECT_EQ(usb_interrupt_read(h, 0x81, &byte, 1, 5000), USBSIM_EIO);
  EXPECT_EQ(usb_interrupt_read(h, 0x81, &byte, 1, 5000), 1);
  EXPECT_EQ(usb_interrupt_read(h, 0x81, &byte, 1, 5000), 1);
}

TEST_F(UsbCamSimTest, FramesCarryTheirNumberAndSettingsInTheirPixels) {
  int id = usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  usbsim_frame_layout layout{};
  layout.width = 10;
  layout.height = 7;
  layout.bytes_per_pixel = 2;
  layout.hbin = 2;
  layout.vbin = 3;
  layout.left = 5;
  layout.bottom = 9;
  layout.first_frame = 1;
  layout.frames = 3;
  layout.frames_per_transfer = 2;
  layout.msb_first = 1;
  ASSERT_EQ(usbsim_queue_frames(id, &layout), 0);
  EXPECT_EQ(usbsim_pending_bulk(id), 2);
  std::vector<unsigned char> buffer(4096);
  int n = usb_bulk_read(h, 0x82, reinterpret_cast<char*>(buffer.data()), 4096, 1000);
  EXPECT_EQ(n, 512);  // two frames of 140 bytes, padded
  auto pixel = [&](unsigned frame, unsigned i) {
    size_t at = (frame * 70 + i) * 2;
    return buffer[at] << 8 | buffer[at + 1];
  };
  EXPECT_EQ(pixel(0, 0), 1);
  EXPECT_EQ(pixel(1, 0), 2);
  EXPECT_EQ(pixel(1, 3), 2);
  EXPECT_EQ(static_cast<unsigned long long>(pixel(1, 69)), usbsim_frame_pixel(&layout, 2, 69));
  usbsim_inject_error(id, USBSIM_OP_BULK_READ, 0x82, 100, 1);
  EXPECT_EQ(usb_bulk_read(h, 0x82, reinterpret_cast<char*>(buffer.data()), 4096, 1000), 100);
  EXPECT_EQ(usb_bulk_read(h, 0x82, reinterpret_cast<char*>(buffer.data()), 4096, 1000), 412);
  EXPECT_EQ(usb_bulk_read(h, 0x82, reinterpret_cast<char*>(buffer.data()), 4096, 1000), USBSIM_ETIMEDOUT);
}

// With light, the pixels past the frame's numbers hold a bias plus the
// counts of the exposure (with a small fixed pattern), so a frame's mean
// grows with the exposure until the pixel saturates; the frame number stays
// in pixel 0, and the frame's bytes carry the same values.
TEST_F(UsbCamSimTest, PixelSignalGrowsWithTheExposureUntilItSaturates) {
  usbsim_frame_layout layout{};
  layout.width = 16;
  layout.height = 4;
  layout.bytes_per_pixel = 2;
  layout.first_frame = 3;
  layout.frames = 1;
  layout.frames_per_transfer = 1;
  layout.bias = 100;
  layout.counts_per_second = 10000;
  auto mean = [&](double exposure) {
    layout.exposure_s = exposure;
    double sum = 0;
    for (unsigned i = 6; i < 64; ++i) sum += static_cast<double>(usbsim_frame_pixel(&layout, 3, i));
    return sum / 58;
  };
  struct {
    double exposure, low, high;
  } const cases[] = {{0.02, 300, 315}, {0.5, 5100, 5115}, {10.0, 65535, 65535}};
  double before = -1;
  for (const auto& c : cases) {
    const double m = mean(c.exposure);
    EXPECT_GE(m, c.low) << c.exposure;
    EXPECT_LE(m, c.high) << c.exposure;
    EXPECT_GT(m, before) << c.exposure;
    before = m;
    EXPECT_EQ(usbsim_frame_pixel(&layout, 3, 0), 3u);
  }
  layout.exposure_s = 0.02;
  const int id = usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(usbsim_queue_frames(id, &layout), 0);
  std::vector<unsigned char> buffer(512);
  ASSERT_EQ(usb_bulk_read(h, 0x82, reinterpret_cast<char*>(buffer.data()), 512, 1000), 512);
  for (unsigned i : {0u, 6u, 63u})
    EXPECT_EQ(static_cast<unsigned long long>(buffer[2 * i] | buffer[2 * i + 1] << 8), usbsim_frame_pixel(&layout, 3, i));
  layout.exposure_s = 0.0;
  EXPECT_EQ(usbsim_frame_pixel(&layout, 3, 63), 3 * 7919ull + 63) << "no light: the numbering pattern";
}

TEST_F(UsbCamSimTest, UnplugFailsTransfersAndReplugMayNeedFirmware) {
  int id = usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  usbsim_unplug(id);
  unsigned char d[18] = {};
  EXPECT_EQ(usb_get_descriptor(h, 1, 0, d, 18), USBSIM_ENODEV);
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(usbsim_get_devnum(id), -1);
  usbsim_replug(id, 1);
  auto devices = Scan();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->descriptor.idProduct, 0x8613);
}

TEST_F(UsbCamSimTest, RequestsAreLoggedAndBadHandlesCounted) {
  usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  usbsim_clear_records();
  unsigned char data[2] = {0x64, 1};
  Vendor(h, false, 0xB1, 0, 0x70, data, 2);
  ASSERT_EQ(usbsim_record_count(), 1u);
  usbsim_record r;
  ASSERT_EQ(usbsim_get_record(0, &r), 0);
  EXPECT_EQ(r.op, USBSIM_OP_CONTROL);
  EXPECT_EQ(r.request_type, 0x40);
  EXPECT_EQ(r.request, 0xB1);
  EXPECT_EQ(r.index, 0x70);
  EXPECT_EQ(r.timeout, 2000);
  EXPECT_EQ(r.data[0], 0x64);
  EXPECT_EQ(usbsim_bad_handle_count(), 0u);
  usb_close(h);
  mOpen.clear();
  EXPECT_EQ(usb_close(h), USBSIM_EINVAL);
  EXPECT_EQ(usb_close(nullptr), USBSIM_EINVAL);
  EXPECT_EQ(usbsim_bad_handle_count(), 2u);
}

// Each logged request carries the library time it arrived at, so that a
// test can tell a pause between two requests.
TEST_F(UsbCamSimTest, LoggedRequestsCarryTheLibraryTimeOfArrival) {
  usbsim_add_device(1, 0x136E, 5, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  KelvoUtility::TManualTimeScope manual;
  usbsim_clear_records();
  unsigned char data[2] = {0x64, 1};
  Vendor(h, false, 0xB1, 0, 0x70, data, 2);
  KelvoUtility::AdvanceManualTime(300);
  Vendor(h, false, 0xB1, 0, 0x70, data, 2);
  uint64_t first = 0, second = 0;
  ASSERT_EQ(usbsim_get_record_time(0, &first), 0);
  ASSERT_EQ(usbsim_get_record_time(1, &second), 0);
  EXPECT_EQ(second - first, 300000u);
  EXPECT_EQ(second, KelvoUtility::LibraryMicroseconds());
  EXPECT_EQ(usbsim_get_record_time(2, &second), -1) << "past the log";
  EXPECT_EQ(usbsim_get_record_time(0, nullptr), -1);
  usbsim_clear_records();
  EXPECT_EQ(usbsim_get_record_time(0, &first), -1) << "cleared with the log";
}

// The cameras wait in the library's time: in manual time a read blocked on
// a paced data-ready byte or on an empty endpoint's time-out stays blocked
// until the test moves time past its due time, and then ends at once.
TEST_F(UsbCamSimTest, BlockedReadsEndWhenManualTimePassesTheirDueTime) {
  struct Case {
    const char* name;
    int endpoint;
    bool paced;
    int timeoutMs;
    uint64_t dueMs;
    int expected;
  };
  const Case cases[] = {
      {"paced data-ready byte", 0x81, true, 5000, 1000, 1},
      {"empty bulk endpoint", 0x82, false, 2000, 2000, USBSIM_ETIMEDOUT},
      {"empty status endpoint", 0x86, false, 300, 300, USBSIM_ETIMEDOUT},
  };
  int id = usbsim_add_device(1, 0x136E, 17, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  const auto wallStart = std::chrono::steady_clock::now();
  KelvoUtility::TManualTimeScope manual;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paced) {
      usbsim_set_frame_pace(id, static_cast<double>(c.dueMs));
      usbsim_frame_layout layout{};
      layout.width = 4;
      layout.height = 1;
      layout.bytes_per_pixel = 2;
      layout.hbin = layout.vbin = 1;
      layout.first_frame = 1;
      layout.frames = 1;
      layout.frames_per_transfer = 1;
      ASSERT_EQ(usbsim_queue_frames(id, &layout), 0);
    }
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
      char buffer[512];
      result = c.endpoint == 0x82 ? usb_bulk_read(h, c.endpoint, buffer, sizeof buffer, c.timeoutMs)
                                  : usb_interrupt_read(h, c.endpoint, buffer, 1, c.timeoutMs);
      done = true;
    });
    // Library time stands: the read waits. It takes its deadline as it
    // starts, so time moves only once it is there.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         usbsim_reads_waiting() == 0 && !done && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done.load()) << "before any step";
    KelvoUtility::AdvanceManualTime(c.dueMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << "a millisecond short of its due time";
    KelvoUtility::AdvanceManualTime(1);
    reader.join();
    EXPECT_EQ(result.load(), c.expected);
    if (c.paced) {
      char transfer[512];
      EXPECT_EQ(usb_interrupt_read(h, 0x81, transfer, 1, 0), 1) << "each data-ready byte answers two reads";
      EXPECT_EQ(usb_bulk_read(h, 0x82, transfer, sizeof transfer, 0), 512) << "the frame's transfer";
      usbsim_set_frame_pace(id, 0);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(5));
}

// The trigger board's level changes carry the library time they arrived at.
TEST_F(UsbCamSimTest, LevelChangesAreTimedInLibraryTime) {
  int board = usbsim_add_device(1, 0x11FF, 0x11FF, 0x0100);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  KelvoUtility::TManualTimeScope manual;
  unsigned char level = 0x00;
  ASSERT_EQ(Vendor(h, false, 0xC5, 0, 0, &level, 1), 1);
  KelvoUtility::AdvanceManualTime(250);
  level = 0xFF;
  ASSERT_EQ(Vendor(h, false, 0xC5, 0, 0, &level, 1), 1);
  unsigned char levels[2] = {};
  double times[2] = {};
  ASSERT_EQ(usbsim_get_levels(board, levels, times, 2), 2);
  EXPECT_EQ(levels[0], 0x00);
  EXPECT_EQ(levels[1], 0xFF);
  EXPECT_DOUBLE_EQ(times[1] - times[0], 250.0);
  EXPECT_DOUBLE_EQ(times[1], static_cast<double>(KelvoUtility::LibraryMicroseconds()) / 1000.0);
}

// A host clock the test keeps by hand, counting the simulator's listeners.
// As in the library, reading the time takes no lock the listeners are called
// under: the simulator reads the time with its own lock held, and its
// listener takes that lock.
struct HandClock {
  static std::mutex lock;
  static std::atomic<uint64_t> nowUs;
  static std::vector<std::pair<void (*)(void*), void*>> listeners;
  static int listens;

  static usbsim_clock Table() {
    usbsim_clock clock{};
    clock.now_us = [] { return nowUs.load(); };
    clock.real_us = [](uint64_t) -> uint64_t { return USBSIM_TIME_STANDS_STILL; };
    clock.listen = [](void (*moved)(void*), void* context) {
      std::lock_guard<std::mutex> hold(lock);
      ++listens;
      listeners.emplace_back(moved, context);
      return 1;
    };
    clock.unlisten = [](void (*moved)(void*), void* context) {
      std::lock_guard<std::mutex> hold(lock);
      listeners.erase(std::remove(listeners.begin(), listeners.end(), std::make_pair(moved, context)),
                      listeners.end());
    };
    return clock;
  }
  static void Advance(uint64_t us) {
    nowUs += us;
    std::lock_guard<std::mutex> hold(lock);
    for (auto& listener : listeners) listener.first(listener.second);
  }
};
std::mutex HandClock::lock;
std::atomic<uint64_t> HandClock::nowUs{1000000};
std::vector<std::pair<void (*)(void*), void*>> HandClock::listeners;
int HandClock::listens = 0;

// Each hand-off leaves one listener at the current host, none at the one
// before; an incomplete table is refused; null goes back to real time.
TEST_F(UsbCamSimTest, AClockHandOffKeepsOneListenerAndNullMeansRealTime) {
  usbsim_add_device(1, 0x136E, 17, 0x0200);
  usb_dev_handle* h = OpenOnly();
  ASSERT_NE(h, nullptr);
  HandClock::listens = 0;
  const usbsim_clock hand = HandClock::Table();
  ASSERT_EQ(usbsim_set_clock(&hand), 0);
  ASSERT_EQ(usbsim_set_clock(&hand), 0);
  EXPECT_EQ(HandClock::listens, 2);
  EXPECT_EQ(HandClock::listeners.size(), 1u);
  usbsim_clock incomplete = hand;
  incomplete.unlisten = nullptr;
  EXPECT_EQ(usbsim_set_clock(&incomplete), -1);
  EXPECT_EQ(HandClock::listens, 2);

  // The hand clock's time moves only when the test moves it.
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char byte = 0;
    result = usb_interrupt_read(h, 0x86, &byte, 1, 40);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(result.load(), 0) << "40 ms of real time are no time on the hand clock";
  // A busy machine may start the reader's wait after a single move of the
  // clock, whose deadline then lies beyond it: the clock moves on until the
  // read has timed out.
  while (!done.load()) {
    HandClock::Advance(40000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(result.load(), USBSIM_ETIMEDOUT);

  ASSERT_EQ(usbsim_set_clock(nullptr), 0);
  EXPECT_TRUE(HandClock::listeners.empty());
  KelvoUtility::TManualTimeScope manual;  // no longer the cameras' time
  const auto start = std::chrono::steady_clock::now();
  char byte = 0;
  EXPECT_EQ(usb_interrupt_read(h, 0x86, &byte, 1, 30), USBSIM_ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// A process forks while one of its threads holds a lock of its own and calls
// the bus. The fork must take the application's locks first (its fork
// handlers) and the bus's last, as a kernel's devices lie below every lock of
// the application: then the thread's call ends, and the fork's wait for its
// lock with it. Taken the other way round, the fork held the bus and waited
// for the lock while the thread waited for the bus, for good. Here the
// application registers its handler after the bus's library is loaded but
// before this process first uses the bus, and its handler asks the bus from
// another thread: it must be free.
std::mutex gBusAnswered;
std::condition_variable gBusAnsweredChanged;
bool gAnswered = false;
bool gFreeForTheApplication = false;

TEST(UsbCamSimForkTest, TheApplicationsForkHandlersRunBeforeTheBusIsHeld) {
  static std::thread asker;
  ASSERT_EQ(pthread_atfork([] {
    asker = std::thread([] {
      static_cast<void>(usbsim_scan_count());
      std::lock_guard<std::mutex> lock(gBusAnswered);
      gAnswered = true;
      gBusAnsweredChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(gBusAnswered);
    // Only a bus held by this fork keeps it waiting the whole time.
    gFreeForTheApplication =
        gBusAnsweredChanged.wait_for(lock, std::chrono::seconds(10), [] { return gAnswered; });
  }, nullptr, nullptr), 0);
  usbsim_reset();

  const pid_t child = fork();
  if (child == 0) std::_Exit(0);
  ASSERT_GT(child, 0);
  asker.join();
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(gFreeForTheApplication) << "the fork held the bus before the application's own handler ran";
}

}  // namespace
