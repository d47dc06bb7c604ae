/*
 * Puts the unit's commands behind the spectrograph interfaces for filter, slits, flippers,
 * gratings, focus mirror, accessory port, configuration data and wavelength. Commands mostly run
 * through Move or Query, which hold the acquisition meanwhile and turn a nonzero code into a
 * TCorvellaException. Filters and gratings count from 0 for callers and from 1 in the unit, so the
 * adapters shift them on the way in and out. The grating and wavelength adapters pick a strategy
 * on each command, either the built-in one or the step turret. The wavelength adapter also listens
 * to the grating adapter and passes its changes on.
 */
#include "PexarAdapters.h"

#include <algorithm>
#include <cstring>

#include "CorvellaPexarGratingInfo.h"
#include "CorvellaPexarStepTurret.h"
#include "PexarHardware.h"
#include "PexarTolvane.h"

namespace {

// A command that moves something: the acquisition is held, the busy flag
// set around the command, and a failure thrown with the unit's code.
template <typename F>
void Move(TBusyDeviceServer& server, TSHMAcquisitionAborter& aborter, F command) {
  aborter.AbortIfRunning();
  server.SetBusy(true);
  // The code is kept, not thrown at once, so that the busy flag is cleared and the acquisition
  // restarted before the exception leaves.
  const int code = static_cast<int>(command());
  server.SetBusy(false);
  aborter.RestartIfAborted();
  if (code != 0) throw TCorvellaException(code);
}

// The same without the busy flag.
template <typename F>
void Query(TSHMAcquisitionAborter& aborter, F command) {
  aborter.AbortIfRunning();
  const int code = static_cast<int>(command());
  aborter.RestartIfAborted();
  if (code != 0) throw TCorvellaException(code);
}

void CopyCutToCaller(char* out, int size, const char* text) {
  if (out == nullptr || size <= 0) return;
  // The size includes the closing zero: "abcdefg" with size 5 becomes "abcd". The text itself must
  // not be null, as strlen reads it.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The unit's peripheral list names one containing the text.
bool HasPeripheral(TPexarTolvane* device, const char* text) {
  constexpr int kCapacity = 16;
  char storage[kCapacity][TPexarTolvane::kPeripheralNameSize] = {};
  char* names[kCapacity];
  for (int i = 0; i < kCapacity; ++i) names[i] = storage[i];
  // Goes in as the capacity and comes back as the number of names. It may be larger than the
  // capacity, so the loop checks both.
  int count = kCapacity;
  // A unit that does not answer counts as not having the peripheral.
  if (device->GetPeripherals(names, count) != 0) return false;
  for (int i = 0; i < count && i < kCapacity; ++i)
    if (std::strstr(names[i], text) != nullptr) return true;
  return false;
}

// Lines and blaze of grating g of the active turret; the blaze is kept in the
// adapter's text g. An adapter has no text for a grating beyond its texts (a
// text-layout unit may report more): the blaze is then "" and the call
// throws, rather than point at no text.
template <size_t N, size_t S>
void GratingFacts(TPexarTolvane* device, int grating, char (&texts)[N][S], float& lines, const char*& blaze) {
  if (grating < 0 || static_cast<size_t>(grating) >= N) {
    blaze = "";
    throw TCorvellaException(1);
  }
  TCorvellaPexarGratingInfo info(device);
  lines = info.GetLines(grating);
  // The info object ends with this function, so the caller gets a pointer to the adapter's copy.
  // That copy lasts as long as the adapter but changes with the next call for the same grating.
  CopyCutToCaller(texts[grating], static_cast<int>(S), info.GetBlaze(grating));
  blaze = texts[grating];
}

// Leaves the matching of the name to the device, where HasPeripheral searches the list itself.
bool CountsPeripheral(TPexarTolvane* device, const char* name) {
  const char* wanted[] = {name};
  return device->CountPeripherals(wanted, 1, false) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filter

bool TCorvellaPexarFilter::IsPresent() { return HasPeripheral(mDevice, "FIL"); }

void TCorvellaPexarFilter::SetFilter(int filter) {
  // Without a filter wheel the call does nothing and does not throw.
  if (!IsPresent()) return;
  Move(*this, mAborter, [&] { return mDevice->SetFilter(filter + 1); });
}

int TCorvellaPexarFilter::GetFilter() {
  // 0 is also the answer for the first filter, so a caller who must tell the two apart asks
  // IsPresent.
  if (!IsPresent()) return 0;
  int filter = 0;
  Query(mAborter, [&] { return mDevice->GetFilter(filter); });
  // The unit's filter 1 is filter 0 here; an answer of 0 from the unit comes out as -1.
  return filter - 1;
}

void TCorvellaPexarFilter::Reset() {
  if (!IsPresent()) return;
  Move(*this, mAborter, [&] { return mDevice->FilterHome(); });
}

void TCorvellaPexarFilter::GetFilterInfo(int filter, char* text, int size) {
  // The filter number goes through unshifted, unlike in SetFilter.
  CopyCutToCaller(text, size, mDevice->GetFilterString(filter));
}

void TCorvellaPexarFilter::SetFilterInfo(int filter, const char* text) {
  mDevice->SetFilterString(filter, text);
  StateChanged();
}

// ---------------------------------------------------------------------------
// Slits

namespace {
// Position to unit slit number: position 1 is unit slit 4, whose name in the next table is "SI2".
// The name table is indexed by the unit number, so its entry 0 is just a filler.
constexpr int kUnitSlit[4] = {1, 4, 3, 2};
const char* const kSlitName[5] = {"", "SI1", "SO2", "SO1", "SI2"};
}  // namespace

TCorvellaPexarSlit::TCorvellaPexarSlit(TPexarTolvane* device, TSlitPosition position)
    : mDevice(device), mAborter(false) {
  const int p = static_cast<int>(position);
  // Checked before the table is indexed; afterwards mSlit is between 1 and 4, which IsPresent
  // relies on for its own table.
  if (p < 0 || p > 3) throw TCorvellaException(0);
  mSlit = kUnitSlit[p];
}

bool TCorvellaPexarSlit::IsPresent() { return CountsPeripheral(mDevice, kSlitName[mSlit]); }

void TCorvellaPexarSlit::SetSlit(float width) {
  // The unit takes whole numbers, and the cast cuts the fraction off: 10.9 is sent as 10.
  Move(*this, mAborter, [&] { return mDevice->SetSlitWidth(mSlit, static_cast<int>(width)); });
}

float TCorvellaPexarSlit::GetSlit() {
  int width = 0;
  Query(mAborter, [&] { return mDevice->GetSlitWidth(mSlit, width); });
  return static_cast<float>(width);
}

void TCorvellaPexarSlit::SetSlitMode(const char* mode) {
  // Sent as a query, so a change of mode does not raise the busy flag.
  Query(mAborter, [&] { return mDevice->SetSlitMode(mSlit, mode); });
}

const char* TCorvellaPexarSlit::GetSlitMode() {
  Query(mAborter, [&] { return mDevice->GetSlitMode(mSlit, mMode, sizeof mMode); });
  // Points into the adapter; the next call overwrites the text.
  return mMode;
}

void TCorvellaPexarSlit::Reset() {
  // Differs from Move in raising the busy flag before the acquisition is held.
  SetBusy(true);
  mAborter.AbortIfRunning();
  const int code = static_cast<int>(mDevice->SlitHome(mSlit));
  SetBusy(false);
  mAborter.RestartIfAborted();
  if (code != 0) throw TCorvellaException(code);
}

void TCorvellaPexarSlit::UnsafeReset() {
  mAborter.AbortIfRunning();
  Reset();
  mAborter.RestartIfAborted();
}

// ---------------------------------------------------------------------------
// Flippers

bool TCorvellaPexarFlipper::IsPresent() {
  // A side counts as present when both of its peripherals are found, so one of the two is not
  // enough.
  return ExitSide() ? CountsPeripheral(mDevice, "EPD") && CountsPeripheral(mDevice, "EPS")
                    : CountsPeripheral(mDevice, "IPD") && CountsPeripheral(mDevice, "IPS");
}

ISpectrographFlipper::TPortPosition TCorvellaPexarFlipper::GetPort() {
  if (!IsPresent()) throw TCorvellaException(1);
  int port = 0;
  Query(mAborter, [&] { return ExitSide() ? mDevice->GetExitPort(port) : mDevice->GetEntrancePort(port); });
  // Any nonzero answer is taken as Port1.
  return port != 0 ? Port1 : Port0;
}

void TCorvellaPexarFlipper::SetFlipperPort(TPortPosition port) {
  if (!IsPresent()) throw TCorvellaException(1);
  const int unitPort = port == Port1 ? 1 : 0;
  Move(*this, mAborter, [&] {
    if (ExitSide()) {
      const unsigned code = mDevice->SetExitPort(unitPort);
      // The turret object is told the port inside the command, so it knows it before the busy flag
      // drops and the acquisition restarts.
      mTurret->SetCurrentExitPort(unitPort);
      return code;
    }
    const unsigned code = mDevice->SetEntrancePort(unitPort);
    mTurret->SetCurrentEntrancePort(unitPort);
    return code;
  });
}

void TCorvellaPexarFlipper::Reset() {
  mAborter.AbortIfRunning();
  // Resetting means going to Port1. A missing flipper throws from SetFlipperPort.
  SetFlipperPort(Port1);
  mAborter.RestartIfAborted();
}

bool TCorvellaPexarFlipper::GetCCDLimits(TPortPosition port, float& low, float& high) {
  if (!IsPresent()) throw TCorvellaException(1);
  // Limits exist for the exit side alone; the entrance side throws -1.
  if (!ExitSide()) throw TCorvellaException(-1);
  // Fixed numbers, not asked from the unit. The result tells the ports apart: true with 180 to
  // 1000 for Port0, false with 0 to 2000 for Port1.
  if (port == Port0) {
    low = 180.0f;
    high = 1000.0f;
    return true;
  }
  low = 0.0f;
  high = 2000.0f;
  return false;
}

// ---------------------------------------------------------------------------
// Gratings

TCorvellaPexarGrating::TCorvellaPexarGrating(TPexarSpectrographDevice* spectrograph)
    : mDevice(spectrograph->GetPexarTolvane()),
      mAborter(false),
      mSpectrograph(spectrograph),
      mBuiltIn(spectrograph->GetPexarTolvane()) {
  // Starting text until GetGratingInfo replaces it; a text needs room for at least four
  // characters, closing zero included.
  for (auto& blaze : mBlazes) std::strcpy(blaze, "300");
}

// Decided anew on each call, so switching wave-to-steps takes effect with the next command. While
// it is on, the spectrograph must have a step turret, as the pointer is dereferenced.
TPCorvellaGratingStrategy& TCorvellaPexarGrating::Strategy() {
  if (mDevice->GetWaveToStepsEnable()) return *mSpectrograph->GetStepTurret();
  return mBuiltIn;
}

void TCorvellaPexarGrating::SetGrating(int grating) {
  Move(*this, mAborter, [&] { return Strategy().SetGrating(grating + 1, TPCorvellaGratingStrategy::eKeepWavelength); });
}

int TCorvellaPexarGrating::GetGrating() {
  int grating = 0;
  Query(mAborter, [&] { return Strategy().GetGrating(grating); });
  return grating - 1;
}

void TCorvellaPexarGrating::Reset() {
  // The 1 is already in the unit's count, so this selects grating 0 here, at zero order instead of
  // the kept wavelength.
  Move(*this, mAborter, [&] { return Strategy().SetGrating(1, TPCorvellaGratingStrategy::eZeroOrder); });
}

void TCorvellaPexarGrating::UnsafeReset() {
  mAborter.AbortIfRunning();
  Reset();
  mAborter.RestartIfAborted();
}

int TCorvellaPexarGrating::GetNumberGratings() {
  int count = 0;
  Query(mAborter, [&] {
    count = mDevice->GetActiveTurretNoOfGratings();
    // The count comes without a status code, so Query is used just to hold the acquisition and
    // sees success.
    return 0;
  });
  return count;
}

void TCorvellaPexarGrating::GetGratingInfo(int grating, float& lines, const char*& blaze, float& home, float& offset) {
  // Comes first because it throws for a grating beyond the adapter's texts; home and offset are
  // then left as they were.
  GratingFacts(mDevice, grating, mBlazes, lines, blaze);
  home = static_cast<float>(mDevice->GetActiveTurretGratingStart(grating));
  offset = static_cast<float>(mDevice->GetActiveTurretGratingOffset(grating));
}

void TCorvellaPexarGrating::SetDetectorOffset(int entrancePort, int exitPort, int offset) {
  // Ports count from 0 on both sides, so they are not shifted as gratings are.
  Move(*this, mAborter, [&] { return Strategy().SetDetectorOffset(entrancePort, exitPort, offset); });
}

int TCorvellaPexarGrating::GetDetectorOffset(int entrancePort, int exitPort) {
  int offset = 0;
  Query(mAborter, [&] { return Strategy().GetDetectorOffset(entrancePort, exitPort, offset); });
  return offset;
}

void TCorvellaPexarGrating::Ports(int& entrance, int& exit) {
  entrance = 0;
  exit = 0;
  // A port that cannot be read is taken as 0, and set again in case the failed call changed it.
  // The offset functions without port arguments therefore still work on a unit that does not
  // answer for its ports.
  if (mDevice->GetEntrancePort(entrance) != 0) entrance = 0;
  if (mDevice->GetExitPort(exit) != 0) exit = 0;
}

void TCorvellaPexarGrating::SetDetectorOffset(int offset) {
  int entrance = 0, exit = 0;
  Ports(entrance, exit);
  SetDetectorOffset(entrance, exit, offset);
}

int TCorvellaPexarGrating::GetDetectorOffset() {
  int entrance = 0, exit = 0;
  Ports(entrance, exit);
  return GetDetectorOffset(entrance, exit);
}

void TCorvellaPexarGrating::SetGratingOffset(int grating, int offset) {
  Move(*this, mAborter, [&] { return Strategy().SetGratingOffset(grating + 1, offset); });
}

int TCorvellaPexarGrating::GetGratingOffset(int grating) {
  int offset = 0;
  Query(mAborter, [&] { return Strategy().GetGratingOffset(grating + 1, offset); });
  return offset;
}

void TCorvellaPexarGrating::GratingOffsetAutoAdjust() {
  Move(*this, mAborter, [&] { return Strategy().GratingOffsetAutoAdjust(); });
}

void TCorvellaPexarGrating::GratingOffsetCancelAutoAdjust() {
  // Goes straight to the strategy instead of through Move, so it does not clear a busy flag that a
  // running adjustment has set.
  const int code = Strategy().GratingOffsetCancelAutoAdjust();
  if (code != 0) throw TCorvellaException(code);
}

void TCorvellaPexarGrating::SetTurret(int turret) { mDevice->SetActiveTurret(turret); }

int TCorvellaPexarGrating::GetTurret() { return mDevice->GetActiveTurret(); }

// ---------------------------------------------------------------------------
// Focus mirror

bool TCorvellaPexarFocusMirror::IsPresent() { return HasPeripheral(mDevice, "FOC"); }

void TCorvellaPexarFocusMirror::SetMirrorFocus(int steps) {
  // As with the filter, a missing mirror makes setters do nothing and getters answer 0.
  if (!IsPresent()) return;
  Move(*this, mAborter, [&] { return mDevice->SetMirrorFocus(steps); });
}

int TCorvellaPexarFocusMirror::GetMirrorFocus() {
  if (!IsPresent()) return 0;
  int position = 0;
  Query(mAborter, [&] { return mDevice->GetMirrorFocus(position); });
  return position;
}

int TCorvellaPexarFocusMirror::GetFocusMirrorMaxSteps() {
  if (!IsPresent()) return 0;
  int steps = 0;
  Query(mAborter, [&] { return mDevice->GetFocusMirrorMaxSteps(steps); });
  return steps;
}

void TCorvellaPexarFocusMirror::Reset() {
  if (!IsPresent()) return;
  Move(*this, mAborter, [&] { return mDevice->FocusMirrorHome(); });
}

int TCorvellaPexarFocusMirror::FocusMirrorAutoFocus() {
  // Just the busy flag is set here; unlike Move, this function does not hold the acquisition
  // itself.
  SetBusy(true);
  TAutoFocus().DoAutoFocus();
  SetBusy(false);
  return 0;
}

int TCorvellaPexarFocusMirror::FocusMirrorCancelAutoFocus() {
  TAutoFocus().CancelAutoFocus();
  return 0;
}

// ---------------------------------------------------------------------------
// Accessory port

bool TCorvellaPexarAccessory::IsPresent() {
  char f[5][TPexarTolvane::kInfoFieldSize];
  // When the unit gives no information the port is assumed present. The fields are not
  // initialised, so they may be read after a success alone.
  if (mDevice->GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]) != 0) return true;
  return std::strstr(f[1], "120") == nullptr;
}

void TCorvellaPexarAccessory::SetAccessory(int line, bool state) {
  if (line < 0 || line > 2) return;
  // Held by hand and not through Query, because reading the state and writing it back belong under
  // one hold.
  mAborter.AbortIfRunning();
  int reading = 0;
  unsigned code = mDevice->GetPortState(reading);
  if (code == 0) {
    int outputs = reading >> 4;
    if (state)
      outputs |= 1 << line;
    else
      outputs &= ~(1 << line);
    code = mDevice->SetPortState(outputs);
  }
  StateChanged();
  mAborter.RestartIfAborted();
  // Thrown last, so that listeners are told and the acquisition runs again even after a failure.
  if (code != 0) throw TCorvellaException(static_cast<int>(code));
}

bool TCorvellaPexarAccessory::GetAccessoryState(int line) {
  int reading = 0;
  Query(mAborter, [&] { return mDevice->GetPortState(reading); });
  const int bit = line <= 2 ? 4 + line : line - 2;
  // Keeps the shift within the value bits of an int; a line outside that range reads as off.
  if (bit < 0 || bit > 30) return false;
  return ((reading >> bit) & 1) != 0;
}

// ---------------------------------------------------------------------------
// Configuration data

TCorvellaPexarEeprom::TCorvellaPexarEeprom(TPexarTolvane* device) : mDevice(device), mAborter(false) {
  for (auto& blaze : mBlazes) blaze[0] = '\0';
}

int TCorvellaPexarEeprom::GetNumberGratings() {
  mAborter.AbortIfRunning();
  // No code comes with the count, so a failure does not throw here.
  const int count = mDevice->GetActiveTurretNoOfGratings();
  mAborter.RestartIfAborted();
  return count;
}

void TCorvellaPexarEeprom::GetGratingInfoEx(int grating, float& lines, const char*& blaze, float& home,
                                            float& offset) {
  // Throws for a grating without a text of its own, before home and offset are set.
  GetGratingInfo(grating, lines, blaze);
  home = static_cast<float>(mDevice->GetActiveTurretGratingStart(grating));
  offset = static_cast<float>(mDevice->GetActiveTurretGratingOffset(grating));
}

void TCorvellaPexarEeprom::GetGratingInfo(int grating, float& lines, const char*& blaze) {
  GratingFacts(mDevice, grating, mBlazes, lines, blaze);
}

void TCorvellaPexarEeprom::GetOpticalParams(float& focalLength, float& angularDeviation, float& focalTilt) {
  focalLength = mDevice->GetFocalLength();
  angularDeviation = mDevice->GetAngularDev();
  focalTilt = mDevice->GetPlaneTilt();
}

// ---------------------------------------------------------------------------
// Wavelength

TPexarWavelength::TPexarWavelength(TPexarSpectrographDevice* spectrograph, TCorvellaPexarGrating* grating)
    : mDevice(spectrograph->GetPexarTolvane()),
      mAborter(false),
      mGrating(grating),
      mSpectrograph(spectrograph),
      mBuiltIn(spectrograph->GetPexarTolvane()) {
  // From here on changes of the grating adapter arrive in ServerChanged.
  mGrating->Connect(this);
}

// Keeps the grating adapter from calling an object that is gone. It must itself still exist at
// this point, so it has to outlive this one.
TPexarWavelength::~TPexarWavelength() { mGrating->Disconnect(this); }

TPCorvellaWaveStrategy& TPexarWavelength::Strategy() {
  // The same switch as in the grating adapter, so both work with the same kind of strategy.
  if (mDevice->GetWaveToStepsEnable()) return *mSpectrograph->GetStepTurret();
  return mBuiltIn;
}

void TPexarWavelength::SetWavelength(float nm) {
  Move(*this, mAborter, [&] { return Strategy().SetWavelength(nm); });
}

float TPexarWavelength::GetWavelength() {
  float nm = -1.0f;
  Query(mAborter, [&] { return Strategy().GetWavelength(nm); });
  return nm;
}

void TPexarWavelength::GetDispersion(float& low, float& high) { GetDispersionFor(GetWavelength(), low, high, -1); }

void TPexarWavelength::GetDispersionFor(float wavelength, float& low, float& high, int) {
  // A fixed window of 50 to either side: 500 gives 450 to 550. The last argument has no influence.
  low = wavelength - 50.0f;
  high = wavelength + 50.0f;
}

void TPexarWavelength::GetDispersionAt(float wavelength, float& low, float& high, int, int firstPixel,
                                       int lastPixel) {
  low = wavelength - 50.0f * static_cast<float>(1 - firstPixel / 512);
  high = wavelength + 50.0f * static_cast<float>((lastPixel - 512) / 512);
}

void TPexarWavelength::GetWavelengthLimits(int grating, float& minimum, float& maximum) {
  // -1 stands for the current grating. Asking for it is an exchange with the unit, which can
  // throw.
  if (grating == -1) grating = mGrating->GetGrating();
  minimum = 0.0f;
  maximum = TCorvellaPexarGratingInfo(mDevice).GetMaxWave(grating);
}

// Passes a change of the grating adapter on to this adapter's own listeners.
void TPexarWavelength::ServerChanged(TDeviceServer*) { StateChanged(); }
