// A configuration record that only knows how many gratings it holds and
// counts its write-backs, for driving the unit object's grating table and
// closing without the stored forms.
#ifndef KELVO_SPECTRO_OUTSIDE_TESTS_GRATINGCOUNTRECORD_H
#define KELVO_SPECTRO_OUTSIDE_TESTS_GRATINGCOUNTRECORD_H

#include "KelvoPexarEeprom.h"

// Stands in for a stored configuration record where a test needs just a grating count and a sign
// that the record was written back. Transfers answer 0 and most getters fixed values, so no unit
// is needed behind it.
class GratingCountRecord : public TKelvoPexarEeprom {
 public:
  explicit GratingCountRecord(int maximum, int* writeBacks = nullptr)
      : TKelvoPexarEeprom(nullptr), mMaximum(maximum), mWriteBacks(writeBacks) {
    mFocalLength = 2.0f;
  }
  unsigned Read() override { return 0; }
  unsigned Write() override { return 0; }
  unsigned WriteIfDirty() override {
    // The count goes up on each call, whether or not anything was changed, so it shows calls and
    // not real writes.
    if (mWriteBacks) ++*mWriteBacks;
    return 0;
  }
  unsigned WriteOpticalParamsToEEPROM(float, float, float) override { return 0; }
  unsigned ReadOpticalParamsFromEEPROM(float*, float*, float*) override { return 0; }
  bool GetWaveToStepsEnable() override { return true; }
  void SetWaveToStepsEnable(unsigned char) override {}
  float GetCurrentWavelength() override { return 0; }
  void SetCurrentWavelength(float) override {}
  unsigned WriteOffsets() override { return 0; }
  int GetActiveTurretNoOfGratings() override { return mMaximum; }
  const char* GetActiveTurretGratingBlaze(int) override { return ""; }
  float GetActiveTurretGratingLines(int) override { return 0; }
  int GetActiveTurretGratingStart(int) override { return 0; }
  int GetActiveTurretGratingOffset(int) override { return 0; }
  void SetActiveTurretGratingOffset(int, int) override {}
  void GetAdjustedDetectorIndex(int*) override {}
  unsigned StoreActiveTurret() override { return 0; }
  // Same value as the count of the active turret, so the turret looks fully fitted.
  int GetMaxNoGratings() override { return mMaximum; }
  int GetMaxNoInputs() override { return 1; }

 private:
  int mMaximum;
  // Not owned and may be null, which means no counting. The caller's counter must outlive the
  // record.
  int* mWriteBacks;
};

#endif
