/*
 * Runs small synthetic mosaic frames through the colour conversions and plane splits, and compares
 * the results with hand-worked numbers, with each other or with a slow reference model. Phase and
 * background are set on the algorithm object before a conversion, because both decide what it
 * computes. The integer tests then read back planes that started at a marker value. Red is Mg - Cy
 * + Ye - b, green Cy - Mg + Ye + Gr - 2b and blue Mg + Cy - Ye - b for background b, each clamped
 * to 0..65535.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "ColorAlg.h"
#include "KelvoCpu.h"

namespace {
// Each plane starts at 7, a value that no expected result uses, so a pixel the conversion skipped
// shows up as 7 instead of passing for a written zero.
struct Planes {
  std::vector<unsigned short> r, g, b;
  explicit Planes(size_t n) : r(n, 7), g(n, 7), b(n, 7) {}
};
}  // namespace

// With all four colours at 300 the formulas give red 300, green 600 and blue 300 whatever the
// phase, so this test depends only on the formulas and the borders.
TEST(ColorAlg, UniformFrameGivesOneTwoOneInBothAlgorithms) {
  const int w = 6, h = 8;
  std::vector<unsigned short> frame(w * h, 300);
  TColorAlg alg;
  alg.SetBackground(0);
  for (int algorithm = 0; algorithm < 2; ++algorithm) {
    Planes p(w * h);
    if (algorithm == 0) {
      alg.RGB2x2(w, h, frame.data(), p.r.data(), p.g.data(), p.b.data());
    } else {
      alg.RGB3x3(w, h, frame.data(), p.r.data(), p.g.data(), p.b.data());
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The 2 x 2 rule reaches one pixel right and down, so it leaves out the last column and
        // row; the 3 x 3 rule needs neighbours on all sides and leaves out the whole border.
        // Pixels left out must be written as 0.
        const bool computed = algorithm == 0 ? (x < w - 1 && y < h - 1) : (x > 0 && y > 0 && x < w - 1 && y < h - 1);
        const size_t i = static_cast<size_t>(y) * w + x;
        EXPECT_EQ(p.r[i], computed ? 300 : 0) << algorithm << " " << x << "," << y;
        EXPECT_EQ(p.g[i], computed ? 600 : 0);
        EXPECT_EQ(p.b[i], computed ? 300 : 0);
      }
    }
  }
}

TEST(ColorAlg, TwoByTwoFrameComputesOnlyTheFirstPixel) {
  // Phase (1, 0): row 0 is green, magenta; row 1 yellow, cyan.
  const unsigned short frame[4] = {40, 100, 30, 20};
  // No SetPhase call here: the worked numbers rely on (1, 0) being the phase of a new object.
  TColorAlg alg;
  alg.SetBackground(10);
  Planes p(4);
  alg.RGB2x2(2, 2, frame, p.r.data(), p.g.data(), p.b.data());
  // red = 100 - 20 + 30 - 10, green = 20 - 100 + 30 + 40 - 20 < 0, blue = 100 + 20 - 30 - 10.
  EXPECT_EQ(p.r, (std::vector<unsigned short>{100, 0, 0, 0}));
  // Green comes to -30 at the first pixel and must clamp to 0; a plain cast to unsigned short
  // would give 65506.
  EXPECT_EQ(p.g, (std::vector<unsigned short>{0, 0, 0, 0}));
  EXPECT_EQ(p.b, (std::vector<unsigned short>{80, 0, 0, 0}));
}

// The cyan sites 30 and 31 average 30.5, which must truncate to 30. Rounding up to 31 would turn
// red from 23 into 22 and blue from 1 into 2.
TEST(ColorAlg, ThreeByThreeUsesIntegerMeansOfEachColour) {
  // Phase (0, 0): Mg Gr / Cy Ye / Gr Mg. Centre pixel (1,1) is yellow.
  const unsigned short frame[9] = {11, 20, 12, 30, 41, 31, 21, 13, 22};
  TColorAlg alg;
  alg.SetPhase(0, 0);
  alg.SetBackground(0);
  Planes p(9);
  alg.RGB3x3(3, 3, frame, p.r.data(), p.g.data(), p.b.data());
  // Mg: 11, 12, 13 -> 12; Gr: 20, 21, 22 -> 21; Cy: 30, 31 -> 30; Ye: 41.
  EXPECT_EQ(p.r[4], 12 - 30 + 41);
  EXPECT_EQ(p.g[4], 30 - 12 + 41 + 21);
  EXPECT_EQ(p.b[4], 12 + 30 - 41);
  EXPECT_EQ(p.r[0], 0);
}

TEST(ColorAlg, LargeBackgroundClampsAndBrightResultsSaturate) {
  std::vector<unsigned short> frame(16, 1000);
  TColorAlg alg;
  alg.SetBackground(5000);
  Planes p(16);
  alg.RGB2x2(4, 4, frame.data(), p.r.data(), p.g.data(), p.b.data());
  // The samples are unsigned, so a sum of 0 means that all three are 0. Red would be 1000 - 5000 =
  // -4000 and green 2000 - 10000 = -8000 before clamping.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p.r[i] + p.g[i] + p.b[i], 0);
  std::vector<unsigned short> bright(16, 60000);
  alg.SetBackground(0);
  alg.RGB2x2(4, 4, bright.data(), p.r.data(), p.g.data(), p.b.data());
  // Green is 60000 + 60000 = 120000 and saturates, while red, 60000 - 60000 + 60000, still fits.
  EXPECT_EQ(p.g[0], 65535);
  EXPECT_EQ(p.r[0], 60000);
}

// Twice either background lies outside 32 bits, so the green formula has to be evaluated in a
// wider type or limited beforehand.
TEST(ColorAlg, ExtremeBackgroundsClampWithoutOverflow) {
  std::vector<unsigned short> frame(16, 1000);
  TColorAlg alg;
  Planes p(16);
  for (int algorithm = 0; algorithm < 2; ++algorithm) {
    alg.SetBackground(2147483647);
    if (algorithm == 0) {
      alg.RGB2x2(4, 4, frame.data(), p.r.data(), p.g.data(), p.b.data());
    } else {
      alg.RGB3x3(4, 4, frame.data(), p.r.data(), p.g.data(), p.b.data());
    }
    // Index 5 is pixel (1, 1) of the 4 x 4 frame, which both algorithms compute.
    EXPECT_EQ(p.r[5] + p.g[5] + p.b[5], 0) << algorithm;
    // Written as a subtraction because 2147483648 does not fit an int. Subtracting this background
    // adds over two thousand million, so all three colours saturate.
    alg.SetBackground(-2147483647 - 1);
    if (algorithm == 0) {
      alg.RGB2x2(4, 4, frame.data(), p.r.data(), p.g.data(), p.b.data());
    } else {
      alg.RGB3x3(4, 4, frame.data(), p.r.data(), p.g.data(), p.b.data());
    }
    EXPECT_EQ(p.r[5], 65535) << algorithm;
    EXPECT_EQ(p.g[5], 65535) << algorithm;
    EXPECT_EQ(p.b[5], 65535) << algorithm;
  }
}

// Magenta and green trade columns every second row while cyan and yellow stay put, so a shift of
// two rows swaps just the first pair. Eight rows cover the four-row pattern twice.
TEST(ColorAlg, YPhaseTwoSwapsMagentaAndGreenOnly) {
  TColorAlg a, b;
  a.SetPhase(0, 0);
  b.SetPhase(0, 2);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      const TColorAlg::TColour ca = a.ColourAt(x, y), cb = b.ColourAt(x, y);
      const TColorAlg::TColour expected = ca == TColorAlg::Magenta ? TColorAlg::Green
                                          : ca == TColorAlg::Green ? TColorAlg::Magenta
                                                                   : ca;
      EXPECT_EQ(cb, expected) << x << "," << y;
    }
  }
}

TEST(ColorAlg, FloatSplitsAgreeWithThePattern) {
  const int w = 4, h = 8;
  std::vector<float> frame(w * h);
  // Values start at 1, so a zero in a full plane can only mean that the site belongs to another
  // colour.
  for (int i = 0; i < w * h; ++i) frame[i] = static_cast<float>(i + 1);
  for (int xp = 0; xp < 2; ++xp) {
    for (int yp = 0; yp < 4; ++yp) {
      TColorAlg alg;
      alg.SetPhase(xp, yp);
      std::vector<float> c(w * h), m(w * h), ye(w * h), g(w * h);
      alg.CMYG(w, h, frame.data(), c.data(), m.data(), ye.data(), g.data());
      std::vector<float> cs(w * h / 4), ms(w * h / 4), ys(w * h / 4), gs(w * h / 4);
      alg.CMYGSmall(w, h, frame.data(), cs.data(), ms.data(), ys.data(), gs.data());
      for (int j = 0; j < h / 2; ++j) {
        for (int i = 0; i < w / 2; ++i) {
          // The one site of each colour in the cell is the non-zero one of its full plane.
          float sums[4] = {0, 0, 0, 0};
          // Adding the four sites of a 2 x 2 cell picks out its single non-zero sample without
          // knowing where the phase put it. The sum is exact, since the other three terms are 0.
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const size_t at = static_cast<size_t>(2 * j + dy) * w + 2 * i + dx;
              sums[0] += c[at];
              sums[1] += m[at];
              sums[2] += ye[at];
              sums[3] += g[at];
            }
          const size_t cell = static_cast<size_t>(j) * (w / 2) + i;
          EXPECT_EQ(cs[cell], sums[0]) << xp << yp;
          EXPECT_EQ(ms[cell], sums[1]) << xp << yp;
          EXPECT_EQ(ys[cell], sums[2]) << xp << yp;
          EXPECT_EQ(gs[cell], sums[3]) << xp << yp;
        }
      }
      std::vector<float> r(w * h), gr(w * h), bl(w * h);
      std::vector<float> flat(w * h, 5.0f);
      alg.SetBackground(0);
      alg.RGB3x3(w, h, flat.data(), r.data(), gr.data(), bl.data());
      // Index w + 1 is pixel (1, 1), the first one off the border; a flat 5 gives green 5 - 5 + 5
      // + 5 = 10.
      EXPECT_FLOAT_EQ(gr[w + 1], 10.0f);
      alg.CMYGIntrplt(w, h, flat.data(), c.data(), m.data(), ye.data(), g.data());
      EXPECT_FLOAT_EQ(m[w + 1], 5.0f);
      // The planes are reused from the CMYG call, which left 1 here in phase (0, 0), so this also
      // shows that the border is overwritten with 0.
      EXPECT_FLOAT_EQ(m[0], 0.0f);
    }
  }
}

namespace {

// The 3 x 3 rule pixel by pixel: each colour's sites in the neighbourhood
// summed and divided as integers, the colour formulas 64 bits wide, clamped.
Planes ThreeByThreeModel(const TColorAlg& alg, int w, int h, const std::vector<unsigned short>& frame) {
  Planes p(static_cast<size_t>(w) * h);
  // Border pixels, and whole frames under three pixels wide or high, never enter the loops below
  // and keep this 0.
  std::fill(p.r.begin(), p.r.end(), 0);
  std::fill(p.g.begin(), p.g.end(), 0);
  std::fill(p.b.begin(), p.b.end(), 0);
  const int64_t b = alg.GetBackground();
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      int64_t sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int c = alg.ColourAt(x + dx, y + dy);
          sum[c] += frame[static_cast<size_t>(y + dy) * w + x + dx];
          ++count[c];
        }
      int64_t mean[4];
      // No count is 0: a 3 x 3 neighbourhood contains whole 2 x 2 cells, and each cell has one
      // site of every colour.
      for (int c = 0; c < 4; ++c) mean[c] = sum[c] / count[c];
      const int64_t mg = mean[TColorAlg::Magenta], gr = mean[TColorAlg::Green];
      const int64_t cy = mean[TColorAlg::Cyan], ye = mean[TColorAlg::Yellow];
      const size_t at = static_cast<size_t>(y) * w + x;
      p.r[at] = static_cast<unsigned short>(std::clamp<int64_t>(mg - cy + ye - b, 0, 65535));
      p.g[at] = static_cast<unsigned short>(std::clamp<int64_t>(cy - mg + ye + gr - 2 * b, 0, 65535));
      p.b[at] = static_cast<unsigned short>(std::clamp<int64_t>(mg + cy - ye - b, 0, 65535));
    }
  }
  return p;
}

// The pixel member is a plain function pointer, so the lambdas in the table must not capture
// anything.
struct TFrameCase {
  const char* what;
  int w, h;
  unsigned short (*pixel)(int x, int y);
};

}  // namespace

// The plain and the vector code, where the processor has it, against the
// rule, over every phase and backgrounds either side of the widest the
// vector code takes.
TEST(ColorAlg, ThreeByThreeAtEveryVectorLevelIsTheRule) {
  using KelvoUtility::TVectorLevel;
  const TFrameCase frames[] = {
      {"one column", 1, 9, [](int, int y) { return static_cast<unsigned short>(y * 7000); }},
      {"one row", 33, 1, [](int x, int) { return static_cast<unsigned short>(x); }},
      {"seven columns", 7, 6, [](int x, int y) { return static_cast<unsigned short>((x * 977 + y * 3331) % 65536); }},
      {"33 columns", 33, 7, [](int x, int y) { return static_cast<unsigned short>((x * 7919 + y * 104729) % 65536); }},
      {"50 columns of maxima", 50, 5, [](int, int) { return static_cast<unsigned short>(65535); }},
      {"maxima and zeros", 41, 8, [](int x, int y) { return static_cast<unsigned short>((x + 2 * y) % 3 ? 65535 : 0); }},
      // Whole blocks of either width to the row's end; blocks of 32 with an
      // overlapping last one.
      {"37 columns", 37, 6, [](int x, int y) { return static_cast<unsigned short>((x * 40503 + y * 6007) % 65536); }},
      {"100 columns", 100, 6, [](int x, int y) { return static_cast<unsigned short>((x * x * 131 + y * 97) % 65536); }},
  };
  // With -70000 green is at least 140000 - 65535 = 74465 and saturates at every inner pixel, while
  // red and blue can still vary.
  const int backgrounds[] = {0, 512, -70000, 1 << 29, (1 << 29) + 1, std::numeric_limits<int>::min()};
  for (TVectorLevel level : {TVectorLevel::Portable, TVectorLevel::Avx2, TVectorLevel::Avx512}) {
    // Relies on the enumerators rising from Portable to Avx512; levels above the detected one are
    // skipped, not failed.
    if (level > KelvoUtility::DetectedVectorLevel()) continue;
    // The cap must stay in scope for all frames of this level.
    KelvoUtility::TVectorLevelCap cap(level);
    for (const TFrameCase& f : frames) {
      std::vector<unsigned short> frame(static_cast<size_t>(f.w) * f.h);
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) frame[static_cast<size_t>(y) * f.w + x] = f.pixel(x, y);
      // The model asks the same object for ColourAt, so a negative x phase must mean the same to
      // the vector code as to that method.
      for (int xPhase : {-1, 0})
        for (int yPhase : {0, 1, 2, 3})
          for (int background : backgrounds) {
            TColorAlg alg;
            alg.SetPhase(xPhase, yPhase);
            alg.SetBackground(background);
            Planes p(frame.size());
            alg.RGB3x3(f.w, f.h, frame.data(), p.r.data(), p.g.data(), p.b.data());
            const Planes model = ThreeByThreeModel(alg, f.w, f.h, frame);
            // Compared as one bool so that a failure prints the case, level, phase and background
            // instead of whole planes.
            const bool same = p.r == model.r && p.g == model.g && p.b == model.b;
            EXPECT_TRUE(same) << f.what << ", level " << static_cast<int>(level) << ", phase " << xPhase << ","
                              << yPhase << ", background " << background;
          }
    }
  }
}

// Unlike a one-column frame, whose pixels become 0, an empty or negative size must leave the
// marker 7 in place.
TEST(ColorAlg, ThreeByThreeOfAnEmptyFrameWritesNothing) {
  const std::vector<unsigned short> frame(4, 100);
  TColorAlg alg;
  for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}}) {
    Planes p(4);
    alg.RGB3x3(w, h, frame.data(), p.r.data(), p.g.data(), p.b.data());
    EXPECT_EQ(p.r, std::vector<unsigned short>(4, 7)) << w << "x" << h;
    EXPECT_EQ(p.g, std::vector<unsigned short>(4, 7)) << w << "x" << h;
    EXPECT_EQ(p.b, std::vector<unsigned short>(4, 7)) << w << "x" << h;
  }
}
