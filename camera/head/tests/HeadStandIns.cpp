// Link-time stand-ins for the steps of the head EEPROM that land with later
// work: the conversion into the slot's settings, the INI text copy and the
// USB ICCD temperature steps. They count their calls so tests can see when
// the image reached them.
#include "HeadTestMicro.h"

#include "EEFalcorData.h"

namespace headstandins {
int updateAcqDataCalls = 0;
int updateAcqDataResult = 0;
int readFromFileCalls = 0;
int readFromFileResult = 0;
uint32_t readFromFileVersion = 20;
int temperatureSteps = 0;

void Reset() {
  updateAcqDataCalls = readFromFileCalls = temperatureSteps = 0;
  updateAcqDataResult = readFromFileResult = 0;
  readFromFileVersion = 20;
}
}  // namespace headstandins

int EEFalcorData::UpdateAcqData(AcqData&) {
  ++headstandins::updateAcqDataCalls;
  return headstandins::updateAcqDataResult;
}

int EEStruct::ReadFromFile(char*, AcqData*, int) {
  ++headstandins::readFromFileCalls;
  if (headstandins::readFromFileResult == 0) StructureVersion = headstandins::readFromFileVersion;
  return headstandins::readFromFileResult;
}

int EEStruct::WriteToFile(char*, AcqData*, int) { return 0; }

int EEStruct::UpdateUSBICCDTemperatureOffset(Micro*) {
  ++headstandins::temperatureSteps;
  return 0;
}

void EEStruct::SetTempTrip(Micro*) { ++headstandins::temperatureSteps; }
