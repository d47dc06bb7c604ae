// The diagnostic dump of the acquisition settings.
#include <fstream>
#include <type_traits>

#include "AcqData.h"

namespace {

// Picks the text form of a single value at compile time. The one-byte types need their own
// branches because an ostream prints char, uint8_t and int8_t as characters: a uint8_t of 112
// would come out as the letter p, and a zero as an unprintable byte. Widened to int, they appear
// as decimal numbers.
template <typename T>
void PutValue(std::ostream& os, const T& v) {
  // The if constexpr chain discards the branches that don't apply, so the last one is compiled
  // only for types that have their own stream operator. A struct without one can't be passed and
  // needs its members dumped one by one.
  if constexpr (std::is_same_v<T, bool>)
    os << (v ? 1 : 0);
  else if constexpr (std::is_same_v<T, char>)
    os << static_cast<int>(v);
  else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>)
    os << static_cast<int>(v);
  else if constexpr (std::is_enum_v<T>)
    os << static_cast<long long>(v);
  else
    os << v;
}

// Overload for built-in arrays; overload resolution prefers it to the one above because it is more
// specialised. Elements go on one line with single spaces between them, so {8, 8, 0, 0} gives "8 8
// 0 0".
template <typename T, std::size_t N>
void PutValue(std::ostream& os, const T (&array)[N]) {
  // Only char arrays count as text; they are written up to the first zero byte, so a buffer must
  // keep room for its terminator. Arrays of uint8_t are data and take the loop below.
  if constexpr (std::is_same_v<T, char>) {
    os << array;  // inline text buffer, always terminated
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) os << ' ';
      // Each element goes back through overload selection, which keeps byte and bool elements
      // numeric.
      PutValue(os, array[i]);
    }
  }
}

// For char pointers, which may be null: streaming a null const char* is undefined behaviour, so
// null is written as an empty value. In the dump, a null pointer and an empty string therefore
// look the same.
void PutText(std::ostream& os, const char* name, const char* text) {
  os << "acqdata->" << name << " = " << (text != nullptr ? text : "") << '\n';
}

// Taking v by reference keeps an array's type and length, so PutValue can choose its array form.
// Passed by value, the array would decay to a pointer and its length would be lost.
template <typename T>
void Put(std::ostream& os, const char* name, const T& v) {
  os << "acqdata->" << name << " = ";
  PutValue(os, v);
  os << '\n';
}

}  // namespace

// The # operator turns the argument into the printed name exactly as typed, so DUMP(mRealCCD.x)
// writes "acqdata->mRealCCD.x = 512" for the default value. Renaming a field renames its line in
// the dump. Both macros expect a stream called out in scope.
#define DUMP(field) Put(out, #field, field)
// For values that come from an accessor or a cast, where the expression itself would make a poor
// name.
#define DUMPAS(name, value) Put(out, name, value)

