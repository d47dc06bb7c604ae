// The USB camera transport against the simulated cameras: construction and
// ring memory, the vendor-request protocol (I2C, EEPROM chunks, external
// bus, engine block transfers), camera status, cooling, the lost connection
// and its recovery, demo mode and the per-frame metadata queries. Each
// transport is the one the real controller of a slot makes over the slot's
// camera; what the transport asks of the controller (camera family, image
// length, firmware, vendor-request log) comes from the plugged product and
// the controller's own settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CircularBufferType.h"
#include "ControllerUnderTest.h"
#include "DeviceUSB.h"
#include "HeadImageOnSlot.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"
#include "KelvoPaths.h"
#include "KelvoProgress.h"
#include "KelvoTestFiles.h"
#include "SimMetaDataPacket.h"
#include "SlotState.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

using usbsim::SimMetaDataPacket;

namespace {

// Drives DeviceUSB transports over a simulated USB bus and judges them mostly by the records the
// bus keeps. A case plugs cameras, lets a ControllerUnderTest build the transport, starts from
// empty records and then compares request numbers, order, lengths and payload. Slot numbers follow
// the order in which controllers are made, so cameras and controllers have to be added in step.
// Answers, errors and register contents are put into the simulator before the call that consumes
// them. Thread details, spool records and upload flags are process-wide globals, so cases set the
// entries they depend on. The metadata cases bypass the bus and hand built frames straight to
// RecordFrameMetaData.
constexpr unsigned kVendor = 0x136E;
// The gater device of a USB intensified head without a newer gater.
constexpr int kGater = 0x2B;

// Milliseconds of each observed sleep, in call order. The list is global because the observer is a
// plain function pointer that cannot carry the fixture along. SetUp empties it, and a case that
// wants the sleeps of one call alone clears it again just before that call.
std::vector<uint32_t> gSleeps;
void NoteSleep(uint32_t ms) { gSleeps.push_back(ms); }

// Holds the controllers and, through them, the transports. The DeviceUSB pointers that Camera and
// NextSlot return are borrowed from their controller, so none may be used once the controllers
// vector has been cleared.
class DeviceUSBTest : public UsbTest {
 protected:
  // The base fixture comes first because it provides the simulator. The settings file has to exist
  // before the first controller, which is handed its path on construction; a case that needs other
  // settings calls WriteIni again before it calls Camera.
  void SetUp() override {
    UsbTest::SetUp();
    gSleeps.clear();
    KelvoUtility::SetSleepObserver(&NoteSleep);
    dir = KelvoTest::UniqueDir("device_usb");
    ini = dir + "/detector.ini";
    WriteIni("");
    // The controllers' request logs go to the test's own folder.
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, dir);
  }
  // Controllers go first, while the log folder, the sleep observer and the simulated bus are still
  // in place for whatever their destruction does. The camera status bytes are globals that some
  // cases write directly, so they are zeroed for the tests that run later in the same process.
  void TearDown() override {
    controllers.clear();
    KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::DiagnosticLogDir, "");
    KelvoUtility::SetSleepObserver(nullptr);
    for (int s = 0; s < kMaxCameraSlots; ++s) gblThreadDetails[s].cameraStatus = 0;
    UsbTest::TearDown();
  }
  // Replaces the whole file, so the argument is everything the [System] section will hold. The
  // assertion ends only this helper when it fails; the calling test carries on with the failure
  // recorded.
  void WriteIni(const std::string& system) { ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n" + system)); }

  // A camera of the given product on the bus and the transport that the
  // next slot's controller makes over it (slot n: the n-th camera).
  DeviceUSB* Camera(unsigned product, unsigned release = 0x0100) {
    // The member keeps just the latest id. In a case with two cameras the simulator calls that use
    // it address the second one, and the id of the first has to be saved separately if it is
    // needed.
    camera = sim.add_device(1, kVendor, product, release);
    return NextSlot();
  }
  // The next slot's controller over the cameras plugged so far, and its
  // USB transport.
  DeviceUSB* NextSlot() {
    // The size is taken before the new element goes in, so the first controller gets slot 0, the
    // second slot 1. A camera plugged without a matching controller would shift every later slot.
    controllers.push_back(std::make_unique<ControllerUnderTest>(ini, static_cast<int>(controllers.size())));
    auto* device = dynamic_cast<DeviceUSB*>(controllers.back()->GetTransport());
    EXPECT_NE(device, nullptr) << "the controller took no USB transport";
    // Making a controller already sends requests to the camera. Dropping them here lets a case
    // count from zero, but it also drops what earlier slots had recorded, so requests have to be
    // checked before another slot is added.
    sim.clear_records();
    return device;
  }
  // An index without a controller throws from at() and fails the test there, instead of giving a
  // dangling reference.
  ControllerUnderTest& Controller(size_t slot = 0) { return *controllers.at(slot); }
  // Every controller gone and the bus emptied, for a case of its own.
  void Fresh() {
    // Controllers are destroyed before the bus is reset, so no transport is left over a camera
    // that has vanished. The emptied vector also makes the next camera slot 0 again, which loops
    // over several products rely on.
    controllers.clear();
    sim.reset();
  }

  std::vector<usbsim_record> Control() { return Records(USBSIM_OP_CONTROL); }
  // The control requests one camera received.
  std::vector<usbsim_record> ControlOf(int device) {
    std::vector<usbsim_record> out;
    for (const usbsim_record& r : Control())
      if (r.device == device) out.push_back(r);
    return out;
  }

  // The firmware downloads one camera was given: on these releases each
  // begins by stopping the camera's polling for firmware.
  int FirmwareLoads(int device) {
    // Counts request 0xCC. A release 1 controller gets its download without that stop, as the
    // firmware loader case shows, so such a download would not be counted here.
    int n = 0;
    for (const usbsim_record& r : ControlOf(device)) n += r.request == 0xCC ? 1 : 0;
    return n;
  }

  std::string dir, ini;
  std::vector<std::unique_ptr<ControllerUnderTest>> controllers;
  int camera = 0;
};

// The request-type byte of a vendor request to the device.
int Type(bool in) { return (in ? 0x80 : 0x00) | 0x40; }

TEST_F(DeviceUSBTest, ConstructionOpensTheCameraAndReadsItsProduct) {
  auto device = Camera(0x0D);
  int product = 0;
  EXPECT_EQ(device->GetProductID(&product), STATUS_SUCCESS);
  EXPECT_EQ(product, 0x0D);
  // The slot's global thread record points at the controller that was just made. The cases that
  // set camera status or accumulations through gblThreadDetails[0] depend on this pairing with
  // slot 0.
  EXPECT_EQ(gblThreadDetails[0].controller, &Controller());
  EXPECT_GE(device->Handle(), CypressLibUsbDirect::kFirstHandle);
  EXPECT_EQ(device->MaxBulkRead(), 0xFFFFFFFFu);
  EXPECT_EQ(device->BulkTimeOut(), 5000u);  // a delay of 0
}

TEST_F(DeviceUSBTest, CameraThatCannotBeOpenedFailsEveryRequest) {
  // With no camera on the bus a slot's controller makes no USB transport:
  // this one is made over the real controller of such a slot.
  controllers.push_back(std::make_unique<ControllerUnderTest>(ini, 0));
  // The transport lives on the stack and its controller in the fixture, so the transport is
  // destroyed first and its controller pointer stays valid throughout.
  DeviceUSB device(&Controller(), 0);
  EXPECT_LT(device.Handle(), CypressLibUsbDirect::kFirstHandle);
  // The starting 9s make the sum 27 if the failed call leaves its outputs alone. A sum of 0
  // therefore shows that the firmware numbers are cleared on failure.
  int a = 9, b = 9, c = 9;
  EXPECT_EQ(device.GetFirmwareDetails(&a, &b, &c), STATUS_GENERAL_ERROR);
  EXPECT_EQ(a + b + c, 0);
  // The same closed device is reported differently by level: the raw vendor request says that the
  // device is not open, while the I2C and firmware calls above and below turn that into their own
  // error or into false.
  EXPECT_EQ(device.KelvoVendorRequest(0xB7, 0, 0, 0, 1, nullptr), STATUS_DEVICE_NOT_OPEN);
  EXPECT_EQ(device.I2CWrite(0x70, 0x23, 1), STATUS_I2C_TRANSFER_FAILED);
  unsigned char value = 0;
  EXPECT_FALSE(device.I2CRead(0x70, 0x11, &value));
}

TEST_F(DeviceUSBTest, RingIsSizedForTwoFullFramesAndAtLeast48MiB) {
  auto device = Camera(0x0D);
  struct Case {
    unsigned metadata;
    unsigned pixels;
    unsigned mib;
  };
  // At 4 bytes a pixel, 2048 x 2048 is 16 MiB a frame, and two frames make 32, which the minimum
  // lifts to 48. 4096 x 4096 is 64 MiB a frame, hence 128. Adding 200 metadata bytes to each frame
  // moves the result to 130, so the size grows in whole steps, not by the bytes added.
  const Case cases[] = {
      {0, 0, 48}, {0, 1024 * 1024, 48}, {0, 2048 * 2048, 48}, {0, 4096 * 4096, 128}, {200, 4096 * 4096, 130},
  };
  for (const Case& c : cases) {
    // The metadata size has to be set before the buffer is set up, since the setup works the total
    // out from it. In the last row the other order would still give 128.
    device->SetSizeOfMetaData(c.metadata);
    ASSERT_TRUE(device->SetupCircularBuffer(c.pixels));
    unsigned mib = 0;
    EXPECT_EQ(device->GetCircularBufferSize(&mib), STATUS_SUCCESS);
    EXPECT_EQ(mib, c.mib) << c.pixels << " pixels, " << c.metadata << " metadata bytes";
  }
}

TEST_F(DeviceUSBTest, AllocateHandsOutTheRingUpToItsSize) {
  auto device = Camera(0x0D);
  ASSERT_TRUE(device->SetupCircularBuffer(0));
  const unsigned ring = device->RingSize();
  unsigned int* wide = nullptr;
  // The count is in elements of the pointer's type, not in bytes. A 48 MiB ring holds 12582912
  // four-byte elements or 25165824 two-byte ones, and the overload chosen also sets the ring's
  // pixel width: 0 for 32 bits, 1 for 16.
  device->Allocate(wide, ring / 4);
  EXPECT_NE(wide, nullptr);
  EXPECT_EQ(device->RingPixelWidth(), 0u);
  // One element too many is refused by setting the caller's pointer to null. The pointer was valid
  // from the call before, so a refusal that left it alone would show up here.
  device->Allocate(wide, ring / 4 + 1);
  EXPECT_EQ(wide, nullptr);
  unsigned short* narrow = nullptr;
  device->Allocate(narrow, ring / 2);
  EXPECT_NE(narrow, nullptr);
  EXPECT_EQ(device->RingPixelWidth(), 1u);
  device->Allocate(narrow, ring / 2 + 1);
  EXPECT_EQ(narrow, nullptr);
}

