// What the camera of one slot is and what it can do. The controller's
// product identifier, the head settings and the head's master and pattern
// files are reduced to flags and one camera type code when the object is
// built; afterwards each predicate is a cheap test. A new object is built
// whenever the head settings are reloaded.
#ifndef KELVO_PARAMS_CAMERACAPABILITIES_H
#define KELVO_PARAMS_CAMERACAPABILITIES_H

// Both classes are only named, which is enough for the pointers kept here; code that calls through
// them has to include their own headers.
class AcqData;
class ICameraController;

// Predicates draw on two separate number spaces that must not be mixed: mProductID and the
// internal code mCameraType. The number 14 shows the difference: as a product it turns on
// AcqModeOverlap, as a camera type it turns on IsInvertedTriggerAvailable, SetFunctionExtendedNIR
// and FeaturesDACControl. Check which member a predicate compares before adding a case to it.
class TCameraCapabilities {
public:
  // Both are borrowed and must outlive the object.
  TCameraCapabilities(ICameraController* controller, AcqData* data);

  // The internal camera type code; the exported capabilities call reports
  // it translated by ToPublicCameraType.
  int GetCameraType() const { return mCameraType; }
  // The public camera type of an internal code, -1 for a code this object
  // never produces.
  static int ToPublicCameraType(int internalType);

  // Families.
  bool isFrameTransfer() const { return mFrameTransfer; }
  bool isGatrix() const { return mGatrix; }
  bool isICCD() const { return mICCD; }
  bool isPDA() const { return mPDA; }
  bool isSoftwareGain() const { return mSoftwareGain; }
  // mFalcorType, mFalcor and mFalcorLife are stored separately and these accessors derive none
  // from another, so ask for the exact one needed. FeaturesCameraLink, for instance, looks at
  // mFalcorLife and the type code but not at mFalcor.
  bool isFalcorTypeCamera() const { return mFalcorType; }
  bool isFalcor() const { return mFalcor; }
  bool isFalcorLife() const { return mFalcorLife; }
  bool isFennick() const { return mProductID == 1; }
  bool isBrevan() const { return mProductID == 5; }
  bool isCarrow() const { return mProductID == 12; }
  bool isInGaAs() const { return mInGaAs; }
  // Goes by product 7, whereas the private IsToviOrOstrelType goes by camera types 7 and 8.
  // Settings refused to that family, such as SetFunctionVReadout, follow the type code and not
  // this answer.
  bool isTovi() const { return mProductID == 7; }
  bool isOstrel() const { return mProductID == 8; }
  bool isUSBICCD() const { return mProductID == 9; }
  bool isUSBGatrix() const { return mProductID == 15; }
  // The same flag also decides SetFunctionEMCCDGain, GetFunctionEMCCDGain and EMGain8Bit, so these
  // four answers change together.
  bool isEMCCD() const { return mEMRegister; }
  bool isToviR() const { return mToviR; }
  bool isUSBCamera() const;

  // 0 for a USB camera; the card code for a Falcor; otherwise the fastest
  // horizontal readout speed in Hz.
  int GetPCICard() const;
  bool IsReadoutFlippedByAmplifier(int amplifier) const;
  bool doesPatternFileSupportExtendedCropMode() const;

  // Constant answers.
  bool AcqModeSingleScan() const { return true; }
  bool AcqModeVideo() const { return true; }
  bool AcqModeAccumulate() const { return true; }
  bool AcqModeKinetic() const { return true; }
  bool ReadModeFullImage() const { return true; }
  bool ReadModeSubImage() const { return true; }
  bool ReadModeSingleTrack() const { return true; }
  bool IsInternalTriggerAvailable() const { return true; }
  bool IsExternalTriggerAvailable() const { return true; }
  bool IsExternalStartTriggerAvailable() const { return true; }
  bool GetFunctionTemperature() const { return true; }
  bool GetFunctionTemperatureRange() const { return true; }
  bool GetFunctionDetectorSize() const { return true; }
  bool FeaturesPolling() const { return true; }
  bool FeaturesSpooling() const { return true; }
  bool FeaturesPostProcessSpuriousNoiseFilter() const { return true; }
  bool PixelMode8Bit() const { return false; }
  bool PixelMode32Bit() const { return false; }
  bool PixelModeRGB() const { return false; }
  bool GetFunctionTargetTemperature() const { return false; }
  bool SetFunctionSpoolThreadCount() const { return false; }
  bool FeaturesEvents() const { return false; }
  bool FeaturesFIFOFullEvent() const { return false; }
  bool FeaturesEOXControl() const { return false; }
  bool FeaturesSOXControl() const { return false; }
  bool FeaturesDualPortConfiguration() const { return false; }

