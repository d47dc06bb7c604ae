// Section selection: the settings the readout program depends on are copied
// into the generator, the sub-image list of the read mode is rebuilt, the
// trigger section that fits the settings is named and copied as the working
// program, and its symbolic loop counts are replaced by numbers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "CameraModeChecker.h"
#include "ConvertPort.h"
#include "KelvoPlatformEmulation.h"
#include "KelvoSystemSettings.h"
#include "PatternGenerator.h"
#include "SubImageGenerators.h"
#include "TrackGeometry.h"

namespace {

// Null text gives false, so a camera without a model text ends up with these flags cleared. The
// match is case-sensitive and finds the part anywhere in the text, so one text can satisfy several
// tests.
bool ModelContains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// Writes c at position pos (from 1) of name when the name is that long.
void Put(std::string& name, std::size_t pos, char c) {
  // Positions outside the name are ignored instead of growing it. This matters after the virtual
  // chip step of ComposeSectionName, which can leave fewer than six characters.
  if (pos >= 1 && pos <= name.size()) name[pos - 1] = c;
}

// Returns a new[] array that the caller owns, or null when there is nothing to copy. The byte-wise
// copy is valid while TSubImage stays trivially copyable.
TSubImage* CopyTracks(const TSubImage* tracks, int count) {
  if (tracks == nullptr || count < 1) return nullptr;
  TSubImage* copy = new TSubImage[count];
  std::memcpy(copy, tracks, sizeof(TSubImage) * static_cast<std::size_t>(count));
  return copy;
}

}  // namespace

