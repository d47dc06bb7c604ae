// One outside unit: opening and closing its connection, its type from the
// system information, one typed operation per protocol command, and the
// configuration record's fields. Every operation that talks to the unit
// answers a unit result code (PexarControl.h); a closed unit answers 3.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARTOLVANE_H
#define KELVO_SPECTRO_OUTSIDE_PEXARTOLVANE_H

#include <cstddef>
#include <memory>
#include <string>

#include "KelvoPexarEeprom.h"
#include "PexarTolvaneCache.h"
#include "PexarTolvaneCom.h"

class TI2CInterface;

class TPexarTolvane {
 public:
  // Buffers of the system information fields that the callers give.
  static constexpr size_t kInfoFieldSize = 16;
  // Peripheral names are stored cut to 7 characters in 8-character buffers.
  static constexpr size_t kPeripheralNameSize = 8;

  explicit TPexarTolvane(TI2CInterface* bus);
  virtual ~TPexarTolvane();
  TPexarTolvane(const TPexarTolvane&) = delete;
  TPexarTolvane& operator=(const TPexarTolvane&) = delete;

  virtual unsigned Open(int index) { return DoOpen(index, false); }
  virtual unsigned OpenShortTimeouts(int index) { return DoOpen(index, true); }

  // A unit that does not answer the greeting stays closed: 2.
  unsigned DoOpen(int index, bool shortTimeouts);
  unsigned RestoreLongTimeouts();
  unsigned Close();
  bool IsOpen() const { return mCom != nullptr; }
  int GetSystemType();
  int SystemType() const { return mSystemType; }
  float FirmwareVersion() const { return mFirmwareVersion; }

  // Texts are written cut to size - 1 characters and terminated.
  unsigned GetSystemInfo(char* info, size_t size);
  // Answers of 128 characters or more are cut to 127 before they are split.
  unsigned GetSystemInfoEx(char* maker, char* model, char* serial, char* fourth, char* version,
                           size_t size = kInfoFieldSize);
  static unsigned TranslateError(unsigned code);
  // text holds at least 29 characters.
  static char* GetErrorString(unsigned code, char* text);

  unsigned GetSaveInfo(int address, int& value);
  unsigned SaveInfo(int address, int value);
  unsigned Position(float& wavelength);
  unsigned MoveTo(float wavelength);
  unsigned GratingHome();
  unsigned GetGrating(int& grating);
  unsigned Grating(int grating);
  unsigned GetStep(int& step);
  unsigned StepAbs(int step);
  unsigned GetTotalSteps(unsigned long& steps);
  unsigned GetRawGratings(std::string& text);
  // lines and blazes hold the record's most gratings; each blaze is cut to
  // blazeSize - 1 characters.
  unsigned GetGratings(float* lines, char** blazes, size_t blazeSize);
  unsigned GetEepromInfo(int* first, float* second, int* third);
  unsigned GetExitPort(int& port);
  unsigned SetExitPort(int port);
  unsigned GetEntrancePort(int& port);
  unsigned SetEntrancePort(int port);
  // names are count buffers of kPeripheralNameSize characters.
  unsigned GetPeripherals(char** names, int& count);
  unsigned SetPeripherals(char** names, int count);
  unsigned GetFilter(int& filter);
  unsigned SetFilter(int filter);
  unsigned FilterHome();
  unsigned GetFilterMode(char* mode, size_t size);
  unsigned SetFilterMode(const char* mode);
  unsigned GetMirrorFocus(int& position);
  unsigned GetFocusMirrorMaxSteps(int& steps);
  unsigned SetMirrorFocus(int steps);
  unsigned FocusMirrorHome();
  unsigned GetSlitMode(int slit, char* mode, size_t size);
  unsigned SetSlitMode(int slit, const char* mode);
  unsigned GetSlitWidth(int slit, int& width);
  unsigned SetSlitWidth(int slit, int width);
  unsigned SlitHome(int slit);
  unsigned SetPortState(int state);
  unsigned GetPortState(int& state);
  unsigned GetConfigSystemData(int index, std::string& text);
  unsigned SetConfigSystemData(int index, const std::string& text);
  unsigned GetTurret(int& turret);
  unsigned SetTurret(int turret);
  unsigned GetShutterMode(int& mode);
  unsigned SetShutterMode(int mode);
  unsigned RawCommand(const char* text, char* reply, size_t size);

  unsigned ResetPosition();
  bool InternalShutterAvailable() const { return mSystemType == 2; }
  unsigned CountPeripherals(const char** wanted, unsigned count, bool flag);
  unsigned GetInputSlitCount();
  unsigned GetOutputSlitCount();

  unsigned ReadEepromByte(int address, unsigned char& value);
  unsigned WriteEepromByte(int address, unsigned char value);
  unsigned ReadEepromInt32(int address, int& value);
  unsigned ReadEepromFloat(int address, float& value);
  unsigned WriteEepromInt32(int address, int value);
  unsigned WriteEepromFloat(int address, float value);
  static void GetEepromStructureVersion(const std::string& version, int* major, int* minor);

  // The configuration record made at opening (none while closed or of an
  // unknown type); the accessors below give their defaults without one.
  void SetEepromModel(std::unique_ptr<TKelvoPexarEeprom> model);
  TKelvoPexarEeprom* EepromModel() { return mEeprom.get(); }
  TPexarTolvaneCache& Cache() { return mCache; }

