/*
 * Builds the list of selectable gains from the controller's divider and CDS tables, and maps a
 * place in that list to a place in the hardware table. GetTables sizes the tables, createPAGList
 * turns dividers into fractions, UniqueSort drops repeats and createSortedPAGList settles the
 * order. Nothing is cached, so an index keeps its meaning only while the controller's answers stay
 * the same. Availability and conversion go from the gain back to the speed's divider group through
 * PositionInGroup.
 */
#include "DigitalPreAmp.h"

#include <algorithm>

#include "CameraController.h"

namespace {
// Larger than any divider table a head has; a controller answering more is
// not believed beyond it.
constexpr int kMaxDividers = 256;
}  // namespace

TDigitalPreAmp::Tables TDigitalPreAmp::GetTables() const {
  int dividers = 0;
  int cdsSettings = 0;
  mMicro->GetNumberPAGDividers(&dividers);
  mMicro->GetNumberCDSSamples(&cdsSettings);
  Tables tables;
  // The empty result has group size 0, which callers test before using a speed. Fewer dividers
  // than settings would also round the group size to 0, and FractionOf divides by it.
  if (dividers <= 0 || cdsSettings <= 0 || dividers < cdsSettings) return tables;
  tables.dividers = std::min(dividers, kMaxDividers);
  // Taken from the uncapped count, so the cap cuts off late dividers without moving the group
  // starts: 300 dividers over 3 settings give groups of 100, of which the last keeps 200 to 255.
  tables.groupSize = dividers / cdsSettings;
  return tables;
}

bool TDigitalPreAmp::FractionOf(const Tables& tables, int divider, TAFraction* out) const {
  unsigned int d = 0;
  unsigned int c = 0;
  mMicro->GetPAGDividers(&d, static_cast<unsigned int>(divider));
  // Integer division finds the group: with groups of 4, divider 9 uses CDS setting 2.
  mMicro->GetCDSSamples(&c, static_cast<unsigned int>(divider / tables.groupSize));
  if (d == 0 || c == 0) return false;
  *out = TAFraction(static_cast<unsigned short>(c), static_cast<unsigned short>(d));
  return true;
}

std::vector<TAFraction> TDigitalPreAmp::createPAGList(const Tables& tables) const {
  std::vector<TAFraction> list;
  for (int i = 0; i < tables.dividers; ++i) {
    TAFraction f;
    if (FractionOf(tables, i, &f)) list.push_back(f);
  }
  return list;
}

// Keeps the first of equal fractions in incoming order and leaves ordering to createSortedPAGList:
// 2/4, 1/1, 1/2 becomes 2/4, 1/1.
std::vector<TAFraction> TDigitalPreAmp::UniqueSort(const std::vector<TAFraction>& in) {
  std::vector<TAFraction> out;
  for (const TAFraction& f : in)
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  return out;
}

std::vector<TAFraction> TDigitalPreAmp::createSortedPAGList() const {
  std::vector<TAFraction> list = UniqueSort(createPAGList(GetTables()));
  // These heads have always offered their gains in table order, and the
  // indices users have stored depend on it.
  if (!(mMicro->IsMirelaPresent() || mMicro->IsPellanPresent() || mMicro->IsPellanCCDPresent()))
    std::sort(list.begin(), list.end());
  return list;
}

int TDigitalPreAmp::GetNumberPreAmpGains() const { return static_cast<int>(createSortedPAGList().size()); }

float TDigitalPreAmp::GetPreAmpGain(int index) const {
  const std::vector<TAFraction> list = createSortedPAGList();
  if (index < 0 || index >= static_cast<int>(list.size())) return 0.0f;
  return list[static_cast<size_t>(index)].GetFraction();
}

int TDigitalPreAmp::PositionInGroup(const Tables& tables, int speed, const TAFraction& gain) const {
  if (tables.groupSize == 0 || speed < 0) return -1;
  for (int j = 0; j < tables.groupSize; ++j) {
    const int divider = speed * tables.groupSize + j;
    // Dividers rise with j, so nothing later in the group can be inside the table either.
    if (divider >= tables.dividers) return -1;
    TAFraction f;
    if (FractionOf(tables, divider, &f) && f == gain) return j;
  }
  return -1;
}

bool TDigitalPreAmp::IsPreAmpGainAvailable(int, int speed, int index) const {
  const std::vector<TAFraction> list = createSortedPAGList();
  if (index < 0 || index >= static_cast<int>(list.size())) return false;
  return PositionInGroup(GetTables(), speed, list[static_cast<size_t>(index)]) >= 0;
}

float TDigitalPreAmp::GetMinPreAmpGain(int speed) const {
  const Tables tables = GetTables();
  float smallest = 999.0f;
  if (tables.groupSize == 0 || speed < 0) return smallest;
  for (int j = 0; j < tables.groupSize; ++j) {
    const int divider = speed * tables.groupSize + j;
    TAFraction f;
    if (divider < tables.dividers && FractionOf(tables, divider, &f)) smallest = std::min(smallest, f.GetFraction());
  }
  return smallest;
}

int TDigitalPreAmp::ConvertIndex(int, int speed, int index) const {
  const Tables tables = GetTables();
  const std::vector<TAFraction> list = createSortedPAGList();
  int j = -1;
  if (index >= 0 && index < static_cast<int>(list.size()))
    j = PositionInGroup(tables, speed, list[static_cast<size_t>(index)]);
  // With groups of 4, speed 2 and j 1 give 9.
  return speed * tables.groupSize + j;
}
