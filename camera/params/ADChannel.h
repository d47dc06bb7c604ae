// One AD channel of a camera head: its pattern (code) file, the horizontal
// readout speeds it offers, its bit depth and its offset and gain tables.
#ifndef KELVO_PARAMS_ADCHANNEL_H
#define KELVO_PARAMS_ADCHANNEL_H

#include <cstdint>

class ADChannel {
public:
  static constexpr int kMaxSpeeds = 16;
  static constexpr int kCodeFileLength = 240;

  ADChannel();
  ~ADChannel();
  ADChannel(const ADChannel&) = delete;
  ADChannel& operator=(const ADChannel&) = delete;

  // Position of the first of the valid data speeds exactly equal to speed,
  // or -1.
  int GetSpeedIndex(float speed) const;
  // Removes entry i from the three speed lists (later entries move down, the
  // freed last entry becomes 0) and decreases the three counts. An index
  // outside the valid entries changes nothing.
  void RemoveSpeed(int i);
  // Writes the same speeds into the three lists and the count into the three
  // counts; at most kMaxSpeeds are taken.
  void SetSpeeds(int count, const float* speeds);

  int32_t mNumSpeeds = 16;
  int32_t mNumDumpSpeeds = 16;
  int32_t mNumBinSpeeds = 16;
  int32_t mBits = 0;
  float mDataHSSpeeds[kMaxSpeeds] = {};
  float mDumpHSSpeeds[kMaxSpeeds] = {};
  float mBinHSSpeeds[kMaxSpeeds] = {};
  int32_t mPipeLine = 3;
  int32_t mFilter[kMaxSpeeds] = {};
  int32_t mNormal[3][8];
  int32_t mMin[3][8];
  int32_t mMax[3][8];
  int32_t mRange[3][8];
  int32_t mHRRange[3][8];
  int32_t mHROffset[3][8];
  int32_t mNormalADC2[3][8];
  int32_t mMinADC2[3][8] = {};
  int32_t mMaxADC2[3][8] = {};
  int32_t mReservedADC2[3][8] = {};
  int32_t mHROffsetADC2[3][8];
  char mSpeedPrefix[20] = {};
  char* mCodeFile;
  float mSensitivity = 11.0f;
  uint16_t mVGA[2][4];
  uint16_t mPxGA[2][4];
  uint16_t mClamp[2][4];
};

#endif
