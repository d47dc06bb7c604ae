// Prints: name: ours X, reference Y, ratio R
// Repairing 16 defective columns of a 2048 x 2048 16-bit frame against a
// memcpy of that frame (times in microseconds; ratio = ours / reference,
// lower is better). A second line holds the repair against the least any
// repair must do: read and write each defective pixel with its neighbours,
// one cache line per defective column in every row.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchTiming.h"
#include "DudColumnCorrector.h"

int main() {
  constexpr int kSide = 2048;
  const std::size_t n = static_cast<std::size_t>(kSide) * kSide;
  std::vector<std::uint16_t> frame(n), copy(n);
  for (std::size_t i = 0; i < n; ++i) frame[i] = static_cast<std::uint16_t>(i * 13);
  int columns[16];
  for (int i = 0; i < 16; ++i) columns[i] = 100 + i * 120;
  DudColumnCorrector corrector;
  corrector.SetNoOfDefectEntries(16);
  const TSubImage area{1, kSide, kSide, 1, 1, 1};

  double ours = 1e300, reference = 1e300, touch = 1e300;
  for (int i = 0; i < 3; ++i) {
    ours = std::min(ours, BestSeconds([&] {
      corrector.InterpolateSensorDefects(frame.data(), columns, static_cast<int>(n), area);
    }));
    reference = std::min(reference, BestSeconds([&] { std::memcpy(copy.data(), frame.data(), n * 2); }));
    touch = std::min(touch, BestSeconds([&] {
      std::uint16_t* d = frame.data();
      for (std::size_t row = 0; row < n; row += kSide)
        for (int c : columns) {
          std::uint16_t* p = d + row + c - 1;
          *p = static_cast<std::uint16_t>((p[-1] + p[1]) / 2);
        }
    }));
  }
  std::printf("defect_columns_16_2048: ours %.1f us, reference %.1f us, ratio %.3f\n", ours * 1e6, reference * 1e6,
              ours / reference);
  std::printf("defect_columns_16_2048_vs_pixel_access: ours %.1f us, reference %.1f us, ratio %.3f\n", ours * 1e6,
              touch * 1e6, ours / touch);
  return 0;
}
