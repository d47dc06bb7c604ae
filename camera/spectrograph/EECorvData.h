// The configuration image of one of the maker's spectrographs, with the bus
// through which every device of the spectrograph is reached.
//
// The image is read from the spectrograph's EEPROM (six pages at eepromBase,
// integers and floats little-endian, four single-byte transfers each) or from
// a configuration text file, and written back to either. The driver object
// that owns it reads and changes the fields directly.
//
// Results of the transfers: 0 success, 1 failure (a bus transfer did not
// answer kCorvellaBusSuccess, a written value did not read back equal, or a
// file could not be used), 2 the stored structure is newer than "3.0".
#ifndef KELVO_SPECTROGRAPH_EECORVDATA_H
#define KELVO_SPECTROGRAPH_EECORVDATA_H

#include <array>
#include <cstdint>
#include <string>

#include "CorvellaBus.h"
#include "I2CInterface.h"
#include "KelvoGeometry.h"

// Motors, indexing the per-motor arrays.
enum TCorvellaMotor {
  CORVELLA_MOTOR_WAVELENGTH = 0,
  CORVELLA_MOTOR_SLIT1 = 1,
  CORVELLA_MOTOR_FILTER = 2,
  CORVELLA_MOTOR_FLIPPER = 3,
  CORVELLA_MOTOR_SLIT2 = 4,
  CORVELLA_MOTOR_COUNT = 5
};

// Entries of the wavelength home-search table, in the order they are kept.
enum TCorvellaHoleSearch {
  HOLE1FINDDIST,
  HOLE1FINDMAXDUM,
  HOLE1FINDMINDUM,
  HOLE1FINDDELTA,
  HOLE1INTODIST,
  HOLE1EDGEDIST,
  HOLE1EDGEMAXDUM,
  HOLE1EDGEMINDUM,
  HOLE1EDGEDELTA,
  HOLE2FINDDIST,
  HOLE2FINDMAXDUM,
  HOLE2FINDMINDUM,
  HOLE2FINDDELTA,
  HOLE2INTODIST,
  HOLE2EDGEDIST,
  HOLE2EDGEMAXDUM,
  HOLE2EDGEMINDUM,
  HOLE2EDGEDELTA,
  HOLE_SEARCH_COUNT
};

class EECorvData;

// Bounds every loop that watches a motor: Poll answers EngineMoving, and
// the watch runs out once the status was unreadable
// EECorvData::kMotorWaitFailedPolls times in a row or
// EECorvData::kMotorWaitLimitMs of library time have passed.
class CorvMotorWatch {
 public:
  CorvMotorWatch(EECorvData& data, int motor);
  int Poll();
  bool RunOut() const { return mRunOut; }

 private:
  EECorvData& mData;
  int mMotor;
  uint64_t mStartMs;
  int mFailedInARow = 0;
  bool mRunOut = false;
};

class EECorvData {
 public:
  static constexpr int kTextSize = 240;
  static constexpr int kLabelSize = 10;
  static constexpr int kBlazeSize = 32;
  static constexpr int kMaxFilters = 6;
  static constexpr int kMaxTurrets = 3;
  static constexpr int kMaxGratings = 3;

  // The bus is not owned.
  EECorvData(TI2CInterface* bus, bool usbControl);
  EECorvData(const EECorvData&) = delete;
  EECorvData& operator=(const EECorvData&) = delete;

  // Bus access: the bus's own answer; without a bus nothing is done and the
  // answer is kCorvellaBusSuccess, outputs untouched.
  unsigned int I2CWrite(unsigned char address, unsigned char reg, unsigned char value);
  unsigned int I2CRead(unsigned char address, unsigned char reg, unsigned char* value);
  unsigned int I2CBurstWrite(unsigned char address, int count, const unsigned char* data);
  unsigned int I2CBurstRead(unsigned char address, int count, unsigned char* data);
  // Pauses through the library's time service.
  void Delay(float milliseconds);
  // Enables page writes of the EEPROM; the answer is not looked at.
  void SetWriteMode();

  // EEPROM accessors (address: the page's bus address). 0 or 1; without a bus
  // 0 and the output untouched.
  int ReadByte(unsigned char* value, unsigned char address, unsigned char offset);
  int ReadInt(int* value, unsigned char address, unsigned char offset);
  int ReadFloat(float* value, unsigned char address, unsigned char offset);
  // At most length bytes, up to a zero byte; text must hold length + 1.
  int ReadString(char* text, int length, unsigned char address, unsigned char offset);
  // Exactly length bytes; an old-style blaze (first byte zero) is a float
  // whose whole value 1 to 99999 becomes the text. text must hold length + 1.
  int ReadBlaze(char* text, int length, unsigned char address, unsigned char offset);
  // The writers pause after every byte and verify by reading back.
  int WriteByte(unsigned char value, unsigned char address, unsigned char offset);
  int WriteInt(int value, unsigned char address, unsigned char offset);
  int WriteFloat(float value, unsigned char address, unsigned char offset);
  // Writes length bytes: the text, its terminator, then zeros.
  int WriteString(const char* text, int length, unsigned char address, unsigned char offset);

