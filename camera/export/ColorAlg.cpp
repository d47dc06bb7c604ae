#include "ColorAlg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "KelvoCpu.h"

const int TColorAlg::msiXdeltaMg[8] = {0, 1, 1, 0, 1, 0, 0, 1};
const int TColorAlg::msiXdeltaCy[8] = {0, 0, 0, 0, 1, 1, 1, 1};
const int TColorAlg::msiXdeltaYe[8] = {1, 1, 1, 1, 0, 0, 0, 0};
const int TColorAlg::msiXdeltaGr[8] = {1, 0, 0, 1, 0, 1, 1, 0};
const int TColorAlg::msiYdeltaMgGr[4] = {0, 1, 0, 1};
const int TColorAlg::msiYdeltaCyYe[4] = {1, 0, 1, 0};

namespace {

// The mosaic: rows of magenta-green, cyan-yellow, green-magenta, cyan-yellow.
const TColorAlg::TColour kPattern[4][2] = {{TColorAlg::Magenta, TColorAlg::Green},
                                           {TColorAlg::Cyan, TColorAlg::Yellow},
                                           {TColorAlg::Green, TColorAlg::Magenta},
                                           {TColorAlg::Cyan, TColorAlg::Yellow}};

bool Usable(int width, int height, const void* input) { return input != nullptr && width > 0 && height > 0; }

size_t Pixels(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

// Integer mean of one, two, three or four sites.
struct IntegerMean {
  int64_t operator()(int64_t sum, int count) const {
    switch (count) {
      case 1: return sum;
      case 2: return sum >> 1;
      case 3: return sum / 3;
      default: return sum / 4;
    }
  }
};

struct FloatMean {
  float operator()(float sum, int count) const { return sum / static_cast<float>(count); }
};

// The 3 x 3 demosaicing of 16-bit frames, a row at a time. Around a pixel
// the mosaic puts one colour on the pixel itself (1 site) and another on its
// left and right neighbours (2); the other two lie on the rows above and
// below. Where those rows match, one of them sits above and below the pixel
// (2) and the other on the four corners (4); where they mirror each other,
// each sits on one row's corners and the other row's middle (3 and 3). From
// one column to the next the colours of each pair trade places.
struct TRowColours {
  TColorAlg::TColour centre, side, above, corner;  // at the row's first pixel
  bool mirrored;
};

struct TRow3x3 {
  const uint16_t* up;
  const uint16_t* mid;
  const uint16_t* down;
  uint16_t* red;
  uint16_t* green;
  uint16_t* blue;
  TRowColours colours;
};

// The row's first pixel is column 1: pixels an even distance from it have
// the colours of TRowColours, the others the traded ones.
constexpr size_t kFirstColumn = 1;

// Pixels [x, end) of a row; end is at most the row's width - 1.
void Row3x3(const TRow3x3& row, int64_t background, size_t x, size_t end) {
  const TRowColours& c = row.colours;
  for (; x < end; ++x) {
    const int64_t centre = row.mid[x];
    const int64_t side = (int64_t{row.mid[x - 1]} + row.mid[x + 1]) >> 1;
    const int64_t up = row.up[x], down = row.down[x];
    const int64_t upSides = int64_t{row.up[x - 1]} + row.up[x + 1];
    const int64_t downSides = int64_t{row.down[x - 1]} + row.down[x + 1];
    const int64_t above = c.mirrored ? (up + downSides) / 3 : (up + down) >> 1;
    const int64_t corner = c.mirrored ? (down + upSides) / 3 : (upSides + downSides) >> 2;
    const bool traded = ((x - kFirstColumn) & 1) != 0;
    int64_t mean[4];
    mean[c.centre] = traded ? side : centre;
    mean[c.side] = traded ? centre : side;
    mean[c.above] = traded ? corner : above;
    mean[c.corner] = traded ? above : corner;
    const int64_t mg = mean[TColorAlg::Magenta], gr = mean[TColorAlg::Green];
    const int64_t cy = mean[TColorAlg::Cyan], ye = mean[TColorAlg::Yellow];
    row.red[x] = static_cast<uint16_t>(std::clamp<int64_t>(mg - cy + ye - background, 0, 65535));
    row.green[x] = static_cast<uint16_t>(std::clamp<int64_t>(cy - mg + ye + gr - 2 * background, 0, 65535));
    row.blue[x] = static_cast<uint16_t>(std::clamp<int64_t>(mg + cy - ye - background, 0, 65535));
  }
}

// Means of at most four 16-bit sites and the colour formulas stay inside 32
// bits while the background does inside this bound.
constexpr int64_t kNarrowBackground = int64_t{1} << 29;

#if defined(__x86_64__)
// The vector forms of Row3x3 are written once over GCC's generic vectors of
// Lanes 32-bit values, with no target of their own: each vector level's entry
// point inlines them and so compiles them for its own registers. They take
// and give vectors by reference only: a vector passed by value is one whose
// calling convention differs between levels, which the compilers warn of
// even where the call is inlined away.
template <int Lanes>
struct TLanes {
  typedef int32_t Int __attribute__((vector_size(4 * Lanes)));
  typedef uint32_t Unsigned __attribute__((vector_size(4 * Lanes)));
  typedef float Float __attribute__((vector_size(4 * Lanes)));
};

// 2 Lanes pixels from p as two vectors: those at p, p + 2, ... (even) and
// those at p + 1, p + 3, ... (odd). The pixels of each vector share the
// colours of their neighbourhoods.
template <int Lanes>
struct TPairs {
  typename TLanes<Lanes>::Int even, odd;

  __attribute__((always_inline)) explicit TPairs(const uint16_t* p) {
    typename TLanes<Lanes>::Unsigned v;
    std::memcpy(&v, p, sizeof v);
    even = __builtin_convertvector(v & 0xFFFF, typename TLanes<Lanes>::Int);
    odd = __builtin_convertvector(v >> 16, typename TLanes<Lanes>::Int);
  }
};

// A third of sums below 2^18: their product with the single-precision third,
// a little above 1/3, is never below the exact quotient of a multiple of 3
// nor within 0.3 of the next integer otherwise, so its truncation is the
// integer quotient.
template <typename V>
__attribute__((always_inline)) inline void ToThird(V& sum) {
  using Float = typename TLanes<sizeof(V) / 4>::Float;
  sum = __builtin_convertvector(__builtin_convertvector(sum, Float) * (1.0f / 3.0f), V);
}

template <typename V>
__attribute__((always_inline)) inline void Clamp16(V& v) {
  // In this form GCC makes both selections a single max and min.
  v = v < 0 ? 0 : v;
  v = v > 0xFFFF ? 0xFFFF : v;
}

// The pixels of one vector: each group's sites (left + right of the middle
// row, the sites of the rows above and below in the middle and at the sides)
// made into means and then red, green and blue. The centre row holds
// magenta and green unless Mirrored (cyan and yellow); CentreFirst: the
// pixel itself is the first of its row's pair (magenta or cyan); AboveFirst:
// the site above is the first of the other pair (cyan or magenta).
template <bool Mirrored, bool CentreFirst, bool AboveFirst, typename V>
__attribute__((always_inline)) inline void Colours(const V& centre, const V& sides, const V& up, const V& down,
                                                   const V& upSides, const V& downSides, int32_t background,
                                                   V (&out)[3]) {
  // The sums are never negative: their arithmetic shifts are the logical
  // ones.
  const V side = sides >> 1;
  V above, corner;
  if constexpr (Mirrored) {
    above = up + downSides;
    corner = down + upSides;
    ToThird(above);
    ToThird(corner);
  } else {
    above = (up + down) >> 1;
    corner = (upSides + downSides) >> 2;
  }
  const V& k0 = CentreFirst ? centre : side;
  const V& k1 = CentreFirst ? side : centre;
  const V& l0 = AboveFirst ? above : corner;
  const V& l1 = AboveFirst ? corner : above;
  const V& mg = Mirrored ? l0 : k0;
  const V& gr = Mirrored ? l1 : k1;
  const V& cy = Mirrored ? k0 : l0;
  const V& ye = Mirrored ? k1 : l1;
  const V yellowLessCyan = ye - cy;
  out[0] = mg + yellowLessCyan - background;
  out[1] = cy + ye - mg + gr - (background + background);
  out[2] = mg - yellowLessCyan - background;
  for (V& plane : out) Clamp16(plane);
}

// The vector form of Row3x3 for 2 Lanes pixels from x, which reads from
// x - 2 to x + 2 Lanes + 1. Its even pixels have the colours of the row's
// first pixel, the odd ones the traded colours.
template <int Lanes, bool Mirrored, bool CentreFirst, bool AboveFirst>
__attribute__((always_inline)) inline void Block3x3(const TRow3x3& row, int32_t background, size_t x) {
  using V = typename TLanes<Lanes>::Int;
  const TPairs<Lanes> up(row.up + x), mid(row.mid + x), down(row.down + x);
  const V upLeft = TPairs<Lanes>(row.up + x - 2).odd, midLeft = TPairs<Lanes>(row.mid + x - 2).odd;
  const V downLeft = TPairs<Lanes>(row.down + x - 2).odd;
  const V upRight = TPairs<Lanes>(row.up + x + 2).even, midRight = TPairs<Lanes>(row.mid + x + 2).even;
  const V downRight = TPairs<Lanes>(row.down + x + 2).even;
  V even[3], odd[3];
  Colours<Mirrored, CentreFirst, AboveFirst>(mid.even, midLeft + mid.odd, up.even, down.even, upLeft + up.odd,
                                             downLeft + down.odd, background, even);
  Colours<Mirrored, !CentreFirst, !AboveFirst>(mid.odd, mid.even + midRight, up.odd, down.odd, up.even + upRight,
                                               down.even + downRight, background, odd);
  uint16_t* planes[3] = {row.red, row.green, row.blue};
  for (int p = 0; p < 3; ++p) {
    const V pixels = even[p] | (odd[p] << 16);
    std::memcpy(planes[p] + x, &pixels, sizeof pixels);
  }
}

// Blocks of 2 Lanes pixels from the third pixel of a row of width pixels to
// the last block that ends two pixels before the row does; returns the first
// pixel not done. Each block starts an even distance from the first pixel;
// the last one may go over pixels already done, which come out the same.
template <int Lanes, bool Mirrored, bool CentreFirst, bool AboveFirst>
__attribute__((always_inline)) inline size_t Row3x3Vector(const TRow3x3& row, int32_t background, size_t width) {
  constexpr size_t kBlock = 2 * Lanes;
  // A block from x reads to x + kBlock + 1, the row's last pixel at most.
  constexpr size_t kReach = kBlock + 2;
  size_t x = kFirstColumn + 2;
  if (width < x + kReach) return x;
  const size_t last = width - kReach - (width - kReach - x) % 2;
  for (; x < last; x += kBlock) Block3x3<Lanes, Mirrored, CentreFirst, AboveFirst>(row, background, x);
  Block3x3<Lanes, Mirrored, CentreFirst, AboveFirst>(row, background, last);
  return last + kBlock;
}

// The vector kernel of a row of these colours.
using TRowKernel = size_t (*)(const TRow3x3&, int32_t, size_t);
// The kernels of one vector level, one for each row's colours.
using TRowKernels = TRowKernel (*)(const TRowColours&);

// The entry points of the vector levels: Row3x3Vector compiled for each
// level's registers.
struct TAvx2Rows {
  template <bool Mirrored, bool CentreFirst, bool AboveFirst>
  __attribute__((target("avx2"))) static size_t Row(const TRow3x3& row, int32_t background, size_t width) {
    return Row3x3Vector<8, Mirrored, CentreFirst, AboveFirst>(row, background, width);
  }
};
struct TAvx512Rows {
  template <bool Mirrored, bool CentreFirst, bool AboveFirst>
  __attribute__((target("avx512f,avx512bw"))) static size_t Row(const TRow3x3& row, int32_t background, size_t width) {
    return Row3x3Vector<16, Mirrored, CentreFirst, AboveFirst>(row, background, width);
  }
};

template <typename Rows>
TRowKernel RowKernel(const TRowColours& c) {
  const bool centreFirst = c.centre == TColorAlg::Magenta || c.centre == TColorAlg::Cyan;
  const bool aboveFirst = c.above == TColorAlg::Magenta || c.above == TColorAlg::Cyan;
  if (c.mirrored) {
    if (centreFirst) return aboveFirst ? Rows::template Row<true, true, true> : Rows::template Row<true, true, false>;
    return aboveFirst ? Rows::template Row<true, false, true> : Rows::template Row<true, false, false>;
  }
  if (centreFirst) return aboveFirst ? Rows::template Row<false, true, true> : Rows::template Row<false, true, false>;
  return aboveFirst ? Rows::template Row<false, false, true> : Rows::template Row<false, false, false>;
}
#endif

}  // namespace

void TColorAlg::SetPhase(int xPhase, int yPhase) {
  mi_xPhase = xPhase;
  mi_yPhase = yPhase;
}

TColorAlg::TColour TColorAlg::ColourAt(int x, int y) const {
  const int row = ((y + mi_yPhase) % 4 + 4) % 4;
  const int column = ((x + mi_xPhase) % 2 + 2) % 2;
  return kPattern[row][column];
}

// For every pixel whose (2 radius + 1)-wide neighbourhood lies in the frame
// (radius 0: the 2 x 2 block to the right and below), each colour's sites are
// averaged and turned into red, green and blue; the other pixels are 0.
template <typename In, typename Out, typename Average>
void TColorAlg::Demosaic(int width, int height, const In* input, Out* red, Out* green, Out* blue, int radius,
                         Average average) {
  if (!Usable(width, height, input) || red == nullptr || green == nullptr || blue == nullptr) {
    return;
  }
  // The background is the caller's and may be any 32-bit value: the colour
  // formulas are evaluated 64 bits wide so that it cannot overflow them.
  using Acc = std::conditional_t<std::is_integral_v<Out>, int64_t, float>;
  std::fill(red, red + Pixels(width, height), Out(0));
  std::fill(green, green + Pixels(width, height), Out(0));
  std::fill(blue, blue + Pixels(width, height), Out(0));
  const int x0 = radius == 0 ? 0 : radius, y0 = x0;
  const int x1 = radius == 0 ? width - 2 : width - 1 - radius;
  const int y1 = radius == 0 ? height - 2 : height - 1 - radius;
  const int from = radius == 0 ? 0 : -radius, to = radius == 0 ? 1 : radius;
  const Acc b = static_cast<Acc>(mi_background);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      Acc sum[4] = {0, 0, 0, 0};
      int count[4] = {0, 0, 0, 0};
      for (int dy = from; dy <= to; ++dy) {
        for (int dx = from; dx <= to; ++dx) {
          const TColour c = ColourAt(x + dx, y + dy);
          sum[c] += static_cast<Acc>(input[static_cast<size_t>(y + dy) * width + (x + dx)]);
          ++count[c];
        }
      }
      const Acc mg = average(sum[Magenta], count[Magenta]);
      const Acc gr = average(sum[Green], count[Green]);
      const Acc cy = average(sum[Cyan], count[Cyan]);
      const Acc ye = average(sum[Yellow], count[Yellow]);
      const Acc r = mg - cy + ye - b;
      const Acc g = cy - mg + ye + gr - 2 * b;
      const Acc bl = mg + cy - ye - b;
      const size_t at = static_cast<size_t>(y) * width + x;
      if constexpr (std::is_integral_v<Out>) {
        // Negative results become 0; results above the 16-bit range saturate
        // rather than wrap to a dark value.
        red[at] = static_cast<Out>(std::clamp<Acc>(r, 0, 65535));
        green[at] = static_cast<Out>(std::clamp<Acc>(g, 0, 65535));
        blue[at] = static_cast<Out>(std::clamp<Acc>(bl, 0, 65535));
      } else {
        red[at] = r;
        green[at] = g;
        blue[at] = bl;
      }
    }
  }
}

