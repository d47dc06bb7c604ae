// The USB device list, its run-time binding and the camera count, against
// the simulated cameras and without any USB library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KelvoLog.h"
#include "KelvoTestFiles.h"
#include "USBCameraManager.h"
#include "UsbTestFixture.h"

namespace {

// Exercises the USB stack from the bottom up: the library binding TLibUsbIF, the device list
// CypressLibUsbDirect that owns a binding, and the camera count TUSBCameraManager that reads the
// list. A typical test plugs devices into the simulator, builds a list with the fixture's NewList,
// opens a device by its index and then works through the handle it was given. Results are judged
// twice, by the status code (20002 for success, 20003 for a general failure) and by the calls the
// simulator recorded. Records are cleared just before the step under test, because enumeration and
// opening leave records of their own. The last tests run transfers, closes and refreshes on
// several threads to check the locking of the list.
constexpr unsigned kVendor = 0x136E;

// The binding is built with a name that cannot be resolved, so each call has to answer by itself:
// 1 where an integer is returned, null where a pointer is. The null arguments show that nothing is
// dereferenced on that path.
TEST(LibUsbIFTest, WithoutTheLibraryEveryCallAnswersNothingThere) {
  TLibUsbIF usb("libkelvo-no-such-usb.so.4");
  EXPECT_FALSE(usb.IsOpen());
  usb.usb_init();
  EXPECT_EQ(usb.usb_find_busses(), 1);
  EXPECT_EQ(usb.usb_find_devices(), 1);
  EXPECT_EQ(usb.usb_get_busses(), nullptr);
  EXPECT_EQ(usb.usb_open(nullptr), nullptr);
  EXPECT_EQ(usb.usb_close(nullptr), 1);
  EXPECT_EQ(usb.usb_device(nullptr), nullptr);
  EXPECT_EQ(usb.usb_control_msg(nullptr, 0x40, 0xB1, 0, 0x70, nullptr, 0, 2000), 1);
  EXPECT_EQ(usb.usb_bulk_read(nullptr, 0x82, nullptr, 0, 100), 1);
  EXPECT_EQ(usb.usb_interrupt_read(nullptr, 0x81, nullptr, 0, 100), 1);
  EXPECT_EQ(usb.usb_reset(nullptr), 1);
  EXPECT_EQ(usb.usb_strerror(), nullptr);
}

TEST(LibUsbIFTest, AFileInTheWorkingDirectoryIsNotLoaded) {
  // A planted copy named like the library in the working directory must not
  // be what the binding opens: the name goes to the system's search only.
  std::string dir = KelvoTest::UniqueDir("cwd");
  std::ofstream(dir + "/libkelvo-planted.so") << "not a library";
  // The working directory belongs to the whole process, so the old one is kept and restored before
  // the temporary directory is removed. Otherwise later tests would run from a directory that no
  // longer exists.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  TLibUsbIF usb("libkelvo-planted.so");
  EXPECT_FALSE(usb.IsOpen());
  ASSERT_EQ(chdir(previous), 0);
  std::remove((dir + "/libkelvo-planted.so").c_str());
  rmdir(dir.c_str());
}

TEST(LibUsbIFTest, WithoutTheLibraryNothingIsCountedOrOpened) {
  // The binding is passed in as a unique_ptr, so the list owns it and the test decides which
  // library the list sees.
  CypressLibUsbDirect list(std::make_unique<TLibUsbIF>("libkelvo-no-such-usb.so.4"));
  EXPECT_FALSE(list.usbLibraryLoaded());
  // The count starts at 42 to show that a failed query leaves the output alone. A caller therefore
  // has to look at the status before using the number, while the camera manager below turns the
  // same failure into a plain count of 0.
  int count = 42;
  EXPECT_EQ(list.GetNumberUSBdevices(&count), 20003u);
  EXPECT_EQ(count, 42);
  int handle = 0;
  EXPECT_EQ(list.OpenUSBDevice(0, &handle), 20003u);
  EXPECT_EQ(list.GetDeviceNum(0), -1);
  TUSBCameraManager cameras(&list);
  EXPECT_EQ(cameras.GetCount(), 0u);
  EXPECT_EQ(cameras.GetDeviceNum(0), -1);
}

using CypressLibUsbDirectTest = UsbTest;

TEST_F(CypressLibUsbDirectTest, OnlyTheMakersSupportedProductsAreListedAndOnlyCamerasCounted) {
  std::vector<int> ids;
  // The two cameras stand first and last, with accessories and unsupported products between them.
  // Camera index 1 must therefore skip six devices to reach ids[7]; a manager that reused the
  // list's own index would answer with another device.
  for (unsigned product : {5u, 2u, 11u, 3u, 16u, 10u, 0x1004u, 0x8613u})
    ids.push_back(sim.add_device(1, kVendor, product, 0x0200));
  sim.add_device(2, 0x04B4, 5, 0x0200);  // another maker's device
  auto list = NewList();
  int supported = 0;
  ASSERT_EQ(list->GetNumberUSBdevices(&supported), 20002u);
  // Of the eight products, 11, 16 and 0x1004 are refused, which leaves five. The device on bus 2
  // has the supported product number 5 but another vendor, so the product alone must not be
  // enough.
  EXPECT_EQ(supported, 5);  // 5, 2, 3, 10, 0x8613
  TUSBCameraManager cameras(list.get());
  EXPECT_EQ(cameras.GetCount(), 2u);  // 5 and 0x8613
  EXPECT_EQ(cameras.GetDeviceNum(2), -1);
  EXPECT_EQ(cameras.GetDeviceNum(0), sim.get_devnum(ids[0]));
  EXPECT_EQ(cameras.GetDeviceNum(1), sim.get_devnum(ids[7])) << "the accessories ahead are skipped";
  EXPECT_FALSE(list->SupportedProduct(kVendor, 11));
  // Product 0xF3 was not plugged in: the check looks at the two numbers alone and does not need a
  // device on the bus.
  EXPECT_TRUE(list->SupportedProduct(kVendor, 0xF3));
  EXPECT_FALSE(list->SupportedProduct(0xFF11, 5));
}

TEST_F(CypressLibUsbDirectTest, HandlesFollowTheirDeviceAcrossRenumeration) {
  int a = sim.add_device(1, kVendor, 5, 0x0200);
  int b = sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  int first = 0, second = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &first), 20002u);
  ASSERT_EQ(list->OpenUSBDevice(1, &second), 20002u);
  // Handles are numbers counted from 1001 in list order, not indexes: index 0 gives 1001 and index
  // 1 gives 1002. GetDeviceNum takes the index, the transfer calls take the handle.
  EXPECT_EQ(first, 1001);
  EXPECT_EQ(second, 1002);
  EXPECT_EQ(list->GetDeviceNum(1), sim.get_devnum(b));

  // The simulator now presents b anew, and the list learns of it through Initialise. Index and
  // handle must still mean the same device, so the expected address is asked from the simulator
  // again and not kept from before.
  sim.renumerate(b, 0);
  list->Initialise();
  EXPECT_EQ(list->GetDeviceNum(1), sim.get_devnum(b));
  EXPECT_EQ(list->GetDeviceNum(0), sim.get_devnum(a));

  sim.clear_records();
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{0, 2, 0, 0, 0xB1, 0, 0x70};
  // The status alone would not show which device answered, so the recorded call is checked to have
  // reached b and not a.
  char data[2] = {0x23, 1};
  EXPECT_EQ(list->VendorRequest(second, 2, nullptr, data, &request), 20002u);
  auto control = Records(USBSIM_OP_CONTROL);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].device, b);

  // A device reopened through its handle is claimed again after each
  // enumeration.
  ASSERT_EQ(list->RefreshUSB(second), 20002u);
  // Cleared after the refresh, so that the claims counted below come from Initialise alone. They
  // are filtered by device because the enumeration may claim the other camera as well.
  sim.clear_records();
  list->Initialise();
  int claims = 0;
  for (const usbsim_record& r : Records(USBSIM_OP_CLAIM)) claims += r.device == b ? 1 : 0;
  EXPECT_GE(claims, 1);

  // Once the device is gone and the list has enumerated again, its handle fails and its index
  // gives -1, rather than either passing on to the camera that stayed.
  sim.unplug(b);
  list->Initialise();
  EXPECT_EQ(list->VendorRequest(second, 2, nullptr, data, &request), 20003u);
  EXPECT_EQ(list->GetDeviceNum(1), -1);
}

