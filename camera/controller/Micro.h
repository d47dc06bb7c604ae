// The camera controller of one camera slot, as far as the transports and the
// I2C bus adapters use it. The controller proper extends this class; its
// operations are virtual so that the transports can be exercised against a
// stand-in controller.
#ifndef KELVO_CONTROLLER_MICRO_H
#define KELVO_CONTROLLER_MICRO_H

class Micro {
 public:
  virtual ~Micro() = default;

  // Internal I2C bus of the camera (device 0 or above 127 is refused).
  virtual unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) = 0;

  // External I2C bus (the accessory connector); the internal bus on PCI cards.
  virtual unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) = 0;

  // Head EEPROM write protection: on 1 protects, any other value unprotects.
  virtual unsigned int I2CEepromProtection(int on) = 0;

  // Gated cameras: FPGA version byte and the integrate-on-chip toggle.
  virtual int GetGatrixFPGAVersion() = 0;
  virtual void ToggleIOC(bool iocEnabled, int trigger) = 0;

  // Custom-mode shutter control, to which both transports forward.
  virtual unsigned int SetCustomModeShutter(bool open) = 0;
};

#endif
