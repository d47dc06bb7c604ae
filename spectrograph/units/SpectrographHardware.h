// One spectrograph of the list: its accessory objects, each behind its
// interface, and its serial text. Concrete units create every accessory.
#ifndef KELVO_SPECTRO_UNITS_SPECTROGRAPHHARDWARE_H
#define KELVO_SPECTRO_UNITS_SPECTROGRAPHHARDWARE_H

#include "SpectrographInterfaces.h"

class TSpectrographHardware {
 public:
  static constexpr int kSerialLength = 50;

  // The argument is not used: the serial buffer is always 50 zero bytes.
  explicit TSpectrographHardware(int);
  virtual ~TSpectrographHardware();
  TSpectrographHardware(const TSpectrographHardware&) = delete;
  TSpectrographHardware& operator=(const TSpectrographHardware&) = delete;

  // Brings the unit into a known state once the list is built.
  virtual void Initialise() = 0;

  ISpectrographWavelength* GetWavelengthInterface() { return mWavelength; }
  ISpectrographAccessory* GetAccessoryInterface() { return mAccessory; }
  ISpectrographEEPROM* GetEepromInterface() { return mEeprom; }
  ISpectrographFilter* GetFilterInterface() { return mFilter; }
  ISpectrographFocusMirror* GetFocusMirrorInterface() { return mFocusMirror; }
  ISpectrographGrating* GetGratingInterface() { return mGrating; }
  ISpectrographShutter* GetShutterInterface() { return mShutter; }
  // Null for a position outside the enumeration.
  ISpectrographSlit* GetSlitInterface(ISpectrographSlit::TSlitPosition position);
  ISpectrographFlipper* GetFlipperInterface(ISpectrographFlipper::TFlipperPosition position);
  // Copies min(count, 50) bytes of the serial buffer, zero bytes included.
  void GetSerialNumber(char* out, int count);

 protected:
  ISpectrographWavelength* mWavelength = nullptr;
  ISpectrographFlipper* mFlippers[2] = {};
  ISpectrographAccessory* mAccessory = nullptr;
  ISpectrographEEPROM* mEeprom = nullptr;
  ISpectrographFilter* mFilter = nullptr;
  ISpectrographFocusMirror* mFocusMirror = nullptr;
  ISpectrographGrating* mGrating = nullptr;
  ISpectrographShutter* mShutter = nullptr;
  ISpectrographSlit* mSlits[4] = {};
  int mSerialLength = kSerialLength;
  char* mSerial;
};

#endif