TEST_F(CypressLibUsbDirectTest, DevicesOnDifferentBussesWithTheSameAddressKeepTheirOwnHandles) {
  int a = sim.add_device(1, kVendor, 5, 0x0200);
  int b = sim.add_device(2, kVendor, 5, 0x0200);
  auto list = NewList();
  // A precondition of the test: equal addresses on two busses. A list that told devices apart by
  // address alone would mix up the two handles here.
  ASSERT_EQ(sim.get_devnum(a), sim.get_devnum(b));  // each bus numbers its devices from 2
  int first = 0, second = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &first), 20002u);
  ASSERT_EQ(list->OpenUSBDevice(1, &second), 20002u);
  sim.clear_records();
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{1, 2, 0, 0, 0xB0, 0, 0x70};
  char value = 0;
  // The statuses are not looked at. What matters is the order of the recorded calls, which shows
  // that the first handle led to a and the second to b.
  list->VendorRequest(first, 1, nullptr, &value, &request);
  list->VendorRequest(second, 1, nullptr, &value, &request);
  auto control = Records(USBSIM_OP_CONTROL);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0].device, a);
  EXPECT_EQ(control[1].device, b);
}

// A camera count rescans the busses while the list keeps its devices open;
// the library frees the records of devices that left, so the list must not
// read them through its handles afterwards.
TEST_F(CypressLibUsbDirectTest, ADeviceThatLeftTheBusIsNotReadThroughItsOldRecord) {
  sim.add_device(1, kVendor, 5, 0x0200);
  int gone = sim.add_device(1, kVendor, 14, 0x0200);
  auto list = NewList();
  int kept = 0, lost = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &kept), 20002u);
  ASSERT_EQ(list->OpenUSBDevice(1, &lost), 20002u);
  // Kept before the unplugging, since the simulator can no longer be asked for the address of a
  // device that left.
  const int address = list->GetDeviceNum(1);

  sim.unplug(gone);
  TUSBCameraManager cameras(list.get());
  // Counting is what rescans the busses here. The list's own Initialise is deliberately not
  // called, so its slot for the lost device still exists while the library's record of it does
  // not.
  EXPECT_EQ(cameras.GetCount(), 1u);
  EXPECT_EQ(cameras.GetDeviceNum(0), list->GetDeviceNum(0));
  EXPECT_EQ(list->GetDeviceNum(1), address);  // the address it was opened under

  // All three outputs start at -1 and must stay so when the queries fail, which is why their sum
  // is compared with -3.
  int product = -1, size = -1, pipes = -1;
  EXPECT_EQ(list->ProductID(lost, &product), 20003u);
  EXPECT_EQ(list->GetMaxPacketSize(lost, &size), 20003u);
  EXPECT_EQ(list->GetPipeInfo(lost, &pipes), 20003u);
  EXPECT_EQ(product + size + pipes, -3);
  EXPECT_EQ(list->ProductID(kept, &product), 20002u);
  EXPECT_EQ(product, 5);
  EXPECT_EQ(list->GetMaxPacketSize(kept, &size), 20002u);
  EXPECT_EQ(size, 512);
}

