// Pre-amp gains of heads with a digital pre-amplifier. Each gain is a number
// of correlated double samples (CDS) over a divider; the head offers one
// group of dividers per CDS setting (horizontal readout speed). The list the
// user chooses from by index holds each distinct gain once, rebuilt from the
// controller's tables at every question.
#ifndef KELVO_PARAMS_DIGITALPREAMP_H
#define KELVO_PARAMS_DIGITALPREAMP_H

#include <vector>

class ICameraController;

// A gain as a fraction; compared by value, so 1/2 equals 2/4.
class TAFraction {
public:
  TAFraction() = default;
  TAFraction(unsigned short numerator, unsigned short denominator)
      : mDenominator(denominator), mNumerator(numerator) {}

  float GetFraction() const { return static_cast<float>(mNumerator) / static_cast<float>(mDenominator); }
  bool operator<(const TAFraction& b) const { return Cross(b) < b.Cross(*this); }
  bool operator>(const TAFraction& b) const { return b < *this; }
  bool operator==(const TAFraction& b) const { return Cross(b) == b.Cross(*this); }
  bool operator!=(const TAFraction& b) const { return !(*this == b); }

private:
  // This numerator times the other's denominator, wide enough for 16-bit
  // terms.
  unsigned long Cross(const TAFraction& b) const {
    return static_cast<unsigned long>(mNumerator) * static_cast<unsigned long>(b.mDenominator);
  }

  unsigned short mDenominator = 1;
  unsigned short mNumerator = 1;
};

class TDigitalPreAmp {
public:
  explicit TDigitalPreAmp(ICameraController* controller) : mMicro(controller) {}

  int GetNumberPreAmpGains() const;
  // 0.0 for an index outside the list.
  float GetPreAmpGain(int index) const;
  // Whether CDS setting speed offers the gain at index; the channel plays no
  // part. False for an index outside the list.
  bool IsPreAmpGainAvailable(int channel, int speed, int index) const;
  // The smallest gain speed offers; 999.0 when it offers none.
  float GetMinPreAmpGain(int speed) const;
  // The hardware index speed x group size + j of the gain at index, j being
  // its first position in the speed's divider group, or -1 when the speed
  // does not offer it.
  int ConvertIndex(int channel, int speed, int index) const;

private:
  struct Tables {
    int dividers = 0;
    int groupSize = 0;
  };
  Tables GetTables() const;
  // The fraction of divider i with its group's CDS setting; false when
  // either is 0.
  bool FractionOf(const Tables& tables, int divider, TAFraction* out) const;
  std::vector<TAFraction> createPAGList(const Tables& tables) const;
  std::vector<TAFraction> createSortedPAGList() const;
  static std::vector<TAFraction> UniqueSort(const std::vector<TAFraction>& in);
  // Position j in speed's group whose fraction equals gain, or -1.
  int PositionInGroup(const Tables& tables, int speed, const TAFraction& gain) const;

  ICameraController* mMicro;
};

#endif
