// The calls that code below the exported calls makes upwards: the custom
// shutter's lead asks the camera's start-up time, the slot's settings
// re-read resets the EM gain mode, the USB transport's frame count steps
// the delay generator and its reconnection re-reads the head EEPROM; the
// controller reads its head EEPROM image (serial number, sensor size,
// temperature circuit version), asks an amplifier's speeds and its slot's
// cooling questions, has the slot's sub-image table built and converts
// optical gate widths. The lower code calls through this table; the
// library's load hook (and a program that links the camera's archives
// itself) installs the exported calls and routines that answer
// (InstallCameraHooks, CameraHookInstall.h), so no lower archive names a
// higher one's symbol.
#ifndef KELVO_API_CAMERAHOOKS_H
#define KELVO_API_CAMERAHOOKS_H

class AcqData;
class ICameraController;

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

  // The head EEPROM image of the controller's head, bound to the settings
  // record acq (EEFalcorData.h). The serial number of the image read from
  // the chip; the sensor size of the image read from the chip, when the image
  // has a structure version (STATUS_HEAD_VERSION_ERROR and the outputs left
  // alone otherwise); the temperature circuit version the image declares.
  unsigned int (*headSerialNumber)(ICameraController* controller, AcqData* acq, int* serial) = nullptr;
  unsigned int (*headSensorSize)(ICameraController* controller, AcqData* acq, int* horizontal,
                                 int* vertical) = nullptr;
  unsigned int (*headTemperatureCircuitVersion)(ICameraController* controller, AcqData* acq,
                                                int* version) = nullptr;
  // ktsys_GetAllAmplifierHSSpeeds (AmplifierSpeeds.h).
  unsigned int (*amplifierSpeeds)(int amplifier, float* speeds, int* bitDepths, int* count) = nullptr;
  // ktsys_IsVacuumCoolingSlot and ktsys_GetTemperatureToleranceSlot
  // (TemperatureQueries.h).
  unsigned int (*isVacuumCooling)(int slot, int* answer) = nullptr;
  unsigned int (*temperatureTolerance)(int slot, float* tolerance) = nullptr;
  // UpdateAcqStruct (CameraSlots.h): the slot's sub-image table.
  unsigned int (*updateSubImages)(int slot) = nullptr;
  // The PCI gated head's electrical (TTL) gate width, in picoseconds, of an
  // optical one (TGatrixOpticalCalculation::GetTTL).
  unsigned int (*opticalGateTTL)(double opticalWidth, double* ttlWidth) = nullptr;
};

// The installed table; empty until the installer runs, set before any camera
// comes up and not changed after. An empty entry is a call that does nothing
// and answers no success.
inline CameraHooks gCameraHooks;

#endif
