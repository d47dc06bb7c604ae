/*
 * Turns the stored settings into a section name letter by letter, and reports a trigger mode
 * without a letter through the return code while still writing a complete name.
 */
#include "LbSectionName.h"

#include <cstring>

// The read mode does not enter the name.
TlbSectionName::TlbSectionName(int, int triggerMode, int hbin, int frameTransfer, int newController, bool inGaAs,
                               bool dumpGate)
    : mTriggerMode(triggerMode),
      mHBin(hbin),
      mFrameTransfer(frameTransfer),
      mNewController(newController),
      mInGaAs(inGaAs),
      mDumpGate(dumpGate) {}

int TlbSectionName::GetSectionString(char* out) const {
  char name[7] = "SINCIN";
  int result = 0;
  name[0] = mFrameTransfer > 0 ? 'F' : 'S';
  switch (mTriggerMode) {
    case 0: name[1] = 'I'; break;
    case 1: name[1] = 'E'; break;
    case 6: name[1] = 'S'; break;
    default: result = 1; break;
  }
  // A newer controller gets 'H' even at a binning of 1, unless the sensor is InGaAs; a binning
  // above 1 gives 'H' in either case.
  name[2] = mHBin > 1 || (mNewController > 0 && !mInGaAs) ? 'H' : 'N';
  name[3] = 'C';
  name[4] = mDumpGate ? 'D' : 'I';
  name[5] = 'N';
  if (out != nullptr) std::memcpy(out, name, sizeof name);
  return result;
}
