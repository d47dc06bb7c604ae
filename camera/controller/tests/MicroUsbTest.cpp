// The controller over USB cameras: the real USB transport and the stand-in
// USB library, whose simulated cameras carry the head model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ControllerUnderTest.h"
#include "DevicePCI.h"
#include "DeviceUSB.h"
#include "EngineRequests.h"
#include "KelvoTestFiles.h"
#include "MicroEngineI2C.h"
#include "SlotState.h"
#include "UsbTestFixture.h"
#include "VRMControl.h"

namespace {


// Tests attach their cameras first and then build the controller themselves, since the transport
// is settled during construction.
class MicroUsbTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("micro_usb") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
  }
  std::string ini;
};

TEST_F(MicroUsbTest, USBCamerasTakeTheFirstSlotsAndPCICardsTheNext) {
  sim.add_device(1, kVendor, 0x0D, 0x0100);
  sim.add_device(1, kVendor, 0x11, 0x0100);
  // With two cameras on the bus, slot 2 is the first one past them and so gets the PCI transport.
  ControllerUnderTest slot0(ini, 0), slot1(ini, 1), slot2(ini, 2);
  EXPECT_NE(dynamic_cast<DeviceUSB*>(slot0.GetTransport()), nullptr);
  EXPECT_NE(dynamic_cast<DeviceUSB*>(slot1.GetTransport()), nullptr);
  EXPECT_NE(dynamic_cast<DevicePCI*>(slot2.GetTransport()), nullptr);
  EXPECT_TRUE(slot0.GetUSBDevicePresent());
  EXPECT_TRUE(slot1.GetUSBDevicePresent());
  EXPECT_FALSE(slot2.GetUSBDevicePresent());
  EXPECT_TRUE(slot0.IsPellanPresent());
  EXPECT_TRUE(slot1.IsFalcorUltraPresent());
  EXPECT_TRUE(slot0.CanTalkWhilstAcquiring());
  EXPECT_FALSE(slot2.CanTalkWhilstAcquiring());
}

TEST_F(MicroUsbTest, EngineRegistersGoOutAsVendorRequests) {
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  EXPECT_EQ(micro.I2CWrite(kEngine, 0x41, 0x07), 20002u);
  unsigned char value = 0;
  // The register is read from the simulated camera itself, so the write is checked without relying
  // on I2CRead.
  sim.get_i2c_register(camera, 0, kEngine, 0x41, &value, 1);
  EXPECT_EQ(value, 0x07);
  value = 0;
  EXPECT_EQ(micro.I2CRead(kEngine, 0x41, &value), 20002u);
  EXPECT_EQ(value, 0x07);
  // A USB camera hands any address to the transport; only instructions check.
  EXPECT_EQ(micro.I2CFastWrite(27, 0x80, 0, 0), 20066u);
  // The same call with 0x80 as its second argument was refused with 20066, while 0x20 passes.
  EXPECT_EQ(micro.I2CFastWrite(27, 0x20, 0, 0), 20002u);
  const unsigned char pattern[2] = {0, 0};
  EXPECT_EQ(micro.I2CRampStepperMove(0x20, 10, 30, 50, 1, pattern), 20002u) << "not sent, success";
  // Only the fifth argument differs from the call above: 1 answers success, 0 answers 20076.
  EXPECT_EQ(micro.I2CRampStepperMove(0x20, 10, 30, 50, 0, pattern), 20076u);
  TInstruction in{2, 0, 0, 0}, reply;
  EXPECT_EQ(micro.UpLoadInstruction(in, reply, nullptr), 20002) << "instructions are not sent to a USB camera";
}

TEST_F(MicroUsbTest, FailedReadsAnswerAnI2CError) {
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  ControllerUnderTest micro(ini, 0);
  // The last argument limits the fault to one matching request. The burst read below shows it,
  // failing once and then succeeding.
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB0, USBSIM_EIO, 1);
  unsigned char value = 0x55;
  EXPECT_EQ(micro.I2CRead(kEngine, 0x00, &value), 20080u);
  // The value started as 0x55, so a failed read clears the caller's byte and does not leave the
  // old one in place.
  EXPECT_EQ(value, 0);
  unsigned char block[4] = {};
  sim.inject_error(camera, USBSIM_OP_CONTROL, 0xB1, USBSIM_EIO, 1);
  EXPECT_EQ(micro.I2CBurstRead(kEngine, 4, block), 20080u) << "a failed burst read is not reported as success";
  EXPECT_EQ(micro.I2CBurstRead(kEngine, 4, block), 20002u);
  EXPECT_EQ(micro.I2CBurstRead(kEngine, 0, block), 20002u);
}

TEST_F(MicroUsbTest, FPGAVersionComesFromTheHeadsIdentityRegisters) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  micro.RetrieveFPGADetails();
  EXPECT_EQ(micro.GetFPGAVersion(), 4);
  EXPECT_EQ(micro.GetFPGARevision(), 1);
  const unsigned char reportsTwo = 0xEE;
  sim.set_i2c_register(camera, 0, kEngine, 0x00, &reportsTwo, 1);
  // The details are read from the head again on each call: after register 0x00 changes, the
  // version goes from 4 to 2.
  micro.RetrieveFPGADetails();
  EXPECT_EQ(micro.GetFPGAVersion(), 2);
}

