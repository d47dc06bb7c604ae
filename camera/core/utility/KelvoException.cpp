/*
 * Carries an error text and code by value in a fixed buffer, so copying an exception allocates
 * nothing, and turns math error reports into such exceptions.
 */
#include "KelvoException.h"

#include <cstring>

TKelvoException::TKelvoException(const char* text, int code) : mText(), mCode(code) {
  if (text != nullptr) std::strncpy(mText, text, kMaxText);
  // strncpy leaves a text of 256 characters or more unterminated; one of 300 keeps its first 256.
  mText[kMaxText] = '\0';
}

TKelvoException::TKelvoException(const TKelvoException& other) : mCode(other.mCode) {
  std::memcpy(mText, other.mText, sizeof mText);
}

TKelvoException& TKelvoException::operator=(const TKelvoException& other) {
  if (this != &other) {
    std::memcpy(mText, other.mText, sizeof mText);
    mCode = other.mCode;
  }
  return *this;
}

TKelvoException::~TKelvoException() = default;

int TKelvoException::HandleMathError(__exception* error) {
  // Stays in use only for a null report; an unlisted type such as 6 gives "Math Exception".
  const char* text = "Unknown Math Exception\n";
  if (error != nullptr) {
    switch (error->type) {
      case 1: text = "Domain Error\n"; break;
      case 2: text = "Singularity Error\n"; break;
      case 3: text = "Overflow Error\n"; break;
      case 4: text = "Underflow Error\n"; break;
      case 5: text = "Total Loss of Signififcant Digits Error\n"; break;
      default: text = "Math Exception\n"; break;
    }
  }
  throw TKelvoException(text, 103);
}
