/*
 * Builds whole replies from the single bytes a transport delivers and brings two kinds of failure
 * to one set of result codes. GetResponse adds line after line to the response and tests the sum
 * after each, while one start tick, handed down to ReadString, limits the whole wait. Transport
 * statuses go through TranslateError and the unit's own error tails through TranslateStringError.
 */
#include "PexarControl.h"

#include "KelvoMisc.h"
#include "KelvoPlatformEmulation.h"

bool TPexarControl::ReplyLimitPassed(uint32_t startTick) {
  // The limit itself is still allowed: 120000 ms has not passed it, 120001 has.
  return static_cast<uint32_t>(GetTickCount() - startTick) > PEXAR_REPLY_LIMIT_MS;
}

unsigned TPexarControl::ReadChar(char& c) {
  unsigned received = 0;
  // The count is not tested because the bus transport reports 0 bytes for a lone CR, although it
  // has stored the CR in c.
  unsigned status = Read(&c, 1, &received);
  return status == 0 ? PEXAR_SUCCESS : TranslateError(status);
}

unsigned TPexarControl::ReadString(std::string& line, uint32_t startTick) {
  line.clear();
  for (;;) {
    char c = 0;
    unsigned code = ReadChar(c);
    if (code != PEXAR_SUCCESS) return code;
    if (c == PEXAR_LINE_END) return PEXAR_SUCCESS;
    line.push_back(c);
    if (ReplyLimitPassed(startTick)) return PEXAR_IO_ERROR;
  }
}

unsigned TPexarControl::ReadAndAppendString(std::string& response, uint32_t startTick) {
  std::string line;
  unsigned code = ReadString(line, startTick);
  if (code == PEXAR_SUCCESS && !line.empty()) response += line;
  return code;
}

unsigned TPexarControl::GetResponse(std::string& response) {
  response.clear();
  const uint32_t start = GetTickCount();
  for (;;) {
    // The malformed test needs the new line alone, while the OK and error tests look at all lines
    // joined.
    const size_t lineStart = response.size();
    unsigned code = ReadAndAppendString(response, start);
    if (code != PEXAR_SUCCESS) return code;
    if (CheckForOK(response)) {
      // Lines "500.0" and "OK" join to "500.0OK", and the caller gets "500.0".
      response.erase(response.size() - 2);
      return PEXAR_SUCCESS;
    }
    unsigned errorCode = 0;
    // The tail stays in the response here. "Kelvo_E14" translates to success, so a successful
    // reply can still end in that text.
    if (CheckForError(response, errorCode)) return errorCode;
    // The unit ends its answer with this line and says nothing more: waiting
    // for an end that never comes would block the caller for the whole limit.
    if (IsMalformedErrorLine(response.substr(lineStart))) return PEXAR_UNKNOWN_ERROR;
    if (ReplyLimitPassed(start)) return PEXAR_IO_ERROR;
    KelvoUtility::TKelvoMisc::Sleep(1);
  }
}

unsigned TPexarControl::WriteString(const std::string& text) {
  unsigned written = 0;
  // Write takes a pointer to non-const data, hence the copy. Nothing is appended, so the text has
  // to bring its own line end.
  std::string copy = text;
  unsigned status = Write(copy.data(), static_cast<unsigned>(copy.size()), &written);
  return status == 0 ? PEXAR_SUCCESS : TranslateError(status);
}

bool TPexarControl::CheckForOK(const std::string& response) {
  return response.size() >= 2 && response.compare(response.size() - 2, 2, "OK") == 0;
}

bool TPexarControl::CheckForError(const std::string& response, unsigned& code) {
  if (response.size() < 3) return false;
  // The longer tail keeps the prefix for the table lookup: "Kelvo_E13" cut to "E13" would match no
  // entry and become an unknown error.
  const size_t n = response.find("Kelvo_E") != std::string::npos ? 9 : 3;
  // A maker-prefixed tail still arriving: not an error yet, reading goes on.
  if (response.size() < n) return false;
  const std::string tail = response.substr(response.size() - n);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (tail[n - 3] != 'E' || !digit(tail[n - 2]) || !digit(tail[n - 1])) return false;
  code = TranslateStringError(tail);
  return true;
}

bool TPexarControl::IsMalformedErrorLine(const std::string& line) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // One digit is enough because GetResponse runs CheckForError first. "E05" has this shape too, so
  // swapping the two tests would turn it into an unknown error.
  const bool plain = line.size() == 3 && line[0] == 'E' && digit(line[1]);
  const bool maker = line.size() == 9 && line.compare(0, 7, "Kelvo_E") == 0 && digit(line[7]);
  return plain || maker;
}

unsigned TPexarControl::TranslateError(unsigned status) {
  // The two numberings part after 5: status 8 becomes code 7, and status 7 has no case and becomes
  // 1.
  switch (status) {
    case 0: return PEXAR_SUCCESS;
    case 2: return PEXAR_DEVICE_NOT_FOUND;
    case 3: return PEXAR_DEVICE_NOT_OPEN;
    case 4: return PEXAR_IO_ERROR;
    case 5: return PEXAR_OUT_OF_MEMORY;
    case 6:
    case 16: return PEXAR_INVALID_PARAMETER;
    case 8:
    case 9:
    case 10: return PEXAR_ILLEGAL_ACCESS;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return PEXAR_EEPROM_ERROR;
    case 17: return PEXAR_NOT_SUPPORTED;
    default: return PEXAR_UNKNOWN_ERROR;
  }
}

unsigned TPexarControl::TranslateStringError(const std::string& tail) {
  struct Entry {
    const char* tail;
    unsigned code;
  };
  static const Entry kTable[] = {
      {"E00", PEXAR_DEVICE_NOT_FOUND},   {"E05", PEXAR_DEVICE_NOT_FOUND},    {"E09", PEXAR_DEVICE_NOT_FOUND},
      {"E12", PEXAR_DEVICE_NOT_FOUND},   {"E03", PEXAR_INVALID_PARAMETER},   {"E06", PEXAR_INVALID_PARAMETER},
      {"E07", PEXAR_INVALID_PARAMETER},  {"E08", PEXAR_INVALID_PARAMETER},   {"E02", PEXAR_EEPROM_ERROR},
      {"E10", PEXAR_COARSE_TURRET_ERROR}, {"E11", PEXAR_FINE_TURRET_ERROR},  {"E01", PEXAR_ILLEGAL_COMMAND},
      {"Kelvo_E13", PEXAR_MAKER_ERROR_13}, {"Kelvo_E14", PEXAR_SUCCESS},
  };
  // The whole tail has to match, so "E04", which has no entry, gives the unknown error.
  for (const Entry& entry : kTable)
    if (tail == entry.tail) return entry.code;
  return PEXAR_UNKNOWN_ERROR;
}
