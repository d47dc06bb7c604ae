#include "CameraHookInstall.h"

#include "AmplifierSpeeds.h"
#include "CameraHooks.h"
#include "CameraSlots.h"
#include "DDGCommands.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "GatrixOpticalCalculation.h"
#include "HeadEEPROMReload.h"
#include "TemperatureQueries.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

// The controller's reads of its head EEPROM image: each builds the image
// over the controller and settings record for the one read, as the
// controller did before the image's code sat above it.
unsigned int HeadSerialNumber(ICameraController* controller, AcqData* acq, int* serial) {
  EEFalcorData image(controller, acq);
  image.ReadFromEEPROM(false);
  *serial = image.GetSerialNumber();
  return STATUS_SUCCESS;
}

unsigned int HeadSensorSize(ICameraController* controller, AcqData* acq, int* horizontal, int* vertical) {
  EEFalcorData image(controller, acq);
  image.ReadFromEEPROM(false);
  if (image.GetByteDataValue(EEFalcorData::EPROMVER, 0) <= 0) return STATUS_HEAD_VERSION_ERROR;
  *horizontal = image.NumberOfHorizontalPixels();
  *vertical = image.NumberOfVerticalPixels();
  return STATUS_SUCCESS;
}

unsigned int HeadTemperatureCircuitVersion(ICameraController* controller, AcqData* acq, int* version) {
  EEFalcorData image(controller, acq);
  *version = image.GetTemperatureCircuitVersion();
  return STATUS_SUCCESS;
}

// A calculation made for the one conversion: it reads the gated EEPROM's
// structure version as it is built.
unsigned int OpticalGateTTL(double opticalWidth, double* ttlWidth) {
  *ttlWidth = TGatrixOpticalCalculation().GetTTL(opticalWidth);
  return STATUS_SUCCESS;
}

}  // namespace

void InstallCameraHooks() {
  gCameraHooks.startUpTime = &GetStartUpTime;
  gCameraHooks.setEMGainMode = &SetEMGainModeOnSlot;
  gCameraHooks.ddgUpdateRequired = &ktsys_IsDDGUpdateRequired;
  gCameraHooks.updateDDGCommands = &ktsys_UpdateDDGCommands;
  gCameraHooks.reloadHeadEEPROM = &ktsys_EEPUPSlot;
  gCameraHooks.headSerialNumber = &HeadSerialNumber;
  gCameraHooks.headSensorSize = &HeadSensorSize;
  gCameraHooks.headTemperatureCircuitVersion = &HeadTemperatureCircuitVersion;
  gCameraHooks.amplifierSpeeds = &ktsys_GetAllAmplifierHSSpeeds;
  gCameraHooks.isVacuumCooling = &ktsys_IsVacuumCoolingSlot;
  gCameraHooks.temperatureTolerance = &ktsys_GetTemperatureToleranceSlot;
  gCameraHooks.updateSubImages = &UpdateAcqStruct;
  gCameraHooks.opticalGateTTL = &OpticalGateTTL;
}
