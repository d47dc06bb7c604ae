// Stand-in for the exported start-up time, which the controller's custom
// shutter modes call before it is built, and the calls a test notes.
#ifndef KELVO_TESTDOUBLES_STARTUPFAKES_H
#define KELVO_TESTDOUBLES_STARTUPFAKES_H

#include <string>
#include <vector>

namespace startupfakes {

extern unsigned int startUpResult;
extern float startUpSeconds;
// Calls in order: "UploadPatternFiles 1" (noted by a test's controller: the
// recalibration flag at the call).
extern std::vector<std::string> calls;

void Reset();

}  // namespace startupfakes

#endif