  // Acquisition, read and trigger modes.
  bool AcqModeFrameTransfer() const { return mFrameTransfer; }
  // Product 14 is refused here and accepted by AcqModeOverlap, so the two modes are never both
  // offered. They can both be refused: an InGaAs camera with another product has neither.
  bool AcqModeFastKinetics() const { return mProductID != 14 && !mInGaAs; }
  bool AcqModeOverlap() const { return mProductID == 14; }
  bool AcqModeTimeDelayedIntegration() const { return mTDI; }
  bool SetFunctionSuperKinetics() const { return mSuperKinetics; }
  bool SetFunctionTimeScan() const { return mTimeScan; }
  bool ReadModeFVB() const;
  bool ReadModeMultiTrack() const;
  // Follows the multi-track answer, so a camera excluded there loses random tracks as well. The
  // frame-transfer forms below do not follow it; each has its own flag.
  bool ReadModeRandomTrack() const { return ReadModeMultiTrack(); }
  bool ReadModeFTMultiTrack() const { return mFTMultiTrack; }
  bool ReadModeFTRandomTrack() const { return mFTRandomTrack; }
  bool ReadModeMultiTrackScan() const;
  bool IsExternalChargeShiftingTriggerAvailable() const { return mExtChargeShifting; }
  bool IsExternalExposureTriggerAvailable() const;
  bool FeaturesKineticExternalExposureTrigger() const { return IsExternalExposureTriggerAvailable(); }
  bool FeaturesFTExternalExposureTrigger() const;
  // Compares camera types, not products: a product 15 camera, which isUSBGatrix accepts, gets this
  // trigger only if its type code is 14 or 15.
  bool IsInvertedTriggerAvailable() const { return mCameraType == 14 || mCameraType == 15; }
  bool IsDualModeAvailable() const;
  bool IsExternalFVBEMTriggerAvailable() const;
  bool IsObixTriggerAvailable() const;

  // Pixel modes.
  bool PixelMode14Bit() const;
  bool PixelMode16Bit() const;
  bool PixelModeMONO() const;
  bool PixelModeCMY() const;

  // Settings that can be set, and the read-back twins that follow them.
  bool SetFunctionVReadout() const { return !IsToviOrOstrelType(); }
  bool SetFunctionHReadout() const { return !IsToviOrOstrelType(); }
  bool SetFunctionTemperature() const;
  bool SetFunctionMCPGain() const;
  bool SetFunctionGateMode() const;
  bool SetFunctionDDGTimes() const;
  // Tied to the DDG times, and GetFunctionIOC is tied to this in turn. Changing
  // SetFunctionDDGTimes thus moves four answers: its own, its read-back twin and both IOC ones.
  bool SetFunctionIOC() const { return SetFunctionDDGTimes(); }
  bool SetFunctionTessaline() const;
  // Accepts either the product test or the stored flag, since neither is derived from the other
  // here. The gate width step and trigger termination below accept product 15 alone, so a camera
  // with only mGatrix set gets the insertion delay without them.
  bool SetFunctionInsertionDelay() const { return isUSBGatrix() || mGatrix; }
  bool SetFunctionGateDelayStep() const;
  bool SetFunctionGateWidthStep() const { return isUSBGatrix(); }
  bool SetFunctionTriggerTermination() const { return isUSBGatrix(); }
  bool SetFunctionEMCCDGain() const { return mEMRegister; }
  bool SetFunctionBaselineClamp() const;
  bool SetFunctionVSAmplitude() const;
  bool SetFunctionHighCapacity() const;
  bool SetFunctionBaselineOffset() const { return mCameraType == 2; }
  bool SetFunctionPreAmpGain() const;
  bool SetFunctionCropMode() const;
  bool SetFunctionDMAParameters() const;
  // Like AcqModeFastKinetics this excludes cases rather than listing them, so an unlisted product
  // is granted it as long as mInGaAs is false.
  bool SetFunctionHorizontalBin() const { return mProductID != 1 && !mInGaAs; }
  bool SetFunctionMultiTrackHRange() const;
  bool SetFunctionRandomTrackNoGaps() const;
  bool SetFunctionEMAdvanced() const { return EMGainLinear12(); }
  bool SetFunctionExtendedNIR() const { return mCameraType == 14; }
  bool SetFunctionReadoutRegisterPacking() const { return mRegisterPacking; }
  bool SetFunctionPrescans() const { return mPrescans; }
  bool SetFunctionExtendedCropMode() const { return mExtendedCropMode; }
  bool SetFunctionCropModeType() const { return mFalcorUltra; }
  // The twins from here to GetFunctionBaselineClamp call their setters' predicates, so a setting
  // cannot become writable without becoming readable. To make one readable but not settable, give
  // its twin a test of its own.
  bool GetFunctionMCPGain() const { return SetFunctionMCPGain(); }
  bool GetFunctionGateMode() const { return SetFunctionGateMode(); }
  bool GetFunctionDDGTimes() const { return SetFunctionDDGTimes(); }
  bool GetFunctionIOC() const { return SetFunctionIOC(); }
  bool GetFunctionTessaline() const { return SetFunctionTessaline(); }
  bool GetFunctionInsertionDelay() const { return SetFunctionInsertionDelay(); }
  bool GetFunctionGateDelayStep() const { return SetFunctionGateDelayStep(); }
  bool GetFunctionGateWidthStep() const { return SetFunctionGateWidthStep(); }
  bool GetFunctionBaselineClamp() const { return SetFunctionBaselineClamp(); }

