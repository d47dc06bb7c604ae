// What the controller needs of the head's cooling objects when it brings the
// head to rest at destruction: the temperature circuit that reads and writes
// the set point on heads that have one, else the temperature DAC. The
// controller holds them by these interfaces and owns neither.
#ifndef KELVO_CONTROLLER_HEADCOOLING_H
#define KELVO_CONTROLLER_HEADCOOLING_H

// The head's independent temperature reader-writer.
class ITemperatureReaderWriter {
 public:
  virtual ~ITemperatureReaderWriter() = default;
  virtual unsigned int SetTargetTemperature(int degrees) = 0;
};

// The head's temperature DAC, by its width.
class ITemperatureDAC {
 public:
  virtual ~ITemperatureDAC() = default;
  virtual unsigned int TemperatureDACControl(int channel, int write, int value) = 0;
  virtual unsigned int TemperatureDACControl12bit(int channel, int write, int value) = 0;
  virtual unsigned int TemperatureDACControl16bit(int channel, int write, int value) = 0;
  virtual int DegreesToTempDAC(int degrees) = 0;
};

#endif
