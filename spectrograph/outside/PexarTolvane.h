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

  // A unit that does not answer the greeting stays closed: 2. usbOnly
  // opens list position index over USB even where index 0 would reach the
  // unit on the bus.
  unsigned DoOpen(int index, bool shortTimeouts, bool usbOnly = false);
  unsigned OpenUsbShortTimeouts(int index) { return DoOpen(index, true, true); }
  // Listed USB devices plus one for a unit on the bus; written only on
  // success.
  virtual unsigned GetDeviceCount(int& count);
  // A unit answers on the bus.
  bool ProbeI2C();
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
  const char* GetIDString() { return Model<const char*>("", [](M& m) { return m.GetIDString(); }); }
  const char* GetStructureVersion() { return Model<const char*>("", [](M& m) { return m.GetStructureVersion(); }); }
  const char* GetSerialNumber() { return Model<const char*>("", [](M& m) { return m.GetSerialNumber(); }); }
  const char* GetManufactureDate() { return Model<const char*>("", [](M& m) { return m.GetManufactureDate(); }); }
  const char* GetModifiedDate() { return Model<const char*>("", [](M& m) { return m.GetModifiedDate(); }); }
  void SetIDString(const char* t) { ModelDo([&](M& m) { m.SetIDString(t); }); }
  void SetStructureVersion(const char* t) { ModelDo([&](M& m) { m.SetStructureVersion(t); }); }
  void SetSerialNumber(const char* t) { ModelDo([&](M& m) { m.SetSerialNumber(t); }); }
  void SetManufactureDate(const char* t) { ModelDo([&](M& m) { m.SetManufactureDate(t); }); }
  float GetFocalLength() { return Model(1.0f, [](M& m) { return m.GetFocalLength(); }); }
  float GetAngularDev() { return Model(1.0f, [](M& m) { return m.GetAngularDev(); }); }
  float GetPlaneTilt() { return Model(1.0f, [](M& m) { return m.GetPlaneTilt(); }); }
  float GetSinAmplitude() { return Model(1.0f, [](M& m) { return m.GetSinAmplitude(); }); }
  float GetSinPhase() { return Model(1.0f, [](M& m) { return m.GetSinPhase(); }); }
  float GetSinFrequency() { return Model(1.0f, [](M& m) { return m.GetSinFrequency(); }); }
  void SetFocalLength(float v) { ModelDo([&](M& m) { m.SetFocalLength(v); }); }
  void SetAngularDev(float v) { ModelDo([&](M& m) { m.SetAngularDev(v); }); }
  void SetPlaneTilt(float v) { ModelDo([&](M& m) { m.SetPlaneTilt(v); }); }
  void SetSinAmplitude(float v) { ModelDo([&](M& m) { m.SetSinAmplitude(v); }); }
  void SetSinPhase(float v) { ModelDo([&](M& m) { m.SetSinPhase(v); }); }
  void SetSinFrequency(float v) { ModelDo([&](M& m) { m.SetSinFrequency(v); }); }
  float GetWaveToStepsCoeff(int i) { return Model(1.0f, [&](M& m) { return m.GetWaveToStepsCoeff(i); }); }
  void SetWaveToStepsCoeff(int i, float v) { ModelDo([&](M& m) { m.SetWaveToStepsCoeff(i, v); }); }
  int GetGratingOffset(int t, int g) { return Model(0, [&](M& m) { return m.GetGratingOffset(t, g); }); }
  int GetGratingStart(int t, int g) { return Model(0, [&](M& m) { return m.GetGratingStart(t, g); }); }
  int GetDetectorOffset(int i, int o) { return Model(0, [&](M& m) { return m.GetDetectorOffset(i, o); }); }
  void SetGratingOffset(int t, int g, int v) { ModelDo([&](M& m) { m.SetGratingOffset(t, g, v); }); }
  void SetGratingStart(int t, int g, int v) { ModelDo([&](M& m) { m.SetGratingStart(t, g, v); }); }
  void SetDetectorOffset(int i, int o, int v) { ModelDo([&](M& m) { m.SetDetectorOffset(i, o, v); }); }
  float GetGratingLines(int t, int g) { return Model(1.0f, [&](M& m) { return m.GetGratingLines(t, g); }); }
  void SetGratingLines(int t, int g, float v) { ModelDo([&](M& m) { m.SetGratingLines(t, g, v); }); }
  const char* GetGratingBlaze(int t, int g) { return Model<const char*>("", [&](M& m) { return m.GetGratingBlaze(t, g); }); }
  void SetGratingBlaze(int t, int g, const char* b) { ModelDo([&](M& m) { m.SetGratingBlaze(t, g, b); }); }
  const char* GetFilterString(int f) { return Model<const char*>("", [&](M& m) { return m.GetFilterString(f); }); }
  void SetFilterString(int f, const char* t) { ModelDo([&](M& m) { m.SetFilterString(f, t); }); }
  // The setters of the counts and the active turret answer -1 for a value
  // the record does not hold, 3 without a record.
  int GetNoOfGratings(int t) { return Model(1, [&](M& m) { return m.GetNoOfGratings(t); }); }
  int SetNoOfGratings(int t, int n) { return Model(3, [&](M& m) { return m.SetNoOfGratings(t, n); }); }
  int GetNoOfTurrets() { return Model(1, [](M& m) { return m.GetNoOfTurrets(); }); }
  int SetNoOfTurrets(int n) { return Model(3, [&](M& m) { return m.SetNoOfTurrets(n); }); }
  int GetActiveTurret() { return Model(1, [](M& m) { return m.GetActiveTurret(); }); }
  int SetActiveTurret(int t) { return Model(3, [&](M& m) { return m.SetActiveTurret(t); }); }

 protected:
  TPexarTolvaneCom* Connection() { return mCom.get(); }

 private:
  unsigned QueryInt(const char* name, const std::string& params, int& value);
  unsigned CommandInt(const char* name, int value);
  // Formats into a parameter text of at most limit - 1 characters; false when
  // the parameters do not fit (nothing must then be sent).
  static bool Format(std::string& out, size_t limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
  using M = TKelvoPexarEeprom;
  template <typename R, typename F>
  R Model(R fallback, F f) {
    return mEeprom ? static_cast<R>(f(*mEeprom)) : fallback;
  }
  template <typename F>
  void ModelDo(F f) {
    if (mEeprom) f(*mEeprom);
  }

  int mSystemType = 0;
  std::unique_ptr<TPexarTolvaneCom> mCom;
  TPexarTolvaneCache mCache;
  float mFirmwareVersion = 0.0f;
  int mCurrentGrating = -1;
  TI2CInterface* mBus;
  std::unique_ptr<TKelvoPexarEeprom> mEeprom;
};

#endif
