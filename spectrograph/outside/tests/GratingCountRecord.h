// A configuration record that only knows how many gratings it holds, for
// driving the unit object's grating table without the stored forms.
#ifndef KELVO_SPECTRO_OUTSIDE_TESTS_GRATINGCOUNTRECORD_H
#define KELVO_SPECTRO_OUTSIDE_TESTS_GRATINGCOUNTRECORD_H

#include "KelvoPexarEeprom.h"

class GratingCountRecord : public TKelvoPexarEeprom {
 public:
  explicit GratingCountRecord(int maximum, int* writeBacks = nullptr) : mMaximum(maximum), mWriteBacks(writeBacks) {}
  unsigned Read() override { return 0; }
  unsigned Write() override { return 0; }
  unsigned WriteIfDirty() override {
    if (mWriteBacks) ++*mWriteBacks;
    return 0;
  }
  unsigned WriteOpticalParamsToEEPROM(float, float, float) override { return 0; }
  unsigned ReadOpticalParamsFromEEPROM(float*, float*, float*) override { return 0; }
  bool GetWaveToStepsEnable() override { return true; }
  void SetWaveToStepsEnable(unsigned char) override {}
  float GetCurrentWavelength() override { return 0; }
  void SetCurrentWavelength(float) override {}
  int GetActiveTurretNoOfGratings() override { return mMaximum; }
  const char* GetActiveTurretGratingBlaze(int) override { return ""; }
  float GetActiveTurretGratingLines(int) override { return 0; }
  int GetActiveTurretGratingStart(int) override { return 0; }
  int GetActiveTurretGratingOffset(int) override { return 0; }
  void SetActiveTurretGratingOffset(int, int) override {}
  int GetMaxNoGratings() override { return mMaximum; }
  const char* GetText(eTextField) override { return "text"; }
  void SetText(eTextField, const char*) override {}
  float GetFloat(eFloatField) override { return 2.0f; }
  void SetFloat(eFloatField, float) override {}
  float GetWaveToStepsCoeff(int) override { return 0; }
  void SetWaveToStepsCoeff(int, float) override {}
  int GetGratingInt(eGratingInt, int, int) override { return 0; }
  void SetGratingInt(eGratingInt, int, int, int) override {}
  float GetGratingLines(int, int) override { return 0; }
  void SetGratingLines(int, int, float) override {}
  const char* GetGratingBlaze(int, int) override { return ""; }
  void SetGratingBlaze(int, int, const char*) override {}
  const char* GetFilterString(int) override { return ""; }
  void SetFilterString(int, const char*) override {}
  int GetNoOfGratings(int) override { return mMaximum; }
  unsigned SetNoOfGratings(int, int) override { return 0; }
  int GetNoOfTurrets() override { return 1; }
  unsigned SetNoOfTurrets(int) override { return 0; }
  int GetActiveTurret() override { return 1; }
  unsigned SetActiveTurret(int) override { return 0; }

 private:
  int mMaximum;
  int* mWriteBacks;
};

#endif
