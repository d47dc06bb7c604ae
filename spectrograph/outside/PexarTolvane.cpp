/*
 * Translates typed calls into named text commands and queries for one unit, and parses the
 * comma-separated answers back into numbers and strings. DoOpen sets up the connection in mCom,
 * finds the system type from the model text, and picks the configuration record model in mEeprom
 * to match. Calls that talk to the open unit return PEXAR_DEVICE_NOT_OPEN while mCom is empty.
 * Some answers are remembered: the grating number in mCurrentGrating, the firmware version for the
 * slit modes, and the gratings and peripherals texts in mCache. Close writes a changed record back
 * before it drops the connection.
 */
#include "PexarTolvane.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KelvoLocale.h"
#include "KelvoPexarCorvellaEeprom.h"
#include "KelvoPexarHaldenEeprom.h"
#include "PexarControlI2C.h"

namespace {

// Parameter texts hold 31 characters, 63 for configuration data.
constexpr size_t kParamsLimit = 32;
constexpr size_t kConfigParamsLimit = 64;
// GetSystemInfoEx cuts the unit's answer to one character less than this before splitting it.
constexpr size_t kInfoLimit = 128;
constexpr unsigned kGratingsExpiryMs = 3000;

// Splits at commas and line feeds; runs of separators count as one.
std::vector<std::string> SplitFields(const std::string& text) {
  // Because empty fields leave no entry, later fields move up: "a,,b" gives two fields, with b at
  // index 1. Code that reads fields by position depends on the unit filling each one.
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == ',' || c == '\n') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field has no separator after it, so it is stored here.
  if (!field.empty()) fields.push_back(field);
  return fields;
}

