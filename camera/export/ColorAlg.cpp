#include "ColorAlg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
  Demosaic(width, height, input, red, green, blue, 1, IntegerMean());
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
