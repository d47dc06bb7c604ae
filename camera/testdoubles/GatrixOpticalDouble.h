// Stand-in for the optical-width calculation of the gated cameras, which the
// controller's delay-generator programming calls before it lands: the
// electrical width is the optical width plus a width the test sets.
#ifndef KELVO_TESTDOUBLES_GATRIXOPTICALDOUBLE_H
#define KELVO_TESTDOUBLES_GATRIXOPTICALDOUBLE_H

#include <vector>

namespace gatrixoptical {

extern double addedPs;
// Every width asked for, in order.
extern std::vector<double> asked;

void Reset();

}  // namespace gatrixoptical

#endif
