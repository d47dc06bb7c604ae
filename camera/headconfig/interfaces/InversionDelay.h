// Inversion-delay counts of a readout path, one per horizontal speed. The
// pattern files name them; the pattern generator looks them up by the speed
// in use.
#ifndef KELVO_HEAD_INVERSIONDELAY_H
#define KELVO_HEAD_INVERSIONDELAY_H

#include <cstdint>

class TInversionDelay {
 public:
  static constexpr int kMaxSpeeds = 8;

  virtual ~TInversionDelay() = default;

  // The first count stored for a speed stays; a new speed takes the next
  // free row, and is dropped once all rows are taken. Free rows hold speed
  // 0.0, so a speed of 0.0 counts as stored while a row is free.
  void StoreInversionDelayForSpeed(float speed, int count) {
    if (mStored >= kMaxSpeeds || isInversionDelayAlreadyStored(speed)) return;
    mEntries[mStored].speed = speed;
    mEntries[mStored].count = count;
    ++mStored;
  }

  // The count of the last row holding this speed, 0 when none does.
  int GetNumberOfInversionDelays(float speed) const {
    int count = 0;
    for (const Entry& e : mEntries)
      if (e.speed == speed) count = e.count;
    return count;
  }

  bool isInversionDelayAlreadyStored(float speed) const {
    for (const Entry& e : mEntries)
      if (e.speed == speed) return true;
    return false;
  }

  int GetNumberOfSpeeds() const { return mStored; }

 private:
  struct Entry {
    float speed = 0.0f;
    int32_t count = 0;
  };
  Entry mEntries[kMaxSpeeds];
  int32_t mStored = 0;
};

#endif