void TColorAlg::RGB2x2(int width, int height, const unsigned short* input, unsigned short* red,
                       unsigned short* green, unsigned short* blue) {
  Demosaic(width, height, input, red, green, blue, 0, IntegerMean());
}

void TColorAlg::RGB3x3(int width, int height, const unsigned short* input, unsigned short* red,
                       unsigned short* green, unsigned short* blue) {
  if (!Usable(width, height, input) || red == nullptr || green == nullptr || blue == nullptr) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  uint16_t* planes[3] = {red, green, blue};
  // Only pixels with a whole neighbourhood in the frame are computed: the
  // edges are 0, and a frame under 3 x 3 is all edge.
  if (w < 3 || h < 3) {
    for (uint16_t* p : planes) std::fill(p, p + w * h, uint16_t{0});
    return;
  }
  for (uint16_t* p : planes) {
    std::fill(p, p + w, uint16_t{0});
    std::fill(p + (h - 1) * w, p + h * w, uint16_t{0});
  }
  const int64_t background = mi_background;
  [[maybe_unused]] const bool narrow = background >= -kNarrowBackground && background <= kNarrowBackground;
#if defined(__x86_64__)
  const TRowKernels wide =
      narrow ? KelvoUtility::WidestKernel<TRowKernels>({{KelvoUtility::TVectorLevel::Avx512, RowKernel<TAvx512Rows>},
                                                        {KelvoUtility::TVectorLevel::Avx2, RowKernel<TAvx2Rows>}})
             : nullptr;
#endif
  const int x = static_cast<int>(kFirstColumn);
  for (size_t y = 1; y + 1 < h; ++y) {
    const int row = static_cast<int>(y);
    const size_t at = y * w;
    TRow3x3 r{input + at - w, input + at, input + at + w, red + at, green + at, blue + at,
              {ColourAt(x, row), ColourAt(x + 1, row), ColourAt(x, row - 1), ColourAt(x + 1, row - 1),
               ColourAt(x, row - 1) != ColourAt(x, row + 1)}};
    for (uint16_t* p : {r.red, r.green, r.blue}) p[0] = p[w - 1] = 0;
#if defined(__x86_64__)
    if (wide != nullptr) {
      // The two pixels before the vectors' first.
      Row3x3(r, background, kFirstColumn, std::min(kFirstColumn + 2, w - 1));
      Row3x3(r, background, wide(r.colours)(r, static_cast<int32_t>(background), w), w - 1);
      continue;
    }
#endif
    Row3x3(r, background, kFirstColumn, w - 1);
  }
}

