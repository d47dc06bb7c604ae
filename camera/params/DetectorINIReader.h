// Reading the detector INI (at DetectorINI) into a camera slot's acquisition
// settings.
#ifndef KELVO_CORE_DETECTORINIREADER_H
#define KELVO_CORE_DETECTORINIREADER_H

#include "DetectorINIController.h"

class AcqData;

// The cooler limits of the head's cooling kind: the highest and lowest
// settable temperature and the range reported to the controller.
struct TCoolingLimits {
  int highest = 0;
  int lowest = 0;
  int reportedHighest = 0;
  int reportedLowest = 0;
};

// Reads the detector INI into acq, tells the controller its card kind and
// the head's bFalcor flag, and fills cooling. 1 when a required key was
// missing (or the file is absent), else 0.
int ReadINI(AcqData& acq, IDetectorINIController& controller, TCoolingLimits& cooling);

#endif
