#include "SequencerText.h"

namespace KelvoSequencerText {

namespace {
constexpr std::ptrdiff_t kFieldWidth = 8;
constexpr std::ptrdiff_t kFieldStep = 9;  // the digits and their separator
}  // namespace

bool IsComment(const char* begin, const char* end) { return begin < end && *begin == '/'; }

bool IsNegative(const char* begin, const char* end) {
  const char* p = begin;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  if (p >= end || *p != '-') return false;
  // atoi's value is negative when a non-zero digit follows the sign; the
  // digits are not converted, so a long number cannot overflow here.
  for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
    if (*p != '0') return true;
  return false;
}

void RowBytes(const char* begin, const char* end, std::vector<unsigned char>& out) {
  const std::ptrdiff_t length = end - begin;
  std::ptrdiff_t q = -1;
  for (std::ptrdiff_t i = 0; i + 1 < length; ++i) {
    if (begin[i] == ' ' && begin[i + 1] == ' ') {
      q = i;
      break;
    }
  }
  if (q < 0) return;
  // A field at column p is taken while p + 8 < q + 2: its digits lie before
  // the double space's second character, inside the line.
  for (std::ptrdiff_t p = 0; p + kFieldWidth < q + 2; p += kFieldStep) {
    unsigned char byte = 0;
    for (std::ptrdiff_t b = 0; b < kFieldWidth; ++b) byte = static_cast<unsigned char>((byte << 1) | (begin[p + b] == '1'));
    out.push_back(byte);
  }
}

bool ParseArea(const char* text, std::size_t capacity, std::vector<unsigned char>& out) {
  out.clear();
  bool fits = true;
  ForEachRow(text, kEndAtNegative, [&](const std::vector<unsigned char>& bytes) {
    if (bytes.size() > capacity - out.size()) {
      fits = false;
      return false;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  });
  return fits;
}

}  // namespace KelvoSequencerText
