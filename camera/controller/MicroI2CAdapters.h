// The controller's two camera buses as TI2CInterface: each transfer is
// handed to the slot's controller, which carries it out as a USB vendor
// request or a PCI mailbox instruction.
#ifndef KELVO_CONTROLLER_MICROI2CADAPTERS_H
#define KELVO_CONTROLLER_MICROI2CADAPTERS_H

#include "I2CInterface.h"

class Micro;

// The controller's internal bus.
class TMicroI2C : public TI2CInterface {
 public:
  explicit TMicroI2C(Micro* controller) : mMicro(controller) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;
  unsigned int EepromProtect(unsigned int on) override;

 private:
  Micro* mMicro;
};

// The external bus of the camera's accessory connector.
class TMicroExternalI2C : public TI2CInterface {
 public:
  explicit TMicroExternalI2C(Micro* controller) : mMicro(controller) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;

 private:
  Micro* mMicro;
};

#endif
