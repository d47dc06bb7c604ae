// Throughput of the software filters that run in place on every frame of an
// acquisition, on 2048 x 2048 unsigned 16-bit frames, against memcpy of the
// same frame size measured in the same run.
//
// New frames arrive from the device, not from the cache, so every figure
// (the memcpy reference too) cycles through a ring of frames at least twice
// the size of the last-level cache: a frame is touched again only after the
// whole rest of the ring has been.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "AveragingFilters.h"
#include "NoiseReductionFilter.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 2048;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kFrameBytes = kPixels * sizeof(uint16_t);
constexpr double kMB = static_cast<double>(kFrameBytes) / 1e6;

size_t RingFrames() {
  long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (llc <= 0) {
    llc = 64L << 20;
  }
  const size_t bytes = std::clamp<size_t>(2 * static_cast<size_t>(llc), 64u << 20, 1024u << 20);
  return std::max<size_t>(8, (bytes + kFrameBytes - 1) / kFrameBytes);
}

class Ring {
public:
  explicit Ring(size_t frames) : m_frames(frames) {
    std::mt19937 rng(1);
    // A few distinct noisy frames with sparse hot pixels, repeated round the ring.
    std::vector<std::vector<uint16_t>> patterns(4, std::vector<uint16_t>(kPixels));
    for (auto& p : patterns)
      for (uint16_t& v : p) v = static_cast<uint16_t>(500 + rng() % 100 + (rng() % 1000 == 0 ? 5000 : 0));
    for (size_t f = 0; f < frames; ++f) m_frames[f] = patterns[f % patterns.size()];
  }
  size_t Size() const { return m_frames.size(); }
  uint16_t* Frame(size_t i) { return m_frames[i % m_frames.size()].data(); }

private:
  std::vector<std::vector<uint16_t>> m_frames;
};

// Best MB/s over `rounds` rounds of `calls` calls; body(i) handles call i.
double MeasureMBs(int rounds, size_t calls, const std::function<void(size_t)>& body) {
  double best = 0.0;
  size_t next = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < calls; ++i) body(next++);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, kMB * static_cast<double>(calls) / s);
  }
  return best;
}

void Report(const char* name, double ours, double reference) {
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.3f\n", name, ours, reference, ours / reference);
}

}  // namespace

int main() {
  Ring ring(RingFrames());
  const size_t n = ring.Size();
  std::printf("processing filters: ring of %zu frames of 2048 x 2048 x 16 bit (%zu MiB)\n", n,
              n * kFrameBytes >> 20);

  // Source and destination lie half a ring apart, so neither was touched recently.
  const double memcpyMBs =
      MeasureMBs(3, n, [&](size_t i) { std::memcpy(ring.Frame(i + n / 2), ring.Frame(i), kFrameBytes); });

  TRecursiveFilter<uint16_t> recursive(static_cast<int>(kPixels), 4);
  recursive.DoRecursiveFilter(ring.Frame(0), nullptr);
  Report("processing_recursive_filter_u16",
         MeasureMBs(3, n, [&](size_t i) { recursive.DoRecursiveFilter(ring.Frame(i), nullptr); }), memcpyMBs);

  // Frame count 1: every call is one that writes.
  TFrameAverageFilter<uint16_t> average(static_cast<int>(kPixels), 1);
  Report("processing_frame_average_u16",
         MeasureMBs(3, n, [&](size_t i) { average.DoFrameAverageFilter(ring.Frame(i), nullptr); }), memcpyMBs);

  TCountConvertFilter<uint16_t> convert;
  // Sensitivity 1, baseline 0 and gain 1 leave the frame as it is, so every
  // round converts the same data.
  Report("processing_count_convert_u16", MeasureMBs(3, n, [&](size_t i) {
           convert.DoElectronCountConvert(ring.Frame(i), 1.0f, 0, 1, static_cast<int>(kPixels), 1);
         }),
         memcpyMBs);

  // Threshold below 2: every pixel above its window median becomes that
  // median (on noise, about half of them in the first pass). One pass over
  // the ring, so every frame is filtered once from its original data.
  TNoiseReductionFilter<uint16_t> noise;
  const double noiseMBs = MeasureMBs(1, n, [&](size_t i) {
    noise.DoNoiseReductionFilter(ring.Frame(i), nullptr, kWidth, kHeight, 1.0f, 0, 1);
  });
  Report("processing_noise_filter_median_u16", noiseMBs, memcpyMBs);
  std::printf("processing_noise_filter_median_u16 frames/s (2048 x 2048): %.1f\n", noiseMBs / kMB);
  return 0;
}
