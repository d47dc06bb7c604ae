// A source of I2C buses, each with the detector of the camera it belongs
// to, numbered from 0.
#ifndef KELVO_SPECTRO_BRIDGE_I2CCONTROLLER_H
#define KELVO_SPECTRO_BRIDGE_I2CCONTROLLER_H

#include "DetectorInterface.h"
#include "I2CInterface.h"

class TI2CController {
 public:
  virtual ~TI2CController() = default;
  virtual int GetNumberDevices() = 0;
  // Null outside 0 to GetNumberDevices() - 1. The controller keeps both.
  virtual TI2CInterface* GetI2CInterface(int index) = 0;
  virtual TDetectorInterface* GetDetectorInterface(int index) = 0;
};

#endif
