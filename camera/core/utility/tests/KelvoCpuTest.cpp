/*
 * Checks how WidestKernel picks one function pointer from a list of level and kernel pairs. A
 * table of cases drives the form that is handed a level, passing each list in both orders; a
 * second test drives the form that takes its level from the cap in force. The kernels are never
 * called, only their addresses are compared, so trivial functions are enough.
 */
#include "KelvoCpu.h"

#include <gtest/gtest.h>

namespace {

using KelvoUtility::TVectorLevel;
using KelvoUtility::WidestKernel;

// Stand-in kernels; their bodies differ so that the linker keeps them apart.
using TKernel = int (*)();
int Kernel512() { return 512; }
int KernelAvx2() { return 256; }
int KernelSse2() { return 128; }
int KernelPlain() { return 0; }

// A data path's kernels, null where it has none for a level.
struct TKernels {
  // The constants below fill these fields by position, widest first. All four have the same type,
  // so a changed order would still compile and quietly pair kernels with the wrong levels.
  TKernel avx512, avx2, sse2, portable;
};

constexpr TKernels kEveryLevel{Kernel512, KernelAvx2, KernelSse2, nullptr};
// With nothing at SSE2 or below, this set shows that a lower level gets null: an AVX2 kernel there
// would run instructions the level does not allow.
constexpr TKernels kWideOnly{Kernel512, KernelAvx2, nullptr, nullptr};
constexpr TKernels kNo512{nullptr, KernelAvx2, KernelSse2, nullptr};
constexpr TKernels kPlainFallback{nullptr, KernelAvx2, KernelSse2, KernelPlain};

struct TCase {
  const char* what;
  TKernels kernels;
  TVectorLevel level;
  // The expected choice; null means that no listed kernel may run at this level.
  TKernel widest;
};

// Two rows traced: kNo512 at Avx512 has a null entry for that level, which is passed over, and
// AVX2 is the next one down. kPlainFallback at Sse2 leaves out AVX2 as too wide and prefers SSE2
// to the plain kernel.
const TCase kCases[] = {
    {"each level takes its own kernel", kEveryLevel, TVectorLevel::Avx512, Kernel512},
    {"each level takes its own kernel", kEveryLevel, TVectorLevel::Avx2, KernelAvx2},
    {"each level takes its own kernel", kEveryLevel, TVectorLevel::Sse2, KernelSse2},
    {"below every kernel the plain loop runs", kEveryLevel, TVectorLevel::Portable, nullptr},
    {"a level without a kernel takes none, not a wider one", kWideOnly, TVectorLevel::Sse2, nullptr},
    {"a level without a kernel takes none, not a wider one", kWideOnly, TVectorLevel::Portable, nullptr},
    {"the widest level has the wide kernel", kWideOnly, TVectorLevel::Avx512, Kernel512},
    {"a level without a kernel falls to the next one down", kNo512, TVectorLevel::Avx512, KernelAvx2},
    {"a level without a kernel falls to the next one down", kNo512, TVectorLevel::Avx2, KernelAvx2},
    {"a plain kernel is taken only when nothing wider runs", kPlainFallback, TVectorLevel::Avx512, KernelAvx2},
    {"a plain kernel is taken only when nothing wider runs", kPlainFallback, TVectorLevel::Sse2, KernelSse2},
    {"a plain kernel is taken only when nothing wider runs", kPlainFallback, TVectorLevel::Portable, KernelPlain},
};

TEST(VectorLevelTest, WidestKernelTakesTheWidestKernelTheLevelReaches) {
  for (const TCase& c : kCases) {
    const TKernels& k = c.kernels;
    // The order the kernels are listed in makes no difference.
    EXPECT_EQ(WidestKernel<TKernel>(c.level, {{TVectorLevel::Avx512, k.avx512},
                                              {TVectorLevel::Avx2, k.avx2},
                                              {TVectorLevel::Sse2, k.sse2},
                                              {TVectorLevel::Portable, k.portable}}),
              c.widest)
        << c.what << ", level " << static_cast<int>(c.level);
    EXPECT_EQ(WidestKernel<TKernel>(c.level, {{TVectorLevel::Portable, k.portable},
                                              {TVectorLevel::Sse2, k.sse2},
                                              {TVectorLevel::Avx2, k.avx2},
                                              {TVectorLevel::Avx512, k.avx512}}),
              c.widest)
        << c.what << ", listed narrowest first, level " << static_cast<int>(c.level);
  }
  EXPECT_EQ(WidestKernel<TKernel>(TVectorLevel::Avx512, {}), nullptr) << "a data path without kernels";
}

// Without a level the choice is at VectorLevel(): the cap the tests lower to
// compare the kernels must reach every data path.
TEST(VectorLevelTest, WidestKernelKeepsUnderTheCap) {
  // Indexed by the numeric value of the level, so the enumerators must run from Portable at 0 to
  // Avx512 at 3. Entry 0 is null because the list below has no portable kernel.
  const TKernel byLevel[] = {nullptr, KernelSse2, KernelAvx2, Kernel512};
  // The loop ends at the level this machine has: where AVX2 is the widest, levels 0 to 2 are
  // checked and Kernel512 is never expected.
  for (int level = 0; level <= static_cast<int>(KelvoUtility::DetectedVectorLevel()); ++level) {
    const KelvoUtility::TVectorLevelCap cap(static_cast<TVectorLevel>(level));
    EXPECT_EQ(WidestKernel<TKernel>({{TVectorLevel::Avx512, Kernel512},
                                     {TVectorLevel::Avx2, KernelAvx2},
                                     {TVectorLevel::Sse2, KernelSse2}}),
              byLevel[level])
        << "capped at level " << level;
  }
}

}  // namespace
