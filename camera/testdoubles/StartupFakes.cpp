#include "StartupFakes.h"

#include "AcqData.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "SensorCompensation.h"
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

int TSensorCompensation::LoadCoeffs() {
  startupfakes::calls.push_back("LoadCoeffs");
  return 0;
}

unsigned int Micro::EnableSensorCompensation(bool on) {
  startupfakes::calls.push_back(std::string("EnableSensorCompensation ") + (on ? "1" : "0"));
  return STATUS_SUCCESS;
}

extern "C" unsigned int GetStartUpTime(float* time) {
  if (time != nullptr) *time = startupfakes::startUpSeconds;
  return startupfakes::startUpResult;
}
