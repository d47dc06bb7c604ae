// Feeds arbitrary file contents to the detector INI reader, as a classic PCI
// card or a USB camera sees it (by the length of the input): it must fill the
// slot's settings without writing past their arrays, undefined arithmetic or
// leaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KelvoFuzzFiles.h"
#include "AcqData.h"
#include "ConfigDirectory.h"
#include "DetectorINIReader.h"
#include "KelvoClock.h"
#include "kelvostatus.h"

namespace {

class Controller : public IDetectorINIController {
public:
  Controller(bool usb, bool classic) : mUsb(usb), mClassic(classic) {}
  bool GetUSBDevicePresent() override { return mUsb; }
  void OpenPCIDriver() override {}
  bool IsClassicCard() override { return mClassic; }
  void SetClassicCard(bool classic) override { mClassic = classic; }
  bool GetCorsalind() override { return false; }
  void SetFalcor(int) override {}

private:
  bool mUsb;
  bool mClassic;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The settling pause of some heads moves library time on without waiting.
  static KelvoUtility::TManualTimeScope manualTime;
  static const std::string dir = KelvoFuzz::ScratchDir("detector_ini_fuzz");
  static const std::string path = dir + "detector.ini";
  static const bool pathSet = SetUpINIPath(dir.c_str()) == STATUS_SUCCESS;
  if (!pathSet) std::abort();
  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;

  const bool usb = (size & 1) != 0;
  AcqData acq;
  Controller controller(usb, !usb);
  TCoolingLimits cooling;
  ReadINI(acq, controller, cooling);
  std::remove(path.c_str());
  return 0;
}