// Does nothing for a null or zero-sized buffer, which lets callers pass null for outputs they
// don't want. Longer text is cut to size - 1 characters and the result is ended with a zero.
void CopyCutString(char* out, size_t size, const std::string& text) {
  if (out == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Reads a leading number, so "12 steps" gives 12. On failure value keeps what it held.
bool ParseInt(const std::string& text, int& value) { return std::sscanf(text.c_str(), "%d", &value) == 1; }

// GetErrorString uses the result code as the index, so the order of these texts must follow the
// numbering of the codes.
const char* const kErrorTexts[] = {"Success",
                                   "Unknown Error",
                                   "Device Not Found",
                                   "Device Not Open",
                                   "IO Error",
                                   "Out Of Memory",
                                   "Invalid Parameter",
                                   "Illegal Access Error",
                                   "EEPROM Error",
                                   "Command Not Supported",
                                   "Coarse Turret Position Error",
                                   "Fine Turret Position Error",
                                   "Illegal Command"};

}  // namespace

TPexarTolvane::TPexarTolvane(TI2CInterface* bus) : mBus(bus) {}

// A changed record is still written back here, but a failure of that write can't be reported; call
// Close first to learn of it.
TPexarTolvane::~TPexarTolvane() { Close(); }

// Succeeds only if the whole text fits: with a limit of 32, 31 characters pass and 32 are refused.
// On failure out is left unchanged, so a cut parameter can't reach the unit.
bool TPexarTolvane::Format(std::string& out, size_t limit, const char* format, ...) {
  std::vector<char> buffer(limit);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer.data(), limit, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs, without the ending zero, so a value equal to
  // the limit already means a cut text.
  if (n < 0 || static_cast<size_t>(n) >= limit) return false;
  out.assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

// Drops the previous connection and record model before trying the new one, so a failed connection
// leaves the object closed. The new connection is kept only once it has opened and reports itself
// available.
unsigned TPexarTolvane::DoOpen(int index, bool shortTimeouts, bool usbOnly) {
  mCom.reset();
  mEeprom.reset();
  auto com = std::make_unique<TPexarTolvaneCom>(mBus);
  unsigned code = com->Open(index, shortTimeouts, usbOnly);
  if (code != PEXAR_SUCCESS) return code;
  if (!com->IsAvailable()) return PEXAR_DEVICE_NOT_FOUND;
  // The connection must be in place before GetSystemType, because that query goes through mCom.
  // The same query also fills mFirmwareVersion, which the slit mode calls check.
  mCom = std::move(com);
  mSystemType = GetSystemType();
  if (mSystemType == 0) return PEXAR_UNKNOWN_ERROR;
  // Only type 2 has its caches switched on here: the peripherals text with expiry 0, the gratings
  // text with 3000 ms.
  if (mSystemType == 2) {
    mCache.EnableCache(TPexarTolvaneCache::eCachedPeripherals, true, 0);
    mCache.EnableCache(TPexarTolvaneCache::eCachedGratings, true, kGratingsExpiryMs);
  }
  // Type 2 gets its own record model; types 1 and 3 share the other one.
  if (mSystemType == 2)
    mEeprom = std::make_unique<TKelvoPexarHaldenEeprom>(this);
  else
    mEeprom = std::make_unique<TKelvoPexarCorvellaEeprom>(this);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::GetDeviceCount(int& count) {
  // Uses a connection object of its own, so units can be counted while this one is closed. On
  // failure count is left unchanged.
  TPexarTolvaneCom com(mBus);
  int found = 0;
  const unsigned code = TranslateError(com.GetDeviceCount(found));
  if (code == PEXAR_SUCCESS) count = found;
  return code;
}

bool TPexarTolvane::ProbeI2C() { return TPexarControlI2C(mBus).IsAvailable(); }

unsigned TPexarTolvane::RestoreLongTimeouts() {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  return mCom->RestoreLongTimeouts();
}

// The order matters: the EEPROM byte writes and the farewell command need mCom, so both come
// before it is closed and released. A second call finds no connection and returns
// PEXAR_DEVICE_NOT_OPEN.
unsigned TPexarTolvane::Close() {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  // A record the unit did not take stays dirty; the unit is closed all the
  // same, and the caller hears of the lost write-back.
  const unsigned writeBack = mEeprom ? mEeprom->WriteIfDirty() : PEXAR_SUCCESS;
  // Sent to type 2 units only, and its result does not affect the returned code.
  if (mSystemType == 2) mCom->Command("GOODBYE");
  mCom->Close();
  mCom.reset();
  mEeprom.reset();
  return writeBack;
}

// Sorts the unit by digits in its model text: "600" or "400" gives 1, "120" gives 2, and other
// models give 3. A result of 0 means the query failed, which DoOpen treats as an error.
int TPexarTolvane::GetSystemType() {
  char maker[kInfoFieldSize], model[kInfoFieldSize], serial[kInfoFieldSize], fourth[kInfoFieldSize],
      version[kInfoFieldSize];
  if (GetSystemInfoEx(maker, model, serial, fourth, version, kInfoFieldSize) != PEXAR_SUCCESS) return 0;
  if (std::strstr(model, "600") != nullptr || std::strstr(model, "400") != nullptr) return 1;
  if (std::strstr(model, "120") != nullptr) return 2;
  return 3;
}

unsigned TPexarTolvane::GetSystemInfo(char* info, size_t size) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  if (info == nullptr || size == 0) return PEXAR_INVALID_PARAMETER;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("SYSTEMINFO", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  // Hands over the whole unsplit answer, cut to the caller's buffer.
  CopyCutString(info, size, answer);
  return PEXAR_SUCCESS;
}

// Splits the answer into maker, model, serial, fourth and version, in that order. A failed query
// returns before the outputs are cleared, so they then keep their old content; after a successful
// query, fields absent from the answer come back as empty strings. Null outputs are skipped.
unsigned TPexarTolvane::GetSystemInfoEx(char* maker, char* model, char* serial, char* fourth, char* version,
                                        size_t size) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("SYSTEMINFO", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  if (answer.size() >= kInfoLimit) answer.resize(kInfoLimit - 1);
  char* outputs[] = {maker, model, serial, fourth, version};
  for (char* out : outputs) CopyCutString(out, size, "");
  mFirmwareVersion = 0.0f;
  // The C locale makes sscanf take a point as the decimal sign, whatever locale the program runs
  // in.
  KelvoLocale locale("C");
  const std::vector<std::string> fields = SplitFields(answer);
  for (size_t i = 0; i < fields.size() && i < 5; ++i) CopyCutString(outputs[i], size, fields[i]);
  float firmware = 0.0f;
  // The version is read from a fifth field that starts with V: "V2.7" gives 2.7. Without such a
  // field it stays 0, and the slit mode calls then report PEXAR_NOT_SUPPORTED.
  if (fields.size() >= 5 && std::sscanf(fields[4].c_str(), "V%f", &firmware) == 1) mFirmwareVersion = firmware;
  return PEXAR_SUCCESS;
}

// Codes up to 13 pass unchanged; higher ones become PEXAR_UNKNOWN_ERROR.
unsigned TPexarTolvane::TranslateError(unsigned code) { return code <= 13 ? code : PEXAR_UNKNOWN_ERROR; }

char* TPexarTolvane::GetErrorString(unsigned code, char* text) {
  if (text == nullptr) return text;
  // The buffer has no size argument and must hold the longest text, "Coarse Turret Position
  // Error": 28 characters and the ending zero, 29 bytes. A code past the end of the table gives
  // "Unknown Error".
  std::strcpy(text, code < sizeof kErrorTexts / sizeof kErrorTexts[0] ? kErrorTexts[code] : "Unknown Error");
  return text;
}

// Sends a query and reads one number from the answer. The value is written only when the answer
// starts with a number, so callers should give it a sensible start value.
unsigned TPexarTolvane::QueryInt(const char* name, const std::string& params, int& value) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string answer;
  unsigned code = TranslateError(mCom->Query(name, params, answer));
  if (code != PEXAR_SUCCESS) return code;
  ParseInt(answer, value);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::CommandInt(const char* name, int value) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  // A 32-bit number takes at most 11 characters, so it fits the limit and the result of Format
  // needs no check.
  Format(params, kParamsLimit, "%d", value);
  return TranslateError(mCom->Command(name, params));
}

// The same name serves both directions: as a query with an address it reads, as a command with
// "address,value" it writes, as SaveInfo does. The EEPROM byte, integer and float calls below are
// built on this pair.
unsigned TPexarTolvane::GetSaveInfo(int address, int& value) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  Format(params, kParamsLimit, "%d", address);
  return QueryInt("SAVEINFO", params, value);
}

unsigned TPexarTolvane::SaveInfo(int address, int value) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  Format(params, kParamsLimit, "%d,%d", address, value);
  return TranslateError(mCom->Command("SAVEINFO", params));
}

