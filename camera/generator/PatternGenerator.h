// The timing-program builder of one camera slot: from the head's master file
// and pattern files it builds the readout timing program for the current
// settings and answers the timing figures the program implies. The library
// holds eight, one per slot, for its whole life.
//
// The object has no lock: it is used on the caller's thread for its own slot.
// Its lists, program texts and upload copies are released by ClearPattern.
#ifndef KELVO_PATTERN_PATTERNGENERATOR_H
#define KELVO_PATTERN_PATTERNGENERATOR_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KelvoGeometry.h"
#include "PatternModel.h"
#include "SlotState.h"

class AcqData;
class TRandomTrackRepeat;
struct TUserTimes;

// The time of t rounded up to a step of 1/R seconds, unless t lies at most a
// tenth of a step above a step; never below one step (0 and negative times
// give one step).
float RoundToMillisecond(float t, float R);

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
  // Copies the settings the program depends on, rebuilds the sub-image list
  // of acq, picks the trigger section that fits the settings, copies it as
  // the working program, builds the pattern text and replaces the loop-count
  // names by numbers. 0 also when there is no loop-block list or no section
  // of the composed name (the working program is then empty); else the
  // result of WritePattern.
  int SetupParameters(AcqData& acq);
  // Turns the working program into one loop-block text per loop block: 0
  // success; 1 a text is longer than its loop-block memory; 2 a block or
  // pattern an instruction names does not exist (its name is the error
  // text); 3 no working program, or the random-track program cannot be
  // built. On 1 and 2 there are no loop-block texts; on 3 they stay.
  int WriteLoopBlocks();
  // Name of the trigger section of the working program ("" before the
  // first one was found).
  const char* GetSectionName() const { return mSectionName; }
  // Builds the pattern text of loop block 1 of the working program: 0
  // success (also without loop blocks, when nothing changes); 1 a pattern
  // is missing (its name is the error text, no pattern text); 2 more lines
  // than the pattern memory holds (no pattern text either, so an old text is
  // never uploaded with new loop blocks).
  int WritePattern();
  // Creates the loop-block, pattern and trigger containers when missing.
  void SetCurrentSystem(int slot);

  // Timing figures of the current program, in seconds, walked over the
  // working loop blocks. level is a 0-based loop block (at or beyond the last
  // means the last, 32 the whole program; negative gives 0); an empty section
  // means every block of that loop block. Unreplaced (symbolic) counts count
  // as 0. The walks leave the speed of every pattern they time as they set it.
  void GetTimings(float* exposure, float* accumulate, float* kinetic, float* fourth, int level, const char* section);
  void GetDualTimings(float* secondExposure, int level, const char* section);
  float GetKeepCleanTime(int level, const char* section);
  float GetStartupTime(int level, const char* section);
  float GetShutterOpenTime(int level, const char* section);
  float GetShutterCloseTime(int level, const char* section);
  // Duration of the current AD channel's pattern named name (0 when none).
  void GetPatternTime(const char* name, float* time);
  float GetRegisterClean();
  float GetPDTTime();
  float GetFTReadTime();
  void GetRandomTrackTimings(float* time);
  void GetObixMinimumRecomendedExposure(float* exposure);
  float GetR2ExposureTime();
  void GetMinimumNumberInSeries(int* number);
  // These also leave the loop counts set for the times they were asked about.
  float GetMinimumExposureTime(float exposure);
  float GetMinimumDualExposureTime(float dual);
  float GetMinimumCycleTime(float exposure, float secondExposure);

  // Loop counts of the working loop blocks for requested times. SetupTimings
  // splits count units across the loop blocks, into the instructions whose
  // loop class flags share a bit with loopClass or whose multiplier flags
  // share a bit with multiplier.
  void SetupTimings(double count, int loopClass, int multiplier);
  void SetupExposureTime(float t);
  void SetupFKExposureTime(float t);
  void SetupFTExposureTime(float t);
  void SetupDualExposureTime(float t);
  void SetupShutterTime(float t, int n);
  void SetupKineticCycleTime(float t);
  void SetupFerrovaleTime(float t);
  void SetupR2ExposureTime(float t);
  // dual points to two times; the second is the dual exposure.
  void SetupAllTimings(TUserTimes& times, float* dual);
  void SetupShortExposure(AcqData& acq);
  void UpdateLoopBlockWithR2Parameters();

  // Track, crop and register geometry of the settings.
  void ConfigureRandomTrack(AcqData& acq);
  void ConfigureMultiTrackScan(AcqData& acq);
  // Moves the left dummy columns (A) into the EM register length (G) for the
  // one sub-image shape that reads faster that way; needs the geometry
  // letters taken and the sub-image list built.
  void ModifyDummyPixelsToImproveFrameRateForSubImage(AcqData& acq);
  void SetupTracks(AcqData& acq);
  void SetupRegisterPack(AcqData& acq);
  void SetupIsolatedCropMode(AcqData& acq);
  void GetVirtualChipFVBBottom(int* row);
  // Frees and reallocates the read-row and dump-row arrays with n entries.
  void initializeRTArrays(int n);

