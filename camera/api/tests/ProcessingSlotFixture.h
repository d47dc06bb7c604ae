// Slot 0 brought up over a simulated camera with its processing objects
// (count conversion, photon counting, noise filter) made for the camera's
// product, as initialisation makes them.
#ifndef KELVO_API_TESTS_PROCESSINGSLOTFIXTURE_H
#define KELVO_API_TESTS_PROCESSINGSLOTFIXTURE_H

#include <cstdint>

#include "CameraCapabilities.h"
#include "CountConvert.h"
#include "NoiseFilter.h"
#include "Micro.h"
#include "PhotonCounting.h"
#include "ReadoutFixture.h"

class ProcessingSlotTest : public ReadoutTest {
 protected:
  static constexpr int kFennick = 1;

  // A USB camera of the product up in slot 0, with its processing objects
  // unless told otherwise; false when it could not be brought up.
  bool Slot(int product, bool processingObjects = true) {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    if (!camera.Ready() || BringUp(0) != STATUS_SUCCESS) return false;
    Quieten();
    if (!processingObjects) RemoveProcessingObjects();
    return true;
  }
  // The slot without the processing objects Initialize made for it, as a
  // camera whose product has none. The photon-counting object stays the
  // slot's until ShutDown; the settings no longer point at it.
  static void RemoveProcessingObjects() {
    delete Acq().GetCountConvertInstance();
    Acq().SetCountConvertInstance(nullptr);
    delete Acq().GetNoiseFilterInstance();
    Acq().SetNoiseFilterInstance(nullptr);
    Acq().SetPhotonCountingInstance(nullptr);
  }
  // A classic PCI card up in slot 0, and its scan state standing for a
  // running acquisition.
  pcisim::SimCard& PciSlot() {
    pcisim::SimCard& card = PlugClassicPciCard();
    EXPECT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
    return card;
  }
  static void Acquire(pcisim::SimCard& card) {
    mMicroStatus[0] = kSlotAcquiring;
    card.scanState = 3;
  }
  static AcqData& Acq() { return *Acquisition[0]; }
  static Micro& Controller() { return *SlotController(0); }
  // A register of the camera's engine FPGA, as the simulator holds it.
  unsigned EngineRegister(unsigned reg, unsigned width = 1) {
    uint8_t bytes[2] = {0, 0};
    EXPECT_GE(Camera().Sim().get_i2c_register(Camera().Device(), 0, 0x70, reg, bytes, width), 0);
    return width == 2 ? bytes[0] | (bytes[1] << 8) : bytes[0];
  }
  static TPhotonCounting& Counting() { return *Acq().GetPhotonCountingInstance(); }
  static TCountConvert& Converter() { return *Acq().GetCountConvertInstance(); }
  static void ClearMarks() {
    gNeedsUpload[0] = 0;
    Controller().SetAcquisitionPrepared(true);
  }
  static void RemoveCapabilities() {
    delete gblpCameraCaps[0];
    gblpCameraCaps[0] = nullptr;
  }
};

#endif
