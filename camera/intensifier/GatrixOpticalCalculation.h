// The electrical (TTL) gate width that gives an optical gate width, from the
// calibration points in the gated camera's EEPROMs. Built on the stack for
// each conversion. Its definition lands with the optical-width calculation
// of the intensifier calls; the controller's delay-generator programming
// waits for it in an archive of its own.
#ifndef KELVO_INTENSIFIER_GATRIXOPTICALCALCULATION_H
#define KELVO_INTENSIFIER_GATRIXOPTICALCALCULATION_H

#include <cstdint>

class TGatrixOpticalCalculation {
 public:
  TGatrixOpticalCalculation();
  // The PCI gated camera: picoseconds in and out.
  double GetTTL(double opticalWidth);
  // The USB gated camera, with the insertion-delay setting and the gating
  // feature flag.
  uint64_t GetUSBGatrixTTL(uint64_t opticalWidth, int insertionDelay, int gatingFeature);

 private:
  int m_structureVersion = 0;
};

#endif
