// The simulated attached spectrograph on the bus of a simulated camera whose
// slot 0 controller is the one the library's bring-up makes, for the tests
// and the fuzz targets.
#ifndef KELVO_SPECTROGRAPH_ATTACHED_TESTS_SPECTROGRAPHCAMERA_H
#define KELVO_SPECTROGRAPH_ATTACHED_TESTS_SPECTROGRAPHCAMERA_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "Micro.h"
#include "SimAttachedChip.h"
#include "SimAttachedChipOnCamera.h"
#include "SimPciDriver.h"
#include "SlotControllers.h"
#include "UsbCamSimApi.h"

// Over a simulated USB camera of a product (the product decides where the
// EEPROM is looked for), or over a simulated PCI card whose program reports
// a version and carries out the stepper moves: a USB camera's controller
// sends the stepper moves nowhere and reports no program version, so the
// tests of those take the card. A camera that cannot be set up ends the
// program with the reason: nothing could be tested on it.
class TSpectrographCamera {
 public:
  explicit TSpectrographCamera(spectrosim::SimAttachedChip& chip, int product = 1) : bus(chip) {
    Start();
    const int camera = mSim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
    Require(bus.AttachToUsbCamera(mSim, camera), "the spectrograph on the USB camera's bus");
    mController = MakeSlotController(0, mIni.c_str());
    Require(mController != nullptr && mController->GetUSBDevicePresent(), "the USB camera's controller");
  }
  struct TCard {
    unsigned int programVersion;
  };
  TSpectrographCamera(spectrosim::SimAttachedChip& chip, TCard card) : bus(chip) {
    Start();
    mWorld = std::make_unique<pcisim::SimPciWorld>();
    mCard = &mWorld->AddCard(0);
    mCard->StartProgram(kPciHead);
    mCard->programVersion = card.programVersion;
    mCard->carryOutStepperMoves = true;
    bus.AttachTo(mCard->head);
    bool open;
    {
      TRunningClock running;
      mController = MakeSlotController(0, mIni.c_str());
      if (mController != nullptr) mController->OpenPCIDriver();
      open = mController != nullptr && mController->VirtualiseInterrupt(false) == 20002;
    }
    Require(open, "the card's controller and mailboxes");
  }
  ~TSpectrographCamera() {
    {
      TRunningClock running;
      DeleteSlotController(0);
    }
    bus.Detach();
  }
  TSpectrographCamera(const TSpectrographCamera&) = delete;
  TSpectrographCamera& operator=(const TSpectrographCamera&) = delete;

  // The controller as the spectrograph code knows it.
  ICameraController* Controller() const { return mController; }
  // The card (null over a USB camera); its program version may change
  // between instructions.
  pcisim::SimCard* Card() const { return mCard; }
  // The stand-in USB library's control calls.
  UsbCamSimApi& Sim() { return mSim; }

  // What the chip took over the camera's bus.
  spectrosim::TAttachedChipOnCamera bus;

 private:
  static constexpr unsigned kVendor = 0x136E;
  static constexpr uint16_t kPciHead = 0x0D;
  static constexpr double kCardTimeScale = 0.001;

  // A card's reset spins on library time: it runs on a compressed running
  // clock, whatever time the test keeps.
  class TRunningClock {
   public:
    TRunningClock() : mManual(KelvoUtility::IsManualTime()), mScale(KelvoUtility::GetTimeScale()) {
      KelvoUtility::SetManualTime(false);
      KelvoUtility::SetTimeScale(kCardTimeScale);
    }
    ~TRunningClock() {
      KelvoUtility::SetTimeScale(mScale);
      KelvoUtility::SetManualTime(mManual);
    }
    TRunningClock(const TRunningClock&) = delete;
    TRunningClock& operator=(const TRunningClock&) = delete;

   private:
    bool mManual;
    double mScale;
  };

  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "could not set up %s\n", what);
    std::abort();
  }
  void Start() {
    Require(mSim.Load(), "the stand-in USB library (libusb-0.1.so.4 on the library path)");
    mSim.reset();
    mIni = KelvoTest::UniqueDir("vrm_camera") + "/detector.ini";
    Require(KelvoTest::WriteFile(mIni, "[System]\n"), "the detector INI");
  }

  UsbCamSimApi mSim;
  std::unique_ptr<pcisim::SimPciWorld> mWorld;
  pcisim::SimCard* mCard = nullptr;
  std::string mIni;
  Micro* mController = nullptr;
};

#endif
