/*
 * Logs each requested width in asked, then returns it plus addedPs; both are globals, so values
 * carry over until Reset runs.
 */
#include "GatrixOpticalDouble.h"

#include "GatrixOpticalCalculation.h"

namespace gatrixoptical {
double addedPs = 0;
std::vector<double> asked;

void Reset() {
  addedPs = 0;
  asked.clear();
}
}  // namespace gatrixoptical

TGatrixOpticalCalculation::TGatrixOpticalCalculation() = default;

double TGatrixOpticalCalculation::GetTTL(double opticalWidth) {
  gatrixoptical::asked.push_back(opticalWidth);
  return opticalWidth + gatrixoptical::addedPs;
}
