// The timing model of one camera slot: for the current settings, how long the
// camera really exposes, how long each cycle of an acquisition lasts, and the
// readout pattern (the word list of rows and columns read, binned, skipped or
// dumped) those figures are timed from. Built over the slot's AcqData for one
// question or one set-up, used on the caller's thread, then destroyed.
//
// All times are in seconds. Hardware times are rounded up to whole ticks of a
// rate chosen per camera. Cameras of the EMCCD family take most figures from
// the slot's readout pattern generator.
#ifndef KELVO_PARAMS_ACQTIMINGS_H
#define KELVO_PARAMS_ACQTIMINGS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KelvoGeometry.h"

class AcqData;

struct DetectorInfo {
  std::int32_t width;        // sensor columns
  std::int32_t height;       // sensor rows
  std::int32_t topDummy;     // rows
  std::int32_t bottomDummy;  // rows
  std::int32_t leftDummy;    // columns, EM register included outside image mode
  std::int32_t rightDummy;   // columns
};

// The answer record: eight times, all zero when constructed.
struct AcqTimes {
  enum Index {
    Exposure = 0,
    SecondExposure = 1,
    DelayCycle = 2,
    ShutteredExposure = 3,
    AccumulateCycle = 4,
    KineticCycle = 5,
    FastKineticsExposure = 6,
    Spare = 7
  };
  float t[8] = {};
  float& operator[](int i) { return t[i]; }
  float operator[](int i) const { return t[i]; }
};

// Readout pattern words: a count in the low bits, flags in bits 15 and 14.
constexpr unsigned kPatternBandEnd = 0x8000;
constexpr unsigned kPatternEnd = 0xC000;
constexpr unsigned kReadPatternCapacity = 16384;

// Writes the readout pattern of the sub-images (rows counted from the bottom,
// the array in ascending order of bottom) into out and answers the number of
// words: 0 when there are no sub-images, -1 when the pattern would not fit in
// capacity words (out then holds an incomplete pattern).
int GenerateReadoutPattern(const DetectorInfo& detector, int count, const TSubImage* subImages, int readMode,
                           unsigned* out, unsigned capacity, unsigned acqMode);

// Binary text of loop-program words, for reading a sequencer program by eye.
// inttobin writes digits (1 to 32) binary digits of value, most significant
// first, and a terminating zero: a negative value as all zeros, a value too
// large for the digits as all ones. LP1 writes one instruction of loop
// block 1 (pattern address 0 to 511, address bit 8 carried in bit 0 of the
// flags byte), LP2 one instruction of a higher loop block (block address 0 to
// 127, the end of a block marked by adding 128): four groups of eight digits
// "address flags count-low count-high" separated by blanks. Each answers the
// number of characters written, or -1 (out untouched) when an argument is out
// of range or size cannot hold the text and its terminating zero.
int inttobin(long value, int digits, char* out, std::size_t size);
int LP1(int address, int flags, int count, char* out, std::size_t size);
int LP2(int address, bool endsBlock, int flags, int count, char* out, std::size_t size);
constexpr std::size_t kLoopProgramLineLength = 4 * 8 + 3;

class AcqTimings {
public:
  AcqTimings(AcqData& data, int slot);
  AcqTimings(const AcqTimings&) = delete;
  AcqTimings& operator=(const AcqTimings&) = delete;

  // False when the readout pattern of the settings does not fit the pattern
  // buffer; the set-up must then be refused.
  bool IsReadPatternValid() const { return mPatternValid; }

  void GetTimings(AcqTimes* times);
  unsigned SetNumberAccumulates(unsigned n);
  unsigned SetAccumulateCycleTime(float t);
  float GetMinCalculatedExposureTime();
  unsigned GetDelayKeepCleans();
  unsigned GetAccumulateKeepCleans();
  unsigned GetKineticKeepCleans();
  int GetFTExtraTime();
  int FTExposureTime();