// Ignores what a ring hands it: these rings only size and take memory.
struct TIgnoringListeners {
  template <typename T>
  struct TIgnore : TCircularBufferListener<T> {
    void NewImage(unsigned int, unsigned int, T*) override {}
    void MissedImage(unsigned int, unsigned int) override {}
  };
  // One listener for each pixel width, so that a single object serves whichever ring type a case
  // builds.
  TIgnore<unsigned int> wide;
  TIgnore<unsigned short> narrow;
};

// The acquisition memory's ring sizes itself from the transport's budget and
// takes the transport's own buffer, in either pixel width; an image the
// buffer cannot hold gives no ring and asks the transport for nothing.
TEST_F(DeviceUSBTest, RingOfTheAcquisitionMemoryTakesTheTransferBuffer) {
  auto device = Camera(0x0D);
  struct Case {
    unsigned int sensorPixels;  // what the transport's buffer is sized for
    unsigned int imageLength;
    bool sixteenBit;
    unsigned int slots;
  };
  // Slots are the transport's buffer divided by the image size: 48 / 8 = 6, 48 / 16 = 3 and 128 /
  // 64 = 2. In the last row the buffer is 48 MiB and one image is 64, which leaves no slot. The
  // 16-bit row comes first, so the following row also shows the pixel width going back to 0.
  const Case cases[] = {
      {2048 * 2048, 2048 * 2048, true, 6},     // 48 MiB of 8 MiB images
      {2048 * 2048, 2048 * 2048, false, 3},    // 16 MiB images
      {4096 * 4096, 4096 * 4096, false, 2},    // 128 MiB of 64 MiB images
      {2048 * 2048, 4096 * 4096, false, 0},    // larger than the budget
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(device->SetupCircularBuffer(c.sensorPixels));
    // Declared before the ring, which keeps a pointer to it: the ring is destroyed at the end of
    // its inner block, while the listener still exists.
    TIgnoringListeners listener;
    if (c.sixteenBit) {
      TCircularBufferType<unsigned short> ring(&listener.narrow, device, c.imageLength, 1);
      EXPECT_EQ(ring.GetNumberImages(), c.slots) << c.imageLength;
      EXPECT_EQ(ring.IsMemoryAllocated(), c.slots != 0);
      EXPECT_EQ(device->RingPixelWidth(), 1u) << "16-bit transfers follow";
    } else {
      TCircularBufferType<unsigned int> ring(&listener.wide, device, c.imageLength, 1);
      EXPECT_EQ(ring.GetNumberImages(), c.slots) << c.imageLength;
      EXPECT_EQ(ring.IsMemoryAllocated(), c.slots != 0);
      // Without a slot the transport is not asked for memory, so its pixel width says nothing
      // about this row and is not compared.
      if (c.slots != 0) EXPECT_EQ(device->RingPixelWidth(), 0u);
    }
  }
}

TEST_F(DeviceUSBTest, I2CWriteSendsRegisterAndValueThenReadsTheAcknowledge) {
  auto device = Camera(0x0D);
  EXPECT_EQ(device->I2CWrite(0x70, 0x23, 0x01), STATUS_SUCCESS);
  // One register write costs two requests. The I2C address travels in the index, and the register
  // and its value are the two payload bytes.
  auto r = Control();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].request_type, Type(false));
  EXPECT_EQ(r[0].request, 0xB1);
  EXPECT_EQ(r[0].index, 0x70);
  EXPECT_EQ(r[0].length, 2);
  EXPECT_EQ(r[0].data[0], 0x23);
  EXPECT_EQ(r[0].data[1], 0x01);
  // The acknowledge comes through a request of its own, an inbound one of 4 bytes. A write that
  // USB accepted can therefore still be reported as failed.
  EXPECT_EQ(r[1].request, 0xB8);
  EXPECT_EQ(r[1].request_type, Type(true));
  EXPECT_EQ(r[1].length, 4);
}

TEST_F(DeviceUSBTest, I2CWriteReadsTheStatusAgainOnceWhenNotAcknowledged) {
  struct Case {
    std::vector<unsigned char> statuses;
    unsigned expected;
    size_t requests;
  };
  // A status of 0x02 counts as acknowledged, 0x00 does not. Row one is write plus status, 2
  // requests. Rows two and three read the status a second time, 3 requests, and the write itself
  // is not repeated. After the second miss the call gives up.
  const Case cases[] = {
      {{0x02}, STATUS_SUCCESS, 2},
      {{0x00, 0x02}, STATUS_SUCCESS, 3},
      {{0x00, 0x00}, STATUS_I2C_TRANSFER_FAILED, 3},
  };
  auto device = Camera(0x0D);
  for (const Case& c : cases) {
    sim.clear_records();
    // Each status read takes one queued answer. The three rows use 1, 2 and 2 reads, exactly the
    // lengths of their lists, so nothing is left over to answer the next row.
    sim.queue_ack_status(camera, c.statuses.data(), static_cast<unsigned>(c.statuses.size()));
    EXPECT_EQ(device->I2CWrite(0x70, 0x30, 7), c.expected);
    EXPECT_EQ(Control().size(), c.requests);
  }
  // A device that refuses every write.
  sim.set_i2c_nak(camera, 0, 0x70, -1);
  EXPECT_EQ(device->I2CWrite(0x70, 0x30, 7), STATUS_I2C_TRANSFER_FAILED);
}

TEST_F(DeviceUSBTest, I2CReadOfDevice52UsesTheEepromRequestOnlyOnAnOstrel) {
  struct Case {
    unsigned char device;
    bool ostrel;
    int request;
  };
  // Request 0xB2 reads an EEPROM and 0xB0 a register. Address 0x52 is the one whose treatment
  // changes with the camera: register read on the 0x0D camera, EEPROM read on the Ostrel. 0x51 and
  // 0x70 show that the addresses around it are not affected by that rule.
  const Case cases[] = {{0x52, false, 0xB0}, {0x52, true, 0xB2}, {0x51, false, 0xB2}, {0x70, true, 0xB0}};
  // Plugged first on purpose: the Ostrel then comes second and its id stays in the camera member,
  // which the register setup at the end of the case uses.
  DeviceUSB* other = Camera(0x0D);
  auto device = Camera(0x08);  // an Ostrel camera
  for (const Case& c : cases) {
    sim.clear_records();
    unsigned char value = 0;
    EXPECT_TRUE((c.ostrel ? device : other)->I2CRead(c.device, 0x10, &value));
    auto r = Control();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].request, c.request) << std::hex << int(c.device) << " ostrel " << c.ostrel;
    // In a read the register number goes into the request's value field, unlike in a write, where
    // it is the first payload byte.
    EXPECT_EQ(r[0].value, 0x10);
    EXPECT_EQ(r[0].index, c.device);
  }
  const unsigned char reg = 0x5A;
  sim.set_i2c_register(camera, 0, 0x70, 0x11, &reg, 1);
  unsigned char value = 0;
  EXPECT_TRUE(device->I2CRead(0x70, 0x11, &value));
  EXPECT_EQ(value, 0x5A);
}

TEST_F(DeviceUSBTest, BurstWriteGoesInChunksOf4096WithTheAddressInTheValue) {
  auto device = Camera(0x0D);
  // Byte 0 of the block is the EEPROM address, so 4999 bytes are payload: one chunk of 4096 and
  // one of 903. The second chunk thus starts at data[4097].
  std::vector<unsigned char> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 3 + 1);
  data[0] = 0x10;  // EEPROM address
  EXPECT_EQ(device->I2CBurstWrite(0x51, 5000, data.data()), STATUS_SUCCESS);
  auto r = Control();
  // Each chunk is followed by its own acknowledge read, so two chunks make four requests.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].request, 0xB2);
  EXPECT_EQ(r[0].value, 0x10);
  EXPECT_EQ(r[0].length, 4096);
  EXPECT_EQ(r[0].data[0], data[1]);  // the address byte is not sent
  EXPECT_EQ(r[1].request, 0xB8);
  EXPECT_EQ(r[2].request, 0xB2);
  EXPECT_EQ(r[2].value, 4096);
  EXPECT_EQ(r[2].length, 903);
  EXPECT_EQ(r[2].data[0], data[4097]);
  EXPECT_EQ(r[3].request, 0xB8);

  sim.clear_records();
  // A length of 0 does not even hold the address byte. The call fails before it sends anything.
  EXPECT_EQ(device->I2CBurstWrite(0x51, 0, data.data()), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_TRUE(Control().empty());
}

TEST_F(DeviceUSBTest, BurstRequestsFollowTheDeviceClass) {
  struct Case {
    const char* what;
    unsigned char device;
    bool falcorUltra;
    int request;
    int firstValue;
    int secondValue;
  };
  // The first value shows how much of the block is taken as an address. Device 0x68 uses one byte,
  // 0x12. Device 0x53 uses two, most significant first, 0x1234. A register device uses none, so
  // its value stays 0. The large EEPROM request 0xB3 goes to the 0x11 camera; the same device
  // address on the other camera gets 0xB2.
  const Case cases[] = {
      {"EEPROM", 0x68, false, 0xB2, 0x12, 4096},
      {"large EEPROM", 0x53, true, 0xB3, 0x1234, 0x1234 + 4096},
      {"paged 0x53", 0x53, false, 0xB2, 0x1234, 4096},
      {"register device", 0x40, false, 0xB1, 0, 0},
  };
  DeviceUSB* other = Camera(0x0D);
  DeviceUSB* falcorUltra = Camera(0x11);
  // Long enough for two chunks whatever the address takes: 4106, 4105 or 4104 payload bytes all
  // exceed 4096. With the acknowledge reads that is four requests in each row, so r[2] is the
  // second chunk.
  std::vector<unsigned char> data(4096 + 10, 0);
  data[0] = 0x12;
  data[1] = 0x34;
  for (const Case& c : cases) {
    sim.clear_records();
    (c.falcorUltra ? falcorUltra : other)->I2CBurstWrite(c.device, static_cast<int>(data.size()), data.data());
    auto r = Control();
    ASSERT_EQ(r.size(), 4u) << c.what;
    EXPECT_EQ(r[0].request, c.request) << c.what;
    EXPECT_EQ(r[0].value, c.firstValue) << c.what;
    EXPECT_EQ(r[2].value, c.secondValue) << c.what;
  }
}

TEST_F(DeviceUSBTest, BurstReadReportsWhetherEveryChunkWasRead) {
  auto device = Camera(0x0D);
  std::vector<unsigned char> eeprom(5000);
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<unsigned char>(i);
  sim.set_eeprom(camera, 0x51, 0, eeprom.data(), static_cast<unsigned>(eeprom.size()));
  std::vector<unsigned char> out(4200);
  EXPECT_TRUE(device->I2CBurstRead(0x51, 4200, out.data()));
  auto r = Control();
  // 4200 bytes make one chunk of 4096 and one of 104. Reads have no acknowledge request, so two
  // chunks are two requests.
  ASSERT_EQ(r.size(), 2u);
  // Reading starts eight bytes into the EEPROM, which is why the first byte returned is eeprom[8]
  // and not eeprom[0].
  EXPECT_EQ(r[0].value, 8);
  EXPECT_EQ(r[1].value, 4096);
  EXPECT_EQ(out[0], eeprom[8]);
  // The error is armed for a single request, so one failed chunk out of two is enough to make the
  // whole read report false.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB2, USBSIM_EIO, 1);
  EXPECT_FALSE(device->I2CBurstRead(0x51, 4200, out.data()));
  EXPECT_FALSE(device->I2CBurstRead(0x51, 0, out.data()));
}

