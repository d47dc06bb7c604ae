// Adapter for an outside maker's USB I2C and I/O interface. The camera
// library carries no driver for that interface: the adapter finds no
// devices, its I2C transfers fail and its I/O-port calls do nothing.
#ifndef KELVO_TRANSPORT_DEVASYSUSBI2CIO_H
#define KELVO_TRANSPORT_DEVASYSUSBI2CIO_H

#include "I2CInterface.h"

class TDevaSysUSBI2CIO {
 public:
  int DeviceCount();
  // A handle for the n-th interface, or -1.
  int OpenDevice(int index);
  unsigned int CloseDevice(int handle);

  unsigned int Write(int handle, unsigned char device, unsigned char reg, unsigned char value);
  unsigned int Read(int handle, unsigned char device, unsigned char reg, unsigned char* value);
  unsigned int BurstWrite(int handle, unsigned char device, long length, const unsigned char* data);
  unsigned int BurstRead(int handle, unsigned char device, long length, unsigned char* data);

  unsigned int ConfigIoPorts(int handle, unsigned long mask);
  unsigned int ReadIoPorts(int handle, unsigned long* value);
  unsigned int WriteIoPorts(int handle, unsigned long value, unsigned long mask);
};

// One interface as an I2C bus: every call goes to the adapter with the
// interface's handle.
class TDevaSysUsbI2CIODevice : public TI2CInterface {
 public:
  TDevaSysUsbI2CIODevice(TDevaSysUSBI2CIO* adapter, int handle) : mAdapter(adapter), mHandle(handle) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;

 private:
  TDevaSysUSBI2CIO* mAdapter;
  int mHandle;
};

#endif