unsigned TPexarTolvane::Position(float& wavelength) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("POSITION", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  KelvoLocale locale("C");
  // An answer that is not a number leaves wavelength as the caller set it.
  std::sscanf(answer.c_str(), "%f", &wavelength);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::MoveTo(float wavelength) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  {
    // The text needs a decimal point, as a comma separates parameters: 500.25 is sent as
    // "500.2500". With four decimals, up to 26 digits fit before the point; a longer number is
    // refused.
    KelvoLocale locale("C");
    // A cut number would move the grating somewhere else.
    if (!Format(params, kParamsLimit, "%.4f", static_cast<double>(wavelength))) return PEXAR_INVALID_PARAMETER;
  }
  return TranslateError(mCom->Command("MOVETO", params));
}

unsigned TPexarTolvane::GratingHome() { return mCom ? TranslateError(mCom->Command("GRATINGHOME")) : PEXAR_DEVICE_NOT_OPEN; }

unsigned TPexarTolvane::GetGrating(int& grating) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  // -1 means that the number is not known yet. Once it is, the unit is no longer asked, and
  // Grating keeps the number up to date.
  if (mCurrentGrating != -1) {
    grating = mCurrentGrating;
    return PEXAR_SUCCESS;
  }
  int value = grating;
  unsigned code = QueryInt("GRATING", "", value);
  if (code == PEXAR_SUCCESS) {
    grating = value;
    mCurrentGrating = value;
  }
  return code;
}