void TColorAlg::RGB2x2(int width, int height, const float* input, float* red, float* green, float* blue) {
  Demosaic(width, height, input, red, green, blue, 0, FloatMean());
}

void TColorAlg::RGB3x3(int width, int height, const float* input, float* red, float* green, float* blue) {
  Demosaic(width, height, input, red, green, blue, 1, FloatMean());
}

void TColorAlg::CMYG(int width, int height, const float* input, float* cyan, float* magenta, float* yellow,
                     float* green) {
  if (!Usable(width, height, input) || !cyan || !magenta || !yellow || !green) {
    return;
  }
  float* planes[4] = {magenta, green, cyan, yellow};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      const TColour c = ColourAt(x, y);
      for (int p = 0; p < 4; ++p) planes[p][at] = p == c ? input[at] : 0.0f;
    }
  }
}

void TColorAlg::CMYGIntrplt(int width, int height, const float* input, float* cyan, float* magenta, float* yellow,
                            float* green) {
  if (!Usable(width, height, input) || !cyan || !magenta || !yellow || !green) {
    return;
  }
  float* planes[4] = {magenta, green, cyan, yellow};
  for (float* p : planes) std::fill(p, p + Pixels(width, height), 0.0f);
  for (int y = 1; y + 1 < height; ++y) {
    for (int x = 1; x + 1 < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      int count[4] = {0, 0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const TColour c = ColourAt(x + dx, y + dy);
          sum[c] += input[static_cast<size_t>(y + dy) * width + (x + dx)];
          ++count[c];
        }
      }
      for (int p = 0; p < 4; ++p) planes[p][static_cast<size_t>(y) * width + x] = sum[p] / static_cast<float>(count[p]);
    }
  }
}

