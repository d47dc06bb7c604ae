// The controller's temperature circuit objects: built from the circuit
// version the head declares, deleted with the controller.
#include "I2cAddress.h"
#include "Micro.h"
#include "TemperatureCircuit.h"
#include "kelvostatus.h"

namespace {
constexpr int kHighestCircuitVersion = 1;
// The sensor ADC's configuration byte: continuous 12-bit conversions.
constexpr unsigned char kSensorADCSetup = 0x88;
constexpr unsigned char kTargetWriterCommand = 0x30;
}  // namespace

unsigned int Micro::BuildTemperatureCircuitObjects(int version) {
  if (version > kHighestCircuitVersion || mp_temperatureDevice != nullptr) return STATUS_UNSUPPORTED;
  if (version == 1) {
    I2CBurstWrite(Ti2cAddress::Temperature12bitRead, 1, &kSensorADCSetup);
    mp_temperatureReaderEquation = new TEquationLinear();
    mp_temperatureWriterEquation = new TEquationLinear();
    // The equations start as the identity; the head EEPROM's conversion
    // factors may already have arrived.
    mp_temperatureReaderEquation->SetEquationParameters(m_tempReadSlope, m_tempReadOffset);
    mp_temperatureWriterEquation->SetEquationParameters(m_tempWriteSlope, m_tempWriteOffset);
    mp_temperatureReaderConverter = new TConverterShiftRight(4);
    mp_temperatureWriterConverter = new TConverterRangeCheck(16);
    mp_temperatureSensorReader = new TI2CEquationReader(mp_i2c, mp_temperatureReaderEquation,
                                                        mp_temperatureReaderConverter,
                                                        Ti2cAddress::Temperature12bitRead, 0, 2);
    mp_temperatureTargetWriter =
        new TI2CEquationWriter(mp_i2c, mp_temperatureWriterEquation, mp_temperatureWriterConverter,
                               Ti2cAddress::Temperature16bitWrite, true, kTargetWriterCommand, 2);
    mp_temperatureDevice =
        new TTemperatureIndependentReaderWriter(mp_temperatureSensorReader, mp_temperatureTargetWriter, nullptr);
  }
  return STATUS_SUCCESS;
}

void Micro::nullifyTemperatureCircuitPointers() {
  mp_temperatureDevice = nullptr;
  mp_temperatureSensorReader = nullptr;
  mp_temperatureTargetWriter = nullptr;
  mp_temperatureReaderConverter = nullptr;
  mp_temperatureWriterConverter = nullptr;
  mp_temperatureReaderEquation = nullptr;
  mp_temperatureWriterEquation = nullptr;
}

void Micro::deleteTemperatureCircuitObjects() {
  // The device and the reader and writer borrow the parts after them.
  delete mp_temperatureDevice;
  delete mp_temperatureSensorReader;
  delete mp_temperatureTargetWriter;
  delete mp_temperatureReaderConverter;
  delete mp_temperatureWriterConverter;
  delete mp_temperatureReaderEquation;
  delete mp_temperatureWriterEquation;
  nullifyTemperatureCircuitPointers();
}
