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

namespace {

// How one defective binned column k is repaired in every row: from the
// pixel `left` columns to its left, `right` columns to its right, or the
// mean of both.
struct Repair {
  std::size_t k;
  std::size_t left;
  std::size_t right;
  enum Source { FromRight, FromLeft, Mean } source;
};

template <typename T>
void RepairColumn(T* data, std::size_t pixels, std::size_t stride, const Repair& r) {
  for (std::size_t p = r.k; p < pixels; p += stride) {
    switch (r.source) {
      case Repair::FromRight: data[p] = p + r.right < pixels ? data[p + r.right] : T{0}; break;
      case Repair::FromLeft: data[p] = p >= r.left ? data[p - r.left] : T{0}; break;
      case Repair::Mean:
        // A last row cut short has no right neighbour to read.
        if (p + r.right < pixels)
          data[p] = static_cast<T>((static_cast<std::uint32_t>(data[p - r.left]) +
                                    static_cast<std::uint32_t>(data[p + r.right])) / 2);
        break;
    }
  }
}

}  // namespace

template <typename T>
int DudColumnCorrector::interpolate(T* data, const int* columns, int numberOfPixels, const TSubImage& area) const {
  const int count = entries();
  const int hbin = area.horizontal_bin;
  if (data == nullptr || columns == nullptr || count == 0 || hbin < 1 || numberOfPixels <= 0) return 0;
  const int w = (area.right - area.left + 1) / hbin;
  if (w <= 0) return 0;
  const std::size_t pixels = static_cast<std::size_t>(numberOfPixels);
  const std::size_t stride = static_cast<std::size_t>(w);

  Repair plan[kMaxDefects];
  int planned = 0;
  // Every repair reads good columns of its own row only, so the rows can be
  // repaired one after the other; a repair that has to reach into the next
  // row keeps the column-by-column order instead.
  bool rowByRow = !mDummyDefectData;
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
    auto binnedHasDefect = [&](int column) { return Contains(columns, count, area.left + column * hbin, hbin); };
    int nl = 0;
    while (k - nl >= 0 && binnedHasDefect(k - nl)) ++nl;
    int nr = 0;
    while (k + nr < w && binnedHasDefect(k + nr)) ++nr;
    nl = std::max(nl, 1);
    nr = std::max(nr, 1);
    Repair r{static_cast<std::size_t>(k), static_cast<std::size_t>(nl), static_cast<std::size_t>(nr), Repair::Mean};
    if (nl > k) {
      r.source = Repair::FromRight;
      if (k + nr >= w) rowByRow = false;
    } else if (nr > kr) {
      r.source = Repair::FromLeft;
    }
    plan[planned++] = r;
  }
  if (rowByRow) {
    for (std::size_t row = 0; row < pixels; row += stride) {
      T* line = data + row;
      const std::size_t inRow = std::min(stride, pixels - row);
      for (int i = 0; i < planned; ++i) {
        const Repair& r = plan[i];
        if (r.k >= inRow) continue;
        const std::size_t p = row + r.k;
        switch (r.source) {
          case Repair::FromRight: line[r.k] = p + r.right < pixels ? line[r.k + r.right] : T{0}; break;
          case Repair::FromLeft: line[r.k] = line[r.k - r.left]; break;
          case Repair::Mean:
            if (p + r.right < pixels)
              line[r.k] = static_cast<T>((static_cast<std::uint32_t>(line[r.k - r.left]) +
                                          static_cast<std::uint32_t>(line[r.k + r.right])) / 2);
            break;
        }
      }
    }
  } else {
    for (int i = 0; i < planned; ++i) RepairColumn(data, pixels, stride, plan[i]);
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
