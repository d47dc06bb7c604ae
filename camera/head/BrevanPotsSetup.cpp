/*
 * Loads pot groups from an INI file into the caller's fixed tables and walks the same tables to
 * hand the keys to the profile writer. Each section is one group, and its pots are found by
 * numbered keys. SetupBrevanDefaults has to succeed before a save, because it sets the group count
 * that bounds both save steps; without it they loop over nothing.
 */
#include "BrevanPotsSetup.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "IniFileParser.h"
#include "KelvoClock.h"
#include "KelvoLocale.h"
#include "PrivateProfile.h"

namespace {

// Pots count from 0 in the file too: pot 3 with suffix "Max" gives "Pot3_Max".
void PotKey(char* key, size_t size, int pot, const char* suffix) { std::snprintf(key, size, "Pot%d_%s", pot, suffix); }

}  // namespace

int TBrevanPotsSetup::SetupBrevanDefaults(const char* file, int readDefaults) {
  // Cleared first and set again only once the tables are filled, so each early return leaves the
  // object with no groups.
  mGroups = 0;
  struct stat info {};
  if (mInfo == nullptr || file == nullptr || ::stat(file, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const int sections = TIniFileParser::GetNumberOfSections(file);
  if (sections < 1) return 0;
  // The tables hold 18 groups: the names of all sections are read into a
  // list of their own first.
  std::vector<std::array<char, TIniFileParser::kNameLength>> names(static_cast<size_t>(sections));
  std::vector<char*> buffers;
  // GetSections is passed no count, so there is one buffer for each section reported, including
  // those beyond the table's limit.
  for (auto& name : names) buffers.push_back(name.data());
  TIniFileParser::GetSections(file, buffers.data());
  // A file with 20 sections fills 18 groups; the last two are dropped.
  const int groups = sections < BrevanPotInfo::kMaxGroups ? sections : BrevanPotInfo::kMaxGroups;
  for (int g = 0; g < groups; ++g)
    std::memcpy(mInfo->groupNames[g], names[static_cast<size_t>(g)].data(), BrevanPotInfo::kNameLength);

  // The C locale uses a point as decimal separator, whatever the program's own locale is.
  KelvoLocale classic("C");
  char key[64];
  for (int g = 0; g < groups; ++g) {
    const char* section = mInfo->groupNames[g];
    // The count comes from the file and bounds the pot loop, so it is forced into 0 to 24 before
    // it is stored or used as a limit.
    int count = TIniFileParser::GetIntFromSection(file, section, "NoPots");
    if (count < 0) count = 0;
    if (count > BrevanPotInfo::kMaxPots) count = BrevanPotInfo::kMaxPots;
    mInfo->potCounts[g] = count;
    for (int p = 0; p < count; ++p) {
      BrevanPotInfo::Pot& pot = mInfo->pots[g][p];
      PotKey(key, sizeof key, p, "Name");
      TIniFileParser::GetStringFromSection(file, section, key, pot.name, BrevanPotInfo::kNameLength);
      PotKey(key, sizeof key, p, "I2CAddress");
      pot.i2cAddress = static_cast<int32_t>(TIniFileParser::GetIntHexFromSection(file, section, key));
      PotKey(key, sizeof key, p, "I2CInternalAddress");
      pot.internalAddress = TIniFileParser::GetIntFromSection(file, section, key);
      PotKey(key, sizeof key, p, "Max");
      pot.max = TIniFileParser::GetFloatFromSection(file, section, key);
      PotKey(key, sizeof key, p, "Min");
      pot.min = TIniFileParser::GetFloatFromSection(file, section, key);
      // Without this the table's defaultValue stays as the caller had it. With it the pauses add
      // up: 18 full groups are 432 pots, or 21.6 seconds.
      if (readDefaults != 0) {
        PotKey(key, sizeof key, p, "Default");
        pot.defaultValue = TIniFileParser::GetIntFromSection(file, section, key);
        KelvoUtility::SleepMilliseconds(50);
      }
    }
  }
  mGroups = groups;
  return groups;
}

void TBrevanPotsSetup::CreateEmptyINIFile(const char* file) {
  // Cannot overflow, since loading caps mGroups at kMaxGroups.
  const char* names[BrevanPotInfo::kMaxGroups];
  for (int g = 0; g < mGroups; ++g) names[g] = mInfo->groupNames[g];
  TIniFileParser::CreateSkeleton(file, names, mGroups);
}

void TBrevanPotsSetup::WriteSettingsToINIFile(const char* file) {
  KelvoLocale classic("C");
  char key[64];
  char value[64];
  for (int g = 0; g < mGroups; ++g) {
    const char* section = mInfo->groupNames[g];
    std::snprintf(value, sizeof value, "%d", mInfo->potCounts[g]);
    WritePrivateProfileString(section, "NoPots", value, file);
    for (int p = 0; p < mInfo->potCounts[g]; ++p) {
      const BrevanPotInfo::Pot& pot = mInfo->pots[g][p];
      PotKey(key, sizeof key, p, "Name");
      WritePrivateProfileString(section, key, pot.name, file);
      PotKey(key, sizeof key, p, "I2CAddress");
      // Hexadecimal without a prefix, to match the hex read in SetupBrevanDefaults: address 44
      // becomes "2C". The internal address below is decimal, so 5 becomes "05".
      std::snprintf(value, sizeof value, "%02X", pot.i2cAddress);
      WritePrivateProfileString(section, key, value, file);
      PotKey(key, sizeof key, p, "I2CInternalAddress");
      std::snprintf(value, sizeof value, "%02d", pot.internalAddress);
      WritePrivateProfileString(section, key, value, file);
      PotKey(key, sizeof key, p, "Max");
      std::snprintf(value, sizeof value, "%0.4f", static_cast<double>(pot.max));
      WritePrivateProfileString(section, key, value, file);
      PotKey(key, sizeof key, p, "Min");
      std::snprintf(value, sizeof value, "%0.4f", static_cast<double>(pot.min));
      WritePrivateProfileString(section, key, value, file);
      PotKey(key, sizeof key, p, "Default");
      std::snprintf(value, sizeof value, "%03d", pot.defaultValue);
      WritePrivateProfileString(section, key, value, file);
    }
  }
}

int TBrevanPotsSetup::SaveBrevanDefaults(const char* file) {
  if (mInfo == nullptr || file == nullptr) return 0;
  // The skeleton comes first so that the sections are laid out before keys are handed over for
  // them.
  CreateEmptyINIFile(file);
  WriteSettingsToINIFile(file);
  return 0;
}