TEST_F(DeviceUSBTest, ExternalBusRequestsFollowRevisionByteFour) {
  struct Case {
    const char* what;
    unsigned product;
    unsigned release;
    int writeRequest;
    bool asksRevision;
  };
  // Release 1 never has an external bus; otherwise byte 4 of the revision
  // block tells.
  const Case cases[] = {
      {"external bus", 0x0E, 0x0200, 0xD1, true},
      {"release 1", 0x0E, 0x0001, 0xB1, false},
      {"no external bus", 0x0D, 0x0200, 0xB1, true},
  };
  for (const Case& c : cases) {
    Fresh();
    auto device = Camera(c.product, c.release);
    // Just the row that asks and is meant to find no bus gets a prepared revision block, with
    // zeros after the first three bytes. The first row relies on the simulator's own answer for
    // product 0x0E, and the release 1 row does not ask at all.
    if (c.writeRequest == 0xB1 && c.asksRevision) {
      const unsigned char revision[6] = {1, 2, 3, 0, 0, 0};
      sim.set_vendor_answer(camera, 0xB7, revision, 6);
    }
    EXPECT_EQ(device->I2CWriteExternal(0x20, 0x01, 0x02), STATUS_SUCCESS) << c.what;
    auto r = Control();
    bool asked = false;
    int write = -1;
    // The rows differ in how many requests they send, so the list is searched by request number
    // instead of by position. 0xD1 is the write on the external bus, 0xB1 the ordinary register
    // write.
    for (const auto& rec : r) {
      if (rec.request == 0xB7) asked = true;
      if (rec.request == 0xD1 || rec.request == 0xB1) write = rec.request;
    }
    EXPECT_EQ(asked, c.asksRevision) << c.what;
    EXPECT_EQ(write, c.writeRequest) << c.what;
  }
}

TEST_F(DeviceUSBTest, AutoCoolingCodesTheTemperatureOnPellanCameras) {
  auto device = Camera(0x0D);  // a Pellan-type camera
  struct Case {
    bool on;
    float temperature;
    int code;
  };
  // Colder targets get larger codes: going from 10 to -20 degrees raises the code from 25 to 71,
  // that is 46 steps over 30 degrees or about 0.65 degrees a step.
  const Case cases[] = {{true, 10.0f, 25}, {true, -20.0f, 71}};
  for (const Case& c : cases) {
    EXPECT_EQ(device->SetAutoCooling(c.on, c.temperature), STATUS_SUCCESS);
    usbsim_decode_state state{};
    sim.get_decode_state(camera, &state);
    EXPECT_EQ(state.cooling_on, 1);
    EXPECT_EQ(state.cooling_code, c.code) << c.temperature;
  }
  sim.clear_records();
  EXPECT_EQ(device->SetAutoCooling(false, 0.0f), STATUS_SUCCESS);
  auto r = Control();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].request, 0xC6);
  EXPECT_EQ(r[0].value, 0xA0);
  EXPECT_EQ(r[0].length, 1);

  // The answer is the on flag followed by the temperature code, here the same 25 that a target of
  // 10 degrees was given above.
  const unsigned char answer[2] = {1, 25};
  sim.set_vendor_answer(camera, 0xC6, answer, 2);
  bool on = false;
  float temperature = 0;
  EXPECT_EQ(device->GetAutoCooling(on, temperature), STATUS_SUCCESS);
  EXPECT_TRUE(on);
  // Code 25 reads back as 10.315 although 10.0 was asked for, because the code is a whole number.
  // Comparing a temperature that was read with the one that was set needs a tolerance of about a
  // step.
  EXPECT_NEAR(temperature, 10.315f, 1e-4);

  // Two errors are armed, one for the set and one for the get. The temperature still at -1 shows
  // that a failed read leaves the caller's value as it was.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xC6, USBSIM_EIO, 2);
  on = false;
  temperature = -1.0f;
  EXPECT_EQ(device->SetAutoCooling(true, 0.0f), STATUS_GENERAL_ERROR);
  EXPECT_EQ(device->GetAutoCooling(on, temperature), STATUS_GENERAL_ERROR);
  EXPECT_EQ(temperature, -1.0f);
}

TEST_F(DeviceUSBTest, AutoCoolingSendsNothingToOtherCameras) {
  auto device = Camera(0x05);
  bool on = true;
  float temperature = 3.0f;
  EXPECT_EQ(device->SetAutoCooling(true, 10.0f), STATUS_SUCCESS);
  EXPECT_EQ(device->GetAutoCooling(on, temperature), STATUS_SUCCESS);
  EXPECT_TRUE(Control().empty());
  // Success here does not mean that a temperature was read: the output keeps its starting 3.0, so
  // a caller has to know the camera type before it uses the value.
  EXPECT_EQ(temperature, 3.0f);
}

TEST_F(DeviceUSBTest, CameraEventStatusMapsTheLastStatusByte) {
  auto device = Camera(0x11);
  struct Case {
    unsigned byte;
    unsigned state;
    unsigned result;
  };
  // The byte is not the state: 1 maps to 1, 2 to 0 and 3 to 2. The unknown 7 gives an error.
  const Case cases[] = {{1, 1, STATUS_SUCCESS}, {2, 0, STATUS_SUCCESS}, {3, 2, STATUS_SUCCESS},
                        {7, 0, STATUS_GENERAL_ERROR}};
  for (const Case& c : cases) {
    gblThreadDetails[0].cameraStatus = c.byte;
    // 99 is none of the expected states, so the row with the error also proves that the state is
    // set to 0 on failure.
    unsigned state = 99;
    EXPECT_EQ(device->GetCameraEventStatus(&state), c.result) << c.byte;
    EXPECT_EQ(state, c.state) << c.byte;
  }
}

TEST_F(DeviceUSBTest, CameraEventStatusOfOtherCameras) {
  // An Ostrel camera: its controller reads the fire bit of the engine's
  // status flags (fire status 3 when set, 4 when clear); only "not firing"
  // reads as state 0.
  auto device = Camera(0x08);
  struct Case {
    unsigned char flags;
    unsigned state;
  };
  for (const Case& c : {Case{0x00, 0}, Case{Ti2cAddress::Fire, 1}, Case{0xFF, 1}}) {
    // The flags are put into the engine register that the controller reads. 0xFF has the fire bit
    // set among all the others and must read as firing, which shows that the one bit is tested and
    // not the whole byte.
    sim.set_i2c_register(camera, 0, 0x70, Ti2cAddress::ObixStatusFlags, &c.flags, 1);
    unsigned state = 99;
    EXPECT_EQ(device->GetCameraEventStatus(&state), STATUS_SUCCESS);
    EXPECT_EQ(state, c.state) << int(c.flags);
  }
  // This camera lands in slot 1, and the Ostrel keeps slot 0. The status call still succeeds for
  // it, with state 0.
  auto other = Camera(0x0D);
  unsigned state = 99;
  EXPECT_EQ(other->GetCameraEventStatus(&state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0u);
}

TEST_F(DeviceUSBTest, CameraEventCountReadsTheCountersOfEventCameras) {
  for (unsigned product : {0x0Eu, 0x11u, 0x12u}) {
    Fresh();
    auto device = Camera(product);
    // Two counters of three bytes each, most significant first. 0, 1, 2 is 1 x 256 + 2 = 258 and
    // goes to the second output; 0, 4, 5 is 4 x 256 + 5 = 1029 and goes to the first.
    const unsigned char counters[6] = {0, 1, 2, 0, 4, 5};
    sim.set_vendor_answer(camera, 0xC8, counters, 6);
    unsigned first = 0, second = 0;
    EXPECT_EQ(device->GetCameraEventCount(&first, &second), STATUS_SUCCESS);
    EXPECT_EQ(second, 258u);
    EXPECT_EQ(first, 1029u);
    sim.inject_error(camera, USBSIM_OP_CONTROL, 0xC8, USBSIM_EIO, 1);
    // Both are set to 7 so that the sum of 14 shows a failed request leaving them untouched.
    first = second = 7;
    EXPECT_EQ(device->GetCameraEventCount(&first, &second), STATUS_GENERAL_ERROR);
    EXPECT_EQ(first + second, 14u);
  }
  Fresh();
  auto pellan = Camera(0x0D);
  unsigned first = 0, second = 0;
  EXPECT_EQ(pellan->GetCameraEventCount(&first, &second), STATUS_UNSUPPORTED);
  EXPECT_TRUE(Control().empty());
}

TEST_F(DeviceUSBTest, StatusReportingBitsGoToTheCameraAndTheThreadRecord) {
  auto device = Camera(0x11);
  usbsim_decode_state state{};
  EXPECT_EQ(device->SetCameraStatusEnable(3), STATUS_SUCCESS);
  sim.get_decode_state(camera, &state);
  EXPECT_EQ(state.status_bit0, 1);
  EXPECT_EQ(state.status_bit1, 1);
  EXPECT_EQ(gblThreadDetails[0].statusReportBits[0], 1u);
  EXPECT_EQ(gblThreadDetails[0].statusReportBits[1], 1u);
  // Value 2 clears bit 0 and keeps bit 1: the argument replaces both settings and is not merged
  // with the 3 sent before.
  EXPECT_EQ(device->SetCameraStatusEnable(2), STATUS_SUCCESS);
  sim.get_decode_state(camera, &state);
  EXPECT_EQ(state.status_bit0, 0);
  EXPECT_EQ(state.status_bit1, 1);
  // Each bit has its own 0xC6 request and bit 0 goes first. With the single error hitting that
  // one, the call stops, and the thread record keeps the 1 it had for bit 1.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xC6, USBSIM_EIO, 1);
  EXPECT_EQ(device->SetCameraStatusEnable(0), STATUS_GENERAL_ERROR);
  EXPECT_EQ(gblThreadDetails[0].statusReportBits[0], 0u);
  EXPECT_EQ(gblThreadDetails[0].statusReportBits[1], 1u);  // the second request was not sent
}

TEST_F(DeviceUSBTest, WarningFlagsOnlyFromTheUSBGatrix) {
  auto other = Camera(0x0D);
  unsigned char flags = 0;
  // Unlike the cooling calls, which report success on cameras they do not apply to, this one
  // reports an error, again without asking the camera.
  EXPECT_EQ(other->GetWarningFlags(&flags), STATUS_GENERAL_ERROR);
  EXPECT_TRUE(Control().empty());
  auto device = Camera(0x0F);  // the USB Gatrix
  const unsigned char answer = 0x05;
  sim.set_vendor_answer(camera, 0xC7, &answer, 1);
  EXPECT_EQ(device->GetWarningFlags(&flags), STATUS_SUCCESS);
  EXPECT_EQ(flags, 0x05);
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xC7, USBSIM_EIO, 1);
  EXPECT_EQ(device->GetWarningFlags(&flags), STATUS_GENERAL_ERROR);
  // A failed request puts 6 into the flags instead of leaving the earlier 0x05, so the flags mean
  // something only when the result is STATUS_SUCCESS.
  EXPECT_EQ(flags, 6);
}

