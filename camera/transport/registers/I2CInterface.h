// A camera I2C bus as the code that talks to devices on it sees it (head
// data store, sensor compensation store, temperature circuit, analogue front
// ends, soft-trigger check, spectrographs). The controller's adapters
// (MicroI2CAdapters.h) carry each transfer out through the slot's
// controller.
#ifndef KELVO_TRANSPORT_I2CINTERFACE_H
#define KELVO_TRANSPORT_I2CINTERFACE_H

#include "kelvostatus.h"

class TI2CInterface {
 public:
  virtual ~TI2CInterface() = default;
  virtual unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) = 0;
  virtual unsigned int BurstRead(unsigned char device, long length, unsigned char* data) = 0;
  // Head EEPROM write access: 1 opens the EEPROM for writing, any other
  // value protects it. A bus without such access answers STATUS_SUCCESS.
  virtual unsigned int EepromProtect(unsigned int on) {
    (void)on;
    return STATUS_SUCCESS;
  }
  virtual unsigned int EnableExternalBus(unsigned int on) {
    (void)on;
    return STATUS_SUCCESS;
  }
};

#endif
