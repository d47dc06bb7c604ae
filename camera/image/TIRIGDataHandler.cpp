/*
 * Keeps one 16-byte time code per frame, converts the codes to hex text and back, and decodes a
 * code into a readable date. SetSeriesLength has to come first: it sizes mCodes, and the setters
 * ignore frames beyond that length. Text travels through mAllHex, which is both the result of
 * GetAllIRIGDataAsHex and the input of ParseIRIGData. The text getters return pointers into
 * mAllHex or mFrameHex, so a result lasts only until that string next changes.
 */
#include "TIRIGDataHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

TIRIGDataHandler& TIRIGDataHandler::operator=(const TIRIGDataHandler& other) {
  if (this == &other) return *this;
  // The length goes first because SetSeriesLength may clear the codes and the text, which the two
  // copies below then fill.
  SetSeriesLength(other.mSeriesLength);
  mCodes = other.mCodes;
  mAllHex = other.mAllHex;
  return *this;
}

void TIRIGDataHandler::SetSeriesLength(int length) {
  if (length == mSeriesLength) return;
  // Clearing before the resize is what zeroes the codes, since resize alone would keep the
  // elements already there. A length of 0 or less leaves no storage, and isInRange then refuses
  // each frame.
  mCodes.clear();
  mAllHex.clear();
  mFrameHex.clear();
  if (length > 0) mCodes.resize(static_cast<std::size_t>(length));
  mSeriesLength = length;
}

void TIRIGDataHandler::SetIRIGData(int frame, const unsigned char* code) {
  if (!isInRange(frame) || !code) return;
  std::memcpy(mCodes[static_cast<std::size_t>(frame)].data, code, TIRIGDataArray::cmLength);
}

TIRIGDataArray TIRIGDataHandler::GetIRIGData(int frame) const {
  if (!isInRange(frame)) return TIRIGDataArray();
  return mCodes[static_cast<std::size_t>(frame)];
}

void TIRIGDataHandler::AppendFrameHex(std::string& text, const TIRIGDataArray& code) {
  char byte[8];
  for (unsigned char b : code.data) {
    std::snprintf(byte, sizeof byte, "%x,", static_cast<unsigned int>(b));
    text += byte;
  }
  // This closing field is the seventeenth of a frame. The reader stops after 16 bytes and so
  // passes over it.
  text += "0,|";
}

const char* TIRIGDataHandler::GetAllIRIGDataAsHex() {
  mAllHex.clear();
  for (int i = 0; i < mSeriesLength; ++i) AppendFrameHex(mAllHex, mCodes[static_cast<std::size_t>(i)]);
  return mAllHex.c_str();
}

const char* TIRIGDataHandler::GetFrameIRIGDataAsHex(int frame) {
  mFrameHex.clear();
  if (isInRange(frame)) AppendFrameHex(mFrameHex, mCodes[static_cast<std::size_t>(frame)]);
  return mFrameHex.c_str();
}

void TIRIGDataHandler::SetAllIRIGDataAsHex(const char* text) {
  if (mSeriesLength <= 0 || !text) return;
  mAllHex = text;
  ParseIRIGData();
}

void TIRIGDataHandler::ParseIRIGData() {
  int frame = 0;
  std::size_t start = 0;
  const std::string& text = mAllHex;
  while (start <= text.size() && frame < mSeriesLength) {
    std::size_t end = text.find('|', start);
    if (end == std::string::npos) end = text.size();
    // An empty piece uses up no frame number, so the "|" that ends the last frame adds nothing.
    // With fewer pieces than frames the remaining frames keep their codes, and surplus pieces are
    // not read.
    if (end > start) {
      const std::string piece = text.substr(start, end - start);
      unsigned char code[TIRIGDataArray::cmLength];
      GetIRIGFrameFromHex(piece.c_str(), code);
      SetIRIGData(frame++, code);
    }
    start = end + 1;
  }
}

void TIRIGDataHandler::GetIRIGFrameFromHex(const char* frameText, unsigned char* code) {
  // Bytes the text does not supply stay 0. The caller's buffer must hold cmLength bytes.
  std::memset(code, 0, TIRIGDataArray::cmLength);
  if (!frameText) return;
  const std::string text(frameText);
  int n = 0;
  std::size_t start = 0;
  while (start <= text.size() && n < TIRIGDataArray::cmLength) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) code[n++] = HexToByte(text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

unsigned char TIRIGDataHandler::HexToByte(const char* text) {
  unsigned int value = 0;
  for (const char* p = text; p && *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      break;
    }
    // Just the low byte of the result survives: "1f" gives 31 and "123" gives 0x23. The mask keeps
    // a long run of digits from growing the value.
    value = ((value << 4) | static_cast<unsigned int>(digit)) & 0xFFFFu;
  }
  return static_cast<unsigned char>(value & 0xFFu);
}

