// A simulated spectrograph placed on a simulated USB camera's I2C bus: every
// address where the spectrograph's bus answers is attached to the camera's
// bus (usbsim_attach_i2c_device), so the camera library's I2C calls reach the
// spectrograph through the camera as they would on the bench.
#ifndef KELVO_SIM_SPECTRO_SIMSPECTROONUSBCAMERA_H
#define KELVO_SIM_SPECTRO_SIMSPECTROONUSBCAMERA_H

#include <memory>
#include <vector>

#include "SimSpectroBus.h"
#include "UsbCamSimApi.h"

namespace spectrosim {

class TSpectroOnUsbCamera {
 public:
  // The camera's external bus, which the spectrographs are wired to.
  static constexpr int kCameraBus = 1;

  // False when the camera took none of the addresses.
  bool Attach(SimSpectroBus& bus, UsbCamSimApi& sim, int device) {
    mSim = &sim;
    mDevice = device;
    for (uint8_t address : bus.Addresses()) {
      mAddresses.push_back(std::make_unique<TAddress>(TAddress{&bus, address}));
      const usbsim_i2c_device calls = {mAddresses.back().get(), &Write, &Read, &BurstRead};
      if (sim.attach_i2c_device(device, kCameraBus, address, &calls) != 0) return false;
    }
    return !mAddresses.empty();
  }
  ~TSpectroOnUsbCamera() {
    if (mSim == nullptr) return;
    for (const auto& a : mAddresses) mSim->attach_i2c_device(mDevice, kCameraBus, a->address, nullptr);
  }

 private:
  struct TAddress {
    SimSpectroBus* bus;
    uint8_t address;
  };
  // A two-byte write is one register's; any other goes to the device whole.
  static int Write(void* context, const unsigned char* data, unsigned length) {
    const TAddress& a = *static_cast<TAddress*>(context);
    const unsigned int status = length == 2 ? a.bus->Write(a.address, data[0], data[1])
                                            : a.bus->BurstWrite(a.address, static_cast<long>(length), data);
    return status == kCorvellaBusSuccess ? 0 : 1;
  }
  static void Read(void* context, unsigned char reg, unsigned char* value) {
    const TAddress& a = *static_cast<TAddress*>(context);
    if (a.bus->Read(a.address, reg, value) != kCorvellaBusSuccess) *value = 0xFF;
  }
  static void BurstRead(void* context, unsigned char* out, unsigned length) {
    const TAddress& a = *static_cast<TAddress*>(context);
    a.bus->BurstRead(a.address, static_cast<long>(length), out);
  }

  UsbCamSimApi* mSim = nullptr;
  int mDevice = -1;
  std::vector<std::unique_ptr<TAddress>> mAddresses;
};

}  // namespace spectrosim

#endif
