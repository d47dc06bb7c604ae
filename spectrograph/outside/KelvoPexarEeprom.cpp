/*
 * Keeps the unit's configuration in memory and decides what may change and when a change has to be
 * written back. Setters check their index, store the value and set mDirty, which a later
 * WriteIfDirty turns into a Write by the layout class. Changed offsets and the active turret are
 * also handed on at once, through the layout's WriteOffsets and StoreActiveTurret. Limits come
 * from virtual functions, so the layout decides how much of the fixed arrays is in use. The two
 * functions for the grating list bypass the record and ask the unit.
 */
#include "KelvoPexarEeprom.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "KelvoMisc.h"
#include "PexarTolvane.h"

namespace {

// The blaze buffers of a grating list fetched for one entry.
constexpr size_t kFetchedBlazeSize = 10;

// Compares bytes, not values: storing the same NaN again is no change, while 0.0 and -0.0 count as
// different.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The flag is left to Write, which keeps it set on a failure, so the next call tries again.
unsigned TKelvoPexarEeprom::WriteIfDirty() { return mDirty ? Write() : 0; }

void TKelvoPexarEeprom::SetText(std::string& field, const char* text) {
  // Null becomes an empty text here, because a std::string must not be built from a null pointer.
  const std::string value = text != nullptr ? text : "";
  if (field == value) return;
  field = value;
  mDirty = true;
}

void TKelvoPexarEeprom::SetFloat(float& field, float value) {
  if (SameBits(field, value)) return;
  field = value;
  mDirty = true;
}

void TKelvoPexarEeprom::GetStructureVersion(int* major, int* minor) const {
  TPexarTolvane::GetEepromStructureVersion(mStructureVersion.substr(0, 15), major, minor);
}

void TKelvoPexarEeprom::UpdateModifiedTime() {
  const SYSTEMTIME now = KelvoUtility::TKelvoMisc::TimeValToSYSTEMTIME(KelvoUtility::TKelvoMisc::getSystemTime());
  char text[32];
  // 5 March 2024 gives "05/03/2024". The dirty flag is not set, so a new date alone does not cause
  // a write.
  std::snprintf(text, sizeof text, "%02d/%02d/%d", now.wDay, now.wMonth, now.wYear);
  mModifiedDate = text;
}

float TKelvoPexarEeprom::GetWaveToStepsCoeff(int index) const {
  return index >= 0 && index < kCoefficients ? mWaveToSteps[index] : 0.0f;
}

void TKelvoPexarEeprom::SetWaveToStepsCoeff(int index, float value) {
  if (index >= 0 && index < kCoefficients) SetFloat(mWaveToSteps[index], value);
}

// Callers index the arrays right after this check, so a layout's limits must not exceed kTurrets
// and kGratings.
bool TKelvoPexarEeprom::IsValidTurretGrating(int turret, int grating) {
  return turret >= 0 && turret < GetMaxNoTurrets() && grating >= 0 && grating < GetMaxNoGratings();
}

int TKelvoPexarEeprom::GetGratingStart(int turret, int grating) {
  return IsValidTurretGrating(turret, grating) ? mGratingStart[turret][grating] : 0;
}

void TKelvoPexarEeprom::SetGratingStart(int turret, int grating, int start) {
  if (!IsValidTurretGrating(turret, grating) || mGratingStart[turret][grating] == start) return;
  mGratingStart[turret][grating] = start;
  mDirty = true;
}

float TKelvoPexarEeprom::GetGratingLines(int turret, int grating) {
  return IsValidTurretGrating(turret, grating) ? mGratingLines[turret][grating] : 0.0f;
}

void TKelvoPexarEeprom::SetGratingLines(int turret, int grating, float lines) {
  if (!IsValidTurretGrating(turret, grating) || mGratingLines[turret][grating] == lines) return;
  mGratingLines[turret][grating] = lines;
  mDirty = true;
}

const char* TKelvoPexarEeprom::GetGratingBlaze(int turret, int grating) {
  return IsValidTurretGrating(turret, grating) ? mGratingBlaze[turret][grating].c_str() : "";
}

void TKelvoPexarEeprom::SetGratingBlaze(int turret, int grating, const char* blaze) {
  if (IsValidTurretGrating(turret, grating)) SetText(mGratingBlaze[turret][grating], blaze);
}

int TKelvoPexarEeprom::GetGratingOffset(int turret, int grating) {
  return IsValidTurretGrating(turret, grating) ? mGratingOffset[turret][grating] : 0;
}

void TKelvoPexarEeprom::SetGratingOffset(int turret, int grating, int offset) {
  if (!IsValidTurretGrating(turret, grating) || mGratingOffset[turret][grating] == offset) return;
  mGratingOffset[turret][grating] = offset;
  // Set before the offsets are sent and left set afterwards: the code from WriteOffsets is not
  // looked at here, and a later Write stores the offset again.
  mDirty = true;
  WriteOffsets();
}

// Changes the caller's input into the row it is stored in, so it must run before the array is
// indexed. The first check uses the layout's limits, the second guards the array against the
// adjusted row.
bool TKelvoPexarEeprom::ValidDetector(int& input, int output) {
  if (input < 0 || input >= GetMaxNoInputs() || output < 0 || output >= GetMaxNoOutputs()) return false;
  GetAdjustedDetectorIndex(&input);
  return input >= 0 && input < kInputs && output < kOutputs;
}

int TKelvoPexarEeprom::GetDetectorOffset(int input, int output) {
  return ValidDetector(input, output) ? mDetectorOffset[input][output] : 0;
}

void TKelvoPexarEeprom::SetDetectorOffset(int input, int output, int offset) {
  if (!ValidDetector(input, output) || mDetectorOffset[input][output] == offset) return;
  mDetectorOffset[input][output] = offset;
  mDirty = true;
  WriteOffsets();
}

const char* TKelvoPexarEeprom::GetFilterString(int filter) {
  // GetNoFilters is virtual and may answer more than the array holds, hence the second bound.
  return filter >= 0 && filter < GetNoFilters() && filter < kFilters ? mFilterStrings[filter].c_str() : "";
}

void TKelvoPexarEeprom::SetFilterString(int filter, const char* text) {
  if (filter >= 0 && filter < GetNoFilters() && filter < kFilters) SetText(mFilterStrings[filter], text);
}

int TKelvoPexarEeprom::GetNoOfGratings(int turret) const {
  return turret >= 0 && turret < kTurrets ? mNoOfGratings[turret] : 0;
}

int TKelvoPexarEeprom::SetNoOfGratings(int turret, int count) {
  if (turret < 0 || turret >= GetMaxNoTurrets() || count < 0 || count > GetMaxNoGratings()) return -1;
  mNoOfGratings[turret] = count;
  // Marked dirty even if the count is the same as before.
  mDirty = true;
  return 0;
}

int TKelvoPexarEeprom::SetNoOfTurrets(int count) {
  if (count < GetMinNoTurrets() || count > GetMaxNoTurrets()) return -1;
  mNoOfTurrets = count;
  mDirty = true;
  return 0;
}

int TKelvoPexarEeprom::SetActiveTurret(int turret) {
  if (turret < 0 || turret >= GetMaxNoTurrets()) return -1;
  // Must come before StoreActiveTurret, which takes no argument and sends this member.
  mActiveTurret = turret;
  StoreActiveTurret();
  return 0;
}

// The returned pointer is into mFetchedBlaze and holds until the next call. A bad index or a
// failed exchange gives an empty text.
const char* TKelvoPexarEeprom::GetGratingBlazeFromGratingsCommand(int grating) {
  mFetchedBlaze.clear();
  const int maximum = GetMaxNoGratings();
  if (grating < 0 || grating >= maximum) return "";
  std::vector<float> lines(static_cast<size_t>(maximum), 0.0f);
  // The command fills a list for the whole turret, so there is one buffer per possible grating;
  // zero filling makes an entry the unit leaves out read as empty.
  std::vector<std::vector<char>> storage(static_cast<size_t>(maximum), std::vector<char>(kFetchedBlazeSize, 0));
  std::vector<char*> blazes;
  for (auto& b : storage) blazes.push_back(b.data());
  if (mDevice->GetGratings(lines.data(), blazes.data(), kFetchedBlazeSize) == 0)
    mFetchedBlaze = blazes[static_cast<size_t>(grating)];
  return mFetchedBlaze.c_str();
}

float TKelvoPexarEeprom::GetGratingLinesFromGratingsCommand(int grating) {
  const int maximum = GetMaxNoGratings();
  if (grating < 0 || grating >= maximum) return 0.0f;
  std::vector<float> lines(static_cast<size_t>(maximum), 0.0f);
  if (mDevice->GetGratings(lines.data(), nullptr, 0) != 0) return 0.0f;
  return lines[static_cast<size_t>(grating)];
}
