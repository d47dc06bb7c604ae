// The vector instructions the data paths may use. Each data path with vector
// code picks its kernel once per call from VectorLevel(): what the processor
// has, never more than the cap. Tests lower the cap to run the plainer
// kernels on the same machine and compare them bit for bit.
#ifndef KELVO_CORE_UTILITY_KELVOCPU_H
#define KELVO_CORE_UTILITY_KELVOCPU_H

namespace KelvoUtility {

enum class TVectorLevel : int {
  Portable = 0,  // plain C++ only
  Sse2 = 1,      // 128-bit registers (every x86-64 processor)
  Avx2 = 2,      // 256-bit registers with integer shuffles
  Avx512 = 3,    // 512-bit registers with 16-bit lanes (F and BW)
};

// The highest level this processor runs and the cap allow.
TVectorLevel VectorLevel();

// The highest level this processor runs, whatever the cap.
TVectorLevel DetectedVectorLevel();

// Caps VectorLevel() while it lives; the previous cap comes back on
// destruction. For tests: the data paths must not be running on other threads
// while the cap changes.
class TVectorLevelCap {
public:
  explicit TVectorLevelCap(TVectorLevel cap);
  ~TVectorLevelCap();
  TVectorLevelCap(const TVectorLevelCap&) = delete;
  TVectorLevelCap& operator=(const TVectorLevelCap&) = delete;

private:
  int m_previous;
};

}  // namespace KelvoUtility

#endif
