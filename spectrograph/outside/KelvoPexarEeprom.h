// The configuration record of an outside unit: identification texts, optical
// constants, the wavelength-to-steps calibration, grating tables of up to
// three turrets, detector offsets and filter labels. It lives in the unit in
// one of two stored forms (a byte image and a set of numbered parameter
// texts), each a layout class below this one; this class holds the record in
// memory, checks indexes and keeps the dirty flag. Turret, grating, filter,
// input and output numbers count from 0 here.
#ifndef KELVO_SPECTRO_OUTSIDE_KELVOPEXAREEPROM_H
#define KELVO_SPECTRO_OUTSIDE_KELVOPEXAREEPROM_H

#include <string>

class TPexarTolvane;

class TKelvoPexarEeprom {
 public:
  static constexpr int kTurrets = 3;
  static constexpr int kGratings = 4;
  static constexpr int kInputs = 2;
  static constexpr int kOutputs = 2;
  static constexpr int kFilters = 6;
  static constexpr int kCoefficients = 5;

  // The unit whose commands move the data; not owned.
  explicit TKelvoPexarEeprom(TPexarTolvane* device) : mDevice(device) {}
  virtual ~TKelvoPexarEeprom() = default;
  TKelvoPexarEeprom(const TKelvoPexarEeprom&) = delete;
  TKelvoPexarEeprom& operator=(const TKelvoPexarEeprom&) = delete;

