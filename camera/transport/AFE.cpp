/*
 * Turns gain, clamp and configuration values into the three-byte bursts sent on the I2C bus.
 * Initialize and the three setters end in SDIProtocol, which packs and sends one register. The
 * setters get there through SetIfChanged, which checks the range and compares with the remembered
 * value. Each later step of Initialize runs only if the ones before it succeeded.
 */
#include "AFE.h"

#include <cstdint>

#include "I2CInterface.h"
#include "I2cAddress.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kConfiguration = 0;
constexpr unsigned char kVGARegister = 1;
constexpr unsigned char kClampRegister = 2;
constexpr unsigned char kSecondConfiguration = 3;
constexpr unsigned char kPxGARegisters[] = {4, 5, 6, 7};

uint16_t Reversed(uint16_t w) {
  uint16_t r = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (w & (1u << bit)) r = static_cast<uint16_t>(r | (1u << (15 - bit)));
  return r;
}

}  // namespace

unsigned int TAFERegisters::SDIProtocol(unsigned char address, unsigned short value) {
  if (address >= 8) return STATUS_PARAM1_INVALID;
  if (value >= 2048) return STATUS_PARAM2_INVALID;
  // The value fills bits 5 to 15 and the address bits 1 to 3, so 2047 is the largest value that
  // fits. Address 1 with value 77 gives 0x09A2, reversed 0x4590, sent as 0x45 and then 0x90.
  const uint16_t word = static_cast<uint16_t>((value << 5) | (address << 1));
  const uint16_t r = Reversed(word);
  const unsigned char bytes[3] = {mSdiRegister, static_cast<unsigned char>(r >> 8),
                                  static_cast<unsigned char>(r & 0xFF)};
  return mBus->BurstWrite(Ti2cAddress::EngineFPGA, 3, bytes);
}

unsigned int TAFERegisters::SetIfChanged(unsigned short value, unsigned short limit, unsigned short* last,
                                         const unsigned char* registers, int count) {
  if (value > limit) return STATUS_PARAM1_INVALID;
  if (value == *last) return STATUS_SUCCESS;
  *last = value;
  unsigned int result = STATUS_SUCCESS;
  for (int i = 0; i < count; ++i) {
    const unsigned int written = SDIProtocol(registers[i], value);
    // The loop goes on after a failed register, and the first failure is the one returned.
    if (result == STATUS_SUCCESS) result = written;
  }
  return result;
}

unsigned int TAFERegisters::SetVGAGain(unsigned short gain) {
  return SetIfChanged(gain, 1023, &mLastVGA, &kVGARegister, 1);
}

unsigned int TAFERegisters::SetPxGAGain(unsigned short gain) {
  return SetIfChanged(gain, 63, &mLastPxGA, kPxGARegisters, 4);
}

unsigned int TAFERegisters::SetClamp(unsigned short clamp) {
  return SetIfChanged(clamp, 255, &mLastClamp, &kClampRegister, 1);
}

unsigned int TAFERegisters::Initialize(unsigned short vga, unsigned short clamp, unsigned short secondConfiguration,
                                       unsigned short pxga) {
  unsigned int result = SDIProtocol(kConfiguration, 128);
  if (result == STATUS_SUCCESS) result = SetVGAGain(vga);
  if (result == STATUS_SUCCESS) result = SetClamp(clamp);
  if (result == STATUS_SUCCESS) result = SDIProtocol(kSecondConfiguration, secondConfiguration);
  if (result == STATUS_SUCCESS) result = SetPxGAGain(pxga);
  return result;
}
