/*
 * Keeps a text in a fixed buffer and moves it to and from a fixed-size stream record. Setting, the
 * counted constructor and reading all clear first and then go through AddText, which enforces the
 * limit. The buffer has one byte beyond the limit, so a full text is still terminated.
 */
#include "TUserText.h"

#include <algorithm>
#include <cstring>

#include "KmfRecordIO.h"

namespace {
constexpr std::uint32_t kUserTextRecordVersion = KmfRecordIO::Version(1, 2);
}

TUserText::TUserText() { ClearText(); }

TUserText::TUserText(const char* text, unsigned int count) { SetText(text, count); }

TUserText::TUserText(const TUserText& other) : mLength(other.mLength) {
  std::memcpy(mText, other.mText, sizeof mText);
}

TUserText& TUserText::operator=(const TUserText& other) {
  if (this != &other) {
    std::memcpy(mText, other.mText, sizeof mText);
    mLength = other.mLength;
  }
  return *this;
}

int TUserText::ClearText() {
  std::memset(mText, 0, sizeof mText);
  mLength = 0;
  return 0;
}

unsigned int TUserText::AddText(const char* text, unsigned int count) {
  if (!text) return 0;
  // With 2040 bytes held and 20 offered, only 8 are copied.
  const unsigned int n = std::min(cmMaxLength - mLength, count);
  std::memcpy(mText + mLength, text, n);
  mText[mLength + n] = '\0';
  // Recounted up to the first zero: adding the 5 bytes ab, zero, cd to an empty text gives length
  // 2 but returns 5.
  mLength = static_cast<std::uint32_t>(std::strlen(mText));
  return n;
}

unsigned int TUserText::SetText(const char* text, unsigned int count) {
  ClearText();
  return AddText(text, count);
}

unsigned int TUserText::GetText(char* destination, unsigned int size) const {
  if (!destination || size == 0) return 0;
  // Holding hello, a size of 3 yields he and a zero, and returns 3.
  const unsigned int n = std::min(mLength + 1, size);
  std::memcpy(destination, mText, n);
  destination[n - 1] = '\0';
  return n;
}

std::ostream& operator<<(std::ostream& os, const TUserText& text) {
  os << kUserTextRecordVersion << ' ' << TUserText::cmMaxLength << '\n';
  os.write(text.mText, TUserText::cmMaxLength);
  return os;
}

std::istream& operator>>(std::istream& is, TUserText& text) {
  // Cleared before parsing, so a refused record leaves the text empty.
  text.ClearText();
  std::uint32_t version = 0;
  std::int64_t count = 0;
  is >> version >> count;
  if (!is) return is;
  if (count < 0) return KmfRecordIO::Refuse(is);
  // Skips the single newline after the count; the text itself may begin with white space.
  is.get();
  // Only the first 2048 bytes can be kept; a longer text (which no writer
  // produces) is consumed so the record still ends where it says.
  const std::uint64_t kept = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), TUserText::cmMaxLength);
  char buffer[TUserText::cmMaxLength];
  is.read(buffer, static_cast<std::streamsize>(kept));
  if (static_cast<std::uint64_t>(is.gcount()) != kept) return KmfRecordIO::Refuse(is);
  if (!KmfRecordIO::SkipBytes(is, static_cast<std::uint64_t>(count) - kept)) return is;
  text.AddText(buffer, static_cast<unsigned int>(kept));
  return is;
}
