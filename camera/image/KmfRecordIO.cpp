/*
 * Moves text and lengths from a stream into fixed-size fields owned by the caller, with the
 * stream's failbit as the shared error signal. A reader that refuses sets it through Refuse, so
 * the reads chained after it stop as well. Text fields are left terminated whenever their capacity
 * is above zero.
 */
#include "KmfRecordIO.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KmfRecordIO {

std::istream& Refuse(std::istream& is) {
  is.setstate(std::ios::failbit);
  return is;
}

bool RemainingBytes(std::istream& is, std::uint64_t& remaining) {
  const std::streampos pos = is.tellg();
  if (pos == std::streampos(-1)) return false;
  is.seekg(0, std::ios::end);
  const std::streampos end = is.tellg();
  // Goes back before the checks, so a successful call leaves the read position where it was.
  is.seekg(pos);
  if (!is || end == std::streampos(-1) || end < pos) return false;
  remaining = static_cast<std::uint64_t>(end - pos);
  return true;
}

bool ReadCountedText(std::istream& is, std::int64_t length, char* field, std::size_t capacity) {
  if (capacity == 0) return false;
  field[0] = '\0';
  if (length < 0 || static_cast<std::uint64_t>(length) >= capacity) {
    Refuse(is);
    return false;
  }
  is.read(field, static_cast<std::streamsize>(length));
  if (is.gcount() != static_cast<std::streamsize>(length)) {
    field[0] = '\0';
    Refuse(is);
    return false;
  }
  field[length] = '\0';
  return true;
}

void ReadDelimitedText(std::istream& is, char* field, std::size_t capacity) {
  std::size_t n = 0;
  for (;;) {
    const int c = is.peek();
    if (c == std::char_traits<char>::eof() || c == '\n' || c == ' ') break;
    is.get();
    // One byte stays reserved for the terminator: with a capacity of 4, "abcdef" is stored as
    // "abc".
    if (n + 1 < capacity) field[n++] = static_cast<char>(c);
  }
  if (capacity != 0) field[n] = '\0';
}

bool SkipBytes(std::istream& is, std::uint64_t count) {
  constexpr std::uint64_t kStep = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());
  while (count > 0 && is) {
    const std::uint64_t step = std::min(count, kStep);
    is.ignore(static_cast<std::streamsize>(step));
    // At the end of the stream ignore sets only eofbit, so the shortfall has to be found from
    // gcount.
    if (static_cast<std::uint64_t>(is.gcount()) != step) return static_cast<bool>(Refuse(is));
    count -= step;
  }
  return static_cast<bool>(is);
}

void CopyText(char* field, std::size_t capacity, const char* text) {
  if (capacity == 0) return;
  if (!text) text = "";
  const std::size_t n = std::min(std::strlen(text), capacity - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace KmfRecordIO
