/*
 * Stateless numeric helpers. The comparisons rest on IsZero with its fixed absolute tolerance, and
 * the conversions test the range before casting, because an out-of-range cast is undefined.
 */
#include "KelvoMath.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace KelvoUtility {

bool TKelvoMath::IsZero(double x) { return std::fabs(x) < DBL_EPSILON; }

bool TKelvoMath::IsZero(float x) { return std::fabs(static_cast<double>(x)) < static_cast<double>(FLT_EPSILON); }

bool TKelvoMath::Equals(double a, double b) { return IsZero(a - b); }

bool TKelvoMath::Equals(float a, float b) { return IsZero(static_cast<float>(a - b)); }

bool TKelvoMath::IsModulusZero(int a, int b) {
  if (b == 0) return false;
  if (b == -1) return true;  // INT_MIN % -1 would trap
  return a % b == 0;
}

// A zero divisor makes fmod return not-a-number, which fails the comparison in IsZero, so the
// answer is false.
bool TKelvoMath::IsModulusZero(double a, double b) { return IsZero(std::fmod(a, b)); }

bool TKelvoMath::IsNotWholeNumber(double x) { return !IsZero(std::fmod(x, 1.0)); }

long long TKelvoMath::Round2Int(float x) { return Round2Int(static_cast<double>(x)); }

long long TKelvoMath::Round2Int(double x) {
  double shifted = x + 0.5;
  // The negated test also catches not-a-number, which therefore gives LLONG_MIN. LLONG_MAX becomes
  // 2^63 as a double, so the strict test below keeps that value out of the cast.
  if (!(shifted > static_cast<double>(LLONG_MIN))) return LLONG_MIN;
  if (!(shifted < static_cast<double>(LLONG_MAX))) return LLONG_MAX;
  return static_cast<long long>(shifted);
}

int TKelvoMath::Cast2Int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

unsigned int TKelvoMath::Cast2UInt(double value) {
  if (!(value > 0.0)) return 0;  // not a number, or nothing above 0
  if (value >= static_cast<double>(UINT_MAX)) return UINT_MAX;
  return static_cast<unsigned int>(value);
}

int64_t TKelvoMath::Cast2Int64(double value) {
  // 2^63 is the first double above the range; -2^63 itself is in it.
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

uint64_t TKelvoMath::Cast2UInt64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;  // 2^64
  return static_cast<uint64_t>(value);
}

// Shifts the wanted digits before the decimal point, rounds by the fraction's size and sign, and
// shifts back: 1.25 with one digit becomes 12.5, then 13, then 1.3; -1.25 gives -1.3.
double TKelvoMath::RoundDouble(double x, int digits) {
  double p = std::pow(10.0, digits);
  double y = x * p;
  double f = y - std::trunc(y);
  if (f > 0) {
    y = f >= 0.5 ? std::ceil(y) : std::floor(y);
  } else if (f < 0) {
    y = f <= -0.5 ? std::floor(y) : std::ceil(y);
  }
  return y / p;
}

int TKelvoMath::GetLowestCommonMultiple(int a, int b) {
  if (a == 0 || b == 0) return 0;
  if (a == b) return a;
  int high;
  int low;
  SetHighestAndLowestNumber(a, b, high, low);
  // The first multiple of high that low divides: high times |low| / gcd.
  // Computed directly, since stepping through the multiples can take 2^31 steps.
  long long h = high < 0 ? -static_cast<long long>(high) : high;
  // Widened before negating, since -INT_MIN does not fit an int.
  long long l = low < 0 ? -static_cast<long long>(low) : low;
  long long x = h, y = l;
  while (y != 0) {
    long long r = x % y;
    x = y;
    y = r;
  }
  // For 6 and 4 the loop leaves x = 2, giving 6 * (4 / 2) = 12. Both factors are at most 2^31 in
  // size, so the product fits a long long. The sign is that of high: -4 and -6 give -12.
  long long multiple = static_cast<long long>(high) * (l / x);
  if (multiple > INT_MAX || multiple < INT_MIN) return 0;
  return static_cast<int>(multiple);
}

}  // namespace KelvoUtility
