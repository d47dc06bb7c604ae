/*
 * Moves the configuration record between memory and the unit, one numbered text per field. Texts
 * go through GetString and SetString, numbers through GetValue and SetValue, which convert on top
 * of these. Read loads the fields and ignores single failures; Write sends them, goes on after a
 * failure and reports the first one. Offsets and the active turret also have direct paths to the
 * unit, used by the base class setters. Turrets count from 1 in the unit and from 0 here, so Read
 * subtracts one and StoreActiveTurret adds it.
 */
#include "KelvoPexarHaldenEeprom.h"

#include <cstdio>

#include "KelvoLocale.h"
#include "PexarControl.h"
#include "PexarTolvane.h"

namespace {

// Position 2 * input + output gives the distance from eDetectorOffset: input 1, output 0 is entry
// 2, so parameter 69. Read, Write and WriteOffsets must use the same table.
constexpr int kDetectorIndex[4] = {0, 1, 2, 3};

// With the codes success, 5, 7 the result stays 5. The exchange is an argument of the call, so it
// takes place even after an earlier failure.
void KeepFirstSetStatus(unsigned& first, unsigned code) {
  if (first == PEXAR_SUCCESS) first = code;
}

// A leading number is enough: "12 mm" gives 12, while an empty text fails. The decimal sign
// depends on the locale, which the caller has to set first.
bool Parse(const std::string& text, float& value) { return std::sscanf(text.c_str(), "%f", &value) == 1; }
bool Parse(const std::string& text, int& value) { return std::sscanf(text.c_str(), "%d", &value) == 1; }
// As a standard output stream writes numbers by default.
std::string Text(float value) {
  char text[32];
  // Six significant digits: 1234567 becomes "1.23457e+06", so a value read back can differ
  // slightly from the one written.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}
std::string Text(int value) { return std::to_string(value); }

// Turret 2, grating 1 of eGratingLines is 31 + 8 + 1 = 40. The factor 4 has to match kGratings, or
// the blocks of twelve parameters would overlap.
int Grating(int base, int turret, int grating) { return base + 4 * turret + grating; }

}  // namespace

// Has to happen here and not in the base destructor, where Write is already pure virtual again.
// The device must therefore outlive this object.
TKelvoPexarHaldenEeprom::~TKelvoPexarHaldenEeprom() { WriteIfDirty(); }

unsigned TKelvoPexarHaldenEeprom::GetString(int id, std::string& text) { return mDevice->GetConfigSystemData(id, text); }

unsigned TKelvoPexarHaldenEeprom::SetString(int id, const std::string& text) {
  return mDevice->SetConfigSystemData(id, text);
}

template <typename T>
unsigned TKelvoPexarHaldenEeprom::GetValue(int id, T& value) {
  // Held until the function returns, so that Parse takes a point as the decimal sign.
  KelvoLocale locale("C");
  std::string text;
  const unsigned code = GetString(id, text);
  if (code != PEXAR_SUCCESS) return code;
  // Parsed into a local first; a text that is no number still answers success but leaves the
  // caller's value alone.
  T parsed{};
  if (Parse(text, parsed)) value = parsed;
  return PEXAR_SUCCESS;
}

template <typename T>
unsigned TKelvoPexarHaldenEeprom::SetValue(int id, T value) {
  KelvoLocale locale("C");
  return SetString(id, Text(value));
}

// The template bodies are in this source file, so other files can link just these types; Parse and
// Text also exist for float and int alone.
template unsigned TKelvoPexarHaldenEeprom::GetValue<float>(int, float&);
template unsigned TKelvoPexarHaldenEeprom::GetValue<int>(int, int&);
template unsigned TKelvoPexarHaldenEeprom::SetValue<float>(int, float);
template unsigned TKelvoPexarHaldenEeprom::SetValue<int>(int, int);

// Codes are dropped on purpose of the contract in the base class: a number whose exchange fails
// keeps its earlier value.
unsigned TKelvoPexarHaldenEeprom::Read() {
  GetString(eIDString, mIDString);
  GetString(eStructureVersion, mStructureVersion);
  GetString(eSerialNumber, mSerialNumber);
  GetString(eManufactureDate, mManufactureDate);
  GetString(eModifiedDate, mModifiedDate);
  GetValue(eFocalLength, mFocalLength);
  GetValue(eAngularDev, mAngularDev);
  GetValue(ePlaneTilt, mPlaneTilt);
  // Stored in reverse: coefficient 0 is parameter 14 and coefficient 4 is parameter 10.
  for (int k = 0; k < kCoefficients; ++k) GetValue(eWaveToStepsLast - k, mWaveToSteps[k]);
  GetValue(eSinAmplitude, mSinAmplitude);
  GetValue(eSinPhase, mSinPhase);
  GetValue(eSinFrequency, mSinFrequency);
  for (int t = 0; t < kTurrets; ++t)
    for (int g = 0; g < kGratings; ++g) {
      GetValue(Grating(eGratingOffset, t, g), mGratingOffset[t][g]);
      GetValue(Grating(eGratingStart, t, g), mGratingStart[t][g]);
      GetValue(Grating(eGratingLines, t, g), mGratingLines[t][g]);
      GetString(Grating(eGratingBlaze, t, g), mGratingBlaze[t][g]);
    }
  for (int i = 0; i < kInputs; ++i)
    for (int o = 0; o < kOutputs; ++o)
      GetValue(eDetectorOffset + kDetectorIndex[2 * i + o], mDetectorOffset[i][o]);
  for (int f = 0; f < kFilters; ++f) GetString(eFilterString + f, mFilterStrings[f]);
  for (int t = 0; t < kTurrets; ++t) GetValue(eNoOfGratings + t, mNoOfGratings[t]);
  GetValue(eFallbackTurret, mFallbackTurret);

  // The number of turrets is counted from the names, up to the first empty one: "A", "", "C" gives
  // 1.
  mNoOfTurrets = 0;
  for (int n = 0; n < kTurrets; ++n) {
    std::string name;
    GetString(eTurretName + n, name);
    if (name.empty()) break;
    ++mNoOfTurrets;
  }
  int turret = 0;
  // An answer of 2 becomes 1, 0 becomes -1 and 99 stays 99; ValueTurret depends on these two
  // special values. A failed query keeps the earlier turret.
  if (mDevice->GetTurret(turret) == PEXAR_SUCCESS) mActiveTurret = turret == kNoTurret ? kNoTurret : turret - 1;
  // Memory now mirrors the unit, so changes not yet written are gone and must not count as
  // pending.
  mDirty = false;
  return PEXAR_SUCCESS;
}

unsigned TKelvoPexarHaldenEeprom::Write() {
  unsigned first = PEXAR_SUCCESS;
  // Comes first so that the new date is among the texts sent below.
  UpdateModifiedTime();
  KeepFirstSetStatus(first, SetString(eIDString, mIDString));
  KeepFirstSetStatus(first, SetString(eStructureVersion, mStructureVersion));
  KeepFirstSetStatus(first, SetString(eSerialNumber, mSerialNumber));
  KeepFirstSetStatus(first, SetString(eManufactureDate, mManufactureDate));
  KeepFirstSetStatus(first, SetString(eModifiedDate, mModifiedDate));
  KeepFirstSetStatus(first, SetValue(eFocalLength, mFocalLength));
  KeepFirstSetStatus(first, SetValue(eAngularDev, mAngularDev));
  KeepFirstSetStatus(first, SetValue(ePlaneTilt, mPlaneTilt));
  for (int k = 0; k < kCoefficients; ++k) KeepFirstSetStatus(first, SetValue(eWaveToStepsLast - k, mWaveToSteps[k]));
  KeepFirstSetStatus(first, SetValue(eSinAmplitude, mSinAmplitude));
  KeepFirstSetStatus(first, SetValue(eSinPhase, mSinPhase));
  KeepFirstSetStatus(first, SetValue(eSinFrequency, mSinFrequency));
  for (int t = 0; t < kTurrets; ++t)
    for (int g = 0; g < kGratings; ++g) {
      KeepFirstSetStatus(first, SetValue(Grating(eGratingOffset, t, g), mGratingOffset[t][g]));
      KeepFirstSetStatus(first, SetValue(Grating(eGratingStart, t, g), mGratingStart[t][g]));
      KeepFirstSetStatus(first, SetValue(Grating(eGratingLines, t, g), mGratingLines[t][g]));
      const std::string& blaze = mGratingBlaze[t][g];
      // An empty blaze is sent as the word NULL instead of an empty text.
      KeepFirstSetStatus(first, SetString(Grating(eGratingBlaze, t, g), blaze.empty() ? "NULL" : blaze));
    }
  for (int i = 0; i < kInputs; ++i)
    for (int o = 0; o < kOutputs; ++o)
      KeepFirstSetStatus(first, SetValue(eDetectorOffset + kDetectorIndex[2 * i + o], mDetectorOffset[i][o]));
  for (int f = 0; f < kFilters; ++f) KeepFirstSetStatus(first, SetString(eFilterString + f, mFilterStrings[f]));
  for (int t = 0; t < kTurrets; ++t) KeepFirstSetStatus(first, SetValue(eNoOfGratings + t, mNoOfGratings[t]));
  // One failed field keeps the whole record dirty, and the next Write sends every field again.
  if (first == PEXAR_SUCCESS) mDirty = false;
  return first;
}

// Stops at the first failure: if the angular deviation is refused, the plane tilt is neither
// stored nor sent. The dirty flag is not touched.
unsigned TKelvoPexarHaldenEeprom::WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt) {
  mFocalLength = focalLength;
  unsigned code = SetValue(eFocalLength, focalLength);
  if (code != PEXAR_SUCCESS) return code;
  mAngularDev = angularDev;
  code = SetValue(eAngularDev, angularDev);
  if (code != PEXAR_SUCCESS) return code;
  mPlaneTilt = planeTilt;
  return SetValue(ePlaneTilt, planeTilt);
}

