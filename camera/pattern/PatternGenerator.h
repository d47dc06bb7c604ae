// The timing-program builder of one camera slot: from the head's master file
// and pattern files it builds the readout timing program for the current
// settings and answers the timing figures the program implies. The library
// holds eight, one per slot, for its whole life.
//
// The object has no lock: it is used on the caller's thread for its own slot.
// Its lists, program texts and upload copies are released by ClearPattern.
#ifndef KELVO_PATTERN_PATTERNGENERATOR_H
#define KELVO_PATTERN_PATTERNGENERATOR_H

#include "PatternModel.h"

class AcqData;
class TRandomTrackRepeat;

class TPatternGenerator {
public:
  TPatternGenerator();
  ~TPatternGenerator();
  TPatternGenerator(const TPatternGenerator&) = delete;
  TPatternGenerator& operator=(const TPatternGenerator&) = delete;

  // Loading, by the head-configuration step. SetCurrentSystem creates the
  // missing lists (the slot number is not used). ReadTriggers and ReadPattern
  // append what the file holds; 3 when the file cannot be opened, else 0.
  // ReadTriggers takes the master file from the computer only, ReadPattern
  // honours the slot's file source. ReadVersions writes the master file's
  // file and structure versions (1 when absent); 3 when it cannot be read.
  int ReadTriggers(char* path, char* name);
  int ReadPattern(int channel, char* path, char* name);
  int ReadVersions(char* path, char* name, int* first, int* second);
  void ClearPattern();
  // Line count of the last "VS-all" pattern of AD channel 0; 8 without one.
  int GetNumberVerticalLines();
  // What was loaded: the trigger sections and the patterns of an AD channel
  // (0 to 3); null before SetCurrentSystem or after ClearPattern.
  const TTriggerList* GetTriggerList() const { return mTriggers; }
  const TPatternList* GetPatternList(int channel) const {
    return channel >= 0 && channel < kChannels ? mPatterns[channel] : nullptr;
  }

  void SetShutterTime(float open, float close);
  void SetExtSpeed(int speed);

  // Head queries.
  bool IsFalcorUltraRelease1();
  bool IsNTypeEMCCDBrevan();
  bool IsUSBGatrixPresent() const { return mHeadFlags[kUSBGatrix]; }
  // At least 1.
  int GetNumberOfInversionDelays(AcqData& acq);
  int GetBaseValue(AcqData& acq);

  // The pattern name an instruction runs: its short name upper-cased, with
  // the speed and amplifier texts for the horizontal patterns. out holds at
  // least 64 characters.
  void GetShortName(TLoopInst* inst, char* out);

  // Upload accessors of the controller. Indexes are 0-based; an index
  // outside the texts gives false, 0 or null.
  bool IsPattern() const { return mPatternText != nullptr; }
  bool IsLoopBlock() const { return mLoopBlockTexts != nullptr; }
  bool IsPatternIdentical() const;
  bool IsLoopBlockIdentical(int index) const;
  bool IsDataIdentical() const;
  void CopyPattern();
  void CopyLoopBlocks();
  int GetLoopBlockLength(int index) const;
  int GetPatternLength() const;
  char* GetLoopBlock(int index) const;
  char* GetPattern() const { return mPatternText; }
  const char* GetErrorText() const { return mErrorText; }

  // Names that pick the patterns: horizontal-speed text, amplifier text
  // ("" or "-HR"), speed index of the vertical-speed patterns.
  void SetHSpeed(char* speed);
  void SetSelectedHSpeed(float speed);
  void SetAmplifier(char* amplifier);
  void SetSpeed(int index);
  // Acquisition mode that picks the trigger section.
  void SetAcquisitionMode(int mode);
  // Picks the trigger section for the settings and replaces the parameter
  // names of the loop blocks by loop counts.
  void SetupParameters(AcqData& acq);
  // Turns the selected loop blocks into loop-block program texts.
  void WriteLoopBlocks();
  // Creates the loop-block, pattern and trigger containers when missing.
  void SetCurrentSystem(int slot);

  // Timing figures of the current program, in seconds. level is the first
  // loop block (clamped to the last); an empty section means all.
  void GetTimings(float* exposure, float* accumulate, float* kinetic, float* fourth, int level, const char* section);
  void GetDualTimings(float* secondExposure, int level, const char* section);
  void GetRandomTrackTimings(float* time);
  void GetObixMinimumRecomendedExposure(float* exposure);
  float GetRegisterClean();
  float GetMinimumExposureTime(float exposure);
  float GetMinimumCycleTime(float exposure, float secondExposure);
  float GetKeepCleanTime(int level, const char* section);

private:
  friend class TPattern;

  // Head family flags, in the order the settings copy sets them.
  enum HeadFlag {
    kMirela, kInGaAs, kBrevan, kTovi, kOstrel, kFennick, kUSBGatrix, kUSBICCD, kFalcorUltra, kCarrowXL,
    kPellanCCD, kHeadFlagCount
  };
  static constexpr int kTextLength = 240;
  static constexpr int kChannels = 4;

  char* LoopBlockText(int index) const;
  void FreeLoopBlockCopies();

  // Settings copied from the slot's parameter record before programming.
  char mHSpeedText[16] = {};
  char mAmplifierText[16] = {};
  char mHeadModel[kTextLength] = {};
  float mSelectedHSpeed = 0.0f;
  bool mUSBCamera = false;
  bool mEMGainAvailable = false;
  int mFPGAVersion = 0;
  int mTriggerMode = 0;
  int mReadMode = 0;
  float mCrystalSpeed = 25.0f;
  bool mHeadFlags[kHeadFlagCount] = {};
  bool mNewGenerationController = false;
  int mConventionalAmplifier = 1;
  int mMirelaAmplifier = 1;
  int mADChannel = 0;
  int mAcquisitionMode = 0;
  int mSpeed = 0;
  int mExtSpeed = 15;
  float mShutterOpenTime = 0.0f;
  float mShutterCloseTime = 0.0f;
  bool mKeepCleanFunction = false;
  bool mStartUpFunction = false;
  bool mOutputFilesEnabled = false;

  // What the files hold, and the working copy of the selected section.
  TLoopBlockList* mLoopBlocks = nullptr;
  TPatternList* mPatterns[kChannels] = {};
  TTriggerList* mTriggers = nullptr;

  // The program texts and the copies last uploaded.
  char* mPatternText = nullptr;
  char** mLoopBlockTexts = nullptr;
  int mLoopBlockCount = 0;
  char** mUploadedLoopBlocks = nullptr;
  int mUploadedLoopBlockCount = 0;
  char* mUploadedPattern = nullptr;

  char* mErrorText = nullptr;
  char* mMasterFileName = nullptr;
  char* mConfigPath = nullptr;
  char mSectionName[12] = {};
  TRandomTrackRepeat* mRandomTrackRepeat = nullptr;
};

// The generators of the eight camera slots, indexed by slot; built when the
// library loads and destroyed when it unloads.
extern TPatternGenerator patternGenerator[8];

#endif