namespace {

// Bits of a code numbered from 0, byte by byte, least significant bit first.
int Bit(const unsigned char* code, int bit) { return (code[bit / 8] >> (bit % 8)) & 1; }

// Adds the weights of the set bits, which reads decimal digits spread over a code. With the
// seconds table, bits 1, 2, 3 and 6 set give 1 + 2 + 4 + 10 = 17.
int Weighted(const unsigned char* code, std::initializer_list<std::pair<int, int>> bits) {
  int value = 0;
  for (const auto& b : bits) value += Bit(code, b.first) * b.second;
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day of the week (0 Sunday) of a Gregorian date, month and day 1-based.
int Weekday(int year, int month, int day) {
  static const int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1 March 2038 the sum is 2038 + 509 - 20 + 5 + 2 + 1 = 2535, and 2535 % 7 = 1, a Monday.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7;
}

}  // namespace

void TIRIGDataHandler::DaysToMonths(int* day, int* month, int year) {
  if (!day || !month) return;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int remaining = *day;
  int m = 0;
  // Takes off whole months until the rest fits. Day 60 leaves 29 after January, which is 29
  // February in a leap year and otherwise 1 March. The loop stops at December, so any excess days
  // stay there.
  for (; m < 11; ++m) {
    const int length = kDays[m] + ((m == 1 && IsLeapYear(year)) ? 1 : 0);
    if (remaining <= length) break;
    remaining -= length;
  }
  *day = remaining;
  *month = m + 1;
}

void TIRIGDataHandler::GetTranslatedIRIGData(char* destination, int frame) const {
  if (!destination || !isInRange(frame)) return;
  destination[0] = '\0';
  const unsigned char* code = mCodes[static_cast<std::size_t>(frame)].data;
  const int seconds = Weighted(code, {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {6, 10}, {7, 20}, {8, 40}});
  const int minutes = Weighted(code, {{10, 1}, {11, 2}, {12, 4}, {13, 8}, {15, 10}, {16, 20}, {17, 40}});
  const int hours = Weighted(code, {{20, 1}, {21, 2}, {22, 4}, {23, 8}, {25, 10}, {26, 20}});
  int day = Weighted(code, {{30, 1}, {31, 2}, {32, 4}, {33, 8}, {35, 10}, {36, 20}, {37, 40}, {38, 80}, {40, 100},
                            {41, 200}});
  const int year = Weighted(code, {{50, 1}, {51, 2}, {52, 4}, {53, 8}, {55, 10}, {56, 20}, {57, 40}, {58, 80}});
  if (seconds == 0 && minutes == 0 && hours == 0 && day == 0 && year == 0) return;

  int month = 0;
  DaysToMonths(&day, &month, 2000 + year);
  std::tm t{};
  t.tm_sec = seconds;
  t.tm_min = minutes;
  t.tm_hour = hours;
  t.tm_mday = day;
  t.tm_mon = month - 1;
  // tm_year counts from 1900, so a code year of 25 becomes 125, meaning 2025.
  t.tm_year = 100 + year;
  t.tm_isdst = -1;
  // Fills in the weekday; a 32-bit time_t ends in 2038, well inside the
  // years a code can carry, so past it the weekday comes from the date.
  if (std::mktime(&t) == static_cast<std::time_t>(-1)) t.tm_wday = Weekday(2000 + year, month, day);

  int fraction = 0;
  for (int i = 0; i < 8; ++i) fraction |= Bit(code, 100 + i) << i;
  long long micro = 0;
  for (int i = 0; i < 20; ++i) micro |= static_cast<long long>(Bit(code, 108 + i)) << i;
  // The first field counts 10 ms steps and the second 10 ns steps. With 37 and 520000 this is 370
  // + 5.2, cut to 375 ms.
  const int milliseconds = static_cast<int>(10.0 * fraction + 10.0 * 1e-6 * static_cast<double>(micro));

  char text[32];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &t);
  // asctime pads the day with a space; strftime's %e does the same.
  char out[64];
  // The first 19 characters end with the seconds, so the milliseconds go in between them and the
  // year.
  std::snprintf(out, sizeof out, "%.19s.%03d%s", text, milliseconds, text + 19);
  const std::size_t n = std::min<std::size_t>(std::strlen(out), 31);
  std::memcpy(destination, out, n);
  destination[n] = '\0';
}
