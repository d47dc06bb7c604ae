// What the acquisition call tests share: slot 0 brought up over a simulated
// USB camera or classic PCI card, a PCI card's scan state standing for a
// running acquisition, and the process-wide records the calls change put
// back after each test.
#ifndef KELVO_API_TESTS_ACQUISITIONSLOTFIXTURE_H
#define KELVO_API_TESTS_ACQUISITIONSLOTFIXTURE_H

#include <type_traits>

#include "AcqData.h"
#include "Micro.h"
#include "InitialisedSlotFixture.h"

// Base is the way slots come up: Initialize (InitialisedSlotTest), or the
// real parts (SimulatedSlotTest) for a program that also links the image
// file reader, whose routines share the library start-up's names.
template <class Base>
class TAcquisitionSlotTest : public Base {
 protected:
  using Base::BringUp;
  using Base::PlugUsb;
  using Base::PlugClassicPciCard;

  void TearDown() override {
    delete[] bgArray;
    bgArray = nullptr;
    bgSize = 0;
    data_type = 1;
    mFilter = {};
    Base::TearDown();
  }
  simcam::TSimulatedUsbCamera& UsbSlot() {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(Base::kFalcorUltra);
    EXPECT_TRUE(camera.Ready());
    EXPECT_EQ(BringUp(0), STATUS_SUCCESS);
    return camera;
  }
  pcisim::SimCard& PciSlot() {
    pcisim::SimCard& card = PlugClassicPciCard();
    if constexpr (std::is_base_of_v<InitialisedSlotTest, Base>)
      EXPECT_EQ(BringUp(0, Base::kClassicSystem, Base::ClassicCardSections()), STATUS_SUCCESS);
    else
      EXPECT_EQ(BringUp(0, Base::kClassicSystem, Base::ClassicSections()), STATUS_SUCCESS);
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

using AcquisitionSlotTest = TAcquisitionSlotTest<InitialisedSlotTest>;

#endif
