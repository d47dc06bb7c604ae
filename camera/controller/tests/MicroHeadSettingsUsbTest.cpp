// Head settings that reach the simulated USB cameras through the real
// transport: the timing chip with its busy bit, the sensor port registers, the
// potentiometers and the vertical clock DAC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EngineRequests.h"
#include "SlotWithSpeeds.h"
#include "CameraCapabilities.h"
#include "ControllerUnderTest.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Device number of the timing chip: its nine words sit at registers 0 to 8, and register 0xFF
// starts it and reports busy.
constexpr unsigned kTimingChip = 0x71;

// NoteSleep is a free function with no fixture to write to, so the waits are gathered here. They
// outlast a test, which is why SetUp clears them.
std::vector<uint32_t> gSleeps;
void NoteSleep(uint32_t ms) { gSleeps.push_back(ms); }

// Tests plug in the product they need before building a controller, since the controller takes the
// product from the camera. SetUp therefore adds no camera, and a test that fills the global slot
// pointers can leave them to TearDown.
class HeadSettingsUsbTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("head_settings") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    gSleeps.clear();
    KelvoUtility::SetSleepObserver(NoteSleep);
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    delete gblpCameraCaps[0];
    gblpCameraCaps[0] = nullptr;
    // The test's acq lives in the fixture and is gone afterwards, so the global slot must not keep
    // pointing at it.
    Acquisition[0] = nullptr;
    UsbTest::TearDown();
  }
  void Plug(unsigned product) { camera = sim.add_device(1, kVendor, product, 0x0100); }
  Bytes Register(unsigned device, unsigned reg, unsigned length) {
    Bytes out(length);
    sim.get_i2c_register(camera, 0, device, reg, out.data(), length);
    return out;
  }
  void SetRegister(unsigned device, unsigned reg, Bytes bytes) {
    sim.set_i2c_register(camera, 0, device, reg, bytes.data(), static_cast<unsigned>(bytes.size()));
  }
  // I2C transfers the head received (vendor requests 0xB0 and 0xB1 to a
  // device), as "device: bytes" with 'r' for reads.
  std::vector<std::string> HeadTransfers() {
    std::vector<std::string> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
      if (r.request != 0xB0 && r.request != 0xB1) continue;
      char text[8];
      // The index is shown without bit 7, so the engine appears as 70 in the expected lines.
      std::snprintf(text, sizeof text, "%02X:", r.index & 0x7F);
      std::string line = text;
      if ((r.request_type & 0x80) != 0) {
        line += " r";
      } else {
        // Request 0xB0 carries the first byte, the register, in the low byte of its value, while
        // 0xB1 carries it in the data. Adding it here makes both kinds read alike, such as 2F: 00
        // 28.
        if (r.request == 0xB0) {
          std::snprintf(text, sizeof text, " %02X", r.value & 0xFF);
          line += text;
        }
        for (int i = 0; i < std::min(r.length, USBSIM_RECORD_DATA); ++i) {
          std::snprintf(text, sizeof text, " %02X", r.data[i]);
          line += text;
        }
      }
      out.push_back(line);
    }
    return out;
  }

  std::string ini;
  int camera = 0;
  AcqData acq;
};

