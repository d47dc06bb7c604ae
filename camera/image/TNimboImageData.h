// The acquisition header of an image: when and how it was taken, the
// camera's identity and the settings records of shutter, spectrographs,
// intensifier and crop mode. Also the header record of the multi-channel
// file (version 1.31); a reader takes every older version and gives fields
// introduced later their defaults. A record of a later minor version is not
// read: the header is marked active, and the file reader refuses the file.
#ifndef KELVO_IMAGE_TNIMBOIMAGEDATA_H
#define KELVO_IMAGE_TNIMBOIMAGEDATA_H

#include <cstdint>
#include <istream>
#include <ostream>

#include "TCorvellaSave.h"
#include "TCropSave.h"
#include "TICCDSave.h"
#include "TShutter.h"
#include "TSpectrographSave.h"
#include "TUserText.h"

// A forward declaration is enough, since the class only takes references to it; the source file
// includes the full type.
class TKmfDataXML;

// A plain holder of values: apart from the threshold index check and the cutting of texts, the
// setters store what they are given without a range check. A new field has to be added to
// SetDefaults and to both stream operators, or to both XML methods if it belongs in the footer.
class TNimboImageData {
public:
  // Room of the head model, file name and pre-amp gain texts, terminator
  // included.
  static constexpr std::uint32_t cmTextLength = 272;
  // What the XML footer carries of the pre-amp gain and serial texts.
  static constexpr std::uint32_t cmXMLTextLength = 100;

  // Gives an inactive header stamped with the current time, through SetDefaults.
  TNimboImageData();
  // Copies member by member, so the copy also takes over the time stamp and the record version of
  // its source. The texts are arrays inside the object and are copied with it.
  TNimboImageData(const TNimboImageData&) = default;
  TNimboImageData& operator=(const TNimboImageData&) = default;
  // Not virtual, so a TNimboImage must not be deleted through a pointer to this base.
  ~TNimboImageData() = default;

  // Resets the plain fields, the texts and the two spectrograph records. User text, shutter,
  // intensifier and crop records are not touched, so a header in use keeps those.
  void SetDefaults();

