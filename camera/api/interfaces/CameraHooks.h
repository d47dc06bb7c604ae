// The calls that code below the exported calls makes upwards: the custom
// shutter's lead asks the camera's start-up time, the slot's settings
// re-read resets the EM gain mode, the USB transport's frame count steps
// the delay generator and its reconnection re-reads the head EEPROM. The
// lower code calls through this table; the library's load hook (and a
// program that links the camera's archives itself) installs the exported
// calls and routines that answer (InstallCameraHooks, CameraHookInstall.h),
// so no lower archive names a higher one's symbol.
#ifndef KELVO_API_CAMERAHOOKS_H
#define KELVO_API_CAMERAHOOKS_H

struct CameraHooks {
  // GetStartUpTime: the camera's start-up time in seconds.
  unsigned int (*startUpTime)(float* seconds) = nullptr;
  // SetEMGainMode on the given slot (SetEMGainModeOnSlot).
  unsigned int (*setEMGainMode)(int slot, int mode) = nullptr;
  // ktsys_IsDDGUpdateRequired and ktsys_UpdateDDGCommands (DDGCommands.h).
  bool (*ddgUpdateRequired)(int slot) = nullptr;
  unsigned int (*updateDDGCommands)(int slot, unsigned int frame) = nullptr;
  // ktsys_EEPUPSlot (HeadEEPROMReload.h).
  unsigned int (*reloadHeadEEPROM)(int slot) = nullptr;
};

// The installed table; empty until the installer runs, set before any camera
// comes up and not changed after. An empty entry is a call that does nothing
// and answers no success.
inline CameraHooks gCameraHooks;

#endif
