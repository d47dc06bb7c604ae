// Per-product behaviour of the simulated cameras, kept as data so that a
// family's quirks live in one row rather than in branches through the model.
#ifndef KELVO_SIM_USBCAM_SIMPRODUCTTABLE_H
#define KELVO_SIM_USBCAM_SIMPRODUCTTABLE_H

#include <cstdint>

namespace usbsim {

struct SimProductInfo {
  uint16_t product;
  const char* family;
  bool fx3;              // FX3 controller (boot image); otherwise FX2 (Intel HEX)
  bool blank;            // the controller's boot identity, waiting for firmware
  uint16_t bootsTo;      // product after a firmware boot of a blank device
  bool extraInterrupt;   // second interrupt endpoint 0x86
  bool externalI2C;      // external I2C bus (unless the release number is 1)
  uint8_t fpgaMajor;     // engine FPGA register 0x00
  uint8_t fpgaMinor;     // engine FPGA register 0xFF
  bool engineFPGA = true;    // an engine FPGA (device 0x70) on the internal bus
  bool dataEndpoints = true; // bulk 0x82/0x01 and interrupt 0x81
};

// The row of a product; unknown products get a plain FX2 camera row.
const SimProductInfo& LookupProduct(uint16_t product);

class SimI2CBus;

// The head of a product: the engine FPGA's identity registers (0x00 major
// version, 0xFF minor) from the product's row. Both simulated transports
// build their head this way.
void SetupHeadIdentity(SimI2CBus& bus, const SimProductInfo& info);

// Product a blank controller of the given kind answers with.
constexpr uint16_t kBlankFx2Product = 0x8613;
constexpr uint16_t kBlankFx3Product = 0x00F3;
constexpr uint16_t kMakerVendor = 0x136E;
// The USB trigger board (either vendor identifier, one product).
constexpr uint16_t kTriggerBoardVendor = 0x11FF;
constexpr uint16_t kTriggerBoardVendorAlternate = 0xFF11;
constexpr uint16_t kTriggerBoardProduct = 0x11FF;

}  // namespace usbsim

#endif
