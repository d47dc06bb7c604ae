/*
 * Holds the settings of an acquisition, answers questions that depend on several of them at once,
 * and owns the buffers and helper objects hung on it. The constructor sets defaults that the later
 * answers build on, and the destructor releases what is owned. The count-convert test combines the
 * clamp, amplifier and gain answers, while the port-mode converter is made and dropped by a pair
 * of calls that must alternate.
 */
#include "AcqData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "CCDVoltageAdjust.h"
#include "CountConvert.h"
#include "KelvoException.h"
#include "KelvoPlatformEmulation.h"
#include "NoiseFilter.h"
#include "PhotonCounting.h"

namespace {

// A text longer than size - 1 characters is cut. The buffer is released by the caller with
// delete[].
char* NewText(int size, const char* text) {
  char* buffer = new char[size];
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
  return buffer;
}

// Appends separator and part to out, never beyond AcqData::kTextLength - 1
// characters.
void AppendPart(char* out, char separator, const char* part) {
  std::size_t used = std::strlen(out);
  const std::size_t room = AcqData::kTextLength - 1;
  // The separator goes in even when part is null, so "ab" with '_' becomes "ab_". A full buffer is
  // left unchanged.
  if (used < room) {
    out[used++] = separator;
    out[used] = '\0';
  }
  if (part != nullptr && used < room) {
    std::size_t length = std::min(std::strlen(part), room - used);
    std::memcpy(out + used, part, length);
    out[used + length] = '\0';
  }
}

}  // namespace

AcqData::AcqData() {
  std::fill(std::begin(mVerniers), std::end(mVerniers), uint8_t{8});
  for (auto& row : mEMCoefficients) std::fill(std::begin(row), std::end(row), -1.0f);
  std::fill(std::begin(mPreAmpGain), std::end(mPreAmpGain), 1.0f);
  // The member initialisers have already run here, so the pixel counts hold their defaults.
  center_row = no_vertical_pixels / 2;
  mMultiTrackScan.TrackHEnd = no_horizontal_pixels;
  mMetadataTickInterval = mCrystalSpeed;

  shutter.SetOpeningTime(0.01f);
  shutter.SetClosingTime(0.01f);
  shutter.SetType(1);
  shutter.SetExternalType(1);
  shutter.SetCustomBgMode(3);
  shutter.SetCustomMode(0);
  shutter.SetMode(3);
  shutter.SetExternalMode(3);
  shutter.SetFreqLimit(0.0f);

  Operator = NewText(kTextLength, "Unknown");
  char cwd[kTextLength] = {};
  // When the directory cannot be obtained, the path below becomes "/data".
  if (GetCurrentDirectory(kTextLength - 1, cwd) == 0) cwd[0] = '\0';
  pathToAcqFiles = new char[kTextLength];
  std::memset(pathToAcqFiles, 0, kTextLength);
  // The directory is cut so that "/data" always fits.
  std::snprintf(pathToAcqFiles, kTextLength, "%.*s/data", kTextLength - 6, cwd);
  filePrefix = NewText(kFilePrefixLength, "data");
  mRingExposureTimes = new float[kRingExposures]();
  mAdjustedRingExposureTimes = new float[kRingExposures]();
}

AcqData::~AcqData() {
  // The converter goes before sub_images, whose pointer it was handed through mPortConvertData.
  // Members still null need no test, since deleting null does nothing.
  delete mPortConverter;
  delete[] sub_images;
  delete[] mMasterFile;
  delete[] szHead;
  delete[] RandomTrack.Tracks;
  delete[] pathToAcqFiles;
  delete[] filePrefix;
  delete[] Operator;
  delete[] mSpoolPath;
  delete[] mRingExposureTimes;
  delete[] mAdjustedRingExposureTimes;
  delete mCCDVoltageAdjust;
  delete mCountConvert;
  delete mNoiseFilter;
}

void AcqData::SetDetectorINI(const char* path) {
  if (path == nullptr) return;
  std::snprintf(mDetectorINI, sizeof mDetectorINI, "%s", path);
}

int AcqData::getNumberInSeries() const {
  if (mode == 3) return number_in_series;
  if (mode == 4) return FKTracks;
  return 1;
}

bool AcqData::IsFTCropModeEnabled() const {
  return crop.IsCropModeEnabled() && ChipType == 1 && (mode == 6 || mode == 7) &&
         (readout_mode == 0 || readout_mode == 4);
}

bool AcqData::IsRegisterPack() const {
  // Crop mode must be off here but on for IsFTCropModeEnabled, so the two are never true together.
  return mReadoutRegisterPacking == 1 && ChipType == 1 && !crop.IsCropModeEnabled() &&
         (trigger_source == 0 || trigger_source == 6) && (mode == 6 || mode == 7) && readout_mode == 4;
}

int AcqData::IsBaselineClampOn(bool clampKeptInCrop) const {
  if (crop.IsCropModeEnabled() && !clampKeptInCrop) return 0;
  return mBaselineClamp;
}

// Types 0 and 1 belong to ordinary heads and 2 and 3 to "Mirela" heads. With a single amplifier
// the index is ignored: an EM register gives 0, none gives 1.
void AcqData::getTypeAmplifier(int amplifier, int* type) const {
  if (type == nullptr) return;
  if (std::strstr(mHeadModel, "Mirela") != nullptr)
    *type = amplifier != 0 ? 3 : 2;
  else if (mNumAmplifiers != 1)
    *type = amplifier != 0 ? 1 : 0;
  else
    *type = mbEMRegisterPresent ? 0 : 1;
}

