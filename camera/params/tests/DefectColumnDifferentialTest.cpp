// The defect-column repair against its plain form on random images: the
// corrector repairs row after row with a plan and fetches rows ahead, the
// plain form below takes the listed columns one after the other down the
// whole image, as the rule reads. Both must agree bit for bit on every size
// around the fetch distance (two rows), every binning and defect list.
#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DudColumnCorrector.h"

namespace {

// Each listed column d inside the area, in list order, repairs its binned
// column k in every row: from the nearest good binned column on the right
// when none is on the left, from the left when none is on the right, else
// the mean of both (the sum taken in unsigned 32-bit arithmetic). The
// neighbours are nl and nr binned columns away, nl and nr counting the run of
// binned columns that hold a listed column. Decisions of this implementation:
// a column left over from the binning is in no row and is left alone; a
// neighbour beyond the data reads as 0, and a mean whose right neighbour lies
// beyond the data (a last row cut short) leaves the pixel as it is.
template <typename T>
void PlainRepair(std::vector<T>& data, const int* columns, int count, const TSubImage& area) {
  const int hbin = area.horizontal_bin;
  if (hbin < 1) return;
  const int w = (area.right - area.left + 1) / hbin;
  if (w <= 0) return;
  const size_t pixels = data.size();
  const auto holdsDefect = [&](int binned) {
    const int first = area.left + binned * hbin;
    for (int i = 0; i < count; ++i)
      if (columns[i] >= first && columns[i] < first + hbin) return true;
    return false;
  };
  for (int i = 0; i < count; ++i) {
    const int d = columns[i];
    if (d < area.left || d > area.right) continue;
    const int k = (d - area.left) / hbin;
    const int kr = (area.right - d) / hbin;
    if (k >= w) continue;
    int nl = 0;
    while (k - nl >= 0 && holdsDefect(k - nl)) ++nl;
    int nr = 0;
    while (k + nr < w && holdsDefect(k + nr)) ++nr;
    for (size_t p = static_cast<size_t>(k); p < pixels; p += static_cast<size_t>(w)) {
      if (nl > k) {
        data[p] = p + nr < pixels ? data[p + nr] : T{0};
      } else if (nr > kr) {
        data[p] = p >= static_cast<size_t>(nl) ? data[p - nl] : T{0};
      } else if (p + nr < pixels) {
        const std::uint32_t sum = static_cast<std::uint32_t>(data[p - nl]) + static_cast<std::uint32_t>(data[p + nr]);
        data[p] = static_cast<T>(sum / 2);
      }
    }
  }
}

struct Case {
  TSubImage area;
  std::vector<int> columns;
  int count;
  size_t pixels;
  bool flipped;
  int sensorWidth;