TEST_F(CypressLibUsbDirectTest, GetDeviceNumOfTheCountIsMinusOne) {
  sim.add_device(1, kVendor, 5, 0x0200);
  sim.add_device(1, kVendor, 14, 0x0200);
  auto list = NewList();
  TUSBCameraManager cameras(list.get());
  ASSERT_EQ(cameras.GetCount(), 2u);
  // Valid indexes run from 0 to the count less one. With two devices, 2 is the first index past
  // the end, and a negative index must be refused as well.
  EXPECT_EQ(cameras.GetDeviceNum(2), -1);
  EXPECT_EQ(list->GetDeviceNum(2), -1);
  EXPECT_EQ(list->GetDeviceNum(-1), -1);
}

TEST_F(CypressLibUsbDirectTest, ControlTimeOutGrowsAbove2000Bytes) {
  sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  // Sized for the larger of the two requests. At 2000 bytes the time-out is still 2000; one byte
  // more makes it 20000, so the limit itself belongs to the short time-out.
  std::vector<char> data(2001);
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{0, 2, 0, 0, 0xB1, 0, 0x70};
  sim.clear_records();
  EXPECT_EQ(list->VendorRequest(handle, 2000, nullptr, data.data(), &request), 20002u);
  EXPECT_EQ(list->VendorRequest(handle, 2001, nullptr, data.data(), &request), 20002u);
  auto control = Records(USBSIM_OP_CONTROL);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0].timeout, 2000);
  EXPECT_EQ(control[1].timeout, 20000);
  // In the USB standard's request type byte, 0x40 is a vendor request to the device with data
  // going out from the host.
  EXPECT_EQ(control[0].request_type, 0x40);

  sim.inject_error(0, USBSIM_OP_CONTROL, 0xB1, USBSIM_EPIPE, 1);
  EXPECT_EQ(list->VendorRequest(handle, 2, nullptr, data.data(), &request), 20003u);
}