private:
  friend class TPattern;
  // Tests set and read the settings that section selection would copy.
  friend struct PatternGeneratorProbe;

  // Head family flags, in the order the settings copy sets them.
  enum HeadFlag {
    kMirela, kInGaAs, kBrevan, kTovi, kOstrel, kFennick, kUSBGatrix, kUSBICCD, kFalcorUltra, kCarrowXL,
    kPellanCCD, kHeadFlagCount
  };
  static constexpr int kTextLength = 240;
  static constexpr int kChannels = 4;

  char* LoopBlockText(int index) const;
  void FreeLoopBlockCopies();
  void FreeLoopBlockTexts();

  // Section selection and loop-count names.
  struct NameCounters {
    int trackIndex = 0;
    int subframe = 0;
    int subframeCall = 1;
  };
  void CopySettings(AcqData& acq);
  void BuildSubImages(AcqData& acq);
  void TakeGeometry(AcqData& acq);
  std::string ComposeSectionName(AcqData& acq);
  void SubstituteLoopCounts(AcqData& acq);
  // Values of the names that stay the same over the whole program, by
  // upper-case name, with whether they print unsigned.
  using NameValues = std::unordered_map<std::string, std::pair<long long, bool>>;
  void FixedLoopCountValues(AcqData& acq, NameValues& values);
  // The value of a loop-count name; false when the name is not one.
  bool LoopCountValue(const char* name, const NameValues& fixed, AcqData& acq, NameCounters& counters,
                      long long* value, bool* isUnsigned);
  // Debug copies of a program text and its memory image, when enabled.
  // trailer follows the text in the text file only.
  void WriteOutputFiles(const char* textFile, const std::string& text, const std::string& trailer,
                        const char* mifFile, int kind) const;

  // Random-track repeating blocks.
  struct RecordedLine {
    int address, flags, count;
  };
  int initStructsForRepeatingPatterns();
  void initializeRepeatingBlockBools();
  void checkForRepeatingBlock(const char* name, int loopBlockIndex);
  // 1 when the line was taken over, 0 when the caller writes it, -1 when the
  // recorded-line arrays are full.
  int rndTrackLB1Change(int address, int flags, const char* countText, int& recorded, int instructions, int& line,
                        std::string& text);
  int rndTrackLB2orLB3orLB4Change(int loopBlock, int address, int flags, int count, int& recorded, int instructions,
                                  int& line, std::string& text);
  bool RecordLine(int array, int address, int flags, int count);
  void WriteRepeatedLB1(bool reads, bool frameTransfer, int& line, std::string& text);
  // The tracks (below the last) whose (read, dump) pair comes first, in track
  // order; resets the store's marks of the pairs.
  std::vector<int> FirstCombinations(bool frameTransfer);
  void WriteRepeatedLB2(bool frameTransfer, int& line, std::string& text);
  void WriteRepeatedLB3(bool frameTransfer, int& line, std::string& text);
  void WriteRepeatedLB4(int instructions, bool frameTransfer, int& line, std::string& text);
  void deleteRandomTrackStructs();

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
  bool mRTARestart = false;
  int mContinuousMode = 0;
  int mHardwareContinuousMode = 0;
  int mUncroppedHeight = 0;
  int mNumberInSeries = 0;
  int mAccumulations = 0;
  int mFTSeries = 0;
  int mFKTracks = 0;
  int mPreScan = 0;
  int mSubframes = 0;
  int mFKStorageMode = 0;
  // Values of the section selection that loop-count names read.
  int mXBin = 1, mYBin = 1, mPipe = 3, mBase = 0, mPad = 0, mFill = 0, mARC = 0;
  int mClearReg = 0, mIntFlag = 1, mExtFlag = 0, mFastExtFlag = 0;
  // Gaps and heights of the random tracks, read by "RTGAP" and "RTROW"
  // while the names are replaced.
  std::vector<int> mGapArray;
  std::vector<int> mRowArray;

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

  // Tracks of the current read mode.
  int mMultiTrackScanCount = 0;
  TSubImage* mMultiTrackScanTracks = nullptr;
  int mRandomTrackCount = 0;
  TSubImage* mRandomTracks = nullptr;
  int mVirtualChipFVBBottom = 0;
  int mCropImageCount = 0;
  int mTracksInUse = 0;
  // Read heights and gaps of random tracks; at least as many entries as
  // tracks.
  int* mReadRows = nullptr;
  int* mDumpRows = nullptr;
  int mRowArraySize = 0;
  int mRandomTrackHBin = 0;
  // Random-track repeating blocks: which one the current block is (1 to
  // 10), the lines recorded from loop blocks 1 to 4 (at most the uncropped
  // CCD height each), and the line counts of the master file's blocks.
  bool mRepeatingBlock[11] = {};
  std::vector<RecordedLine> mRecorded[4];
  bool mRecording = false;
  int mReadRowsLines = 0, mDumpRowsLines = 0, mRTPart2RLines = 0, mRndTrksLines = 0;
  bool mShortPart = false;

  bool mContinuousModeActive = false;
  bool mDualExposureSection = false;
  int mZ = 0;
  int mFills = 0;
  int mFillr = 0;
  int mCropModeType = 0;

  // Mode flags.
  bool mFVBOption = false;
  bool mVirtualChip = false;
  bool mFerrovale = false;
  bool mFTCrop = false;
  bool mIsolatedCrop = false;
  bool mRegisterPack = false;
  bool mKineticCountsSuppressed = false;
  bool mDumpGate = false;

  // Geometry letters: dummy columns left (A) and right (B), horizontal
  // pixels (C), dummy rows top (D) and bottom (E), storage rows (F), EM
  // register (G), vertical pixels (R), overscan columns (H).
  int mA = 0, mB = 0, mC = 0, mD = 0, mE = 0, mF = 0, mG = 0, mR = 0, mH = 0;

  // Second-read counts ("NHS+VS", "NKCHS").
  int mNHSVS = 0;
  int mNKCHS = 0;
  int mDumpMode = 0;
  int mLastSubImageTop = 0;
  float mFTReadTime = 0.0f;
  float mR2LineTime = 0.0f;

  // Head-specific counts.
  int mShortExp = 0;
  int mFireLow = 0;
  int mDelayHRPDM = 0;
  int mPhaseXPDM = 0;
  int mXIRCurl1 = 0;

  // Crop counts.
  int mRDES = 0, mRDER = 0, mVCEX = 0, mVCREX = 0, mVCRWR = 0, mVCEXRD = 0;
  int mStorageTracks = 0, mStorageRest = 0;
  int mVCHZPAD = 0;
  int mRegBlockSize = 0;
  int mRegNumBlock = 0;
  int mMTDump = 0;

  struct Totals {
    float exposure, accumulate, kinetic, readout;
  };
  // Which single figure a walk adds up.
  enum class Figure { KeepClean, Startup, ShutterOpen, ShutterClose, Dual };
  TLoopBlock* WorkingLoopBlock(int level, int* reduced) const;
  TPatternList* ChannelPatterns() const;
  template <typename Visit>
  void VisitInstructions(int level, const char* section, Visit visit);
  template <typename Visit>
  void VisitPatterns(const char* name, Visit visit);
  void SetWalkSpeed(TPattern& pattern, const TLoopInst& inst);
  Totals Walk(int level, const char* section);
  float WalkFigure(Figure figure, int level, const char* section);
  float PatternTimeOf(const char* format);
  float TimeResolution() const;
  void ReleaseTracks();
  // The last pattern of the current AD channel with that stem (ignoring
  // case); null when none.
  TPattern* LastPatternNamed(const char* name) const;
  void SetErrorText(const char* text);
};

// The generators of the eight camera slots, indexed by slot; built when the
// library loads and destroyed when it unloads.
extern TPatternGenerator patternGenerator[kMaxCameraSlots];

#endif
