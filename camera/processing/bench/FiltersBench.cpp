// Throughput of the software filters that run in place on every frame of an
// acquisition, on 2048 x 2048 unsigned 16-bit frames, against memcpy of the
// same frame measured in the same run.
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
constexpr double kMB = static_cast<double>(kPixels * sizeof(uint16_t)) / 1e6;

// Best MB/s over a few rounds of `frames` calls.
double MeasureMBs(int frames, const std::function<void()>& body) {
  double best = 0.0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, kMB * frames / s);
  }
  return best;
}

void Report(const char* name, double ours, double reference) {
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.3f\n", name, ours, reference, ours / reference);
}

}  // namespace

int main() {
  std::vector<uint16_t> source(kPixels), frame(kPixels), copy(kPixels);
  std::mt19937 rng(1);
  for (uint16_t& v : source) v = static_cast<uint16_t>(500 + rng() % 100 + (rng() % 1000 == 0 ? 5000 : 0));
  frame = source;

  const double memcpyMBs = MeasureMBs(20, [&] {
    std::memcpy(copy.data(), frame.data(), kPixels * sizeof(uint16_t));
    frame[copy[kPixels / 2] % kPixels] ^= 0;  // keep the copy observable
  });

  TRecursiveFilter<uint16_t> recursive(static_cast<int>(kPixels), 4);
  recursive.DoRecursiveFilter(frame.data(), nullptr);
  Report("processing_recursive_filter_u16", MeasureMBs(20, [&] { recursive.DoRecursiveFilter(frame.data(), nullptr); }),
         memcpyMBs);

  // The frame-count-th call is the one that writes; time every call of a cycle.
  TFrameAverageFilter<uint16_t> average(static_cast<int>(kPixels), 1);
  Report("processing_frame_average_u16", MeasureMBs(20, [&] { average.DoFrameAverageFilter(frame.data(), nullptr); }),
         memcpyMBs);

  TCountConvertFilter<uint16_t> convert;
  // Sensitivity 1, baseline 0 and gain 1 leave the frame as it is, so every
  // round converts the same data.
  Report("processing_count_convert_u16", MeasureMBs(20, [&] {
           convert.DoElectronCountConvert(frame.data(), 1.0f, 0, 1, static_cast<int>(kPixels), 1);
         }),
         memcpyMBs);

  TNoiseReductionFilter<uint16_t> noise;
  // After the first pass the peaks are gone, but every pass still computes
  // every window median.
  double noiseMBs = MeasureMBs(5, [&] {
    noise.DoNoiseReductionFilter(frame.data(), nullptr, kWidth, kHeight, 1.0f, 0, 1);
  });
  Report("processing_noise_filter_median_u16", noiseMBs, memcpyMBs);
  std::printf("processing_noise_filter_median_u16 frames/s (2048 x 2048): %.1f\n", noiseMBs / kMB);
  return 0;
}