TEST_F(CypressLibUsbDirectTest, OneByteReadsOfTheDataReadyEndpointReportTheSecondRead) {
  int id = sim.add_device(1, kVendor, 17, 0x0200);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  sim.queue_interrupt(id, 0x81, 1);
  sim.queue_interrupt(id, 0x86, 2);
  sim.clear_records();
  char byte = 0;
  // Starts at 99 so that the 1 expected afterwards must have been written by the call.
  unsigned int received = 99;
  EXPECT_EQ(list->BulkTransferIn(handle, &byte, 1, &received, 0x81), 20002u);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(received, 1u);
  // One call on endpoint 0x81 costs two interrupt reads in the library, while the same call on
  // 0x86 below makes a single one. A change that treats the two endpoints alike breaks one of the
  // two counts.
  EXPECT_EQ(Records(USBSIM_OP_INTERRUPT_READ).size(), 2u);
  sim.clear_records();
  EXPECT_EQ(list->BulkTransferIn(handle, &byte, 1, &received, 0x86), 20002u);
  EXPECT_EQ(byte, 2);
  auto reads = Records(USBSIM_OP_INTERRUPT_READ);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].endpoint, 0x86);
  // No time-out was set on this handle, so 5000 is what a read gets by default.
  EXPECT_EQ(reads[0].timeout, 5000);
}

TEST_F(CypressLibUsbDirectTest, BulkResultsMapToStatusCodes) {
  int id = sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  std::string log = KelvoTest::UniquePath("usblog.txt");
  // The log is opened before the transfers because the last check looks for the line written when
  // the pipe error was met.
  KelvoLog::Initialise(log, KelvoLog::verbose);

  std::vector<char> data(1024);
  struct Case {
    int injected;
    unsigned int expected;
  };
  // Both time-out values give 20102, an I/O error gives 20093 and the pipe error falls to the
  // general 20003. Reads and writes must agree on the mapping, so each value is injected once for
  // either direction.
  for (const Case& c : {Case{USBSIM_ETIMEDOUT, 20102u}, Case{USBSIM_ETIMEDOUT_116, 20102u}, Case{USBSIM_EIO, 20093u},
                       Case{USBSIM_EPIPE, 20003u}}) {
    sim.inject_error(id, USBSIM_OP_BULK_READ, 0x82, c.injected, 1);
    // Starts at 7 and must be 0 after a failed read, so a caller that ignores the status does not
    // take stale bytes for data.
    unsigned int received = 7;
    EXPECT_EQ(list->BulkTransferIn(handle, data.data(), 1024, &received, 0x82), c.expected) << c.injected;
    EXPECT_EQ(received, 0u);
    sim.inject_error(id, USBSIM_OP_BULK_WRITE, 0x01, c.injected, 1);
    EXPECT_EQ(list->BulkTransferOut(handle, data.data(), 512), c.expected) << c.injected;
  }
  unsigned char frame[600] = {};
  frame[0] = 0x5A;
  // A frame shorter than the request is a success: 600 bytes arrive for 1024 asked, and the
  // received count tells how much of the buffer is valid.
  sim.queue_bulk(id, frame, sizeof frame);
  unsigned int received = 0;
  EXPECT_EQ(list->BulkTransferIn(handle, data.data(), 1024, &received, 0x82), 20002u);
  EXPECT_EQ(received, 600u);
  EXPECT_EQ(data[0], 0x5A);
  list->SetTimeOut(handle, 250);
  EXPECT_EQ(list->BulkTransferIn(handle, data.data(), 1024, &received, 0x82), 20102u);  // nothing queued
  EXPECT_EQ(Records(USBSIM_OP_BULK_READ).back().timeout, 250);

  // Flushed so that the messages are in the file before it is read. The log is closed before the
  // file is removed.
  KelvoLog::Flush();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Unexpected LibUSB error: -32"), std::string::npos);
  KelvoLog::Close();
  std::remove(log.c_str());
}