unsigned TPexarTolvane::Grating(int grating) {
  unsigned code = CommandInt("GRATING", grating);
  // Remembered only after the unit has accepted the command; after a failure the earlier number
  // stays.
  if (code == PEXAR_SUCCESS) mCurrentGrating = grating;
  return code;
}

unsigned TPexarTolvane::GetStep(int& step) { return QueryInt("Step", "", step); }
unsigned TPexarTolvane::StepAbs(int step) { return CommandInt("Step_abs", step); }

unsigned TPexarTolvane::GetTotalSteps(unsigned long& steps) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("TOTALSTEPS", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  // Parsed here and not through QueryInt, because the result is an unsigned long.
  std::sscanf(answer.c_str(), "%lu", &steps);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::GetRawGratings(std::string& text) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string cached = mCache.GetCacheValue(TPexarTolvaneCache::eCachedGratings);
  // An empty text counts as not cached, so the unit is asked again.
  if (!cached.empty()) {
    text = cached;
    return PEXAR_SUCCESS;
  }
  std::string answer;
  unsigned code = TranslateError(mCom->Query("GRATINGS", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  mCache.SetCacheValue(TPexarTolvaneCache::eCachedGratings, answer);
  text = answer;
  return PEXAR_SUCCESS;
}

// Fills one entry for each of the gratings the record model allows, so lines and blazes must have
// room for GetMaxNoGratings() entries. Either may be null. Where the answer has too few fields,
// the lines value is 0 and the blaze is empty.
unsigned TPexarTolvane::GetGratings(float* lines, char** blazes, size_t blazeSize) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string text;
  unsigned code = GetRawGratings(text);
  if (code != PEXAR_SUCCESS) return code;
  const std::vector<std::string> fields = SplitFields(text);
  const int maximum = mEeprom ? mEeprom->GetMaxNoGratings() : 0;
  size_t next = 1;  // the first field is a label
  KelvoLocale locale("C");
  // Each grating takes three fields after the leading label: grating 0 reads fields 1 and 2 and
  // skips 3, grating 1 reads 4 and 5 and skips 6. The index moves on even when an output is null,
  // to keep this step.
  for (int g = 0; g < maximum; ++g) {
    float value = 0.0f;
    if (next < fields.size()) std::sscanf(fields[next].c_str(), "%f", &value);
    ++next;
    if (lines != nullptr) lines[g] = value;
    if (blazes != nullptr) CopyCutString(blazes[g], blazeSize, next < fields.size() ? fields[next] : "");
    ++next;
    ++next;  // the grating's label
  }
  return PEXAR_SUCCESS;
}

// Reads three groups of integer, float and integer, so each array needs three elements. Groups
// read before an error stay stored.
unsigned TPexarTolvane::GetEepromInfo(int* first, float* second, int* third) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("EEPROMINFO", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  const std::vector<std::string> fields = SplitFields(answer);
  // Field 0 is skipped, and each group takes four fields, the last one unused. Group 0 covers
  // fields 1 to 4 and group 2 covers 9 to 12, so an answer needs at least 13 fields to succeed.
  size_t next = 1;
  KelvoLocale locale("C");
  for (int i = 0; i < 3; ++i) {
    if (next >= fields.size()) return PEXAR_EEPROM_ERROR;
    std::sscanf(fields[next++].c_str(), "%d", &first[i]);
    if (next >= fields.size()) return PEXAR_EEPROM_ERROR;
    std::sscanf(fields[next++].c_str(), "%f", &second[i]);
    if (next >= fields.size()) return PEXAR_EEPROM_ERROR;
    std::sscanf(fields[next++].c_str(), "%d", &third[i]);
    if (next >= fields.size()) return PEXAR_EEPROM_ERROR;
    ++next;
  }
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::GetExitPort(int& port) { return QueryInt("EXITPORT", "", port); }
unsigned TPexarTolvane::SetExitPort(int port) { return CommandInt("EXITPORT", port); }
unsigned TPexarTolvane::GetEntrancePort(int& port) { return QueryInt("ENTRANCEPORT", "", port); }
unsigned TPexarTolvane::SetEntrancePort(int port) { return CommandInt("ENTRANCEPORT", port); }

// On entry count is the capacity of names, on return the number of names stored. Each buffer must
// hold kPeripheralNameSize bytes. Names beyond the capacity are left out without an error.
unsigned TPexarTolvane::GetPeripherals(char** names, int& count) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string text = mCache.GetCacheValue(TPexarTolvaneCache::eCachedPeripherals);
  if (text.empty()) {
    unsigned code = TranslateError(mCom->Query("PERIPHERAL", "", text));
    if (code != PEXAR_SUCCESS) return code;
    mCache.SetCacheValue(TPexarTolvaneCache::eCachedPeripherals, text);
  }
  int stored = 0;
  for (const std::string& name : SplitFields(text)) {
    if (stored >= count) break;
    CopyCutString(names[stored++], kPeripheralNameSize, name);
  }
  count = stored;
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::SetPeripherals(char** names, int count) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string joined;
  for (int i = 0; i < count; ++i) {
    // Commas go between the names only, the form SplitFields takes apart again: "SI1" and "SO2"
    // become "SI1,SO2".
    if (i > 0) joined += ',';
    joined += names[i];
  }
  mCache.SetCacheValue(TPexarTolvaneCache::eCachedPeripherals, joined);
  return TranslateError(mCom->Command("PERIPHERAL", joined));
}

unsigned TPexarTolvane::GetFilter(int& filter) { return QueryInt("FILTER", "", filter); }
unsigned TPexarTolvane::SetFilter(int filter) { return CommandInt("FILTER", filter); }
unsigned TPexarTolvane::FilterHome() { return mCom ? TranslateError(mCom->Command("FILTERHOME")) : PEXAR_DEVICE_NOT_OPEN; }

unsigned TPexarTolvane::GetFilterMode(char* mode, size_t size) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  if (mode == nullptr || size == 0) return PEXAR_INVALID_PARAMETER;
  std::string answer;
  unsigned code = TranslateError(mCom->Query("FILTER_MODE", "", answer));
  if (code != PEXAR_SUCCESS) return code;
  CopyCutString(mode, size, answer);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::SetFilterMode(const char* mode) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  // A mode text longer than 31 characters is refused, not cut.
  if (mode == nullptr || !Format(params, kParamsLimit, "%s", mode)) return PEXAR_INVALID_PARAMETER;
  return TranslateError(mCom->Command("FILTER_MODE", params));
}

