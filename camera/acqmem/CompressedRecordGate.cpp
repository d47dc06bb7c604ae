/*
 * Each image's coding flag is kept until its write, then checked against the last image stored, so
 * one failed write also stops the difference images chained to it.
 */
#include "CompressedRecordGate.h"

#include <algorithm>

TCompressedRecordGate::TCompressedRecordGate(TLegacySpooler<unsigned char>* spooler, unsigned int slots)
    : TSpoolerDecorator(spooler), mSlots(std::max(slots, 1u)), mAgainstPrevious(new bool[mSlots]()) {}

void TCompressedRecordGate::NoteCoded(unsigned int image, bool againstPrevious) {
  mAgainstPrevious[image % mSlots] = againstPrevious;
}

bool TCompressedRecordGate::Spool(unsigned int image, unsigned char* data, unsigned int length) {
  // With 4 stored and 5 failed, 6 coded against 5 is refused, then 7 against 6, until an image
  // coded alone.
  const bool orphan = mAgainstPrevious[image % mSlots] && mLastStored != image - 1;
  if (orphan || !mSpooler->Spool(image, data, length)) {
    mLastFailed.store(image, std::memory_order_release);
    return false;
  }
  mLastStored = image;
  return true;
}

void TCompressedRecordGate::Reset() {
  mLastStored = kNone;
  mLastFailed = kNone;
  std::fill(mAgainstPrevious.get(), mAgainstPrevious.get() + mSlots, false);
  mSpooler->Reset();
}