  std::uint32_t GetType() const { return mType; }
  void SetType(std::uint32_t value) { mType = value; }
  // Nonzero does not prove that a record was read in full, because a refused later version sets it
  // to 1 as well.
  std::uint32_t GetActive() const { return mActive; }
  void SetActive(std::uint32_t value) { mActive = value; }
  // An ordinary field of the record, 1 by default. The layout version of the record is a different
  // number, found in GetNimboVersionHigh and GetNimboVersionLow.
  std::uint32_t GetVersion() const { return mVersion; }
  void SetVersion(std::uint32_t value) { mVersion = value; }
  // Holds the value of std::time at construction or at the last SetDefaults, until it is set or
  // read from a record.
  std::int64_t GetTime() const { return mTime; }
  void SetTime(std::int64_t value) { mTime = value; }
  // Stays at -999 until a value is set or read.
  float GetTemperature() const { return mTemperature; }
  void SetTemperature(float value) { mTemperature = value; }
  // Like the other unsigned char fields, this is stored as one raw byte, so 0 to 255 all survive a
  // round trip.
  unsigned char GetHead() const { return mHead; }
  void SetHead(unsigned char value) { mHead = value; }
  unsigned char GetStoreType() const { return mStoreType; }
  void SetStoreType(unsigned char value) { mStoreType = value; }
  unsigned char GetDataType() const { return mDataType; }
  void SetDataType(unsigned char value) { mDataType = value; }
  unsigned char GetMode() const { return mMode; }
  void SetMode(unsigned char value) { mMode = value; }
  unsigned char GetTriggerSource() const { return mTriggerSource; }
  void SetTriggerSource(unsigned char value) { mTriggerSource = value; }
  float GetTriggerLevel() const { return mTriggerLevel; }
  void SetTriggerLevel(float value) { mTriggerLevel = value; }
  float GetExposureTime() const { return mExposureTime; }
  void SetExposureTime(float value) { mExposureTime = value; }
  float GetDelay() const { return mDelay; }
  void SetDelay(float value) { mDelay = value; }
  float GetIntegrationCycleTime() const { return mIntegrationCycleTime; }
  void SetIntegrationCycleTime(float value) { mIntegrationCycleTime = value; }
  std::int32_t GetNoIntegrations() const { return mNoIntegrations; }
  void SetNoIntegrations(std::int32_t value) { mNoIntegrations = value; }
  unsigned char GetSync() const { return mSync; }
  void SetSync(unsigned char value) { mSync = value; }
  float GetKineticCycleTime() const { return mKineticCycleTime; }
  void SetKineticCycleTime(float value) { mKineticCycleTime = value; }
  float GetPixelReadoutTime() const { return mPixelReadoutTime; }
  void SetPixelReadoutTime(float value) { mPixelReadoutTime = value; }
  // SetDefaults fills this from the detector width it is about to clear, so it need not be 0 after
  // a reset.
  std::int32_t GetNoPoints() const { return mNoPoints; }
  void SetNoPoints(std::int32_t value) { mNoPoints = value; }
  std::int32_t GetFastTrackHeight() const { return mFastTrackHeight; }
  void SetFastTrackHeight(std::int32_t value) { mFastTrackHeight = value; }
  // Comes back as 0 from a record older than 1.8, whatever number that record holds.
  std::int32_t GetGain() const { return mGain; }
  void SetGain(std::int32_t value) { mGain = value; }
  float GetGateDelay() const { return mGateDelay; }
  void SetGateDelay(float value) { mGateDelay = value; }
  float GetGateWidth() const { return mGateWidth; }
  void SetGateWidth(float value) { mGateWidth = value; }
  float GetGateStep() const { return mGateStep; }
  void SetGateStep(float value) { mGateStep = value; }
  std::int32_t GetTrackHeight() const { return mTrackHeight; }
  void SetTrackHeight(std::int32_t value) { mTrackHeight = value; }
  unsigned char GetReadPattern() const { return mReadPattern; }
  void SetReadPattern(unsigned char value) { mReadPattern = value; }
  unsigned char GetShutterDelay() const { return mShutterDelay; }
  void SetShutterDelay(unsigned char value) { mShutterDelay = value; }
  std::int32_t GetCentreRow() const { return mCentreRow; }
  void SetCentreRow(std::int32_t value) { mCentreRow = value; }
  std::int32_t GetRowOffset() const { return mRowOffset; }
  void SetRowOffset(std::int32_t value) { mRowOffset = value; }
  std::int32_t GetOperation() const { return mOperation; }
  void SetOperation(std::int32_t value) { mOperation = value; }
  std::int32_t GetFlipX() const { return mFlipX; }
  void SetFlipX(std::int32_t value) { mFlipX = value; }
  std::int32_t GetFlipY() const { return mFlipY; }
  void SetFlipY(std::int32_t value) { mFlipY = value; }
  std::int32_t GetClock() const { return mClock; }
  void SetClock(std::int32_t value) { mClock = value; }
  std::int32_t GetAClock() const { return mAClock; }
  void SetAClock(std::int32_t value) { mAClock = value; }
  std::int32_t GetMCP() const { return mMCP; }
  void SetMCP(std::int32_t value) { mMCP = value; }
  std::int32_t GetInsertionDelay() const { return mInsertionDelay; }
  void SetInsertionDelay(std::int32_t value) { mInsertionDelay = value; }
  std::int32_t GetIOC() const { return mIOC; }
  void SetIOC(std::int32_t value) { mIOC = value; }
  float GetFreq() const { return mFreq; }
  void SetFreq(float value) { mFreq = value; }
  std::int32_t GetVertClockAmp() const { return mVertClockAmp; }
  void SetVertClockAmp(std::int32_t value) { mVertClockAmp = value; }
  float GetVShiftSpeed() const { return mVShiftSpeed; }
  void SetVShiftSpeed(float value) { mVShiftSpeed = value; }
  std::int32_t GetOutputAmp() const { return mOutputAmp; }
  void SetOutputAmp(std::int32_t value) { mOutputAmp = value; }
  // The number travels in the stream record and the matching text in the XML footer. Setting one
  // does not change the other.
  float GetPreAmpGain() const { return mPreAmpGain; }
  void SetPreAmpGain(float value) { mPreAmpGain = value; }
  std::int32_t GetSerial() const { return mSerial; }
  void SetSerial(std::int32_t value) { mSerial = value; }
  std::int32_t GetNumPulses() const { return mNumPulses; }
  void SetNumPulses(std::int32_t value) { mNumPulses = value; }
  // The default is 1, for a fresh header and for records before 1.14 alike; do not take 0 as the
  // unset value.
  std::int32_t GetFrameTransferAcqMode() const { return mFrameTransferAcqMode; }
  void SetFrameTransferAcqMode(std::int32_t value) { mFrameTransferAcqMode = value; }
  float GetUnstabilizedTemperature() const { return mUnstabilizedTemperature; }
  void SetUnstabilizedTemperature(float value) { mUnstabilizedTemperature = value; }
  std::int32_t GetBaselineClamp() const { return mBaselineClamp; }
  void SetBaselineClamp(std::int32_t value) { mBaselineClamp = value; }
  std::int32_t GetPreScan() const { return mPreScan; }
  void SetPreScan(std::int32_t value) { mPreScan = value; }
  std::int32_t GetEMRealGain() const { return mEMRealGain; }
  void SetEMRealGain(std::int32_t value) { mEMRealGain = value; }
  std::int32_t GetBaselineOffset() const { return mBaselineOffset; }
  void SetBaselineOffset(std::int32_t value) { mBaselineOffset = value; }
  // A single number, in the record since 1.19. The four-part form came with 1.21; neither is
  // derived from the other, so a caller has to set both.
  std::uint32_t GetSWVersion() const { return mSWVersion; }
  void SetSWVersion(std::uint32_t value) { mSWVersion = value; }
  // The default is -1, which leaves 0 free as a real setting.
  std::int32_t GetGateMode() const { return mGateMode; }
  void SetGateMode(std::int32_t value) { mGateMode = value; }
  std::int32_t GetSIDisplacement() const { return mSIDisplacement; }
  void SetSIDisplacement(std::int32_t value) { mSIDisplacement = value; }
  // Starts at 1, and records before 1.23 also give 1.
  std::int32_t GetSINumberSubframes() const { return mSINumberSubframes; }
  void SetSINumberSubframes(std::int32_t value) { mSINumberSubframes = value; }
  std::int32_t GetBaseline() const { return mBaseline; }
  void SetBaseline(std::int32_t value) { mBaseline = value; }
  std::uint32_t GetCountConvert() const { return mCountConvert; }
  void SetCountConvert(std::uint32_t value) { mCountConvert = value; }
  std::int32_t GetCountConvertMode() const { return mCountConvertMode; }
  void SetCountConvertMode(std::int32_t value) { mCountConvertMode = value; }
  float GetSensitivity() const { return mSensitivity; }
  void SetSensitivity(float value) { mSensitivity = value; }
  float GetWavelength() const { return mWavelength; }
  void SetWavelength(float value) { mWavelength = value; }
  std::uint32_t GetFilterMode() const { return mFilterMode; }
  void SetFilterMode(std::uint32_t value) { mFilterMode = value; }
  float GetThreshold() const { return mThreshold; }
  void SetThreshold(float value) { mThreshold = value; }
  std::int32_t GetPhotonCountingEnabled() const { return mPhotonCountingEnabled; }
  void SetPhotonCountingEnabled(std::int32_t value) { mPhotonCountingEnabled = value; }
  // Not tied to the array: the setter takes any count, while storage and record have exactly four
  // thresholds. A loop up to this count has to stop at four itself.
  std::int32_t GetNoThresholds() const { return mNoThresholds; }
  void SetNoThresholds(std::int32_t value) { mNoThresholds = value; }
  std::int32_t GetAveragingFilterMode() const { return mAveragingFilterMode; }
  void SetAveragingFilterMode(std::int32_t value) { mAveragingFilterMode = value; }
  // A fresh header has 0 here, while one read from a record before 1.28 has 1; the same holds for
  // the frame count.
  std::int32_t GetAveragingFactor() const { return mAveragingFactor; }
  void SetAveragingFactor(std::int32_t value) { mAveragingFactor = value; }
  std::int32_t GetFrameCount() const { return mFrameCount; }
  void SetFrameCount(std::int32_t value) { mFrameCount = value; }
  // Not part of the stream record. It is 0 until the XML footer is read, and stays 0 if the footer
  // has no such entry.
  std::int32_t GetMilliseconds() const { return mMilliseconds; }
  void SetMilliseconds(std::int32_t value) { mMilliseconds = value; }
  // The default is -1, also for records before 1.30.
  std::int32_t GetElectronicShutteringMode() const { return mElectronicShutteringMode; }
  void SetElectronicShutteringMode(std::int32_t value) { mElectronicShutteringMode = value; }

