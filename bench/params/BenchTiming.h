// Best-of-rounds timing shared by the parameter benchmarks.
#ifndef KELVO_BENCH_PARAMS_BENCHTIMING_H
#define KELVO_BENCH_PARAMS_BENCHTIMING_H

#include <algorithm>
#include <chrono>

// Returns the shortest round in seconds, on a clock that never steps back. With rounds at zero or
// below, run is not called and 1e300 comes back.
template <typename F>
double BestSeconds(F&& run, int rounds = 21) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

#endif
