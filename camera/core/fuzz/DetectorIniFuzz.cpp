// Feeds arbitrary file contents to the detector INI reader, as the controller
// of a classic PCI card or of a USB camera sees it (by the length of the
// input): it must fill the slot's settings without writing past their
// arrays, undefined arithmetic or leaks. The two controllers are the ones a
// slot's bring-up makes, made once for the process over simulated cameras:
// a USB camera in slot 0 (the stand-in USB library first on the library
// path) and a PCI card of the first generation in slot 1, whose node is the
// first as the cards follow the USB cameras. The simulated cards run the
// library's time at 1/1000 (the card's reset spins on library time, so time
// cannot stand still): the settling pause of some heads takes 4 ms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KelvoFuzzFiles.h"
#include "AcqData.h"
#include "ConfigDirectory.h"
#include "DetectorINIReader.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "UsbCamSimApi.h"
#include "kelvostatus.h"

namespace {

constexpr int kUsbSlot = 0;
constexpr int kPciSlot = 1;
constexpr int kUsbProduct = 5;

class TControllers {
 public:
  explicit TControllers(const std::string& ini) {
    if (!mUsb.Load()) std::abort();
    mUsb.reset();
    if (simcam::PlugUsbCamera(mUsb, kUsbProduct, {}) <= 0) std::abort();
    mCards.Add(0, 0x0D, true);
    mUsbController = simcam::NewSlotController(kUsbSlot, ini.c_str());
    mPciController = simcam::NewSlotController(kPciSlot, ini.c_str());
    if (!mUsbController->GetUSBDevicePresent() || mPciController->GetUSBDevicePresent()) std::abort();
  }
  Micro& Usb() { return *mUsbController; }
  Micro& Pci() { return *mPciController; }

 private:
  UsbCamSimApi mUsb;
  simcam::TSimulatedPciCards mCards;
  simcam::TSlotController mUsbController;
  simcam::TSlotController mPciController;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = KelvoFuzz::ScratchDir("detector_ini_fuzz");
  static const std::string path = dir + "detector.ini";
  static const bool pathSet = SetUpINIPath(dir.c_str()) == STATUS_SUCCESS;
  if (!pathSet) std::abort();
  static TControllers controllers(path);
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

  const bool usb = (size & 1) != 0;
  AcqData acq;
  TCoolingLimits cooling;
  ReadINI(acq, usb ? controllers.Usb() : controllers.Pci(), cooling);
  std::remove(path.c_str());
  return 0;
}
