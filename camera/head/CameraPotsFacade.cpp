/*
 * Holds the pot groups of one INI file in memory and moves pot values between that table, the I2C
 * devices and the file. LoadFile fills parallel lists of names, counts and pots, which the other
 * calls index by group and pot number. GetPotValue reads a device and remembers the byte;
 * SetPotValue writes one and tells the observers, and the two bulk calls are loops over it.
 * SaveFile reads the pots again and stores what it finds as their defaults. Until a load succeeds
 * there are no groups, and calls for a single pot answer 1.
 */
#include "CameraPotsFacade.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CameraI2c.h"
#include "IniFileParser.h"
#include "KelvoClock.h"
#include "KelvoIniParser.h"
#include "KelvoLocale.h"

namespace {

// False for a null path, a missing file, and anything that is not a regular file, such as a
// directory.
bool RegularFileExists(const char* path) {
  struct stat info {};
  return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

std::string Key(int pot, const char* suffix) {
  char key[64];
  std::snprintf(key, sizeof key, "Pot%d_%s", pot, suffix);
  return key;
}

std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatReal(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.4f", static_cast<double>(value));
  return text;
}

// Copying bytes lets one helper serve integer and real fields and makes no demand on the alignment
// of out.
void CopyWord(void* out, const void* value) { std::memcpy(out, value, 4); }

}  // namespace

void TCameraPotsFacade::Reset() {
  mNames.clear();
  mCounts.clear();
  mPots.clear();
  mGroups = 0;
}

int TCameraPotsFacade::Update() {
  NotifyObservers();
  return 0;
}

int TCameraPotsFacade::LoadFile(const char* path) {
  // The old table goes before the new file is looked at, so a failed load leaves no groups rather
  // than the previous ones. Observers are told after a failed load too.
  Reset();
  const int sections = RegularFileExists(path) ? TIniFileParser::GetNumberOfSections(path) : 0;
  if (sections < 1) {
    Update();
    return 1;
  }
  KelvoLocale classic("C");
  try {
    // Everything is read into locals and swapped in at the end, so a failure halfway cannot leave
    // a partly filled table.
    std::vector<std::array<char, kNameLength>> names(static_cast<size_t>(sections));
    std::vector<char*> buffers;
    for (auto& name : names) buffers.push_back(name.data());
    TIniFileParser::GetSections(path, buffers.data());
    std::vector<int32_t> counts;
    std::vector<std::vector<TPot>> pots;
    // All counts are checked and all pots allocated before the first pot is read. One negative
    // NoPots refuses the whole file.
    for (const auto& name : names) {
      const int count = TIniFileParser::GetIntFromSection(path, name.data(), "NoPots");
      if (count < 0) {
        Update();
        return 1;
      }
      counts.push_back(count);
      pots.emplace_back(static_cast<size_t>(count));
    }
    for (int g = 0; g < sections; ++g) {
      const char* section = names[static_cast<size_t>(g)].data();
      for (int p = 0; p < counts[static_cast<size_t>(g)]; ++p) {
        TPot& pot = pots[static_cast<size_t>(g)][static_cast<size_t>(p)];
        TIniFileParser::GetStringFromSection(path, section, Key(p, "Name").c_str(), pot.name, kNameLength);
        pot.i2cAddress =
            static_cast<int32_t>(TIniFileParser::GetIntHexFromSection(path, section, Key(p, "I2CAddress").c_str()));
        pot.internalAddress = TIniFileParser::GetIntFromSection(path, section, Key(p, "I2CInternalAddress").c_str());
        pot.max = TIniFileParser::GetFloatFromSection(path, section, Key(p, "Max").c_str());
        pot.min = TIniFileParser::GetFloatFromSection(path, section, Key(p, "Min").c_str());
        pot.defaultValue = TIniFileParser::GetIntFromSection(path, section, Key(p, "Default").c_str());
        // -1 marks a value not yet read from the device; GetPotValue replaces it, and
        // SetPotDefaultEnable skips pots that still have it.
        pot.value = -1;
        // Without these keys the limits span a full byte, 0x00 to 0xFF.
        pot.maxAllowed = static_cast<int32_t>(
            TIniFileParser::GetIntHexFromSectionDefault(path, section, Key(p, "MaxAllowedValue").c_str(), "0xFF"));
        pot.minAllowed = static_cast<int32_t>(
            TIniFileParser::GetIntHexFromSectionDefault(path, section, Key(p, "MinAllowedValue").c_str(), "0x00"));
        // A missing key gives address 0, which GetPotInfo reports as having no rail.
        pot.railI2CAddress = static_cast<int32_t>(TIniFileParser::GetIntHexFromSectionDefault(
            path, section, Key(p, "RailI2CAddressHex").c_str(), "0x00"));
        pot.railInternalAddress = static_cast<int32_t>(TIniFileParser::GetIntHexFromSectionDefault(
            path, section, Key(p, "RailI2CInternalAddressHex").c_str(), "0x00"));
        pot.railVoltageMax = TIniFileParser::GetFloatFromSection(path, section, Key(p, "RailVoltageMax").c_str());
        pot.railVoltageMin = TIniFileParser::GetFloatFromSection(path, section, Key(p, "RailVoltageMin").c_str());
      }
    }
    // Swapping vectors allocates nothing, so from here the lists and the group count change
    // together.
    mNames.swap(names);
    mCounts.swap(counts);
    mPots.swap(pots);
    mGroups = sections;
  } catch (const std::bad_alloc&) {
    Reset();
    Update();
    return 1;
  }
  Update();
  return 0;
}

// The range check behind the calls for a single pot; null means no such group or pot. The pointer
// is good only until the next LoadFile or Reset, which discard the records.
TCameraPotsFacade::TPot* TCameraPotsFacade::Find(int group, int pot) {
  if (group < 0 || group >= mGroups) return nullptr;
  auto& pots = mPots[static_cast<size_t>(group)];
  if (pot < 0 || static_cast<size_t>(pot) >= pots.size()) return nullptr;
  return &pots[static_cast<size_t>(pot)];
}

const TCameraPotsFacade::TPot* TCameraPotsFacade::Pot(int group, int pot) const {
  // The cast lets the const accessor share Find, which changes nothing; the result is const again.
  return const_cast<TCameraPotsFacade*>(this)->Find(group, pot);
}

int TCameraPotsFacade::GetNumberGroups(int* count) {
  if (count != nullptr) *count = mGroups;
  return 0;
}

int TCameraPotsFacade::GetGroupName(int group, char* name) {
  if (group < 0 || group >= mGroups || name == nullptr) return 1;
  // Copies kNameLength bytes however short the name is, so the caller's buffer must be that large.
  std::memcpy(name, mNames[static_cast<size_t>(group)].data(), kNameLength);
  return 0;
}

int TCameraPotsFacade::GetNumberPotsInGroup(int group, int* count) {
  if (group < 0 || group >= mGroups || count == nullptr) return 1;
  *count = mCounts[static_cast<size_t>(group)];
  return 0;
}

int TCameraPotsFacade::GetPotInfo(int group, int pot, int kind, void* out) {
  const TPot* record = Find(group, pot);
  if (record == nullptr || out == nullptr) return 1;
  // The kind decides how much is written to out: kNameLength bytes for the name, four bytes for
  // the other kinds listed. An unlisted kind writes nothing and still answers 0.
  switch (kind) {
    case kPotName:
      std::memcpy(out, record->name, kNameLength);
      break;
    case kPotI2CAddress: CopyWord(out, &record->i2cAddress); break;
    case kPotInternalAddress: CopyWord(out, &record->internalAddress); break;
    case kPotMax: CopyWord(out, &record->max); break;
    case kPotMin: CopyWord(out, &record->min); break;
    // The last byte GetPotValue remembered, or -1; this does not touch the bus.
    case kPotValue: CopyWord(out, &record->value); break;
    case kPotMinAllowed: CopyWord(out, &record->minAllowed); break;
    case kPotMaxAllowed: CopyWord(out, &record->maxAllowed); break;
    case kPotRailVoltageMax: CopyWord(out, &record->railVoltageMax); break;
    case kPotRailVoltageMin: CopyWord(out, &record->railVoltageMin); break;
    case kPotHasRail: {
      const int32_t hasRail = record->railI2CAddress > 0 ? 1 : 0;
      CopyWord(out, &hasRail);
      break;
    }
    default: break;
  }
  return 0;
}

int TCameraPotsFacade::GetPotValue(int group, int pot, int* value) {
  TPot* record = Find(group, pot);
  if (record == nullptr || value == nullptr) return 1;
  // The register number is written first to select what the following one-byte read returns. If
  // that write fails, the read is not tried.
  unsigned char reg = static_cast<unsigned char>(record->internalAddress);
  unsigned char byte = 0;
  const unsigned char address = static_cast<unsigned char>(record->i2cAddress);
  // A failed transfer gives no value: -1, the value not yet known.
  if (mI2c == nullptr || mI2c->Write(address, &reg, 1) != 0 || mI2c->Read(address, &byte, 1) != 0) {
    *value = -1;
    return 0;
  }
  *value = byte;
  record->value = byte;
  return 0;
}

int TCameraPotsFacade::SetPotValue(int group, int pot, int value) {
  TPot* record = Find(group, pot);
  if (record == nullptr) return 1;
  const unsigned char address = static_cast<unsigned char>(record->i2cAddress);
  const unsigned char reg = static_cast<unsigned char>(record->internalAddress);
  if (mI2c != nullptr) {
    // Only the low byte is sent: 0x1FF goes out as 0xFF.
    unsigned char bytes[2] = {reg, static_cast<unsigned char>(value)};
    mI2c->Write(address, bytes, 2);
    // With defaults enabled the same value also goes to the register 0x20 higher: internal address
    // 0x01 is followed by 0x21.
    if (mDefaults) {
      bytes[0] = static_cast<unsigned char>(reg + 0x20);
      mI2c->Write(address, bytes, 2);
    }
  }
  // The wait comes before the notification, so an observer that reads the pot back does so after
  // the delay.
  KelvoUtility::SleepMilliseconds(kWriteDelayMs);
  Update();
  return 0;
}

int TCameraPotsFacade::GetRailValue(int group, int pot, int* value) {
  TPot* record = Find(group, pot);
  if (record == nullptr || value == nullptr) return 1;
  *value = 0;
  const unsigned char address = static_cast<unsigned char>(record->railI2CAddress);
  unsigned char reg = static_cast<unsigned char>(record->railInternalAddress);
  unsigned char byte = 0;
  // A failed transfer leaves the 0 set above, unlike GetPotValue, which reports -1; a 0 may
  // therefore also be a real reading.
  if (mI2c != nullptr && mI2c->Write(address, &reg, 1) == 0 && mI2c->Read(address, &byte, 1) == 0) *value = byte;
  return 0;
}

// Sends each pot its default from the file. Each pot costs one write delay and one notification,
// so the time grows with the number of pots.
int TCameraPotsFacade::CommitValuesFromFile() {
  for (int g = 0; g < mGroups; ++g)
    for (int p = 0; p < mCounts[static_cast<size_t>(g)]; ++p)
      SetPotValue(g, p, mPots[static_cast<size_t>(g)][static_cast<size_t>(p)].defaultValue);
  return 0;
}

int TCameraPotsFacade::SetPotDefaultEnable(bool on) {
  // Set before the loop because SetPotValue checks it to decide on the second write; that write is
  // what the loop is for.
  mDefaults = on;
  if (!on) return 0;
  for (int g = 0; g < mGroups; ++g)
    for (int p = 0; p < mCounts[static_cast<size_t>(g)]; ++p) {
      const int32_t current = mPots[static_cast<size_t>(g)][static_cast<size_t>(p)].value;
      // A pot never read has no known value, and sending -1 would put 0xFF on the device.
      if (current != -1) SetPotValue(g, p, current);
    }
  return 0;
}

int TCameraPotsFacade::GetPotDefaultEnable(bool& on) {
  on = mDefaults;
  return 0;
}

int TCameraPotsFacade::CreateEmptyINIFile(const char* path) {
  std::vector<const char*> names;
  // These pointers lead into mNames, which must not change until CreateSkeleton returns.
  for (const auto& name : mNames) names.push_back(name.data());
  TIniFileParser::CreateSkeleton(path, names.data(), mGroups);
  return 0;
}

int TCameraPotsFacade::SaveFile(const char* path) {
  if (path == nullptr) return 1;
  CreateEmptyINIFile(path);
  // With nothing loaded, the save ends after the skeleton step.
  if (mGroups == 0) return 0;
  KelvoLocale classic("C");
  KelvoUtility::TKelvoIniParser document;
  // An existing file is loaded first so that the keys are set within its present content. If it
  // cannot be parsed, the save stops before replacing it.
  if (RegularFileExists(path) && document.LoadIni(path) != 0) return 1;
  bool ok = true;
  auto put = [&](const char* section, const std::string& key, const std::string& value) {
    // The write stands before "&& ok", so later keys are still tried after a failure, while a
    // single failure keeps ok false.
    ok = document.WriteString(section, key.c_str(), value.c_str()) == 0 && ok;
  };
  for (int g = 0; g < mGroups; ++g) {
    const char* section = mNames[static_cast<size_t>(g)].data();
    put(section, "NoPots", Format("%d", mCounts[static_cast<size_t>(g)]));
    for (int p = 0; p < mCounts[static_cast<size_t>(g)]; ++p) {
      const TPot& pot = mPots[static_cast<size_t>(g)][static_cast<size_t>(p)];
      put(section, Key(p, "Name"), pot.name);
      // Hexadecimal like the loader expects: 44 is written as "2C". The internal address on the
      // next line is decimal in both directions.
      put(section, Key(p, "I2CAddress"), Format("%02X", pot.i2cAddress));
      put(section, Key(p, "I2CInternalAddress"), Format("%02d", pot.internalAddress));
      put(section, Key(p, "Max"), FormatReal(pot.max));
      put(section, Key(p, "Min"), FormatReal(pot.min));
      int value = -1;
      // The device's present value becomes the new default, so a pot reading 7 is saved as "007".
      // The read also refreshes the record's remembered value.
      GetPotValue(g, p, &value);
      // A pot that cannot be read keeps the default it was loaded with.
      put(section, Key(p, "Default"), Format("%03d", value >= 0 ? value : pot.defaultValue));
      put(section, Key(p, "RailI2CAddressHex"), Format("%02X", pot.railI2CAddress));
      put(section, Key(p, "RailI2CInternalAddressHex"), Format("%02X", pot.railInternalAddress));
      put(section, Key(p, "RailVoltageMax"), FormatReal(pot.railVoltageMax));
      put(section, Key(p, "RailVoltageMin"), FormatReal(pot.railVoltageMin));
    }
  }
  // If any key could not be set, the document is dropped and not written to the path.
  if (!ok) return 1;
  return document.SaveIniReplacing(path) == 0 ? 0 : 1;
}