unsigned TPexarTolvane::GetMirrorFocus(int& position) { return QueryInt("FOCUS", "", position); }
unsigned TPexarTolvane::GetFocusMirrorMaxSteps(int& steps) { return QueryInt("FOCUS_TOTALSTEPS", "", steps); }

// The step count is relative, and its sign travels as a separate flag: -25 is sent as "1,25" and
// 25 as "0,25". Zero sends nothing and succeeds, provided the unit is open.
unsigned TPexarTolvane::SetMirrorFocus(int steps) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  if (steps == 0) return PEXAR_SUCCESS;
  std::string params;
  const long magnitude = steps < 0 ? -static_cast<long>(steps) : steps;
  Format(params, kParamsLimit, "%d,%ld", steps < 0 ? 1 : 0, magnitude);
  return TranslateError(mCom->Command("MOVE_FOCUS", params));
}

unsigned TPexarTolvane::FocusMirrorHome() {
  return mCom ? TranslateError(mCom->Command("FOCUS_HOME")) : PEXAR_DEVICE_NOT_OPEN;
}

unsigned TPexarTolvane::GetSlitMode(int slit, char* mode, size_t size) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  // The version is a float, and 2.7 stored as a float is slightly above the double 2.7, so
  // firmware 2.7 itself passes.
  if (static_cast<double>(mFirmwareVersion) < 2.7) return PEXAR_NOT_SUPPORTED;
  if (mode == nullptr || size == 0) return PEXAR_INVALID_PARAMETER;
  std::string params, answer;
  Format(params, kParamsLimit, "%d", slit);
  unsigned code = TranslateError(mCom->Query("SLIT_MODE", params, answer));
  if (code != PEXAR_SUCCESS) return code;
  // Only the first word of the answer is returned: " abc def" gives "abc". A blank answer counts
  // as success and leaves mode unchanged.
  const size_t start = answer.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string::npos) return PEXAR_SUCCESS;
  const size_t end = answer.find_first_of(" \t\r\n\v\f", start);
  CopyCutString(mode, size, answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::SetSlitMode(int slit, const char* mode) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  if (static_cast<double>(mFirmwareVersion) < 2.7) return PEXAR_NOT_SUPPORTED;
  std::string params;
  // The slit number and the comma share the 31 characters, so a one-digit slit leaves 29 for the
  // mode.
  if (mode == nullptr || !Format(params, kParamsLimit, "%d,%s", slit, mode)) return PEXAR_INVALID_PARAMETER;
  return TranslateError(mCom->Command("SLIT_MODE", params));
}

