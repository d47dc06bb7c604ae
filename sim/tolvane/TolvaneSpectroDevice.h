// The outside unit as a device of the simulated spectrograph bus, so the
// stand-in camera library answers at 0x58 with a unit model behind it.
// Register transfers fail as the unit's do; burst transfers carry its lines.
#ifndef SIM_TOLVANE_TOLVANESPECTRODEVICE_H
#define SIM_TOLVANE_TOLVANESPECTRODEVICE_H

#include "SimSpectroBus.h"
#include "TolvaneUnitModel.h"

class TTolvaneSpectroDevice : public spectrosim::SimSpectroDevice {
 public:
  static constexpr uint8_t kAddress = TTolvaneBusPort::kAddress;

  explicit TTolvaneSpectroDevice(TTolvaneUnitModel* unit) : mDevice(unit) {}
  unsigned int Write(uint8_t reg, uint8_t value) override { return mDevice.Write(kAddress, reg, value); }
  unsigned int Read(uint8_t reg, uint8_t* value) override { return mDevice.Read(kAddress, reg, value); }
  unsigned int BurstWrite(long count, const uint8_t* data) override {
    return mDevice.BurstWrite(kAddress, count, data);
  }
  unsigned int BurstRead(long count, uint8_t* data) override { return mDevice.BurstRead(kAddress, count, data); }

  // Its switches (wrong status byte, failing bus) and transfer counts.
  TTolvaneBusPort& Device() { return mDevice; }

 private:
  TTolvaneBusPort mDevice;
};

#endif
