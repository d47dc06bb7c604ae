/*
 * Gives an AD channel its starting tables and keeps its three speed lists and their counts in
 * step. The counts are public, so the look-up and the removal limit themselves to the array size.
 */
#include "ADChannel.h"

#include <algorithm>
#include <cstring>

namespace {
template <typename T, std::size_t A, std::size_t B>
void Fill(T (&table)[A][B], T value) {
  for (auto& row : table) std::fill(row, row + B, value);
}
}  // namespace

ADChannel::ADChannel() : mCodeFile(new char[kCodeFileLength]) {
  Fill(mNormal, 1000);
  Fill(mMin, 1000);
  Fill(mMax, 1000);
  Fill(mRange, 1000);
  Fill(mHRRange, 1000);
  Fill(mHROffset, 1000);
  Fill(mNormalADC2, 1000);
  Fill(mHROffsetADC2, 1000);
  // The explicit type is needed because both arguments of Fill must deduce the same T.
  Fill(mVGA, uint16_t{77});
  Fill(mPxGA, uint16_t{31});
  Fill(mClamp, uint16_t{255});
  std::memset(mCodeFile, 0, kCodeFileLength);
  std::strcpy(mCodeFile, "ERROR");
}

ADChannel::~ADChannel() { delete[] mCodeFile; }

int ADChannel::GetSpeedIndex(float speed) const {
  const int n = std::min(std::max(mNumSpeeds, 0), kMaxSpeeds);
  for (int i = 0; i < n; ++i)
    if (mDataHSSpeeds[i] == speed) return i;
  return -1;
}

void ADChannel::RemoveSpeed(int i) {
  if (i < 0 || i >= kMaxSpeeds || i >= mNumSpeeds) return;
  for (float* list : {mDataHSSpeeds, mDumpHSSpeeds, mBinHSSpeeds}) {
    // Removing index 1 from 10, 5, 3 leaves 10, 3, and the vacated last entry is cleared.
    std::copy(list + i + 1, list + kMaxSpeeds, list + i);
    list[kMaxSpeeds - 1] = 0.0f;
  }
  --mNumSpeeds;
  --mNumDumpSpeeds;
  --mNumBinSpeeds;
}

void ADChannel::SetSpeeds(int count, const float* speeds) {
  const int n = std::min(std::max(count, 0), kMaxSpeeds);
  for (float* list : {mDataHSSpeeds, mDumpHSSpeeds, mBinHSSpeeds}) {
    // Each list is cleared before copying, so speeds must not point into any of them.
    std::fill(list, list + kMaxSpeeds, 0.0f);
    std::copy(speeds, speeds + n, list);
  }
  mNumSpeeds = mNumDumpSpeeds = mNumBinSpeeds = n;
}