  // The destination needs room for four numbers; a null pointer is ignored.
  void GetSWVersionEx(unsigned int* versions) const;
  // The arguments go to indexes 0 to 3 in this order, which is also their order in the record.
  void SetSWVersionEx(unsigned int a, unsigned int b, unsigned int c, unsigned int d);
  // Thresholds 0 to 3; 0 for another index.
  float GetPhotonCountingThreshold(int index) const;
  // An index outside 0 to 3 is ignored, not clamped: index 4 leaves threshold 3 as it was.
  void SetPhotonCountingThreshold(int index, float value);
  // 0 on a fresh header. Records before 1.3 carry no size and report 1024 by 256.
  int Getdetector_format_x() const { return mDetectorFormatX; }
  int Getdetector_format_z() const { return mDetectorFormatZ; }
  void SetDetectorFormatX(int x) { mDetectorFormatX = x; }
  void SetDetectorFormatZ(int z) { mDetectorFormatZ = z; }

  // Texts are cut to 271 characters; the getters copy into a destination of
  // at least cmTextLength bytes.
  void SetHeadModel(const char* text);
  void SetFilename(const char* text);
  // The full 271 characters last only in memory. The footer has room for 100 with the terminator,
  // so a text of 150 characters comes back with 99.
  void SetPreAmpGainText(const char* text);
  // Copies the whole array, not just the text: even "Unknown" writes 272 bytes to the destination.
  // A null destination is ignored.
  void GetHeadModel(char* destination) const;
  void GetFilename(char* destination) const;
  // Points into this object, so it is valid only as long as the header lives, and its text changes
  // with the next SetPreAmpGainText.
  const char* GetPreAmpGainText() const { return mPreAmpGainText; }

