// The vector instructions the data paths may use. Each data path with vector
// code picks its kernel once per call (WidestKernel) from VectorLevel(): what
// the processor has, never more than the cap. Tests lower the cap to run the
// plainer kernels on the same machine and compare them bit for bit.
#ifndef KELVO_CORE_UTILITY_KELVOCPU_H
#define KELVO_CORE_UTILITY_KELVOCPU_H

#include <initializer_list>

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

// One kernel of a data path and the lowest level that runs it. A kernel is
// a function pointer, or a pointer to a data path's own set of them; null
// stands for a level the data path has no kernel for.
template <typename Kernel>
struct TLevelKernel {
  TVectorLevel level;
  Kernel kernel;
};

// Of a data path's kernels, the one of the highest level that `level`
// reaches; null when none does, and the caller's plain loop does the work. A
// kernel tagged Portable is the one to take when nothing wider runs. The
// data paths call it once per call and keep the kernel for their loops: the
// choice is a few compares, the loops may run over millions of pixels.
template <typename Kernel>
Kernel WidestKernel(TVectorLevel level, std::initializer_list<TLevelKernel<Kernel>> kernels) {
  const TLevelKernel<Kernel>* widest = nullptr;
  for (const TLevelKernel<Kernel>& k : kernels)
    if (k.kernel != nullptr && k.level <= level && (widest == nullptr || k.level > widest->level)) widest = &k;
  return widest != nullptr ? widest->kernel : nullptr;
}

// The same at VectorLevel().
template <typename Kernel>
Kernel WidestKernel(std::initializer_list<TLevelKernel<Kernel>> kernels) {
  return WidestKernel(VectorLevel(), kernels);
}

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
