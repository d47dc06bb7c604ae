// Tolerant floating-point comparison, rounding and clamping.
#ifndef KELVO_CORE_KELVOMATH_H
#define KELVO_CORE_KELVOMATH_H

#include <cstdint>

namespace KelvoUtility {

class TKelvoMath {
 public:
  static bool IsZero(double x);
  static bool IsZero(float x);
  static bool Equals(double a, double b);
  static bool Equals(float a, float b);
  // False for a zero divisor.
  static bool IsModulusZero(int a, int b);
  static bool IsModulusZero(double a, double b);
  static bool IsNotWholeNumber(double x);

  // x + 0.5 truncated toward zero.
  static long long Round2Int(float x);
  static long long Round2Int(double x);
  // x truncated toward zero; values outside the target's range are clamped
  // to its ends, not-a-number gives 0 (a float converted to an integer it
  // does not fit is undefined). These are the one saturating conversion of
  // each type: code that needs one calls them, not a copy of its own.
  static int Cast2Int(double x);
  static unsigned int Cast2UInt(double x);
  static int64_t Cast2Int64(double x);
  static uint64_t Cast2UInt64(double x);

  template <typename T>
  static T keepWithinMinMax(T value, T min, T max) {
    if (value > max) return max;
    if (value < min) return min;
    return value;
  }

  // Rounds to digits decimal places, halves away from zero.
  static double RoundDouble(double x, int digits);
  // Smallest multiple of the larger that the smaller divides; 0 (refused)
  // when either is 0 or the multiple does not fit an int.
  static int GetLowestCommonMultiple(int a, int b);

  template <typename T>
  static void SetHighestAndLowestNumber(T a, T b, T& high, T& low) {
    if (a > b) {
      high = a;
      low = b;
    } else {
      high = b;
      low = a;
    }
  }
};

}  // namespace KelvoUtility

#endif