int AcqData::GetCountConvertMinEMGain() const {
  return std::strstr(mHeadModel, "Falcor Ultra") != nullptr ? 20 : 10;
}

bool AcqData::IsCountConvertModeAvailable(bool clampKeptInCrop, int convertMode) const {
  if (convertMode == 0) return true;
  if (IsBaselineClampOn(clampKeptInCrop) == 0) return false;
  if (mPhotonCounting != nullptr && mPhotonCounting->GetEnabled()) return false;
  int type = 0;
  getTypeAmplifier(mAmplifier, &type);
  // Types 1 and 2 need no gain, and type 3 is refused. Type 0 must also pass the gain tests below:
  // a Gain of 15 is enough for most heads, whose minimum is 10, but not for a "Falcor Ultra" head,
  // which needs 20.
  if (type == 1 || type == 2) return true;
  if (type != 0) return false;
  return (mPreAmpGainIndex >= 1 || mbDualPreAmpPresent) && (mEMGainMode == 2 || mEMGainMode == 3) &&
         Gain >= GetCountConvertMinEMGain();
}

void AcqData::GetAppendString(char* out) const {
  if (out == nullptr) return;
  out[0] = '\0';
  if (bOperator) AppendPart(out, cSeparator, Operator);
  if (bComputerName) {
    char name[kTextLength - 1] = {};
    unsigned int size = sizeof name;
    AppendPart(out, cSeparator, GetComputerName(name, &size) != 0 ? name : "Unknown computer");
  }
  if (bHead) AppendPart(out, cSeparator, szHead);
  if (bDate || bTime) {
    // "Www Mmm dd hh:mm:ss yyyy"
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[64] = {};
    // The pieces below are cut out at fixed positions, which relies on three-letter day and month
    // names. In "Mon Jan 05 09:07:03 2026" the date is the first 10 characters, the time starts at
    // 11 and the year at 20.
    std::strftime(stamp, sizeof stamp, "%a %b %d %H:%M:%S %Y", &local);
    if (bDate) {
      // "Mon Jan 05 2026" is 15 characters, which with the terminator fills the array exactly.
      char date[16] = {};
      std::snprintf(date, sizeof date, "%.10s %.4s", stamp, stamp + 20);
      AppendPart(out, cSeparator, date);
    }
    if (bTime) {
      char clock[9] = {};
      std::memcpy(clock, stamp + 11, 8);
      // The colons are replaced, so 09:07:03 is appended as 09.07.03.
      clock[2] = clock[5] = '.';
      AppendPart(out, cSeparator, clock);
    }
  }
  if (bAutoIncrement) {
    char number[kTextLength] = {};
    // The width pads with zeros and does not cut: with width 4, 7 becomes 0007 and 12345 stays
    // whole. The upper limit leaves room for the digits in number.
    const int width = std::min(std::max(miIncrementFieldWidth, 0), kTextLength - 20);
    std::snprintf(number, sizeof number, "%0*d", width, increment);
    AppendPart(out, cSeparator, number);
  }
}

bool AcqData::SetAveragingFilterMode(unsigned int filterMode) {
  // Modes 0 to 6 are accepted; a refused one leaves the previous mode in force.
  if (filterMode >= 7) return false;
  mAveragingFilterMode = filterMode;
  return true;
}

bool AcqData::GetAveragingFilterMode(unsigned int* filterMode) const {
  if (filterMode == nullptr) return false;
  if (mAveragingFilterMode <= 6) {
    *filterMode = mAveragingFilterMode;
    return true;
  }
  *filterMode = 0;
  return false;
}

bool AcqData::SetFrameCount(int count) {
  if (count >= 0 && count <= 10) {
    mAveragingFrameCount = count;
    return true;
  }
  // Unlike the filter mode, a refused count does not keep the old value but falls back to 1. Zero
  // is accepted here, though not by SetAveragingFactor.
  mAveragingFrameCount = 1;
  return false;
}

bool AcqData::SetAveragingFactor(int factor) {
  if (factor >= 1 && factor <= 10) {
    mAveragingFactor = factor;
    return true;
  }
  mAveragingFactor = 1;
  return false;
}

bool AcqData::PerformPortModeConversion() {
  // An existing converter is not replaced; RevertPortModeConversion has to be called first.
  if (mPortConverter != nullptr) return false;
  mPortConvertData.numberOfSubImages = no_subimages;
  mPortConvertData.portMode = mPortMode;
  mPortConvertData.singlePort = mSinglePortSelected;
  // Just the pointer is handed over, so sub_images stays owned by this object.
  mPortConvertData.subImages = sub_images;
  try {
    if (mPortMode.IsAllPortsMode())
      mPortConverter = new TConvertAllPorts(mPortConvertData, no_horizontal_pixels, no_vertical_pixels);
    else if (mPortMode.IsSinglePortMode())
      mPortConverter = new TConvertSinglePort(mPortConvertData, no_horizontal_pixels, no_vertical_pixels);
    else
      mPortConverter = new TConvertDualPort(mPortConvertData, no_horizontal_pixels, no_vertical_pixels);
  } catch (const TKelvoException&) {
    // A constructor that throws is turned into a false return, with no converter left, so the call
    // can be repeated.
    mPortConverter = nullptr;
  } catch (const std::bad_alloc&) {
    mPortConverter = nullptr;
  }
  return mPortConverter != nullptr;
}

void AcqData::RevertPortModeConversion() {
  delete mPortConverter;
  // Clearing the pointer allows the next conversion and keeps the destructor from deleting the
  // converter twice.
  mPortConverter = nullptr;
}