unsigned TKelvoPexarHaldenEeprom::ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev,
                                                               float* planeTilt) {
  // Answered from memory without an exchange; a null pointer means the caller does not want that
  // value.
  if (focalLength != nullptr) *focalLength = mFocalLength;
  if (angularDev != nullptr) *angularDev = mAngularDev;
  if (planeTilt != nullptr) *planeTilt = mPlaneTilt;
  return PEXAR_SUCCESS;
}

float TKelvoPexarHaldenEeprom::GetCurrentWavelength() {
  float wavelength = 0.0f;
  return mDevice->Position(wavelength) == PEXAR_SUCCESS ? wavelength : 0.0f;
}

unsigned TKelvoPexarHaldenEeprom::WriteOffsets() {
  for (int t = 0; t < kTurrets; ++t)
    for (int g = 0; g < kGratings; ++g) SetValue(Grating(eGratingOffset, t, g), mGratingOffset[t][g]);
  for (int i = 0; i < kInputs; ++i)
    for (int o = 0; o < kOutputs; ++o) SetValue(eDetectorOffset + kDetectorIndex[2 * i + o], mDetectorOffset[i][o]);
  // Comes after the loops, when the new offsets have already been sent.
  mDevice->ResetPosition();
  return PEXAR_SUCCESS;
}