TEST_F(CypressLibUsbDirectTest, UnknownHandlesAnswer20003) {
  sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  char data[4] = {};
  int value = 0;
  unsigned short word = 0;
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{};
  const int bad = 999;
  // A handle that was never given out must be turned away before the library is called. The
  // simulator's count of bad handles, checked after the loop, shows that none of these calls got
  // through to it.
  const unsigned int results[] = {
      list->CloseUSBDevice(bad),
      list->VendorRequest(bad, 1, nullptr, data, &request),
      list->SetTimeOut(bad, 10),
      list->BulkTransferIn(bad, data, 4, nullptr, 0x82),
      list->BulkTransferOut(bad, data, 4),
      list->GetPipeInfo(bad, &value),
      list->GetMaxPacketSize(bad, &value),
      list->ProductID(bad, &value),
      list->GetDeviceDetails(bad, &word, &word, &word, &word),
      list->ResetFX2(bad, 1),
      list->ReConnectUSB(bad),
      list->RefreshUSB(bad),
      list->Download(bad, 0, data, 4),
  };
  for (unsigned int result : results) EXPECT_EQ(result, 20003u);
  EXPECT_EQ(sim.bad_handle_count(), 0u);
}

TEST_F(CypressLibUsbDirectTest, ClosingTwiceNeverTouchesAReleasedHandle) {
  sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);  // open count 2: enumeration and caller
  // The first close lowers the open count from 2 to 1 and the second to 0. The two that follow
  // find nothing to release and still answer success, so callers may close more often than they
  // opened.
  EXPECT_EQ(list->CloseUSBDevice(handle), 20002u);
  EXPECT_EQ(list->CloseUSBDevice(handle), 20002u);  // released here
  EXPECT_EQ(list->CloseUSBDevice(handle), 20002u);
  EXPECT_EQ(list->CloseUSBDevice(handle), 20002u);
  EXPECT_EQ(sim.bad_handle_count(), 0u);
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{0, 2, 0, 0, 0xC4, 0, 0};
  char one = 1;
  // The handle number is still known but its slot is closed, so transfers fail until OpenUSBDevice
  // opens the slot again.
  EXPECT_EQ(list->VendorRequest(handle, 1, nullptr, &one, &request), 20003u);
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);  // reopens the slot
  EXPECT_EQ(list->VendorRequest(handle, 1, nullptr, &one, &request), 20002u);
}

