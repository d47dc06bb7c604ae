// The controller's two camera buses as TI2CInterface: each transfer is
// handed to the slot's controller, which carries it out as a USB vendor
// request or a PCI mailbox instruction.
#ifndef KELVO_CONTROLLER_MICROI2CADAPTERS_H
#define KELVO_CONTROLLER_MICROI2CADAPTERS_H

#include "ControllerI2C.h"
#include "I2CInterface.h"

// The controller's internal bus.
class TMicroI2C : public TI2CInterface {
 public:
  explicit TMicroI2C(IControllerI2C* controller) : mMicro(controller) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;
  unsigned int EepromProtect(unsigned int on) override;

 private:
  IControllerI2C* mMicro;
};

// The external bus of the camera's accessory connector.
class TMicroExternalI2C : public TI2CInterface {
 public:
  explicit TMicroExternalI2C(IControllerI2C* controller) : mMicro(controller) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;

 private:
  IControllerI2C* mMicro;
};

#endif
