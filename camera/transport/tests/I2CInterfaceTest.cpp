// The camera-bus adapters hand every transfer to the controller unchanged:
// the real controller over a simulated USB camera with an external bus, so
// each transfer is seen as the request the camera received.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevaSysUSBI2CIO.h"
#include "I2cAddress.h"
#include "KelvoTestFiles.h"
#include "MicroI2CAdapters.h"
#include "SlotControllerOnSim.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

// Checks the bus adapters by looking at what reaches a simulated USB camera. The fixture plugs in
// the camera, builds the real controller over it and empties the request log; a test then calls an
// adapter and compares the logged vendor requests, read through Transfers, with the expected ones.
// Failures are provoked in the simulation and the adapter's answer is held against the
// controller's own. The remaining tests cover calls that send nothing, the limit on burst lengths,
// the register constants and an adapter that finds no device.
constexpr unsigned kVendor = 0x136E;

class I2CInterfaceTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    // Release 2 of this product reports its external bus (revision byte 4).
    camera = sim.add_device(1, kVendor, 0x0E, 0x0200);
    // The camera and the detector file must carry the same keyword, since the controller sends the
    // one from the file to open the EEPROM guard. Both are in place before the controller is
    // built.
    sim.set_eeprom_keyword(camera, "guard");
    ini = KelvoTest::UniqueDir("i2c_adapters") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\nEepromGuardKeyword=guard\n"));
    micro = std::make_unique<TSlotControllerOnSim>(0, ini);
    // A fatal check: without a camera behind the controller the tests below would have nothing to
    // observe.
    ASSERT_TRUE(micro->get()->GetUSBDevicePresent());
    // Drops the requests made while the controller started up, so that a test which expects no
    // transfers can look for an empty list.
    sim.clear_records();
  }
  void TearDown() override {
    // The controller goes first, while the simulation set up by the base fixture is still there
    // for it to close against.
    micro.reset();
    UsbTest::TearDown();
  }
  // The vendor requests of the last transfer, without the revision reads
  // and the acknowledge reads that come with it (the transport's own check
  // of the camera reads standard descriptors meanwhile).
  std::vector<usbsim_record> Transfers() {
    std::vector<usbsim_record> out;
    // Bits 5 and 6 of a USB request type give its kind, and 0x40 there means vendor. Both
    // directions pass, 0x40 and 0xC0, while a standard descriptor read, 0x80, gives 0 and is
    // dropped.
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if ((r.request_type & 0x60) == 0x40 && r.request != 0xB7 && r.request != 0xB8) out.push_back(r);
    return out;
  }

  int camera = -1;
  std::string ini;
  std::unique_ptr<TSlotControllerOnSim> micro;
};

// What the camera received of one transfer.
struct Request {
  int request, value, index, length;
  std::vector<unsigned char> data;  // of a transfer to the camera
  bool operator==(const Request& o) const {
    return request == o.request && value == o.value && index == o.index && length == o.length && data == o.data;
  }
};

// Bytes are copied only for a transfer to the camera. For a read they stay empty, as in the
// expected Request, and the bytes handed back are checked through the case's answered function.
Request Of(const usbsim_record& r, bool out) {
  Request q{r.request, r.value, r.index, r.length, {}};
  if (out) q.data.assign(r.data, r.data + r.length);
  return q;
}

