// Facts of the active turret's gratings (numbered from 0) as the unit's
// configuration record gives them.
#ifndef KELVO_SPECTRO_OUTSIDE_CORVELLAPEXARGRATINGINFO_H
#define KELVO_SPECTRO_OUTSIDE_CORVELLAPEXARGRATINGINFO_H

class TPexarTolvane;

class TCorvellaPexarGratingInfo {
 public:
  explicit TCorvellaPexarGratingInfo(TPexarTolvane* device) : mDevice(device) {}
  float GetLines(int grating);
  const char* GetBlaze(int grating);
  // The longest wavelength the grating reaches at the unit's angular
  // deviation; 0 for a grating without lines.
  float GetMaxWave(int grating);

 private:
  TPexarTolvane* mDevice;
};

#endif