// Replaces the contents of the file at path. A null path or a file that can't be opened ends the
// call silently, and the caller gets no result to check. Fields are listed by hand, so a new
// member of AcqData shows up only once a line is added here. The stream's destructor flushes and
// closes the file on return.
void AcqData::SaveStructure(const char* path) const {
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) return;

  DUMP(mode); DUMP(trigger_source); DUMP(readout_mode); DUMP(MultiTrackMode); DUMP(x_unit);
  DUMP(store_type); DUMP(FerrovaleWidth); DUMP(FerrovaleHeight); DUMP(no_of_accumulations);
  DUMP(number_in_series); DUMP(mSavedNumberInSeries); DUMP(mDarkCurrent); DUMP(bCosmic);
  DUMP(mbTriggerInvert); DUMP(mbDumpSectionHead); DUMP(mbEMRegisterPresent); DUMP(mTriggerLevel);
  DUMP(miMovingCalculationLoop); DUMP(miMovingCalculationType);

  DUMP(bAutoSave); DUMP(bAutoIncrement); DUMP(bDate); DUMP(bTime); DUMP(bHead); DUMP(bComputerName);
  DUMP(bOperator); DUMP(miSaveType); PutText(out, "Operator", Operator); DUMP(increment);
  // Written as a character code: the default '_' appears as 95.
  DUMPAS("cSeparator", static_cast<int>(cSeparator)); DUMP(miIncrementFieldWidth);

  DUMP(miCalibrationMode); DUMP(mBitsPerPixel); DUMP(mIsolatedCropModeType); DUMP(Gain); DUMP(GainFine);
  DUMP(mEMGainMode); DUMP(mbIsBaselineClamp); DUMP(mBaselineClamp); DUMP(mBaselineClampLevel);
  DUMP(mEMGainActive); DUMP(mEMAdvanced); DUMP(mHighCapacity); DUMP(b_insertionDelay);
  DUMP(bSubImageFull); DUMP(bRemote); DUMP(mMinMCPDAC); DUMP(mMaxMCPDAC); DUMP(mMinMCPPot);
  DUMP(mMaxMCPPot); DUMP(mMCPGainTableDAC); DUMP(mMCPGainTablePhotons); DUMP(mTempTripHigh);
  DUMP(mTempTripHyst); DUMP(mTempTripLow); DUMP(mDeltaX); DUMP(mDeltaY); DUMP(mOptions); DUMP(GainType);
  DUMP(MCPType); DUMP(mbGenII); DUMP(mbFilmless); DUMP(RemoteCom); DUMP(T0); DUMP(T1); DUMP(T2);
  DUMP(TZERO); DUMP(TONE); DUMP(TTWO); DUMP(TTIME); DUMP(ADDRESS); DUMP(bFalcor); DUMP(mbNoHSectionUSB);
  PutText(out, "mMasterFile", mMasterFile);

  DUMP(mNumChannels); DUMP(mNumAmplifiers); DUMP(mAmplifier); DUMP(mBaseline); DUMP(mBaselineOffset);
  DUMP(mOffsetRangeAdjust); DUMP(mAmpRstVoltage); DUMP(mCDSBiasVoltage); DUMP(mR2HVDrVoltage);
  DUMP(mTempCal); DUMP(maxGain); DUMP(mGainDAC); DUMP(mExtCDSCap); DUMP(mInternalShutter);
  DUMP(mInternalFan); DUMP(mFortify); DUMP(mSaturationCount);
  // Covers all kMaxChannels entries, whatever mNumChannels says.
  for (int c = 0; c < kMaxChannels; ++c) {
    const ADChannel& ch = mADChannels[c];
    const std::string p = "mADChannels[" + std::to_string(c) + "].";
    // The joined name is a temporary string that lives until the end of the full statement, so the
    // pointer from c_str() stays valid throughout the Put call.
    Put(out, (p + "mNumSpeeds").c_str(), ch.mNumSpeeds);
    Put(out, (p + "mBits").c_str(), ch.mBits);
    Put(out, (p + "mDataHSSpeeds").c_str(), ch.mDataHSSpeeds);
    Put(out, (p + "mPipeLine").c_str(), ch.mPipeLine);
    Put(out, (p + "mFilter").c_str(), ch.mFilter);
    Put(out, (p + "mSpeedPrefix").c_str(), ch.mSpeedPrefix);
    PutText(out, (p + "mCodeFile").c_str(), ch.mCodeFile);
    Put(out, (p + "mSensitivity").c_str(), ch.mSensitivity);
  }
  DUMP(mVerniers);

  DUMP(mTestPattern.TestPattern); DUMP(mTestPattern.PhotonCountingTestPattern);
  DUMP(mTestPattern.PhotonCountingRangeLow); DUMP(mTestPattern.PhotonCountingRangeHigh);
  DUMP(mTestPattern.ResetTestPattern);
  // One line per row, 16 lines of five coefficients; a plain DUMP of the table would run all 80
  // numbers together on one line.
  for (int r = 0; r < 16; ++r)
    Put(out, ("mEMCoefficients[" + std::to_string(r) + "]").c_str(), mEMCoefficients[r]);
  DUMP(mEMCalculationMode); DUMP(mbFullEMRange); DUMP(mEMFitTemp); DUMP(oldVornINI);
  DUMP(bEMClockCompensation); DUMP(mbUseEMGainSetting);

  DUMP(mPreAmpGain); DUMP(mMaxLSSpeed); DUMP(mMaxHRSpeed); DUMP(mMaxHSSpeed); DUMP(mNormalVSSpeed);
  DUMP(mPreAmpGainIndex); DUMP(mNumberPreAmpGains); DUMP(mSpoolText); DUMP(mEdgeChange);
  DUMP(mVerticalRowBuffer); DUMP(mSRDumpCapability); DUMP(mSRDump); DUMP(mEPROMVersion);
  DUMP(mHeadboard); DUMP(mSystemConfig);

  DUMP(bSpool); PutText(out, "mSpoolPath", mSpoolPath); DUMP(miSpoolMode); DUMP(miSpoolType);
  DUMP(mbSpoolRamDisk); DUMP(mbOpenSpooledAfterAcquisition); DUMP(mbAppendSpoolFile); DUMP(mPreScan);
  DUMP(mbDamageWarningsAvailable); DUMP(mbBroltAvailable); DUMP(mbFPGAExtTrigFTAvailable);
  DUMP(mbExternalShutterControl); DUMP(mbRandomTrackAvailable); DUMP(miUpdateDisplay);
  DUMP(miUseAdditionalFITSKeys);

  DUMP(track_height); DUMP(multitrack_tracks); DUMP(track_offset); DUMP(right_dummy_pixels);
  DUMP(left_dummy_pixels); DUMP(top_dummy_pixels); DUMP(bottom_dummy_pixels); DUMP(mHeadDummyPixels);
  DUMP(mHeadWidth); DUMP(mHeadHeight); DUMP(mEMCCDRegisterSize); DUMP(mFTStorageRows);
  DUMP(mBaselineCorrection); DUMP(mNoDarkColumnsLeft); DUMP(mNoDarkColumnsRight); DUMP(mNoDarkRowsTop);
  DUMP(mNoDarkRowsBottom); DUMP(mNoOverScanLeft); DUMP(mNoOverScanRight); DUMP(data_type);
  DUMP(RadiometricDataType); DUMP(x_data_type); DUMP(single_track_width); DUMP(center_row);

  DUMP(trigger_level); DUMP(exposure_time); DUMP(delay); DUMP(accumulate_cycle_time);
  DUMP(kinetic_cycle_time); DUMP(PlayRate); DUMP(PlayMode); DUMP(gate_delay); DUMP(gate_width);
  DUMP(gate_step); DUMP(pixel_width); DUMP(pixel_height); DUMP(mCrystalSpeed); DUMP(x_cal);
  DUMP(mTempRateControl.TempRateControlEnable); DUMP(mTempRateControl.TemperatureRate);
  DUMP(mTempRateControl.TemperatureShutdown); DUMP(mTempRateControl.TemperatureCheckInterval);

  // Floats use the stream's default six significant digits, so 0.000016f reads 1.6e-05. The dump
  // is meant for reading and does not preserve every bit of a value.
  DUMP(dummy_h_shift_speed); DUMP(dummy_v_shift_speed); DUMP(data_h_shift_speed); DUMP(data_v_shift_speed);
  DUMP(vertical_horizontal_time); DUMP(VertClockAmp); DUMP(VirtualChip); DUMP(no_horizontal_pixels);
  // The speed tables are written at full length, including entries beyond the count printed beside
  // them.
  DUMP(no_vertical_pixels); DUMP(number_readout_speeds); DUMP(readout_speed); DUMP(mPatternSpeeds);
  DUMP(mPatternHRSpeeds); DUMP(mVSSpeedOffset); DUMP(v_readout_index); DUMP(readout_index);
  DUMP(readout_channel); DUMP(mfBaselineTempCalibration); DUMP(number_v_readout_speeds);
  DUMP(v_readout_speed); DUMP(number_fkv_readout_speeds); DUMP(fkv_readout_speed);
  DUMP(mBrevanRegisterBits); DUMP(mBrevanHCGLow); DUMP(mBrevanHCGHigh); DUMP(mVerticalClockVoltages);
  DUMP(mPotsEnabled); DUMP(mBitsPerPixelTable); DUMP(mDynamicCDSOffsetEnabled); DUMP(muiDigitalPreAmpIndex);
  // Flags print as 0 or 1; the in-class defaults give eight ones followed by eight zeros.
  DUMP(mSpeedEnabled);

  DUMP(no_subimages);
  // The null test keeps a non-zero count without an array from being followed, and a zero or
  // negative count writes no entries. The count itself is already on the line above.
  for (int i = 0; sub_images != nullptr && i < no_subimages; ++i) {
    const TSubImage& s = sub_images[i];
    // Gathered into an array so that one sub-image fits on one line, in this order: left, top,
    // right, bottom, vertical bin, horizontal bin.
    const int32_t values[6] = {s.left, s.top, s.right, s.bottom, s.vertical_bin, s.horizontal_bin};
    Put(out, ("sub_images[" + std::to_string(i) + "]").c_str(), values);
  }
  DUMP(set_temperature); DUMP(AutoScaleAcquisition); DUMP(DamageWarnings); DUMP(SingleTrackHBin);
  DUMP(MultiTrackHBin); DUMP(CustomTrackHBin); DUMP(FullImageVBin); DUMP(FullImageHBin);
  DUMP(FullImageVStart); DUMP(FullImageHStart); DUMP(FullImageVEnd); DUMP(FullImageHEnd);
  DUMP(FullResolution); DUMP(MultiTrackHStart); DUMP(MultiTrackHEnd); DUMP(mAveragingFilterMode);
  DUMP(mAveragingFrameCount); DUMP(mAveragingFactor); DUMP(SystemOperation); PutText(out, "szHead", szHead);
  DUMP(mUserTimes.Exposure); DUMP(mUserTimes.Delay); DUMP(mUserTimes.Accumulation);
  DUMP(mUserTimes.KineticCycle); DUMP(mUserTimes.FKExposure); DUMP(mUserTimes.NumAccs);
  DUMP(mUserTimes.NumKins); DUMP(mUserTimes.RTExposure); DUMP(mUserTimes.NumVirtualSeries);

  DUMP(FKRows); DUMP(FKTracks); DUMP(FKHBin); DUMP(FKVBin); DUMP(mFKStorageMode); DUMP(FKOffset);
  DUMP(FKReadMode); DUMP(FKExposureTime); DUMP(FKVerticalShift); DUMP(DumpMode); DUMP(RegisterMode);
  DUMP(Rounding); DUMP(ChipType); DUMP(FTTime); DUMP(mbImageFlipX); DUMP(mbImageFlipY); DUMP(mbImageClock);
  DUMP(mbImageAntiClock); DUMP(mbFVBFlipX); DUMP(mbMultiTrackFlipX); DUMP(mbSingleTrackFlipX); DUMP(IsValid);
  DUMP(mFVBHBin); DUMP(mFrameTransferMode); DUMP(FrameTransferAcqMode); DUMP(TimeScanAcqMode);
  DUMP(NumberKeepCleans); DUMP(mDualExposureMode); DUMP(mDualExposureTime1); DUMP(mDualExposureTime2);
  DUMP(displayInNewWindow); DUMP(saveAfterAcquisition); DUMP(overwrite);
  PutText(out, "pathToAcqFiles", pathToAcqFiles); PutText(out, "filePrefix", filePrefix);
  DUMP(fileStartNumber); DUMP(maxNumberFiles); DUMP(numberOfAcqsTaken); DUMP(mbNoVertClockVoltI2C);
  DUMP(bUSBActive); DUMP(bUSBGatingExpected); DUMP(mHeadModel); DUMP(bRelative); DUMP(mIOLevel);
  DUMP(mIODirection); DUMP(mModelTypeMajor); DUMP(mModelTypeMinor); DUMP(mModelTypeRevision);
  DUMP(mCameraFriendlyName); DUMP(mSerialNumber); DUMP(FrameTransferSpeed); DUMP(ExtStartMode);
  DUMP(FakeSlowVerticalSpeedFactor); DUMP(PhotonCountingCCD); DUMP(Gatrix); DUMP(PipeLine);
  // Only the number of random tracks is recorded; the track records themselves are not written.
  DUMP(RandomTrack.noTracks); DUMP(mChargeShifting.NumberRows); DUMP(mChargeShifting.NumberRepeats);
  DUMP(mReadoutRegisterPacking);
  // The shutter, and further down the crop and port objects, are read through their accessors,
  // with names written out to look like member paths.
  DUMPAS("shutter.Type", shutter.GetType()); DUMPAS("shutter.Mode", shutter.GetMode());
  DUMPAS("shutter.ExternalMode", shutter.GetExternalMode());
  DUMPAS("shutter.ExternalType", shutter.GetExternalType());
  DUMPAS("shutter.ClosingTime", shutter.GetClosingTime());
  DUMPAS("shutter.OpeningTime", shutter.GetOpeningTime());
  DUMP(mBinHShiftSpeed); DUMP(mbFastBinning); DUMP(mAcqMemConfig.Compression);
  DUMP(mAcqMemConfig.MultiImageFiles); DUMP(mAcqMemConfig.MultiImageFileSize);
  DUMP(mAcqMemConfig.MultiImageFilesPerDirectory); DUMP(mRealCCD.x); DUMP(mRealCCD.y); DUMP(Expert);
  DUMP(mbBrevanType); DUMP(miFPGAVersion); DUMP(miCofVersion); DUMP(miPCICard); DUMP(mEngineVersion);
  DUMP(mEngineRevision);
  DUMPAS("crop.CropModeEnabled", crop.IsCropModeEnabled());
  DUMPAS("crop.CropXStart", crop.GetCropXStart()); DUMPAS("crop.CropXEnd", crop.GetCropXEnd());
  DUMPAS("crop.CropYStart", crop.GetCropYStart()); DUMPAS("crop.CropYEnd", crop.GetCropYEnd());
  DUMPAS("crop.CropXBin", crop.GetCropXBin()); DUMPAS("crop.CropYBin", crop.GetCropYBin());
  DUMP(mMinVerticalClockVoltages); DUMP(mVerticalClockVoltageStep); DUMP(miNumberVerticalClockVoltages);
  DUMP(mbNoHVariantSections);
  // These members are pointers, so DUMP would print addresses instead of times. The loop runs over
  // all kRingExposures slots, not mNumberRingExposureTimes, so both arrays must be allocated with
  // at least 16 floats before a dump is taken.
  for (int i = 0; i < kRingExposures; ++i) {
    Put(out, ("mRingExposureTimes[" + std::to_string(i) + "]").c_str(), mRingExposureTimes[i]);
    Put(out, ("mAdjustedRingExposureTimes[" + std::to_string(i) + "]").c_str(), mAdjustedRingExposureTimes[i]);
  }
  DUMP(mNumberRingExposureTimes); DUMP(mRingExposureMin); DUMP(mRingExposureMax);
  DUMP(mAdvancedTriggerModeState); DUMP(mFanMode); DUMP(mSDKVersion); DUMP(mbKeepCleanTimeSupported);
  DUMP(mbStartUpTimeSupported); DUMP(mDetectorINI); DUMP(mAdjustHorizontalPixels);
  DUMP(mAdjustEMCCDRegisterSize); DUMP(mUserHorizontalPixels); DUMP(mUserEMCCDRegisterSize);
  DUMP(mMultiTrackScan.NumberTracks); DUMP(mMultiTrackScan.TrackHeight); DUMP(mMultiTrackScan.TrackVBinning);
  DUMP(mMultiTrackScan.TrackGap); DUMP(mMultiTrackScan.TrackOffset); DUMP(mMultiTrackScan.TrackSkip);
  DUMP(mMultiTrackScan.TrackHStart); DUMP(mMultiTrackScan.TrackHEnd); DUMP(mMultiTrackScan.TrackHBinning);
  DUMP(mMultiTrackScan.NumberSubframes);
  DUMPAS("mPortMode", mPortMode.Get()); DUMPAS("mSinglePortSelected", mSinglePortSelected.Get());
  DUMPAS("mDualPortSelected", mDualPortSelected.Get());
  DUMP(mAnaloguePreAmpGainIndex); DUMP(mTopoutValueEM); DUMP(mTopoutValueConventional); DUMP(mDefectColumns);
  DUMP(mColumnCorrectionEnabled); DUMP(mAdditionalDataEnabled); DUMP(mTemperatureCircuitVersion);
  DUMP(mTemperatureCircuitMaxVersion); DUMP(mMetadataTickInterval); DUMP(mFanSpeedLow); DUMP(mFanSpeedHigh);
  DUMP(mPortsAvailablePerSensorHalf); DUMP(mPortsDirection); DUMP(mSensorHighCapacityConfig);
  DUMP(mTimingChipEnabled); DUMP(mR2HVEnabled); DUMP(mPreHClockEnabled); DUMP(mClockConfigsEnabled);
  DUMP(mClockConfigs.vertical); DUMP(mClockConfigs.horizontal);
  // An enum is written as its number, so EitherSource appears as 0 and CameraSource as 2.
  DUMPAS("mCameraFileSource", mCameraFileSource); DUMP(mHardwareContinuousMode);
  DUMP(mbHardwareFPGATavrenCompatible); DUMP(mIsV2Brevan); DUMP(mEnableKeepCleans); DUMP(mbRTARequiresRestart);
  DUMP(mbDualPreAmpPresent);

  // These two records format themselves through their own stream operators under a heading line,
  // so anything that parses the dump can't expect the "acqdata->name = value" form from here on.
  out << "ICCD Settings:\n" << mICCDConfiguration << '\n';
  out << "DDG Lite Settings:\n" << mDDGLiteSettings << '\n';
}
