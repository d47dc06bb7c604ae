// What the gain tests share: a simulated USB camera whose I2C writes are
// read back from the request log, and the real controller over it.
#ifndef KELVO_CONTROLLER_TESTS_GAINFIXTURE_H
#define KELVO_CONTROLLER_TESTS_GAINFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ControllerUnderTest.h"
#include "KelvoTestFiles.h"
#include "UsbTestFixture.h"

using Bytes = std::vector<uint8_t>;

// The controller with its gain state in reach.
class GainController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_ampRestoreCache;
  using Micro::m_calibrationError;
  using Micro::m_gainState;
  using Micro::m_headEPROMVersion;
  using Micro::m_mcpGainDacDevice;
  using Micro::m_pagDividers;
  using Micro::m_temperatureSetPoint;
  using Micro::m_usbGatingPresent;
};

class GainTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("gain") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    // A Fennick camera unless the test takes another (UseProduct).
    camera = sim.add_device(1, 0x136E, 1, 0x0100);
    micro = std::make_unique<GainController>(ini, 0);
    acq = std::make_unique<AcqData>();
    // A speed no channel list holds: speed index 0.
    acq->readout_speed[0] = 0.77f;
    sim.clear_records();
  }
  void TearDown() override {
    micro.reset();
    UsbTest::TearDown();
  }
  // The camera becomes one of product and the controller is made anew: it
  // reads the product id when it opens the camera. The records start empty.
  void UseProduct(unsigned product) {
    micro.reset();
    sim.set_identity(camera, 0x136E, product, 0x0100);
    micro = std::make_unique<GainController>(ini, 0);
    sim.clear_records();
  }
  // The I2C writes to device since the records were cleared, register or
  // command first.
  std::vector<Bytes> Writes(uint8_t device) {
    std::vector<Bytes> out;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xB1 && (r.request_type & 0x80) == 0 && r.index == device)
        out.emplace_back(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA));
    return out;
  }
  uint8_t Engine(uint8_t reg) {
    uint8_t value = 0;
    sim.get_i2c_register(camera, 0, 0x70, reg, &value, 1);
    return value;
  }

  std::string ini;
  int camera = 0;
  std::unique_ptr<GainController> micro;
  std::unique_ptr<AcqData> acq;
};

#endif
