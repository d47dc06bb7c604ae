#include "DudColumnCorrector.h"

#include <algorithm>
#include <cstddef>

DudColumnCorrector dudColumnCorrector;

namespace {
// The test ramp written in place of a defective column with dummy data on.
constexpr std::uint32_t kRampStep = 644;
constexpr std::uint32_t kRampTop = 36863;
}  // namespace

bool DudColumnCorrector::Contains(const int* columns, int count, int start, int width) {
  if (columns == nullptr) return false;
  for (int i = 0; i < count; ++i)
    if (columns[i] >= start && columns[i] <= start + width - 1) return true;
  return false;
}

int DudColumnCorrector::entries() const { return std::clamp(mNoOfDefectEntries, 0, kMaxDefects); }

template <typename T>
int DudColumnCorrector::interpolate(T* data, const int* columns, int numberOfPixels, const TSubImage& area) const {
  const int count = entries();
  const int hbin = area.horizontal_bin;
  if (data == nullptr || columns == nullptr || count == 0 || hbin < 1 || numberOfPixels <= 0) return 0;
  const int w = (area.right - area.left + 1) / hbin;
  if (w <= 0) return 0;
  const std::size_t pixels = static_cast<std::size_t>(numberOfPixels);
  const std::size_t stride = static_cast<std::size_t>(w);

  for (int i = 0; i < count; ++i) {
    const int d = columns[i];
    if (d < area.left || d > area.right) continue;
    const int k = (d - area.left) / hbin;
    const int kr = (area.right - d) / hbin;
    if (mDummyDefectData) {
      std::uint32_t ramp = 0;
      for (std::size_t p = static_cast<std::size_t>(k); p < pixels; p += stride) {
        data[p] = static_cast<T>(ramp);
        ramp += kRampStep;
        if (ramp > kRampTop) ramp = 0;
      }
      continue;
    }
    // Runs of binned columns that hold a listed column, from k outwards.
    auto binnedHasDefect = [&](int column) {
      return Contains(columns, count, area.left + column * hbin, hbin);
    };
    int nl = 0;
    while (k - nl >= 0 && binnedHasDefect(k - nl)) ++nl;
    int nr = 0;
    while (k + nr < w && binnedHasDefect(k + nr)) ++nr;
    nl = std::max(nl, 1);
    nr = std::max(nr, 1);

    for (std::size_t p = static_cast<std::size_t>(k); p < pixels; p += stride) {
      const std::size_t left = p - static_cast<std::size_t>(nl);   // valid when p >= nl
      const std::size_t right = p + static_cast<std::size_t>(nr);
      if (nl > k)
        data[p] = right < pixels ? data[right] : T{0};
      else if (nr > kr)
        data[p] = p >= static_cast<std::size_t>(nl) ? data[left] : T{0};
      else
        data[p] = static_cast<T>((static_cast<std::uint32_t>(data[left]) + static_cast<std::uint32_t>(data[right])) / 2);
    }
  }
  return 0;
}

template <typename T>
int DudColumnCorrector::interpolateMirrored(T* data, const int* columns, int numberOfPixels, const TSubImage& area,
                                            int sensorWidth) const {
  if (!mFlippedByAmplifier || columns == nullptr) return interpolate(data, columns, numberOfPixels, area);
  int mirrored[kMaxDefects];
  const int count = entries();
  for (int i = 0; i < count; ++i) mirrored[i] = sensorWidth - columns[i] + 1;
  return interpolate(data, mirrored, numberOfPixels, area);
}

int DudColumnCorrector::InterpolateSensorDefectsWithAmplifier(std::uint16_t* data, const int* columns,
                                                              int numberOfPixels, const TSubImage& area,
                                                              int sensorWidth) const {
  return interpolateMirrored(data, columns, numberOfPixels, area, sensorWidth);
}

int DudColumnCorrector::InterpolateSensorDefectsWithAmplifier(std::uint32_t* data, const int* columns,
                                                              int numberOfPixels, const TSubImage& area,
                                                              int sensorWidth) const {
  return interpolateMirrored(data, columns, numberOfPixels, area, sensorWidth);
}

int DudColumnCorrector::InterpolateSensorDefects(std::uint16_t* data, const int* columns, int numberOfPixels,
                                                 const TSubImage& area) const {
  return interpolate(data, columns, numberOfPixels, area);
}

int DudColumnCorrector::InterpolateSensorDefects(std::uint32_t* data, const int* columns, int numberOfPixels,
                                                 const TSubImage& area) const {
  return interpolate(data, columns, numberOfPixels, area);
}
