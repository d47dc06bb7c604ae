// The buses on which one of the maker's spectrographs answers, numbered
// from 0 in the order of the global numbering. It owns the global control
// and with it the camera library, which stays loaded and open for its life.
#ifndef KELVO_SPECTRO_BRIDGE_CORVELLAI2CCONTROL_H
#define KELVO_SPECTRO_BRIDGE_CORVELLAI2CCONTROL_H

#include <memory>
#include <vector>

#include "GlobalControl.h"

class TCorvellaI2CControl : public TI2CController {
 public:
  explicit TCorvellaI2CControl(char* directory);
  ~TCorvellaI2CControl() override;
  TCorvellaI2CControl(const TCorvellaI2CControl&) = delete;
  TCorvellaI2CControl& operator=(const TCorvellaI2CControl&) = delete;

  int GetNumberDevices() override { return static_cast<int>(mFound.size()); }
  TI2CInterface* GetI2CInterface(int index) override;
  TDetectorInterface* GetDetectorInterface(int index) override;
  bool IsDeviceUSB(int index);
  bool IsDeviceSDK(int index);
  // The camera library's bus, whether or not a spectrograph answers on it
  // (the outside maker's units are looked for there too).
  TI2CInterface* GetSDKI2CInterface() { return mGlobal->GetSDKI2CInterface(); }

 private:
  // The global bus number of a spectrograph, or -1.
  int globalIndex(int index) const;

  std::unique_ptr<TGlobalControl> mGlobal;
  std::vector<int> mFound;
};

#endif
