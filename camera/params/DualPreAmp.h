// Pre-amp gains of heads with two pre-amplifiers: at most three gains per
// amplifier and horizontal speed, each pairing an analogue pre-amp code of
// the head with a gain of the digital list.
#ifndef KELVO_PARAMS_DUALPREAMP_H
#define KELVO_PARAMS_DUALPREAMP_H

class AcqData;
class ICameraController;

struct DualPAGDetails {
  unsigned char analogueCode = 0;
  int slot = 0;
  float gain = 0.0f;
  int digitalIndex = 0;
  // Same analogue code and (within double precision) the same gain.
  bool operator==(const DualPAGDetails& other) const;
};

class TDualPreAmp {
public:
  static constexpr int kSlots = 3;

  // Both are borrowed.
  TDualPreAmp(ICameraController* controller, AcqData* data);

  int GetNumberPreAmpGains() const { return kSlots; }
  // Rebuilds the list of speed for amplifier; true when index names one of
  // its distinct entries.
  bool IsPreAmpGainAvailable(int speed, int index, int amplifier);
  // Stores the entry's slot and digital index in the settings, or 0 in both
  // when the index is not offered. Always 0.
  int SetIndex(int speed, int index);
  // The analogue code (low two bits) of slot index for the selected amplifier
  // and the speed group of the selected horizontal speed; 0 when that lies
  // outside the head's code table.
  int GetAnaloguePreAmpGain(int index);

  int GetNumberOfEntries() const { return mCount; }
  const DualPAGDetails& GetEntry(int i) const { return mEntries[i]; }

private:
  static constexpr int kCodesPerAmplifier = 24;
  static constexpr int kSpeedGroups = 8;

  int getSpeedIndexForAmplifier(int speed) const;
  void createPAGList(int speed);
  void storeUniquePAGValues(const DualPAGDetails* candidates);

  int mCount = 0;
  DualPAGDetails mEntries[kSlots];
  ICameraController* mMicro;
  AcqData* mAcq;
  int mAmplifier;
};

#endif
