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
T MeanOf(T a, T b) {
  return static_cast<T>((static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)) / 2);
}

// One pixel p of repair r, every neighbour checked against the data.
template <typename T>
void RepairPixel(T* data, std::size_t p, std::size_t pixels, const Repair& r) {
  switch (r.source) {
    case Repair::FromRight: data[p] = p + r.right < pixels ? data[p + r.right] : T{0}; break;
    case Repair::FromLeft: data[p] = p >= r.left ? data[p - r.left] : T{0}; break;
    case Repair::Mean:
      // A last row cut short has no right neighbour to read.
      if (p + r.right < pixels) data[p] = MeanOf(data[p - r.left], data[p + r.right]);
      break;
  }
}

template <typename T>
void RepairColumn(T* data, std::size_t pixels, std::size_t stride, const Repair& r) {
  for (std::size_t p = r.k; p < pixels; p += stride) RepairPixel(data, p, pixels, r);
}

// The repairs of one kind, as offsets within a row.
struct Offsets {
  std::uint32_t k, left, right;
};

// The repairs of a row grouped by kind, each kind in a loop of its own that
// holds no branch.
struct RowPlan {
  Offsets byKind[DudColumnCorrector::kMaxDefects];
  const Offsets* first[4];
  int count[4];
};

template <bool Prefetch, typename T>
inline void RepairRow(T* line, std::size_t ahead, const RowPlan& p) {
  for (const Offsets *o = p.first[0], *end = o + p.count[0]; o != end; ++o) {
    if (Prefetch) __builtin_prefetch(line + ahead + o->k, 1);
    line[o->k] = MeanOf(line[o->k - 1], line[o->k + 1]);
  }
  for (const Offsets *o = p.first[1], *end = o + p.count[1]; o != end; ++o) {
    if (Prefetch) __builtin_prefetch(line + ahead + o->k, 1);
    line[o->k] = MeanOf(line[o->k - o->left], line[o->k + o->right]);
  }
  for (const Offsets *o = p.first[2], *end = o + p.count[2]; o != end; ++o) {
    if (Prefetch) __builtin_prefetch(line + ahead + o->k, 1);
    line[o->k] = line[o->k - o->left];
  }
  for (const Offsets *o = p.first[3], *end = o + p.count[3]; o != end; ++o) {
    if (Prefetch) __builtin_prefetch(line + ahead + o->k, 1);
    line[o->k] = line[o->k + o->right];
  }
}

// Repairs row after row, which touches every cache line once. The repairs of
// a row read good columns only, so that in a row only the last repair listed
// for a column counts and the order of the columns is free.
// Only the rows whose every right neighbour lies inside the data go this way;
// the rest (a last row cut short) keep the checked form.
template <typename T>
void RepairRows(T* data, std::size_t pixels, std::size_t stride, const Repair* plan, int planned) {
  int order[DudColumnCorrector::kMaxDefects];
  int used = 0;
  for (int i = 0; i < planned; ++i)
    if (plan[i].k < stride) order[used++] = i;  // a column left over from the binning is in no row
  std::stable_sort(order, order + used, [plan](int a, int b) { return plan[a].k < plan[b].k; });

  // The last repair of each column, grouped by kind: the means of the two
  // next columns (a defect on its own, the usual case), other means, then
  // from the left, then from the right.
  int last[DudColumnCorrector::kMaxDefects];
  int kept = 0;
  int counts[4] = {};
  std::size_t reach = stride;  // one past the furthest pixel a row's repairs touch
  auto kindOf = [](const Repair& r) {
    if (r.source == Repair::Mean) return r.left == 1 && r.right == 1 ? 0 : 1;
    return r.source == Repair::FromLeft ? 2 : 3;
  };
  for (int j = 0; j < used; ++j) {
    const Repair& r = plan[order[j]];
    if (j + 1 < used && plan[order[j + 1]].k == r.k) continue;  // repaired again later in the row
    last[kept++] = order[j];
    ++counts[kindOf(r)];
    if (r.source != Repair::FromLeft) reach = std::max(reach, r.k + r.right + 1);
  }
  RowPlan rows;
  int next[4] = {0, counts[0], counts[0] + counts[1], counts[0] + counts[1] + counts[2]};
  for (int kind = 0; kind < 4; ++kind) {
    rows.first[kind] = rows.byKind + next[kind];
    rows.count[kind] = counts[kind];
  }
  for (int j = 0; j < kept; ++j) {
    const Repair& r = plan[last[j]];
    rows.byKind[next[kindOf(r)]++] = {static_cast<std::uint32_t>(r.k), static_cast<std::uint32_t>(r.left),
                                      static_cast<std::uint32_t>(r.right)};
  }

  // Each row of a large frame is a page of its own, which the hardware does
  // not fetch ahead across: the columns of a row two rows on are asked for
  // early.
  const std::size_t ahead = 2 * stride;
  std::size_t row = 0;
  for (; row + ahead + reach <= pixels; row += stride) RepairRow<true>(data + row, ahead, rows);
  for (; row + reach <= pixels; row += stride) RepairRow<false>(data + row, 0, rows);

  for (; row < pixels; row += stride) {
    const std::size_t inRow = std::min(stride, pixels - row);
    for (int i = 0; i < planned; ++i) {
      const Repair& r = plan[i];
      if (r.k >= inRow) continue;
      RepairPixel(data, row + r.k, pixels, r);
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
  // row keeps the column-by-column order of the list instead.
  bool rowByRow = !mDummyDefectData;
  for (int i = 0; i < count; ++i) {
    const int d = columns[i];
    if (d < area.left || d > area.right) continue;
    const int k = (d - area.left) / hbin;
    if (k >= w) continue;  // a column left over from the binning is in no row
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
    } else if (nr > kr) {
      r.source = Repair::FromLeft;
    }
    // A right neighbour past the end of the row is the first pixel of the
    // next row (a binning that leaves columns over counts them as a column),
    // which may itself be repaired: the order of the list then decides.
    if (r.source != Repair::FromLeft && k + nr >= w) rowByRow = false;
    plan[planned++] = r;
  }
  if (rowByRow) {
    RepairRows(data, pixels, stride, plan, planned);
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
