/*
 * Sets an enumerated feature by its string, or by position among its available or implemented
 * entries. CheckAndSet refuses with a code before anything is set; SetNth sets nothing when n is
 * negative or too large.
 */
#include "ktcore.h"

int TEnumeratedFeature::CheckAndSet(const std::wstring& value) {
  if (!IsImplemented()) return Refuse(2);
  if (IsReadOnly()) return Refuse(3);
  if (!IsWritable()) return Refuse(4);
  for (int index = 0; index < Count(); ++index) {
    if (GetString(index) != value) {
      continue;
    }
    // The first entry with this string decides; a later duplicate is not tried.
    if (!IsIndexImplemented(index)) return Refuse(7);
    if (!IsIndexAvailable(index)) return Refuse(6);
    return Set(std::wstring(value));
  }
  return Refuse(1);
}

namespace {

template <typename Predicate>
void SetNth(TEnumeratedFeature& feature, int n, Predicate chosen) {
  if (n < 0) {
    return;
  }
  for (int index = 0; index < feature.Count(); ++index) {
    if (!chosen(index)) {
      continue;
    }
    if (n == 0) {
      feature.Set(index);
      return;
    }
    // With indices 0, 2 and 3 chosen and n = 1, index 0 lowers n to 0 and index 2 is set.
    --n;
  }
}

}  // namespace

void TEnumeratedFeature::SetFromAvailable(int n) {
  SetNth(*this, n, [this](int index) { return IsIndexAvailable(index); });
}

void TEnumeratedFeature::SetFromImplmented(int n) {
  SetNth(*this, n, [this](int index) { return IsIndexImplemented(index); });
}