  // Settings that can be read.
  bool GetFunctionPhosphorStatus() const { return isUSBGatrix() || isUSBICCD(); }
  bool GetFunctionMCPGainTable() const { return isUSBGatrix() || isUSBICCD(); }
  bool GetFunctionEMCCDGain() const { return mEMRegister; }
  bool GetFunctionHVFlag() const;

  // Features.
  bool FeaturesPhotonCounting() const;
  bool FeaturesCountConvert() const;
  bool FeaturesShutter() const { return !IsToviOrOstrelType(); }
  bool FeaturesShutterEx() const;
  bool FeaturesDDGLite() const;
  bool FeaturesSaturationEvent() const;
  bool FeaturesESDEvent() const { return isUSBCamera(); }
  bool FeaturesExternalI2C() const;
  bool FeaturesFanControl() const;
  bool FeaturesMidFanControl() const;
  // Type codes 14 and 17. FeaturesTTLIOControl calls this, so the two cannot be granted separately
  // without splitting them.
  bool FeaturesDACControl() const { return mCameraType == 14 || mCameraType == 17; }
  bool FeaturesTTLIOControl() const { return FeaturesDACControl(); }
  bool FeaturesMetaData() const { return mMetaData; }
  bool FeaturesReadTemperatureDuringAcqisition() const;
  bool FeaturesKeepCleanControl() const { return mCameraType == 5 || mCameraType == 12; }
  bool FeaturesModalis() const;
  // Calls HeadHas each time instead of reading a stored flag. The test is negated: the filter is
  // offered unless the head matches, so a head that HeadHas does not recognise keeps it.
  bool FeaturesRealTimeSpuriousNoiseFilter() const { return !HeadHas("5617"); }
  bool FeaturesDualPreAmpGain() const;
  bool FeaturesDefectCorrection() const;
  bool FeaturesTemperatureToDecimalPoint() const { return mCameraType == 17; }
  // Type 17 alone is not enough. With mFalcorLife set, such a camera still reports decimal
  // temperatures and has DAC control, but is refused this feature.
  bool FeaturesCameraLink() const { return mCameraType == 17 && !mFalcorLife; }
  bool FeaturesSensorPortConfiguration() const { return mCameraType == 22; }
  bool FeaturesSensorCompensation() const { return mCameraType == 22; }
  bool FeaturesIRIGSupport() const { return mCameraType == 22; }

  // EM gain modes.
  bool EMGain8Bit() const { return mEMRegister; }
  bool EMGain12Bit() const;
  bool EMGainLinear12() const;
  bool EMGainReal12() const;

private:
  void DecideCameraType();
  void ReadMasterFile();
  void ReadEngineVersion();
  bool HeadHas(const char* text) const;
  // Used negated by its callers in this class body, so adding a code here takes settings away from
  // that type.
  bool IsToviOrOstrelType() const { return mCameraType == 7 || mCameraType == 8; }
  bool MasterFileNameIsSuperKinetics() const;
  // The AD channels whose pattern files the head uses.
  int ChannelCount() const;
  bool EveryPatternFileHas(const char* section) const;

  // A copied object shares both pointers with its source, so the lifetime rule of the constructor
  // covers copies too.
  ICameraController* mMicro;
  AcqData* mAcq;
  // None of the inline predicates tests for 6, so while this value stands the positive type tests
  // fail and the negated ones, such as FeaturesShutter, pass.
  int mCameraType = 6;
  // Zero matches none of the products compared in this class body. Positive tests such as
  // isFennick then fail, while AcqModeFastKinetics and SetFunctionHorizontalBin pass if mInGaAs is
  // false.
  int mProductID = 0;
  // The flags start false, which for most of them means the feature is refused until construction
  // finds it. mInGaAs and mFalcorLife are also read negated, so leaving them false grants fast
  // kinetics and horizontal binning, and lets type 17 have Camera Link.
  bool mFrameTransfer = false;
  bool mFiveSections = false;
  bool mFTMultiTrack = false;
  bool mFTRandomTrack = false;
  bool mMultiTrackScan = false;
  bool mMetaData = false;
  bool mDualExposure = false;
  bool mExtChargeShifting = false;
  bool mSuperKinetics = false;
  bool mRegisterPacking = false;
  bool mPrescans = false;
  bool mExtendedCropMode = false;
  bool mTimeScan = false;
  bool mTDI = false;
  bool mGatrix = false;
  bool mICCD = false;
  bool mPDA = false;
  bool mSoftwareGain = false;
  bool mFalcorType = false;
  bool mFalcor = false;
  bool mFalcorLife = false;
  bool mInGaAs = false;
  bool mFalcorUltra = false;
  bool mEMRegister = false;
  bool mToviR = false;
};

#endif