int TKelvoPexarHaldenEeprom::GetActiveTurretNoOfGratings() {
  std::string text;
  if (mDevice->GetRawGratings(text) != PEXAR_SUCCESS) return 0;
  // Gratings are separated by line breaks, so two breaks mean three gratings. The result is not
  // limited to kGratings.
  int pieces = 1;
  for (char c : text)
    if (c == '\n') ++pieces;
  return pieces;
}

int TKelvoPexarHaldenEeprom::ValueTurret() const {
  // The fallback number is used as an index as it stands, without subtracting one.
  if (mActiveTurret == -1) return mFallbackTurret;
  if (mActiveTurret == kNoTurret) return -1;
  return mActiveTurret;
}

int TKelvoPexarHaldenEeprom::GetActiveTurretGratingStart(int grating) {
  const int turret = ValueTurret();
  return turret < 0 ? 0 : GetGratingStart(turret, grating);
}

int TKelvoPexarHaldenEeprom::GetActiveTurretGratingOffset(int grating) {
  const int turret = ValueTurret();
  return turret < 0 ? 0 : GetGratingOffset(turret, grating);
}

// Without a turret to take values from, the offset is dropped silently.
void TKelvoPexarHaldenEeprom::SetActiveTurretGratingOffset(int grating, int offset) {
  const int turret = ValueTurret();
  if (turret >= 0) SetGratingOffset(turret, grating, offset);
}

unsigned TKelvoPexarHaldenEeprom::StoreActiveTurret() { return mDevice->SetTurret(mActiveTurret + 1); }
