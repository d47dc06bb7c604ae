/*
 * Maps a USB product number to the row that describes how the simulated device behaves, and writes
 * that row's FPGA version into the head's registers. The lookup scans a constant table and falls
 * back to a default row, so callers have no missing case to handle. Most rows leave out the last
 * two fields and so take their defaults of true; the trigger board sets both to false.
 */
#include "SimProductTable.h"

#include <iterator>

#include "SimI2CBus.h"

namespace usbsim {

namespace {

// product, family, fx3, blank, boots to, extra interrupt, external I2C, FPGA major, minor
const SimProductInfo kProducts[] = {
    {0x0000, "generic", false, false, 0, false, true, 3, 0},
    {0x0001, "Fennick", false, false, 0, false, true, 5, 0},
    {0x0002, "accessory", false, false, 0, false, false, 1, 0},
    {0x0003, "accessory", false, false, 0, false, false, 1, 0},
    {0x0004, "camera", false, false, 0, false, true, 3, 0},
    {0x0005, "Brevan", false, false, 0, false, true, 3, 0},
    {0x0006, "camera", false, false, 0, false, true, 3, 0},
    {0x0007, "Tovi", false, false, 0, false, true, 3, 0},
    {0x0008, "Ostrel", false, false, 0, false, true, 3, 0},
    {0x0009, "USB ICCD", false, false, 0, false, true, 0, 0},
    {0x000A, "accessory", false, false, 0, false, false, 1, 0},
    {0x000C, "Carrow", false, false, 0, false, true, 3, 0},
    {0x000D, "Pellan", false, false, 0, false, true, 4, 1},
    {0x000E, "Mirela", false, false, 0, true, true, 4, 1},
    {0x000F, "USB Gatrix", false, false, 0, false, true, 4, 1},
    {0x0011, "Falcor Ultra", false, false, 0, true, true, 4, 1},
    {0x0012, "Falcor Ultra", true, false, 0, true, true, 4, 1},
    {0x0015, "Pellan CCD", false, false, 0, false, true, 4, 1},
    {0x0016, "Carrow-XL", true, false, 0, false, true, 4, 1},
    {0x001A, "Carrow LR", false, false, 0, false, true, 4, 1},
    // The trigger board: I2C (0xB1), its output level (0xC5), its serial
    // number block (0xB2) and the block's write guard (0xC1/0xC2).
    {kTriggerBoardProduct, "trigger board", false, false, 0, false, false, 0, 0, false, false},
    {kBlankFx3Product, "FX3 boot loader", true, true, 0x0012, false, false, 0, 0},
    {kBlankFx2Product, "FX2 boot loader", false, true, 0x0005, false, false, 0, 0},
};

// The product field is 0xFFFF, not the number that was asked for, so a caller that needs the real
// number must keep it.
const SimProductInfo kUnknown = {0xFFFF, "unknown", false, false, 0, false, true, 3, 0};

}  // namespace

// The first matching row wins, so a product number must appear once only. The reference is to
// constant static data and stays valid after the call.
const SimProductInfo& LookupProduct(uint16_t product) {
  for (const auto& row : kProducts) {
    if (row.product == product) return row;
  }
  return kUnknown;
}

void SetupHeadIdentity(SimI2CBus& bus, const SimProductInfo& info) {
  SimI2CDevice& engine = bus.Device(kEngineFPGA);
  engine.registers[0x00] = info.fpgaMajor;
  engine.registers[0xFF] = info.fpgaMinor;
}

}  // namespace usbsim