  // Read never fails as a whole. Write goes through every field and answers
  // the first failing code; the dirty flag then stays set, so a change the
  // unit did not take is not forgotten.
  virtual unsigned Read() = 0;
  virtual unsigned Write() = 0;
  virtual unsigned WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt) = 0;
  virtual unsigned ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev, float* planeTilt) = 0;
  // Writes back pending changes, if any.
  virtual unsigned WriteIfDirty();
  virtual bool GetWaveToStepsEnable() = 0;
  virtual void SetWaveToStepsEnable(unsigned char enable) = 0;
  virtual float GetCurrentWavelength() = 0;
  virtual void SetCurrentWavelength(float wavelength) = 0;
  // Sends the offsets to the unit, where the layout does so at once.
  virtual unsigned WriteOffsets() = 0;
  virtual int GetActiveTurretNoOfGratings() = 0;
  virtual const char* GetActiveTurretGratingBlaze(int grating) = 0;
  virtual float GetActiveTurretGratingLines(int grating) = 0;
  virtual int GetActiveTurretGratingStart(int grating) = 0;
  virtual int GetActiveTurretGratingOffset(int grating) = 0;
  virtual void SetActiveTurretGratingOffset(int grating, int offset) = 0;
  // The row of the detector offsets an input number is stored in.
  virtual void GetAdjustedDetectorIndex(int* input) = 0;
  // Sends the active turret to the unit at once.
  virtual unsigned StoreActiveTurret() = 0;
  virtual int GetNoFilters() { return kFilters; }
  virtual int GetMinNoGratings() { return 1; }
  virtual int GetMaxNoGratings() = 0;
  virtual int GetMinNoTurrets() { return 1; }
  virtual int GetMaxNoTurrets() { return kTurrets; }
  virtual int GetMaxNoOutputs() { return kOutputs; }
  virtual int GetMaxNoInputs() = 0;

  bool IsDirty() const { return mDirty; }

  const char* GetIDString() const { return mIDString.c_str(); }
  void SetIDString(const char* text) { SetText(mIDString, text); }
  const char* GetStructureVersion() const { return mStructureVersion.c_str(); }
  void SetStructureVersion(const char* text) { SetText(mStructureVersion, text); }
  // Major and minor number of the version text; a missing piece leaves its
  // output as it was.
  void GetStructureVersion(int* major, int* minor) const;
  const char* GetSerialNumber() const { return mSerialNumber.c_str(); }
  void SetSerialNumber(const char* text) { SetText(mSerialNumber, text); }
  const char* GetManufactureDate() const { return mManufactureDate.c_str(); }
  void SetManufactureDate(const char* text) { SetText(mManufactureDate, text); }
  const char* GetModifiedDate() const { return mModifiedDate.c_str(); }
  // The modified date becomes today's date, day/month/year.
  void UpdateModifiedTime();

  float GetFocalLength() const { return mFocalLength; }
  void SetFocalLength(float value) { SetFloat(mFocalLength, value); }
  float GetAngularDev() const { return mAngularDev; }
  void SetAngularDev(float value) { SetFloat(mAngularDev, value); }
  float GetPlaneTilt() const { return mPlaneTilt; }
  void SetPlaneTilt(float value) { SetFloat(mPlaneTilt, value); }
  float GetSinAmplitude() const { return mSinAmplitude; }
  void SetSinAmplitude(float value) { SetFloat(mSinAmplitude, value); }
  float GetSinPhase() const { return mSinPhase; }
  void SetSinPhase(float value) { SetFloat(mSinPhase, value); }
  float GetSinFrequency() const { return mSinFrequency; }
  void SetSinFrequency(float value) { SetFloat(mSinFrequency, value); }
  float GetWaveToStepsCoeff(int index) const;
  void SetWaveToStepsCoeff(int index, float value);

  int GetGratingStart(int turret, int grating);
  void SetGratingStart(int turret, int grating, int start);
  float GetGratingLines(int turret, int grating);
  void SetGratingLines(int turret, int grating, float lines);
  const char* GetGratingBlaze(int turret, int grating);
  void SetGratingBlaze(int turret, int grating, const char* blaze);
  int GetGratingOffset(int turret, int grating);
  // A changed offset is stored, marks the record dirty and goes to the unit
  // where the layout sends offsets at once.
  void SetGratingOffset(int turret, int grating, int offset);
  int GetDetectorOffset(int input, int output);
  void SetDetectorOffset(int input, int output, int offset);
  const char* GetFilterString(int filter);
  void SetFilterString(int filter, const char* text);

  int GetNoOfGratings(int turret) const;
  // -1 for a turret or a count the layout does not hold.
  int SetNoOfGratings(int turret, int count);
  int GetNoOfTurrets() const { return mNoOfTurrets; }
  int SetNoOfTurrets(int count);
  int GetActiveTurret() const { return mActiveTurret; }
  // Stored and sent to the unit at once; not a pending change.
  int SetActiveTurret(int turret);

  bool IsValidTurretGrating(int turret, int grating);
  // Entry g of the unit's grating list of its active turret.
  const char* GetGratingBlazeFromGratingsCommand(int grating);
  float GetGratingLinesFromGratingsCommand(int grating);

 protected:
  void SetText(std::string& field, const char* text);
  void SetFloat(float& field, float value);
  bool ValidDetector(int& input, int output);

  TPexarTolvane* mDevice;
  bool mDirty = false;
  std::string mIDString = "None";
  std::string mSerialNumber;
  std::string mStructureVersion;
  std::string mManufactureDate;
  std::string mModifiedDate;
  float mFocalLength = 0.0f;
  float mAngularDev = 0.0f;
  float mPlaneTilt = 0.0f;
  float mWaveToSteps[kCoefficients] = {};
  float mSinAmplitude = 0.0f;
  float mSinPhase = 0.0f;
  float mSinFrequency = 0.0f;
  int mGratingOffset[kTurrets][kGratings] = {};
  int mGratingStart[kTurrets][kGratings] = {};
  std::string mGratingBlaze[kTurrets][kGratings];
  float mGratingLines[kTurrets][kGratings] = {};
  int mDetectorOffset[kInputs][kOutputs] = {};
  std::string mFilterStrings[kFilters];
  int mNoOfGratings[kTurrets] = {};
  int mNoOfTurrets = 0;
  int mActiveTurret = 0;
  // The blaze last fetched from the unit's grating list.
  std::string mFetchedBlaze;
};

#endif
