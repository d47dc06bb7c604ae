/*
 * Removes narrow spikes from delivered images, either within one image or by comparing successive
 * images. RayRemove1 first writes baseline-subtracted rows for the sub-images, then judges pixels
 * against their neighbours' median and their peak width, and bridges a ray with a cubic spline. It
 * reads from a working copy that also receives the repairs, so later pixels are judged against
 * repaired neighbours. RayRemove2 needs no sub-image layout: it scales neighbouring images by
 * their totals and replaces the larger of two values that differ too much. The thresholds come
 * from the shared mFilter, which must not change during a RayRemove1 run.
 */
#include "CosmicRayFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AcqData.h"
#include "KelvoMath.h"
#include "SlotState.h"

namespace {

// Starts the minimum search above the int32_t range, so the first pixel read replaces it.
constexpr float kNoBaseline = 1e34f;
// Stands in when no peak was measured; the width test then finds no ray as long as parameter4 is
// at most 100.
constexpr float kWidthOfNoFeature = 100.0f;
constexpr int kImageReadMode = 4;

// One sub-image of one image in the delivered buffer. Detector columns x
// and rows y count from 0; a pixel is read where the delivered image holds
// it (binned, clipped to the sub-image), so nothing outside is touched.
struct TArea {
  int64_t offset;  // first value of the sub-image in the buffer
  int left, right, bottom, top, hbin, vbin;
  int64_t width, height;  // binned

  // The clamp also catches columns left over by binning: 10 columns binned by 3 make 3 elements,
  // and x = 9 with left 1 falls on column 3, which becomes 2.
  int64_t Element(int x, int y) const {
    const int64_t column = std::clamp<int64_t>(FloorDiv(int64_t{x} - (left - 1), hbin), 0, width - 1);
    const int64_t row = std::clamp<int64_t>(FloorDiv(int64_t{y} - (bottom - 1), vbin), 0, height - 1);
    return offset + row * width + column;
  }
  // The first and last element of the binned row holding detector row y.
  int64_t RowStart(int y) const { return Element(left - 1, y); }
  int64_t RowEnd(int y) const { return Element(right - 1, y); }
  bool Inside(int x) const { return x >= left - 1 && x <= right - 1; }

