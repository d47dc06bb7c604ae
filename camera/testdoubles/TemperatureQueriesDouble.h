// The cooling questions of a slot, answered from the slot's controller as
// the exported system routines will answer them: vacuum cooling from
// Micro::IsVacuumCooling, tolerance 2.5 (vacuum) or 1.5 (not), or the
// real-time view's 0.0001 when a test asks for it. Each call is recorded.
#ifndef KELVO_TESTDOUBLES_TEMPERATUREQUERIESDOUBLE_H
#define KELVO_TESTDOUBLES_TEMPERATUREQUERIESDOUBLE_H

#include <vector>

namespace temperaturequeries {

// The slot's tolerance becomes 0.0001 (the detector INI's real-time view).
void SetRealTimeView(int slot, bool on);
// Slots the queries were asked for, in call order.
std::vector<int> AskedSlots();
void Clear();

}  // namespace temperaturequeries

#endif
