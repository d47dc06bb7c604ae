/*
 * Answers feature questions by looking for known model numbers anywhere inside the stored head
 * name, so an empty name has none of the features.
 */
#include "BrevanCapabilities.h"

#include <cstring>

void TBrevanCapabilities::SetHeadModel(const char* model) {
  // Clearing the whole buffer first supplies the terminating zero that strncpy omits when it cuts
  // a long name.
  std::memset(mHeadModel, 0, sizeof mHeadModel);
  if (model != nullptr) std::strncpy(mHeadModel, model, kModelLength - 1);
}

// The list must end with a null pointer, which stops the loop.
bool TBrevanCapabilities::HasAny(const char* const* numbers) const {
  for (; *numbers != nullptr; ++numbers)
    if (std::strstr(mHeadModel, *numbers) != nullptr) return true;
  return false;
}

bool TBrevanCapabilities::IsEMGainAvailable() const {
  static const char* const kModels[] = {"413", "352", "627", "330", "331", "318", nullptr};
  return HasAny(kModels);
}

bool TBrevanCapabilities::IsConvAmpAvailable() const {
  static const char* const kModels[] = {"413", "352", "627", "330", "331", nullptr};
  return HasAny(kModels);
}

bool TBrevanCapabilities::IsFTAvailable() const {
  static const char* const kModels[] = {"413", "352", "627", "476", "318", nullptr};
  return HasAny(kModels);
}

bool TBrevanCapabilities::IsHighCapacityGainAvailable() const {
  static const char* const kModels[] = {"762", "758", nullptr};
  return HasAny(kModels);
}
