/*
 * Passes pot-device reads and writes to the controller as single bursts, folding each failure into
 * code 2.
 */
#include "CameraI2c.h"

#include <climits>

#include "ControllerI2C.h"
#include "kelvostatus.h"

int TCameraI2c::Write(unsigned char address, unsigned char* bytes, unsigned int count) {
  // The controller takes an int length, so a count above INT_MAX would not survive the cast.
  if (mMicro == nullptr || bytes == nullptr || count > INT_MAX) return 2;
  return mMicro->I2CBurstWrite(address, static_cast<int>(count), bytes) == STATUS_SUCCESS ? 0 : 2;
}

int TCameraI2c::Read(unsigned char address, unsigned char* bytes, unsigned int count) {
  if (mMicro == nullptr || bytes == nullptr || count > INT_MAX) return 2;
  return mMicro->I2CBurstRead(address, static_cast<int>(count), bytes) == STATUS_SUCCESS ? 0 : 2;
}