// Runs first in SetupParameters, because the later steps take read mode, trigger mode and
// amplifier from the members set here. mAcquisitionMode is read but not set, so it must hold the
// current mode before the call.
void TPatternGenerator::CopySettings(AcqData& acq) {
  mOutputFilesEnabled = KelvoUtility::TKelvoSystemSettings(acq.mDetectorINI).IsWriteOutputFilesEnabled();
  mUncroppedHeight = acq.crop.GetOriginalCCDYSize();
  std::snprintf(mMasterFileName, kTextLength, "%s", acq.mMasterFile != nullptr ? acq.mMasterFile : "");
  std::snprintf(mConfigPath, kTextLength, "%s", acq.mDetectorINI);
  mKeepCleanFunction = acq.mbKeepCleanTimeSupported;
  mStartUpFunction = acq.mbStartUpTimeSupported;
  // The text kept here is szHead, while the flags below are searched in acq.mHeadModel. The two
  // are separate fields, so changing one does not move the other.
  std::snprintf(mHeadModel, sizeof mHeadModel, "%s", acq.szHead != nullptr ? acq.szHead : "");

  const char* model = acq.mHeadModel;
  mHeadFlags[kMirela] = ModelContains(model, "Mirela");
  mHeadFlags[kInGaAs] = acq.mbInGaAs;
  mHeadFlags[kTovi] = ModelContains(model, "Tovi");
  mHeadFlags[kOstrel] = ModelContains(model, "Ostrel");
  mHeadFlags[kFennick] = ModelContains(model, "Fennick");
  mHeadFlags[kUSBGatrix] = ModelContains(model, "USB Gatrix");
  mHeadFlags[kUSBICCD] = ModelContains(model, "USB ICCD");
  mHeadFlags[kBrevan] = ModelContains(model, "Brevan");
  mHeadFlags[kFalcorUltra] = ModelContains(model, "Falcor Ultra");
  mHeadFlags[kCarrowXL] = ModelContains(model, "Carrow-XL");
  mHeadFlags[kPellanCCD] = ModelContains(model, "Pellan CCD");
  mEMGainAvailable = acq.IsEMGainAvailable();

  // Both selectors start at 1 and drop to 0 for amplifier 0 with the matching ability: EM gain for
  // the first, a Mirela head for the second. Amplifier 0 on a head with neither leaves both at 1.
  mConventionalAmplifier = 1;
  mMirelaAmplifier = 1;
  if (acq.mAmplifier == 0) {
    if (mEMGainAvailable) mConventionalAmplifier = 0;
    if (mHeadFlags[kMirela]) mMirelaAmplifier = 0;
  }

  mFVBOption = false;
  if (mHeadFlags[kInGaAs]) {
    mReadMode = 0;
    mFVBOption = true;
  } else {
    mReadMode = acq.readout_mode;
    if (mReadMode == 0) mFVBOption = acq.mbMasterFileHasFVB;
    // A track mode without tracks falls back to read mode 4, so the track branches of
    // BuildSubImages are not entered with an empty request.
    if ((mReadMode == 2 && acq.RandomTrack.noTracks < 1) || (mReadMode == 1 && acq.multitrack_tracks < 1))
      mReadMode = 4;
  }

  mCrystalSpeed = acq.mCrystalSpeed;
  mUSBCamera = acq.bUSBActive;
  mNewGenerationController = mUSBCamera || acq.mEngineVersion >= 101;
  mNumberInSeries = acq.number_in_series;
  mSubframes = acq.mMultiTrackScan.NumberSubframes;
  mPreScan = static_cast<int>(acq.mPreScan);
  mFTSeries = acq.FrameTransferAcqMode;
  mAccumulations = acq.no_of_accumulations;
  const int mode = acq.mode;
  // For these modes, averaging filter 6 replaces the accumulation count by its frame count.
  // Otherwise modes 5 and 7 are forced to 1, while modes 3 and 6 keep no_of_accumulations.
  if (mode == 3 || mode == 5 || mode == 7 || (mode == 6 && mFTSeries == 1)) {
    if (acq.mAveragingFilterMode == 6)
      mAccumulations = acq.mAveragingFrameCount;
    else if (mode == 5 || mode == 7)
      mAccumulations = 1;
  }

  mFKTracks = acq.FKTracks;
  mFPGAVersion = acq.miFPGAVersion;
  mRTARestart = acq.GetRTARequiresRestart();
  mHardwareContinuousMode = acq.GetHardwareContinuousMode();
  mTriggerMode = acq.trigger_source;

  const TCameraModeChecker checker(acq.mbBroltAvailable, mHardwareContinuousMode,
                                   static_cast<unsigned>(mAcquisitionMode), static_cast<unsigned>(mTriggerMode),
                                   static_cast<unsigned>(mReadMode), acq.mAdvancedTriggerModeState,
                                   acq.mbFPGAExtTrigFTAvailable, acq.IsFTCropModeEnabled());
  // Overriding the trigger mode here reaches the later steps: with 8, TakeGeometry clears mIntFlag
  // and ComposeSectionName starts from a B in position 2.
  if (checker.CheckForBroltModeActive()) mTriggerMode = 8;
  mContinuousModeActive = checker.CheckForContinuousModeActive();
  mContinuousMode = checker.GetContinuousMode();
}

