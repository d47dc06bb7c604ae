/*
 * Builds the accessory adapters of one unit over a single shared driver object and leaves them to
 * the base class, which deletes them. Construction only fetches the serial text; the home search
 * waits for Initialise.
 */
#include "Corvella240iHardware.h"

#include <cstring>

#include "Corvella.h"
#include "SDKAdapters.h"

TCorvella240iHardware::TCorvella240iHardware(Corvella* driver) : TSpectrographHardware(0), mDriver(driver) {
  // Should a constructor throw, the base destructor releases what was
  // made before it.
  mWavelength = new TSDKWavelength(driver);
  mFlippers[ISpectrographFlipper::EntranceFlipper] = new TSDKFlipper(driver, ISpectrographFlipper::EntranceFlipper);
  mFlippers[ISpectrographFlipper::ExitFlipper] = new TSDKFlipper(driver, ISpectrographFlipper::ExitFlipper);
  mAccessory = new TSDKAccessory(driver);
  mEeprom = new TSDKEeprom(driver);
  mFilter = new TSDKFilter(driver);
  mFocusMirror = new TSDKFocusMirror(driver);
  mGrating = new TSDKGrating(driver);
  mShutter = new TSDKShutter(driver);
  mSlits[ISpectrographSlit::InputSlit] = new TSDKSlit(driver);
  // Built without a driver object, so a caller asking for this position gets an adapter that
  // reports itself absent, not a null pointer.
  mSlits[ISpectrographSlit::SecondInputSlit] = new TSDKSlit(nullptr);
  mSlits[ISpectrographSlit::OutputSlit] = new TSDKOutputSlit(driver);
  mSlits[ISpectrographSlit::SecondOutputSlit] = new TSDKOutputSlit(nullptr);
  if (driver != nullptr && driver->QuickReadSerialNumber(mSerial, mSerialLength) != 0)
    std::memset(mSerial, 0, static_cast<size_t>(mSerialLength));
}

void TCorvella240iHardware::Initialise() {
  if (mDriver == nullptr) return;
  mDriver->ReadSpectCfg(nullptr);
  int grating = 0;
  float wavelength = 0.0f;
  // Both are read before the home search moves the drive. They stay in the driver's own numbering,
  // so no shift by 1 is needed when they are set again.
  mDriver->GetGrating(&grating);
  mDriver->GetWavelength(&wavelength);
  mDriver->ResetWavelength(true);
  mDriver->SetGrating(grating);
  mDriver->SetWavelength(wavelength);
}
