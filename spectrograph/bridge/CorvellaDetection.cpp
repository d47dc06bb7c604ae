/*
 * Recognises a spectrograph by reading five registers one at a time and comparing the bytes with a
 * fixed name, ignoring letter case.
 */
#include "CorvellaDetection.h"

#include "KelvoPlatformEmulation.h"

namespace {
constexpr unsigned char kIdentityDevice = 0x68;
constexpr int kIdentityLength = 5;
}  // namespace

bool TCorvellaDetection::Detect(TI2CInterface* bus) {
  if (bus == nullptr) return false;
  char text[kIdentityLength + 1] = "XXXXX";
  for (int r = 1; r <= kIdentityLength; ++r) {
    unsigned char c = 0;
    if (bus->Read(kIdentityDevice, static_cast<unsigned char>(r), &c) != 0) return false;
    text[r - 1] = static_cast<char>(c);
  }
  return stricmp(text, "kelvo") == 0;
}
