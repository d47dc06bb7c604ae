#include "CameraHookInstall.h"

#include "CameraHooks.h"
#include "DDGCommands.h"
#include "kelvo.h"
#include "HeadEEPROMReload.h"

void InstallCameraHooks() {
  gCameraHooks.startUpTime = &GetStartUpTime;
  gCameraHooks.setEMGainMode = &SetEMGainMode;
  gCameraHooks.ddgUpdateRequired = &ktsys_IsDDGUpdateRequired;
  gCameraHooks.updateDDGCommands = &ktsys_UpdateDDGCommands;
  gCameraHooks.reloadHeadEEPROM = &ktsys_EEPUPSlot;
}
