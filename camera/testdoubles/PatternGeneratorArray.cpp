// The slots' pattern generators, for tests that do not link the camera
// slots (which define them in the library).
#include "PatternGenerator.h"

TPatternGenerator patternGenerator[8];
