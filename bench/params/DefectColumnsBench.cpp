// Repairing 16 defective columns of 2048 x 2048 16-bit frames in place (MB/s
// of frame data), against memcpy of the frame, and against the least any
// repair must do: read and write each defective pixel with its neighbours,
// one cache line per defective column in every row. Frames come from the
// device, not from the cache: all three take turns over the same ring of
// distinct frames, larger than the last-level cache.
#include <cstdint>
#include <cstring>
#include <vector>

#include "DudColumnCorrector.h"
#include "KelvoBench.h"

int main() {
  constexpr int kSide = 2048;
  constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
  const std::size_t frames = KelvoBench::FramesBeyondCache(kPixels * 2);
  std::vector<std::vector<std::uint16_t>> ring(frames, std::vector<std::uint16_t>(kPixels));
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t i = 0; i < kPixels; ++i) ring[f][i] = static_cast<std::uint16_t>(i * 13 + f);
  int columns[16];
  for (int i = 0; i < 16; ++i) columns[i] = 100 + i * 120;
  DudColumnCorrector corrector;
  corrector.SetNoOfDefectEntries(16);
  const TSubImage area{1, kSide, kSide, 1, 1, 1};

  KelvoBench::Times ours, copy, touch;
  for (int round = 0; round < 5; ++round) {
    ours.Add(KelvoBench::Seconds([&] {
      for (auto& frame : ring)
        KelvoBench::Require(
            corrector.InterpolateSensorDefects(frame.data(), columns, static_cast<int>(kPixels), area) == 0,
            "defect repair");
    }));
    // Source and destination half a ring apart, so neither was touched recently.
    copy.Add(KelvoBench::Seconds([&] {
      for (std::size_t f = 0; f < frames; ++f)
        std::memcpy(ring[(f + frames / 2) % frames].data(), ring[f].data(), kPixels * 2);
    }));
    touch.Add(KelvoBench::Seconds([&] {
      for (auto& frame : ring) {
        std::uint16_t* d = frame.data();
        for (std::size_t row = 0; row < kPixels; row += kSide)
          for (int c : columns) {
            std::uint16_t* p = d + row + c - 1;
            *p = static_cast<std::uint16_t>((p[-1] + p[1]) / 2);
          }
      }
    }));
  }
  const double megabytes = static_cast<double>(kPixels * 2 * frames) / 1e6;
  KelvoBench::ReportThroughputOf("defect_columns_16_2048", megabytes, ours.Best(), copy.Best(), "MB/s");
  KelvoBench::ReportThroughputOf("defect_columns_16_2048_vs_pixel_access", megabytes, ours.Best(), touch.Best(),
                                 "MB/s");
  return 0;
}
