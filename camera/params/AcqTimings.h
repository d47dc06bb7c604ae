// The timing model's process-wide settings.
#ifndef KELVO_PARAMS_ACQTIMINGS_H
#define KELVO_PARAMS_ACQTIMINGS_H

class AcqTimings {
public:
  // The integrate-on-chip reset compensation in milliseconds, one value for
  // the process, set from the detector INI.
  static void SetGatrixIOCResetCompensation(float milliseconds);
  static float GetGatrixIOCResetCompensation();
};

#endif
