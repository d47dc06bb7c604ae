#include "MicroI2CAdapters.h"

#include <climits>

#include "kelvostatus.h"

namespace {

// The controller takes an int length; a longer request cannot be a real
// transfer on the camera bus and is refused rather than truncated.
bool LengthFits(long length) { return length >= INT_MIN && length <= INT_MAX; }

}  // namespace

unsigned int TMicroI2C::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return mMicro->I2CWrite(device, reg, value);
}

unsigned int TMicroI2C::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return mMicro->I2CRead(device, reg, value);
}

unsigned int TMicroI2C::BurstWrite(unsigned char device, long length, const unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return mMicro->I2CBurstWrite(device, static_cast<int>(length), data);
}

unsigned int TMicroI2C::BurstRead(unsigned char device, long length, unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return mMicro->I2CBurstRead(device, static_cast<int>(length), data);
}

unsigned int TMicroI2C::EepromProtect(unsigned int on) { return mMicro->I2CEepromProtection(static_cast<int>(on)); }

unsigned int TMicroExternalI2C::Write(unsigned char device, unsigned char reg, unsigned char value) {
  return mMicro->I2CWriteExternal(device, reg, value);
}

unsigned int TMicroExternalI2C::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return mMicro->I2CReadExternal(device, reg, value);
}

unsigned int TMicroExternalI2C::BurstWrite(unsigned char device, long length, const unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return mMicro->I2CBurstWriteExternal(device, static_cast<int>(length), data);
}

unsigned int TMicroExternalI2C::BurstRead(unsigned char device, long length, unsigned char* data) {
  if (!LengthFits(length)) return STATUS_I2C_TRANSFER_FAILED;
  return mMicro->I2CBurstReadExternal(device, static_cast<int>(length), data);
}
