// The controller's camera buses as TI2CInterface: each transfer is handed to
// the slot's controller, which carries it out as a USB vendor request or a
// PCI mailbox instruction. The buses differ only in which of the
// controller's calls carries a transfer.
#ifndef KELVO_CONTROLLER_MICROI2CADAPTERS_H
#define KELVO_CONTROLLER_MICROI2CADAPTERS_H

#include "ControllerI2C.h"
#include "I2CInterface.h"

// The controller's calls of one bus.
struct TControllerBusCalls {
  unsigned int (IControllerI2C::*write)(unsigned char device, unsigned char reg, unsigned char value);
  unsigned int (IControllerI2C::*read)(unsigned char device, unsigned char reg, unsigned char* value);
  unsigned int (IControllerI2C::*burstWrite)(unsigned char device, int length, const unsigned char* data);
  unsigned int (IControllerI2C::*burstRead)(unsigned char device, int length, unsigned char* data);
  // Head EEPROM write protection; null on a bus without the head EEPROM.
  unsigned int (IControllerI2C::*eepromProtect)(int mode);
};

class TMicroI2C : public TI2CInterface {
 public:
  // The controller's internal bus, and the external bus of the camera's
  // accessory connector.
  static constexpr TControllerBusCalls kInternalBus = {
      &IControllerI2C::I2CWrite, &IControllerI2C::I2CRead, &IControllerI2C::I2CBurstWrite,
      &IControllerI2C::I2CBurstRead, &IControllerI2C::I2CEepromProtection};
  static constexpr TControllerBusCalls kExternalBus = {
      &IControllerI2C::I2CWriteExternal, &IControllerI2C::I2CReadExternal, &IControllerI2C::I2CBurstWriteExternal,
      &IControllerI2C::I2CBurstReadExternal, nullptr};

  explicit TMicroI2C(IControllerI2C* controller, const TControllerBusCalls& bus = kInternalBus)
      : mMicro(controller), mBus(bus) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override;
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override;
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override;
  unsigned int EepromProtect(unsigned int on) override;

 private:
  IControllerI2C* mMicro;
  TControllerBusCalls mBus;
};

#endif
