/*
 * Fixed answers in place of an I2C adapter, and a bus object that forwards to them. Each bus call
 * adds the stored handle, goes to the adapter and returns its status unchanged, so every transfer
 * ends in STATUS_I2C_TRANSFER_FAILED. No state is kept here, so opening and closing need no
 * particular order.
 */
#include "DevaSysUSBI2CIO.h"

#include "kelvostatus.h"

int TDevaSysUSBI2CIO::DeviceCount() { return 0; }
int TDevaSysUSBI2CIO::OpenDevice(int) { return -1; }
unsigned int TDevaSysUSBI2CIO::CloseDevice(int) { return STATUS_SUCCESS; }

unsigned int TDevaSysUSBI2CIO::Write(int, unsigned char, unsigned char, unsigned char) {
  return STATUS_I2C_TRANSFER_FAILED;
}
// The output byte stays unwritten, so a caller must test the status before using it.
unsigned int TDevaSysUSBI2CIO::Read(int, unsigned char, unsigned char, unsigned char*) {
  return STATUS_I2C_TRANSFER_FAILED;
}
unsigned int TDevaSysUSBI2CIO::BurstWrite(int, unsigned char, long, const unsigned char*) {
  return STATUS_I2C_TRANSFER_FAILED;
}
unsigned int TDevaSysUSBI2CIO::BurstRead(int, unsigned char, long, unsigned char*) {
  return STATUS_I2C_TRANSFER_FAILED;
}

unsigned int TDevaSysUSBI2CIO::ConfigIoPorts(int, unsigned long) { return STATUS_SUCCESS; }
// Success comes without a reading: *value keeps what the caller had there.
unsigned int TDevaSysUSBI2CIO::ReadIoPorts(int, unsigned long*) { return STATUS_SUCCESS; }
unsigned int TDevaSysUSBI2CIO::WriteIoPorts(int, unsigned long, unsigned long) { return STATUS_SUCCESS; }

unsigned int TDevaSysUsbI2CIODevice::Write(unsigned char device, unsigned char reg, unsigned char value) {
  // mAdapter is borrowed and never deleted here, so it must outlive this object.
  return mAdapter->Write(mHandle, device, reg, value);
}
unsigned int TDevaSysUsbI2CIODevice::Read(unsigned char device, unsigned char reg, unsigned char* value) {
  return mAdapter->Read(mHandle, device, reg, value);
}
unsigned int TDevaSysUsbI2CIODevice::BurstWrite(unsigned char device, long length, const unsigned char* data) {
  return mAdapter->BurstWrite(mHandle, device, length, data);
}
unsigned int TDevaSysUsbI2CIODevice::BurstRead(unsigned char device, long length, unsigned char* data) {
  return mAdapter->BurstRead(mHandle, device, length, data);
}
