// Storing one frame into its ring slot: every combination of byte order,
// pixel width, ring width, summing and photon counting against a plain
// version written from the rule, on random frames; and the cases named by
// the rule itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "USBFrameStore.h"

namespace {

// Source pixel k read byte by byte in the camera's order.
uint32_t SourcePixel(const std::vector<unsigned char>& s, size_t k, unsigned bytes, bool native) {
  uint32_t v = 0;
  for (unsigned b = 0; b < bytes; ++b) {
    const uint32_t byte = s[k * bytes + b];
    v |= native ? byte << (8 * b) : byte << (8 * (bytes - 1 - b));
  }
  return v;
}

std::vector<uint32_t> Plain(const std::vector<unsigned char>& source, const std::vector<uint32_t>& before, bool wide,
                            bool sum, const TUSBFrameFormat& f) {
  std::vector<uint32_t> out(before);
  for (size_t k = 0; k < f.pixels; ++k) {
    uint32_t v;
    if (f.photonCounting) {
      const uint32_t raw = SourcePixel(source, k, 2, f.nativeOrder);
      v = raw >= f.lowerThreshold && raw <= f.upperThreshold ? 1 : 0;
    } else {
      v = SourcePixel(source, k, f.bytesPerPixel, f.nativeOrder);
    }
    uint32_t result = sum ? out[k] + v : v;
    if (!wide) result &= 0xFFFF;
    out[k] = result;
  }
  return out;
}

TEST(USBFrameStore, EveryCombinationMatchesThePlainRule) {
  std::mt19937 random(11);
  for (unsigned bytes : {2u, 4u})
    for (bool native : {false, true})
      for (bool wide : {false, true})
        for (bool sum : {false, true})
          for (bool photon : {false, true}) {
            if (bytes == 4 && !wide && !photon) continue;  // 4-byte pixels always go to 32-bit slots
            TUSBFrameFormat f;
            f.pixels = 1003;
            f.bytesPerPixel = bytes;
            f.nativeOrder = native;
            f.photonCounting = photon;
            f.lowerThreshold = 20000;
            f.upperThreshold = 45000;
            std::vector<unsigned char> source(f.pixels * bytes);
            for (auto& b : source) b = static_cast<unsigned char>(random());
            std::vector<uint32_t> before(f.pixels);
            for (auto& v : before) v = wide ? random() : random() & 0xFFFF;
            const std::vector<uint32_t> want = Plain(source, before, wide, sum, f);
            std::vector<uint32_t> got(f.pixels);
            if (wide) {
              std::vector<uint32_t> slot(before);
              StoreUSBFrame(source.data(), slot.data(), true, sum, f);
              got = slot;
            } else {
              std::vector<uint16_t> slot(before.begin(), before.end());
              StoreUSBFrame(source.data(), slot.data(), false, sum, f);
              got.assign(slot.begin(), slot.end());
            }
            EXPECT_EQ(got, want) << "bytes " << bytes << " native " << native << " wide " << wide << " sum " << sum
                                 << " photon " << photon;
          }
}

TEST(USBFrameStore, CasesOfTheRule) {
  TUSBFrameFormat f;
  f.pixels = 1;
  // A 4-byte pixel 00 01 02 03 that is not in native order.
  f.bytesPerPixel = 4;
  const unsigned char wide[4] = {0, 1, 2, 3};
  uint32_t slot32 = 0;
  StoreUSBFrame(wide, &slot32, true, false, f);
  EXPECT_EQ(slot32, 0x00010203u);
  // Photon counting within 100..200: 150 stores 1, 210 stores 0; summed.
  f.bytesPerPixel = 2;
  f.photonCounting = true;
  f.lowerThreshold = 100;
  f.upperThreshold = 200;
  const unsigned char in[2] = {0, 150}, out[2] = {0, 210};
  uint16_t slot16 = 7;
  StoreUSBFrame(in, &slot16, false, false, f);
  EXPECT_EQ(slot16, 1);
  StoreUSBFrame(in, &slot16, false, true, f);
  StoreUSBFrame(out, &slot16, false, true, f);
  EXPECT_EQ(slot16, 2);
  // 16-bit sums wrap.
  f.photonCounting = false;
  const unsigned char big[2] = {0xFF, 0xF0};
  slot16 = 0x0020;
  StoreUSBFrame(big, &slot16, false, true, f);
  EXPECT_EQ(slot16, 0x0010);
}

}  // namespace