  // The layout version of the record: 1.31 on a fresh header, the file's version after a read, and
  // 1.31 again once the header is written.
  std::uint32_t GetNimboVersionHigh() const { return mVersionHigh; }
  std::uint32_t GetNimboVersionLow() const { return mVersionLow; }

  // This and the next five return the records themselves, not copies, so a change through the
  // reference is what gets written next.
  TUserText& GetUserText() { return mUserText; }
  TShutter& GetShutter() { return mShutter; }
  TCorvellaSave& GetCorvellaSave() { return mCorvella; }
  TSpectrographSave& GetSpectrographSave() { return mSpectrograph; }
  TICCDSave& GetICCDSave() { return mICCD; }
  TCropSave& GetCropSave() { return mCrop; }
  const TUserText& GetUserText() const { return mUserText; }
  const TShutter& GetShutter() const { return mShutter; }
  const TCorvellaSave& GetCorvellaSave() const { return mCorvella; }
  const TSpectrographSave& GetSpectrographSave() const { return mSpectrograph; }
  const TICCDSave& GetICCDSave() const { return mICCD; }
  const TCropSave& GetCropSave() const { return mCrop; }

  // The element "TNimboImageData" of the file's XML footer: the fields the
  // record does not carry. Reading returns 0 when the element is missing.
  int BuildXMLDataStructure(TKmfDataXML& xml);
  // Call this after the stream record has been read or the active flags have been set, because
  // they decide which spectrograph record receives the serial. With neither active the serial is
  // dropped.
  int ReadXMLDataStructure(TKmfDataXML& xml);