// The list belongs to acq and must come from new[], since the previous one is released here with
// delete[]. Needs CopySettings first for the read mode and amplifier, and must precede
// TakeGeometry, which reads the binning from the first record.
void TPatternGenerator::BuildSubImages(AcqData& acq) {
  delete[] acq.sub_images;
  acq.sub_images = nullptr;
  mFerrovale = false;
  mFTCrop = acq.IsFTCropModeEnabled();
  mIsolatedCrop = acq.crop.IsCropModeEnabled() && acq.ChipType == 0 && acq.readout_mode < 5;
  mRegisterPack = acq.IsRegisterPack();
  mFKStorageMode = mConventionalAmplifier != 0 ? 0 : acq.mFKStorageMode;

  const int C = acq.no_horizontal_pixels;
  const int R = acq.no_vertical_pixels;
  // Rectangles take left, top, right, bottom, with rows and columns counted from 1 at the bottom
  // left, so top is the larger row number.
  const TKelvoRect chip(1, R, C, 1);
  const bool fastKinetics = mAcquisitionMode == 4;
  const bool cropped = mFTCrop || mIsolatedCrop;
  TCropSave& crop = acq.crop;
  TSubImage* list = nullptr;
  // A count of -1 means that the branch supplied none; the end of the method then records one
  // sub-image if a list exists.
  int count = -1;

  switch (mReadMode) {
    case 0:
      if (fastKinetics)
        list = GenerateFKSubImages(0, acq.FKRows, acq.FKTracks, mFKStorageMode == 0 ? acq.FKOffset : 0, chip,
                                   acq.FKHBin, acq.FKVBin);
      else if (cropped) {
        const TKelvoRect area(crop.GetCropXStart(), crop.GetCropYEnd(), crop.GetCropXEnd(), crop.GetCropYStart());
        list = GenerateSubImages(0, 0, 1, 0, area, crop.GetCropXBin(), area.left, area.right, area.bottom, area.top);
      } else {
        list = GenerateSubImages(0, 0, 1, 0, chip, acq.mFVBHBin, chip.left, chip.right, chip.bottom, chip.top);
      }
      break;
    case 1: {
      if (fastKinetics) {
        // The same area goes to the generator and to NumberOfSubImages. If the two differed, the
        // count could claim more records than the list holds.
        const TKelvoRect area(acq.MultiTrackHStart, acq.FKRows, C, 1);
        list = GenerateFKSubImages(1, acq.track_height, acq.multitrack_tracks, 0, area, 1, acq.FKVBin);
        count = NumberOfSubImages(acq.track_height, acq.multitrack_tracks, area);
        break;
      }
      TKelvoRect area(acq.MultiTrackHStart, R, acq.MultiTrackHEnd, 1);
      if (acq.MultiTrackMode >= 255) {
        mFerrovale = true;
        area = TKelvoRect(1, acq.FerrovaleHeight, acq.FerrovaleWidth, 1);
      }
      list = GenerateSubImages(1, acq.track_height, acq.multitrack_tracks, acq.track_offset, area, acq.MultiTrackHBin,
                               0, 0, 0, 0);
      count = NumberOfSubImages(acq.track_height, acq.multitrack_tracks, area);
      break;
    }
    case 2:
      // The tracks are copied because acq deletes its list on the next build. Handing over
      // mRandomTracks itself would leave the generator with a dangling pointer.
      list = CopyTracks(mRandomTracks, mRandomTrackCount);
      count = mRandomTrackCount;
      break;
    case 3:
      list = GenerateSubImages(3, acq.single_track_width, 1, acq.center_row, chip, acq.SingleTrackHBin, 0, 0, 0, 0);
      break;
    case 4:
      if (fastKinetics) {
        // Storage mode 1 drops the offset but keeps the binning. In other storage modes a time
        // scan, marked by TimeScanAcqMode of 0 or more, drops the offset and also forces both bins
        // to 1.
        int offset = acq.FKOffset, hbin = acq.FKHBin, vbin = acq.FKVBin;
        if (mFKStorageMode == 1) {
          offset = 0;
        } else if (acq.TimeScanAcqMode >= 0) {
          offset = 0;
          hbin = vbin = 1;
        }
        list = GenerateFKSubImages(4, acq.FKRows, acq.FKTracks, offset, chip, hbin, vbin);
      } else if (cropped) {
        list = GenerateSubImages(4, crop.GetCropYBin(), 1, 0, chip, crop.GetCropXBin(), crop.GetCropXStart(),
                                 crop.GetCropXEnd(), crop.GetCropYStart(), crop.GetCropYEnd());
      } else if (acq.FullResolution != 0) {
        list = GenerateSubImages(4, 1, 1, 0, chip, 1, 1, C, 1, R);
      } else {
        // The image columns count from the other side of the sensor when the
        // selected amplifier reads it from there.
        const int mirror =
            acq.mbBrevanType && !mHeadFlags[kFalcorUltra] && acq.mBrevanCapabilities.IsEMGainAvailable() ? 1 : 0;
        int start = acq.FullImageHStart, end = acq.FullImageHEnd;
        // Mirroring keeps the width of the area and swaps its ends. With C = 1024, columns 1 to
        // 100 become 1024 - 100 + 1 = 925 to 1024 - 1 + 1 = 1024.
        if (!mHeadFlags[kMirela] && acq.mAmplifier != mirror) {
          start = C - acq.FullImageHEnd + 1;
          end = C - acq.FullImageHStart + 1;
        }
        list = GenerateSubImages(4, acq.FullImageVBin, 1, 0, chip, acq.FullImageHBin, start, end, acq.FullImageVStart,
                                 acq.FullImageVEnd);
      }
      break;
    case 6:
      list = CopyTracks(mMultiTrackScanTracks, mMultiTrackScanCount);
      count = mMultiTrackScanCount;
      break;
    default:
      break;
  }
  acq.sub_images = list;
  // The count always describes the list: without one nothing may read one,
  // whatever the track count says, and the single-image generators give one
  // record whatever an earlier read mode left in the count.
  if (list == nullptr)
    acq.no_subimages = 0;
  else
    acq.no_subimages = count >= 0 ? count : 1;
}

