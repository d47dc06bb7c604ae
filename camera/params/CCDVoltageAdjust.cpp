/*
 * Holds two voltage settings and a status byte, and moves them to and from an INI file. The
 * factory picks a subclass by product identifier; the subclasses differ only in the key names they
 * hand to the base. Writing and reading both fetch the three keys through the same getters, so
 * what one stores the other finds. Nothing here sends the values to a camera.
 */
#include "CCDVoltageAdjust.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KelvoIniParser.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

namespace {
constexpr int kKeyLength = 31;

// strncpy leaves a long key unterminated, so the last position is overwritten: a length of 31
// keeps at most 30 characters. A length of 0 or less leaves out untouched.
void CopyKey(const char* key, char* out, int length) {
  if (length <= 0) return;
  std::strncpy(out, key, static_cast<std::size_t>(length));
  out[length - 1] = '\0';
}
}  // namespace

TCCDVoltageAdjust* TCCDVoltageAdjust::CreateCCDVoltageInstance(int productId) {
  switch (productId) {
    case 17:
    case 18:
      return new TFalcorUltraCCDVoltageAdjust();
    case 5:
      return new TBrevanCCDVoltageAdjust();
    case 12:
      return new TCarrowCCDVoltageAdjust();
    default:
      return nullptr;
  }
}

void TCCDVoltageAdjust::SetVoltage(int which, unsigned char value) {
  if (which == 0)
    mVoltage0 = value;
  else if (which == 1)
    mVoltage1 = value;
}

unsigned char TCCDVoltageAdjust::GetVoltage(int which) {
  if (which == 0) return mVoltage0;
  if (which == 1) return mVoltage1;
  return 0;
}

void TCCDVoltageAdjust::SetVoltageAdjustStatus(unsigned char status) { mStatus = status; }

unsigned char TCCDVoltageAdjust::GetVoltageAdjustStatus() { return mStatus; }

// Any other value of which leaves out unchanged and still answers success, so callers should pass
// only 0 or 1.
unsigned int TCCDVoltageAdjust::GetVoltageEEPROMString(int which, char* out, int length) {
  if (out == nullptr) return STATUS_PARAM2_INVALID;
  if (which == 0)
    CopyKey(mKey0, out, length);
  else if (which == 1)
    CopyKey(mKey1, out, length);
  return STATUS_SUCCESS;
}

unsigned int TCCDVoltageAdjust::GetStatusVoltageEEPROMString(char* out, int length) {
  if (out == nullptr) return STATUS_PARAM1_INVALID;
  CopyKey(mStatusKey, out, length);
  return STATUS_SUCCESS;
}

void TCCDVoltageAdjust::WriteCCDVoltageToFile(const char* section, const char* file) {
  if (section == nullptr || file == nullptr) return;
  char keys[3][kKeyLength];
  GetVoltageEEPROMString(0, keys[0], kKeyLength);
  GetVoltageEEPROMString(1, keys[1], kKeyLength);
  GetStatusVoltageEEPROMString(keys[2], kKeyLength);
  const int values[3] = {GetVoltage(0), GetVoltage(1), GetVoltageAdjustStatus()};

  // The private-profile writer does not write; the INI document keeps the
  // file's other sections and keys and adds or replaces these three.
  KelvoUtility::TKelvoIniParser ini;
  // Must come before the WriteString calls, so that the three keys are merged into the existing
  // content.
  ini.LoadIni(file);
  for (int i = 0; i < 3; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", values[i]);
    ini.WriteString(section, keys[i], text);
  }
  ini.SaveIni(file);
}

void TCCDVoltageAdjust::ReadCCDVoltageFromFile(const char* section, const char* file) {
  if (section == nullptr || file == nullptr) return;
  char keys[3][kKeyLength];
  GetVoltageEEPROMString(0, keys[0], kKeyLength);
  GetVoltageEEPROMString(1, keys[1], kKeyLength);
  GetStatusVoltageEEPROMString(keys[2], kKeyLength);
  int values[3];
  for (int i = 0; i < 3; ++i) {
    char text[kKeyLength];
    GetPrivateProfileString(section, keys[i], "0", text, kKeyLength, file);
    // Text that is not a number reads as 0, the same as an absent key.
    values[i] = std::atoi(text);
  }
  // The casts keep the low byte, so a stored 300 becomes 44.
  SetVoltage(0, static_cast<unsigned char>(values[0]));
  SetVoltage(1, static_cast<unsigned char>(values[1]));
  SetVoltageAdjustStatus(static_cast<unsigned char>(values[2]));
}
