// The accessory objects of one of the maker's units over its driver object.
// The interfaces count from 0, the driver object from 1; every operation
// checks that its device is fitted, holds the busy flag while a move runs,
// and throws TCorvellaException(1) for any failure, an absent device
// included. The driver object is not owned; the second input and output
// slits have none and are never present.
#ifndef KELVO_SPECTRO_UNITS_SDKADAPTERS_H
#define KELVO_SPECTRO_UNITS_SDKADAPTERS_H

#include "SpectrographInterfaces.h"

class Corvella;

class TSDKWavelength : public ISpectrographWavelength {
 public:
  explicit TSDKWavelength(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetWavelength(float nm) override;
  float GetWavelength() override;
  void GotoZeroOrder() override;
  bool AtZeroOrder() override;
  void GetDispersion(float& low, float& high) override;
  void GetDispersionFor(float wavelength, float& low, float& high, int pixel) override;
  void GetDispersionAt(float wavelength, float& low, float& high, int pixels, int firstPixel, int lastPixel) override;
  void GetWavelengthLimits(int grating, float& minimum, float& maximum) override;
  int GetCurrentWaveStepPosition() override;

 private:
  Corvella* mDriver;
};

class TSDKGrating : public ISpectrographGrating {
 public:
  explicit TSDKGrating(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetGrating(int grating) override;
  int GetGrating() override;
  void Reset() override;
  void UnsafeReset() override;
  int GetNumberGratings() override;
  void GetGratingInfo(int grating, float& lines, const char*& blaze, float& home, float& offset) override;
  void SetDetectorOffset(int entrancePort, int exitPort, int offset) override;
  int GetDetectorOffset(int entrancePort, int exitPort) override;
  void SetDetectorOffset(int offset) override;
  int GetDetectorOffset() override;
  void SetGratingOffset(int grating, int offset) override;
  int GetGratingOffset(int grating) override;
  void GratingOffsetAutoAdjust() override {}
  void GratingOffsetCancelAutoAdjust() override {}
  void SetTurret(int turret) override;
  int GetTurret() override;

 private:
  Corvella* mDriver;
};

// Input slit: slit 0 of the driver object.
class TSDKSlit : public ISpectrographSlit {
 public:
  explicit TSDKSlit(Corvella* driver) : TSDKSlit(driver, 0) {}
  bool IsPresent() override;
  void SetSlit(float width) override;
  float GetSlit() override;
  void SetSlitMode(const char*) override {}
  const char* GetSlitMode() override { return ""; }
  void Reset() override;
  void UnsafeReset() override;
  int GetSlitStep() override;

 protected:
  TSDKSlit(Corvella* driver, int slit) : mDriver(driver), mSlit(slit) {}

 private:
  Corvella* mDriver;
  int mSlit;
};

// Output slit: slit 1 of the driver object.
class TSDKOutputSlit : public TSDKSlit {
 public:
  explicit TSDKOutputSlit(Corvella* driver) : TSDKSlit(driver, 1) {}
};

class TSDKFilter : public ISpectrographFilter {
 public:
  explicit TSDKFilter(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetFilter(int filter) override;
  int GetFilter() override;
  void Reset() override;
  void GetFilterInfo(int filter, char* text, int size) override;
  void SetFilterInfo(int filter, const char* text) override;

 private:
  Corvella* mDriver;
};

// Only the exit-side flipper (position 1) can be present.
class TSDKFlipper : public ISpectrographFlipper {
 public:
  TSDKFlipper(Corvella* driver, TFlipperPosition position) : mDriver(driver), mPosition(position) {}
  bool IsPresent() override;
  TPortPosition GetPort() override;
  void SetFlipperPort(TPortPosition port) override;
  void Reset() override;
  bool GetCCDLimits(TPortPosition port, float& low, float& high) override;

 private:
  Corvella* mDriver;
  TFlipperPosition mPosition;
};

class TSDKShutter : public ISpectrographShutter {
 public:
  explicit TSDKShutter(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetExternalShutter(int mode) override;
  // The last mode set, -1 before any.
  int GetExternalShutter() override;
  bool IsExternalModePossible(int mode) override;
  void SetInternalShutter(int) override;
  int GetInternalShutter() override;
  bool InternalShutterAvailable() override { return false; }
  void LoadShutterValues() override {}
  void ExternalChange() override;

 private:
  Corvella* mDriver;
  int mMode = -1;
};

class TSDKAccessory : public ISpectrographAccessory {
 public:
  explicit TSDKAccessory(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetAccessory(int line, bool state) override;
  bool GetAccessoryState(int line) override;

 private:
  Corvella* mDriver;
};

// The maker's units report no focus mirror, so every operation but the two
// auto-focus ones throws.
class TSDKFocusMirror : public ISpectrographFocusMirror {
 public:
  explicit TSDKFocusMirror(Corvella* driver) : mDriver(driver) {}
  bool IsPresent() override;
  void SetMirrorFocus(int steps) override;
  int GetMirrorFocus() override;
  int GetFocusMirrorMaxSteps() override;
  void Reset() override;
  int FocusMirrorAutoFocus() override { return 0; }
  int FocusMirrorCancelAutoFocus() override { return 0; }

 private:
  Corvella* mDriver;
};

// The grating table comes through the grating interface; only the optics
// are read here.
class TSDKEeprom : public ISpectrographEEPROM {
 public:
  explicit TSDKEeprom(Corvella* driver) : mDriver(driver) {}
  int GetNumberGratings() override { return 0; }
  void GetGratingInfoEx(int, float&, const char*&, float&, float&) override {}
  void GetGratingInfo(int, float&, const char*&) override {}
  void GetOpticalParams(float& focalLength, float& angularDeviation, float& focalTilt) override;

 private:
  Corvella* mDriver;
};

#endif
