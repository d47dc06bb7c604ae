// The configuration image of the small spectrograph a camera controller can
// carry on its I2C bus, with the position bookkeeping kept in its EEPROM,
// the wavelength-to-steps conversion and the ramped moves of its control
// chip. Every transfer goes through the camera controller (not owned).
//
// Results: 0 success, 1 failure, unless a call says otherwise.
#ifndef KELVO_SPECTROGRAPH_ATTACHED_EEPROMDATA_H
#define KELVO_SPECTROGRAPH_ATTACHED_EEPROMDATA_H

#include <cstdint>
#include <string>

class ICameraController;

// Bus numbers of the attached spectrograph; the chip model shares them.
namespace VRMBus {
constexpr unsigned char kEepromPaged = 0x68;   // page p at 0x68 + p
constexpr unsigned char kEepromSingle = 0x53;  // one 1280-byte device
constexpr unsigned char kWriteEnableDevice = 0x6F;
constexpr unsigned char kWriteEnableRegister = 255;
constexpr unsigned char kWriteEnableCode = 2;
constexpr unsigned char kControlChip = 16;
constexpr unsigned char kStatusDevice = 17;
constexpr unsigned char kFirmwareRegister = 0;
constexpr unsigned char kImageSelectRegister = 253;
constexpr unsigned char kBusyRegister = 195;
constexpr int kPageSize = 256;
constexpr int kPages = 5;
constexpr int kImageSize = kPages * kPageSize;
// Firmware versions of the control chip above this use the single device.
constexpr int kSingleDeviceFirmware = 9;
}  // namespace VRMBus

class EEPROMData {
 public:
  static constexpr int kIdSize = 75;
  static constexpr int kPathSize = 240;
  static constexpr int kLabelSize = 10;
  static constexpr int kMaxGratings = 4;
  static constexpr int kMaxApertures = 16;
  static constexpr int kSearchValues = 18;
  // Waits for the control chip run out after this many unreadable polls in a
  // row or this much library time (as for the bus spectrograph's engine).
  static constexpr int kBusyWaitFailedPolls = 50;
  static constexpr uint64_t kBusyWaitLimitMs = 600000;

  // Picks the single-device EEPROM when the camera is product 1 and its
  // control chip reports firmware above 9; any other camera sees no transfer.
  explicit EEPROMData(ICameraController* micro);
  EEPROMData(const EEPROMData&) = delete;
  EEPROMData& operator=(const EEPROMData&) = delete;

  // Readers; the source flags change only on success.
  int ReadFromEEPROM();
  int VRM_Plus_ReadFromEEPROM();
  // The path is completed (working directory, "spectrograph", ".ini") into
  // a string of its own; 1 for a null path or a completed path of
  // kPathSize characters or more.
  int ReadFromFile(const char* path);
  bool Configured() const { return fromEEPROM != 0 || fromFile != 0; }

  // Byte access to the paged EEPROM.
  int I2CEEPROMRead(unsigned char device, unsigned char address, unsigned char* value);
  int I2CEEPROMWrite(unsigned char device, unsigned char address, unsigned char value);
  int ReadInt(int* value, unsigned char device, unsigned char address);
  int ReadFloat(float* value, unsigned char device, unsigned char address);
  // text holds length + 1 bytes.
  int ReadString(char* text, int length, unsigned char device, unsigned char address);
  int WriteInt(int value, unsigned char device, unsigned char address);
  int WriteFloat(float value, unsigned char device, unsigned char address);
  int WriteString(const char* text, int length, unsigned char device, unsigned char address);

  // Position bookkeeping in the EEPROM; 1 at once unless configured from it.
  int GetCurrentWavelength(float* value);
  int SetCurrentWavelength(float value);
  int GetCurrentWaveSteps(int* value);
  int SetCurrentWaveSteps(int value);
  int GetCurrentAperture(unsigned char* value);
  int SetCurrentAperture(unsigned char value);
  int GetPark(unsigned char* value);
  int SetPark(unsigned char value);

