// Feeds arbitrary text to the Intel HEX parser and downloads it as a firmware
// file to a stand-in camera: the parser must refuse or give records without
// reading out of bounds, and the download must hand the camera no request
// longer than its record's data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "KelvoClock.h"
#include "UsbFirmwareLoader.h"
#include "kelvostatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The download's pauses move library time on without waiting.
  static KelvoUtility::TManualTimeScope manualTime;
  static const std::string path = KelvoFuzz::ScratchPath("hex_firmware_fuzz.hex");
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<_INTEL_HEX_RECORD> records;
  if (TUsbFirmwareLoader::ParseHex(text, records)) {
    if (records.empty() || records.back().type != 1) std::abort();
  }

  if (!KelvoFuzz::WriteInput(path, data, size)) return 0;
  unsigned int cameras = 1;
  TUsbFirmwareLoader loader(
      [](int, int, int, int length, int, char* bytes) -> unsigned int {
        static char sink[sizeof(_INTEL_HEX_RECORD::data)];
        if (length < 0 || static_cast<std::size_t>(length) > sizeof sink) std::abort();
        if (length > 0) std::memcpy(sink, bytes, static_cast<std::size_t>(length));
        return STATUS_SUCCESS;
      },
      [](unsigned char) -> unsigned int { return STATUS_SUCCESS; }, [&cameras]() { return cameras; });
  loader.DownloadHex(path);
  std::remove(path.c_str());
  return 0;
}