  // Whole-image transfers.
  int ReadFromEEPROM();
  int WriteToEEPROM();
  // The same work in slices numbered 2 to 99 (a progress percentage); other
  // numbers do nothing and answer 0.
  int ReadFromEEPROMLoop(int step);
  int WriteToEEPROMLoop(int step);
  // Runs a read slice; step 0 clears the task error, the first failure is
  // kept and answered from then on.
  int Execute(int step);
  int GetTaskError() const { return taskError; }

  int ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDeviation, float* focalTilt);
  int WriteOpticalParamsToEEPROM(float focalLength, float angularDeviation, float focalTilt);
  // The slit-1 calibration points as stored; the image is not changed.
  int ReadSlitCoefficients(int& steps1, int& width1, int& steps2, int& width2);
  int WriteSlitCoefficients(int steps1, int width1, int steps2, int width2);

  // The configuration text file. A bare name is taken from the working
  // directory, ".ini" is added when the name has no extension. 1 for a null
  // path or a resolved path of kMaxProfilePath characters or more (the image
  // is then unchanged); WriteToFile also answers 1 when the file was not saved.
  int ReadFromFile(const char* path);
  int WriteToFile(const char* path);
  // The completed path of a configuration file (the working directory, the
  // name "spectrograph" and ".ini" fill what path leaves out), in a string of
  // its own; false for a null path or a result of kMaxProfilePath characters
  // or more. The attached spectrograph's file is completed the same way.
  static bool ResolveConfigPath(const char* path, std::string& resolved);

  void SetStructureVersionInfo(const char* text);
  // "major.minor" followed by the end or a letter; false leaves the outputs.
  static bool SplitVersionString(const char* text, int& major, int& minor);
  int getBlazeDigits() const;
  // Offset of a blaze text; turret and grating count from 0.
  int getBlazeAddress(int turret, int grating) const;
  // Recomputes slitCurve[slit] from the slit's two points.
  void UpdateSlitCurve(int slit);

  // Conversions between the callers' units and motor steps. grating is 1-3
  // on the current turret, port 0 or 1, slit 0 or 1; the callers check them.
  // A wavelength beyond the grating's reach (no arcsine, or a step value that
  // is not a finite int) answers 1.
  int ConvertWaveToSteps(float wavelength, int grating, int port);
  // The grating-equation polynomial at x = wavelength / 1200 * lines.
  long double WavePolynomial(long double x) const;
  long double GetSinCorrection(long double v);
  // The middle of the band of 0.01 nm grid wavelengths that reach the same
  // step as the request; the grid wavelength itself when no band edge is
  // found within kWaveProbeLimit probes.
  float GetActualWavelength(float wavelength, int grating, int port);
  // False when the width maps to no step position an int holds.
  bool SlitStepsFor(int slit, float width, int* steps);
  // 0 for a width that maps to no step position.
  int ConvertSlitToSteps(int slit, float width);
  float ConvertStepsToSlit(int slit, int steps);
  static constexpr int kWaveProbeLimit = 100000;

  // The controller's stepper engine. Motors 0-4.
  // The engine's version; 0 when unreadable (a read of 255 also gives 0).
  unsigned char GetFPGAVersion();
  // 1 moving, 0 at rest, -1 the status could not be read.
  int EngineMoving(int motor);
  // Polls until the motor is at rest: 0, or 1 once the status was
  // unreadable kMotorWaitFailedPolls times in a row or kMotorWaitLimitMs of
  // library time have passed.
  int WaitForMotor(int motor);
  static constexpr int kMotorWaitFailedPolls = 50;
  static constexpr uint64_t kMotorWaitLimitMs = 600000;
  // Loads a ramped move and starts it: the start write's answer, or 0 when
  // nothing was started (no steps, no such motor, a ramp the engine cannot
  // run, or the motor never came to rest).
  unsigned int I2CRampStepperMove(unsigned char address, int steps, int minDum, int maxDum, int delDum,
                                  bool doubleStep, bool forward, int motor, int* rampCount, int* runCount,
                                  int searchMode);
  // Writes value's three low bytes to reg, reg + 1, reg + 2.
  void Upload(unsigned char address, int value, unsigned char reg);
  void SetControl(TI2CInterface* newBus, bool newUsbControl);

  // Fields.
  bool eepromValid = false;
  bool fileValid = false;
  char IDSTRING[kTextSize];
  char IVERNO[kTextSize];
  char DOM[kTextSize];
  char DATE[kTextSize];
  // The resolved path of the text file the image came from; empty otherwise.
  std::string configPath;
  char LABEL[kMaxFilters][kLabelSize];
  unsigned char eepromBase = kCorvellaEepromBase;
  unsigned char COMMADD = kCorvellaEngineAddress;
  int TURRET = 1;
  int DETOFFSET[2] = {192, 0};
  int NOFILTS = 6;
  int FILTERRESETOFFSET = 160;
  unsigned char FILTERSENSORBITS[kMaxFilters] = {4, 12, 8, 10, 2, 6};
  int FILTERDELTA[kMaxFilters] = {0, 800, 1600, 2400, 3200, 4000};
  float FOCLEN = 0.25736f;
  float ANGDEV = 11.83f;
  float FOCTLT = 6.7f;
  int MINDUM[CORVELLA_MOTOR_COUNT] = {5000, 40000, 20000, 100000, 40000};
  int MAXDUM[CORVELLA_MOTOR_COUNT] = {80000, 80000, 30000, 100000, 80000};
  int DELDUM[CORVELLA_MOTOR_COUNT] = {1000, 1000, 1000, 1000, 1000};
  int MAXSTEPS[CORVELLA_MOTOR_COUNT] = {480000, 4800, 4800, 80, 4800};
  int MINSTEPS[CORVELLA_MOTOR_COUNT] = {0, 0, 0, 0, 0};
  int CURRFILT = 1;
  int CURRMIR = 0;
  float CURRWAVE = 703.241f;
  float CURRSLIT[2] = {25.0f, 25.0f};
  // Coefficient of x^4 first, the constant last.
  float POLY[5] = {0, 0, 0, 0, 0};
  // Per slit: c2, c1, c0 of steps = c0 + c1*w + c2*w^2.
  float slitCurve[2][3];
  float Linear[2] = {0.0f, 1.0f};
  float Quadratic[3][3] = {};
  // Per slit its two points (x steps, y width in micrometres).
  TKelvoPoint POLYSLIT[2][2];
  float SINPHASE = 0.812f;
  float SINFREQUENCY = 2000.0f;
  float SINAMPLITUDE = 0.0f;
  signed char SHUTTERTYPE = 1;
  signed char SHUTTERMODE = 0;
  signed char SHUTTERCUSTOMBGMODE = 3;
  signed char SHUTTERCUSTOMAQMODE = 0;
  float SHUTTEROPENTIME = 20.0f;
  float SHUTTERCLOSETIME = 20.0f;
  float SHUTTERFREQLIMIT = 10.0f;
  int holeSearch[HOLE_SEARCH_COUNT] = {480000, 80000, 4000,  1000,  1000,   5000,   80000,  5000, 1000,
                                       3000,   80000, 10000, 1000,  10,     2000,   400000, 400000, 1000};
  int NOTURRETS = 1;
  // Indexed [turret - 1][grating - 1].
  float GRATLINES[kMaxTurrets][kMaxGratings];
  char GRATBLAZE[kMaxTurrets][kMaxGratings][kBlazeSize];
  int GRATOFFSET[kMaxTurrets][kMaxGratings] = {};
  int GRATSTART[kMaxTurrets][kMaxGratings];
  int NOGRATS[kMaxTurrets] = {3, 3, 3};
  char SVERNO[kTextSize];
  int versionMajor = 0;
  int versionMinor = 0;
  int taskError = 0;
  TI2CInterface* bus;
  bool usbControl;

 private:
  unsigned char page(int n) const { return static_cast<unsigned char>(eepromBase + n); }
  bool versionAtLeast(int major, int minor) const;
  int readSlice(int step, bool normaliseShutter);
  int readPage0();
  int readMotor(int motor);
  int readFilters();
  int readShutter(bool normalise);
  int readTurret(int turret);
  int writePage0();
  int writeMotor(int motor);
  int writeFilters();
  int writeShutter();
  int writeTurret(int turret);
  int writeText(const char* text, int width, unsigned char address, unsigned char offset);
  unsigned int rampMoveOlder(unsigned char address, int steps, int minDum, int maxDum, int delDum, bool doubleStep,
                             bool forward, int motor, int* rampCount, int* runCount, int searchMode);
  unsigned int rampMoveNewer(unsigned char address, int steps, int minDum, int maxDum, int delDum, bool doubleStep,
                             bool forward, int motor, int* rampCount, int* runCount, int searchMode);
  // Loads the four 24-bit values of a move and writes its start register.
  unsigned int loadAndStart(unsigned char address, int motor, const std::array<int, 4>& loads);
  void writeRegister(unsigned char address, int reg) { I2CWrite(address, static_cast<unsigned char>(reg), 0); }
};

#endif
