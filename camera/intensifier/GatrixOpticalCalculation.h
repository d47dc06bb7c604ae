// The electrical (TTL) gate width that gives an optical gate width, from the
// calibration points in the gated camera's EEPROMs. Built on the stack for
// each conversion; defined with the delay-generator control (camera/ddg),
// which reads the EEPROMs through the current slot.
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

// GetUSBGatrixTTL of a calculation made for the one conversion: the form
// the settings record's TTL-width seam takes (AcqData::SetTTLWidthFunction).
uint64_t GetUSBGatrixTTL(uint64_t opticalWidth, int insertionDelay, int gatingFeature);

#endif
