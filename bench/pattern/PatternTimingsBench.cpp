// Splitting a requested number of exposure units across the loop blocks, for
// counts beyond 2^30 units where the divisor search is longest. A pure
// computation: there is no physical reference to hold it against, so each
// line gives our time alone.
#include "KelvoBench.h"
#include "PatternGenerator.h"

namespace {

void Measure(const char* name, double units) {
  TPatternGenerator& g = patternGenerator[0];
  KelvoBench::Times times;
  for (int i = 0; i < 15; ++i) times.Add(KelvoBench::Seconds([&] { g.SetupTimings(units, 1, 1); }));
  KelvoBench::ReportAloneLatency(name, times.Best());
}

}  // namespace

int main() {
  Measure("pattern_setup_timings_2e31_units_latency", 2147483648.0);
  Measure("pattern_setup_timings_1e12_units_latency", 1e12);
  Measure("pattern_setup_timings_3e13_units_latency", 3.3e13);
  return 0;
}
