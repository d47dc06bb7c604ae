// What the tests arrange and observe of the delay-generator updates during
// a kinetic series. Called from the transports' message threads: every
// access goes through the lock.
#ifndef KELVO_TESTDOUBLES_DDGCOMMANDSDOUBLE_H
#define KELVO_TESTDOUBLES_DDGCOMMANDSDOUBLE_H

#include <utility>
#include <vector>

namespace ddgcommands {

// Whether slots answer that an update is required (false by default).
void SetRequired(bool required);
// (slot, image) of every update, in call order.
std::vector<std::pair<int, unsigned int>> Updates();
void Clear();

}  // namespace ddgcommands

#endif