TEST_F(CypressLibUsbDirectTest, DescriptorQueriesReadTheDevicesIdentity) {
  int id = sim.add_device(1, kVendor, 14, 0x1234);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  unsigned short vendor = 0, product = 0, release = 0, usb = 0;
  EXPECT_EQ(list->GetDeviceDetails(handle, &vendor, &product, &release, &usb), 20002u);
  EXPECT_EQ(vendor, kVendor);
  EXPECT_EQ(product, 14);
  EXPECT_EQ(release, 0x1234);
  EXPECT_EQ(usb, 0x0200);

  // Request 0x06 is the standard GET_DESCRIPTOR. When it fails the call still answers 20002 and
  // leaves the outputs as they were, here 77, so the status does not tell whether the identity was
  // read.
  sim.inject_error(id, USBSIM_OP_CONTROL, 0x06, USBSIM_ETIMEDOUT, 1);
  vendor = product = 77;
  EXPECT_EQ(list->GetDeviceDetails(handle, &vendor, &product, &release, &usb), 20002u);
  EXPECT_EQ(vendor, 77);
  // A positive result is a byte count: 10 bytes are fewer than the 18 of a device descriptor, and
  // the outputs must again be left alone.
  sim.inject_error(id, USBSIM_OP_CONTROL, 0x06, 10, 1);  // short descriptor
  EXPECT_EQ(list->GetDeviceDetails(handle, &vendor, &product, &release, &usb), 20002u);
  EXPECT_EQ(product, 77);

  int ok = 0, size = 0, productId = 0;
  EXPECT_EQ(list->GetPipeInfo(handle, &ok), 20002u);
  EXPECT_EQ(ok, 1);
  sim.inject_error(id, USBSIM_OP_CONTROL, 0x00, USBSIM_EPIPE, 1);  // GET_STATUS fails
  // A failed status request shows in the output, which drops to 0, and not in the return value.
  EXPECT_EQ(list->GetPipeInfo(handle, &ok), 20002u);
  EXPECT_EQ(ok, 0);
  sim.set_max_packet_size(id, 64);
  // Enumerated again after the packet size changed, so that the list can pick up the new value.
  list->Initialise();
  EXPECT_EQ(list->GetMaxPacketSize(handle, &size), 20002u);
  EXPECT_EQ(size, 64);
  EXPECT_EQ(list->ProductID(handle, &productId), 20002u);
  EXPECT_EQ(productId, 14);
}

TEST_F(CypressLibUsbDirectTest, ProcessorResetWritesCpucs) {
  sim.add_device(1, kVendor, 0x8613, 0x0001);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  sim.clear_records();
  EXPECT_EQ(list->ResetFX2(handle, 1), 20002u);
  auto control = Records(USBSIM_OP_CONTROL);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].request_type, 0x40);
  EXPECT_EQ(control[0].request, 0xA0);
  // The one byte goes to address 0xE600, the FX2's CPUCS register, whose bit 0 holds the processor
  // in reset while it is 1. Its time-out is 1000, not the 2000 of an ordinary vendor request.
  EXPECT_EQ(control[0].value, 0xE600);
  EXPECT_EQ(control[0].length, 1);
  EXPECT_EQ(control[0].timeout, 1000);
  EXPECT_EQ(control[0].data[0], 1);
}

TEST_F(CypressLibUsbDirectTest, RefreshReopensAndReclaimsTheDevice) {
  int id = sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  int handle = 0;
  ASSERT_EQ(list->OpenUSBDevice(0, &handle), 20002u);
  sim.clear_records();
  EXPECT_EQ(list->RefreshUSB(handle), 20002u);
  EXPECT_FALSE(Records(USBSIM_OP_CLAIM).empty());
  EXPECT_EQ(list->ReConnectUSB(handle), 20002u);
  // The records were not cleared between the two calls, so a single reset means that ReConnectUSB
  // resets the device and RefreshUSB does not.
  EXPECT_EQ(Records(USBSIM_OP_RESET).size(), 1u);
  EXPECT_EQ(Records(USBSIM_OP_RESET)[0].device, id);
}