TEST_F(HeadSettingsUsbTest, TimingChipTakesItsWordsThenStartsAndIsWaitedFor) {
  Plug(0x11);
  ControllerUnderTest micro(ini, 0);
  SlotWithSpeeds slot(micro, acq, {0.05f, 1.0f, 3.0f, 5.0f});
  acq.mTimingChipEnabled = 1;
  acq.number_readout_speeds = 3;
  acq.readout_index = 2;
  acq.readout_speed[2] = 3.0f;
  acq.mAnaloguePreAmpGainIndex = 1;  // a dual pre-amp head picks its set by the analogue gain
  // The words go where speed 3.0, third in the amplifier's list, and analogue gain 1 point. Each
  // word has its own number in the low byte, so a mixed order would show.
  for (int i = 0; i < 9; ++i) acq.mTimingChipConfig.words[0][2][1][i] = 0xA0B0C000u + static_cast<uint32_t>(i);
  const uint8_t shorten[5] = {1, 2, 3, 4, 5};
  std::memcpy(acq.mTimingChipConfig.bytes[0][2][1], shorten, 5);
  sim.clear_records();

  micro.SetupTimingChip(acq);

  const std::vector<std::string> head = HeadTransfers();
  // Guards begin() + 5 below, which is undefined on a shorter list.
  ASSERT_GE(head.size(), 5u);
  // The fifth byte goes to 0x5D ahead of the other four, which fill 0x59 to 0x5C in order.
  EXPECT_EQ((std::vector<std::string>(head.begin(), head.begin() + 5)),
            (std::vector<std::string>{"70: 5D 05", "70: 59 01", "70: 5A 02", "70: 5B 03", "70: 5C 04"}))
      << "the shorten enable goes first";
  // Each word is stored low byte first: word 3, 0xA0B0C003, reads as 03 C0 B0 A0.
  for (unsigned i = 0; i < 9; ++i)
    EXPECT_EQ(Register(kTimingChip, i, 4), (Bytes{static_cast<uint8_t>(i), 0xC0, 0xB0, 0xA0})) << "word " << i;
  EXPECT_EQ(Register(kTimingChip, 0xFF, 1), Bytes{0x01}) << "started";
  EXPECT_EQ(gSleeps, std::vector<uint32_t>{2}) << "one wait while the chip was busy";
  // Starts at 0xFF, so the 0 must come from the chip.
  unsigned char control = 0xFF;
  EXPECT_EQ(micro.I2CRead(kTimingChip, 0xFF, &control), 20002u);
  EXPECT_EQ(control, 0) << "done after the wait";
  EXPECT_EQ(Register(kEngine, 0x5D, 1), Bytes{5});

  // A speed that is not the amplifier's leaves the head alone.
  acq.readout_speed[2] = 2.0f;
  sim.clear_records();
  gSleeps.clear();
  micro.SetupTimingChip(acq);
  EXPECT_TRUE(HeadTransfers().empty());
  EXPECT_TRUE(gSleeps.empty());
}

TEST_F(HeadSettingsUsbTest, SensorPortRegistersAndTheGeometryOfEachPortMode) {
  Plug(0x16);
  PCICardNum = 0;
  Acquisition[0] = &acq;  // the controller keeps a geometry per port mode of the slot
  acq.bFalcor = true;
  ControllerUnderTest micro(ini, 0);
  acq.mPortsAvailablePerSensorHalf = 4;
  acq.mPortsDirection = 0x05;
  acq.mPortMode.Set(TPortMode::DualPort);
  acq.mDualPortSelected.Set(TDualPortSelected::Top);

  EXPECT_FALSE(micro.SensorDualPortsModeSelected()) << "no capability object yet";
  // A recognisable fill: without a capability object the call must leave all four bytes as they
  // are.
  SetRegister(kEngine, 0xC0, {0xEE, 0xEE, 0xEE, 0xEE});
  micro.setupSensorPortConfiguration(acq);
  EXPECT_EQ(Register(kEngine, 0xC0, 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));

  // The global slot owns this object. It is deleted before being replaced below, and the
  // replacement is deleted in TearDown.
  gblpCameraCaps[0] = new TCameraCapabilities(&micro, &acq);
  ASSERT_TRUE(gblpCameraCaps[0]->FeaturesSensorPortConfiguration());
  micro.setupSensorPortConfiguration(acq);
  EXPECT_EQ(Register(kEngine, 0xC0, 4), (Bytes{0x00, 0x09, 0x05, 0x05}));
  EXPECT_TRUE(micro.SensorDualPortsModeSelected());
  EXPECT_FALSE(micro.SensorAllPortsModeSelected());

  // Each port mode gets back the geometry last set while it was selected.
  acq.mPortMode.Set(TPortMode::AllPorts);
  // The arguments are the two binnings, horizontal first, then start and end across, then start
  // and end down.
  micro.UpdateFullImage(2, 2, 1, 2048, 1, 1024);
  acq.mPortMode.Set(TPortMode::SinglePort);
  micro.UpdateFullImage(1, 4, 5, 100, 9, 200);
  acq.mPortMode.Set(TPortMode::AllPorts);
  // Without arguments the call brings back what was set for the selected mode, so AllPorts gives
  // an end of 2048 although SinglePort was set to 100 in between.
  micro.UpdateFullImage();
  EXPECT_EQ(acq.FullImageHBin, 2);
  EXPECT_EQ(acq.FullImageHEnd, 2048);
  EXPECT_EQ(acq.FullImageVEnd, 1024);
  acq.mPortMode.Set(TPortMode::SinglePort);
  micro.UpdateFullImage();
  EXPECT_EQ(acq.FullImageVBin, 4);
  EXPECT_EQ(acq.FullImageHStart, 5);

  // A head without configurable ports (a camera of product 17) is not
  // written to.
  delete gblpCameraCaps[0];
  // The simulated camera changes its product, and a new controller picks that up when it opens the
  // camera.
  sim.set_identity(camera, kVendor, 17, 0x0100);
  ControllerUnderTest other(ini, 0);
  gblpCameraCaps[0] = new TCameraCapabilities(&other, &acq);
  sim.clear_records();
  other.setupSensorPortConfiguration(acq);
  EXPECT_TRUE(HeadTransfers().empty());
  EXPECT_FALSE(other.SensorAllPortsModeSelected());
}

