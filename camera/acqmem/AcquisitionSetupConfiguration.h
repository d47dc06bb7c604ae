// The acquisition memory's configuration: the spool layout, the image
// geometry and the on-line filter settings that the controller fills in
// before every acquisition.
#ifndef KELVO_ACQMEM_ACQUISITIONSETUPCONFIGURATION_H
#define KELVO_ACQMEM_ACQUISITIONSETUPCONFIGURATION_H

#include <cstddef>
#include <cstdint>

struct TAcquisitionSetupConfiguration {
  bool mCompress = true;
  bool mMultiFile = true;
  uint64_t mFileSize = 31457280;  // bytes of one data file of a multi-file spool
  uint32_t mFilesPerDirectory = 10;
  int32_t mSpoolFormat = 0;
  int32_t mHeight = 512;
  int32_t mWidth = 512;
  int32_t mReadMode = 4;  // 4: image; the noise filter runs only there
  int32_t mNoiseFilterMode = 0;    // 0 off, 1 to 4
  int32_t mAveragingMode = 0;      // 0 off, 5 recursive, 6 frame average
  int32_t mCountConvertMode = 0;   // 0 off, 1 electrons, 2 photons
  float mNoiseThreshold = 0.0f;
  int32_t mFrameAverageCount = 1;
  int32_t mAveragingFactor = 1;
  float mSensitivity = 0.0f;
  int32_t mBaseline = 0;
  int32_t mEMGain = 0;
  float mQuantumEfficiency = 1.0f;
  int32_t mAccumulations = 1;  // repeats per image
};

// The record as 80 bytes in its natural layout: two flags, the 64-bit file
// size at 8, then eighteen 32-bit fields.
static_assert(sizeof(TAcquisitionSetupConfiguration) == 80, "configuration record is 80 bytes");
static_assert(offsetof(TAcquisitionSetupConfiguration, mCompress) == 0, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mMultiFile) == 1, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mFileSize) == 8, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mFilesPerDirectory) == 16, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mSpoolFormat) == 20, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mHeight) == 24, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mWidth) == 28, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mReadMode) == 32, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mNoiseFilterMode) == 36, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mAveragingMode) == 40, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mCountConvertMode) == 44, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mNoiseThreshold) == 48, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mFrameAverageCount) == 52, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mAveragingFactor) == 56, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mSensitivity) == 60, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mBaseline) == 64, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mEMGain) == 68, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mQuantumEfficiency) == 72, "layout");
static_assert(offsetof(TAcquisitionSetupConfiguration, mAccumulations) == 76, "layout");

// Every field but mSpoolFormat; the float fields compare as numbers, so a
// configuration holding a NaN equals none, not even itself.
bool operator==(const TAcquisitionSetupConfiguration& a, const TAcquisitionSetupConfiguration& b);
inline bool operator!=(const TAcquisitionSetupConfiguration& a, const TAcquisitionSetupConfiguration& b) {
  return !(a == b);
}

#endif