  // The same bookkeeping in a file configuration, through the INI document:
  // a write counts only when the file was saved and reads back.
  std::string ReadFileValue(const char* section, const char* key, const char* defaultValue) const;
  int WriteFileValue(const char* section, const char* key, const char* value);

  // Steps of a wavelength on grating g (from 1); 1 when the wavelength is
  // beyond the grating's reach (polynomial outside -1..1 or not finite).
  int ConvertWaveToSteps(float wavelength, int grating);

  // The control chip.
  int GetFPGAVersion();
  // 1 moving, 0 idle, -1 the status could not be read.
  int EngineMoving(int motor);
  // 0 once the motor is idle, 1 when the wait ran out.
  int WaitIdle(int motor);
  unsigned int I2CRampStepperMove(unsigned char device, int64_t steps, int64_t minimum, int64_t start, int64_t step,
                                  bool halve, bool direction, int motor, int* ramp, int* rest, int stop);
  unsigned int i2CRampStepperMovePreFPGA2(unsigned char device, int64_t steps, int64_t minimum, int64_t start,
                                          int64_t step, bool halve, bool direction, int motor, int* ramp, int* rest,
                                          int stop);
  unsigned int i2CRampStepperMoveFPGA2(unsigned char device, int64_t steps, int64_t minimum, int64_t start,
                                       int64_t step, bool halve, bool direction, int motor, int* ramp, int* rest,
                                       int stop);
  void Upload(unsigned char device, int64_t value, unsigned char reg);
  void Delay(float milliseconds);

  ICameraController* Controller() const { return mp_micro; }

  // Fields.
  unsigned char eepromDevice = VRMBus::kEepromPaged;
  unsigned char fromEEPROM = 0;
  unsigned char fromFile = 0;
  char idString[kIdSize] = {};
  // Empty unless a file configuration is in use.
  std::string configPath;
  unsigned char controlAddress = VRMBus::kControlChip;
  int waveSearch[kSearchValues] = {};
  int waveSet[3] = {};  // maximum, minimum, step
  int apertureSearch[kSearchValues] = {};
  int apertureSet[3] = {};
  float lines[kMaxGratings] = {};
  float blaze[kMaxGratings] = {};
  int gratingOffset[kMaxGratings] = {};
  int detectorOffset = 0;
  // Kept within 0..kMaxGratings and 0..kMaxApertures: they bound indexes.
  int gratings = 0;
  int apertures = 0;
  int maxPosition = 0;
  int minPosition = 0;
  float focalLength = 0, angularDeviation = 0, focalPlaneTilt = 0;
  int minimumDummies = 0, minimumApertureDummies = 0;
  int pulseDelay = 0;
  float structureVersion = 0;
  unsigned char sensorFix = 0;
  unsigned char slowReads = 1;
  float polynomial[kMaxGratings * 5] = {};
  float worm[3] = {};
  int aperturePosition[kMaxApertures] = {};
  char apertureLabel[kMaxApertures][kLabelSize] = {};

 private:
  // The pause that gives the EEPROM time to finish a write before the next
  // transfer (before each read too when reads are slow).
  static constexpr float kEepromWaitMs = 25.0f;
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value);
  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value);
  unsigned int BurstWrite(unsigned char device, int count, const unsigned char* data);
  unsigned int BurstRead(unsigned char device, int count, unsigned char* data);
  unsigned char Page(int p) const { return static_cast<unsigned char>(eepromDevice + p); }
  bool SingleDevice() const { return eepromDevice == VRMBus::kEepromSingle; }
  // A state value of width bytes at page p, address a.
  int GetState(int page, int address, unsigned char* bytes, int width);
  int SetState(int page, int address, const unsigned char* bytes, int width);
  // The range rules every reader applies after taking the fields.
  void ApplyEEPROMRules(const char* versionText);
  void Succeeded(bool file);
  // The grating motor's limit switches (status device register 1) refuse a
  // move further into the limit; the latch is cleared either way.
  bool LimitRefuses(unsigned char device, bool direction);
  void WriteRegister(unsigned char device, int reg) { Write(device, static_cast<unsigned char>(reg), 0); }

  ICameraController* mp_micro;
};

#endif
