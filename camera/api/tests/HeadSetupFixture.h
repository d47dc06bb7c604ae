// Slots brought up with Initialize over the simulated USB cameras and PCI
// cards whose settings are then shaped into the head a test needs (EM
// register width and calibration, storage rows, port modes), with the
// capability object built again over them as a head EEPROM conversion would.
#ifndef KELVO_API_TESTS_HEADSETUPFIXTURE_H
#define KELVO_API_TESTS_HEADSETUPFIXTURE_H

#include <cstring>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "InitialisedSlotFixture.h"
#include "TemperatureThread.h"

class HeadSetupTest : public InitialisedSlotTest {
 protected:
  static constexpr int kBrevan = 5;
  static constexpr int kCarrowXL = 22;

  // A USB camera of the product up in slot 0 with its settings; nullptr
  // when it could not be brought up.
  AcqData* UsbHead(int product, const std::string& system = "Operation=4\n") {
    simcam::TSimulatedUsbCamera& camera = PlugUsb(product);
    if (!camera.Ready() || BringUp(0, system) != STATUS_SUCCESS) return nullptr;
    Quieten();
    return Acquisition[0];
  }
  // Slot 0 without the temperature thread Initialize started, so that what
  // the head receives and the pauses taken are the calls' own.
  static void Quieten() { StopTemperatureThread(0); }
  simcam::TSimulatedUsbCamera& Camera() { return *usb.back(); }

  // An EM register of bits bits whose largest real gain is maxGain. A
  // calibrated head converts with one curve, the same at every temperature:
  // real gain exp(exp(2000 / (5000 - register))), so that 300 is register
  // 3851, 1000 register 3965 and register 0 a real gain above 1.
  static void GiveEMRegister(AcqData& acq, int bits, int maxGain, bool calibrated) {
    acq.mbEMRegisterPresent = true;
    acq.mGainDAC = static_cast<uint8_t>(bits);
    acq.maxGain = static_cast<uint16_t>(maxGain);
    acq.mEMCalculationMode = 0;
    acq.readout_index = 0;
    acq.number_readout_speeds = 1;
    acq.mEMFitTemp = static_cast<uint8_t>(-20);
    const float curve[5] = {1.0f, -2000.0f, -5000.0f, 0.0f, 0.0f};
    const float none[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    std::memcpy(acq.mEMCoefficients[0], calibrated ? curve : none, sizeof curve);
  }

  // The capability object built again over the slot's present settings.
  static void RebuildCapabilities(int slot = 0) {
    delete gblpCameraCaps[slot];
    gblpCameraCaps[slot] = new TCameraCapabilities(microProcessor[slot], Acquisition[slot]);
  }
};

#endif
