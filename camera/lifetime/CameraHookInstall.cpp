#include "CameraHookInstall.h"

#include "CameraHooks.h"
#include "DDGCommands.h"
#include "ExportedCalls.h"
#include "kelvo.h"
#include "HeadEEPROMReload.h"

void InstallCameraHooks() {
  gCameraHooks.startUpTime = &GetStartUpTime;
  gCameraHooks.setEMGainMode = &SetEMGainModeOnSlot;
  gCameraHooks.ddgUpdateRequired = &ktsys_IsDDGUpdateRequired;
  gCameraHooks.updateDDGCommands = &ktsys_UpdateDDGCommands;
  gCameraHooks.reloadHeadEEPROM = &ktsys_EEPUPSlot;
}
