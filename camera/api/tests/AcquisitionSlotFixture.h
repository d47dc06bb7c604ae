// What the acquisition call tests share: slot 0 brought up over a simulated
// USB camera or classic PCI card, a PCI card's scan state standing for a
// running acquisition, and the process-wide records the calls change put
// back after each test.
#ifndef KELVO_API_TESTS_ACQUISITIONSLOTFIXTURE_H
#define KELVO_API_TESTS_ACQUISITIONSLOTFIXTURE_H

#include "AcqData.h"
#include "Micro.h"
#include "InitialisedSlotFixture.h"

class AcquisitionSlotTest : public InitialisedSlotTest {
 protected:
  void TearDown() override {
    delete[] bgArray;
    bgArray = nullptr;
    bgSize = 0;
    data_type = 1;
    mFilter = {};
    InitialisedSlotTest::TearDown();
  }
  simcam::TSimulatedUsbCamera& UsbSlot() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(kFalcorUltra);
    EXPECT_TRUE(camera.Ready());
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    return camera;
  }
  pcisim::SimCard& PciSlot() {
    pcisim::SimCard& card = PlugClassicPciCard();
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    return card;
  }
  // Slot 0 acquires as far as the status poll can tell: its card scans.
  static void Acquire(pcisim::SimCard& card) {
    mMicroStatus[0] = kSlotAcquiring;
    card.scanState = 3;
  }
  static AcqData& Acq() { return *Acquisition[0]; }
  static Micro& Controller() { return *SlotController(0); }
};

#endif
