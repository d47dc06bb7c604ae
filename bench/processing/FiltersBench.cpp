// Throughput of the software filters that run in place on every frame of an
// acquisition, on 2048 x 2048 unsigned 16-bit frames, against memcpy of the
// same frame size measured in the same run.
//
// New frames arrive from the device, not from the cache, so every figure
// (the memcpy reference too) cycles through a ring of frames at least twice
// the size of the last-level cache: a frame is touched again only after the
// whole rest of the ring has been. Each filter and memcpy take turns.
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "AveragingFilters.h"
#include "KelvoBench.h"
#include "NoiseReductionFilter.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 2048;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kFrameBytes = kPixels * sizeof(uint16_t);
constexpr double kMB = static_cast<double>(kFrameBytes) / 1e6;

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

// One pass of `calls` calls of the filter, then one of memcpy, `rounds`
// times; body(i) filters call i, copy(i) copies for call i.
struct Pair {
  double ours, reference;
};
Pair Measure(int rounds, size_t calls, const std::function<void(size_t)>& body,
             const std::function<void(size_t)>& copy) {
  size_t next = 0, nextCopy = 0;
  const auto times = KelvoBench::Alternate(
      rounds, [&] { for (size_t i = 0; i < calls; ++i) body(next++); },
      [&] { for (size_t i = 0; i < calls; ++i) copy(nextCopy++); });
  const double megabytes = kMB * static_cast<double>(calls);
  return {megabytes / times.first.Best(), megabytes / times.second.Best()};
}

}  // namespace

int main() {
  Ring ring(KelvoBench::FramesBeyondCache(kFrameBytes, 8));
  const size_t n = ring.Size();
  // memcpy writes into a ring of its own, so that the filters' data stay as
  // they were; source and destination are touched as rarely as the filters'.
  Ring copies(n);
  const auto copy = [&](size_t i) { std::memcpy(copies.Frame(i), ring.Frame(i), kFrameBytes); };

  TRecursiveFilter<uint16_t> recursive(static_cast<int>(kPixels), 4);
  recursive.DoRecursiveFilter(ring.Frame(0), nullptr);
  Pair p = Measure(3, n, [&](size_t i) { recursive.DoRecursiveFilter(ring.Frame(i), nullptr); }, copy);
  KelvoBench::ReportThroughput("processing_recursive_filter_u16", p.ours, p.reference, "MB/s");

  // Frame count 1: every call is one that writes.
  TFrameAverageFilter<uint16_t> average(static_cast<int>(kPixels), 1);
  p = Measure(3, n, [&](size_t i) { average.DoFrameAverageFilter(ring.Frame(i), nullptr); }, copy);
  KelvoBench::ReportThroughput("processing_frame_average_u16", p.ours, p.reference, "MB/s");

  TCountConvertFilter<uint16_t> convert;
  // Sensitivity 1, baseline 0 and gain 1 leave the frame as it is, so every
  // round converts the same data.
  p = Measure(3, n, [&](size_t i) {
    convert.DoElectronCountConvert(ring.Frame(i), 1.0f, 0, 1, static_cast<int>(kPixels), 1);
  }, copy);
  KelvoBench::ReportThroughput("processing_count_convert_u16", p.ours, p.reference, "MB/s");

  // Threshold below 2: every pixel above its window median becomes that
  // median (on noise, about half of them in the first pass). One pass over
  // the ring, so every frame is filtered once from its original data.
  TNoiseReductionFilter<uint16_t> noise;
  p = Measure(1, n, [&](size_t i) {
    noise.DoNoiseReductionFilter(ring.Frame(i), nullptr, kWidth, kHeight, 1.0f, 0, 1);
  }, copy);
  KelvoBench::ReportThroughput("processing_noise_filter_median_u16", p.ours, p.reference, "MB/s");
  KelvoBench::ReportThroughput("processing_noise_filter_median_u16_frames", p.ours / kMB, p.reference / kMB,
                               "frames/s");
  return 0;
}
