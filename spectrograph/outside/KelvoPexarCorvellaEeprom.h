// The configuration record as a byte image in the unit, moved one byte per
// "SAVEINFO" exchange. Fields follow each other from address 1 in a fixed
// order; five widths grew with structure version 3, which moves the fields
// after them.
#ifndef KELVO_SPECTRO_OUTSIDE_KELVOPEXARCORVELLAEEPROM_H
#define KELVO_SPECTRO_OUTSIDE_KELVOPEXARCORVELLAEEPROM_H

#include "KelvoPexarEeprom.h"

class TKelvoPexarCorvellaEeprom : public TKelvoPexarEeprom {
 public:
  enum eField {
    GEN_IDSTRING, GEN_SVERNO, GEN_IVERNO, GEN_DOM, GEN_DATE, GEN_FOCLEN, GEN_ANGDEV, GEN_FOCTLT, SPACE_1,
    WAV_POLY, WAV_SINPHASE, WAV_SINFREQUENCY, WAV_SINAMPLITUDE, WAV_ENABLECALIBRATION, WAV_CURRENTWAVELENGTH,
    WAV_GRATOFFSET, WAV_GRATSTART, WAV_DETECTOROFFSET, WAV_GRATLINES, WAV_GRATBLAZE, WAV_NOOFGRATINGS,
    WAV_NOOFTURRETS, SPACE_2, FIL_FILTERSTRINGS, WAV_GRATOFFSET2, WAV_GRATSTART2, WAV_GRATLINES2, WAV_GRATBLAZE2,
    WAV_NOOFGRATINGS2, WAV_GRATOFFSET3, WAV_GRATSTART3, WAV_GRATLINES3, WAV_GRATBLAZE3, WAV_NOOFGRATINGS3,
    WAV_ACTIVETURRET, FIELD_COUNT
  };
  static constexpr int SIZEOF_GEN_IDSTRING = 20;
  static constexpr int SIZEOF_GEN_SVERNO = 10;
  static constexpr int SIZEOF_GEN_IVERNO = 10;
  static constexpr int SIZEOF_GEN_DOM = 11;
  static constexpr int SIZEOF_GEN_DATE = 11;
  static constexpr int SIZEOF_FIL_FILTERSTRING = 10;
  static constexpr int POSITION_GEN_SVERNO = 21;
  // Gratings per turret in the image.
  static constexpr int kImageGratings = 3;

  explicit TKelvoPexarCorvellaEeprom(TPexarTolvane* device);
  ~TKelvoPexarCorvellaEeprom() override;

  unsigned Read() override;
  unsigned Write() override;
  unsigned WriteOpticalParamsToEEPROM(float focalLength, float angularDev, float planeTilt) override;
  unsigned ReadOpticalParamsFromEEPROM(float* focalLength, float* angularDev, float* planeTilt) override;
  bool GetWaveToStepsEnable() override { return mWaveToStepsEnable != 0; }
  void SetWaveToStepsEnable(unsigned char enable) override;
  float GetCurrentWavelength() override { return mCurrentWavelength; }
  void SetCurrentWavelength(float wavelength) override;
  unsigned WriteOffsets() override { return 0; }
  int GetActiveTurretNoOfGratings() override;
  const char* GetActiveTurretGratingBlaze(int grating) override;
  float GetActiveTurretGratingLines(int grating) override;
  int GetActiveTurretGratingStart(int grating) override { return GetGratingStart(mActiveTurret, grating); }
  int GetActiveTurretGratingOffset(int grating) override { return GetGratingOffset(mActiveTurret, grating); }
  void SetActiveTurretGratingOffset(int grating, int offset) override {
    SetGratingOffset(mActiveTurret, grating, offset);
  }
  void GetAdjustedDetectorIndex(int* input) override;
  unsigned StoreActiveTurret() override;
  int GetMaxNoGratings() override { return kImageGratings; }
  int GetMaxNoInputs() override { return kInputs; }

  // The address table of a structure version, and a field's address in the
  // table last built.
  void SetupEepromAddresses(int major, int minor);
  int GetEepromAddress(eField field) const { return mAddresses[field]; }
  static int GetBlazeSize(int major, int minor);

 private:
  // Each answers the first failing transfer's code, or 0.
  unsigned ReadString(int address, std::string& text, int width);
  unsigned WriteString(int address, const std::string& text, int width);
  unsigned ReadByte(int address, int& value);
  unsigned WriteByte(int address, int value);
  void ReadGratingInfo(int major, int minor);
  // Remembers the first failure in first.
  void WriteGratingInfo(int major, int minor, unsigned& first);
  bool AtLeast(int major, int minor, int wantMajor, int wantMinor) const {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
  }
  void Version(int& major, int& minor) const;

  unsigned char mWaveToStepsEnable = 0;
  float mCurrentWavelength = 0.0f;
  int mAddresses[FIELD_COUNT] = {};
};

#endif