unsigned TPexarTolvane::GetSlitWidth(int slit, int& width) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  Format(params, kParamsLimit, "%d", slit);
  return QueryInt("SLIT_WIDTH", params, width);
}

unsigned TPexarTolvane::SetSlitWidth(int slit, int width) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  // The space after the comma is part of the text sent, unlike in the other two-number commands.
  Format(params, kParamsLimit, "%d, %d", slit, width);
  return TranslateError(mCom->Command("SLIT_WIDTH", params));
}

unsigned TPexarTolvane::SlitHome(int slit) { return CommandInt("SLITHOME", slit); }
unsigned TPexarTolvane::SetPortState(int state) { return CommandInt("PORT_OUTPUT", state); }
unsigned TPexarTolvane::GetPortState(int& state) { return QueryInt("PORT_INPUT", "", state); }

unsigned TPexarTolvane::GetConfigSystemData(int index, std::string& text) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params, answer;
  Format(params, kParamsLimit, "%d", index);
  unsigned code = TranslateError(mCom->Query("CONFIG_SYSTEM_DATA", params, answer));
  if (code == PEXAR_SUCCESS) text = answer;
  return code;
}

unsigned TPexarTolvane::SetConfigSystemData(int index, const std::string& text) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  std::string params;
  // The length is checked as well, because %s stops at a zero character inside text and would send
  // only the part before it. For index 3 and a text of 10 characters the result must have 12. With
  // a one-digit index, up to 61 characters of text fit.
  if (!Format(params, kConfigParamsLimit, "%d,%s", index, text.c_str()) || params.size() != std::to_string(index).size() + 1 + text.size())
    return PEXAR_INVALID_PARAMETER;
  return TranslateError(mCom->Command("CONFIG_SYSTEM_DATA", params));
}

unsigned TPexarTolvane::GetTurret(int& turret) { return QueryInt("TURRET", "", turret); }
unsigned TPexarTolvane::SetTurret(int turret) { return CommandInt("TURRET", turret); }
unsigned TPexarTolvane::GetShutterMode(int& mode) { return QueryInt("SHUTTER_MODE", "", mode); }
unsigned TPexarTolvane::SetShutterMode(int mode) { return CommandInt("SHUTTER_MODE", mode); }

