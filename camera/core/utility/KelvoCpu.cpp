/*
 * Finds the processor's widest usable vector level once and reports it limited by a process-wide
 * cap. TVectorLevelCap swaps that cap and puts the old one back.
 */
#include "KelvoCpu.h"

#include <algorithm>
#include <atomic>

namespace KelvoUtility {

namespace {

TVectorLevel Detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The checks include the system's saving of the wider registers.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return TVectorLevel::Avx512;
  return __builtin_cpu_supports("avx2") ? TVectorLevel::Avx2 : TVectorLevel::Sse2;
#else
  // The vector kernels are built for x86-64 only.
  return TVectorLevel::Portable;
#endif
}

std::atomic<int>& Cap() {
  // Starts at the highest level, so it limits nothing until lowered.
  static std::atomic<int> cap{static_cast<int>(TVectorLevel::Avx512)};
  return cap;
}

}  // namespace

TVectorLevel DetectedVectorLevel() {
  static const TVectorLevel detected = Detect();
  return detected;
}

TVectorLevel VectorLevel() {
  // The levels are numbered in ascending order, so the smaller number is the lower level: Avx512
  // detected under an Avx2 cap gives Avx2.
  return static_cast<TVectorLevel>(
      std::min(static_cast<int>(DetectedVectorLevel()), Cap().load(std::memory_order_relaxed)));
}

TVectorLevelCap::TVectorLevelCap(TVectorLevel cap)
    : m_previous(Cap().exchange(static_cast<int>(cap), std::memory_order_relaxed)) {}

// Nested caps must end in reverse order, as each restores the value it found.
TVectorLevelCap::~TVectorLevelCap() { Cap().store(m_previous, std::memory_order_relaxed); }

}  // namespace KelvoUtility
