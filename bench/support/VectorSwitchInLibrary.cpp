// The bench build of libkelvo.so reads the vector switch as it loads: its
// kernels pick by its own copy of the vector level, which the program that
// loads it cannot reach. That program has already checked the value and
// said which level runs, so this copy stays silent.
#include "VectorSwitch.h"

namespace {

const bool g_switched = KelvoBench::CapVectorLevelBySwitch().has_value();

}  // namespace
