#include "CosmicRays.h"

#include <cmath>
#include <limits>

#include "KelvoMath.h"

namespace {

using KelvoUtility::TKelvoMath;

// A replacement value as the pixel type holds it: an int result that the
// pixel type cannot hold takes the nearest value it can.
template <typename Pixel>
Pixel ToPixel(long long value) {
  return TKelvoMath::keepWithinMinMax<long long>(value, std::numeric_limits<Pixel>::lowest(),
                                                  std::numeric_limits<Pixel>::max());
}

template <typename Pixel>
void Remove(Pixel* a, Pixel* b, int count) {
  if (a == nullptr || b == nullptr || count < 1) return;
  // Summed exactly: at most 2^31 pixels of at most 32 bits fit 63 bits, where
  // the pixel type itself would wrap.
  long long sumA = 0, sumB = 0;
  for (int i = 0; i < count; ++i) {
    sumA += a[i];
    sumB += b[i];
  }
  // With either sum 0 there is no ratio to scale one image to the other by;
  // dividing by it would turn every replacement into a division by zero.
  if (sumA == 0 || sumB == 0) return;
  const double r = static_cast<double>(sumA) / static_cast<double>(sumB);
  for (int i = 0; i < count; ++i) {
    const long long e = TKelvoMath::Cast2Int(a[i] * r);
    const long long n = b[i] >= e ? static_cast<long long>(a[i]) : static_cast<long long>(b[i]);
    const double sigma = std::sqrt(std::fabs(25.0 + static_cast<double>(n)));
    if (std::fabs(static_cast<double>(b[i]) - static_cast<double>(e)) <= sigma) continue;
    if (b[i] <= e)
      a[i] = ToPixel<Pixel>(TKelvoMath::Cast2Int(b[i] / r));
    else
      b[i] = ToPixel<Pixel>(e);
  }
}

}  // namespace

void RemoveCosmicRays(int* a, int* b, int count) { Remove(a, b, count); }
void RemoveCosmicRays(unsigned short* a, unsigned short* b, int count) { Remove(a, b, count); }
void RemoveCosmicRays(unsigned int* a, unsigned int* b, int count) { Remove(a, b, count); }
