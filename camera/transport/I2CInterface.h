// The camera's I2C buses as everything above the controller sees them. Both
// adapters hand each transfer to the slot's controller, which carries it out
// as a USB vendor request or a PCI mailbox instruction.
#ifndef KELVO_TRANSPORT_I2CINTERFACE_H
#define KELVO_TRANSPORT_I2CINTERFACE_H

class Micro;

class TI2CInterface {
 public:
  virtual ~TI2CInterface() = default;
  virtual unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) = 0;
  virtual unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) = 0;
  virtual unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) = 0;
  virtual unsigned int BurstRead(unsigned char device, long length, unsigned char* data) = 0;
  // Head EEPROM write access: 1 opens the EEPROM for writing, any other
  // value protects it.
  virtual unsigned int EepromProtect(unsigned int on);
  virtual unsigned int EnableExternalBus(unsigned int on);
};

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
