/*
 * Owns the accessory objects and the serial buffer of a unit: the derived constructor fills the
 * pointers, the getters lend them out and the destructor deletes them.
 */
#include "SpectrographHardware.h"

#include <algorithm>
#include <cstring>

TSpectrographHardware::TSpectrographHardware(int) : mSerial(new char[kSerialLength]()) {}

TSpectrographHardware::~TSpectrographHardware() {
  delete[] mSerial;
  // Slots that were never filled are null, and deleting null does nothing, so a partly built unit
  // is released too.
  for (ISpectrographSlit* slit : mSlits) delete slit;
  for (ISpectrographFlipper* flipper : mFlippers) delete flipper;
  delete mWavelength;
  delete mShutter;
  delete mGrating;
  delete mFilter;
  delete mFocusMirror;
  delete mEeprom;
  delete mAccessory;
}

ISpectrographSlit* TSpectrographHardware::GetSlitInterface(ISpectrographSlit::TSlitPosition position) {
  const int i = static_cast<int>(position);
  return i >= 0 && i < 4 ? mSlits[i] : nullptr;
}

ISpectrographFlipper* TSpectrographHardware::GetFlipperInterface(ISpectrographFlipper::TFlipperPosition position) {
  const int i = static_cast<int>(position);
  return i >= 0 && i < 2 ? mFlippers[i] : nullptr;
}

void TSpectrographHardware::GetSerialNumber(char* out, int count) {
  if (out == nullptr || count <= 0) return;
  // No terminator is added: a count of 10 copies exactly 10 bytes, and bytes of the caller's
  // buffer past 50 stay untouched.
  std::memcpy(out, mSerial, static_cast<size_t>(std::min(count, mSerialLength)));
}