void TPatternGenerator::TakeGeometry(AcqData& acq) {
  mA = acq.left_dummy_pixels;
  mB = acq.right_dummy_pixels;
  mC = acq.no_horizontal_pixels;
  mD = acq.top_dummy_pixels;
  mE = acq.bottom_dummy_pixels;
  mF = acq.mFTStorageRows;
  mG = mConventionalAmplifier != 0 ? 0 : acq.mEMCCDRegisterSize;
  mR = acq.no_vertical_pixels;
  mH = acq.mNoOverScanLeft;
  ModifyDummyPixelsToImproveFrameRateForSubImage(acq);

  mClearReg = 0;
  mIntFlag = 1;
  mExtFlag = 0;
  mFastExtFlag = 0;
  // These trigger modes clear mIntFlag and set exactly one of the two external flags; any other
  // mode leaves mIntFlag at 1 and both external flags at 0.
  const int t = mTriggerMode;
  if (t == 1 || t == 6 || t == 7 || t == 8 || t == 11) {
    mIntFlag = 0;
    if (mHeadFlags[kFalcorUltra] && mConventionalAmplifier != 0)
      mFastExtFlag = 1;
    else
      mExtFlag = 1;
  }
  // One column moves from mA to mH, so the row length summed below is unchanged: 16 and 0 become
  // 15 and 1. The test mA > 1 keeps at least one column in mA.
  if (mUSBCamera && mH == 0 && mA > 1) {
    mH = 1;
    --mA;
  }
  mBase = GetBaseValue(acq);

  const long long row = static_cast<long long>(mA) + mB + mC + mH;
  mZ = 0;
  if (mConventionalAmplifier == 0 && row > 0) {
    long long z = mG / row;
    // Starts from the number of whole rows that fit in mG and steps down until the remainder
    // divides evenly by z. With mG = 1000 and row = 300, z = 3 leaves 100, which fails, and z = 2
    // leaves 400, which passes. The search ends at 1 at the latest, or stays 0 when no row fits.
    if (mIsolatedCrop) {
      while (z > 0 && (mG - row * z) % z != 0) --z;
    } else if (z > 1) {
      z = 4;
    }
    mZ = static_cast<int>(z);
  }

  // Looks for k with (2k - 1) * n + (k - 1) * pad = mF and keeps the smallest whole pad. With mF =
  // 100 and n = 10, k = 4 gives 30 / 3 = 10, and k = 3 gives 25, which loses. Without a solution
  // mPad stays mF and mFill stays 0. On a tie the larger k, tried first, wins.
  mPad = mF;
  mFill = 0;
  const long long n = static_cast<long long>(mE) + acq.FKRows;
  for (int k = mF; k >= 2; --k) {
    const long long rest = mF - (2LL * k - 1) * n;
    if (rest < 0 || rest % (k - 1) != 0) continue;
    const float p = static_cast<float>(rest) / static_cast<float>(k - 1);
    if (p < static_cast<float>(mPad)) {
      mPad = static_cast<int>(p);
      mFill = k;
    }
  }

  // Both texts are upper-cased before the case-sensitive search. strupr works in place, so
  // acq.szHead stays changed for later readers.
  if (mHeadFlags[kBrevan]) {
    if (acq.szHead != nullptr) strupr(acq.szHead);
    strupr(mHeadModel);
    if (ModelContains(mHeadModel, "574") && ModelContains(mHeadModel, "BR,DD")) mARC = mR;
  }

  mVirtualChip = acq.VirtualChip > 0;
  // A speed index past the speeds in use, or a channel without a pattern
  // list, reads the first AD channel.
  mADChannel = 0;
  const int index = acq.readout_index;
  if (index >= 0 && index < acq.number_readout_speeds && index < AcqData::kMaxReadoutSpeeds) {
    const int channel = acq.readout_channel[index];
    if (channel >= 0 && channel < kChannels) mADChannel = channel;
  }
  mXBin = mYBin = 1;
  const TSubImage* first = acq.no_subimages > 0 ? acq.sub_images : nullptr;
  if (first != nullptr) {
    mXBin = first->horizontal_bin;
    mYBin = first->vertical_bin;
  }
  mPipe = acq.mADChannels[mADChannel].mPipeLine;
}

