// Joins the bus sources into one numbering of buses. Position 0 holds the
// camera library; positions 0 and 1 count as USB-attached and 2 as reached
// through the camera library's own calls, so every bus of the camera
// library is flagged USB-attached, which is what its units' driver objects
// are told.
#ifndef KELVO_SPECTRO_BRIDGE_GLOBALCONTROL_H
#define KELVO_SPECTRO_BRIDGE_GLOBALCONTROL_H

#include <array>
#include <memory>

#include "SDKControl.h"

class TGlobalControl : public TI2CController {
 public:
  static constexpr int kCapacity = 8;
  static constexpr const char* kCameraLibrary = "libkelvo.so";

  explicit TGlobalControl(char* directory);
  ~TGlobalControl() override;
  TGlobalControl(const TGlobalControl&) = delete;
  TGlobalControl& operator=(const TGlobalControl&) = delete;

  int GetNumberDevices() override;
  TI2CInterface* GetI2CInterface(int index) override;
  TDetectorInterface* GetDetectorInterface(int index) override;
  // The controller position and its own bus number; both -1 for an index no
  // controller has.
  void GetDeviceAddress(int index, int& controller, int& local);
  bool IsDeviceUSB(int index);
  bool IsDeviceSDK(int index);
  // The camera library's bus, whether or not a spectrograph answers on it.
  TI2CInterface* GetSDKI2CInterface();
  bool IsUSBAvailable();
  bool IsSDKAvailable();

 private:
  int countAt(int position);

  std::array<std::unique_ptr<TI2CController>, kCapacity> mControllers;
  TSDKControl* mSDKControl = nullptr;
  int mCount = 0;
};

#endif
