/*
 * Holds its own copy of the slot's six full-image values, taken at construction; Update without
 * arguments puts that copy back over whatever the settings hold by then, and the other form
 * replaces the copy first.
 */
#include "FullImageConfig.h"

#include "AcqData.h"

TFullImageConfig::TFullImageConfig(AcqData& data)
    : mData(data),
      mHStart(data.FullImageHStart),
      mHEnd(data.FullImageHEnd),
      mHBin(data.FullImageHBin),
      mVStart(data.FullImageVStart),
      mVEnd(data.FullImageVEnd),
      mVBin(data.FullImageVBin) {}

void TFullImageConfig::Update(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
  mHBin = hbin;
  mVBin = vbin;
  mHStart = hstart;
  mHEnd = hend;
  mVStart = vstart;
  mVEnd = vend;
  Update();
}

void TFullImageConfig::Update() {
  mData.FullImageHStart = mHStart;
  mData.FullImageHEnd = mHEnd;
  mData.FullImageHBin = mHBin;
  mData.FullImageVStart = mVStart;
  mData.FullImageVEnd = mVEnd;
  mData.FullImageVBin = mVBin;
}
