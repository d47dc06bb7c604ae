#include "StartupFakes.h"

#include "AcqData.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "kelvostatus.h"

namespace startupfakes {
unsigned char structureVersion = 0;
int horizontalPixels = 0;
int verticalPixels = 0;
int serialNumber = 0;
unsigned int startUpResult = STATUS_UNAVAILABLE;
float startUpSeconds = 0.0f;
std::vector<std::string> calls;

void Reset() {
  structureVersion = 0;
  horizontalPixels = verticalPixels = serialNumber = 0;
  startUpResult = STATUS_UNAVAILABLE;
  startUpSeconds = 0.0f;
  calls.clear();
}
}  // namespace startupfakes

unsigned char EEFalcorData::GetByteDataValue(int field, int) {
  return field == EPROMVER ? startupfakes::structureVersion : 0;
}
int EEFalcorData::NumberOfHorizontalPixels() { return startupfakes::horizontalPixels; }
int EEFalcorData::NumberOfVerticalPixels() { return startupfakes::verticalPixels; }
int EEFalcorData::GetSerialNumber() { return startupfakes::serialNumber; }

extern "C" unsigned int GetStartUpTime(float* time) {
  if (time != nullptr) *time = startupfakes::startUpSeconds;
  return startupfakes::startUpResult;
}