// The requests the controller's vendor-request log holds (request and
// result of each line, in order), read from its file.
struct LoggedRequest {
  int request;
  unsigned result;
};
// A missing file and lines of any other form give no entries, so a caller may ask before the log
// has been written.
std::vector<LoggedRequest> VendorRequestLog(const std::string& path) {
  std::vector<LoggedRequest> out;
  std::ifstream in(path);
  // Takes the first hexadecimal number inside the braces as the request and the decimal number
  // after them as the result: "{0xB1, 0}: Ret=5" gives request 177 and result 5. Hexadecimal
  // digits have to be upper case.
  const std::regex line(R"(\{[^,]*?0x([0-9A-F]+), [^}]*\}: Ret=(\d+))");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line))
      out.push_back({std::stoi(m[1].str(), nullptr, 16), static_cast<unsigned>(std::stoul(m[2].str()))});
  }
  return out;
}

TEST_F(DeviceUSBTest, EveryRequestReachesTheVendorRequestLogWithItsResult) {
  WriteIni("LogVR=1\n");
  auto device = Camera(0x0D);
  const std::string log = dir + "/VRLog0.txt";
  // Clearing the simulator's records does not touch the log file, so the lines from the
  // construction are counted here and cut off below.
  const size_t before = VendorRequestLog(log).size();  // what the construction asked
  device->I2CWrite(0x70, 0x23, 1);
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB7, USBSIM_EIO, 1);
  int a, b, c;
  device->GetFirmwareDetails(&a, &b, &c);
  device->KelvoVendorRequest(0xC4, 0, 0, 0, 0, nullptr);
  std::vector<LoggedRequest> vendorLog = VendorRequestLog(log);
  // The min keeps the erase inside the vector if the log were shorter than before; the size check
  // that follows then reports it. Four lines are left: 0xB1 and 0xB8 from the I2C write, then 0xB7
  // and 0xC4.
  vendorLog.erase(vendorLog.begin(), vendorLog.begin() + static_cast<long>(std::min(before, vendorLog.size())));
  ASSERT_EQ(vendorLog.size(), 4u);
  EXPECT_EQ(vendorLog[0].request, 0xB1);
  EXPECT_EQ(vendorLog[0].result, STATUS_SUCCESS);
  EXPECT_EQ(vendorLog[1].request, 0xB8);
  EXPECT_EQ(vendorLog[2].request, 0xB7);
  // An input error on an open camera is logged with the same status as a camera that was not
  // opened, so this result alone does not tell the two apart.
  EXPECT_EQ(vendorLog[2].result, STATUS_DEVICE_NOT_OPEN);
  EXPECT_EQ(vendorLog[3].request, 0xC4);
}

TEST_F(DeviceUSBTest, DemoModeAnswersWithoutAnyRequest) {
  // A demonstration controller that plays the USB Gatrix (a Pellan-type
  // camera with warning flags) over whichever camera is plugged.
  WriteIni("DemoMode=1\nProductID=15\n");
  auto device = Camera(0x0D);
  // These have to hold for the rest to mean anything. Without the Pellan type SetAutoCooling would
  // send nothing outside demo mode as well, and without the Gatrix GetWarningFlags would return an
  // error.
  ASSERT_TRUE(Controller().IsDemoMode());
  ASSERT_TRUE(Controller().IsPellanType());
  ASSERT_TRUE(Controller().IsUSBGatrixPresent());
  // The 0x77 shows that demo mode does write the output: the value has to come back as 0, whereas
  // a lost camera leaves it alone.
  unsigned char value = 0x77;
  std::vector<unsigned char> block(5000, 1);
  int a = 5, b = 5, c = 5;
  unsigned char flags = 9;
  EXPECT_EQ(device->I2CWrite(0x70, 0x23, 1), STATUS_SUCCESS);
  EXPECT_TRUE(device->I2CRead(0x70, 0x11, &value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(device->I2CBurstWrite(0x51, 5000, block.data()), STATUS_SUCCESS);
  EXPECT_TRUE(device->I2CBurstRead(0x51, 5000, block.data()));
  EXPECT_EQ(device->SetAutoCooling(true, 10.0f), STATUS_SUCCESS);
  EXPECT_EQ(device->GetFirmwareDetails(&a, &b, &c), STATUS_SUCCESS);
  EXPECT_EQ(device->GetWarningFlags(&flags), STATUS_SUCCESS);
  EXPECT_EQ(device->SetUSBFirmwareMode(1), STATUS_SUCCESS);
  device->FlushSmallFIFO();
  EXPECT_TRUE(Control().empty());
}

TEST_F(DeviceUSBTest, LostCameraIsNotAskedAndNothingReadsAsValid) {
  auto device = Camera(0x0D);
  ASSERT_EQ(device->HasSsResetOccurred(), 0);
  // Set beforehand so that the loss has something to clear. The event being down afterwards shows
  // that noticing the loss resets it.
  device->StatusEvent()->Set();
  sim.unplug(camera);
  EXPECT_EQ(device->HasSsResetOccurred(), 1);
  EXPECT_TRUE(device->CommunicationLost());
  EXPECT_FALSE(device->StatusEvent()->Wait(0));
  unsigned esd = 0;
  EXPECT_EQ(device->GetESDEventStatus(&esd), STATUS_SUCCESS);
  EXPECT_EQ(esd, 1u);

  sim.clear_records();
  unsigned char value = 0x33;
  int a = 1, b = 1, c = 1;
  EXPECT_EQ(device->I2CWrite(0x70, 0x23, 1), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_FALSE(device->I2CRead(0x70, 0x11, &value));
  // Unlike in demo mode, a failed read leaves the caller's byte as it was.
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(device->GetFirmwareDetails(&a, &b, &c), STATUS_GENERAL_ERROR);
  EXPECT_EQ(device->SetUSBFirmwareMode(1), STATUS_GENERAL_ERROR);
  // Cleared here so that the comparison below sees the sleeps of the bulk read alone. That read
  // waits one second before it reports failure, which slows a caller that keeps trying on a lost
  // camera.
  gSleeps.clear();
  char buffer[512];
  unsigned received = 0;
  EXPECT_FALSE(device->BulkTransferIn(0, buffer, sizeof(buffer), &received, 0x82));
  EXPECT_EQ(gSleeps, std::vector<uint32_t>{1000});
  EXPECT_TRUE(Control().empty());
}

// The threads are told to stop by a flag and their events set. The message
// thread, joined last, may still abort the series its last transfer ended,
// and the reset-check thread may find the camera gone: neither clears the
// events again, or a thread that had not yet woken would sleep for good and
// the shut-down would wait on its join.
TEST_F(DeviceUSBTest, AStopOutlastsTheAbortAndTheLostCameraThatFollowIt) {
  auto device = Camera(0x0D);
  device->StopThreads();
  device->AbortAcquisition();
  // Without the stop an abort leaves this event clear and a loss clears the status event, as other
  // cases check. Here both must stay set, because StopThreads came first.
  EXPECT_TRUE(device->AcquisitionEvent()->Wait(0));
  EXPECT_TRUE(device->StatusEvent()->Wait(0));
  sim.unplug(camera);
  ASSERT_EQ(device->HasSsResetOccurred(), 1);
  EXPECT_TRUE(device->StatusEvent()->Wait(0));
}

TEST_F(DeviceUSBTest, ReturningCameraIsRestoredOnItsOwnSlot) {
  // Two cameras; the second drops off and comes back without firmware.
  const int first = sim.add_device(1, kVendor, 0x0D, 0x0100);
  // The first slot is made while one camera is plugged and the second after the next one, which
  // ties each controller to its own camera.
  DeviceUSB& slot0 = *NextSlot();
  camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  DeviceUSB& slot1 = *NextSlot();
  THeadImageOnSlot headOfSlot0(0, &Controller(0)), headOfSlot1(1, &Controller(1));
  // Making an image finds its chip; only the re-read counts here.
  sim.clear_records();
  // The current card is put on slot 0 while slot 1 recovers. Both globals are given known values
  // here because the checks after the recovery compare them.
  PCICardNum = 0;
  gNeedsUpload[0] = gNeedsUpload[1] = 0;

  sim.unplug(camera);
  // The loss has to be noticed before the camera returns, as recovery starts from the lost state.
  // An assertion stops the case here if it was not.
  ASSERT_EQ(slot1.HasSsResetOccurred(), 1);
  sim.replug(camera, 0);
  // The first check reopens the camera, the next one finds it back.
  EXPECT_EQ(slot1.HasSsResetOccurred(), 0);
  EXPECT_TRUE(slot1.CommunicationLost());
  EXPECT_EQ(slot1.HasSsResetOccurred(), 0);
  EXPECT_FALSE(slot1.CommunicationLost());
  // Only the returning camera's controller gives it its firmware again (this
  // release takes a download, which begins by stopping the polling).
  EXPECT_EQ(FirmwareLoads(camera), 1);
  EXPECT_EQ(FirmwareLoads(first), 0);
  // The head EEPROM is read again through the returning camera's own
  // controller (EEPROM reads, requests 0xB2 and 0xB3), while slot 0 stays
  // current.
  auto asksEEPROM = [&](int device) {
    // The direction is part of the test because 0xB2 and 0xB3 are used for writing as well, and
    // only an inbound request is a read.
    for (const usbsim_record& r : ControlOf(device))
      if ((r.request == 0xB2 || r.request == 0xB3) && r.request_type == Type(true)) return true;
    return false;
  };
  EXPECT_TRUE(asksEEPROM(camera));
  EXPECT_FALSE(asksEEPROM(first));
  EXPECT_EQ(PCICardNum, 0);
  // The upload flag goes up for the slot whose camera came back, while slot 0 keeps its 0.
  EXPECT_EQ(gNeedsUpload[1], 1);
  EXPECT_EQ(gNeedsUpload[0], 0);
  // Recovery sets the status event that the loss had cleared, so a thread waiting on it can go on,
  // and the ESD status returns to 0.
  EXPECT_TRUE(slot1.StatusEvent()->Wait(0));
  unsigned esd = 1;
  slot1.GetESDEventStatus(&esd);
  EXPECT_EQ(esd, 0u);
  EXPECT_EQ(slot1.I2CWrite(0x70, 0x23, 1), STATUS_SUCCESS);
  EXPECT_FALSE(slot0.CommunicationLost());
}

// The head EEPROM's serial number field, read as the head code reads it on a
// USB camera: request 0xB2 from the EEPROM at 0x50, eight bytes into it.
std::string SerialNumber(DeviceUSB& device) {
  // Ten zeroed bytes for a nine-byte read: the last one stays zero and ends the string even if the
  // camera fills all nine. A failed request should show up as a mismatch in the caller's
  // comparison, since the result is not looked at here.
  char text[10] = {};
  device.KelvoVendorRequest(0xB2, 8 + 11, 0x50, 9, 1, text);
  return text;
}

TEST_F(DeviceUSBTest, EachSlotOpensItsOwnCameraPastTheAccessoriesAlsoAfterRecovery) {
  // Accessory, camera, accessory, camera on one bus: slot n is the n-th
  // camera, not the n-th device of the list.
  sim.add_device(1, kVendor, 0x02, 0x0100);
  const int first = sim.add_device(1, kVendor, 0x0D, 0x0100);
  sim.add_device(1, kVendor, 0x0A, 0x0100);
  camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  // The short strings leave the rest of the nine bytes zero, so the field that is read back ends
  // where the number does.
  const unsigned char serials[2][9] = {"4711", "4712"};
  sim.set_eeprom(first, 0x50, 8 + 11, serials[0], 9);
  sim.set_eeprom(camera, 0x50, 8 + 11, serials[1], 9);
  // All four devices are on the bus before the first slot opens, so each controller has to pick
  // its camera out of the complete list. Counting every device would give slot 0 an accessory.
  DeviceUSB& slot0 = *NextSlot();
  DeviceUSB& slot1 = *NextSlot();
  THeadImageOnSlot headOfSlot0(0, &Controller(0)), headOfSlot1(1, &Controller(1));
  PCICardNum = 0;
  gNeedsUpload[0] = gNeedsUpload[1] = 0;
  EXPECT_EQ(SerialNumber(slot0), "4711");
  EXPECT_EQ(SerialNumber(slot1), "4712");

  // The second camera drops off and comes back under a new bus address.
  sim.unplug(camera);
  ASSERT_EQ(slot1.HasSsResetOccurred(), 1);
  sim.replug(camera, 0);
  // Two checks are needed: the first reopens the camera and the second finds it back and ends the
  // lost state.
  slot1.HasSsResetOccurred();
  slot1.HasSsResetOccurred();
  ASSERT_FALSE(slot1.CommunicationLost());
  EXPECT_EQ(SerialNumber(slot0), "4711");
  EXPECT_EQ(SerialNumber(slot1), "4712");
  // Reopened by slot, as the controller does when devices come back.
  for (DeviceUSB* device : {&slot0, &slot1}) {
    // Closing and opening again makes each transport search the bus anew. The serial numbers below
    // show that the search still ends at the same camera, although the second one returned under a
    // new address.
    device->CloseUSBDevice();
    device->OpenUSBDevice();
  }
  EXPECT_EQ(SerialNumber(slot0), "4711");
  EXPECT_EQ(SerialNumber(slot1), "4712");
}

TEST_F(DeviceUSBTest, DownloadStreamIsServedBackToReadBack) {
  auto device = Camera(0x0D);
  std::vector<char> program(100);
  // Values 1 to 100 differ from each other and from the zeros in the receiving buffers, so a lost,
  // doubled or misplaced block shows in the comparison.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i + 1);
  device->Download(program.data(), static_cast<int>(program.size()));
  std::vector<unsigned char> stream(200);
  ASSERT_EQ(sim.get_download_stream(camera, stream.data(), 200), 100);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), stream.begin(),
                         [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
  int blocks = 0;
  // 0xB1 also carries ordinary register writes, which have a payload of two bytes. Longer ones are
  // the program blocks.
  for (const auto& r : Control())
    if (r.request == 0xB1 && r.length > 2) ++blocks;
  EXPECT_EQ(blocks, 3);  // 48 + 48 + 4

  std::vector<char> back(100, 0);
  device->ReadBack(100, back.data());
  EXPECT_EQ(back, program);
}

TEST_F(DeviceUSBTest, DownloadRefusesOversizeBlocksAndRelativeFiles) {
  auto device = Camera(0x0D);
  // A block of exactly kRequestDataSize bytes is already refused, so a download has to stay below
  // that size.
  std::vector<char> big(DeviceUSB::kRequestDataSize, 'x');
  device->Download(big.data(), static_cast<int>(big.size()));
  char relative[] = "timing.bin";
  // With length 0 the buffer is taken as a file name and not as data. A relative name is refused
  // without any request, while the absolute one further down is read and sent.
  device->Download(relative, 0);
  EXPECT_TRUE(Control().empty());

  std::string path = std::string(std::getenv("KELVO_TEST_TMP") ? std::getenv("KELVO_TEST_TMP") : "/tmp") +
                     "/usb_download_" + std::to_string(::getpid()) + ".bin";
  {
    // The inner block closes the stream, so all seven bytes are in the file before Download reads
    // it.
    std::ofstream out(path, std::ios::binary);
    out << "PROGRAM";
  }
  device->Download(path.data(), 0);
  std::remove(path.c_str());
  unsigned char stream[16] = {};
  ASSERT_EQ(sim.get_download_stream(camera, stream, sizeof(stream)), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream), 7), "PROGRAM");
}

TEST_F(DeviceUSBTest, FlushFIFOStopsFlushesAndRestartsTheEngine) {
  auto device = Camera(0x0D);
  device->FlushFIFO(true);
  std::vector<std::pair<int, int>> writes;  // (register, value) of the engine writes
  bool smallFlush = false;
  // Engine writes and the small flush are collected apart, so the order is checked among the
  // register writes; where the small flush falls between them is left open.
  for (const auto& r : Control()) {
    if (r.request == 0xB1 && r.index == 0x70) writes.push_back({r.data[0], r.data[1]});
    if (r.request == 0xB4) smallFlush = r.value == 0x80 && r.index == 0x70;
  }
  // Register 0x23 is set to 0 before the two flush writes and back to 1 after them. The comparison
  // is exact, so an additional engine write would fail as well.
  const std::vector<std::pair<int, int>> expected = {{0x23, 0}, {0x80, 4}, {0x80, 5}, {0x23, 1}};
  EXPECT_EQ(writes, expected);
  EXPECT_TRUE(smallFlush);
  usbsim_decode_state state{};
  sim.get_decode_state(camera, &state);
  EXPECT_EQ(state.packet_ends, 1);  // not an FX3 camera: request 0xC6
  EXPECT_EQ(std::count(gSleeps.begin(), gSleeps.end(), 1u), 1);
}

TEST_F(DeviceUSBTest, StartAndAbortMoveTheAcquisitionState) {
  auto device = Camera(0x0D);
  // No destination buffer is needed, as no frame is delivered. The odd length 1001 is chosen to
  // show the rounding: it counts as 1002 pixels, giving 2 x 1002 x 2 + 400 = 4408 bytes, and the
  // next multiple of 512 is 9 x 512 = 4608.
  Controller().SetAcquisitionPointer(nullptr, 1001);
  // A gated head and a custom shutter mode: the abort's gate mode and
  // shutter close reach the camera as register writes.
  Controller().SetUSBGatingPresent(true);
  AcqData acq;
  acq.shutter.SetMode(4);
  Controller().SetShutter(acq);
  const int words[8] = {1, 3, 0, 0, 5, 0, 2, 0};
  device->SetScanParameters(words, sizeof(words));
  device->SetSizeOfMetaData(200);
  EXPECT_EQ(device->SetMetaData(1), STATUS_SUCCESS);
  unsigned state = 0;
  device->GetAcquisitionStatus(&state);
  // State 1 stands for idle and 3 for a running acquisition; a spool overflow, tested further
  // down, gives 4.
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(device->StartAcquisition(), STATUS_SUCCESS);
  device->GetAcquisitionStatus(&state);
  EXPECT_EQ(state, 3u);
  // 2 bytes x 1002 pixels x 2 frames + 2 x 200 metadata bytes, to 512.
  EXPECT_EQ(device->TransferSize(), 4608u);
  EXPECT_TRUE(device->AcquisitionEvent()->Wait(0));
  usbsim_decode_state decode{};
  sim.get_decode_state(camera, &decode);
  EXPECT_EQ(decode.error_count_resets, 1);

  // Drops the requests of the start, so the register writes collected below all belong to the
  // abort.
  sim.clear_records();
  EXPECT_EQ(device->AbortAcquisition(), STATUS_SUCCESS);
  device->GetAcquisitionStatus(&state);
  EXPECT_EQ(state, 1u);
  EXPECT_FALSE(device->AcquisitionEvent()->Wait(0));
  // Gate mode 5 on the gater (0xFF in its register 3 alone), then the
  // shutter closed last.
  std::vector<std::vector<int>> writes;  // device, register, value of each register write
  for (const auto& r : Control())
    if (r.request == 0xB1 && r.length == 2) writes.push_back({r.index, r.data[0], r.data[1]});
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::vector<int>{kGater, 3, 0xFF}), writes.end());
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back()[0], 0x70);
  EXPECT_EQ(writes.back()[1], Ti2cAddress::ShutLatch);
}

