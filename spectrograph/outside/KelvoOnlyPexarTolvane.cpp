/*
 * Finds the maker's units among bus and USB devices by opening each USB candidate and reading its
 * maker field. Open and GetDeviceCount both probe the bus first, then walk the same candidate
 * list, whose index is the kit's device index. Open keeps the unit it settles on, while
 * GetDeviceCount works through a probe object of its own, so counting does not close the unit held
 * here.
 */
#include "KelvoOnlyPexarTolvane.h"

#include <cctype>
#include <locale>
#include <vector>

#include "SerialKit.h"

namespace {

// The kit's list of devices with the maker's candidates marked; false when
// the kit could not make the list at all. A failed fetch leaves it empty.
bool Candidates(bool busUnit, std::vector<bool>& candidates) {
  candidates.clear();
  uint32_t count = 0;
  if (FT_CreateDeviceInfoList(&count) != 0) return false;
  if (count == 0) return true;
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
  if (FT_GetDeviceInfoList(nodes.data(), &count) != 0) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const int vendor = static_cast<int>(nodes[i].id >> 16);
    // The id packs both numbers: 0x0403D493 splits into vendor 0x0403 and product 0xD493.
    const int product = static_cast<int>(nodes[i].id & 0xFFFF);
    // One entry per device, matching or not, since the position is later passed to
    // OpenUsbShortTimeouts. The Is120 pair counts only without a bus unit.
    candidates.push_back(TKelvoOnly_PexarTolvane::Is600or400(vendor, product) ||
                         (TKelvoOnly_PexarTolvane::Is120(vendor, product) && !busUnit));
  }
  return true;
}

}  // namespace

TKelvoOnly_PexarTolvane::TKelvoOnly_PexarTolvane(TI2CInterface* bus) : TPexarTolvane(bus), mBus(bus) {
  // The kit has to know these pairs before it builds a device list.
  FT_SetVIDPID(0x0403, 0xD493);
  FT_SetVIDPID(0x0403, 0xD491);
  FT_SetVIDPID(0x136E, 0x0017);
  mReady = true;
}

std::string TKelvoOnly_PexarTolvane::ToUpper(std::string text) {
  const std::locale global;
  for (char& c : text) c = std::toupper(c, global);
  return text;
}

bool TKelvoOnly_PexarTolvane::IsKelvoCamera(TPexarTolvane& unit) {
  char maker[kInfoFieldSize], model[kInfoFieldSize], serial[kInfoFieldSize], fourth[kInfoFieldSize],
      version[kInfoFieldSize];
  if (unit.GetSystemInfoEx(maker, model, serial, fourth, version, kInfoFieldSize) != PEXAR_SUCCESS) return false;
  // The whole field is compared after upper-casing: "Kelvo" matches, "Kelvo 2" does not.
  return ToUpper(maker) == KELVO_STRING;
}

unsigned TKelvoOnly_PexarTolvane::Open(int place) {
  if (!mReady) return PEXAR_UNKNOWN_ERROR;
  const bool busUnit = ProbeI2C();
  if (busUnit) {
    if (place == 0) return TPexarTolvane::Open(0);
    // The bus unit took place 0, so USB places move down by one: place 2 asks for the second USB
    // match.
    --place;
  }
  std::vector<bool> candidates;
  if (!Candidates(busUnit, candidates)) return PEXAR_UNKNOWN_ERROR;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i]) continue;
    // Over USB even at list position 0, where the bus unit would answer;
    // a unit whose type could not be read is open all the same.
    if (OpenUsbShortTimeouts(static_cast<int>(i)) != PEXAR_SUCCESS || !IsKelvoCamera(*this)) {
      Close();
      continue;
    }
    if (place == 0) {
      RestoreLongTimeouts();
      return PEXAR_SUCCESS;
    }
    --place;
    Close();
  }
  return PEXAR_DEVICE_NOT_FOUND;
}

unsigned TKelvoOnly_PexarTolvane::GetDeviceCount(int& count) {
  count = 0;
  if (!mReady) return PEXAR_UNKNOWN_ERROR;
  TPexarTolvane probe(mBus);
  const bool busUnit = probe.ProbeI2C();
  if (busUnit) ++count;
  std::vector<bool> candidates;
  if (!Candidates(busUnit, candidates)) return PEXAR_UNKNOWN_ERROR;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i]) continue;
    const unsigned opened = probe.OpenUsbShortTimeouts(static_cast<int>(i));
    if (opened == PEXAR_SUCCESS && IsKelvoCamera(probe)) ++count;
    probe.Close();
  }
  if (IsOpen()) ++count;
  return PEXAR_SUCCESS;
}