  // The header is not const because writing stamps the current record version into it.
  friend std::ostream& operator<<(std::ostream& os, TNimboImageData& data);
  // Failures show only in the state of the stream, and the header may then be partly filled, so
  // check the stream before using the fields.
  friend std::istream& operator>>(std::istream& is, TNimboImageData& data);

protected:
  // The fields have no initialisers of their own and rely on SetDefaults in the constructor; one
  // missing there would start with an indeterminate value.
  std::uint32_t mVersionHigh;
  std::uint32_t mVersionLow;
  std::uint32_t mType;
  std::uint32_t mActive;
  std::uint32_t mVersion;
  std::int64_t mTime;
  float mTemperature;
  unsigned char mHead;
  unsigned char mStoreType;
  unsigned char mDataType;
  unsigned char mMode;
  unsigned char mTriggerSource;
  float mTriggerLevel;
  float mExposureTime;
  float mDelay;
  float mIntegrationCycleTime;
  std::int32_t mNoIntegrations;
  unsigned char mSync;
  float mKineticCycleTime;
  float mPixelReadoutTime;
  std::int32_t mNoPoints;
  std::int32_t mFastTrackHeight;
  std::int32_t mGain;
  float mGateDelay;
  float mGateWidth;
  float mGateStep;
  std::int32_t mTrackHeight;
  unsigned char mReadPattern;
  unsigned char mShutterDelay;
  std::int32_t mCentreRow;
  std::int32_t mRowOffset;
  std::int32_t mOperation;
  std::int32_t mFlipX;
  std::int32_t mFlipY;
  std::int32_t mClock;
  std::int32_t mAClock;
  std::int32_t mMCP;
  std::int32_t mInsertionDelay;
  std::int32_t mIOC;
  float mFreq;
  std::int32_t mVertClockAmp;
  float mVShiftSpeed;
  std::int32_t mOutputAmp;
  float mPreAmpGain;
  std::int32_t mSerial;
  std::int32_t mNumPulses;
  std::int32_t mFrameTransferAcqMode;
  float mUnstabilizedTemperature;
  std::int32_t mBaselineClamp;
  std::int32_t mPreScan;
  std::int32_t mEMRealGain;
  std::int32_t mBaselineOffset;
  std::uint32_t mSWVersion;
  std::int32_t mGateMode;
  std::int32_t mSIDisplacement;
  std::int32_t mSINumberSubframes;
  std::int32_t mBaseline;
  std::uint32_t mCountConvert;
  std::int32_t mCountConvertMode;
  float mSensitivity;
  float mWavelength;
  std::uint32_t mFilterMode;
  float mThreshold;
  std::int32_t mPhotonCountingEnabled;
  std::int32_t mNoThresholds;
  std::int32_t mAveragingFilterMode;
  std::int32_t mAveragingFactor;
  std::int32_t mFrameCount;
  // Carried by the XML footer under "mSec".
  std::int32_t mMilliseconds;
  std::int32_t mElectronicShutteringMode;
  // Has no accessor. It is written and read back to keep its place between track height and read
  // pattern; dropping it would shift every field behind it.
  std::int32_t mReserved;
  // Written as four separate numbers and set to 0 for records before 1.21.
  std::uint32_t mSWVersionEx[4];
  // All four are written each time, whatever mNoThresholds says.
  float mPhotonCountingThresholds[4];
  // The width and height of the detector are the only fields set in the constructor's initialiser
  // list, because SetDefaults reads the width first.
  std::int32_t mDetectorFormatX;
  std::int32_t mDetectorFormatZ;
  // Held as text even where the record has a number, as in 1.3 and 1.4.
  char mHeadModel[cmTextLength];
  char mFilename[cmTextLength];
  // Goes to the XML footer only, not into the stream record.
  char mPreAmpGainText[cmTextLength];
  // From here on each member reads and writes itself through its own stream operators, so its
  // layout can change apart from this class.
  TUserText mUserText;
  TShutter mShutter;
  // Checked before mSpectrograph when the footer's serial is written or read.
  TCorvellaSave mCorvella;
  // Its iris presence and position are written to the XML footer whether or not it is active.
  TSpectrographSave mSpectrograph;
  TICCDSave mICCD;
  // The last record in the stream and the newest, added with 1.31.
  TCropSave mCrop;
};

#endif
