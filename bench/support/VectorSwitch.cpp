/*
 * Turns the environment variable into a cap on the vector level by comparing its value, exactly
 * and case-sensitively, with the names of VectorLevelName.
 */
#include "VectorSwitch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KelvoBench {

namespace {

using KelvoUtility::TVectorLevel;

constexpr const char* kSwitch = "KELVO_BENCH_VECTOR";

// The switch accepts just the levels listed here; one that has a name but no entry would end the
// program.
constexpr TVectorLevel kLevels[] = {TVectorLevel::Avx512, TVectorLevel::Avx2, TVectorLevel::Sse2,
                                    TVectorLevel::Portable};

}  // namespace

const char* VectorLevelName(TVectorLevel level) {
  switch (level) {
    case TVectorLevel::Avx512: return "avx512";
    case TVectorLevel::Avx2: return "avx2";
    case TVectorLevel::Sse2: return "sse2";
    case TVectorLevel::Portable: return "portable";
  }
  return "unknown";
}

std::optional<TVectorLevel> CapVectorLevelBySwitch() {
  const char* value = std::getenv(kSwitch);
  if (value == nullptr || *value == '\0') return std::nullopt;
  for (TVectorLevel level : kLevels) {
    if (std::strcmp(value, VectorLevelName(level)) == 0) {
      // Held until the process ends: every figure of the run is of this path.
      static std::optional<KelvoUtility::TVectorLevelCap> cap;
      // A repeated call destroys the earlier cap before it builds the new one, so caps replace
      // each other and never nest.
      cap.emplace(level);
      return level;
    }
  }
  std::fprintf(stderr, "%s=\"%s\" names no vector level (avx512, avx2, sse2, portable; unset: the processor's own)\n",
               kSwitch, value);
  std::exit(2);
}

}  // namespace KelvoBench