void TColorAlg::CMYGSmall(int width, int height, const float* input, float* cyan, float* magenta, float* yellow,
                          float* green) {
  if (!Usable(width, height, input) || !cyan || !magenta || !yellow || !green) {
    return;
  }
  const int cw = width / 2, ch = height / 2;
  for (int j = 0; j < ch; ++j) {
    // Each pair of cell rows advances the pattern by two rows.
    const int yPhase = (((mi_yPhase + 2 * j) % 4) + 4) % 4;
    const int index = (mi_xPhase & 1) * 4 + yPhase;
    const int rowMgGr = 2 * j + msiYdeltaMgGr[yPhase];
    const int rowCyYe = 2 * j + msiYdeltaCyYe[yPhase];
    for (int i = 0; i < cw; ++i) {
      const size_t at = static_cast<size_t>(j) * cw + i;
      magenta[at] = input[static_cast<size_t>(rowMgGr) * width + 2 * i + msiXdeltaMg[index]];
      green[at] = input[static_cast<size_t>(rowMgGr) * width + 2 * i + msiXdeltaGr[index]];
      cyan[at] = input[static_cast<size_t>(rowCyYe) * width + 2 * i + msiXdeltaCy[index]];
      yellow[at] = input[static_cast<size_t>(rowCyYe) * width + 2 * i + msiXdeltaYe[index]];
    }
  }
}
