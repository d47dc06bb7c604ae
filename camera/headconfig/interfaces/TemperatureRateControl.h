// Temperature-rate control of a camera head: how fast the cooler may move the
// sensor temperature and where it stops when the camera shuts down. Filled by
// the head EEPROM step, read by the slot's temperature thread.
#ifndef KELVO_HEAD_TEMPERATURERATECONTROL_H
#define KELVO_HEAD_TEMPERATURERATECONTROL_H

#include <cstdint>

struct TTemperatureRateControl {
  bool TempRateControlEnable = false;
  uint32_t TemperatureRate = 3;
  int32_t TemperatureShutdown = 10;
  uint32_t TemperatureCheckInterval = 60;

  // Brings the limits into their ranges: rate 1 to 40 °C per minute,
  // shutdown -100 to 100 °C, check interval 5 to 300 s. A rate stored as -1
  // is a large unsigned value and becomes 40.
  int Validate() {
    if (TemperatureRate > 40) TemperatureRate = 40;
    if (TemperatureRate == 0) TemperatureRate = 1;
    if (TemperatureShutdown > 100) TemperatureShutdown = 100;
    if (TemperatureShutdown < -100) TemperatureShutdown = -100;
    if (TemperatureCheckInterval > 300) TemperatureCheckInterval = 300;
    if (TemperatureCheckInterval <= 4) TemperatureCheckInterval = 5;
    return 0;
  }
};

#endif
