// The configuration record of an outside unit as the unit object sees it.
// Its two stored forms (a byte layout in the unit's EEPROM and a set of
// parameter texts) implement this interface; the unit object forwards its
// configuration accessors to the one it made at opening.
#ifndef KELVO_SPECTRO_OUTSIDE_KELVOPEXAREEPROM_H
#define KELVO_SPECTRO_OUTSIDE_KELVOPEXAREEPROM_H

class TKelvoPexarEeprom {
 public:
  virtual ~TKelvoPexarEeprom() = default;

  virtual unsigned Read() = 0;
  virtual unsigned Write() = 0;
  // Writes back pending changes, if any.
  virtual unsigned WriteIfDirty() = 0;
  virtual unsigned WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt) = 0;
  virtual unsigned ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev, float* planeTilt) = 0;

  virtual bool GetWaveToStepsEnable() = 0;
  virtual void SetWaveToStepsEnable(unsigned char enable) = 0;
  virtual float GetCurrentWavelength() = 0;
  virtual void SetCurrentWavelength(float wavelength) = 0;
  virtual int GetActiveTurretNoOfGratings() = 0;
  virtual const char* GetActiveTurretGratingBlaze(int grating) = 0;
  virtual float GetActiveTurretGratingLines(int grating) = 0;
  virtual int GetActiveTurretGratingStart(int grating) = 0;
  virtual int GetActiveTurretGratingOffset(int grating) = 0;
  virtual void SetActiveTurretGratingOffset(int grating, int offset) = 0;
  // The most gratings a turret of this record holds.
  virtual int GetMaxNoGratings() = 0;

  enum eTextField { eIDString, eStructureVersion, eSerialNumber, eManufactureDate, eModifiedDate };
  virtual const char* GetText(eTextField field) = 0;
  virtual void SetText(eTextField field, const char* text) = 0;

  enum eFloatField { eFocalLength, eAngularDev, ePlaneTilt, eSinAmplitude, eSinPhase, eSinFrequency };
  virtual float GetFloat(eFloatField field) = 0;
  virtual void SetFloat(eFloatField field, float value) = 0;

  virtual float GetWaveToStepsCoeff(int index) = 0;
  virtual void SetWaveToStepsCoeff(int index, float value) = 0;

  enum eGratingInt { eGratingOffset, eGratingStart, eDetectorOffset };
  virtual int GetGratingInt(eGratingInt field, int turret, int grating) = 0;
  virtual void SetGratingInt(eGratingInt field, int turret, int grating, int value) = 0;
  virtual float GetGratingLines(int turret, int grating) = 0;
  virtual void SetGratingLines(int turret, int grating, float lines) = 0;
  virtual const char* GetGratingBlaze(int turret, int grating) = 0;
  virtual void SetGratingBlaze(int turret, int grating, const char* blaze) = 0;
  virtual const char* GetFilterString(int filter) = 0;
  virtual void SetFilterString(int filter, const char* text) = 0;

  virtual int GetNoOfGratings(int turret) = 0;
  virtual unsigned SetNoOfGratings(int turret, int count) = 0;
  virtual int GetNoOfTurrets() = 0;
  virtual unsigned SetNoOfTurrets(int count) = 0;
  virtual int GetActiveTurret() = 0;
  virtual unsigned SetActiveTurret(int turret) = 0;
};

#endif
