// The driver object of one of the maker's spectrographs on an I2C bus: its
// configuration image, the motors of the wavelength drive, slits, filter
// wheel and flipper mirror, the shutter and the accessory port.
//
// Results: 0 success; 1 failure (a bus transfer failed, a value did not
// verify, an argument is outside what the operation handles, a wait for a
// motor ran out); 2 a value outside the allowed range (grating, wavelength,
// slit travel, a search that ran out of distance); 5 no configuration.
//
// Positions of the wavelength drive and the slits, the last wavelength, slit
// widths and filter live in the store the configuration came from (the
// EEPROM or the text file), so that they survive the object.
#ifndef KELVO_SPECTROGRAPH_CORVELLA_H
#define KELVO_SPECTROGRAPH_CORVELLA_H

#include <memory>
#include <string>

#include "EECorvData.h"

class Corvella {
 public:
  static constexpr int kUnknownPosition = -999999;

  // The bus is not owned.
  Corvella(TI2CInterface* bus, bool usbControl);
  ~Corvella();
  Corvella(const Corvella&) = delete;
  Corvella& operator=(const Corvella&) = delete;

  EECorvData& Data() { return *data; }

  // Detection and configuration.
  bool Detect();
  bool QuickDetect(TI2CInterface* bus);
  int ReadSpectCfg(const char* path);
  int Execute(int step);
  int QuickReadSerialNumber(char* buffer, int length);

  // Motor I/O.
  int SendData(int motor);
  int ReadIPs(int motor);
  int ReadSensorState(int sensor, int* state, int motor);
  bool DeviceExists(int kind);
  int Pulse(int motor, int steps, int searchMode);
  int Search(int stepSize, int kind, int maxTotal, int motor);

  // Gratings, turret and wavelength.
  int GetNumberGratings(int* count);
  int GetGratingInfo(int grating, float* lines, const char** blaze);
  int GetGratingInfoEx(int grating, float* lines, const char** blaze, float* home, float* offset);
  int GetGrating(int* grating);
  int SetGrating(int grating);
  int GetWavelengthLimits(int grating, float* min, float* max);
  int GetWavelength(float* wavelength);
  int SetWavelength(float wavelength);
  int GotoZeroOrder(int grating);
  int AtZeroOrder(bool* atZero);
  int ResetWavelength(bool goToZeroOrder);
  int MySearch(int searchMode, int distance, int minDum, int maxDum, int doubleStep, int forward, int bit, int level,
               int delDum);
  int WaveStepShift(int steps);
  int ModifyDetectorOffset(int offset);
  int ModifyDetectorOffset(int unused, int port, int offset);
  int GetDetectorOffset(int unused, int port, int* offset);
  int ModifyGratingOffset(int grating, int offset);
  int SaveCurrentWaveSteps(int steps);
  int GetCurrentWaveSteps(int* steps);
  int SetTurret(int turret);
  int GetTurret(int& turret);
  int GetOpticalParams(float* focalLength, float* angularDeviation, float* focalTilt);
  int SetOpticalParams(float focalLength, float angularDeviation, float focalTilt);

  // Slits 0 and 1 (motors 1 and 4).
  int SetSlit(int slit, float width);
  int GetSlit(int slit, float* width);
  int GetSlitFromSteps(int slit, float* width);
  int ResetSlit(int slit, bool setToMinimum);
  int SaveCurrentSlitSteps(int slit, int steps);
  int GetCurrentSlitSteps(int slit, int* steps);
  int ReadSlitCoefficients(int& s1, int& w1, int& s2, int& w2);
  int WriteSlitCoefficients(int s1, int w1, int s2, int w2);

  // Filter wheel (positions 1-6).
  int GetNumberFilters(int* count);
  // At most length - 1 characters and a terminator; length below 1 gives 1.
  int GetFilterInfo(int filter, char* text, int length);
  int SetFilterInfo(int filter, const char* text);
  int GetFilter(int* filter);
  int SetFilter(int filter);
  int ResetFilter();

  // Flipper mirror: true sends the light to port 0.
  int GetMirrorPosition(bool& position);
  int SetMirrorPosition(bool position);
  int ResetMirror();
  int GetPortCCDLimits(bool port, float& low, float& high, bool& flag);

  // Shutter.
  int SetShutter(int mode);
  int GetShutterValues(int* type, int* mode, int* backgroundMode, int* acquisitionMode, float* closeTime,
                       float* openTime, float* frequencyLimit);
  int SaveShutterValues(int type, int mode, int backgroundMode, int acquisitionMode, float closeTime, float openTime,
                        float frequencyLimit);

  // Accessory port: output lines 0-2, input line 3.
  int SetAccessoryState(int line, bool on);
  int GetAccessoryState(int line, bool& on);
  bool IsAccessoryAttached();

  // Focus mirror, tilt and iris: not moved by this driver; getters report 0.
  int SetMirrorFocus(int value);
  int GetMirrorFocus(int* value);
  int GetFocusMirrorMaxSteps(int* value);
  int ResetFocusMirror();
  int FocusMirrorAutoFocus();
  int FocusMirrorCancelAutoFocus();
  int SetFocusMirrorTilt(int value);
  int GetFocusMirrorTilt(int* value);
  int GetFocusMirrorTiltMaxSteps(int* value);
  int SetFocusMirrorTiltOffset(int value);
  int SetFocusMirrorTiltOffset(int a, int b, int value);
  int GetFocusMirrorTiltOffset(int* value);
  int GetFocusMirrorTiltOffset(int a, int b, int* value);
  int SetIris(int value);
  int GetIris(int* value);
  int ResetIris();

  // State, readable by tests and the library's adapters.
  struct MotorControl {
    bool inputSelect = false;
    bool forward = false;
    bool doubleStep = false;
  };
  MotorControl motorControl[CORVELLA_MOTOR_COUNT];
  bool sensorBits[CORVELLA_MOTOR_COUNT][6] = {};
  unsigned char controlAddress = 0;
  bool firstResetPending = true;
  int currentGrating = 1;
  int accessoryState = 0;
  int cachedWaveSteps = -1;

 private:
  // The engine register whose write stops every motor.
  static constexpr unsigned char kStopRegister = 16;
  // Sections of the settings file the driver keeps its positions in.
  static constexpr const char* kGeneral = "General";
  static constexpr const char* kWave = "wave";
  static constexpr const char* kShutter = "shutter";

  bool configured() const { return data->eepromValid || data->fileValid; }
  bool olderEngine();
  unsigned char commandByte(int motor) const;
  // A backlash-free drive move by d steps (already the shorter way round):
  // 0, or 1 when a piece failed or the drive never came to rest.
  int driveMove(int d);
  // The position at the start of a move, after a home search when unknown.
  int startPosition(int* cur);
  int portInUse(int* port);
  // From the current position to the wavelength on the grating, saving the
  // position and the wavelength; *moved tells whether it got that far.
  int moveToWavelength(float wavelength, int grating, bool* moved);
  int storeWavelength(float stored);
  int readStoredWavelength(float* stored);
  // The text file: reading a key of the configuration's file, and writing
  // one through the INI document (0 only when the file was saved).
  std::string profileText(const char* section, const char* key, const char* defaultValue, unsigned size);
  int profileWrite(const char* section, const char* key, const std::string& value);
  // A number as the file keeps it, whatever the thread's locale.
  static std::string fileNumber(const char* format, double value);
  int storedFilter(int* last);
  int storeFilter(int filter);
  int slitMove(int motor, int d);

  std::unique_ptr<EECorvData> data;
};

#endif
