// What the cooling tests share: controllers over the simulated PCI card,
// whose head carries the thermal model, and over the simulated USB cameras
// of the cooled families, whose internal bus carries the same model; with
// the slot records they read.
#ifndef KELVO_CONTROLLER_TESTS_TEMPERATUREFIXTURE_H
#define KELVO_CONTROLLER_TESTS_TEMPERATUREFIXTURE_H

#include <algorithm>
#include <memory>
#include <vector>

#include "AcqData.h"
#include "ControllerFixture.h"
#include "KelvoClock.h"
#include "SimThermalHead.h"
#include "SlotState.h"

// The controller with its cooling state in reach.
class CoolingController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_temperatureOffset;
  using Micro::m_temperatureSetPoint;
};

class TemperatureTest : public ControllerFolderTest {
 protected:
  static constexpr unsigned kVendor = 0x136E;
  static constexpr unsigned kEngine = 0x70;
  static constexpr unsigned kCoolerRegister = 0xB0;

  TemperatureTest() : ControllerFolderTest("temperature") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    ResetSlotStateForTest();
  }
  void TearDown() override {
    for (auto& micro : micros) micro.reset();
    ResetSlotStateForTest();
    ControllerFolderTest::TearDown();
  }
  // Card of a node with its head's thermal model; engine false makes it a
  // classic card.
  pcisim::SimCard& Card(int node = 0, bool engine = true) {
    pcisim::SimCard& card = world.AddCard(node);
    card.StartProgram(0x0D);
    if (!engine) card.SetNvram(69, 'A');
    thermal[node].tauSeconds = 1e9;  // no drift unless a test wants it
    card.head.thermal = &thermal[node];
    return card;
  }
  // The controller of slot over its card (no USB camera plugged), registered
  // in the slot records as an idle slot with its settings.
  CoolingController& Open(int slot = 0) {
    if (slot == 0) Unplug();
    micros[slot] = std::make_unique<CoolingController>(ini, slot);
    CoolingController& micro = *micros[slot];
    micro.OpenPCIDriver();
    EXPECT_EQ(micro.VirtualiseInterrupt(false), 20002);
    return Register(slot);
  }
  // A USB camera of the product with the thermal model on its internal bus:
  // the 16-bit sensor reads adc.slope x code + adc.offset, the 16-bit set
  // point converts with dac. USB cameras take the first slots in the order
  // they are plugged; a camera plugged for slot 0 empties the bus first, so
  // a test can go from one family to the next.
  CoolingController& OpenCamera(int slot, unsigned product, usbsim::SimThermalHead::Linear adc = {0.01, -100.0},
                                usbsim::SimThermalHead::Linear dac = {0.01, -100.0}) {
    if (slot == 0) Unplug();
    camera[slot] = sim.add_device(1, kVendor, product, 0x0100);
    const usbsim_thermal model{adc.slope, adc.offset, dac.slope, dac.offset, 20.0};
    EXPECT_EQ(sim.attach_thermal(camera[slot], &model), 0);
    micros[slot] = std::make_unique<CoolingController>(ini, slot);
    micros[slot]->SetFalcor(1);  // what the bring-up of a USB camera sets
    return Register(slot);
  }
  // Controllers go before the cameras they talk to.
  void Unplug() {
    for (auto& micro : micros) micro.reset();
    sim.reset();
  }
  CoolingController& Register(int slot) {
    CoolingController& micro = *micros[slot];
    microProcessor[slot] = &micro;
    Acquisition[slot] = &acq[slot];
    acq[slot].bFalcor = micro.m_falcorGeneration != 0;
    mMicroStatus[slot] = kSlotIdle;
    return micro;
  }

  // The USB camera's records: the raw set-point codes its head took, its
  // cooler register, and the vendor requests it received.
  std::vector<long> SetPointCodes(int slot = 0) {
    std::vector<long> codes(static_cast<size_t>(std::max(0, sim.get_set_point_codes(camera[slot], nullptr, 0))));
    sim.get_set_point_codes(camera[slot], codes.data(), static_cast<unsigned>(codes.size()));
    return codes;
  }
  uint8_t CameraCoolerRegister(int slot = 0) {
    unsigned char value = 0;
    sim.get_i2c_register(camera[slot], 0, kEngine, kCoolerRegister, &value, 1);
    return value;
  }

  pcisim::SimPciWorld world;
  usbsim::SimThermalHead thermal[2];
  AcqData acq[2];
  int camera[2] = {-1, -1};
  std::unique_ptr<CoolingController> micros[2];
};

#endif
