// The camera's I2C buses through the slot's controller: register and burst
// transfers on the internal bus and on the external bus of the accessory
// connector, the head EEPROM's write protection, the stepper moves of an
// attached spectrograph and text fields over consecutive registers. Results
// are status codes (STATUS_SUCCESS when the transfer went through).
#ifndef KELVO_CONTROLLER_INTERFACES_CONTROLLERI2C_H
#define KELVO_CONTROLLER_INTERFACES_CONTROLLERI2C_H

class IControllerI2C {
 public:
  virtual ~IControllerI2C() = default;

  // Internal bus. A PCI card refuses device 0 and devices from 0x80
  // (STATUS_PARAM1_INVALID, nothing sent). A read sets *value to 0 first.
  virtual unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) = 0;
  // External bus (the accessory connector); the internal bus on PCI cards.
  virtual unsigned int I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) = 0;
  virtual unsigned int I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) = 0;
  // Head EEPROM write protection: mode 1 opens the EEPROM for writing, any
  // other mode protects it.
  virtual unsigned int I2CEepromProtection(int mode) = 0;
  // Stepper motors of an attached spectrograph on a PCI card. The ramped move
  // answers STATUS_PARAM5_INVALID for an increment of 0 or below, nothing
  // sent.
  virtual unsigned int I2CStepperMove(unsigned char device, int period, int n, const unsigned char* pattern,
                                      int pulses) = 0;
  virtual unsigned int I2CRampStepperMove(unsigned char device, int steps, int fast, int slow, int increment,
                                          const unsigned char* pattern) = 0;
  // Text over consecutive registers (wrapping after 0xFF), one byte each,
  // zero-filled after the terminator: 0 when every transfer succeeded, else 1.
  // ReadString's buffer holds length + 1 bytes.
  virtual int WriteString(const char* text, int length, unsigned char device, unsigned char reg) = 0;
  virtual int ReadString(char* text, int length, unsigned char device, unsigned char reg) = 0;
};

#endif