// Starts from a default name and lets numbered steps overwrite single letters or the whole name.
// Later steps win, so their order decides the result. It is more than a query: it also sets
// mClearReg, the gap and row arrays and mDualExposureSection, and can change mXBin and the
// exposure times in acq.
std::string TPatternGenerator::ComposeSectionName(AcqData& acq) {
  std::string name = "SINSIN";
  if (mNewGenerationController && !mHeadFlags[kInGaAs]) Put(name, 3, 'H');
  const int t = mTriggerMode;
  const int mode = mAcquisitionMode;

  // 1 and 2: dark current and trigger letters.
  if (mReadMode == 4 && acq.mDarkCurrent == 1 && t == 0 && mXBin == 1) Put(name, 4, 'D');
  if (t == 1) Put(name, 2, 'E');
  if (t == 6) Put(name, 2, 'S');
  if (t == 7 || t == 8 || t == 11) Put(name, 2, 'B');
  if (t == 9) {
    Put(name, 2, 'E');
    Put(name, 4, 'P');
  }
  if (t == 12) name = "SEHPSN";

  // 3 to 5: horizontal binning, and the register-clean variants of full
  // vertical binning.
  if (!mHeadFlags[kInGaAs]) {
    if (!mFVBOption) {
      if (mHeadFlags[kTovi] || mHeadFlags[kOstrel] || mXBin >= 2) Put(name, 3, 'H');
    } else {
      Put(name, 3, 'H');
      if (t == 0 || t == 6) {
        // t1 covers shifting the rows of the whole sensor and clocking out one row; total adds the
        // mG register columns. Since mG is 0 for the conventional amplifier, both are then equal.
        const float t1 = static_cast<float>(mD + mF + mR + mE) * acq.data_v_shift_speed +
                         static_cast<float>(mA + mB + mC + mH) * acq.data_h_shift_speed;
        const float total = t1 + static_cast<float>(mG) * acq.data_h_shift_speed;
        TUserTimes& user = acq.mUserTimes;
        const bool series = (mode == 3 && acq.number_in_series > 1) || (mode == 2 && acq.no_of_accumulations > 1) ||
                            mode == 5;
        const bool narrowCrop = (mFTCrop || mIsolatedCrop) &&
                                acq.crop.GetCropXSize() < acq.crop.GetOriginalCCDXSize();
        if (total >= user.Exposure && total >= user.KineticCycle && total >= user.Accumulation && acq.ChipType == 0 &&
            acq.mEMCCDRegisterSize != 0 && acq.mAmplifier == 0 && series && acq.mDarkCurrent == 0 && !narrowCrop) {
          Put(name, 4, 'P');
          // The exposure is raised to the longest of the three times and is not lowered. With
          // exposure 0.01, kinetic cycle 0.03 and accumulation 0.02, it becomes 0.03.
          // acq.exposure_time is raised by the same rule.
          if (user.KineticCycle > user.Exposure) user.Exposure = user.KineticCycle;
          if (user.Accumulation > user.Exposure) user.Exposure = user.Accumulation;
          if (user.KineticCycle > acq.exposure_time) acq.exposure_time = user.KineticCycle;
          if (user.Accumulation > acq.exposure_time) acq.exposure_time = user.Accumulation;
        } else if (!(mHeadFlags[kMirela] && mMirelaAmplifier == 1)) {
          const float threshold = mode == 2 ? user.Accumulation : mode == 0 ? user.Delay : user.KineticCycle;
          if (total >= threshold && mode != 4 && mode != 0) {
            Put(name, 4, 'V');
            // n is the number of columns to clock for a register clean. It is stored when the
            // exposure is longer than t1 plus the time for those columns; otherwise mClearReg is
            // 0.
            const long long n = static_cast<long long>(mA) + mB + mC +
                                (mConventionalAmplifier != 0 ? acq.mEMCCDRegisterSize : 0);
            mClearReg = user.Exposure > static_cast<float>(n) * acq.data_h_shift_speed + t1 ? static_cast<int>(n) : 0;
          }
        }
      }
    }
  }

  // 6: fast kinetics and the virtual chip.
  if (mVirtualChip || mode == 4) {
    Put(name, 1, 'K');
    if (mFKStorageMode == 0 && acq.TimeScanAcqMode >= 0) Put(name, 4, 'L');
    // Three letters are kept and the chip number follows, so KIHSIN with chip 12 becomes KIH12.
    // This also discards an L just written at position 4.
    if (mVirtualChip) name = name.substr(0, 3) + std::to_string(acq.VirtualChip);
  }

  // 7: multi-track.
  if (mReadMode == 1) {
    if (acq.multitrack_tracks > 1 && mMTDump > 0) Put(name, 4, 'M');
    if (mode == 6 || mode == 7) Put(name, 3, 'H');
    if (acq.MultiTrackMode > 254) name = mXBin < 2 ? "VCIN900" : "VCIH900";
  }

  // 8: random tracks, with the gaps and heights their names read.
  mGapArray.clear();
  mRowArray.clear();
  mDumpGate = false;
  if (mReadMode == 2 && mRandomTrackCount > 1 && mRandomTracks != nullptr) {
    for (int i = 0; i < mRandomTrackCount; ++i) {
      const TSubImage& track = mRandomTracks[i];
      // The first gap runs from the chip edge, including mE, and the others from the top of the
      // previous track. With mE = 4 and tracks at rows 10 to 19 and 30 to 39, the gaps are 13 and
      // 10. Tracks must ascend without overlap, or a gap turns negative.
      mGapArray.push_back(i == 0 ? track.bottom + mE - 1 : track.bottom - mRandomTracks[i - 1].top - 1);
      mRowArray.push_back(track.top - track.bottom + 1);
    }
    Put(name, 4, 'C');
    if (!mHeadFlags[kFalcorUltra] && acq.mbDumpGate && acq.mAmplifier == 0) {
      Put(name, 5, 'D');
      mDumpGate = true;
    }
  }

  // 9: full vertical binning.
  if ((mFVBOption || mUSBCamera) && mReadMode == 0 && !mHeadFlags[kTovi] && !mHeadFlags[kOstrel] && mode != 4)
    Put(name, 1, 'V');

  // 10: frame transfer.
  if (mode == 6 || mode == 7) {
    // The cropped name replaces everything composed so far, so the read mode and trigger letters
    // are put in again. Read mode 0 with trigger 1 gives VEHFIN.
    if (mFTCrop) {
      name = "SIHFIN";
      if (mReadMode == 0) Put(name, 1, 'V');
      if (t == 1) Put(name, 2, 'E');
      if (t == 6) Put(name, 2, 'S');
      if (mReadMode == 0 && mHeadFlags[kFalcorUltra] && mBase >= 1) Put(name, 5, 'B');
    } else if (t != 10) {
      Put(name, 1, 'F');
      if (mRegisterPack) Put(name, 5, 'S');
    }
  }

  // 11: dual exposure and continuous mode.
  mDualExposureSection = false;
  if (acq.mDualExposureMode == 1 && mode == 5 && t == 1 && mReadMode == 4) {
    name = "SEHPVN";
    mDualExposureSection = true;
  } else if (mContinuousModeActive) {
    if (mHardwareContinuousMode != 4) Put(name, 1, 'S');
    Put(name, 3, 'H');
    Put(name, 5, 'R');
    // Overwrites the B that triggers 7 and 11 received in the first step.
    if (t == 7 || t == 10 || t == 11) Put(name, 2, 'E');
  }

  // 12 to 15: no keep cleans, time delay integration, calibration and
  // multi-track scan.
  if (mode != 4 && (mReadMode == 0 || mReadMode == 4) && t == 1 && acq.GetEnableKeepCleans() == 0) {
    Put(name, 5, 'N');
    Put(name, 6, 'K');
  }
  // From here on whole names are replaced, so the last condition that holds wins: a multi-track
  // scan overrides calibration, which overrides mode 10.
  if (mode == 10) name = "SEHTDI";
  if (acq.miCalibrationMode == 1) name = acq.mbMasterFileHasFVB || mXBin >= 2 ? "CABSIN" : "CANSIN";
  if (acq.readout_mode == 6) {
    name = "CINCDN";
    if (t == 1) Put(name, 2, 'E');
    if (t == 6) Put(name, 2, 'S');
    mXBin = acq.mMultiTrackScan.TrackHBinning;
    if (mXBin > 1) Put(name, 3, 'H');
  }
  return name;
}