// Any thread may call in: transfers on two cameras from threads of their own
// while a third re-enumerates, which locks every slot. Handles stay valid,
// since neither device leaves the bus.
TEST_F(CypressLibUsbDirectTest, TransfersOnTwoCamerasRunBesideReEnumeration) {
  sim.add_device(1, kVendor, 5, 0x0200);
  sim.add_device(1, kVendor, 17, 0x0200);
  auto list = NewList();
  int handles[2] = {0, 0};
  ASSERT_EQ(list->OpenUSBDevice(0, &handles[0]), 20002u);
  ASSERT_EQ(list->OpenUSBDevice(1, &handles[1]), 20002u);
  constexpr int kRequests = 300;
  // Each thread counts in its own element and the totals are read after the joins, so no lock is
  // needed.
  int failures[2] = {0, 0};
  std::vector<std::thread> cameras;
  for (int c = 0; c < 2; ++c) {
    cameras.emplace_back([&, c] {
      _VENDOR_OR_CLASS_REQUEST_CONTROL request{0, 2, 0, 0, 0xB1, 0, 0x70};
      for (int i = 0; i < kRequests; ++i) {
        char data[2] = {0x23, static_cast<char>(i)};
        if (list->VendorRequest(handles[c], 2, nullptr, data, &request) != 20002u) ++failures[c];
        int product = 0;
        // The product number tells the cameras apart: a slot mixed up during an enumeration would
        // answer with the other camera's 5 or 17.
        if (list->ProductID(handles[c], &product) != 20002u || product != (c == 0 ? 5 : 17)) ++failures[c];
      }
    });
  }
  int counts = 0;
  for (int i = 0; i < 50; ++i) {
    // Runs on the test's own thread while both cameras transfer. The count must be 2 in all 50
    // rounds, so a half-rebuilt list must not be visible.
    list->Initialise();
    int count = 0;
    if (list->GetNumberUSBdevices(&count) == 20002u && count == 2) ++counts;
  }
  for (std::thread& camera : cameras) camera.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  EXPECT_EQ(counts, 50);
}