TEST_F(DeviceUSBTest, FastKineticsFrameHoldsTheWholeSeries) {
  auto device = Camera(0x0D);
  Controller().SetAcquisitionPointer(nullptr, 100);
  const int words[8] = {1, 4, 4, 0, 1, 0, 1, 0};
  device->SetScanParameters(words, sizeof(words));
  device->StartAcquisition();
  EXPECT_EQ(device->DataLength(), 400u);
  device->AbortAcquisition();
  // The length is worked out at each start, so the change takes effect with the next one: four
  // images of 100 pixels before, a single one of 100 after.
  Controller().m_timeScanField = 0;
  device->StartAcquisition();
  EXPECT_EQ(device->DataLength(), 100u);
}

// Frames of 4 pixels of 16 bits followed by a 128-byte packet.
class DeviceUSBMetaDataTest : public DeviceUSBTest {
 protected:
  // The start comes last because it clears the records, and every case then begins with an empty
  // series in which frame 1 is entry 0. The sizes must match what Record builds: 4 pixels x 2
  // bytes + 128 = 136 bytes.
  void SetUp() override {
    DeviceUSBTest::SetUp();
    device = Camera(0x0D);
    Controller().SetAcquisitionPointer(nullptr, 4);
    const int words[8] = {1, 0, 0, 0, 1, 0, 1, 0};
    device->SetScanParameters(words, sizeof(words));
    device->SetSizeOfMetaData(kPacket);
    device->SetMetaData(1);
    device->SetMetaDataTickInterval(25.0f);
    device->StartAcquisition();
  }
  // Eight zero bytes stand in for the pixels, since the packet is looked for behind them. The
  // result is that of RecordFrameMetaData, where 0 means accepted.
  unsigned Record(const SimMetaDataPacket& p) {
    std::vector<unsigned char> frame(8, 0);
    std::vector<uint8_t> packet = p.Bytes(kPacket);
    frame.insert(frame.end(), packet.begin(), packet.end());
    return device->RecordFrameMetaData(frame.data());
  }
  static constexpr unsigned kPacket = 128;
  DeviceUSB* device = nullptr;
};