// Returns 0 without a loop block list or a matching section, otherwise the result of WritePattern.
// By the time a lookup fails, acq.sub_images and the generator's settings have already been
// replaced.
int TPatternGenerator::SetupParameters(AcqData& acq) {
  if (mLoopBlocks == nullptr) return 0;
  CopySettings(acq);

  // Stays 0 for read modes other than 1, 2 and 6. GetRandomTrackTimings later takes its number of
  // gaps from this count.
  mTracksInUse = 0;
  ConfigureRandomTrack(acq);
  ConfigureMultiTrackScan(acq);
  if (mReadMode == 2)
    mTracksInUse = mRandomTrackCount;
  else if (mReadMode == 1)
    mTracksInUse = acq.multitrack_tracks;
  else if (mReadMode == 6)
    mTracksInUse = mMultiTrackScanCount;

  BuildSubImages(acq);
  ReleaseList(*mLoopBlocks);

  // The geometry of the port in use holds until the program is built.
  TConvertPortWrapper port(acq);
  port.PerformPortModeConversion();
  TakeGeometry(acq);
  SetupTracks(acq);
  const std::string name = ComposeSectionName(acq);

  const TTrigger* section = nullptr;
  if (mTriggers != nullptr)
    for (int i = 0; i < mTriggers->GetItemsInContainer() && section == nullptr; ++i) {
      // Names are compared without regard to case, and the loop stops at the first match, so a
      // later section of the same name is not reached.
      const TTrigger* trigger = (*mTriggers)[i];
      if (trigger != nullptr && stricmp(trigger->GetShortName(), name.c_str()) == 0) section = trigger;
    }
  if (section == nullptr) {
    mGapArray.clear();
    mRowArray.clear();
    return 0;
  }
  for (int n = 1; n <= section->GetNumberLoopBlocks(); ++n) {
    const TLoopBlock* source = section->GetLoopBlockPtr(n);
    if (source == nullptr) continue;
    TLoopBlock* copy = new TLoopBlock(*source);
    // A negative result means the list did not take the copy, so it is still owned here and must
    // be freed.
    if (mLoopBlocks->Add(copy) < 0) {
      copy->DeleteList();
      delete copy;
    }
  }

  const int result = WritePattern();
  SetupRegisterPack(acq);
  SetupIsolatedCropMode(acq);
  SetupShortExposure(acq);
  // Has to come before any timing walk: LeadingCount reads a symbolic count as 0, which would drop
  // the time of that instruction.
  SubstituteLoopCounts(acq);

  mDumpMode = acq.DumpMode;
  mLastSubImageTop = acq.no_subimages > 0 && acq.sub_images != nullptr ? acq.sub_images[acq.no_subimages - 1].top : 0;
  float dual[2] = {acq.mDualExposureTime1, acq.mDualExposureTime2};
  SetupAllTimings(acq.mUserTimes, dual);
  std::snprintf(mSectionName, sizeof mSectionName, "%s", name.c_str());
  mGapArray.clear();
  mRowArray.clear();
  return result;
}
