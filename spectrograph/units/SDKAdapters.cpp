/*
 * Turns calls on the accessory interfaces into calls on the shared driver object. Move wraps
 * operations that change the unit and Query wraps reads; both test IsPresent first and turn a
 * nonzero driver answer into the exception through Check. Grating, turret and filter numbers go up
 * by 1 on the way to the driver and down by 1 on the way back, so grating 0 here is grating 1
 * there. Connected clients follow a move through the notices that Move sends.
 */
#include "SDKAdapters.h"

#include "Corvella.h"

namespace {

// Devices as the driver object's DeviceExists numbers them.
enum DeviceKind {
  kShutterDevice = 0,
  kInputSlitDevice = 1,
  kFilterDevice = 2,
  kFlipperDevice = 3,
  kOutputSlitDevice = 4,
  kAccessoryDevice = 5,
  kFocusMirrorDevice = 6,
};

constexpr int kFailure = 1;

[[noreturn]] void Fail() { throw TCorvellaException(kFailure); }

// The driver answers 0 for success. Any other code is lost here, since callers see only kFailure.
void Check(int answer) {
  if (answer != 0) Fail();
}

void RequirePresent(TDeviceServer& server) {
  if (!server.IsPresent()) Fail();
}

// The null test comes first, so an adapter built without a driver object counts as absent and the
// pointer is not followed.
bool Exists(Corvella* driver, DeviceKind kind) { return driver != nullptr && driver->DeviceExists(kind); }

// An operation that changes the unit: busy while the driver works, cleared
// also when it fails, and a last notice only for a move that succeeded.
template <typename Call>
void Move(TBusyDeviceServer& server, Call call, bool notifyAfter = true) {
  // Tested before the flag is raised, so an absent device causes no notice. By default a
  // successful move gives three notices: busy set, busy cleared and the last one. A failed move
  // gives only the first two.
  RequirePresent(server);
  server.SetBusy(true);
  int answer;
  try {
    answer = call();
  } catch (...) {
    server.SetBusy(false);
    throw;
  }
  server.SetBusy(false);
  Check(answer);
  if (notifyAfter) server.StateChanged();
}

// A read through the driver into a value with the given preset.
template <typename T, typename Call>
T Query(TDeviceServer& server, T preset, Call call) {
  RequirePresent(server);
  // The preset is what the caller gets if the driver answers 0 without writing a value.
  T value = preset;
  Check(call(value));
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wavelength

bool TSDKWavelength::IsPresent() { return mDriver != nullptr; }

void TSDKWavelength::SetWavelength(float nm) {
  Move(*this, [&] { return mDriver->SetWavelength(nm); });
}

float TSDKWavelength::GetWavelength() {
  return Query(*this, 0.0f, [&](float& v) { return mDriver->GetWavelength(&v); });
}

void TSDKWavelength::GotoZeroOrder() {
  Move(*this, [&] { return mDriver->GotoZeroOrder(0); });
}

bool TSDKWavelength::AtZeroOrder() {
  return Query(*this, false, [&](bool& v) { return mDriver->AtZeroOrder(&v); });
}

void TSDKWavelength::GetDispersion(float& low, float& high) {
  RequirePresent(*this);
  GetDispersionFor(GetWavelength(), low, high, -1);
}

// The span is a fixed 50 to each side, whatever the grating or pixel: 500 gives 450 and 550.
void TSDKWavelength::GetDispersionFor(float wavelength, float& low, float& high, int) {
  RequirePresent(*this);
  low = wavelength - 50.0f;
  high = wavelength + 50.0f;
}

// Pixel 512 is taken as the centre, and 512 pixels as a span of 50. At wavelength 500, pixels 256
// to 768 give 500 - 50 * 0.5 = 475 and 500 + 50 * 256 / 512 = 525. The pixel count is not used.
void TSDKWavelength::GetDispersionAt(float wavelength, float& low, float& high, int, int firstPixel, int lastPixel) {
  RequirePresent(*this);
  low = wavelength - 50.0f * (1.0f - static_cast<float>(firstPixel) / 512.0f);
  high = wavelength + 50.0f * static_cast<float>(lastPixel - 512) / 512.0f;
}

void TSDKWavelength::GetWavelengthLimits(int grating, float& minimum, float& maximum) {
  RequirePresent(*this);
  // -1 asks for the current grating and is passed as it is.
  Check(mDriver->GetWavelengthLimits(grating == -1 ? -1 : grating + 1, &minimum, &maximum));
}

int TSDKWavelength::GetCurrentWaveStepPosition() {
  if (mDriver == nullptr) Fail();
  int steps = 0;
  Check(mDriver->GetCurrentWaveSteps(&steps));
  return steps;
}

// ---------------------------------------------------------------------------
// Grating

bool TSDKGrating::IsPresent() { return mDriver != nullptr; }

void TSDKGrating::SetGrating(int grating) {
  Move(*this, [&] { return mDriver->SetGrating(grating + 1); });
}

// The preset 1 is the driver's first grating, which becomes 0 here after the shift.
int TSDKGrating::GetGrating() {
  return Query(*this, 1, [&](int& v) { return mDriver->GetGrating(&v); }) - 1;
}

void TSDKGrating::Reset() {
  Move(*this, [&] { return mDriver->ResetWavelength(true); });
}

// The same as Reset for a grating; only the slits make a difference between the two.
void TSDKGrating::UnsafeReset() { Reset(); }

int TSDKGrating::GetNumberGratings() {
  return Query(*this, 3, [&](int& v) { return mDriver->GetNumberGratings(&v); });
}

void TSDKGrating::GetGratingInfo(int grating, float& lines, const char*& blaze, float& home, float& offset) {
  RequirePresent(*this);
  Check(mDriver->GetGratingInfoEx(grating + 1, &lines, &blaze, &home, &offset));
}

void TSDKGrating::SetDetectorOffset(int offset) {
  Move(*this, [&] { return mDriver->ModifyDetectorOffset(offset); });
}

// Taken straight from entry 0 of the driver's configuration data, so there is no driver answer to
// check. The overload with ports asks the driver instead.
int TSDKGrating::GetDetectorOffset() {
  RequirePresent(*this);
  return mDriver->Data().DETOFFSET[0];
}

void TSDKGrating::SetDetectorOffset(int entrancePort, int exitPort, int offset) {
  Move(*this, [&] { return mDriver->ModifyDetectorOffset(entrancePort, exitPort, offset); });
}

int TSDKGrating::GetDetectorOffset(int entrancePort, int exitPort) {
  return Query(*this, 0, [&](int& v) { return mDriver->GetDetectorOffset(entrancePort, exitPort, &v); });
}

void TSDKGrating::SetGratingOffset(int grating, int offset) {
  Move(*this, [&] { return mDriver->ModifyGratingOffset(grating + 1, offset); });
}

int TSDKGrating::GetGratingOffset(int grating) {
  RequirePresent(*this);
  // The table is read directly, so the indices are checked against its
  // size rather than trusted.
  const EECorvData& data = mDriver->Data();
  // TURRET counts from 1 and the table from 0: turret 1 with grating 0 reads GRATOFFSET[0][0], and
  // a TURRET of 0 becomes -1 and fails the range test.
  const int turret = data.TURRET - 1;
  if (turret < 0 || turret >= EECorvData::kMaxTurrets || grating < 0 || grating >= EECorvData::kMaxGratings) Fail();
  return data.GRATOFFSET[turret][grating];
}

// The false leaves out the last notice, so clients hear only the busy flag being set and cleared.
void TSDKGrating::SetTurret(int turret) {
  Move(*this, [&] { return mDriver->SetTurret(turret + 1); }, false);
}

// The preset 0 lies below the driver's first turret, so a value left unwritten would come back as
// -1.
int TSDKGrating::GetTurret() {
  return Query(*this, 0, [&](int& v) { return mDriver->GetTurret(v); }) - 1;
}

// ---------------------------------------------------------------------------
// Slits

bool TSDKSlit::IsPresent() { return Exists(mDriver, mSlit == 0 ? kInputSlitDevice : kOutputSlitDevice); }

void TSDKSlit::SetSlit(float width) {
  Move(*this, [&] { return mDriver->SetSlit(mSlit, width); });
}

float TSDKSlit::GetSlit() {
  return Query(*this, 0.0f, [&](float& v) { return mDriver->GetSlit(mSlit, &v); });
}

// Differs from UnsafeReset only in the true handed to the driver; presence test, busy flag and
// notices are the same.
void TSDKSlit::Reset() {
  Move(*this, [&] { return mDriver->ResetSlit(mSlit, true); });
}

void TSDKSlit::UnsafeReset() {
  Move(*this, [&] { return mDriver->ResetSlit(mSlit, false); });
}

int TSDKSlit::GetSlitStep() {
  // No presence test, but a slit without a driver object is as absent as
  // any other missing device.
  if (mDriver == nullptr) Fail();
  int steps = 0;
  // Although this is a read, the busy flag is held around it, so clients get two notices where
  // GetSlit sends none. Move does not fit here, because it would demand a fitted slit and add a
  // last notice.
  SetBusy(true);
  int answer;
  try {
    answer = mDriver->GetCurrentSlitSteps(mSlit, &steps);
  } catch (...) {
    SetBusy(false);
    throw;
  }
  SetBusy(false);
  Check(answer);
  return steps;
}

// ---------------------------------------------------------------------------
// Filter wheel

bool TSDKFilter::IsPresent() { return Exists(mDriver, kFilterDevice); }

void TSDKFilter::SetFilter(int filter) {
  Move(*this, [&] { return mDriver->SetFilter(filter + 1); });
}

// As with the turret, an unwritten preset of 0 would come back as -1, which is no filter position.
int TSDKFilter::GetFilter() {
  return Query(*this, 0, [&](int& v) { return mDriver->GetFilter(&v); }) - 1;
}

void TSDKFilter::Reset() {
  Move(*this, [&] { return mDriver->ResetFilter(); });
}

void TSDKFilter::GetFilterInfo(int filter, char* text, int size) {
  RequirePresent(*this);
  Check(mDriver->GetFilterInfo(filter + 1, text, size));
}

void TSDKFilter::SetFilterInfo(int filter, const char* text) {
  Move(*this, [&] { return mDriver->SetFilterInfo(filter + 1, text); });
}

// ---------------------------------------------------------------------------
// Flipper mirror: the driver's true is port 0

bool TSDKFlipper::IsPresent() { return mPosition == ExitFlipper && Exists(mDriver, kFlipperDevice); }

// The driver answers with a bool, not a port number, so there is no shift by 1: true becomes Port0
// and false Port1.
ISpectrographFlipper::TPortPosition TSDKFlipper::GetPort() {
  return Query(*this, false, [&](bool& v) { return mDriver->GetMirrorPosition(v); }) ? Port0 : Port1;
}

void TSDKFlipper::SetFlipperPort(TPortPosition port) {
  Move(*this, [&] { return mDriver->SetMirrorPosition(port == Port0); });
}

void TSDKFlipper::Reset() {
  Move(*this, [&] { return mDriver->ResetMirror(); });
}

// The result is the flag the driver fills in, so false is an answer and not a failure; failures
// throw. The driver gets the caller's low and high directly, without presets.
bool TSDKFlipper::GetCCDLimits(TPortPosition port, float& low, float& high) {
  return Query(*this, false, [&](bool& flag) { return mDriver->GetPortCCDLimits(port == Port0, low, high, flag); });
}

// ---------------------------------------------------------------------------
// Shutter

bool TSDKShutter::IsPresent() { return Exists(mDriver, kShutterDevice); }

void TSDKShutter::SetExternalShutter(int mode) {
  RequirePresent(*this);
  Check(mDriver->SetShutter(mode));
  // Stored only after the driver has accepted the mode, so a failed call keeps the previous mode
  // and sends no notice. The busy flag is not used for the shutter.
  mMode = mode;
  StateChanged();
}

int TSDKShutter::GetExternalShutter() {
  RequirePresent(*this);
  // This is the remembered mode; the driver is not asked.
  return mMode;
}

// SetExternalShutter does not consult this test; it passes the mode on and lets the driver decide.
bool TSDKShutter::IsExternalModePossible(int mode) {
  RequirePresent(*this);
  return mode == 0 || mode == 1;
}

// Throws even when the shutter device is present, in line with InternalShutterAvailable, which
// answers false.
void TSDKShutter::SetInternalShutter(int) { Fail(); }

int TSDKShutter::GetInternalShutter() { Fail(); }

// Passes a change made elsewhere on to the clients; neither the driver nor the remembered mode is
// touched.
void TSDKShutter::ExternalChange() {
  RequirePresent(*this);
  StateChanged();
}

// ---------------------------------------------------------------------------
// Accessory port

bool TSDKAccessory::IsPresent() { return Exists(mDriver, kAccessoryDevice); }

// One notice follows a successful switch. No busy flag is raised, so clients cannot see the start
// of the change.
void TSDKAccessory::SetAccessory(int line, bool state) {
  RequirePresent(*this);
  Check(mDriver->SetAccessoryState(line, state));
  StateChanged();
}

bool TSDKAccessory::GetAccessoryState(int line) {
  return Query(*this, false, [&](bool& v) { return mDriver->GetAccessoryState(line, v); });
}

// ---------------------------------------------------------------------------
// Focus mirror

bool TSDKFocusMirror::IsPresent() { return Exists(mDriver, kFocusMirrorDevice); }

// For an absent mirror, Move throws before the busy flag is raised or the driver is asked to move.
void TSDKFocusMirror::SetMirrorFocus(int steps) {
  Move(*this, [&] { return mDriver->SetMirrorFocus(steps); });
}

int TSDKFocusMirror::GetMirrorFocus() {
  return Query(*this, 0, [&](int& v) { return mDriver->GetMirrorFocus(&v); });
}

int TSDKFocusMirror::GetFocusMirrorMaxSteps() {
  return Query(*this, 0, [&](int& v) { return mDriver->GetFocusMirrorMaxSteps(&v); });
}

void TSDKFocusMirror::Reset() {
  Move(*this, [&] { return mDriver->ResetFocusMirror(); });
}

// ---------------------------------------------------------------------------
// EEPROM

void TSDKEeprom::GetOpticalParams(float& focalLength, float& angularDeviation, float& focalTilt) {
  // Only the driver pointer is tested, as there is no device kind for the EEPROM; an EEPROM that
  // cannot be read shows up as a nonzero answer.
  if (mDriver == nullptr) Fail();
  Check(mDriver->GetOpticalParams(&focalLength, &angularDeviation, &focalTilt));
}