TEST_F(DeviceUSBMetaDataTest, FrameTimesFromTheTickStamps) {
  ASSERT_EQ(Record(SimMetaDataPacket::Frame(1000, 1, 4)), 0u);
  // The stamps are 40000 ticks apart. At the 25 ns set as tick interval that is 1000000 ns, or 1
  // ms. Queries count from 0, so this second frame is asked for as 1.
  ASSERT_EQ(Record(SimMetaDataPacket::Frame(41000, 2, 4)), 0u);
  float ms = -1;
  SYSTEMTIME start;
  EXPECT_EQ(device->GetMetaDataInfo(&start, &ms, 1), 0);
  EXPECT_FLOAT_EQ(ms, 1.0f);
  unsigned long long ns = 0;
  EXPECT_EQ(device->GetRelativeFrameTime(&ns, 1), 0);
  EXPECT_EQ(ns, 1000000u);
  EXPECT_EQ(device->GetRelativeFrameTime(&ns, 0), 0);
  EXPECT_EQ(ns, 0u);  // frame 1 is the origin
  unsigned frame = 0;
  unsigned long long raw = 0;
  EXPECT_EQ(device->GetRawMetaDataInfo(&frame, &raw, 1), 0);
  EXPECT_EQ(frame, 2u);
  EXPECT_EQ(raw, 41000u);
  // An entry beyond the last recorded frame gives 3 and sets the time to 0.
  EXPECT_EQ(device->GetMetaDataInfo(&start, &ms, 2), 3);
  EXPECT_EQ(ms, 0.0f);
  EXPECT_EQ(device->GetFIFOLevel(), 77);
  EXPECT_EQ(device->GetMetaDataVersion(), 4);
}

TEST_F(DeviceUSBMetaDataTest, MissedTriggersOnlyFromVersionFourOn) {
  Record(SimMetaDataPacket::Frame(0, 1, 3));
  SimMetaDataPacket withSix;  // version 3 with a CID 6 record anyway
  // The packet carries a 9 for missed triggers but calls itself version 3, so the count has to
  // read 0. A decoder that went by the presence of the record would return 9.
  withSix.Value(1, 10, 8).Value(2, 2, 4).Value(3, 3, 2).Value(6, 9, 2).End();
  Record(withSix);
  unsigned short missed = 99;
  EXPECT_EQ(device->GetNumberMissedExternalTriggers(&missed, 1), 0);
  EXPECT_EQ(missed, 0);
  Record(SimMetaDataPacket::Frame(20, 3, 4, 6));
  EXPECT_EQ(device->GetNumberMissedExternalTriggers(&missed, 2), 0);
  EXPECT_EQ(missed, 6);
}

TEST_F(DeviceUSBMetaDataTest, IRIGCodesPerFrameAndQueriesOutOfRange) {
  std::vector<uint8_t> code(16, 0x5C);
  Record(SimMetaDataPacket::Frame(0, 1, 4, 0, code));
  TIRIGDataArray out;
  EXPECT_EQ(device->GetIRIGData(out, 0), 0);
  EXPECT_EQ(out.data[15], 0x5C);
  // Two different refusals: 3 for a frame that was not recorded, with the output zeroed, and 1
  // further down once metadata is switched off, even for a frame that does exist.
  EXPECT_EQ(device->GetIRIGData(out, 1), 3);
  EXPECT_EQ(out.data[15], 0);
  device->SetMetaData(0);
  unsigned first = 0, last = 0;
  EXPECT_EQ(device->GetMetaDataInfoAvailable(&first, &last), 1);
  EXPECT_EQ(device->GetIRIGData(out, 0), 1);
}

TEST_F(DeviceUSBMetaDataTest, RecordsWrapAfterOneMebiframe) {
  // One frame more than there are entries, so the last one overwrites exactly the first. The range
  // then begins at image 1, and asking for image 0 gives 3.
  const unsigned frames = DeviceUSB::mTicksCircularBuffer + 1;
  std::vector<unsigned char> frame(8 + kPacket, 0);
  for (unsigned n = 1; n <= frames; ++n) {
    std::vector<uint8_t> packet = SimMetaDataPacket::Frame(100ull * n, n, 4).Bytes(kPacket);
    // Only the packet changes from frame to frame. It is copied in behind the 8 bytes of pixels.
    std::copy(packet.begin(), packet.end(), frame.begin() + 8);
    ASSERT_EQ(device->RecordFrameMetaData(frame.data()), 0u) << n;
  }
  unsigned first = 0, last = 0;
  EXPECT_EQ(device->GetMetaDataInfoAvailable(&first, &last), 0);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, frames);
  float ms = 0;
  SYSTEMTIME start;
  EXPECT_EQ(device->GetMetaDataInfo(&start, &ms, 0), 3);
  unsigned long long raw = 0;
  unsigned number = 0;
  // Image 1048576 is frame 1048577, kept in entry 0.
  EXPECT_EQ(device->GetRawMetaDataInfo(&number, &raw, frames - 1), 0);
  EXPECT_EQ(raw, 100ull * frames);
}

TEST_F(DeviceUSBMetaDataTest, FreshStartClearsTheRecords) {
  Record(SimMetaDataPacket::Frame(5, 1, 4));
  // Tick 50 and 7 missed triggers sit in entry 1. The next series skips that frame, so these
  // numbers would reappear there if the start did not clear the old records.
  Record(SimMetaDataPacket::Frame(50, 2, 4, 7));
  device->AbortAcquisition();
  device->StartAcquisition();
  unsigned first = 9, last = 9;
  EXPECT_EQ(device->GetMetaDataInfoAvailable(&first, &last), 0);
  EXPECT_EQ(last, 0u);
  unsigned long long ns = 1;
  EXPECT_EQ(device->GetRelativeFrameTime(&ns, 0), 3);
  // A frame the next series skips reads zero, not the last series' record.
  Record(SimMetaDataPacket::Frame(5, 1, 4));
  Record(SimMetaDataPacket::Frame(80, 3, 4, 2));
  unsigned short missed = 9;
  EXPECT_EQ(device->GetRelativeFrameTime(&ns, 1), 0);
  EXPECT_EQ(ns, 0u);
  EXPECT_EQ(device->GetNumberMissedExternalTriggers(&missed, 1), 0);
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(device->GetNumberMissedExternalTriggers(&missed, 2), 0);
  EXPECT_EQ(missed, 2);
}

// A file that cannot be opened gives an empty string, so a missing log fails the searches in it
// instead of ending the test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DeviceUSBTest, LoadFileRunsTheFirmwareLoaderAndLogsItsSteps) {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  // Hides the fixture's member of the same name inside this case. The settings file stays in the
  // fixture's folder, and this one holds the firmware and the log.
  const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/usbfw" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::string log = dir + "/log.txt";
  KelvoLog::Initialise(log, KelvoLog::debug);
  // A blank FX2 controller that boots into a camera.
  const int id = sim.add_device(1, kVendor, 0x8613, 0x0001);
  sim.set_boot(id, 5, 0x0200, 2);
  std::vector<unsigned char> code(300);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<unsigned char>(i * 7);
  const std::string bin = dir + "/fw.bin";
  // The unnamed stream is destroyed at the end of the statement, which closes the file before
  // objcopy reads it in the next step.
  std::ofstream(bin, std::ios::binary)
      .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
  // Turns the raw bytes into an Intel HEX file whose addresses start at 256, so the loader gets a
  // real hex file with a load address other than 0.
  ASSERT_EQ(std::system((std::string(KELVO_OBJCOPY) + " -I binary -O ihex --change-addresses 256 '" + bin + "' '" +
                         dir + "/KelvoCam.hex'")
                            .c_str()),
            0);
  // Camera cannot be used here: the device was plugged under the product id of a blank controller
  // and is already on the bus.
  DeviceUSB& device = *NextSlot();
  EXPECT_EQ(device.LoadFile("KelvoCam.hex", const_cast<char*>(dir.c_str())), DeviceUSB::USB_SUCCESS);
  EXPECT_EQ(sim.get_boot_count(id), 1);
  EXPECT_EQ(device.LoadFile("KelvoCam.hex", nullptr), DeviceUSB::USB_CANNOT_OPEN_HEX);
  KelvoLog::Close();
  const std::string text = ReadText(log);
  // The log prints the ids in decimal: 4974 is 0x136E and 34323 is 0x8613. The second call fails
  // with 8, the number of USB_CANNOT_OPEN_HEX, because no folder is given.
  for (const std::string& line :
       {"Params: filename[ KelvoCam.hex ] AlternatePath[ " + dir + " ]",
        std::string("VendId[ 4974 ] ProdId[ 34323 ] FWVer[ 1 ]"), std::string("Result: i_ret[ 0 ]"),
        std::string("Params: filename[ KelvoCam.hex ] AlternatePath[ NULL ]"), std::string("Result: i_ret[ 8 ]")})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("Stopping Polling"), std::string::npos);  // release 1
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(DeviceUSBTest, LoadFileStopsThePollingOfNewerFX2Cameras) {
  auto device = Camera(0x0D, 0x0100);
  char directory[] = "/nonexistent-firmware-folder";
  EXPECT_EQ(device->LoadFile("KelvoCam.hex", directory), DeviceUSB::USB_CANNOT_OPEN_HEX);
  // Polling is stopped although the hex file could not be opened, so that step comes before the
  // file is looked at.
  EXPECT_EQ(sim.polling_stopped(camera), 1);
}

// The records of the connection check and of the firmware download, read
// back from the file that the library log's path names.
TEST_F(DeviceUSBTest, LibraryLogRecordsTheLostConnectionAndTheFirmwareDownload) {
  const std::string log = KelvoTest::UniquePath("usb_library.log");
  std::remove(log.c_str());
  // The override has to be in place before the logger starts, because the path given to Initialise
  // is looked up through it.
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, log);
  KelvoLog::Initialise(KelvoUtility::GetKelvoPath(KelvoUtility::KelvoPath::LibraryLog), KelvoLog::verbose);
  auto device = Camera(0x0D, 0x0100);
  sim.unplug(camera);
  EXPECT_EQ(device->HasSsResetOccurred(), 1);
  sim.replug(camera, 0);
  device->HasSsResetOccurred();  // reopens the camera
  EXPECT_EQ(device->HasSsResetOccurred(), 0);
  EXPECT_FALSE(device->CommunicationLost());
  // The download's records are debug ones: they must stay at that severity.
  KelvoLog::SetMaxSeverity(KelvoLog::debug);
  char directory[] = "/nonexistent-firmware-folder";
  EXPECT_EQ(device->LoadFile("KelvoCam.hex", directory), DeviceUSB::USB_CANNOT_OPEN_HEX);
  KelvoLog::Close();
  KelvoUtility::SetPathOverride(KelvoUtility::KelvoPath::LibraryLog, "");

  std::vector<std::string> lines;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::remove(log.c_str());
  struct Record {
    std::string message;
    bool debug;
  };
  // The numbers are the camera's ids in decimal: 0x136E is 4974, 0x0D is 13 and release 0x0100 is
  // 256. The flag marks the records whose severity is checked too.
  const Record expected[] = {
      {"Communications Lost", false},
      {"Communications Regained", false},
      {"Params: filename[ KelvoCam.hex ] AlternatePath[ /nonexistent-firmware-folder ]", true},
      {"VendId[ 4974 ] ProdId[ 13 ] FWVer[ 256 ]", true},
      {"Stopping Polling for firmware", true},
      {"Result: i_ret[ 8 ]", true},
  };
  // Each record is one line that ends in its message, in the order written;
  // the severity is the third field, after the date and the time.
  auto next = lines.begin();
  for (const Record& r : expected) {
    // The leading space makes the message start at a field boundary, so a longer word that merely
    // ends in the same text does not match.
    const std::string tail = " " + r.message;
    // The search goes on from the line after the last match. Other lines may stand in between, but
    // a record written too early is not found.
    next = std::find_if(next, lines.end(), [&](const std::string& line) {
      // The length is tested first; for a line shorter than the message the subtraction would wrap
      // round and compare would throw.
      return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    });
    ASSERT_NE(next, lines.end()) << r.message;
    if (r.debug) {
      std::istringstream fields(*next);
      std::string date, time, severity;
      fields >> date >> time >> severity;
      EXPECT_EQ(severity, "debug") << r.message;
    }
    // Steps past the match, so one line cannot satisfy two expected records.
    ++next;
  }
}

