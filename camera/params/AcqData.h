// The complete acquisition state of one camera slot: every user setting, the
// properties of the camera head (filled from the detector INI and the head
// EEPROM), values the controller discovers while preparing the camera, and the
// per-camera objects that hang off those settings.
//
// Almost every field is public: the setters, the controller, the pattern
// generator and the timing model read and write them directly. The record has
// no lock; it is used on the caller's thread under the camera-slot rules.
#ifndef KELVO_PARAMS_ACQDATA_H
#define KELVO_PARAMS_ACQDATA_H

#include <cstdint>

#include "ADChannel.h"
#include "BrevanCapabilities.h"
#include "ConvertPort.h"
#include "DDGLiteSettings.h"
#include "ICCDConfiguration.h"
#include "InversionDelay.h"
#include "PortMode.h"
#include "SlotState.h"
#include "KelvoGeometry.h"
#include "TCropSave.h"
#include "TShutter.h"
#include "TemperatureRateControl.h"
#include "USBGatrixEEPROMData.h"

class TCCDVoltageAdjust;
class TCountConvert;
class TNoiseFilter;
class TPhotonCounting;

struct TTestPattern {
  uint32_t TestPattern = 0;
  uint32_t PhotonCountingTestPattern = 0;
  uint32_t PhotonCountingRangeLow = 0;
  uint32_t PhotonCountingRangeHigh = 65535;
  uint32_t ResetTestPattern = 0;
};

// Times as the user asked for them; the plain fields of AcqData hold the
// values in effect.
struct TUserTimes {
  float Exposure = 0.0f;
  float Delay = 0.0f;
  float Accumulation = 0.0f;
  float KineticCycle = 0.0f;
  int32_t Buflen = 49;
  char Buffer[49] = {};
  float FKExposure = 0.0f;
  int32_t NumAccs = 1;
  int32_t NumKins = 1;
  float RTExposure = 0.0f;
  int32_t NumVirtualSeries = 1;
};

struct TRandomTrackStore {
  int32_t noTracks = 0;
  TSubImage* Tracks = nullptr;  // owned, noTracks records
};

struct TChargeShifting {
  uint32_t NumberRows = 0;
  uint32_t NumberRepeats = 0;
};

struct TAcqMemConfig {
  uint32_t Compression = 1;
  uint32_t MultiImageFiles = 1;
  uint32_t MultiImageFileSize = 31457280;
  uint32_t MultiImageFilesPerDirectory = 10;
};

struct TRealCCD {
  int32_t x = 512;
  int32_t y = 512;
};

struct TMultiTrackScan {
  int32_t NumberTracks = 1;
  int32_t TrackHeight = 1;
  int32_t TrackVBinning = 1;
  int32_t TrackGap = 2;
  int32_t TrackOffset = 0;
  int32_t TrackSkip = 1;
  int32_t TrackHStart = 1;
  int32_t TrackHEnd = 512;
  int32_t TrackHBinning = 1;
  int32_t NumberSubframes = 1;
};

class AcqData {
public:
  enum CameraFileSource : int32_t { EitherSource = 0, ComputerSource = 1, CameraSource = 2 };

  static constexpr int kTextLength = 240;
  static constexpr int kFilePrefixLength = 25;
  static constexpr int kMaxChannels = 4;
  static constexpr int kMaxReadoutSpeeds = 64;
  static constexpr int kMaxVerticalSpeeds = 16;
  static constexpr int kMaxEnabledFlags = 16;
  static constexpr int kMaxPatternSpeeds = 8;
  static constexpr int kRingExposures = 16;

  AcqData();
  ~AcqData();
  AcqData(const AcqData&) = delete;
  AcqData& operator=(const AcqData&) = delete;

  // Copies the slot's detector INI path; a path of kTextLength characters or
  // more is cut to fit.
  void SetDetectorINI(const char* path);

  int getNumberInSeries() const;
  bool IsFTCropModeEnabled() const;
  bool IsRegisterPack() const;
  int IsBaselineClampOn(bool clampKeptInCrop) const;
  // 0 EM output, 1 conventional output, 2 and 3 the two outputs of the
  // Mirela family.
  void getTypeAmplifier(int amplifier, int* type) const;
  int GetCountConvertMinEMGain() const;
  bool IsCountConvertModeAvailable(bool clampKeptInCrop, int mode) const;
  // The automatic file-name suffix; out must hold kTextLength bytes and the
  // text is cut to kTextLength - 1 characters.
  void GetAppendString(char* out) const;

