#include "MicroI2CAdapters.h"

#include <climits>

#include "kelvostatus.h"

namespace {

// The controller takes an int length; a longer request cannot be a real
// transfer on the camera bus and is refused rather than truncated.
bool LengthFits(long length) { return length >= INT_MIN && length <= INT_MAX; }

}  // namespace

unsigned int TMicroI2C::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return (mMicro->*mBus.write)(device, reg, value);
}

unsigned int TMicroI2C::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return (mMicro->*mBus.read)(device, reg, value);
}

unsigned int TMicroI2C::BurstWrite(unsigned char device, long length, const unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return (mMicro->*mBus.burstWrite)(device, static_cast<int>(length), data);
}

unsigned int TMicroI2C::BurstRead(unsigned char device, long length, unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return (mMicro->*mBus.burstRead)(device, static_cast<int>(length), data);
}

unsigned int TMicroI2C::EepromProtect(unsigned int on) {
  if (mBus.eepromProtect == nullptr) return TI2CInterface::EepromProtect(on);
  return (mMicro->*mBus.eepromProtect)(static_cast<int>(on));
}
