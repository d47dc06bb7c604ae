// Link-time stand-in for the step of the head EEPROM that lands with later
// work: the conversion into the slot's settings. It counts its calls so tests
// can see when the image reached it.
#include "HeadTestMicro.h"

#include "EEFalcorData.h"

namespace headstandins {
int updateAcqDataCalls = 0;
int updateAcqDataResult = 0;

void Reset() { updateAcqDataCalls = updateAcqDataResult = 0; }
}  // namespace headstandins

int EEFalcorData::UpdateAcqData(AcqData&) {
  ++headstandins::updateAcqDataCalls;
  return headstandins::updateAcqDataResult;
}