  bool SetAveragingFilterMode(unsigned int mode);
  bool GetAveragingFilterMode(unsigned int* mode) const;
  bool SetFrameCount(int count);
  bool SetAveragingFactor(int factor);

  bool PerformPortModeConversion();
  void RevertPortModeConversion();

  // Gate and integrate-on-chip timing of gated cameras (picoseconds). The
  // checks correct the intensifier settings, and possibly the exposure, in
  // place; they are idempotent for unchanged settings.
  bool isMinimumDDGDelayRequired() const;
  void getMaxMinGateStep(const TDDGStepSetting& step, int64_t& maxInc, int64_t& minInc) const;
  void checkExternalOutputSettings(int64_t minDelayInc, int64_t minWidthInc);
  void checkGateTimings(int64_t minDelayInc, int64_t minWidthInc);
  uint64_t getTTLGateWidth(uint64_t width) const;
  int64_t getMinPeriod() const;
  uint64_t getMaxPeriod(int64_t& earliestStart, uint64_t& maxWidth, int64_t minDelayInc, int64_t maxDelayInc,
                        int64_t maxWidthInc) const;
  uint64_t getExposureTime(uint64_t width, uint64_t& end);
  void setIOCTrigger();
  void GetIOCRange(uint64_t& exposureLeft, int64_t& earliestStart, int64_t& minPeriod);
  void TestIOC(double maxFrequency, unsigned& maxPulses, double& frequency);
  void SetupIOC(double maxFrequency);

  // The electrical gate width of the USB gated camera for an optical width,
  // given the width, the insertion-delay setting and the gating-feature flag.
  // The intensifier subsystem installs its optical-width calculation; until
  // then the optical width is taken as the electrical one.
  using TTLWidthFunction = uint64_t (*)(uint64_t width, int insertionDelay, int gatingFeature);
  static void SetTTLWidthFunction(TTLWidthFunction function);

  // Diagnostic dump of the settings, one "acqdata->name = value" line each.
  void SaveStructure(const char* path) const;

  // Readout speeds and AD channels.
  void ChannelSpeeds(const char* codeFile, int* count, float* speeds, int* bits);
  void ReadSpeedsFromPatternFile(const char* codeFile, int* count, float* speeds, int* bits, bool includeHR);
  static void SortSpeeds(int count, float* speeds);
  void GenerateReadoutSpeeds();
  int GetNumberHSSpeeds(int amplifier) const;
  bool IsHSSpeedAvailable(int channel, int amplifier, int index) const;
  bool IsPreAmpGainAvailable(int channel, int amplifier, int speedIndex, int gain);

  int GetHardwareContinuousMode() const { return mHardwareContinuousMode; }
  void SetHardwareContinuousMode(int v) { mHardwareContinuousMode = v; }
  bool GetHardwareFPGATavrenCompatible() const { return mbHardwareFPGATavrenCompatible; }
  void SetHardwareFPGATavrenCompatible(bool v) { mbHardwareFPGATavrenCompatible = v; }
  int GetIsV2Brevan() const { return mIsV2Brevan; }
  void SetIsV2Brevan(int v) { mIsV2Brevan = v; }
  int GetEnableKeepCleans() const { return mEnableKeepCleans; }
  void SetEnableKeepCleans(int v) { mEnableKeepCleans = v; }
  bool GetRTARequiresRestart() const { return mbRTARequiresRestart; }
  void SetRTARequiresRestart(bool v) { mbRTARequiresRestart = v; }
  void SetDualPreAmpPresent(bool v) { mbDualPreAmpPresent = v; }
  bool IsEMGainAvailable() const { return mbEMRegisterPresent; }
  // The minimum image length (binned columns) of the AD channel the current
  // readout speed belongs to; a speed index or channel outside the tables
  // gives the first channel's.
  int ChannelMinimumImageLength() const {
    const int channel =
        readout_index >= 0 && readout_index < kMaxReadoutSpeeds ? readout_channel[readout_index] : 0;
    return mADChannels[channel >= 0 && channel < kMaxChannels ? channel : 0].mPipeLine;
  }
  int GetNumberPreAmpGains() const { return mNumberPreAmpGains; }
  void SetCameraFileSource(CameraFileSource s) { mCameraFileSource = s; }
  bool LoadCameraFileFromComputer() const {
    return mCameraFileSource == EitherSource || mCameraFileSource == ComputerSource;
  }
  bool LoadCameraFileFromCamera() const {
    return mCameraFileSource == EitherSource || mCameraFileSource == CameraSource;
  }
  // The instance setters store the pointer as given; the caller deals with
  // the one it replaces.
  TCountConvert* GetCountConvertInstance() const { return mCountConvert; }
  void SetCountConvertInstance(TCountConvert* p) { mCountConvert = p; }
  TPhotonCounting* GetPhotonCountingInstance() const { return mPhotonCounting; }
  void SetPhotonCountingInstance(TPhotonCounting* p) { mPhotonCounting = p; }
  TNoiseFilter* GetNoiseFilterInstance() const { return mNoiseFilter; }
  void SetNoiseFilterInstance(TNoiseFilter* p) { mNoiseFilter = p; }