// The stream is a temporary and closes at the end of its statement, so the file is complete when
// the path is returned. Removing it is left to the caller.
std::string WriteScratchFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = KelvoTest::UniquePath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// i * 13 alone repeats every 256 bytes and would make all 512-byte pages alike. Adding the page
// number makes neighbours differ: page 0 begins with 0, page 1 with 1. A page that is skipped or
// read twice then fails the comparison.
std::vector<unsigned char> ConfigurationImage(size_t size) {
  std::vector<unsigned char> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 13 + i / 512);
  return image;
}

TEST_F(DeviceUSBTest, VerifyRPDFileComparesEveryPageOfTheConfigurationMemory) {
  auto device = Camera(0x0D);
  std::vector<unsigned char> memory = ConfigurationImage(524288);
  // Only the first 524288 bytes of the file are compared.
  std::vector<unsigned char> file = memory;
  file.resize(file.size() + 100, 0xEE);
  std::string path = WriteScratchFile("verify.rpd", file);
  // The whole memory is queued as one piece, and the device takes it in reads of 512 bytes. The
  // second comparison needs it queued again, because the first one uses it up.
  sim.queue_bulk(camera, memory.data(), static_cast<unsigned>(memory.size()));
  EXPECT_EQ(device->VerifyRPDFile(path.data()), STATUS_SUCCESS);
  // Page by page: request 0xBD with index = 2 × page, then 512 bytes in.
  const std::vector<usbsim_record> records = Records();
  std::vector<usbsim_record> transfers;
  std::copy_if(records.begin(), records.end(), std::back_inserter(transfers), [](const usbsim_record& r) {
    return r.op == USBSIM_OP_CONTROL || r.op == USBSIM_OP_BULK_READ;
  });
  // 524288 bytes are 1024 pages, and each page is one request and one bulk read.
  ASSERT_EQ(transfers.size(), 2048u);
  // Deviations are counted and checked once, so a systematic error gives one message and not up to
  // 1024.
  int wrong = 0;
  for (int page = 0; page < 1024; ++page) {
    const usbsim_record& ask = transfers[2 * page];
    const usbsim_record& read = transfers[2 * page + 1];
    if (ask.op != USBSIM_OP_CONTROL || ask.request != 0xBD || ask.request_type != Type(false) || ask.value != 0 ||
        ask.index != 2 * page || read.op != USBSIM_OP_BULK_READ || read.endpoint != 0x82 || read.length != 512)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);

  // One bit differing in the last page.
  memory.back() ^= 1;
  // The flipped bit is in the very last byte, so the comparison has to reach the end of the memory
  // to notice it.
  sim.queue_bulk(camera, memory.data(), static_cast<unsigned>(memory.size()));
  EXPECT_EQ(device->VerifyRPDFile(path.data()), STATUS_GENERAL_ERROR);
  std::remove(path.c_str());
}

TEST_F(DeviceUSBTest, VerifyRPDFileRefusesFilesItCannotCompareWithoutAsking) {
  auto device = Camera(0x0D);
  // One byte short of the 524288 that are compared. The file size is therefore settled before the
  // camera is asked for its first page.
  std::string shortFile = WriteScratchFile("short.rpd", ConfigurationImage(524287));
  std::string missing = KelvoTest::UniquePath("missing.rpd");
  std::remove(missing.c_str());
  struct Case {
    const char* what;
    char* path;
  };
  const Case cases[] = {{"no file name", nullptr}, {"missing file", missing.data()}, {"short file", shortFile.data()}};
  for (const Case& c : cases) {
    sim.clear_records();
    EXPECT_EQ(device->VerifyRPDFile(c.path), STATUS_GENERAL_ERROR) << c.what;
    EXPECT_TRUE(Control().empty()) << c.what;
  }
  std::remove(shortFile.c_str());
}

struct ProgressReport {
  int percent;
  std::string text;
};

// user is the vector to append to and has to outlive the progress object. A null text is stored as
// "(null)", which keeps it apart from the empty text of the closing report.
void NoteProgress(void* user, int percent, const char* text) {
  static_cast<std::vector<ProgressReport>*>(user)->push_back({percent, text != nullptr ? text : "(null)"});
}

// How many reports in a row carry the given text, from position at on.
size_t RunOf(const std::vector<ProgressReport>& reports, size_t& at, const std::string& text) {
  // The position is left on the first report with another text, so calls in a row walk through the
  // phases in order. A missing phase gives 0 and does not move on.
  const size_t first = at;
  while (at < reports.size() && reports[at].text == text) ++at;
  return at - first;
}

TEST_F(DeviceUSBTest, USBLoadRPDFileErasesProgramsBootsAndChecksTheConfigurationPin) {
  struct Case {
    unsigned char eepromId;
    bool ostrel;
    unsigned char pin;
    int erases;
    int eraseWaits;
    int pinReads;
  };
  // The first row expects one erase with 22 waits and a pin that reads 1 at once. The second
  // expects two erases with 120 waits each, 240 in all, and a pin that reads 0, which is then read
  // a second time.
  const Case cases[] = {{5, false, 1, 1, 22, 1}, {22, true, 0, 2, 120, 2}};
  const std::vector<unsigned char> image = ConfigurationImage(70000);
  std::string path = WriteScratchFile("program.rpd", image);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.eepromId));
    Fresh();
    auto device = Camera(c.ostrel ? 0x08 : 0x0D);
    device->Initialize(false);
    sim.set_vendor_answer(camera, 0xBB, &c.eepromId, 1);
    sim.set_vendor_answer(camera, 0xB9, &c.pin, 1);
    // Cleared after Initialize and after the answers are prepared, so the exact comparison of
    // requests and sleeps covers the load alone.
    sim.clear_records();
    gSleeps.clear();
    std::vector<ProgressReport> reports;
    TSDKKelvoProgress progress(&NoteProgress, &reports);
    // 0 is returned in both rows, even though the pin stays 0 in the second. The requests and
    // reports below tell the two runs apart.
    EXPECT_EQ(device->USBLoadRPDFile(path.data(), &progress), 0);

    std::vector<int> requests;
    for (const auto& r : Control()) requests.push_back(r.request);
    // The order is the protocol: read the EEPROM id, erase, begin, end with 0xB3, then check the
    // pin. The file data does not appear here because it goes out as bulk writes.
    std::vector<int> expected{0xBB};
    expected.insert(expected.end(), c.erases, 0xC0);
    expected.insert(expected.end(), {0xB2, 0xB2, 0xB3});
    expected.insert(expected.end(), c.pinReads, 0xB9);
    EXPECT_EQ(requests, expected);

    // The file in blocks of 32768 bytes, in order.
    const std::vector<usbsim_record> writes = Records(USBSIM_OP_BULK_WRITE);
    ASSERT_EQ(writes.size(), 3u);
    const int lengths[] = {32768, 32768, 4464};
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].length, lengths[i]);
      // The blocks begin with the image bytes 0, 64 and 128, so a swapped or repeated block is
      // noticed.
      EXPECT_EQ(writes[i].data[0], image[32768 * i]);
    }

    // Waits by phase: one second for each erase step, ten of 500 ms for booting, and ten of 100 ms
    // for each pin read. The first row thus gives 22 + 10 + 10 sleeps, the second 240 + 10 + 20.
    std::vector<uint32_t> sleeps(static_cast<size_t>(c.erases * c.eraseWaits), 1000);
    sleeps.insert(sleeps.end(), 10, 500);
    sleeps.insert(sleeps.end(), static_cast<size_t>(10 * c.pinReads), 100);
    EXPECT_EQ(gSleeps, sleeps);

    size_t at = 0;
    EXPECT_EQ(RunOf(reports, at, "Erasing FPGA ..."), static_cast<size_t>(c.erases * c.eraseWaits));
    EXPECT_EQ(reports[at - 1].percent, 100);
    // One report for each of the three blocks sent, the last at 100 percent.
    EXPECT_EQ(RunOf(reports, at, "Programming FPGA ..."), 3u);
    EXPECT_EQ(reports[at - 1].percent, 100);
    EXPECT_EQ(RunOf(reports, at, "Booting EEPROM ..."), 10u);
    EXPECT_EQ(RunOf(reports, at, "Checking Configuration Pin ..."), static_cast<size_t>(10 * c.pinReads));
    // Exactly one report is left, with 0 percent and an empty text, which resets the display at
    // the end.
    ASSERT_EQ(reports.size(), at + 1);
    EXPECT_EQ(reports[at].percent, 0);
    EXPECT_EQ(reports[at].text, "");
  }
  std::remove(path.c_str());
}

TEST_F(DeviceUSBTest, USBLoadRPDFileProgramsNothingUnlessErasedAndBegun) {
  // Nothing to send, or a camera that refused to erase or to begin: the
  // memory is not written, the end request and the checks still follow.
  auto device = Camera(0x0D);
  std::string path = WriteScratchFile("refused.rpd", ConfigurationImage(1000));
  std::string missing = KelvoTest::UniquePath("absent.rpd");
  std::remove(missing.c_str());
  struct Case {
    const char* what;
    char* path;
    int failing;  // request that the camera refuses, 0 for none
  };
  const Case cases[] = {{"missing file", missing.data(), 0},
                        {"no file name", nullptr, 0},
                        {"erase refused", path.data(), 0xC0},
                        {"begin refused", path.data(), 0xB2}};
  const unsigned char pin = 1;
  for (const Case& c : cases) {
    // Answering 1 lets the check end after a single pin read, which the count of 0xB9 below relies
    // on.
    sim.set_vendor_answer(camera, 0xB9, &pin, 1);
    sim.clear_records();
    // One refusal is enough: the load does not try the request again and goes on without writing.
    if (c.failing != 0) sim.inject_error(camera, USBSIM_OP_CONTROL, c.failing, USBSIM_EPIPE, 1);
    // The result is 0 here too, although nothing was programmed, and a null progress object is
    // accepted.
    EXPECT_EQ(device->USBLoadRPDFile(c.path, nullptr), 0) << c.what;
    EXPECT_TRUE(Records(USBSIM_OP_BULK_WRITE).empty()) << c.what;
    std::vector<int> requests;
    for (const auto& r : Control()) requests.push_back(r.request);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 0xB3), 1) << c.what;
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 0xB9), 1) << c.what;
    // An error that a row did not use up would otherwise hit a request of the next one.
    sim.clear_errors();
  }
  std::remove(path.c_str());
}

