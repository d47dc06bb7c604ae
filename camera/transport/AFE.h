// Analogue front ends (the amplifier and clamp stage before the camera's
// ADC) of two camera families, programmed over the serial interface that the
// engine FPGA exposes through one I2C register: each front-end register
// write is a bit-reversed 16-bit word sent in one three-byte burst.
#ifndef KELVO_TRANSPORT_AFE_H
#define KELVO_TRANSPORT_AFE_H

class TI2CInterface;

// Registers and last written values of one front end; a value equal to the
// last one written is not sent again.
class TAFERegisters {
 public:
  TAFERegisters(TI2CInterface* bus, unsigned char sdiRegister, unsigned short vga, unsigned short pxga,
                unsigned short clamp)
      : mBus(bus), mSdiRegister(sdiRegister), mLastVGA(vga), mLastPxGA(pxga), mLastClamp(clamp) {}

  // One front-end register (address below 8, value below 2048).
  unsigned int SDIProtocol(unsigned char address, unsigned short value);
  unsigned int SetVGAGain(unsigned short gain);    // 0 to 1023
  unsigned int SetPxGAGain(unsigned short gain);   // 0 to 63, all four PxGA registers
  unsigned int SetClamp(unsigned short clamp);     // 0 to 255
  // The power-on sequence: configuration, gains, clamp, second configuration.
  unsigned int Initialize(unsigned short vga, unsigned short clamp, unsigned short secondConfiguration,
                          unsigned short pxga);

 private:
  unsigned int SetIfChanged(unsigned short value, unsigned short limit, unsigned short* last,
                            const unsigned char* registers, int count);

  TI2CInterface* mBus;
  unsigned char mSdiRegister;
  unsigned short mLastVGA;
  unsigned short mLastPxGA;
  unsigned short mLastClamp;
};

class TAFE {
 public:
  virtual ~TAFE() = default;
  virtual unsigned int InitializeAFE() = 0;
  virtual unsigned int SetVGAGain(unsigned short gain) = 0;
  virtual unsigned int SetPxGAGain(unsigned short gain) = 0;
  virtual unsigned int SetClamp(unsigned short clamp) = 0;
  virtual unsigned short GetAdvisedVGAForEMGain(int gain) = 0;
  virtual unsigned short GetAdvisedPxGAForEMGain(int gain) = 0;
  virtual unsigned short GetAdvisedClampForEMGain(int gain) = 0;
};

// The front end of the Tovi family's R model (SDI register 0xC8).
class AFETovi163 : public TAFE {
 public:
  explicit AFETovi163(TI2CInterface* bus) : mRegisters(bus, 0xC8, 2048, 255, 255) {}
  unsigned int SDIProtocol(unsigned char address, unsigned short value) {
    return mRegisters.SDIProtocol(address, value);
  }
  unsigned int InitializeAFE() override { return mRegisters.Initialize(124, 125, 8, 31); }
  unsigned int SetVGAGain(unsigned short gain) override { return mRegisters.SetVGAGain(gain); }
  unsigned int SetPxGAGain(unsigned short gain) override { return mRegisters.SetPxGAGain(gain); }
  unsigned int SetClamp(unsigned short clamp) override { return mRegisters.SetClamp(clamp); }
  unsigned short GetAdvisedVGAForEMGain(int gain) override { return gain != 0 ? 77 : 124; }
  unsigned short GetAdvisedPxGAForEMGain(int gain) override { return gain != 0 ? 58 : 31; }
  unsigned short GetAdvisedClampForEMGain(int) override { return 125; }

 private:
  TAFERegisters mRegisters;
};

// The front end of the Mirela family (SDI register 0xD2).
class AFEMirela {
 public:
  explicit AFEMirela(TI2CInterface* bus) : mRegisters(bus, 0xD2, 1024, 64, 256) {}
  unsigned int SDIProtocol(unsigned char address, unsigned short value) {
    return mRegisters.SDIProtocol(address, value);
  }
  unsigned int InitializeAFE() { return mRegisters.Initialize(77, 255, 0, 31); }
  unsigned int SetVGAGain(unsigned short gain) { return mRegisters.SetVGAGain(gain); }
  unsigned int SetPxGAGain(unsigned short gain) { return mRegisters.SetPxGAGain(gain); }
  unsigned int SetClamp(unsigned short clamp) { return mRegisters.SetClamp(clamp); }
  unsigned short GetFactoryVGA() const { return 77; }
  unsigned short GetFactoryPxGA() const { return 31; }
  unsigned short GetFactoryClamp() const { return 255; }

 private:
  TAFERegisters mRegisters;
};

#endif