  // Modes, triggers and series.
  uint8_t mode = 1;
  uint8_t trigger_source = 0;
  uint8_t readout_mode = 4;
  uint8_t MultiTrackMode = 1;
  uint8_t x_unit = 0;
  uint16_t store_type = 0;
  int32_t FerrovaleWidth = 100;
  int32_t FerrovaleHeight = 35;
  int32_t no_of_accumulations = 1;
  int32_t number_in_series = 1;
  int32_t mSavedNumberInSeries = 1;
  int32_t mDarkCurrent = 0;
  bool bCosmic = false;
  bool mbTriggerInvert = false;
  bool mbDumpSectionHead = false;
  bool mbEMRegisterPresent = false;
  float mTriggerLevel = 1.0f;
  int32_t miMovingCalculationLoop = 1;
  int32_t miMovingCalculationType = 0;

  // Automatic file naming.
  bool bAutoSave = false;
  bool bAutoIncrement = false;
  bool bDate = false;
  bool bTime = false;
  bool bHead = false;
  bool bComputerName = false;
  bool bOperator = false;
  int32_t miSaveType = 0;
  char* Operator = nullptr;
  int32_t increment = 1;
  char cSeparator = '_';
  int32_t miIncrementFieldWidth = 1;

  // Gains, baseline and intensifier basics.
  int32_t miCalibrationMode = 0;
  int32_t mBitsPerPixel = 16;
  int32_t mIsolatedCropModeType = 0;
  int32_t Gain = 0;
  int32_t GainFine = 0;
  int32_t mEMGainMode = 0;
  bool mbIsBaselineClamp = false;
  int32_t mBaselineClamp = 1;
  int32_t mBaselineClampLevel = 1000;
  int32_t mEMGainActive = 1;
  int32_t mEMAdvanced = 0;
  int32_t mHighCapacity = 0;
  bool b_insertionDelay = false;
  bool bSubImageFull = false;
  bool bRemote = false;
  uint8_t mMinMCPDAC = 0;
  uint8_t mMaxMCPDAC = 255;
  int32_t mMinMCPPot = 0;
  int32_t mMaxMCPPot = 1;
  int32_t mMCPGainTableDAC[10] = {};
  float mMCPGainTablePhotons[10] = {};
  uint16_t mTempTripHigh = 5120;
  uint16_t mTempTripHyst = 768;
  uint16_t mTempTripLow = 62272;
  int32_t mDeltaX = 0;
  int32_t mDeltaY = 0;
  uint8_t mOptions = 6;
  int32_t GainType = 0;
  int32_t MCPType = 0;
  int32_t mbGenII = 1;
  int32_t mbFilmless = 0;
  int32_t RemoteCom = 1;
  double T0 = 0;
  double T1 = 0;
  double T2 = 0;
  uint8_t TZERO = 18;
  uint8_t TONE = 16;
  uint8_t TTWO = 17;
  uint8_t TTIME = 4;
  uint8_t ADDRESS = 112;
  bool bFalcor = false;
  bool mbNoHSectionUSB = false;
  char* mMasterFile = nullptr;

