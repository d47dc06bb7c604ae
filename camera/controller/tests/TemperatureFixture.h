// What the cooling tests share: controllers over simulated PCI cards whose
// heads carry the thermal model, with the slot records they read.
#ifndef KELVO_CONTROLLER_TESTS_TEMPERATUREFIXTURE_H
#define KELVO_CONTROLLER_TESTS_TEMPERATUREFIXTURE_H

#include <memory>
#include <vector>

#include "AcqData.h"
#include "ControllerFixture.h"
#include "KelvoClock.h"
#include "SimThermalHead.h"
#include "SlotState.h"

class TemperatureController : public ControllerUnderTest {
 public:
  using ControllerUnderTest::ControllerUnderTest;
  using Micro::m_temperatureOffset;
  using Micro::m_temperatureSetPoint;
  // The product id the test gives: the cooling of USB heads is tried on
  // the card, whose head carries the thermal model (-1: the card's own).
  int productID = -1;
  void GetProductID(int* id) override { *id = productID; }
  std::vector<int> setPoints;
  unsigned int SetTemperature(int t) override {
    setPoints.push_back(t);
    return Micro::SetTemperature(t);
  }
};

class TemperatureTest : public ControllerFolderTest {
 protected:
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
  // The controller of slot over its card, registered in the slot records as
  // an idle slot with its settings.
  TemperatureController& Open(int slot = 0, int product = -1) {
    micros[slot] = std::make_unique<TemperatureController>(ini, slot);
    TemperatureController& micro = *micros[slot];
    micro.OpenPCIDriver();
    EXPECT_EQ(micro.VirtualiseInterrupt(false), 20002);
    micro.productID = product;
    microProcessor[slot] = &micro;
    Acquisition[slot] = &acq[slot];
    acq[slot].bFalcor = micro.m_falcorGeneration != 0;
    mMicroStatus[slot] = kSlotIdle;
    return micro;
  }

  pcisim::SimPciWorld world;
  usbsim::SimThermalHead thermal[2];
  AcqData acq[2];
  std::unique_ptr<TemperatureController> micros[2];
};

#endif