unsigned TPexarTolvane::RawCommand(const char* text, char* reply, size_t size) {
  if (!mCom) return PEXAR_DEVICE_NOT_OPEN;
  // The text goes out as given, with no parameter formatting or length check here.
  return TranslateError(mCom->Basic(text, reply, size));
}

unsigned TPexarTolvane::ResetPosition() {
  float wavelength = 0.0f;
  unsigned code = Position(wavelength);
  // A failed query returns before the move, so the start value is not sent as a target.
  if (code != PEXAR_SUCCESS) return code;
  return MoveTo(wavelength);
}

// Counts how many of the wanted names the unit lists, looking at no more than 16 peripherals. A
// failed query counts as 0.
unsigned TPexarTolvane::CountPeripherals(const char** wanted, unsigned count, bool /*flag*/) {
  constexpr int kCapacity = 16;
  char storage[kCapacity][kPeripheralNameSize];
  char* names[kCapacity];
  for (int i = 0; i < kCapacity; ++i) names[i] = storage[i];
  int found = kCapacity;
  if (GetPeripherals(names, found) != PEXAR_SUCCESS) return 0;
  unsigned sum = 0;
  for (unsigned w = 0; w < count; ++w)
    for (int i = 0; i < found; ++i)
      if (std::strstr(wanted[w], names[i]) != nullptr) {
        // The unit's name is looked for inside the wanted one, so a unit that lists "SI" matches
        // "SI1", while "SI10" does not. An empty name would match everything, but SplitFields
        // never yields one. The break counts each wanted name once, even if the unit lists it
        // twice.
        ++sum;
        break;
      }
  return sum;
}

unsigned TPexarTolvane::GetInputSlitCount() {
  const char* wanted[] = {"SI1", "SI2"};
  return CountPeripherals(wanted, 2, false);
}

unsigned TPexarTolvane::GetOutputSlitCount() {
  const char* wanted[] = {"SO1", "SO2"};
  return CountPeripherals(wanted, 2, false);
}

unsigned TPexarTolvane::ReadEepromByte(int address, unsigned char& value) {
  int read = 0;
  unsigned code = GetSaveInfo(address, read);
  // Only the low eight bits are kept, so an answer of -1 becomes 255.
  if (code == PEXAR_SUCCESS) value = static_cast<unsigned char>(read & 0xFF);
  return code;
}

unsigned TPexarTolvane::WriteEepromByte(int address, unsigned char value) { return SaveInfo(address, value); }

// Reads four bytes, lowest first: 0x78, 0x56, 0x34, 0x12 give 0x12345678. The value is updated
// after each byte, so when a later read fails the bytes already read are in place and the others
// keep the caller's old content.
unsigned TPexarTolvane::ReadEepromInt32(int address, int& value) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
  uint32_t assembled = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    int read = 0;
    unsigned code = GetSaveInfo(address + i, read);
    if (code != PEXAR_SUCCESS) return code;
    assembled = (assembled & ~(0xFFu << (8 * i))) | (static_cast<uint32_t>(read & 0xFF) << (8 * i));
    std::memcpy(bytes, &assembled, sizeof assembled);
  }
  return PEXAR_SUCCESS;
}

