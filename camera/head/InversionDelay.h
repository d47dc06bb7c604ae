// Inversion-delay counts of a readout path, one per horizontal speed. The
// pattern files and the head data name them; the controller looks them up by
// the speed in use.
#ifndef KELVO_HEAD_INVERSIONDELAY_H
#define KELVO_HEAD_INVERSIONDELAY_H

#include <cstdint>

class TInversionDelay {
public:
  static constexpr int kMaxSpeeds = 8;

  // A speed already held gets the new count; a new speed is added while there
  // is room and dropped once all entries are taken.
  void StoreInversionDelayForSpeed(float speed, int count) {
    for (int i = 0; i < mNumber; ++i) {
      if (mSpeeds[i] == speed) {
        mCounts[i] = count;
        return;
      }
    }
    if (mNumber < kMaxSpeeds) {
      mSpeeds[mNumber] = speed;
      mCounts[mNumber] = count;
      ++mNumber;
    }
  }

  // The count stored for a speed, or -1 when none is.
  int GetInversionDelayForSpeed(float speed) const {
    for (int i = 0; i < mNumber; ++i) {
      if (mSpeeds[i] == speed) return mCounts[i];
    }
    return -1;
  }

  int GetNumberOfSpeeds() const { return mNumber; }

private:
  float mSpeeds[kMaxSpeeds] = {};
  int32_t mCounts[kMaxSpeeds] = {};
  int32_t mNumber = 0;
};

#endif
