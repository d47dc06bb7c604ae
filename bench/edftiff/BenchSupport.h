// Timing and file names shared by the EDF and TIFF benchmarks.
#ifndef KELVO_BENCH_EDFTIFF_BENCHSUPPORT_H
#define KELVO_BENCH_EDFTIFF_BENCHSUPPORT_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Best throughput in MB/s of ours and of the reference over five rounds,
// taken in turn so that both meet the same page cache and write-back state.
struct BenchPair {
  double ours = 0.0;
  double reference = 0.0;
};

inline double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline BenchPair BestMBs(double bytes, const std::function<void()>& ours, const std::function<void()>& reference) {
  BenchPair best;
  for (int round = 0; round < 5; ++round) {
    best.reference = std::max(best.reference, bytes / 1e6 / Seconds(reference));
    best.ours = std::max(best.ours, bytes / 1e6 / Seconds(ours));
  }
  return best;
}

inline void Report(const char* name, double ours, double reference) {
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.3f\n", name, ours, reference, ours / reference);
}

inline std::string BenchPath(const char* name) {
  const char* tmp = std::getenv("KELVO_BENCH_DIR");
  if (tmp == nullptr) tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/kelvo_" + std::to_string(getpid()) + "_" + name;
}

#endif
