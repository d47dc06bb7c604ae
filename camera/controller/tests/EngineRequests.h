// What the simulated USB cameras' request log says the library sent to the
// engine FPGA (device 0x70): each block write's bytes (register number
// first), in order, with the first USBSIM_RECORD_DATA bytes of long blocks.
#ifndef KELVO_CONTROLLER_TESTS_ENGINEREQUESTS_H
#define KELVO_CONTROLLER_TESTS_ENGINEREQUESTS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "UsbCamSim.h"

// The simulated cameras' USB vendor id, and the engine FPGA's device number
// on the head's bus.
inline constexpr unsigned kVendor = 0x136E;
inline constexpr uint8_t kEngine = 0x70;

inline std::vector<std::vector<uint8_t>> EngineWrites(const std::vector<usbsim_record>& records) {
  std::vector<std::vector<uint8_t>> out;
  for (const usbsim_record& r : records)
    if (r.op == USBSIM_OP_CONTROL && r.request == 0xB1 && (r.request_type & 0x80) == 0 && r.index == 0x70)
      out.emplace_back(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA));
  return out;
}

#endif
