/*
 * Turns temperatures into raw I2C codes and back. A reading passes from the bus through the
 * converter, which may refuse the code, and then through the equation's GetY; a set-point takes
 * the opposite path, GetX first, then the converter, then one burst. The parts are checked once,
 * in the constructors, so the transfer methods use their pointers without testing them. Converters
 * refuse by throwing, and the reader and writer turn that TKelvoException into a failure answer.
 * The device adds one lock around its sensor and target operations.
 */
#include "TemperatureCircuit.h"

#include <cstdio>

#include "I2CInterface.h"
#include "KelvoClock.h"
#include "KelvoException.h"
#include "kelvostatus.h"

namespace {

constexpr int kNullPart = 100;
constexpr int kInvalidNumber = 101;

// The checks both I2C parts make of their parts, in this order.
void CheckParts(const char* owner, const TI2CInterface* i2c, const IEquation* equation, const IConverter* converter,
                unsigned char numberOfDataBytes) {
  char text[TKelvoException::kMaxText];
  // Throws, so the first part that fails its check decides the message and the code, and the later
  // checks do not run.
  auto fail = [&](const char* what, int code) {
    std::snprintf(text, sizeof text, "%s parameter %s", owner, what);
    throw TKelvoException(text, code);
  };
  if (i2c == nullptr) fail("mp_i2cInterface is NULL", kNullPart);
  if (equation == nullptr) fail("mp_equation is NULL", kNullPart);
  if (converter == nullptr) fail("mp_converter is NULL", kNullPart);
  if (numberOfDataBytes > 2) fail("muc_numberOfDataBytes is invalid", kInvalidNumber);
}

}  // namespace

TConverterRangeCheck::TConverterRangeCheck(unsigned char numberOfBits) : mMaximum(0) {
  if (numberOfBits > 16)
    throw TKelvoException("TConverterRangeCheck parameter (_u8_numberOfBits) is invalid", kInvalidNumber);
  // The shift is done in unsigned int so that 16 bits work too: 12 bits give 4095, 16 give 65535,
  // and 0 lets only code 0 through.
  mMaximum = static_cast<unsigned short>((1u << numberOfBits) - 1u);
}

unsigned short TConverterRangeCheck::ConvertValue(unsigned short value) {
  if (value > mMaximum)
    throw TKelvoException("TConverterRangeCheck::ConvertValue parameter (_u16_value) is invalid", kInvalidNumber);
  return value;
}

TConverterShiftRight::TConverterShiftRight(unsigned char numberOfBitsToShift) : mShift(numberOfBitsToShift) {
  if (numberOfBitsToShift > 16)
    throw TKelvoException("TConverterShiftRight parameter (_u8_numberOfBitsToShift) is invalid", kInvalidNumber);
}

TI2CEquationReader::TI2CEquationReader(TI2CInterface* i2c, IEquation* equation, IConverter* converter,
                                       unsigned char device, unsigned short delayMs, unsigned char numberOfDataBytes)
    : mp_i2cInterface(i2c),
      mp_equation(equation),
      mp_converter(converter),
      muc_device(device),
      mus_delayMs(delayMs),
      muc_numberOfDataBytes(numberOfDataBytes) {
  CheckParts("TI2CEquationReader", i2c, equation, converter, numberOfDataBytes);
}

bool TI2CEquationReader::FetchCode(unsigned short& code) {
  // Held across both transfers and the pause, so that another Read on this object cannot start a
  // new conversion before this one is fetched.
  KelvoUtility::TAutoKelvoCriticalSection lock(m_section);
  unsigned char bytes[2] = {};
  if (mp_i2cInterface->BurstRead(muc_device, muc_numberOfDataBytes, bytes) != STATUS_SUCCESS) return false;
  if (mus_delayMs != 0) {
    // The first read started the conversion; this one fetches it.
    KelvoUtility::SleepMilliseconds(mus_delayMs);
    if (mp_i2cInterface->BurstRead(muc_device, muc_numberOfDataBytes, bytes) != STATUS_SUCCESS) return false;
  }
  // High byte first: bytes 0x12 and 0x34 become 0x1234, while a one-byte device gives bytes[0]
  // alone.
  const unsigned short raw =
      muc_numberOfDataBytes == 1 ? bytes[0] : static_cast<unsigned short>((bytes[0] << 8) + bytes[1]);
  try {
    code = mp_converter->ConvertValue(raw);
  } catch (const TKelvoException&) {
    return false;
  }
  return true;
}