  // Readout channels, amplifiers and head electronics.
  int32_t mNumChannels = 4;
  int32_t mNumAmplifiers = 1;
  int32_t mAmplifier = 0;
  int32_t mBaseline = 1000;
  int32_t mBaselineOffset = 0;
  int32_t mOffsetRangeAdjust = 0;
  int32_t mAmpRstVoltage = 0;
  int32_t mCDSBiasVoltage = 0;
  int32_t mR2HVDrVoltage = 0;
  int32_t mTempCal = 0;
  uint16_t maxGain = 255;
  uint8_t mGainDAC = 8;
  uint8_t mExtCDSCap = 0;
  int32_t mInternalShutter = 0;
  int32_t mInternalFan = 1;
  int32_t mFortify = 0;
  uint32_t mSaturationCount = 0;
  ADChannel mADChannels[kMaxChannels];
  uint8_t mVerniers[1008];
  char mVernierSpeedNames[10][10] = {};

  // Intensifier records, test pattern and EM gain calibration.
  TICCDConfiguration mICCDConfiguration{3};
  TTestPattern mTestPattern;
  TDDGLiteSettings mDDGLiteSettings;
  float mEMCoefficients[16][5];
  int32_t mEMCalculationMode = 0;
  bool mbFullEMRange = false;
  uint8_t mEMFitTemp = 206;
  bool oldVornINI = false;
  bool bEMClockCompensation = true;
  bool mbUseEMGainSetting = true;

  // Pre-amplifier gains and readout limits.
  float mPreAmpGain[16];
  float mMaxLSSpeed = 11.0f;
  float mMaxHRSpeed = 3.4f;
  float mMaxHSSpeed = 11.0f;
  float mNormalVSSpeed = 0.0f;
  int32_t mPreAmpGainIndex = 0;
  int32_t mNumberPreAmpGains = 1;
  uint8_t mDualPreAmpGainCodes[2][8][3] = {};
  // The dual pre-amp gain selected (an index into the dual pre-amp's list).
  int32_t mDualPreAmpGainIndex = 0;
  char mSpoolText[270] = {};
  int32_t mEdgeChange = 100;
  int32_t mVerticalRowBuffer = 0;
  int32_t mSRDumpCapability = 0;
  int32_t mSRDump = 0;
  int32_t mEPROMVersion = 0;
  char mHeadboard[6] = {};
  char mSystemConfig[3] = {};

  // Spooling and controller features.
  bool bSpool = false;
  char* mSpoolPath = nullptr;
  int32_t miSpoolMode = 0;
  int32_t miSpoolType = 0;
  bool mbSpoolRamDisk = false;
  bool mbOpenSpooledAfterAcquisition = false;
  bool mbAppendSpoolFile = false;
  uint32_t mPreScan = 0;
  bool mbDamageWarningsAvailable = false;
  bool mbBroltAvailable = false;
  bool mbFPGAExtTrigFTAvailable = false;
  bool mbExternalShutterControl = false;
  bool mbRandomTrackAvailable = false;
  // Head facts the readout program depends on: an InGaAs sensor, a master
  // file with full-vertical-binning sections, a dump gate on the sensor.
  bool mbInGaAs = false;
  bool mbMasterFileHasFVB = false;
  bool mbDumpGate = false;
  int32_t miUpdateDisplay = 1;
  int32_t miUseAdditionalFITSKeys = 1;

  // Tracks, dummy pixels and sensor overscan.
  int32_t track_height = 1;
  int32_t multitrack_tracks = 1;
  int32_t track_offset = 0;
  int32_t right_dummy_pixels = 8;
  int32_t left_dummy_pixels = 8;
  int32_t top_dummy_pixels = 0;
  int32_t bottom_dummy_pixels = 0;
  int32_t mHeadDummyPixels[4] = {8, 8, 0, 0};
  int32_t mHeadWidth = 512;
  int32_t mHeadHeight = 512;
  int32_t mEMCCDRegisterSize = 0;
  int32_t mFTStorageRows = 0;
  int32_t mBaselineCorrection = 128;
  int32_t mNoDarkColumnsLeft = 0;
  int32_t mNoDarkColumnsRight = 0;
  int32_t mNoDarkRowsTop = 0;
  int32_t mNoDarkRowsBottom = 0;
  int32_t mNoOverScanLeft = 0;
  int32_t mNoOverScanRight = 0;
  int32_t data_type = 1;
  uint16_t RadiometricDataType = 11;
  int32_t x_data_type = 1;
  int32_t single_track_width = 1;
  int32_t center_row;