  // Setters over the captured settings; the AcqData is not changed. Each
  // marks the minimum exposure for recomputation. Those answering unsigned
  // give 1 when the value is accepted, 0 when it is below its minimum (the
  // time is stored all the same) or refused (a mode out of range, a negative
  // or non-finite shift time, a sub-image list that is missing: nothing is
  // changed).
  unsigned SetExposureTime(float t);
  unsigned SetDelay(float t);
  unsigned SetKineticCycleTime(float t);
  void SetTriggerSource(unsigned trigger);
  void SetAcquisitionMode(unsigned mode);
  void SetReadoutMode(unsigned mode);
  void SetFKVerticalShift(float t) { mFKVerticalShift = t; UpdateTimings(); }
  void SetGater(float delay, float width, float step);
  unsigned SetPixelReadoutTime(float t);
  unsigned SetVerticalPixelShift(float t);
  unsigned SetKeepCleanMode(int mode);
  unsigned SetRegisterMode(int mode);
  void SetFKRows(int rows) { mFKRows = rows; UpdateTimings(); }
  void SetFKTracks(int tracks) { mFKTracks = tracks; UpdateTimings(); }
  void SetFKExposure(float t) { mFKExposure = t; UpdateTimings(); }
  // Regenerates and re-times the readout pattern for other sub-images; 0
  // also when their pattern does not fit the pattern buffer
  // (IsReadPatternValid then answers false).
  unsigned SetReadPattern(int count, const TSubImage* subImages);

  // Building blocks.
  float GetReadTime();
  float GetVerticalDumpTime() const;
  float GetExternalDumpTime() const;
  float GetCleanRegisterTime() const;
  float GetKeepCleanTime();
  float GetMinimumExposureTime();
  float GetMinimumShutterTime();
  float GetMinimumCycleTime(bool applyShutterLimit);
  float CheckForShutterFreqLimit(float t) const;
  void UpdateTimings() { mRecomputeMinExposure = true; }
  static float RoundToMillisecond(float t);
  static int ToMillisecond(float t);
  float GetDummyShiftTime(int n) const;
  float GetDataShiftTime(int n) const;
  static float max(float a, float b) { return b > a ? b : a; }

  float GetFirstDumpTime() const { return mFirstDumpTime; }
  float GetFirstRowTime() const { return mFirstRowTime; }

  // Process-wide state: the tick rate (ticks per second) the latest
  // construction chose, the integrate-on-chip reset compensation in
  // milliseconds, and the latest construction's readout pattern.
  static double GetTickRate();
  static void SetTickRate(double ticksPerSecond);
  static void SetGatrixIOCResetCompensation(float milliseconds);
  static float GetGatrixIOCResetCompensation();
  static const unsigned* GetReadPattern(int* words);

private:
  enum { kInternal = 0, kExternal = 1, kExternalStart = 6 };

  static bool storeReadPattern(const DetectorInfo& detector, int count, const TSubImage* subs, int readMode,
                               unsigned acqMode);
  void chooseTickRate(const AcqData& data);
  void buildPattern();
  void retime();
  void refreshModeFlags();
  void modesChanged(bool repattern);
  int leftDummyColumns() const;
  float exposureFloor() const;
  bool internalOrExternalStart() const { return mTrigger == kInternal || mTrigger == kExternalStart; }
  bool frameTransferMode() const { return mAcqMode == 6 || mAcqMode == 7; }
  bool fullVerticalBinning() const { return mReadMode == 0; }
  float keepCleanStep();
  float cycleWithResetCompensation(float c0);
  float cycleAgainstRequest(float c, float m, float requested);
  unsigned keepCleans(float gap);
  void pgTimings(float* exposure, float* accumulate, float* kinetic);

  DetectorInfo mDetector;
  unsigned mAcqMode, mReadMode, mTrigger;
  unsigned mAccumulations, mSeriesLength;
  int mFKRows, mFKTracks;
  float mExposure, mSecondExposure, mDelay, mAccumulateCycle, mKineticCycle, mFKExposure, mFKVerticalShift;
  float mShutterClosing, mShutterOpening, mShutterFreqLimit;
  bool mShutterFreqLimitEnabled;
  float mDummyPixelShift, mDummyRowShift, mDataPixelShift, mDataRowShift, mRowToRegister, mBinnedPixelShift;
  int mSlowVerticalFactor, mSystemOperation, mRegisterMode, mKeepCleanMode;
  bool mEMCCD, mIntensified, mFTCrop, mBroltAvailable, mFPGAExtTrigFT, mFTCropActive;
  int mHardwareContinuousMode, mAdvancedTriggerModeState;
  bool mFastBinning;
  int mHeadLeftDummy, mEMRegisterSize;
  float mGateDelay = 0, mGateWidth = 0, mGateStep = 0;  // kept for the caller, not used in any figure
  std::vector<TSubImage> mSubImages;                    // as given, before the slow-vertical stretch
  int mSlot;

  float mExposureFloor;
  float mReadTime = 0, mVerticalDumpTime = 0, mExternalDumpTime = 0;
  float mFirstDumpTime = -1, mFirstRowTime = -1;
  bool mBroltActive = false, mContinuousActive = false;
  float mMinExposure = 0;
  bool mRecomputeMinExposure = true;
  bool mPatternValid = true;
};

#endif
