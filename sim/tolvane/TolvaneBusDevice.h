// The outside unit on a camera bus as the unit object is handed it.
#ifndef SIM_TOLVANE_TOLVANEBUSDEVICE_H
#define SIM_TOLVANE_TOLVANEBUSDEVICE_H

#include "I2CInterface.h"
#include "TolvaneUnitModel.h"

// Joins the bus interface to the unit model's port: each override passes its arguments to the
// port's method of the same name and returns its status. The calls must stay qualified with
// TTolvaneBusPort, since a plain Write or Read here would call itself without end.
class TTolvaneBusDevice : public TI2CInterface, public TTolvaneBusPort {
 public:
  explicit TTolvaneBusDevice(TTolvaneUnitModel* unit) : TTolvaneBusPort(unit) {}
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override {
    return TTolvaneBusPort::Write(device, reg, value);
  }
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override {
    return TTolvaneBusPort::Read(device, reg, value);
  }
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override {
    return TTolvaneBusPort::BurstWrite(device, length, data);
  }
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override {
    return TTolvaneBusPort::BurstRead(device, length, data);
  }
};

#endif