  static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
};

// The sub-images of image k that lie wholly inside the n values.
std::vector<TArea> Areas(const AcqData& acq, uint64_t k, uint64_t perImage, uint64_t n) {
  // Offsets build on the sizes of the preceding sub-images, so the first malformed or overrunning
  // one ends the list instead of being skipped.
  std::vector<TArea> areas;
  int64_t offset = static_cast<int64_t>(k * perImage);
  for (int i = 0; acq.sub_images != nullptr && i < acq.no_subimages; ++i) {
    const TSubImage& s = acq.sub_images[i];
    if (s.horizontal_bin <= 0 || s.vertical_bin <= 0 || s.right < s.left || s.top < s.bottom) break;
    TArea a{offset, s.left, s.right, s.bottom, s.top, s.horizontal_bin, s.vertical_bin,
            (int64_t{s.right} - s.left + 1) / s.horizontal_bin, (int64_t{s.top} - s.bottom + 1) / s.vertical_bin};
    if (a.width <= 0 || a.height <= 0) break;
    offset += a.width * a.height;
    if (static_cast<uint64_t>(offset) > n || static_cast<uint64_t>(offset) > (k + 1) * perImage) break;
    areas.push_back(a);
  }
  return areas;
}

int Truncated(double value) { return KelvoUtility::TKelvoMath::Cast2Int(value); }
// Values beyond 24 bits can lose their low bits here: 16777217 comes back as 16777216.
int ThroughFloat(int32_t value) { return Truncated(static_cast<float>(value)); }

// Step 2: each row's values less the smallest value of its baseline window.
void SubtractBaseline(const int32_t* e, int32_t* s, const TArea& a, int smooth) {
  for (int y = a.bottom - 1; y <= a.top - 1; y += a.vbin) {
    // The window follows from the last binned column, so it is the same for each row. With left 1,
    // right 100, no binning and smooth 10, xLast is 99 and the window is columns 91 to 100,
    // counted from 1.
    const int xLast = a.left - 1 + a.hbin * ((a.right - a.left) / a.hbin);
    int lo, hi;
    if (xLast <= smooth) {
      lo = a.left, hi = smooth;
    } else if (xLast <= a.right - smooth) {
      lo = xLast - smooth, hi = xLast + smooth;
    } else {
      lo = a.right - smooth + 1, hi = a.right;
    }
    lo = std::max(lo, a.left);
    hi = std::min(hi, a.right);
    // An emptied window falls back to the whole row, so at least one pixel is always read.
    if (lo > hi) lo = a.left, hi = a.right;
    float baseline = kNoBaseline;
    for (int x = lo - 1; x <= hi - 1; x += a.hbin) baseline = std::min(baseline, static_cast<float>(e[a.Element(x, y)]));
    for (int x = a.left - 1; x <= a.right - 1; x += a.hbin)
      s[a.Element(x, y)] = Truncated(static_cast<float>(e[a.Element(x, y)]) - baseline);
  }
}

// Whether the pixel at z is a ray, given its neighbours' median.
bool IsRay(const int32_t* e, const int32_t* s, const TArea& a, int x, int y, float median) {
  const TCosmicRayFilter& f = mFilter;
  const int64_t z = a.Element(x, y);
  float width = kWidthOfNoFeature;
  // Peak width is measured only for pixels right of column parameter3 whose baseline-subtracted
  // value exceeds parameter6. The window counts buffer elements, not detector columns, and is cut
  // at the row's ends so that it cannot reach into a neighbouring row.
  if (x > f.parameter3 && s[z] > f.parameter6) {
    const int64_t lo = std::max(z - f.parameter3, a.RowStart(y));
    const int64_t hi = std::min(z + f.parameter3, a.RowEnd(y));
    width = FWHM(s, static_cast<float>(lo), static_cast<float>(hi));
  }
  // Either test suffices. A zero median gives an infinite ratio for a nonzero pixel, while 0 / 0
  // compares false and leaves the decision to the width.
  return std::fabs(static_cast<float>(e[z]) / median) > f.parameter2 || width < f.parameter4;
}

// Repairs row y around column x with the spline through the four support
// columns; nothing when the supports are not four distinct pixels of the
// sub-image.
void RepairRow(int32_t* d, int32_t* e, const TArea& a, int x, int y, int width) {
  // Width 3 at x = 10 takes supports 7, 8, 12 and 13 and replaces 9 to 11. Width 1 needs its own
  // case because the general formula would use the ray's own column as a support.
  const int support[4] = {width == 1 ? x - 2 : x - width, width == 1 ? x - 1 : x - width + 1,
                          width == 1 ? x + 1 : x + width - 1, width == 1 ? x + 2 : x + width};
  float knotX[4], knotY[4];
  for (int i = 0; i < 4; ++i) {
    if (!a.Inside(support[i])) return;
    const int64_t element = a.Element(support[i], y);
    knotX[i] = static_cast<float>(support[i]);
    knotY[i] = static_cast<float>(e[element]);
    if (i > 0 && a.Element(support[i - 1], y) == element) return;
  }
  float b1[4], b2[4], b3[4];
  SplineCoefficients(4, knotX, knotY, b1, b2, b3);
  for (int k = 0; k < width; ++k) {
    const int p = x - width / 2 + k;
    if (!a.Inside(p)) continue;
    const int64_t element = a.Element(p, y);
    // Writing e as well as d lets the medians of pixels visited later see the repaired value.
    d[element] = e[element] = Truncated(SplineInterpolate(static_cast<float>(p), 4, knotX, knotY, b1, b2, b3));
  }
}

// The column limits keep the supports inside: with left 1, right 100 and width 3, x runs from 3 to
// 96 and the supports span 0 to 99. The first and last detector rows are not judged themselves,
// but a repair at y also covers rows y - 1 and y + 1.
void FilterImageArea(int32_t* d, int32_t* e, const int32_t* s, const TArea& a) {
  const int width = mFilter.parameter1;
  for (int x = a.left - 1 + width; x < a.right - width; x += a.hbin) {
    for (int y = a.bottom; y < a.top - 1; y += a.vbin) {
      float around[9];
      int i = 0;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) around[i++] = static_cast<float>(e[a.Element(x + dx, y + dy)]);
      std::sort(around, around + 9);
      if (IsRay(e, s, a, x, y, around[4])) {
        for (int row = y - 1; row <= y + 1; ++row) RepairRow(d, e, a, x, row, width);
      } else {
        const int64_t z = a.Element(x, y);
        d[z] = ThroughFloat(e[z]);
      }
    }
  }
}

