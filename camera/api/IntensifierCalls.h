// What the exported intensifier calls keep outside the camera slots.
#ifndef KELVO_API_INTENSIFIERCALLS_H
#define KELVO_API_INTENSIFIERCALLS_H

#include <cstdint>

#include "kelvo.h"

// The five address bytes of a delay generator that SetDDGAddress records,
// one set for the process (not the slot settings' fields of the same names,
// which address the engine FPGA). Nothing else in the library reads them.
namespace ddgaddress {
extern uint8_t TZERO;
extern uint8_t TONE;
extern uint8_t TTWO;
extern uint8_t TTIME;
extern uint8_t ADDRESS;
}  // namespace ddgaddress

// The scans the light-pulse search of GetDDGPulse measures with: one single
// scan with the delay generator's times (t0, gate delay, gate width), its
// spectrum of count values read into values. The library's own calls
// (SetDDGTimes, StartAcquisition, WaitForAcquisition, GetAcquiredData) by
// default; a failed start or read answers its code, which ends the search.
class IPulseSearchScans {
 public:
  virtual ~IPulseSearchScans() = default;
  virtual unsigned int Scan(double t0, double delay, double width, kelvo32* values, kelvou32 count) = 0;
};

// The scans the next searches use (not owned); null puts the library's own
// back. For a camera whose acquisitions are not simulated.
void SetPulseSearchScans(IPulseSearchScans* scans);

#endif
