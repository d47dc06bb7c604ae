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
};

#endif