  // Times and gate.
  float trigger_level = 0.0f;
  float exposure_time = 0.0f;
  float delay = 0.0f;
  float accumulate_cycle_time = 0.0f;
  float kinetic_cycle_time = 0.0f;
  float PlayRate = 0.0f;
  int32_t PlayMode = 0;
  float gate_delay = 0.0f;
  float gate_width = 0.0f;
  float gate_step = 0.0f;
  float pixel_width = 26.0f;
  float pixel_height = 26.0f;
  float mCrystalSpeed = 25.0f;
  float x_cal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  TTemperatureRateControl mTempRateControl;
  TUSBGatrixEEPROMData mUSBGatrixEEPROMData;

  // Horizontal and vertical shift, sensor size and speed tables.
  float dummy_h_shift_speed = 0.000016f;
  float dummy_v_shift_speed = 0.000016f;
  float data_h_shift_speed = 0.000016f;
  float data_v_shift_speed = 0.000016f;
  float vertical_horizontal_time = 0.000016f;
  int32_t VertClockAmp = 0;
  int32_t VirtualChip = 0;
  int32_t no_horizontal_pixels = 512;
  int32_t no_vertical_pixels = 512;
  int32_t number_readout_speeds = 64;
  float readout_speed[kMaxReadoutSpeeds] = {};
  float mPatternSpeeds[kMaxPatternSpeeds] = {};
  float mPatternHRSpeeds[kMaxPatternSpeeds] = {};
  int32_t mVSSpeedOffset = 0;
  int32_t v_readout_index = 0;
  int32_t readout_index = 0;
  int32_t readout_channel[kMaxReadoutSpeeds] = {};
  float mBaselineTempCalibration[4][3][2] = {};
  float mfBaselineTempCalibration = 0.0f;
  int32_t number_v_readout_speeds = 16;
  float v_readout_speed[kMaxVerticalSpeeds] = {};
  int32_t number_fkv_readout_speeds = 16;
  float fkv_readout_speed[kMaxVerticalSpeeds] = {};
  uint8_t mBrevanRegisterBits = 0;
  uint8_t mBrevanHCGLow = 0;
  uint8_t mBrevanHCGHigh = 0;
  uint8_t mVerticalClockVoltages[80] = {};
  bool mPotsEnabled = false;
  TCCDVoltageAdjust* mCCDVoltageAdjust = nullptr;
  uint16_t mBitsPerPixelTable[64] = {};
  int16_t mDynamicCDSOffsetTables[3][64] = {};
  uint16_t mDynamicCDSOffsetEnabled = 0;
  uint32_t muiDigitalPreAmpIndex = 0;
  bool mSpeedEnabled[kMaxEnabledFlags] = {true, true, true, true, true, true, true, true};

  // Geometry, binning and sub-images.
  TSubImage* sub_images = nullptr;
  int32_t no_subimages = 0;
  int32_t set_temperature = 0;
  bool AutoScaleAcquisition = true;
  bool DamageWarnings = true;
  int32_t SingleTrackHBin = 1;
  int32_t MultiTrackHBin = 1;
  int32_t CustomTrackHBin = 1;
  int32_t FullImageVBin = 1;
  int32_t FullImageHBin = 1;
  int32_t FullImageVStart = 1;
  int32_t FullImageHStart = 1;
  int32_t FullImageVEnd = 512;
  int32_t FullImageHEnd = 512;
  int32_t FullResolution = 1;
  // Column and row phase of the sensor's colour filter at column 1, row 1.
  int32_t mColourColumnOffset = 0;
  int32_t mColourRowOffset = 0;
  int32_t MultiTrackHStart = 1;
  int32_t MultiTrackHEnd = 512;
  uint32_t mAveragingFilterMode = 0;
  int32_t mAveragingFrameCount = 1;
  int32_t mAveragingFactor = 1;
  int32_t SystemOperation = 4;
  char* szHead = nullptr;
  TUserTimes mUserTimes;

