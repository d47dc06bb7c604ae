// The vector levels a test runs each data path's kernels at: every level
// this machine runs, plainest first, each compared with the same rule.
#ifndef KELVO_TESTSUPPORT_KELVOVECTORLEVELS_H
#define KELVO_TESTSUPPORT_KELVOVECTORLEVELS_H

#include <vector>

#include "KelvoCpu.h"

namespace KelvoTest {

inline std::vector<KelvoUtility::TVectorLevel> RunnableVectorLevels() {
  std::vector<KelvoUtility::TVectorLevel> levels;
  for (int l = 0; l <= static_cast<int>(KelvoUtility::DetectedVectorLevel()); ++l)
    levels.push_back(static_cast<KelvoUtility::TVectorLevel>(l));
  return levels;
}

}  // namespace KelvoTest

#endif
