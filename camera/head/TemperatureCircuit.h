// The temperature circuit of heads whose EEPROM describes one: small
// composable objects between degrees and the raw codes of the head's sensor
// ADC and set-point DAC. A linear equation maps a physical value to a code and
// back, a converter shapes the raw code, a reader fetches a code over I2C and
// turns it into degrees, a writer does the reverse, and the temperature
// device puts a sensor reader, a target writer and an optional target reader
// behind one lock.
//
// Reader, writer and device operations answer 0 on success and 1 on failure;
// they never throw. Constructors throw TKelvoException (code 100 for a
// missing part, 101 for an invalid number).
#ifndef KELVO_HEAD_TEMPERATURECIRCUIT_H
#define KELVO_HEAD_TEMPERATURECIRCUIT_H

#include "KelvoCriticalSection.h"

class TI2CInterface;

class IEquation {
 public:
  virtual ~IEquation() = default;
  virtual double GetY(double x) = 0;
  virtual double GetX(double y) = 0;
};

// y = slope × x + offset.
class TEquationLinear : public IEquation {
 public:
  double GetY(double x) override { return mSlope * x + mOffset; }
  double GetX(double y) override { return (y - mOffset) / mSlope; }
  void SetEquationParameters(double slope, double offset) {
    mSlope = slope;
    mOffset = offset;
  }

 private:
  double mSlope = 1.0;
  double mOffset = 0.0;
};

class IConverter {
 public:
  virtual ~IConverter() = default;
  virtual unsigned short ConvertValue(unsigned short value) = 0;
};

// Passes codes that fit in numberOfBits bits and throws on the others.
class TConverterRangeCheck : public IConverter {
 public:
  explicit TConverterRangeCheck(unsigned char numberOfBits);
  unsigned short ConvertValue(unsigned short value) override;

 private:
  unsigned short mMaximum;
};

class TConverterShiftRight : public IConverter {
 public:
  explicit TConverterShiftRight(unsigned char numberOfBitsToShift);
  unsigned short ConvertValue(unsigned short value) override {
    return static_cast<unsigned short>(value >> mShift);
  }

 private:
  unsigned char mShift;
};

class IReader {
 public:
  virtual ~IReader() = default;
  virtual unsigned int Read(double& value) = 0;
};

// Reads one or two bytes from an I2C device with no register byte, big-endian.
// With a delay, the first read starts a conversion and the second, delay
// milliseconds later, fetches it. The I2C interface, equation and converter
// are borrowed.
class TI2CEquationReader : public IReader {
 public:
  TI2CEquationReader(TI2CInterface* i2c, IEquation* equation, IConverter* converter, unsigned char device,
                     unsigned short delayMs, unsigned char numberOfDataBytes);
  unsigned int Read(double& value) override;

 private:
  bool FetchCode(unsigned short& code);

  TI2CInterface* mp_i2cInterface;
  IEquation* mp_equation;
  IConverter* mp_converter;
  unsigned char muc_device;
  unsigned short mus_delayMs;
  unsigned char muc_numberOfDataBytes;
  KelvoUtility::TKelvoCriticalSection m_section;
};

class IWriter {
 public:
  virtual ~IWriter() = default;
  virtual unsigned int Write(double value) = 0;
};

// Writes [command byte] code high byte, low byte (or the low byte alone) to
// an I2C device in one burst. Borrows its parts like the reader.
class TI2CEquationWriter : public IWriter {
 public:
  TI2CEquationWriter(TI2CInterface* i2c, IEquation* equation, IConverter* converter, unsigned char device,
                     bool hasCommandByte, unsigned char commandByte, unsigned char numberOfDataBytes);
  unsigned int Write(double value) override;

 private:
  TI2CInterface* mp_i2cInterface;
  IEquation* mp_equation;
  IConverter* mp_converter;
  unsigned char muc_device;
  bool mb_hasCommandByte;
  unsigned char muc_commandByte;
  unsigned char muc_numberOfDataBytes;
};

class ITemperatureDevice {
 public:
  virtual ~ITemperatureDevice() = default;
  virtual unsigned int SetTargetTemperature(double value) = 0;
  virtual unsigned int GetTargetTemperature(double& value) = 0;
  virtual unsigned int GetSensorTemperature(double& value) = 0;
};

// A sensor reader, a target writer and a target reader, each optional and
// borrowed; an absent part answers 1.
class TTemperatureIndependentReaderWriter : public ITemperatureDevice {
 public:
  TTemperatureIndependentReaderWriter(IReader* sensorReader, IWriter* targetWriter, IReader* targetReader)
      : mp_sensorReader(sensorReader), mp_targetWriter(targetWriter), mp_targetReader(targetReader) {}
  unsigned int SetTargetTemperature(double value) override;
  unsigned int GetTargetTemperature(double& value) override;
  unsigned int GetSensorTemperature(double& value) override;

 private:
  IReader* mp_sensorReader;
  IWriter* mp_targetWriter;
  IReader* mp_targetReader;
  KelvoUtility::TKelvoCriticalSection m_section;
};

#endif