TEST_F(HeadSettingsUsbTest, VerticalClockVoltagesReachThePotentiometers) {
  Plug(0x05);
  ControllerUnderTest micro(ini, 0);
  // The reference value is 90 at register 0x20, and the result is written to register 0x00. The
  // 0x99 placed there would show up in the result if it were read instead.
  SetRegister(0x2F, 0x20, {90});
  SetRegister(0x2F, 0x00, {0x99});
  acq.VertClockAmp = 2;
  acq.mVerticalClockVoltageStep = 25;
  sim.clear_records();
  // 90 less 2 steps of 25 is 40, which is the 28 in hex of the last transfer.
  micro.setVSAmplitude(acq);
  EXPECT_EQ(HeadTransfers(), (std::vector<std::string>{"2F: 20", "2F: r", "2F: 00 28"}))
      << "the potentiometer is read from register 0x20";
  EXPECT_EQ(Register(0x2F, 0x00, 1), Bytes{40});
  EXPECT_EQ(acq.miNumberVerticalClockVoltages, 4);
  acq.VertClockAmp = 4;
  micro.setVSAmplitude(acq);
  EXPECT_EQ(Register(0x2F, 0x00, 1), Bytes{0}) << "90 - 100 is held at 0";

  for (int i = 0; i < 20; ++i) acq.mVerticalClockVoltages[i] = static_cast<uint8_t>(0x30 + i);
  EXPECT_EQ(micro.SendCameraVoltages(acq), 20002u);
  EXPECT_EQ(Register(0x2C, 0, 3), (Bytes{0x30, 0x31, 0x32}));
  EXPECT_EQ(Register(0x2D, 0, 4), (Bytes{0x33, 0x34, 0x35, 0x36}));
  // The last two registers of 0x2E are crossed: voltage 10 goes to register 2 and voltage 9 to
  // register 3. The four chips take 3 + 4 + 4 + 4 voltages, so the first 15 of the 20 appear here.
  EXPECT_EQ(Register(0x2E, 0, 4), (Bytes{0x37, 0x38, 0x3A, 0x39}));
  EXPECT_EQ(Register(0x2F, 0, 4), (Bytes{0x3B, 0x3C, 0x3D, 0x3E}));
}

TEST_F(HeadSettingsUsbTest, FalcorUltraVoltagePotsAndTheAmplitudeDAC) {
  Plug(0x11);
  {
    ControllerUnderTest micro(ini, 0);
    // 0xC8 is 200. This head reads register 0x23 and writes 0x03, again 0x20 apart, and amplitude
    // 3 lowers the value by 81 to 119.
    SetRegister(0x2C, 0x23, {0xC8});
    acq.VertClockAmp = 3;
    micro.setVSAmplitude(acq);
    EXPECT_EQ(Register(0x2C, 0x03, 1), Bytes{200 - 81});

    acq.mEPROMVersion = 41;
    acq.mPotsEnabled = true;
    // Each row is device, register and value. The second row names device 0, so it must cause no
    // transfer.
    const uint8_t pots[2][3] = {{0x2D, 0x01, 0x5A}, {0x00, 0x07, 0x6B}};
    std::memcpy(acq.mPotsVoltages[0][0], pots[0], 3);
    std::memcpy(acq.mPotsVoltages[0][1], pots[1], 3);
    sim.clear_records();
    micro.SetupPotsVoltages(acq);
    EXPECT_EQ(HeadTransfers(), (std::vector<std::string>{"2D: 01 5A"})) << "device 0 is skipped";
  }
  // The inner scope has already destroyed the first controller, so it no longer holds the camera
  // that goes away here.
  sim.reset();
  Plug(0x04);
  ControllerUnderTest other(ini, 0);
  acq.VertClockAmp = 2;
  other.setVSAmplitude(acq);
  // Product 4 gets its amplitude as two bytes, from register 0x02 of device 0x0C on.
  EXPECT_EQ(Register(0x0C, 0x02, 2), (Bytes{0x27, 0xF0}));
}

}  // namespace