// Filters the single binned row that holds detector row bottom, so the median comes from five
// columns of that row instead of a 3 by 3 block.
void FilterRowArea(int32_t* d, int32_t* e, const int32_t* s, const TArea& a) {
  const int width = mFilter.parameter1;
  const int y = a.bottom - 1;
  for (int x = a.left - 1 + width; x < a.right - width; x += a.hbin) {
    float around[5];
    for (int dx = -2; dx <= 2; ++dx) around[dx + 2] = static_cast<float>(e[a.Element(x + dx, y)]);
    std::sort(around, around + 5);
    if (IsRay(e, s, a, x, y, around[2])) {
      RepairRow(d, e, a, x, y, width);
    } else {
      const int64_t z = a.Element(x, y);
      d[z] = ThroughFloat(e[z]);
    }
  }
  // The loop above skips width columns at each end. They are copied from e, not from the original
  // data, which keeps any repair that reached them.
  for (int x = a.left - 1; x <= a.left + width - 2 && x <= a.right - 1; ++x) d[a.Element(x, y)] = ThroughFloat(e[a.Element(x, y)]);
  for (int x = std::max(a.right - width, a.left - 1); x <= a.right - 1; ++x)
    d[a.Element(x, y)] = ThroughFloat(e[a.Element(x, y)]);
}

}  // namespace

// Here n counts the values of all images together. The baseline pass finishes before any repair,
// so s reflects unrepaired values throughout.
void RayRemove1(int32_t* data, uint64_t n, uint64_t images, const AcqData& acq) {
  if (data == nullptr || n == 0 || images == 0) return;
  const uint64_t perImage = n / images;
  std::vector<int32_t> e(data, data + n);
  std::vector<int32_t> s(n, 0);
  for (uint64_t k = 0; k < images; ++k)
    for (const TArea& a : Areas(acq, k, perImage, n)) SubtractBaseline(e.data(), s.data(), a, mFilter.parameter5);
  for (uint64_t k = 0; k < images; ++k) {
    for (const TArea& a : Areas(acq, k, perImage, n)) {
      if (acq.readout_mode == kImageReadMode)
        FilterImageArea(data, e.data(), s.data(), a);
      else
        FilterRowArea(data, e.data(), s.data(), a);
    }
  }
}

// Here pixels counts one image, so data must hold pixels * images values. Corrections are made in
// place, and image k is compared with image k + 1 in its already corrected state.
void RayRemove2(int32_t* data, uint64_t pixels, uint64_t images, bool sum) {
  if (data == nullptr || pixels == 0 || images == 0) return;
  std::vector<int64_t> total(pixels, 0);
  for (uint64_t k = 1; k < images; ++k) {
    int32_t* a = data + (k - 1) * pixels;
    int32_t* b = data + k * pixels;
    int64_t sumA = 0, sumB = 0;
    for (uint64_t i = 0; i < pixels; ++i) sumA += a[i], sumB += b[i];
    // Images without a positive total cannot be scaled to each other.
    const bool comparable = sumA > 0 && sumB > 0;
    const double ratio = comparable ? static_cast<double>(sumA) / static_cast<double>(sumB) : 1.0;
    for (uint64_t i = 0; i < pixels && comparable; ++i) {
      const int scaled = Truncated(b[i] * ratio);
      // The tolerance grows with the lower value. At ratio 1, a = 500 and b = 100 give sqrt(125),
      // about 11.2; the difference of 400 exceeds it, so a becomes 100.
      const double base = a[i] < scaled ? a[i] : b[i];
      const double noise = std::sqrt(std::fabs(base + 25.0));
      if (std::fabs(static_cast<double>(a[i]) - scaled) > noise) {
        if (a[i] > scaled)
          a[i] = scaled;
        else
          b[i] = Truncated(a[i] / ratio);
      }
    }
    // By now image k - 1 has met both its neighbours and is final. The last image is never added
    // here, so the summing step below adds it, overwriting the first image with the result.
    for (uint64_t i = 0; i < pixels; ++i) total[i] += a[i];
  }
  if (!sum) return;
  const int32_t* last = data + (images - 1) * pixels;
  for (uint64_t i = 0; i < pixels; ++i) data[i] = Truncated(static_cast<double>(total[i] + last[i]));
}

// Returns the signed deviation farthest from the straight line joining the two end values, so a
// sloping background adds nothing; 0, 10, 0 gives 10.
float cheight(const int32_t* values, int first, int last) {
  if (last == first || last == first + 1) return 0.0f;
  const float slope = static_cast<float>(values[last] - values[first]) / static_cast<float>(last - first);
  const float offset = static_cast<float>(values[first]) - static_cast<float>(first) * slope;
  float height = 0.0f;
  for (int i = first; i <= last; ++i) {
    const float deviation = static_cast<float>(values[i]) - static_cast<float>(i) * slope - offset;
    if (std::fabs(deviation) > std::fabs(height)) height = deviation;
  }
  return height;
}

