// The I2C writes the simulated USB cameras received, from the stand-in's
// request log: what a test compares with the writes the library should
// have made.
#ifndef KELVO_TESTSUPPORT_SIMULATEDI2CWRITES_H
#define KELVO_TESTSUPPORT_SIMULATEDI2CWRITES_H

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "UsbCamSim.h"

// One I2C write a USB camera received: the device and the bytes (register
// first for a register write).
struct TI2CWrite {
  unsigned device;
  std::vector<uint8_t> bytes;
  bool operator==(const TI2CWrite& other) const { return device == other.device && bytes == other.bytes; }
};

inline std::vector<TI2CWrite> I2CWrites(const std::vector<usbsim_record>& records) {
  constexpr int kI2CWriteRequest = 0xB1;
  std::vector<TI2CWrite> out;
  for (const usbsim_record& r : records)
    if (r.op == USBSIM_OP_CONTROL && r.request == kI2CWriteRequest && (r.request_type & 0x80) == 0)
      out.push_back({static_cast<unsigned>(r.index),
                     std::vector<uint8_t>(r.data, r.data + std::min(r.length, USBSIM_RECORD_DATA))});
  return out;
}

inline void PrintTo(const TI2CWrite& write, std::ostream* out) {
  *out << "{0x" << std::hex << write.device << ":";
  for (uint8_t b : write.bytes) *out << " " << static_cast<int>(b);
  *out << std::dec << "}";
}

#endif
