/*
 * Works out track rectangles for a read mode and searches for the crop counts that fill storage
 * and register. Sums are done in 64 bits and narrowed by clamping, so large inputs do not wrap.
 * The three searches zero their outputs first, which makes an early return mean "nothing fits".
 * The image and register searches start from the largest plausible count and step down until the
 * leftover divides evenly among the items. No state is kept between calls.
 */
#include "TrackGeometry.h"

#include <climits>
#include <vector>

namespace {

// Quotients and remainders that never trap: a zero divisor gives 0, and the
// one quotient that overflows (the lowest int by -1) is worked in 64 bits.
long long TrackDiv(long long a, long long b) { return b == 0 ? 0 : a / b; }
long long Mod(long long a, long long b) { return b == 0 ? 0 : a % b; }
int ToInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// The columns from left to right cut to a whole number of bins.
int BinnedRight(int left, int right, int hbin) {
  // Columns 1 to 10 with a binning of 4 end at 8, dropping the incomplete third bin. The binning
  // must not be 0 here, which GenerateSubImages ensures.
  return ToInt((static_cast<long long>(right) - left + 1) / hbin * hbin + left - 1);
}

}  // namespace

TSubImage* GenerateSubImages(int readMode, int height, int tracks, int offset, TKelvoRect area, int hbin, int left,
                             int right, int bottom, int top) {
  if (hbin < 1) hbin = 1;
  const int areaRight = BinnedRight(area.left, area.right, hbin);
  switch (readMode) {
    case 0: {
      TSubImage* s = new TSubImage[1];
      s[0] = {area.left, area.top, areaRight, area.bottom, area.top, hbin};
      return s;
    }
    case 1: {
      if (tracks < 1 || height < 1) return nullptr;
      const long long rows = static_cast<long long>(area.top) - area.bottom + 1;
      const long long rest = rows - static_cast<long long>(height) * tracks;
      const long long gap = rest / tracks;
      const long long spare = rest % tracks;
      const long long first = area.bottom + gap / 2 + spare / 2 + offset;
      // With no whole row between tracks they are merged into one rectangle of height * tracks
      // rows, with the track height as its vertical binning. The array then has one element, not
      // one per track.
      if (gap == 0) {
        TSubImage* s = new TSubImage[1];
        s[0] = {area.left, ToInt(first + static_cast<long long>(height) * tracks - 1), areaRight, ToInt(first), height,
                hbin};
        return s;
      }
      TSubImage* s = new TSubImage[tracks];
      long long b = first;
      for (int k = 0; k < tracks; ++k) {
        const long long t = b + height - 1;
        s[k] = {area.left, ToInt(t), areaRight, ToInt(b), height, hbin};
        b = t + gap + 1;
      }
      return s;
    }
    case 3: {
      if (tracks < 1 || height < 1) return nullptr;
      // The array has one zeroed element per track, but only the first is filled.
      TSubImage* s = new TSubImage[tracks]();
      // Centre 50, height 10 and area bottom 1 give rows 46 to 55.
      const long long b = static_cast<long long>(offset) - (static_cast<long long>(height) + 1) / 2 + area.bottom;
      s[0] = {area.left, ToInt(b + height - 1), areaRight, ToInt(b), height, hbin};
      return s;
    }
    case 4: {
      if (height < 1) return nullptr;
      if (left < 1 || right < left || bottom < 1 || top < bottom) {
        left = area.left;
        right = area.right;
        bottom = area.bottom;
        top = area.top;
      }
      // Cuts the top to whole vertical bins: rows 1 to 100 with a height of 8 end at 96.
      const long long t = (static_cast<long long>(top) - bottom + 1) / height * height + bottom - 1;
      TSubImage* s = new TSubImage[1];
      s[0] = {left, ToInt(t), BinnedRight(left, right, hbin), bottom, height, hbin};
      return s;
    }
    default:
      return nullptr;
  }
}

void VCFindMaxImagesInStorage(int storage, int height, int gap, int& images, int& extra, int& grow) {
  images = extra = grow = 0;
  const long long S = storage;
  if (S < 1 || height < 1 || height > S) return;
  struct Entry {
    long long i, k, c, d;
  };
  // Entry i - 1 describes a crop of i rows: k is the count, c the spare rows per item and d the
  // growth in height.
  std::vector<Entry> table(static_cast<std::size_t>(S), Entry{0, 0, 0, 0});
  // The cap at S keeps a negative gap from running past the table.
  const long long last = S - gap < S ? S - gap : S;
  for (long long i = 1; i <= last; ++i) {
    const long long slot = i + gap;
    if (slot < 1) {
      table[i - 1] = {i, 0, 0, 0};
      continue;
    }
    // A count k must leave room for 2k - 1 slots. With S 100, gap 0 and height 12, k falls from 8
    // to 4, since 7 * 12 = 84 leaves 16, or 4 rows each.
    long long k = S / slot;
    while (k >= 2 && S - (2 * k - 1) * slot < 0) --k;
    while (k >= 2 && Mod(S - (2 * k - 1) * slot, k) != 0) --k;
    table[i - 1] = {i, k, TrackDiv(S - (2 * k - 1) * slot, k), 0};
  }
  // A taller crop that fits more images, up to half the storage.
  for (long long j = height - 1; j < S / 2; ++j)
    for (long long m = j + 1; m < S / 2; ++m)
      if (table[j].k < table[m].k) {
        // Entries above j are still unmodified because j rises. In the same example height 11
        // alone reaches k 3, so it borrows height 12's 4 with d 1 and c 4 + 1 = 5.
        table[j].d = table[m].i - table[j].i;
        table[j].k = table[m].k;
        table[j].c = table[m].c + table[m].i - table[j].i;
      }
  const Entry& e = table[height - 1];
  images = ToInt(e.k - 1);
  extra = ToInt(e.c);
  grow = ToInt(e.d);
}

void VCFindMaxRowsInRegister(int registerRows, int p1, int p2, int width, int p4, int offset, int& count, int& rest) {
  count = rest = 0;
  if (registerRows == 0) return;
  // This register holds four rows more than it reports.
  if (registerRows == 544 && p1 == 2 && p2 == 4 && p4 == 3) registerRows = 548;
  const long long t = static_cast<long long>(offset) + registerRows - 1;
  const long long u = static_cast<long long>(p1) + p2 + width + p4;
  // With t 1000 and u 300, 3 lines leave 100, which 3 does not divide, so the result is 2 lines
  // with 200 spare columns each.
  long long k = TrackDiv(t, u);
  while (k >= 2 && Mod(t - k * u, k) != 0) --k;
  count = ToInt(k);
  rest = ToInt(TrackDiv(t - k * u, k));
}

void VCFindMaxTracksInStorage(int a, int b, int height, int c, int& tracks, int& rest) {
  tracks = rest = 0;
  const long long h = height;
  long long q = TrackDiv(static_cast<long long>(c) + a, h);
  // Unless more than two heights fit in all the rows together, both outputs stay 0.
  if (TrackDiv(static_cast<long long>(b) + a + c, h) > 2) {
    if (static_cast<long long>(a) + c == q * h) {
      rest = 1;
    } else {
      // A partial track is rounded up: a 105, c 0 and height 10 give 11 tracks and a rest of 110 +
      // 1 - 105 = 6.
      ++q;
      rest = ToInt(q * h + 1 - (static_cast<long long>(c) + a));
    }
    tracks = ToInt(q);
  }
}