// Scans inwards from each end to the first sample beyond half height and interpolates the
// crossing. For 0, 0, 10, 0, 0 the crossings are 1.5 and 2.5, giving width 1. A flat window gives
// 0.
float FWHM(const int32_t* values, float first, float last) {
  int lo = static_cast<int>(first), hi = static_cast<int>(last);
  if (lo > hi) std::swap(lo, hi);
  if (hi == lo || hi == lo + 1) return 0.0f;
  const float half = cheight(values, lo, hi) / 2.0f;
  const float slope = static_cast<float>(values[hi] - values[lo]) / static_cast<float>(hi - lo);
  const float offset = static_cast<float>(values[lo]) - static_cast<float>(lo) * slope;
  auto deviation = [&](int i) { return static_cast<float>(values[i]) - static_cast<float>(i) * slope - offset; };
  float previous = 0.0f;
  int i = lo;
  float at = 0.0f;
  for (; i <= hi; ++i) {
    at = deviation(i);
    if (std::fabs(at) > std::fabs(half)) break;
    previous = at;
  }
  if (i > hi) i = hi, at = previous;
  const float left = at != previous ? i - std::fabs(half - at) / std::fabs(at - previous) : 0.0f;
  int j = hi;
  for (; j >= lo; --j) {
    at = deviation(j);
    if (std::fabs(at) > std::fabs(half)) break;
    previous = at;
  }
  if (j < lo) j = lo, at = previous;
  const float right = at != previous ? j + std::fabs(half - at) / std::fabs(at - previous) : 0.0f;
  return std::fabs(right - left);
}

// Needs at least four knots with strictly increasing x, since their spacings are divisors; with
// fewer, the outputs stay untouched. The output arrays double as workspace for a tridiagonal
// system: b is the diagonal, d the off-diagonal and c the right-hand side, then the solution.
void SplineCoefficients(int n, const float* x, const float* y, float* b1, float* b2, float* b3) {
  if (n < 4) return;
  float* b = b1;
  float* c = b2;
  float* d = b3;
  const int last = n - 1;
  d[0] = x[1] - x[0];
  c[1] = (y[1] - y[0]) / d[0];
  for (int i = 1; i < last; ++i) {
    d[i] = x[i + 1] - x[i];
    b[i] = 2.0f * (d[i - 1] + d[i]);
    c[i + 1] = (y[i + 1] - y[i]) / d[i];
    c[i] = c[i + 1] - c[i];
  }
  b[0] = -d[0];
  b[last] = -d[last - 1];
  c[0] = c[2] / (x[3] - x[1]) - c[1] / (x[2] - x[0]);
  c[last] = c[last - 1] / (x[last] - x[last - 2]) - c[last - 2] / (x[last - 1] - x[last - 3]);
  c[0] = c[0] * d[0] * d[0] / (x[3] - x[0]);
  c[last] = -c[last] * d[last - 1] * d[last - 1] / (x[last] - x[last - 3]);
  for (int i = 1; i < n; ++i) {
    const float t = d[i - 1] / b[i - 1];
    b[i] = b[i] - t * d[i - 1];
    c[i] = c[i] - t * c[i - 1];
  }
  c[last] = c[last] / b[last];
  for (int i = last - 1; i >= 0; --i) c[i] = (c[i] - d[i] * c[i + 1]) / b[i];
  b[last] = static_cast<float>(static_cast<double>(y[last] - y[last - 1]) / d[last - 1] +
                               static_cast<double>(d[last - 1]) * (c[last - 1] + 2.0 * c[last]));
  // The order matters: b needs the spacing still in d, and both need c before it is tripled. Going
  // upwards leaves c[i + 1] unscaled for the next step.
  for (int i = 0; i < last; ++i) {
    b[i] = static_cast<float>(static_cast<double>(y[i + 1] - y[i]) / d[i] -
                              static_cast<double>(d[i]) * (c[i + 1] + 2.0 * c[i]));
    d[i] = (c[i + 1] - c[i]) / d[i];
    c[i] = 3.0f * c[i];
  }
  c[last] = 3.0f * c[last];
  d[last] = d[last - 1];
}

float SplineInterpolate(float u, int n, const float* x, const float* y, const float* b1, const float* b2,
                        const float* b3) {
  // Picks the piece containing u; values outside the knots use the nearest end piece. With knots
  // 7, 8, 12, 13 and u = 10, i is 1 and t is 2.
  int j = 1;
  while (j < n - 1 && u > x[j]) ++j;
  const int i = j - 1;
  const float t = u - x[i];
  return ((b3[i] * t + b2[i]) * t + b1[i]) * t + y[i];
}