  unsigned ReadEeprom();
  unsigned WriteEeprom();
  unsigned WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt);
  unsigned ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev, float* planeTilt);
  bool GetWaveToStepsEnable();
  void SetWaveToStepsEnable(unsigned char enable);
  float GetCurrentWavelength();
  void SetCurrentWavelength(float wavelength);
  int GetActiveTurretNoOfGratings();
  const char* GetActiveTurretGratingBlaze(int grating);
  float GetActiveTurretGratingLines(int grating);
  int GetActiveTurretGratingStart(int grating);
  int GetActiveTurretGratingOffset(int grating);
  void SetActiveTurretGratingOffset(int grating, int offset);
  const char* GetIDString() { return Text(TKelvoPexarEeprom::eIDString); }
  const char* GetStructureVersion() { return Text(TKelvoPexarEeprom::eStructureVersion); }
  const char* GetSerialNumber() { return Text(TKelvoPexarEeprom::eSerialNumber); }
  const char* GetManufactureDate() { return Text(TKelvoPexarEeprom::eManufactureDate); }
  const char* GetModifiedDate() { return Text(TKelvoPexarEeprom::eModifiedDate); }
  void SetIDString(const char* text) { SetText(TKelvoPexarEeprom::eIDString, text); }
  void SetStructureVersion(const char* text) { SetText(TKelvoPexarEeprom::eStructureVersion, text); }
  void SetSerialNumber(const char* text) { SetText(TKelvoPexarEeprom::eSerialNumber, text); }
  void SetManufactureDate(const char* text) { SetText(TKelvoPexarEeprom::eManufactureDate, text); }
  float GetFocalLength() { return Float(TKelvoPexarEeprom::eFocalLength); }
  float GetAngularDev() { return Float(TKelvoPexarEeprom::eAngularDev); }
  float GetPlaneTilt() { return Float(TKelvoPexarEeprom::ePlaneTilt); }
  float GetSinAmplitude() { return Float(TKelvoPexarEeprom::eSinAmplitude); }
  float GetSinPhase() { return Float(TKelvoPexarEeprom::eSinPhase); }
  float GetSinFrequency() { return Float(TKelvoPexarEeprom::eSinFrequency); }
  void SetFocalLength(float v) { SetFloat(TKelvoPexarEeprom::eFocalLength, v); }
  void SetAngularDev(float v) { SetFloat(TKelvoPexarEeprom::eAngularDev, v); }
  void SetPlaneTilt(float v) { SetFloat(TKelvoPexarEeprom::ePlaneTilt, v); }
  void SetSinAmplitude(float v) { SetFloat(TKelvoPexarEeprom::eSinAmplitude, v); }
  void SetSinPhase(float v) { SetFloat(TKelvoPexarEeprom::eSinPhase, v); }
  void SetSinFrequency(float v) { SetFloat(TKelvoPexarEeprom::eSinFrequency, v); }
  float GetWaveToStepsCoeff(int index);
  void SetWaveToStepsCoeff(int index, float value);
  int GetGratingOffset(int turret, int grating) { return GratingInt(TKelvoPexarEeprom::eGratingOffset, turret, grating); }
  int GetGratingStart(int turret, int grating) { return GratingInt(TKelvoPexarEeprom::eGratingStart, turret, grating); }
  int GetDetectorOffset(int turret, int grating) { return GratingInt(TKelvoPexarEeprom::eDetectorOffset, turret, grating); }
  void SetGratingOffset(int t, int g, int v) { SetGratingInt(TKelvoPexarEeprom::eGratingOffset, t, g, v); }
  void SetGratingStart(int t, int g, int v) { SetGratingInt(TKelvoPexarEeprom::eGratingStart, t, g, v); }
  void SetDetectorOffset(int t, int g, int v) { SetGratingInt(TKelvoPexarEeprom::eDetectorOffset, t, g, v); }
  float GetGratingLines(int turret, int grating);
  void SetGratingLines(int turret, int grating, float lines);
  const char* GetGratingBlaze(int turret, int grating);
  void SetGratingBlaze(int turret, int grating, const char* blaze);
  const char* GetFilterString(int filter);
  void SetFilterString(int filter, const char* text);
  int GetNoOfGratings(int turret);
  unsigned SetNoOfGratings(int turret, int count);
  int GetNoOfTurrets();
  unsigned SetNoOfTurrets(int count);
  int GetActiveTurret();
  unsigned SetActiveTurret(int turret);

 protected:
  TPexarTolvaneCom* Connection() { return mCom.get(); }

 private:
  unsigned QueryInt(const char* name, const std::string& params, int& value);
  unsigned CommandInt(const char* name, int value);
  // Formats into a parameter text of at most limit - 1 characters; false when
  // the parameters do not fit (nothing must then be sent).
  static bool Format(std::string& out, size_t limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
  const char* Text(TKelvoPexarEeprom::eTextField field);
  void SetText(TKelvoPexarEeprom::eTextField field, const char* text);
  float Float(TKelvoPexarEeprom::eFloatField field);
  void SetFloat(TKelvoPexarEeprom::eFloatField field, float value);
  int GratingInt(TKelvoPexarEeprom::eGratingInt field, int turret, int grating);
  void SetGratingInt(TKelvoPexarEeprom::eGratingInt field, int turret, int grating, int value);

  int mSystemType = 0;
  std::unique_ptr<TPexarTolvaneCom> mCom;
  TPexarTolvaneCache mCache;
  float mFirmwareVersion = 0.0f;
  int mCurrentGrating = -1;
  TI2CInterface* mBus;
  std::unique_ptr<TKelvoPexarEeprom> mEeprom;
};

#endif