TEST_F(CypressLibUsbDirectTest, VersionAndDumpTexts) {
  sim.add_device(1, kVendor, 5, 0x0200);
  auto list = NewList();
  char text[32] = {};
  EXPECT_EQ(list->GetDriverVersionString(text), 20002u);
  EXPECT_STREQ(text, "0.0.0.0");
  unsigned int deprecated = 1;
  EXPECT_EQ(list->IsDeprecatedUSBDriver(&deprecated), 20002u);
  EXPECT_EQ(deprecated, 0u);
  std::ostringstream dump;
  list->DumpDeviceList(dump);
  // The handle number exists as soon as the device is listed, before a caller opens it, which is
  // why the dump shows 1001 beside isOpen = 0.
  EXPECT_NE(dump.str().find("Device[0] - Handle = 1001"), std::string::npos);
  EXPECT_NE(dump.str().find("Device[0] - isOpen = 0"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CypressLibUsbDirectTest, TheProcessListBindsTheLibraryFoundByName) {
  int id = sim.add_device(1, kVendor, 5, 0x0200);
  // No library name is given here, so the binding has to find the library under its default name.
  // Both calls must return the same object, and the camera manager's own instance must count the
  // same simulated camera.
  CypressLibUsbDirect* list = CypressLibUsbDirect::Instance();
  ASSERT_EQ(list, CypressLibUsbDirect::Instance());
  EXPECT_TRUE(list->usbLibraryLoaded());
  EXPECT_EQ(TUSBCameraManager::Instance()->GetCount(), 1u);
  EXPECT_EQ(TUSBCameraManager::Instance()->GetDeviceNum(0), sim.get_devnum(id));
}

}  // namespace

namespace {

// A close (or a refresh, which closes and reopens) waits for a read that
// runs on the slot's library handle: the handle is not freed under it.
TEST_F(CypressLibUsbDirectTest, CloseEndsAReadInFlightAndWaitsForIt) {
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  KelvoUtility::SetTimeScale(0.01);  // a 5 s read time-out lasts 50 ms
  auto list = NewList();
  // Even rounds close the handle and odd rounds refresh it, so both ways of releasing the library
  // handle meet a read in flight.
  for (int round = 0; round < 6; ++round) {
    KelvoUSBHandle handle = -1;
    ASSERT_EQ(list->OpenUSBDevice(0, &handle), CypressLibUsbDirect::SUCCESS);
    list->SetTimeOut(handle, 5000);
    sim.clear_records();
    std::atomic<bool> started{false};
    std::thread reader([&] {
      char byte = 0;
      unsigned received = 0;
      // Set before the read begins, so it proves that the thread runs but not that the library was
      // entered. The 5 ms pause gives the read time to get there and is far below its 50 ms
      // time-out.
      started = true;
      list->BulkTransferIn(handle, &byte, 1, &received, 0x86);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (round % 2 == 0) {
      // The enumeration holds the device open once, the open once more: the
      // second close releases the library handle.
      list->CloseUSBDevice(handle);
      list->CloseUSBDevice(handle);
    } else {
      list->RefreshUSB(handle);
    }
    reader.join();
    // The simulator logs each call as it ends: a read that reached the
    // library ended (the interface's release ends it at once) before its
    // handle was closed.
    const std::vector<usbsim_record> log = Records();
    int read = -1, closed = -1;
    for (int n = 0; n < static_cast<int>(log.size()); ++n) {
      if (log[n].op == USBSIM_OP_INTERRUPT_READ && read < 0) read = n;
      if (log[n].op == USBSIM_OP_CLOSE && closed < 0) closed = n;
    }
    // Either index stays -1 if the call was not recorded, for instance when the close came before
    // the read. The order is then not checked, but the count of bad handles still is.
    if (read >= 0 && closed >= 0) {
      EXPECT_LT(read, closed) << "round " << round;
      EXPECT_NE(log[read].result, USBSIM_ETIMEDOUT) << "round " << round << ": the close waited the read out";
    }
    EXPECT_EQ(sim.bad_handle_count(), 0u);
    // Serves both kinds of round: after a refresh it takes back one open, and after two closes it
    // is an extra close, which is accepted.
    list->CloseUSBDevice(handle);
  }
}

// Two cameras' reset-check threads refresh their handles at the same time,
// one camera leaving the bus during a read: the list-wide locks come before
// any slot lock, so neither waits for the other for ever.
TEST_F(CypressLibUsbDirectTest, TwoCamerasRefreshAtTheSameTime) {
  const int a = sim.add_device(1, kVendor, 0x0D, 0x0100);
  sim.add_device(1, kVendor, 0x0E, 0x0100);
  auto list = NewList();
  KelvoUSBHandle ha = -1, hb = -1;
  ASSERT_EQ(list->OpenUSBDevice(0, &ha), CypressLibUsbDirect::SUCCESS);
  ASSERT_EQ(list->OpenUSBDevice(1, &hb), CypressLibUsbDirect::SUCCESS);
  std::atomic<int> finished{0}, rounds{0};
  std::atomic<bool> stop{false};
  // The status is ignored because one of the cameras leaves the bus part way. What is tested is
  // that both threads get through their 300 refreshes.
  auto refresh = [&](KelvoUSBHandle h) {
    for (int i = 0; i < 300; ++i) {
      list->RefreshUSB(h);
      ++rounds;
    }
    ++finished;
  };
  std::thread reader([&] {
    while (!stop) {
      char byte = 0;
      unsigned received = 0;
      list->BulkTransferIn(ha, &byte, 1, &received, 0x81);
    }
  });
  std::thread first(refresh, ha), second(refresh, hb);
  const auto half = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both threads add to rounds, 600 in all, so 300 is about the middle and the camera is unplugged
  // while refreshes still run. The time limit keeps a deadlock before that point from holding up
  // the test for ever.
  while (rounds < 300 && finished < 2 && std::chrono::steady_clock::now() < half)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim.unplug(a);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (finished < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (finished < 2) {
    std::fprintf(stderr, "the refreshes of two cameras deadlocked\n");
    // Threads that are stuck cannot be joined, and destroying a joinable std::thread ends in
    // std::terminate. Leaving at once with a message makes the failure readable.
    std::_Exit(1);
  }
  // The reader loops until it sees this flag, so it must be set before the reader is joined.
  stop = true;
  first.join();
  second.join();
  reader.join();
  EXPECT_EQ(sim.bad_handle_count(), 0u);
  // The camera still on the bus is still reachable.
  int product = 0;
  EXPECT_EQ(list->ProductID(hb, &product), CypressLibUsbDirect::SUCCESS);
  EXPECT_EQ(product, 0x0E);
}

}  // namespace