// The caller's value is assigned only after a good fetch, so on a 1 it keeps what it held.
unsigned int TI2CEquationReader::Read(double& value) {
  unsigned short code = 0;
  if (!FetchCode(code)) return 1;
  value = mp_equation->GetY(code);
  return 0;
}

TI2CEquationWriter::TI2CEquationWriter(TI2CInterface* i2c, IEquation* equation, IConverter* converter,
                                       unsigned char device, bool hasCommandByte, unsigned char commandByte,
                                       unsigned char numberOfDataBytes)
    : mp_i2cInterface(i2c),
      mp_equation(equation),
      mp_converter(converter),
      muc_device(device),
      mb_hasCommandByte(hasCommandByte),
      muc_commandByte(commandByte),
      muc_numberOfDataBytes(numberOfDataBytes) {
  CheckParts("TI2CEquationWriter", i2c, equation, converter, numberOfDataBytes);
}

unsigned int TI2CEquationWriter::Write(double value) {
  try {
    const double x = mp_equation->GetX(value);
    // Also refuses not-a-number: neither comparison holds for it.
    if (!(x >= 0.0 && x <= 65535.0))
      throw TKelvoException("TI2CEquationWriter parameter _d_value is invalid", kInvalidNumber);
    // The cast drops the fraction instead of rounding, so x = 100.9 becomes 100. It has to follow
    // the range check, because converting a double whose whole part does not fit the type is
    // undefined.
    const unsigned short code = mp_converter->ConvertValue(static_cast<unsigned short>(x));
    unsigned char bytes[3] = {};
    int index = 0;
    // With command byte 0x30 and two data bytes, code 0x0123 goes out as 0x30 0x01 0x23; index
    // ends as the burst length, here 3.
    if (mb_hasCommandByte) bytes[index++] = muc_commandByte;
    if (muc_numberOfDataBytes == 1) {
      bytes[index++] = static_cast<unsigned char>(code & 0xFF);
    } else {
      bytes[index++] = static_cast<unsigned char>(code >> 8);
      bytes[index++] = static_cast<unsigned char>(code & 0xFF);
    }
    return mp_i2cInterface->BurstWrite(muc_device, index, bytes) == STATUS_SUCCESS ? 0 : 1;
  } catch (const TKelvoException&) {
    return 1;
  }
}

unsigned int TTemperatureIndependentReaderWriter::GetSensorTemperature(double& value) {
  if (mp_sensorReader == nullptr) return 1;
  // The set-point methods take the same lock, so a target write waits until a running sensor read,
  // its conversion pause included, has ended.
  KelvoUtility::TAutoKelvoCriticalSection lock(m_section);
  return mp_sensorReader->Read(value) != 0 ? 1 : 0;
}

unsigned int TTemperatureIndependentReaderWriter::SetTargetTemperature(double value) {
  if (mp_targetWriter == nullptr) return 1;
  KelvoUtility::TAutoKelvoCriticalSection lock(m_section);
  return mp_targetWriter->Write(value) != 0 ? 1 : 0;
}

unsigned int TTemperatureIndependentReaderWriter::GetTargetTemperature(double& value) {
  if (mp_targetReader == nullptr) return 1;
  KelvoUtility::TAutoKelvoCriticalSection lock(m_section);
  return mp_targetReader->Read(value) != 0 ? 1 : 0;
}
