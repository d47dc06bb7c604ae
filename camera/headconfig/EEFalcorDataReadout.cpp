// The readout side of turning the head EEPROM image into settings: the AD
// channel records, the master and pattern files in the slot's pattern
// generator, the vertical shift speeds and the full-image area.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "AcqData.h"
#include "CameraController.h"
#include "EEFalcorData.h"
#include "ImageLimits.h"
#include "KelvoLog.h"
#include "KelvoMath.h"
#include "KelvoPlatformEmulation.h"
#include "PatternGenerator.h"
#include "kelvostatus.h"

namespace {

constexpr int kPathLength = ADChannel::kCodeFileLength;
// Crystal ticks of a pattern line by its 4-bit repeat code, less one.
constexpr float kRepeatTicks[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 768, 1024, 1280, 1536, 1792};
// Ticks below this period get single-tick steps between the first two
// repeat codes.
constexpr double kFineStepTick = 13.0;
// The generator's extended speed is chosen at the first time above this.
constexpr double kExtSpeedFloor = 5e-6;
constexpr int kReadModeImage = 4;

// Names from the head may only name files inside the configuration
// directory: a separator or a parent reference makes the file missing.
bool IsPlainFileName(const char* name) {
  return name != nullptr && std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// Writes text into a path buffer of kPathLength bytes; false (and an empty
// buffer) when it does not fit, so a cut path never names another file.
bool PutPath(char* buffer, const std::string& text) {
  if (text.size() >= static_cast<std::size_t>(kPathLength)) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Configuration directory of the detector INI with a closing '/'; empty for
// a bare file name, so files are then looked for in the working folder.
std::string ConfigurationDirectory(const char* detectorIni) {
  const char* path = detectorIni != nullptr ? detectorIni : "";
  const std::size_t length = std::strlen(path) + 1;
  std::string drive(length, '\0'), dir(length, '\0');
  fnsplit(path, &drive[0], &dir[0], nullptr, nullptr);
  std::string text = std::string(drive.c_str()) + dir.c_str();
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

// Keeps an image setting within 1..limit; an unknown limit (0) keeps it.
void ClampBinning(int32_t& bin, int32_t limit) {
  if (bin < 1 || (limit > 0 && bin > limit)) bin = 1;
}

// Start, end and binning of one direction of the full image. A damaged
// head may give a pixel count of 0 or below, and an unknown binning limit
// lets any bin through: the sums are taken in 64 bits and the end kept
// within what the field holds.
void FitFullImageRange(int32_t& start, int32_t& end, int32_t bin, int32_t pixels) {
  if (start < 1 || start > pixels) start = 1;
  int64_t last = end;
  if (last < int64_t{start} + bin - 1) last = int64_t{start} + bin - 1;
  if (last > pixels) last = pixels;
  const int64_t r = (last - start + 1) % bin;
  if (r != 0) last = last - r + bin;
  if (last > pixels) last -= bin;
  end = static_cast<int32_t>(KelvoUtility::TKelvoMath::keepWithinMinMax<int64_t>(last, INT32_MIN, INT32_MAX));
}

}  // namespace

bool EEFalcorData::FillChannel(AcqData& acq, int channel, int index, const std::string& directory,
                               std::string& path) {
  ADChannel& record = acq.mADChannels[index];
  record.mPipeLine = CHPIPE[channel];
  record.mSensitivity = CHLSSEN[channel];
  for (int e = 0; e < 8; ++e)
    record.mFilter[7 - e] = static_cast<int32_t>((static_cast<uint32_t>(CHFILTER[channel]) >> (2 * e)) & 3u);
  std::snprintf(record.mSpeedPrefix, sizeof record.mSpeedPrefix, "%d%.1s", channel + 1, CHTYPE[channel]);

  // The head names the file: pattern name, device and (for the newer
  // naming) the channel label.
  const std::string file = std::string(CHPATTERN[channel]) + DEVICE +
                           (VORNPATTERN != 0 ? std::string() : std::string("_") + record.mSpeedPrefix) + ".txt";
  path = directory + file;
  const bool accepted = IsPlainFileName(file.c_str()) && PutPath(record.mCodeFile, path);
  if (!accepted) record.mCodeFile[0] = '\0';

  int count = 0;
  int bits = 0;
  float speeds[ADChannel::kMaxSpeeds] = {};
  if (accepted) acq.ChannelSpeeds(record.mCodeFile, &count, speeds, &bits);
  count = std::min(std::max(count, 0), ADChannel::kMaxSpeeds);
  record.SetSpeeds(count, speeds);
  record.mBits = bits;

  const bool secondADC = mMicro != nullptr && mMicro->IsAdditionalADCConfigurable();
  for (int s = 0; s < std::min(count, 8); ++s) {
    for (int g = 0; g < 3; ++g) {
      record.mNormal[g][s] = COMPNORMAL[g][channel][s];
      record.mMin[g][s] = COMPMIN[g][channel][s];
      record.mMax[g][s] = COMPMAX[g][channel][s];
      record.mRange[g][s] = COMPRANGE[g][channel][s];
      record.mHROffset[g][s] = static_cast<int16_t>(HROFFSET[g][channel][s]);
      record.mHRRange[g][s] = static_cast<int16_t>(HRRANGE[g][channel][s]);
      if (secondADC) {
        record.mNormalADC2[g][s] = NORMAL_ADC2[g][channel][s];
        record.mMinADC2[g][s] = MIN_ADC2[g][channel][s];
        record.mMaxADC2[g][s] = MAX_ADC2[g][channel][s];
        record.mHROffsetADC2[g][s] = static_cast<int16_t>(HROFFSET_ADC2[g][channel][s]);
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int m = 0; m < 2; ++m) {
      record.mVGA[m][i] = VGA[m][channel][i];
      record.mPxGA[m][i] = PXGA[m][channel][i];
      record.mClamp[m][i] = CLAMP[m][channel][i];
    }
  }
  return accepted;
}

int EEFalcorData::FindVerticalSpeeds(AcqData& acq, int lines) {
  TPatternGenerator* generator = nullptr;
  const int slot = mMicro != nullptr ? mMicro->SlotIndex() : -1;
  if (ValidSlot(slot)) generator = &patternGenerator[slot];

  const float minTime = static_cast<float>(static_cast<double>(ABSMAXVSPD) * 1e-6);
  const float maxTime = static_cast<float>(static_cast<double>(MINVSPD) * 1e-6);
  const float tick = CRYSTALSPEED;
  int j = 0;
  int n = 1;
  int k = 0;
  bool first = true;
  float t = 0.0f;
  acq.mVSSpeedOffset = 0;
  acq.number_v_readout_speeds = 0;
  while (k <= 15 && j <= 15) {
    if (tick < kFineStepTick && k == 1 && n < lines) {
      t = static_cast<float>(static_cast<double>(t) + static_cast<double>(tick) * 1e-9);
      ++n;
    } else {
      if (tick < kFineStepTick && k == 1) ++n;
      const float ticks = (kRepeatTicks[k] + 1.0f) * tick;
      t = static_cast<float>(static_cast<double>(lines) * static_cast<double>(ticks) * 1e-9);
      ++k;
    }
    if (first && t > minTime && static_cast<double>(t) > kExtSpeedFloor) {
      if (generator != nullptr) generator->SetExtSpeed(acq.mVSSpeedOffset + j);
      first = false;
    }
    if (t < minTime) {
      ++acq.mVSSpeedOffset;
      KELVO_LOG(KelvoLog::debug, "(speed < minSpeed) ( %f < %f ) | min_v_readout_index = [ %d ]", t, minTime,
                acq.mVSSpeedOffset);
    } else if (t > maxTime) {
      KELVO_LOG(KelvoLog::debug, "j incremented to [ %d ]", j);
      ++j;
    } else {
      KELVO_LOG(KelvoLog::debug, "(speed <= maxSpeed) ( %f <= %f )", t, maxTime);
      acq.v_readout_speed[j] = static_cast<float>(static_cast<double>(t) * 1e6);
      KELVO_LOG(KelvoLog::debug, "v_readout_speed[ %d ] = [ %f ]", j, acq.v_readout_speed[j]);
      ++j;
      acq.number_v_readout_speeds = j;
      if (acq.no_vertical_pixels == 1) {
        acq.v_readout_index = 0;
        break;
      }
    }
  }
  return acq.number_v_readout_speeds == 0 ? kNoVerticalSpeeds : kSuccess;
}

int EEFalcorData::UpdateReadoutSettings(AcqData& acq) {
  int result = kSuccess;
  const std::string directory = ConfigurationDirectory(mMicro != nullptr ? mMicro->GetDetectorINIPath() : "");

  // The master file path; a name reaching outside the directory is missing.
  char masterPath[kPathLength] = {};
  const std::string master = directory + MASTERFILE;
  const bool masterRefused = !IsPlainFileName(MASTERFILE) || !PutPath(masterPath, master);
  delete[] acq.mMasterFile;
  acq.mMasterFile = new char[kPathLength];
  std::memcpy(acq.mMasterFile, masterPath, sizeof masterPath);

  acq.mOffsetRangeAdjust = OFFSETRANGE;
  acq.mMaxLSSpeed = MAXLSSPEED;
  acq.mMaxHRSpeed = MAXHRSPEED;
  acq.mMaxHSSpeed = MAXHSSPEED;

  bool accepted[AcqData::kMaxChannels] = {};
  std::string paths[AcqData::kMaxChannels];
  acq.mNumChannels = 0;
  for (int k = 0; k < AcqData::kMaxChannels; ++k) {
    if (CHTYPE[k][0] == '\0') continue;
    const int index = acq.mNumChannels;
    accepted[index] = FillChannel(acq, k, index, directory, paths[index]);
    ++acq.mNumChannels;
  }
  acq.GenerateReadoutSpeeds();

  std::memcpy(acq.mBaselineTempCalibration, SPEED_PREAMP_STATE, sizeof acq.mBaselineTempCalibration);
  acq.mfBaselineTempCalibration = BASELINE_TEMP_CAL;

  int gains = 1;
  if (!(PREAMPMULT[0] == PREAMPMULT[1])) {
    if (mProductId == 1 || mProductId == 14)
      gains = 2;
    else if (static_cast<int32_t>(StructureVersion) > 4)
      gains = 3;
  }
  acq.mNumberPreAmpGains = gains;
  for (int i = 0; i < gains; ++i) acq.mPreAmpGain[i] = PREAMPMULT[i];

  if (mMicro != nullptr && mMicro->IsOstrelPresent()) {
    const char* model = acq.szHead != nullptr ? acq.szHead : "";
    const bool variant = std::strstr(model, "163") != nullptr || std::strstr(model, "04") != nullptr;
    mMicro->PrepareOstrel(variant, AFE_OPTIONS);
  }

  // The slot's pattern generator: every channel's file, then the master
  // file when they all loaded. The generator's readers take the detector INI
  // first and the file second.
  const int slot = mMicro != nullptr ? mMicro->SlotIndex() : -1;
  TPatternGenerator* generator = ValidSlot(slot) ? &patternGenerator[slot] : nullptr;
  if (generator != nullptr) {
    generator->ClearPattern();
    generator->SetCurrentSystem(slot);
  }
  for (int n = 0; n < acq.mNumChannels; ++n) {
    ADChannel& record = acq.mADChannels[n];
    if (!accepted[n] || generator == nullptr || generator->ReadPattern(n, acq.mDetectorINI, record.mCodeFile) > 0) {
      result = kPatternError;
      SetLastErrorText(paths[n].c_str());
    }
  }
  if (result == kSuccess &&
      (masterRefused || generator == nullptr || generator->ReadTriggers(acq.mDetectorINI, acq.mMasterFile) > 0)) {
    result = kMasterError;
    SetLastErrorText(master.c_str());
  }
  const int lines = generator != nullptr ? generator->GetNumberVerticalLines() : 8;

  acq.mEdgeChange = VCLKEDGE;
  acq.mNormalVSSpeed = MAXVSPD;
  if (FindVerticalSpeeds(acq, lines) == kNoVerticalSpeeds) result = kNoVerticalSpeeds;

  std::memcpy(acq.mEMCoefficients, EMCOEFF, sizeof acq.mEMCoefficients);
  acq.mEMFitTemp = static_cast<uint8_t>(FITTEMP);

  // Without any speed the index stays at 0 rather than pointing before the
  // list.
  const int vertical = acq.number_v_readout_speeds;
  if (acq.v_readout_index < 0 || acq.v_readout_index > vertical - 1) acq.v_readout_index = std::max(vertical - 1, 0);
  acq.data_v_shift_speed =
      vertical > 0 ? static_cast<float>(static_cast<double>(acq.v_readout_speed[acq.v_readout_index]) * 1e-6) : 0.0f;
  acq.dummy_v_shift_speed = acq.data_v_shift_speed;

  for (int i = 0; i < vertical; ++i) acq.fkv_readout_speed[i] = acq.v_readout_speed[i];
  acq.number_fkv_readout_speeds = vertical;
  acq.FKVerticalShift =
      vertical > 0 ? static_cast<float>(static_cast<double>(acq.fkv_readout_speed[vertical - 1]) * 1e-6) : 0.0f;

  // The limits of this head's slot, which need not be the current one (a
  // head EEPROM re-read after a USB reset).
  int limit = 0;
  if (GetMaximumBinningSlot(slot, kReadModeImage, 0, &limit) == STATUS_SUCCESS) acq.mMaxHorizontalBinning = limit;
  ClampBinning(acq.FullImageHBin, acq.mMaxHorizontalBinning);
  limit = 0;
  if (GetMaximumBinningSlot(slot, kReadModeImage, 1, &limit) == STATUS_SUCCESS) acq.mMaxVerticalBinning = limit;
  ClampBinning(acq.FullImageVBin, acq.mMaxVerticalBinning);

  FitFullImageRange(acq.FullImageVStart, acq.FullImageVEnd, acq.FullImageVBin, acq.no_vertical_pixels);
  FitFullImageRange(acq.FullImageHStart, acq.FullImageHEnd, acq.FullImageHBin, acq.no_horizontal_pixels);
  return result;
}
