// The nine accessory interfaces through which the exported calls and the
// calibration see every unit, whoever made it. Indices are 0-based; every
// operation reports failure by throwing TCorvellaException.
#ifndef KELVO_SPECTRO_UNITS_SPECTROGRAPHINTERFACES_H
#define KELVO_SPECTRO_UNITS_SPECTROGRAPHINTERFACES_H

#include "CorvellaException.h"
#include "DeviceServer.h"

// Splits a spectrograph into one abstract class per accessory, so a caller can depend on just the
// part it uses. Wavelength, grating, slit, flipper, filter and focus mirror derive from
// TBusyDeviceServer; shutter, accessory lines and EEPROM derive from TDeviceServer. Nothing here
// holds state or has a body: a concrete class must define each pure method before it can be
// created. Settings go in by value, and results come back as return values, through reference
// parameters or in the caller's buffer.
class ISpectrographWavelength : public TBusyDeviceServer {
 public:
  virtual void SetWavelength(float nm) = 0;
  virtual float GetWavelength() = 0;
  virtual void GotoZeroOrder() = 0;
  virtual bool AtZeroOrder() = 0;
  virtual void GetDispersion(float& low, float& high) = 0;
  virtual void GetDispersionFor(float wavelength, float& low, float& high, int pixel) = 0;
  virtual void GetDispersionAt(float wavelength, float& low, float& high, int pixels, int firstPixel,
                               int lastPixel) = 0;
  virtual void GetWavelengthLimits(int grating, float& minimum, float& maximum) = 0;
  virtual int GetCurrentWaveStepPosition() = 0;
};

class ISpectrographGrating : public TBusyDeviceServer {
 public:
  virtual void SetGrating(int grating) = 0;
  virtual int GetGrating() = 0;
  // The slit, flipper, filter and focus mirror interfaces declare Reset() with the same signature.
  // A class deriving from two of them has one override answering for both, so separate resets need
  // separate objects.
  virtual void Reset() = 0;
  virtual void UnsafeReset() = 0;
  virtual int GetNumberGratings() = 0;
  // blaze is set to point at text in storage the caller did not supply; no buffer or size is
  // passed in.
  virtual void GetGratingInfo(int grating, float& lines, const char*& blaze, float& home, float& offset) = 0;
  virtual void SetDetectorOffset(int entrancePort, int exitPort, int offset) = 0;
  virtual int GetDetectorOffset(int entrancePort, int exitPort) = 0;
  // Overloads the version that takes ports. An implementing class that declares just one of the
  // two hides the other from calls made through that class's own type.
  virtual void SetDetectorOffset(int offset) = 0;
  virtual int GetDetectorOffset() = 0;
  virtual void SetGratingOffset(int grating, int offset) = 0;
  virtual int GetGratingOffset(int grating) = 0;
  virtual void GratingOffsetAutoAdjust() = 0;
  virtual void GratingOffsetCancelAutoAdjust() = 0;
  virtual void SetTurret(int turret) = 0;
  virtual int GetTurret() = 0;
};

class ISpectrographSlit : public TBusyDeviceServer {
 public:
  // The methods below take no TSlitPosition, so which slit is meant is settled by the object
  // called, not by the call.
  enum TSlitPosition : int { InputSlit = 0, SecondInputSlit = 1, OutputSlit = 2, SecondOutputSlit = 3 };
  virtual void SetSlit(float width) = 0;
  virtual float GetSlit() = 0;
  virtual void SetSlitMode(const char* mode) = 0;
  virtual const char* GetSlitMode() = 0;
  virtual void Reset() = 0;
  virtual void UnsafeReset() = 0;
  virtual int GetSlitStep() = 0;
};

class ISpectrographFlipper : public TBusyDeviceServer {
 public:
  enum TFlipperPosition { EntranceFlipper = 0, ExitFlipper = 1 };
  enum TPortPosition { Port0 = 0, Port1 = 1 };
  virtual TPortPosition GetPort() = 0;
  virtual void SetFlipperPort(TPortPosition port) = 0;
  virtual void Reset() = 0;
  virtual bool GetCCDLimits(TPortPosition port, float& low, float& high) = 0;
};

class ISpectrographFilter : public TBusyDeviceServer {
 public:
  virtual void SetFilter(int filter) = 0;
  virtual int GetFilter() = 0;
  virtual void Reset() = 0;
  // Unlike blaze in the grating interface, the text goes into a buffer the caller owns, with size
  // as its length.
  virtual void GetFilterInfo(int filter, char* text, int size) = 0;
  virtual void SetFilterInfo(int filter, const char* text) = 0;
};

class ISpectrographFocusMirror : public TBusyDeviceServer {
 public:
  virtual void SetMirrorFocus(int steps) = 0;
  virtual int GetMirrorFocus() = 0;
  virtual int GetFocusMirrorMaxSteps() = 0;
  virtual void Reset() = 0;
  virtual int FocusMirrorAutoFocus() = 0;
  virtual int FocusMirrorCancelAutoFocus() = 0;
};

class ISpectrographShutter : public TDeviceServer {
 public:
  virtual void SetExternalShutter(int mode) = 0;
  virtual int GetExternalShutter() = 0;
  // Modes are plain ints without an enum here; this lets a caller ask about a mode before passing
  // it to SetExternalShutter.
  virtual bool IsExternalModePossible(int mode) = 0;
  virtual void SetInternalShutter(int mode) = 0;
  virtual int GetInternalShutter() = 0;
  virtual bool InternalShutterAvailable() = 0;
  virtual void LoadShutterValues() = 0;
  virtual void ExternalChange() = 0;
};

class ISpectrographAccessory : public TDeviceServer {
 public:
  virtual void SetAccessory(int line, bool state) = 0;
  virtual bool GetAccessoryState(int line) = 0;
};

class ISpectrographEEPROM : public TDeviceServer {
 public:
  // Same signature as in ISpectrographGrating, so a class deriving from both answers both with one
  // override; the two GetGratingInfo methods differ in parameters and stay separate overloads.
  virtual int GetNumberGratings() = 0;
  virtual void GetGratingInfoEx(int grating, float& lines, const char*& blaze, float& home, float& offset) = 0;
  virtual void GetGratingInfo(int grating, float& lines, const char*& blaze) = 0;
  virtual void GetOpticalParams(float& focalLength, float& angularDeviation, float& focalTilt) = 0;
};

#endif
