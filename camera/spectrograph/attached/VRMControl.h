// Control of the spectrograph a camera controller can carry on its I2C bus:
// the aperture motor (1) and the grating motor (2), their sensors and limit
// switches, reached through the spectrograph's control chip.
//
// Results: 0 success, 1 failure, 2 argument out of range, 4 a limit switch
// is active, 5 not configured, STATUS_VRM_CONFIG_ERROR when the
// configuration's dummy counts were corrected.
#ifndef KELVO_SPECTROGRAPH_ATTACHED_VRMCONTROL_H
#define KELVO_SPECTROGRAPH_ATTACHED_VRMCONTROL_H

#include <memory>

#include "EEPROMData.h"

class ICameraController;

class VRMControl {
 public:
  static constexpr int kNotConfigured = 5;
  static constexpr int kOpticalNotConfigured = 99;
  static constexpr int kLines = 6;

  explicit VRMControl(ICameraController* micro);
  // Switches the enables off again when the EEPROM configured the
  // spectrograph; an unconfigured one sees no transfer.
  ~VRMControl();
  VRMControl(const VRMControl&) = delete;
  VRMControl& operator=(const VRMControl&) = delete;

  // Null path: the EEPROM; else the file at path, which must exist.
  int ReadSpectCfg(const char* path);
  int GetNumberGratings(int* count);
  int GetGratingInfo(int grating, float* lines, float* blaze);
  int GetOpticalParams(float* focalLength, float* angularDeviation, float* focalPlaneTilt);
  int GetAperture(int* aperture);
  // Copies at most size - 1 characters and a terminator.
  int GetApertureLabel(int aperture, char* text, int size);
  int ReadShutter(int* state);

  // Gratings (from 1) and wavelength.
  int GetGrating(int* grating);
  int SetGrating(int grating);
  int ResetGrating();
  int GetWavelengthLimits(int grating, float* minimum, float* maximum);
  int GetWavelength(float* wavelength);
  int SetWavelength(float wavelength);
  int SetAperture(int aperture);
  int MoveToAperture(int aperture, int current);
  // Homing: 0, 1, 2 a search ran out of distance, 3 the aperture's last
  // sensors were not found, 4 a limit switch is active.
  int ResetWavelength(int mode);
  int NewResetWavelength(int mode);
  int ResetAperture();
  int NewResetAperture();
  int Park();
  int CheckLimitSwitch();
  int Search(int count, int sensor, int limit, int motor);
  int NewSearch(int motor, int sensor, int distance, int minimum, int start, int halve, int direction, int bit,
                int level, int step);
  int ReadSensorState(int index, int* state, int port);

  // Port image and transfers.
  int SendData(int port);
  int ReadIPs(int port);
  int Pulse(int motor, int count, bool fast);
  int NewPulse(int motor, int count, int stop);
  int SaveCurrentAperture(int aperture);
  int GetCurrentAperture(int* aperture);
  int SaveCurrentWaveSteps(int steps);
  int GetCurrentWaveSteps(int* steps);

  // Port p (1, 2, 4, 8) has index 0..3; any other port -1.
  static int PortIndex(int port);
  // Output line bit (0..kLines - 1) of port set to value (0 or 1) in the
  // port image, not sent: 0, or 2 with nothing written for a port or bit
  // out of range.
  int SetOutput(int port, int bit, unsigned char value);
  int SetLine(int port, int bit, int value) { return SetOutput(port, bit, value != 0 ? 1 : 0); }
  unsigned char inputs[4][kLines] = {};
  unsigned char outputs[4][kLines] = {};
  // Grating minimum, start, step; aperture minimum, start, step.
  int rampParameters[6] = {};
  float structureVersion = 0;
  unsigned char controlAddress = VRMBus::kControlChip;
  unsigned char apertureSearchPending = 1;
  unsigned char gratingSearchPending = 1;

  EEPROMData& Configuration() { return *mp_config; }

 private:
  // Bits of a port's output lines.
  static constexpr int kStepBit = 0, kEnableBit = 1, kDirectionBit = 4, kStepModeBit = 5;
  bool Configured() const { return mp_config->Configured(); }
  bool NewGeneration() const { return structureVersion > 3.0f; }
  // Output bit of port switched off, then the port sent.
  int SwitchOff(int port, int bit);
  void LoadRampParameters();

  int SetAndSend(int port, int bit, int value) {
    const int set = SetLine(port, bit, value);
    return set != 0 ? set : SendData(port);
  }
  int GetPark(bool* parked);
  int SaveWavelengthAndSteps(int steps, float wavelength);
  int ClearPark();
  int AdvancePulse();
  // Waits for a chip motor; false when the wait ran out.
  bool Idle(int chipMotor) { return mp_config->WaitIdle(chipMotor) == 0; }

  std::unique_ptr<EEPROMData> mp_config;
  // Set while a limit hit of the new generation moves off and homes: a
  // limit still active then is reported rather than handled again.
  bool m_movingOffLimit = false;
  ICameraController* mp_micro;
};

#endif
