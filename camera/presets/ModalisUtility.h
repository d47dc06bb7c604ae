// Closest supported camera values: a preset mode's values were chosen for
// some camera of the family, so each is mapped to the nearest one the
// connected camera offers. The routines ask the camera only through the
// library's exported calls on the current slot; each answers STATUS_SUCCESS
// with the value unchanged when the camera supports it,
// STATUS_MD_VALUE_UNSUPPORTED with the value changed to a supported one, or
// the code of a failing camera query with the value unchanged.
#ifndef KELVO_API_MODALISUTILITY_H
#define KELVO_API_MODALISUTILITY_H

namespace modalis {

// The nearest-candidate search over a camera's list: a candidate replaces
// the best only when strictly closer to the target, so of two equally close
// the earlier stays; an exact match ends the search.
class TClosestSearch {
 public:
  explicit TClosestSearch(float target);
  // Offers the candidate at position; false once an exact match was met.
  bool Offer(float candidate, int position);
  bool Exact() const { return mExact; }
  float Best() const { return mBest; }
  // The position of the exact match or of the best candidate; -1 when none
  // was taken.
  int Index() const { return mIndex; }
  // The search's answer for value: unchanged with STATUS_SUCCESS when
  // exact, else the best (0.0 when none) with STATUS_MD_VALUE_UNSUPPORTED.
  unsigned int Finish(float& value) const;

 private:
  float mTarget;
  float mPosDiff;
  float mNegDiff;
  float mBest = 0.0f;
  int mIndex = -1;
  bool mExact = false;
};

// Amplifier index of a mode's "output_amplifier" text: 0 for "Electron
// Multiplying" (any case), else 1.
int AmplifierIndex(const char* text);

// The speed nearest value over every amplifier and AD channel. index gets
// the position of the speed nearest the result in the list of amplifier at
// the current AD channel, which SetHSSpeed(amplifier, index) selects.
unsigned int getSupportedReadoutSpeed(float& value, int* index, int amplifier = 0);
unsigned int getSupportedVSSpeed(float& value, int* index);
unsigned int getSupportedPreAmpGain(float& value, int* index);
unsigned int getSupportedGain(int& gain);
unsigned int getSupportedAdvancedGain(int& gain, bool useMCPGainRange);
unsigned int getSupportedVClockAmp(int& amplitude);
// text holds length characters and a terminator.
unsigned int getSupportedAmplifier(char* text, unsigned int length);
unsigned int getFrameTransferSupport(char* text, unsigned int length);

}  // namespace modalis

#endif
