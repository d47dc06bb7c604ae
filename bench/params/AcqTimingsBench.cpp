// Prints: name: ours X, reference Y, ratio R
// Building one timing model (readout pattern and its timing) for a 2048-row
// sensor read as 64 tracks, against a memcpy of a 2048 x 2048 16-bit frame
// (times in microseconds; ratio = ours / reference, lower is better).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AcqData.h"
#include "AcqTimings.h"
#include "BenchTiming.h"

int main() {
  AcqData acq;
  acq.no_horizontal_pixels = 2048;
  acq.no_vertical_pixels = 2048;
  acq.readout_mode = 2;
  acq.no_subimages = 64;
  acq.sub_images = new TSubImage[64];
  for (int i = 0; i < 64; ++i) acq.sub_images[i] = {1, 32 * i + 20, 2048, 32 * i + 11, 10, 1};

  float sink = 0;
  auto build = [&] {
    AcqTimings timings(acq, 0);
    AcqTimes t;
    timings.GetTimings(&t);
    sink += t[AcqTimes::KineticCycle];
  };
  const std::size_t n = 2048u * 2048u;
  std::vector<std::uint16_t> a(n, 1), b(n);
  double ours = 1e300, reference = 1e300;
  for (int i = 0; i < 3; ++i) {
    ours = std::min(ours, BestSeconds(build));
    reference = std::min(reference, BestSeconds([&] { std::memcpy(b.data(), a.data(), n * 2); }));
  }
  std::printf("acq_timings_2048_rows: ours %.1f us, reference %.1f us, ratio %.3f\n", ours * 1e6, reference * 1e6,
              ours / reference);
  return sink < 0 ? 1 : 0;
}
