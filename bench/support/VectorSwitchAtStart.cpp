// Sets the vector switch (VectorSwitch.h) before a benchmark's main, and
// says once on stderr which level its kernels then run at, so that a run's
// log shows the path measured; the figure lines on stdout stay as they are.
// Every benchmark program takes this unit whole (kelvo_bench), though
// nothing refers to it.
#include <cstdio>

#include "VectorSwitch.h"

namespace {

const bool g_switched = [] {
  const auto asked = KelvoBench::CapVectorLevelBySwitch();
  if (!asked) return false;
  // The cap never raises the level: asked above what the processor runs,
  // the processor's own level is the one measured.
  const KelvoUtility::TVectorLevel inUse = KelvoUtility::VectorLevel();
  std::fprintf(stderr, "vector level: %s (KELVO_BENCH_VECTOR=%s%s)\n", KelvoBench::VectorLevelName(inUse),
               KelvoBench::VectorLevelName(*asked), inUse < *asked ? "; the processor runs no higher" : "");
  return true;
}();

}  // namespace