  // Fast kinetics, keep-clean and frame transfer.
  int32_t FKRows = 1;
  int32_t FKTracks = 1;
  int32_t FKHBin = 1;
  int32_t FKVBin = 1;
  int32_t mFKStorageMode = 0;
  int32_t FKOffset = 0;
  int32_t FKReadMode = 4;
  float FKExposureTime = 0.000001f;
  float FKVerticalShift = 0.000016f;
  int32_t DumpMode = 0;
  int32_t RegisterMode = 0;
  uint32_t Rounding = 1000;
  uint32_t ChipType = 0;
  float FTTime = 0.0f;
  bool mbImageFlipX = false;
  bool mbImageFlipY = false;
  bool mbImageClock = false;
  bool mbImageAntiClock = false;
  bool mbFVBFlipX = false;
  bool mbMultiTrackFlipX = false;
  bool mbSingleTrackFlipX = false;
  uint8_t IsValid = 0;
  int32_t mFVBHBin = 1;
  int32_t mFrameTransferMode = 0;
  int32_t FrameTransferAcqMode = 1;
  int32_t TimeScanAcqMode = -1;
  int32_t NumberKeepCleans = 0;
  int32_t mDualExposureMode = 0;
  float mDualExposureTime1 = 0.0f;
  float mDualExposureTime2 = 0.0f;
  bool displayInNewWindow = false;
  bool saveAfterAcquisition = false;
  bool overwrite = false;
  char* pathToAcqFiles = nullptr;
  char* filePrefix = nullptr;
  int32_t fileStartNumber = 0;
  int32_t maxNumberFiles = 10;
  int32_t numberOfAcqsTaken = 0;
  bool mbNoVertClockVoltI2C = false;
  bool bUSBActive = false;
  bool bUSBGatingExpected = false;
  char mHeadModel[260] = {};
  bool bRelative = false;
  int32_t mIOLevel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int32_t mIODirection[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t mModelTypeMajor = 0;
  uint8_t mModelTypeMinor = 0;
  uint8_t mModelTypeRevision = 0;
  char mCameraFriendlyName[33] = "Not Available";
  int32_t mSerialNumber = 1;
  float FrameTransferSpeed = 16.0f;
  bool ExtStartMode = false;
  int32_t FakeSlowVerticalSpeedFactor = 1;
  int32_t PhotonCountingCCD = 0;
  int32_t Gatrix = 0;
  int32_t PipeLine[8] = {2, 2, 1, 1, 0, 0, 0, 0};
  TRandomTrackStore RandomTrack;
  TChargeShifting mChargeShifting;
  int32_t mReadoutRegisterPacking = 0;
  TShutter shutter;
  float mBinHShiftSpeed = 0.0f;
  bool mbFastBinning = false;
  TAcqMemConfig mAcqMemConfig;
  TRealCCD mRealCCD;
  int32_t Expert = 0;
  bool mbBrevanType = false;
  // Model features of a Brevan-family head (head step and controller).
  TBrevanCapabilities mBrevanCapabilities;
  // Head: the sensor offers the dual-exposure mode (non-zero).
  uint8_t mDualExposureAvailable = 0;
  int32_t miFPGAVersion = 0;
  int32_t miCofVersion = 0;
  int32_t miPCICard = 0;
  int32_t mEngineVersion = 0;
  int32_t mEngineRevision = 0;
  TCropSave crop;
  int32_t mMinVerticalClockVoltages = 5;
  int32_t mVerticalClockVoltageStep = 25;
  int32_t miNumberVerticalClockVoltages = 5;
  bool mbNoHVariantSections = false;
  float* mRingExposureTimes = nullptr;
  float* mAdjustedRingExposureTimes = nullptr;
  int32_t mNumberRingExposureTimes = 1;
  float mRingExposureMin = 0.0f;
  float mRingExposureMax = 0.0f;
  int32_t mAdvancedTriggerModeState = 1;
  int32_t mFanMode = 0;
  uint64_t mSDKVersion = 0;
  bool mbKeepCleanTimeSupported = false;
  bool mbStartUpTimeSupported = false;
  char mDetectorINI[kTextLength] = {};
  int32_t mAdjustHorizontalPixels = 0;
  int32_t mAdjustEMCCDRegisterSize = 0;
  int32_t mUserHorizontalPixels = 0;
  int32_t mUserEMCCDRegisterSize = 0;
  TMultiTrackScan mMultiTrackScan;
  // Read mode 6: rows between the sub-frames of a multi-track scan.
  int32_t mSubFrameDisplacement = 0;
  TPortMode mPortMode;
  TSinglePortSelected mSinglePortSelected;
  TDualPortSelected mDualPortSelected;
  uint32_t mAnaloguePreAmpGainIndex = 0;
  uint16_t mTopoutValueEM = 65535;
  uint16_t mTopoutValueConventional = 65535;
  uint16_t mDefectColumns[16] = {};
  uint16_t mColumnCorrectionEnabled = 0;
  uint16_t mAdditionalDataEnabled = 0;
  uint16_t mTemperatureCircuitVersion = 0;
  uint16_t mTemperatureCircuitMaxVersion = 1;
  float mMetadataTickInterval = 25.0f;
  uint8_t mFanSpeedLow = 140;
  uint8_t mFanSpeedHigh = 68;
  uint8_t mPortsAvailablePerSensorHalf = 2;
  uint8_t mPortsDirection = 2;
  uint8_t mSensorHighCapacityConfig = 3;
  uint16_t mTimingChipEnabled = 0;
  struct {
    uint32_t words[2][8][3][9];
    uint8_t bytes[2][8][3][5];
  } mTimingChipConfig = {};
  uint16_t mR2HVEnabled = 0;
  uint8_t mR2HVSettings[2][8][3][4] = {};
  uint16_t mPreHClockEnabled = 0;
  uint16_t mPreHClockSettings[2][8][12] = {};
  uint16_t mClockConfigsEnabled = 0;
  struct {
    uint8_t vertical[18];
    uint8_t horizontal[10];
  } mClockConfigs = {};
  // Head potentiometer settings, 16 of {I2C device, register, value} per
  // output amplifier (0 high sensitivity, 1 high capacity); mPotsEnabled
  // says the head EEPROM carries them.
  uint8_t mPotsVoltages[2][16][3] = {};
  TInversionDelay mHRInversionDelays;
  TInversionDelay mInversionDelays;
  IConvertPort* mPortConverter = nullptr;
  IConvertPort::Data mPortConvertData;
  CameraFileSource mCameraFileSource = EitherSource;
  int32_t mHardwareContinuousMode = 0;
  bool mbHardwareFPGATavrenCompatible = false;
  int32_t mIsV2Brevan = 0;
  int32_t mEnableKeepCleans = 1;
  bool mbRTARequiresRestart = true;
  bool mbDualPreAmpPresent = false;
  TCountConvert* mCountConvert = nullptr;
  TPhotonCounting* mPhotonCounting = nullptr;  // not owned
  TNoiseFilter* mNoiseFilter = nullptr;
  // Controller start-up: serial numbers of the connected USB cameras by
  // slot and the flag raised around an A/D recalibration.
  int32_t mConnectedSerialNumbers[kMaxCameraSlots] = {};
  bool mbRecalibratingAtoD = false;
  // Head EEPROM values the conversion into settings keeps for the controller
  // and the head set-up: the Carrow-family flag, the two temperature offsets
  // (°C), the Brevan-type reference offsets and CDS samples, the CDS sample
  // and pre-amp divider and offset tables (plain and 16-bit CDS forms), the
  // low-frequency noise suppression byte and the largest image binning in
  // each direction (0 until known).
  bool mbCarrowHead = false;
  int32_t mTemperatureOffsets[2] = {};
  uint8_t mBrevanReferenceOffsets[4] = {};
  uint8_t mBrevanCDSSamples[4] = {};
  uint16_t mBrevanCDSSamples16[4] = {};
  uint16_t mCDSSamples[4] = {};
  uint16_t mPAGDividers[16] = {};
  uint8_t mPAGOffsets[16] = {};
  uint8_t mBinnedPAGOffsets[16] = {};
  uint8_t m16BitCDSControl[16] = {};
  uint16_t m16BitCDSSamples[16] = {};
  uint16_t m16BitPAGDividers[64] = {};
  int16_t m16BitPAGOffsets[64] = {};
  int16_t m16BitBinnedPAGOffsets[64] = {};
  uint8_t mLowFrequencyNoiseSuppression = 0;
  int32_t mMaxHorizontalBinning = 0;
  int32_t mMaxVerticalBinning = 0;
  // The engine FPGA's revision as the head preparation found it, beside
  // miFPGAVersion.
  int32_t miFPGARevision = 0;
  // Under system operation 99, the accumulations of an acquisition run as a
  // kinetic series of single scans when this is set (the controller's
  // parameter set-up reads it); no setter raises it yet.
  bool mbAccumulateAsSeries = false;

private:
  void initializeReadoutSpeeds();
  void arrangeSpeedsAscendingOrder();
  void removeDisabledSpeeds();
  float speedLimit(int amplifier) const;
};

#endif