// Uses the same byte order as the integer, but value is written only after all four reads have
// succeeded. For 1.0 the bytes are 0x00, 0x00, 0x80, 0x3F.
unsigned TPexarTolvane::ReadEepromFloat(int address, float& value) {
  uint32_t assembled = 0;
  for (int i = 0; i < 4; ++i) {
    int read = 0;
    unsigned code = GetSaveInfo(address + i, read);
    if (code != PEXAR_SUCCESS) return code;
    assembled |= static_cast<uint32_t>(read & 0xFF) << (8 * i);
  }
  std::memcpy(&value, &assembled, sizeof value);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::WriteEepromInt32(int address, int value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first, to match ReadEepromInt32. The write stops at the first error, and the
    // bytes sent before it stay written.
    unsigned code = SaveInfo(address + i, static_cast<int>((bits >> (8 * i)) & 0xFF));
    if (code != PEXAR_SUCCESS) return code;
  }
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvane::WriteEepromFloat(int address, float value) {
  int bits;
  // Copies the bit pattern and not the number: 1.0 is written as 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  return WriteEepromInt32(address, bits);
}

// Splits at the first point: "2.10" gives major 2 and minor 10. Without a point minor is left
// unchanged, as is a part that is not a number. Either pointer may be null.
void TPexarTolvane::GetEepromStructureVersion(const std::string& version, int* major, int* minor) {
  const size_t dot = version.find('.');
  int value = 0;
  if (major != nullptr && ParseInt(version.substr(0, dot), value)) *major = value;
  if (dot != std::string::npos && minor != nullptr && ParseInt(version.substr(dot + 1), value)) *minor = value;
}

// Takes ownership of the model; the one it replaces is destroyed without a write-back from here.
void TPexarTolvane::SetEepromModel(std::unique_ptr<TKelvoPexarEeprom> model) { mEeprom = std::move(model); }

// The record calls from here on go to the record model, which exists only after a successful open
// or SetEepromModel. Without one, those that return a code give PEXAR_DEVICE_NOT_OPEN, the other
// getters a fixed default, and the setters do nothing.
unsigned TPexarTolvane::ReadEeprom() { return mEeprom ? mEeprom->Read() : PEXAR_DEVICE_NOT_OPEN; }
unsigned TPexarTolvane::WriteEeprom() { return mEeprom ? mEeprom->Write() : PEXAR_DEVICE_NOT_OPEN; }
unsigned TPexarTolvane::WriteOpticalParamsToEEPROM(float f, float a, float p) {
  return mEeprom ? mEeprom->WriteOpticalParamsToEEPROM(f, a, p) : PEXAR_DEVICE_NOT_OPEN;
}
unsigned TPexarTolvane::ReadOpticalParamsFromEEPROM(float* f, float* a, float* p) {
  return mEeprom ? mEeprom->ReadOpticalParamsFromEEPROM(f, a, p) : PEXAR_DEVICE_NOT_OPEN;
}
bool TPexarTolvane::GetWaveToStepsEnable() { return mEeprom ? mEeprom->GetWaveToStepsEnable() : false; }
void TPexarTolvane::SetWaveToStepsEnable(unsigned char enable) {
  if (mEeprom) mEeprom->SetWaveToStepsEnable(enable);
}
// The default is 1, not 0, so this value alone does not show that no record model is present.
float TPexarTolvane::GetCurrentWavelength() { return mEeprom ? mEeprom->GetCurrentWavelength() : 1.0f; }
void TPexarTolvane::SetCurrentWavelength(float wavelength) {
  if (mEeprom) mEeprom->SetCurrentWavelength(wavelength);
}
int TPexarTolvane::GetActiveTurretNoOfGratings() { return mEeprom ? mEeprom->GetActiveTurretNoOfGratings() : 1; }
const char* TPexarTolvane::GetActiveTurretGratingBlaze(int g) {
  return mEeprom ? mEeprom->GetActiveTurretGratingBlaze(g) : "";
}
float TPexarTolvane::GetActiveTurretGratingLines(int g) { return mEeprom ? mEeprom->GetActiveTurretGratingLines(g) : 0.0f; }
int TPexarTolvane::GetActiveTurretGratingStart(int g) { return mEeprom ? mEeprom->GetActiveTurretGratingStart(g) : 1; }
int TPexarTolvane::GetActiveTurretGratingOffset(int g) { return mEeprom ? mEeprom->GetActiveTurretGratingOffset(g) : 1; }
// Changes the record model and sends no move from here. The grating strategy calls this with an
// index counted from 0 and then moves to the current wavelength again.
void TPexarTolvane::SetActiveTurretGratingOffset(int g, int offset) {
  if (mEeprom) mEeprom->SetActiveTurretGratingOffset(g, offset);
}

