// The head EEPROM decoders fed arbitrary chip contents, as a damaged or
// foreign head would hand them over: the PCI head's X24C16 blocks
// (EEFalcorData::ReadFromX24C16 into the page readers of EEStruct) and the
// USB camera's image with the page map of each camera family
// (ReadFromUSBEEPROM). Byte 0 picks the chip and whether the image goes on
// into the slot's settings (stood in for); byte 1 the camera product; the
// rest is the chip's contents.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "EEFalcorData.h"
#include "HeadTestMicro.h"
#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"

namespace {

const int kProducts[] = {-1, 0, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The chips' write and settle pauses move library time without waiting.
  static KelvoUtility::TManualTimeScope manual;
  static const std::string dir = KelvoFuzz::ScratchDir("head_eeprom_fuzz");
  // The decoders are the target: the conversion into the slot's settings
  // they end with is stood in for.
  static const bool standIn = (headstandins::Reset(), true);
  (void)standIn;
  if (size < 2) return 0;
  const bool pci = data[0] % 2 == 0;
  const bool settings = (data[0] & 0x80) != 0;
  const int product = kProducts[data[1] % (sizeof kProducts / sizeof kProducts[0])];
  const std::uint8_t* body = data + 2;
  const std::size_t length = size - 2;

  using Chip = HeadTestMicro::Chip;
  HeadTestMicro micro(product, pci ? Chip::X24C16 : Chip::USB);
  // A wrong identity on the PCI chip falls back to a text copy that is not there.
  micro.SetDetectorIni((dir + "none.ini").c_str());
  AcqData acq;
  EEFalcorData image(&micro, &acq);
  if (pci) {
    for (std::size_t i = 0; i < length && i < 8 * 256; ++i) micro.x24c16[0x50 + static_cast<int>(i / 256)][i % 256] = body[i];
    image.ReadFromX24C16(settings);
  } else {
    for (std::size_t i = 0; i < length && 8 + i < micro.usbEeprom.size(); ++i) micro.usbEeprom[8 + i] = body[i];
    image.ReadFromUSBEEPROM(settings);
  }
  return 0;
}
