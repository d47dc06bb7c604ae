// The benchmarks' switch of the vector kernels. KELVO_BENCH_VECTOR caps the
// level the measured code picks its kernels by (KelvoCpu.h), so that one
// machine measures each path it can run: avx512, avx2, sse2 or portable.
// Unset or empty, the processor chooses, as in the library's normal use. The
// library never reads the switch: the benchmarks cap the camera code they
// link, and those that load libkelvo.so load the bench build of it
// (bench/CMakeLists.txt), whose start-up reads it through this unit.
#ifndef KELVO_BENCH_VECTORSWITCH_H
#define KELVO_BENCH_VECTORSWITCH_H

#include <optional>

#include "KelvoCpu.h"

namespace KelvoBench {

// The switch's name of a level.
const char* VectorLevelName(KelvoUtility::TVectorLevel level);

// Caps VectorLevel() of the camera code linked with the caller at the level
// the switch names, for the rest of the process, and returns that level;
// nothing when the switch is unset. A value that names no level stops the
// program with a message and exit status 2: a run must not measure another
// path than the one asked for.
std::optional<KelvoUtility::TVectorLevel> CapVectorLevelBySwitch();

}  // namespace KelvoBench

#endif
