/*
 * Turns one unit object into the set of adapters that a unit of the list is made of, and ties
 * their lifetimes together. TPexarHardware runs a short-lived TPexarFactory, which creates the
 * spectrograph device first and then passes that device, its step turret or the raw unit object to
 * the adapters. They work on the same TPexarTolvane, which the spectrograph device deletes in its
 * destructor. Destruction therefore takes the adapters first and the spectrograph device last.
 */
#include "PexarHardware.h"

#include <algorithm>
#include <cstring>

#include "CorvellaPexarStepTurret.h"
#include "PexarAdapters.h"
#include "PexarTolvane.h"

namespace {

// Cuts the text to size - 1 characters and ends it, so a 24-byte buffer takes at most 23. The size
// must be at least 1, because size - 1 would wrap around at 0.
void CopyCutSerial(char* out, size_t size, const char* text) {
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Spectrograph device

TPexarSpectrographDevice::TPexarSpectrographDevice(TPexarTolvane* device)
    : mDevice(device), mTurret(new TCorvellaPexarStepTurret(device)) {
  mDevice->ReadEeprom();
}

TPexarSpectrographDevice::~TPexarSpectrographDevice() {
  // The turret was built on mDevice, so it goes before the unit object does.
  delete mTurret;
  mDevice->Close();
  delete mDevice;
}

bool TPexarSpectrographDevice::IsPresent() {
  int count = 0;
  // A failed count is taken as no unit.
  if (mDevice->GetDeviceCount(count) != 0) count = 0;
  return count > 0;
}

int TPexarSpectrographDevice::SetActive(bool active) {
  if (active && !mDevice->IsOpen()) {
    // Closing the unit destroys its record model, so the record is read again after each
    // successful open.
    if (mDevice->Open(0) == 0) mDevice->ReadEeprom();
  } else if (!active && mDevice->IsOpen()) {
    mDevice->Close();
  }
  mActive = active;
  StateChanged();
  return 0;
}

void TPexarSpectrographDevice::Load(bool) {
  if (!mDevice->IsOpen() && mDevice->Open(0) == 0) mDevice->ReadEeprom();
}

void TPexarSpectrographDevice::GetModelNumber(const char*& model) {
  char f[5][TPexarTolvane::kInfoFieldSize];
  // Set first, so a failed query or an unlisted model still leaves a usable string. The results
  // are literals, so the pointer stays valid after the call.
  model = "Unknown";
  if (mDevice->GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]) != 0) return;
  if (std::strstr(f[1], "600") != nullptr)
    model = "VR600";
  else if (std::strstr(f[1], "400") != nullptr)
    model = "VR400";
  else if (std::strstr(f[1], "120") != nullptr)
    model = "VR120i";
}

void TPexarSpectrographDevice::GetSpectrographSerial(const char*& serial) {
  // The caller gets a pointer into mSerial: it lives as long as this device, and the next call
  // overwrites the text.
  CopyCutSerial(mSerial, sizeof mSerial, mDevice->GetSerialNumber());
  serial = mSerial;
}

// ---------------------------------------------------------------------------
// Factory

TPexarFactory::TPexarFactory(TPexarTolvane* device)
    : mDevice(device), mSpectrograph(new TPexarSpectrographDevice(device)) {}

// Creates the grating adapter on first use and then hands out the same one, so the wavelength
// adapter and CreateGrating share it. It must be deleted only once.
TCorvellaPexarGrating* TPexarFactory::Grating() {
  if (mGrating == nullptr) mGrating = new TCorvellaPexarGrating(mSpectrograph);
  return mGrating;
}

ISpectrographFlipper* TPexarFactory::CreateFlipper(ISpectrographFlipper::TFlipperPosition position) {
  return new TCorvellaPexarFlipper(mDevice, mSpectrograph->GetStepTurret(), position);
}

ISpectrographGrating* TPexarFactory::CreateGrating() { return Grating(); }

ISpectrographWavelength* TPexarFactory::CreateWavelength() { return new TPexarWavelength(mSpectrograph, Grating()); }

ISpectrographSlit* TPexarFactory::CreateSlit(ISpectrographSlit::TSlitPosition position) {
  return new TCorvellaPexarSlit(mDevice, position);
}

ISpectrographFilter* TPexarFactory::CreateFilter() { return new TCorvellaPexarFilter(mDevice); }
ISpectrographFocusMirror* TPexarFactory::CreateFocusMirror() { return new TCorvellaPexarFocusMirror(mDevice); }
ISpectrographShutter* TPexarFactory::CreateShutter() { return new TPexarShutter(mDevice); }
ISpectrographEEPROM* TPexarFactory::CreateEeprom() { return new TCorvellaPexarEeprom(mDevice); }
ISpectrographAccessory* TPexarFactory::CreateAccessory() { return new TCorvellaPexarAccessory(mDevice); }

// ---------------------------------------------------------------------------
// Unit hardware

TPexarHardware::TPexarHardware(TPexarTolvane* device) : TSpectrographHardware(0), mDevice(device) {
  // The factory deletes nothing when it goes out of scope, so the objects it made outlive it.
  TPexarFactory factory(device);
  mWavelength = factory.CreateWavelength();
  mFlippers[0] = factory.CreateFlipper(ISpectrographFlipper::EntranceFlipper);
  mFlippers[1] = factory.CreateFlipper(ISpectrographFlipper::ExitFlipper);
  mAccessory = factory.CreateAccessory();
  mEeprom = factory.CreateEeprom();
  mFilter = factory.CreateFilter();
  mFocusMirror = factory.CreateFocusMirror();
  mGrating = factory.CreateGrating();
  mShutter = factory.CreateShutter();
  for (int s = 0; s < 4; ++s) mSlits[s] = factory.CreateSlit(static_cast<ISpectrographSlit::TSlitPosition>(s));
  mSpectrograph = factory.GetSpectrograph();

  char serial[kTextSize] = {};
  if (mDevice->GetSystemInfoEx(mMaker, mModel, serial, mFourth, mFirmware, kTextSize) != 0) {
    mMaker[0] = mModel[0] = serial[0] = mFourth[0] = mFirmware[0] = '\0';
  }
  CopyCutSerial(mSerial, static_cast<size_t>(kSerialLength), serial);
}

TPexarHardware::~TPexarHardware() {
  // The close in the spectrograph device's destructor then finds no connection and returns at
  // once.
  if (mDevice->IsOpen()) mDevice->Close();
  // The adapters refer to the spectrograph device: they go first, the
  // wavelength adapter before the grating adapter it watches.
  for (ISpectrographSlit*& slit : mSlits) {
    delete slit;
    slit = nullptr;
  }
  for (ISpectrographFlipper*& flipper : mFlippers) {
    delete flipper;
    flipper = nullptr;
  }
  delete mWavelength;
  mWavelength = nullptr;
  delete mShutter;
  mShutter = nullptr;
  delete mGrating;
  mGrating = nullptr;
  delete mFilter;
  mFilter = nullptr;
  delete mFocusMirror;
  mFocusMirror = nullptr;
  delete mEeprom;
  mEeprom = nullptr;
  delete mAccessory;
  mAccessory = nullptr;
  delete mSpectrograph;
}