// The cases run in table order on one camera and build on each other: the guard is opened before
// the EEPROM write, and the external read expects the 6 that the external write put in register 5.
TEST_F(I2CInterfaceTest, EachAdapterForwardsToItsBusOfTheController) {
  Micro& controller = **micro;
  TMicroI2C internal(&controller);
  TMicroI2C external(&controller, TMicroI2C::kExternalBus);
  const unsigned char engine = 0x5A;
  sim.set_i2c_register(camera, 0, 0x70, 0x00, &engine, 1);
  // The values make the position visible: byte n holds 11 + n. The burst write changes addresses 1
  // to 3, and the burst read of four bytes from address 8 must give 19, 20, 21, 22, which that
  // write has not touched.
  const unsigned char eeprom[12] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  sim.set_eeprom(camera, 0x51, 0, eeprom, sizeof eeprom);
  unsigned char value = 0;
  unsigned char block[4] = {1, 2, 3, 4};
  unsigned char read[4] = {};
  // The value is captured by reference and the expectation by copy: the returned check runs after
  // the transfer, when valueIs has long returned and its parameter is gone.
  auto valueIs = [&](unsigned char expected) { return [&value, expected] { return value == expected; }; };
  auto readIs = [&](std::vector<unsigned char> expected) {
    return [&read, expected] { return std::vector<unsigned char>(read, read + 4) == expected; };
  };
  auto nothing = [] { return true; };

  // The call is stored rather than made here, so that the loop can empty the log just before it.
  struct Case {
    const char* what;
    std::function<unsigned int()> call;
    bool out;
    Request request;
    std::function<bool()> answered;  // what a read handed back
  };
  const Case cases[] = {
      {"I2CWrite", [&] { return internal.Write(0x70, 0x23, 1); }, true, {0xB1, 0, 0x70, 2, {0x23, 1}}, nothing},
      {"I2CRead", [&] { return internal.Read(0x70, 0x00, &value); }, false, {0xB0, 0x00, 0x70, 1, {}},
       valueIs(engine)},
      // The guard is opened first: the EEPROM takes no write while it holds.
      {"I2CEepromProtection", [&] { return internal.EepromProtect(1); }, true,
       {0xC1, 0, 0, 16, {'g', 'u', 'a', 'r', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
       [&] { return sim.eeprom_protected(camera) == 0; }},
      // The EEPROM's first byte is the address it writes at.
      {"I2CBurstWrite", [&] { return internal.BurstWrite(0x51, 4, block); }, true, {0xB2, 1, 0x51, 3, {2, 3, 4}},
       nothing},
      {"I2CBurstRead", [&] { return internal.BurstRead(0x51, 4, read); }, false, {0xB2, 8, 0x51, 4, {}},
       readIs({19, 20, 21, 22})},
      {"I2CWriteExternal", [&] { return external.Write(0x10, 5, 6); }, true, {0xD1, 0, 0x10, 2, {5, 6}}, nothing},
      {"I2CReadExternal", [&] { return external.Read(0x10, 5, &value); }, false, {0xD0, 5, 0x10, 1, {}},
       valueIs(6)},
      {"I2CBurstWriteExternal", [&] { return external.BurstWrite(0x10, 4, block); }, true,
       {0xD1, 0, 0x10, 4, {1, 2, 3, 4}}, nothing},
      {"I2CBurstReadExternal", [&] { return external.BurstRead(0x10, 4, read); }, false, {0xD1, 0, 0x10, 4, {}},
       nothing},
  };
  for (const Case& c : cases) {
    sim.clear_records();
    EXPECT_EQ(c.call(), STATUS_SUCCESS) << c.what;
    const std::vector<usbsim_record> sent = Transfers();
    // Exactly one request must have gone out; the check is fatal because the next line reads
    // sent[0].
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(Of(sent[0], c.out), c.request) << c.what;
    EXPECT_TRUE(c.answered()) << c.what;
  }

  // A failing transfer: each adapter answers what the controller answers for
  // the same failure, unchanged.
  struct Failure {
    // Pairs the same transfer through the adapter and straight through the controller, with the
    // step that makes it fail.
    const char* what;
    std::function<unsigned int()> adapter, controller;
    std::function<void()> fail;
  };
  // Bus 0 is the internal bus and 1 the external one. The inner lambda copies bus and address,
  // since it runs after nak has returned.
  auto nak = [&](int bus, unsigned address) { return [=] { sim.set_i2c_nak(camera, bus, address, 1); }; };
  auto refuse = [&](int request) { return [=] { sim.inject_error(camera, USBSIM_OP_CONTROL, request, USBSIM_EIO, 1); }; };
  const Failure failures[] = {
      {"I2CWrite", [&] { return internal.Write(0x70, 0x23, 1); }, [&] { return controller.I2CWrite(0x70, 0x23, 1); },
       nak(0, 0x70)},
      {"I2CRead", [&] { return internal.Read(0x70, 0x00, &value); },
       [&] { return controller.I2CRead(0x70, 0x00, &value); }, refuse(0xB0)},
      {"I2CBurstWrite", [&] { return internal.BurstWrite(0x51, 4, block); },
       [&] { return controller.I2CBurstWrite(0x51, 4, block); }, nak(0, 0x51)},
      {"I2CBurstRead", [&] { return internal.BurstRead(0x51, 4, read); },
       [&] { return controller.I2CBurstRead(0x51, 4, read); }, refuse(0xB2)},
      {"I2CEepromProtection", [&] { return internal.EepromProtect(1); },
       [&] { return controller.I2CEepromProtection(1); }, refuse(0xC1)},
      {"I2CWriteExternal", [&] { return external.Write(0x10, 5, 6); },
       [&] { return controller.I2CWriteExternal(0x10, 5, 6); }, nak(1, 0x10)},
      {"I2CReadExternal", [&] { return external.Read(0x10, 5, &value); },
       [&] { return controller.I2CReadExternal(0x10, 5, &value); }, refuse(0xD0)},
      {"I2CBurstWriteExternal", [&] { return external.BurstWrite(0x10, 4, block); },
       [&] { return controller.I2CBurstWriteExternal(0x10, 4, block); }, nak(1, 0x10)},
      {"I2CBurstReadExternal", [&] { return external.BurstRead(0x10, 4, read); },
       [&] { return controller.I2CBurstReadExternal(0x10, 4, read); }, refuse(0xD1)},
  };
  for (const Failure& f : failures) {
    f.fail();
    const unsigned int forwarded = f.adapter();
    // The failure is set up again so that the direct call meets the same conditions as the
    // forwarded one.
    f.fail();
    const unsigned int direct = f.controller();
    // Without this check two successes would also compare equal and the case would prove nothing.
    EXPECT_NE(forwarded, STATUS_SUCCESS) << f.what;
    EXPECT_EQ(forwarded, direct) << f.what;
    // Keeps an injected error that was not used up from reaching the next case.
    sim.clear_errors();
  }
}

// Protection through the external adapter reports success but sends no request, so the camera's
// guard still holds at the end. The same call through the internal adapter is what opens it.
TEST_F(I2CInterfaceTest, ExternalBusSwitchAndExternalProtectionDoNothing) {
  TMicroI2C internal(micro->get());
  TMicroI2C external(micro->get(), TMicroI2C::kExternalBus);
  EXPECT_EQ(internal.EnableExternalBus(1), STATUS_SUCCESS);
  EXPECT_EQ(external.EnableExternalBus(0), STATUS_SUCCESS);
  EXPECT_EQ(external.EepromProtect(1), STATUS_SUCCESS);
  EXPECT_TRUE(Transfers().empty());
  EXPECT_NE(sim.eeprom_protected(camera), 0);
}

TEST_F(I2CInterfaceTest, BurstLengthsBeyondTheControllersRangeAreRefused) {
  TMicroI2C internal(micro->get());
  unsigned char byte = 0;
  // The controller takes burst lengths as int, so INT_MAX + 1 has no valid form there. The cast
  // comes before the addition so that the sum is formed in long. The buffer has a single byte, so
  // the refusal has to come before any data is read.
  EXPECT_EQ(internal.BurstWrite(0x51, static_cast<long>(INT_MAX) + 1, &byte), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_TRUE(Transfers().empty());
}

TEST_F(I2CInterfaceTest, RegisterMapNamesShareValuesAcrossDevices) {
  EXPECT_EQ(Ti2cAddress::EngineFPGA, 0x70);
  EXPECT_EQ(Ti2cAddress::Clock, 0x23);
  EXPECT_EQ(Ti2cAddress::FifoControl, 0x80);
  EXPECT_EQ(Ti2cAddress::MetaData, 0x64);
  EXPECT_EQ(Ti2cAddress::MinorVersion, 0xFF);
  EXPECT_EQ(Ti2cAddress::FIFOFullFlag, 0x01);
  // Two names may stand for one address on different devices; a change to either value has to keep
  // such pairs equal.
  EXPECT_EQ(Ti2cAddress::USBICCDMCPAddress, Ti2cAddress::USBICCDGainDAC);
  EXPECT_EQ(Ti2cAddress::TessalineReset, Ti2cAddress::FPGASlave2);
  EXPECT_EQ(Ti2cAddress::HClockConfiguration, 0xAB);
}

TEST_F(I2CInterfaceTest, OutsideAdapterFindsNothingAndRefusesTransfers) {
  TDevaSysUSBI2CIO adapter;
  EXPECT_EQ(adapter.DeviceCount(), 0);
  EXPECT_EQ(adapter.OpenDevice(0), -1);
  // A device object can be made although OpenDevice found nothing; its transfers then fail with a
  // status.
  TDevaSysUsbI2CIODevice device(&adapter, 0);
  unsigned char value = 0;
  EXPECT_EQ(device.Write(0x10, 1, 2), STATUS_I2C_TRANSFER_FAILED);
  EXPECT_EQ(device.Read(0x10, 1, &value), STATUS_I2C_TRANSFER_FAILED);
  unsigned long ports = 0;
  // The port calls, unlike the transfers, answer success with no device present.
  EXPECT_EQ(adapter.ReadIoPorts(0, &ports), STATUS_SUCCESS);
  EXPECT_EQ(adapter.WriteIoPorts(0, 1, 1), STATUS_SUCCESS);
}

}  // namespace