TEST_F(MicroUsbTest, EngineAdapterFollowsTheSlotsBusChoice) {
  const int camera = sim.add_device(1, kVendor, 0x11, 0x0100);
  ControllerUnderTest micro(ini, 0);
  TMicroEngineI2C engine(micro);
  ASSERT_EQ(engine.EnableExternalBus(false), 20002u);
  // The first byte is the register address and the rest go to consecutive registers, so 0x34 lands
  // in 0x90 and 0x12 in 0x91.
  const uint8_t image[3] = {0x90, 0x34, 0x12};
  EXPECT_EQ(engine.BurstWrite(kEngine, 3, image), 20002u);
  unsigned char value[2] = {};
  sim.get_i2c_register(camera, 0, kEngine, 0x90, value, 2);
  EXPECT_EQ(value[0], 0x34);
  EXPECT_EQ(value[1], 0x12);
  EXPECT_EQ(engine.Write(kEngine, 0x93, 0x66), 20002u);
  sim.get_i2c_register(camera, 0, kEngine, 0x93, value, 1);
  EXPECT_EQ(value[0], 0x66);

  engine.EnableExternalBus(true);
  bool external = false;
  EXPECT_EQ(engine.GetExternalBusStatus(external), 20002u);
  EXPECT_TRUE(external);
  {
    // The scope object selects the internal bus when it is constructed and restores the external
    // one when the block ends, so the inner check has to stay inside the braces.
    TInternalBusScope internal(engine);
    EXPECT_FALSE(gblbUseExternalI2C[0]);
  }
  EXPECT_TRUE(gblbUseExternalI2C[0]) << "switched back after the engine writes";
  EXPECT_EQ(engine.SetTransportPhotonCounting(true, 10, 20), 20002u);
  // The bus choice is a global per slot and outlives this controller, so the test leaves it on the
  // external bus.
  gblbUseExternalI2C[0] = true;
}

TEST_F(MicroUsbTest, OstrelSetUpClearsAutoGainAndEnablesUSBControlOnce) {
  const int camera = sim.add_device(1, kVendor, 0x08, 0x0100);
  ControllerUnderTest micro(ini, 0);
  const unsigned char autoGain[5] = {1, 1, 7, 8, 9};
  // The first two bytes are the ones to be cleared. The distinct 7, 8 and 9 after them let the
  // test see that the rest of the answer is carried over.
  sim.set_vendor_answer(camera, 0xBC, autoGain, 5);
  micro.PrepareOstrel(false, 0x01);
  EXPECT_FALSE(micro.m_afeInitialised) << "nothing before the firmware is loaded";
  micro.m_firmwareLoaded = true;
  // Records made while the controller was being opened are dropped, so the two 0xBC requests
  // counted below belong to this call.
  sim.clear_records();
  micro.PrepareOstrel(false, 0x01);
  std::vector<usbsim_record> autoGainRequests;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    if (r.request == 0xBC) autoGainRequests.push_back(r);
  ASSERT_EQ(autoGainRequests.size(), 2u) << "read, then written back cleared";
  EXPECT_EQ(autoGainRequests[1].data[0], 0);
  EXPECT_EQ(autoGainRequests[1].data[1], 0);
  EXPECT_EQ(autoGainRequests[1].data[2], 7);
  unsigned char control = 0;
  sim.get_i2c_register(camera, 0, kEngine, 0xC9, &control, 1);
  // 0x09 is the 0x01 passed in together with bit 0x08.
  EXPECT_EQ(control, 0x09);
  EXPECT_TRUE(micro.m_afeInitialised);
  sim.clear_records();
  // The flag set by the previous call makes this one return without any control request, even
  // though its first argument has changed.
  micro.PrepareOstrel(true, 0x01);
  EXPECT_TRUE(Records(USBSIM_OP_CONTROL).empty()) << "once per controller";
  EXPECT_FALSE(micro.IsToviRPresent());
}

TEST_F(MicroUsbTest, NoCameraMeansThePCITransport) {
  ControllerUnderTest micro(ini, 0);
  EXPECT_FALSE(micro.GetUSBDevicePresent());
  EXPECT_NE(dynamic_cast<DevicePCI*>(micro.GetTransport()), nullptr);
}

// The controller's attached-spectrograph control over a real transport: a
// camera of product 1 whose control chip (device 16) reports firmware above
// 9 keeps its configuration in the single-device EEPROM; other products are
// not asked.
TEST_F(MicroUsbTest, AttachedSpectrographControlLivesWithTheController) {
  struct Case {
    int product;
    unsigned char firmware;
    unsigned char device;
  };
  // Firmware 10 and 9 stand on either side of the limit for product 1. Product 13 with firmware 10
  // shows that new firmware alone does not select the single-device EEPROM at 0x53.
  const Case cases[] = {{1, 10, 0x53}, {1, 9, 0x68}, {13, 10, 0x68}};
  const int camera = sim.add_device(1, kVendor, 0x0D, 0x0100);
  for (const Case& c : cases) {
    // The controller reads the product id from the camera when it opens it.
    sim.set_identity(camera, kVendor, static_cast<unsigned>(c.product), 0x0100);
    // The firmware number is register 0 of device 16 and has to be in place before
    // InitializeVRMControl, which chooses the EEPROM.
    sim.set_i2c_register(camera, 0, 16, 0, &c.firmware, 1);
    auto micro = std::make_unique<ControllerUnderTest>(ini, 0);
    EXPECT_EQ(micro->GetVRMControl(), nullptr);
    micro->InitializeVRMControl();
    // The pointer is null until InitializeVRMControl has run, and the next check dereferences it,
    // so a null here must stop the test.
    ASSERT_NE(micro->GetVRMControl(), nullptr);
    EXPECT_EQ(micro->GetVRMControl()->Configuration().eepromDevice, c.device) << c.product << " " << int(c.firmware);
    micro.reset();  // destroys the unconfigured control with the controller
  }
}

}  // namespace
