// The configuration record as numbered parameter texts in the unit, each
// moved with one "CONFIG_SYSTEM_DATA" exchange. Numbers are written and read
// under the "C" locale. The unit's turret answer may be 0 (a unit without a
// turret of its own, whose values are those of the fallback turret) or 99.
#ifndef KELVO_SPECTRO_OUTSIDE_KELVOPEXARHALDENEEPROM_H
#define KELVO_SPECTRO_OUTSIDE_KELVOPEXARHALDENEEPROM_H

#include <string>

#include "KelvoPexarEeprom.h"

class TKelvoPexarHaldenEeprom : public TKelvoPexarEeprom {
 public:
  enum eParamID {
    eSerialNumber = 0,
    eIDString = 1,
    eManufactureDate = 2,
    eModifiedDate = 3,
    eStructureVersion = 5,
    eFocalLength = 6,
    eAngularDev = 7,
    ePlaneTilt = 8,
    eWaveToStepsLast = 14,  // coefficient k at 14 - k
    eSinFrequency = 15,
    eSinAmplitude = 16,
    eSinPhase = 17,
    eFallbackTurret = 18,
    eGratingStart = 19,   // + 4 t + g
    eGratingLines = 31,   // + 4 t + g
    eGratingBlaze = 43,   // + 4 t + g
    eGratingOffset = 55,  // + 4 t + g
    eDetectorOffset = 67,  // + detector index of 2 i + o
    eFilterString = 82,   // + f
    eNoOfGratings = 114,  // + t
    eTurretName = 122,    // + t
  };
  // Active turret answer of a unit with no turret to choose.
  static constexpr int kNoTurret = 99;

  explicit TKelvoPexarHaldenEeprom(TPexarTolvane* device) : TKelvoPexarEeprom(device) {}
  ~TKelvoPexarHaldenEeprom() override;

  unsigned Read() override;
  unsigned Write() override;
  unsigned WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt) override;
  unsigned ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev, float* planeTilt) override;
  bool GetWaveToStepsEnable() override { return false; }
  void SetWaveToStepsEnable(unsigned char) override {}
  float GetCurrentWavelength() override;
  void SetCurrentWavelength(float) override {}
  unsigned WriteOffsets() override;
  int GetActiveTurretNoOfGratings() override;
  const char* GetActiveTurretGratingBlaze(int grating) override { return GetGratingBlazeFromGratingsCommand(grating); }
  float GetActiveTurretGratingLines(int grating) override { return GetGratingLinesFromGratingsCommand(grating); }
  int GetActiveTurretGratingStart(int grating) override;
  int GetActiveTurretGratingOffset(int grating) override;
  void SetActiveTurretGratingOffset(int grating, int offset) override;
  void GetAdjustedDetectorIndex(int*) override {}
  unsigned StoreActiveTurret() override;
  int GetMaxNoGratings() override { return kGratings; }
  int GetMaxNoInputs() override { return 1; }

  int GetFallbackTurret() const { return mFallbackTurret; }

  unsigned GetString(int id, std::string& text);
  unsigned SetString(int id, const std::string& text);
  // A text that is no number leaves the value as it was.
  template <typename T>
  unsigned GetValue(int id, T& value);
  template <typename T>
  unsigned SetValue(int id, T value);

 private:
  // The turret whose stored values stand for the active one: the fallback
  // turret for -1, none (-1) for 99.
  int ValueTurret() const;

  int mFallbackTurret = 0;
};

#endif
