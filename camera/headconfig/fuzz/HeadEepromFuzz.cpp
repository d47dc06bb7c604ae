// The head EEPROM decoders fed arbitrary chip contents, as a damaged or
// foreign head would hand them over: the PCI head's X24C16 blocks
// (EEFalcorData::ReadFromX24C16 into the page readers of EEStruct) and the
// USB camera's image with the page map of each camera family
// (ReadFromUSBEEPROM), read through the controllers of simulated cameras.
// Byte 0 picks the chip and whether the image goes on into the slot's
// settings; byte 1 the camera product; the rest is the chip's contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "EEFalcorData.h"
#include "KelvoClock.h"
#include "KelvoFuzzFiles.h"
#include "SimulatedHeads.h"

namespace {

const int kProducts[] = {-1, 0, 5, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The chips' write and settle pauses move library time without waiting.
  static KelvoUtility::TManualTimeScope manual;
  static const std::string dir = KelvoFuzz::ScratchDir("head_eeprom_fuzz");
  // A wrong identity on the PCI chip falls back to a text copy that is not
  // there; the settings step finds no master or pattern file beside it. The
  // heads are not a static object: the stand-in USB library's own state
  // (made as the first controllers talk to it) goes before such an object
  // would, so the controllers are deleted by a handler run at exit, which
  // is set up once they have talked to it.
  static TSimulatedHeads* heads = new TSimulatedHeads(dir + "none.ini");
  if (size < 2) return 0;
  const bool pci = data[0] % 2 == 0;
  const bool settings = (data[0] & 0x80) != 0;
  const int product = kProducts[data[1] % (sizeof kProducts / sizeof kProducts[0])];
  const std::uint8_t* body = data + 2;
  const std::size_t length = size - 2;

  AcqData acq;
  if (pci) {
    Micro& micro = heads->Of(-1);
    heads->FillX24C16(body, length);
    EEFalcorData image(&micro, &acq);
    image.ReadFromX24C16(settings);
  } else {
    // The PCI entry of the table names the plain USB camera here.
    const int usbProduct = product < 0 ? 0 : product;
    Micro& micro = heads->Of(usbProduct);
    heads->FillUsb(usbProduct, body, length);
    EEFalcorData image(&micro, &acq);
    image.ReadFromUSBEEPROM(settings);
  }
  static const bool releasedAtExit = (std::atexit([] { heads->ReleaseAll(); }), true);
  (void)releasedAtExit;
  return 0;
}
