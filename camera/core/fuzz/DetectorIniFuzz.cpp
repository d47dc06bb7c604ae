// Feeds arbitrary file contents to the detector INI reader, as a classic PCI
// card or a USB camera sees it (by the length of the input): it must fill the
// slot's settings without writing past their arrays, undefined arithmetic or
// leaks.
#include <unistd.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

std::string Folder() {
  const char* tmp = std::getenv("KELVO_TEST_TMP");
  const std::string dir =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/detector_ini_fuzz_" + std::to_string(getpid()) + "/";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The settling pause of some heads moves library time on without waiting.
  static KelvoUtility::TManualTimeScope manualTime;
  static const std::string dir = Folder();
  static const std::string path = dir + "detector.ini";
  static const bool pathSet = SetUpINIPath(dir.c_str()) == STATUS_SUCCESS;
  if (!pathSet) std::abort();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const bool usb = (size & 1) != 0;
  AcqData acq;
  Controller controller(usb, !usb);
  TCoolingLimits cooling;
  ReadINI(acq, controller, cooling);
  std::remove(path.c_str());
  return 0;
}