TEST_F(DeviceUSBTest, USBLoadRPDFileSendsAtMostTenMebibytes) {
  auto device = Camera(0x0D);
  // One byte over the limit: of 10485761 bytes, 10485760 are sent and the rest of the file is left
  // out.
  std::string path = WriteScratchFile("large.rpd", std::vector<unsigned char>((10u << 20) + 1, 0x5A));
  const unsigned char pin = 1;
  sim.set_vendor_answer(camera, 0xB9, &pin, 1);
  sim.clear_records();
  EXPECT_EQ(device->USBLoadRPDFile(path.data(), nullptr), 0);
  std::remove(path.c_str());
  long sent = 0;
  // Adds up the lengths, so the check does not depend on how the data is divided into blocks.
  for (const auto& r : Records(USBSIM_OP_BULK_WRITE)) sent += r.length;
  EXPECT_EQ(sent, 10L << 20);
}

TEST_F(DeviceUSBTest, PolledReadStoresAnnouncedFramesMostSignificantByteFirst) {
  auto device = Camera(0x0D);
  // An image is 4 pixels here, so image 1 of the output starts at out[4], and the 8 queued bytes
  // are exactly one frame.
  Controller().SetAcquisitionPointer(nullptr, 4);
  gblThreadDetails[0].accumulations = 1;
  const unsigned char frame[8] = {0, 1, 0, 2, 0, 3, 1, 0};
  sim.queue_bulk(camera, frame, sizeof(frame));
  // The announcement comes on the inbound interrupt endpoint, apart from the data. Without it the
  // read further down gives zeros, although the same bytes are queued.
  sim.queue_interrupt(camera, 0x81, 1);
  int out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(device->GetAcquiredData(out, 1), STATUS_SUCCESS);
  // Each pair is read with the high byte first: 0, 1 is 1, and 1, 0 is 256. The other byte order
  // would give 256 and 1. The 9 left in out[0] shows that image 0 was not touched.
  EXPECT_EQ(std::vector<int>(out + 4, out + 8), (std::vector<int>{1, 2, 3, 256}));
  EXPECT_EQ(out[0], 9);
  // Data that was not announced is not taken: the image reads zero.
  sim.queue_bulk(camera, frame, sizeof(frame));
  EXPECT_EQ(device->GetAcquiredData(out, 0), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(DeviceUSBTest, SpoolRecordAndItsErrorInTheAcquisitionState) {
  auto device = Camera(0x0D);
  struct Case {
    int method;
    int accumulations;
    unsigned pixelType;
  };
  // For method 1 the pixel type depends on the accumulations: 2 give type 1, a single one gives
  // type 0. Method 2 gives type 0 even with 5 accumulations.
  const Case cases[] = {{0, 1, 1}, {1, 2, 1}, {1, 1, 0}, {2, 5, 0}};
  char stem[] = "/data/run";
  for (const Case& c : cases) {
    gblThreadDetails[0].accumulations = c.accumulations;
    EXPECT_EQ(device->SetSpool(1, c.method, 0, nullptr, stem, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(gblSpool[0].pixelType, c.pixelType) << c.method << " " << c.accumulations;
    EXPECT_STREQ(gblSpool[0].stem, "/data/run");
  }
  unsigned state = 0;
  // Set directly, as no real spooling runs here. The overflow shows as state 4 although no
  // acquisition is running.
  gblSpool[0].overflow = 1;
  device->GetAcquisitionStatus(&state);
  EXPECT_EQ(state, 4u);
  // Setting the spool again with spooling off brings the state back to idle, so the overflow does
  // not stay in the global record for later cases.
  device->SetSpool(0, 0, 0, nullptr, stem, 0, 0);
  device->GetAcquisitionStatus(&state);
  EXPECT_EQ(state, 1u);
}

TEST_F(DeviceUSBTest, FixedAnswersOfTheUSBTransport) {
  auto device = Camera(0x0D);
  // The 77s are values that no row expects, so a call that leaves its output alone is noticed in
  // the row that checks it.
  unsigned int u = 77;
  int i = 77;
  int* p = &i;
  unsigned char byte = 0;
  struct Case {
    const char* what;
    unsigned int result;
    unsigned int expected;
  };
  // The calls run while the table is being filled, and the rows of a braced list are evaluated
  // from top to bottom. A row that checks a value therefore has to stay directly below the call
  // that writes it, since u, i and p are used by several calls.
  const Case cases[] = {
      {"ConfigRead", device->ConfigRead(&byte, 1), STATUS_SUCCESS},
      {"ConfigWrite", device->ConfigWrite(&byte, 1), STATUS_SUCCESS},
      {"NVRAMRead", device->NVRAMRead(0, &byte), STATUS_SUCCESS},
      {"NVRAMWrite", device->NVRAMWrite(0, 1), STATUS_SUCCESS},
      {"ConfigureDriverMemory", device->ConfigureDriverMemory(1, 2), STATUS_SUCCESS},
      {"GetNextMessage", device->GetNextMessage(), STATUS_SUCCESS},
      {"SetCallBack", device->SetCallBack(), STATUS_SUCCESS},
      {"GetData", device->GetData(nullptr, 0), STATUS_SUCCESS},
      {"SetStorageMode", device->SetStorageMode(1), STATUS_SUCCESS},
      {"SetNextAddress", device->SetNextAddress(nullptr, 0, 0, 0, 0, 0), STATUS_SUCCESS},
      {"UnMapPhysicalAddress", device->UnMapPhysicalAddress(), STATUS_SUCCESS},
      {"SetUserEvent", device->SetUserEvent(nullptr), STATUS_SUCCESS},
      {"SetLivePointer", device->SetLivePointer(nullptr, 0), STATUS_SUCCESS},
      {"SetTimePointer", device->SetTimePointer(nullptr, 0), STATUS_SUCCESS},
      {"SetBufferPointer", device->SetBufferPointer(nullptr, 0), STATUS_SUCCESS},
      {"DevirtualizeInt", device->DevirtualizeInt(), STATUS_SUCCESS},
      {"GetVxDVersion", device->GetVxDVersion(&u), STATUS_SUCCESS},
      {"GetVxDVersion value", u, 0x03020000u},
      {"GetVxDStatus", device->GetVxDStatus(nullptr), STATUS_SUCCESS},
      {"UnlockMemory", device->UnlockMemory(), STATUS_SUCCESS},
      {"ResetMicro", device->ResetMicro(), STATUS_SUCCESS},
      {"ResetMailAndFifos", device->ResetMailAndFifos(), STATUS_SUCCESS},
      {"Inport", device->Inport(0, &u), STATUS_SUCCESS},
      {"Inportb", device->Inportb(0, &u), STATUS_SUCCESS},
      {"Outport", device->Outport(0, 0), STATUS_SUCCESS},
      {"Outportb", device->Outportb(0, 0), STATUS_SUCCESS},
      {"TemperatureSupported", device->TemperatureSupported(&u), STATUS_SUCCESS},
      {"TemperatureSupported answer", u, STATUS_SUCCESS},
      {"SetWindowHandle", device->SetWindowHandle(1), STATUS_SUCCESS},
      {"ResendLastMessage", device->ResendLastMessage(), STATUS_SUCCESS},
      {"SetGaterStep", device->SetGaterStep(nullptr), STATUS_SUCCESS},
      {"SetBlockCopy", device->SetBlockCopy(1), STATUS_SUCCESS},
      {"SetTriggerMode", device->SetTriggerMode(1), STATUS_SUCCESS},
      {"InMailBoxEmpty", device->InMailBoxEmpty(0), STATUS_SUCCESS},
      {"OutMailBoxEmpty", device->OutMailBoxEmpty(0), STATUS_SUCCESS},
      {"SendToMailBox", device->SendToMailBox(0, 1), STATUS_SUCCESS},
      {"ReadFromMailBox", device->ReadFromMailBox(0, &u), STATUS_SUCCESS},
      {"QuickSendToMailBox", device->QuickSendToMailBox(0, 1), STATUS_SUCCESS},
      {"QuickReadFromMailBox", device->QuickReadFromMailBox(0, &u), STATUS_SUCCESS},
      {"OpenPCIDriver", device->OpenPCIDriver(), STATUS_SUCCESS},
      {"SetAcqStatusEvent", device->SetAcqStatusEvent(nullptr), STATUS_SUCCESS},
      {"SetPhosphorEvent", device->SetPhosphorEvent(nullptr), STATUS_SUCCESS},
      {"SetFrontEndEvent", device->SetFrontEndEvent(nullptr), STATUS_SUCCESS},
      {"SetTECEvent", device->SetTECEvent(nullptr), STATUS_SUCCESS},
      {"SetSaturationEvent", device->SetSaturationEvent(nullptr), STATUS_SUCCESS},
      {"ScatterDMAInitialize", device->ScatterDMAInitialize(0, 0, 0, nullptr), STATUS_SUCCESS},
      {"DisableDMAandMailInt", device->DisableDMAandMailInt(), STATUS_SUCCESS},
      {"ReenableDMAandMailInt", device->ReenableDMAandMailInt(), STATUS_SUCCESS},
      {"SignalAddOnToReadMailBoxes", device->SignalAddOnToReadMailBoxes(0), STATUS_SUCCESS},
      {"WaitAddOnToReadMailBoxes", device->WaitAddOnToReadMailBoxes(), STATUS_SUCCESS},
      {"SignalMailBoxRead", device->SignalMailBoxRead(), STATUS_SUCCESS},
      {"GetCurrentBuffer", device->GetCurrentBuffer(&i), STATUS_SUCCESS},
      {"GetCurrentBuffer value", static_cast<unsigned>(i), 0},
      {"GetDMASize", device->GetDMASize(&u), STATUS_SUCCESS},
      {"GetDMASize value", u, 0},
      {"IsCircularBufferAvailable", device->IsCircularBufferAvailable(), 1},
      {"GetCapability(0)", device->GetCapability(0), 1},
      {"GetCapability(2)", device->GetCapability(2), 1},
      {"GetCapability(3)", device->GetCapability(3), 0},
      {"IsModeSupported(0)", device->IsModeSupported(Device::eModeStandard), 1},
      {"IsModeSupported(1)", device->IsModeSupported(Device::eModeAlternate), 0},
      {"IsFX3Device(0xF3)", device->IsFX3Device(0xF3), 1},
      {"IsFX3Device(0x12)", device->IsFX3Device(0x12), 1},
      {"IsFX3Device(0x16)", device->IsFX3Device(0x16), 1},
      {"IsFX3Device(0x11)", device->IsFX3Device(0x11), 0},
      {"SetWaitEvent", device->SetWaitEvent(nullptr), 1},
      {"SetCustomModeShutter", device->SetCustomModeShutter(true), STATUS_SUCCESS},
      {"bOpenDriver", static_cast<unsigned>(device->bOpenDriver(nullptr, nullptr)), 0},
      {"AllocateKernelStorage without data", device->AllocateKernelStorage(0, 4, 4, 0), STATUS_KERNEL_BUFFER_ERROR},
      {"AllocateKernelStorage", device->AllocateKernelStorage(4, 0, 0, 0), STATUS_SUCCESS},
      {"GetDataPointer", device->GetDataPointer(&p), STATUS_SUCCESS},
      {"GetLivePointer", device->GetLivePointer(&p), STATUS_SUCCESS},
      {"live pointer none", p == nullptr, 1},
  };
  // Only compares what the table has stored, so each wrong answer is reported under its own name
  // and not just the first.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_TRUE(Control().empty());
}

}  // namespace
