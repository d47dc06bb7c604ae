// The stand-in for the step that reading and writing the head EEPROM image
// end with, the conversion into the slot's settings: put in its place by
// Reset, it counts its calls so tests can see when the image reached it.
#include "HeadTestMicro.h"

#include "EEFalcorData.h"

namespace headstandins {
int updateAcqDataCalls = 0;
int updateAcqDataResult = 0;

namespace {
int CountingSettingsStep(EEFalcorData&, AcqData&) {
  ++updateAcqDataCalls;
  return updateAcqDataResult;
}
}  // namespace

void Reset() {
  updateAcqDataCalls = updateAcqDataResult = 0;
  EEFalcorData::SetSettingsStep(CountingSettingsStep);
}
}  // namespace headstandins