  std::string Describe() const {
    std::ostringstream s;
    s << "area " << area.left << ".." << area.right << " hbin " << area.horizontal_bin << " pixels " << pixels
      << (flipped ? " flipped, sensor width " + std::to_string(sensorWidth) : std::string()) << " defects";
    for (int i = 0; i < count; ++i) s << " " << columns[static_cast<size_t>(i)];
    return s.str();
  }
};

// Areas from one to a few hundred binned columns, rows around the fetch
// distance, often a last row cut short; defects in runs, at the edges, just
// outside the area, repeated, and more listed than counted.
Case RandomCase(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Case c;
  const int hbin = pick(1, 5);
  const int width = rng() % 8 == 0 ? pick(200, 700) : pick(1, 40);
  c.area = {pick(1, 6), 1, 0, 1, 1, hbin};
  c.area.right = c.area.left + width - 1;
  const int w = width / hbin;
  const size_t rows = static_cast<size_t>(pick(1, 7));
  c.pixels = rows * static_cast<size_t>(std::max(w, 1));
  if (w > 0 && rng() % 3 == 0) c.pixels -= static_cast<size_t>(pick(0, w - 1));
  if (rng() % 10 == 0) c.pixels = static_cast<size_t>(pick(1, 4));
  const int listed = pick(0, 14);
  for (int i = 0; i < listed; ++i) {
    int d;
    switch (rng() % 6) {
      case 0: d = c.area.left + pick(0, hbin - 1); break;
      case 1: d = c.area.right - pick(0, hbin); break;
      case 2: d = c.columns.empty() ? c.area.left : c.columns.back() + pick(-1, 1) * hbin; break;
      case 3: d = c.area.left + pick(-3, -1); break;
      default: d = c.area.left + pick(0, width + 2); break;
    }
    c.columns.push_back(d);
  }
  c.count = listed == 0 ? 0 : pick(std::max(0, listed - 2), listed);
  c.flipped = rng() % 4 == 0;
  c.sensorWidth = c.area.right + pick(0, 10);
  return c;
}

template <typename T>
void CheckOne(std::mt19937& rng, const Case& c) {
  std::vector<T> image(c.pixels);
  for (T& v : image) v = static_cast<T>(rng());
  std::vector<T> expected = image, actual = image;

  std::vector<int> listed = c.columns;
  if (c.flipped) {
    for (int i = 0; i < c.count; ++i) listed[static_cast<size_t>(i)] = c.sensorWidth - listed[static_cast<size_t>(i)] + 1;
  }
  PlainRepair(expected, listed.data(), c.count, c.area);

  DudColumnCorrector corrector;
  corrector.SetNoOfDefectEntries(c.count);
  corrector.SetFlippedByAmplifier(c.flipped);
  ASSERT_EQ(corrector.InterpolateSensorDefectsWithAmplifier(actual.data(), c.columns.data(),
                                                            static_cast<int>(c.pixels), c.area, c.sensorWidth),
            0);
  ASSERT_EQ(actual, expected) << c.Describe();
}

TEST(DefectColumnDifferential, RowPlanMatchesThePlainColumnFormOnRandomImages) {
  std::mt19937 rng(20261214);
  for (int i = 0; i < 4000; ++i) {
    const Case c = RandomCase(rng);
    CheckOne<std::uint16_t>(rng, c);
    CheckOne<std::uint32_t>(rng, c);
  }
}

TEST(DefectColumnDifferential, WideFramesAroundTheFetchDistance) {
  // Rows a page or more long, so that the fetched rows lie pages ahead;
  // the row count runs through the fetch distance with whole and cut-short
  // last rows.
  std::mt19937 rng(5);
  for (int width : {1024, 2048, 4099}) {
    for (int rows = 1; rows <= 5; ++rows) {
      for (int cut : {0, 1, width / 2}) {
        Case c;
        c.area = {1, 1, width, 1, 1, 1};
        c.pixels = static_cast<size_t>(width) * static_cast<size_t>(rows) - static_cast<size_t>(rows > 1 ? cut : 0);
        c.columns = {1, 2, 100, 101, 102, 500, 999, width - 1, width};
        c.count = static_cast<int>(c.columns.size());
        c.flipped = false;
        c.sensorWidth = width;
        CheckOne<std::uint16_t>(rng, c);
        CheckOne<std::uint32_t>(rng, c);
      }
    }
  }
}

TEST(DefectColumnDifferential, ARightNeighbourInTheNextRowIsReadInTheOrderOfTheList) {
  // Columns 1..7 binned by 2: three binned columns and column 7 left over,
  // which the repair counts as a right neighbour, so that the mean for the
  // last binned column reads the first pixel of the next row. That pixel is
  // defective too; whether it is read before or after its own repair follows
  // the order of the list, in every row.
  const TSubImage area{1, 1, 7, 1, 1, 2};
  DudColumnCorrector corrector;
  corrector.SetNoOfDefectEntries(2);
  std::vector<std::uint16_t> data = {10, 20, 30, 40, 50, 60};
  const int firstThenLast[] = {1, 5};
  corrector.InterpolateSensorDefects(data.data(), firstThenLast, 6, area);
  EXPECT_EQ(data, (std::vector<std::uint16_t>{20, 20, 35, 50, 50, 60}));

  data = {10, 20, 30, 40, 50, 60};
  const int lastThenFirst[] = {5, 1};
  corrector.InterpolateSensorDefects(data.data(), lastThenFirst, 6, area);
  EXPECT_EQ(data, (std::vector<std::uint16_t>{20, 20, 30, 50, 50, 60}));
}

}  // namespace
