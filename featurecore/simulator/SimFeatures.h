// Plain features of the simulated device libraries: a stored value with a
// range or a list of entries; every accepted write tells the observers.
#ifndef KTCORE_SIMULATOR_SIMFEATURES_H
#define KTCORE_SIMULATOR_SIMFEATURES_H

#include "ktcore.h"

#include <functional>
#include <string>
#include <vector>

namespace KtSim {

// readOnly is kept apart from writable so that a refused write can say which it was: Float answers
// 3 for read-only and 4 for not writable.
struct Access {
  bool implemented = true;
  bool readable = true;
  bool writable = true;
  bool readOnly = false;
};

const Access READ_WRITE{};
const Access READ_ONLY{true, true, false, true};

// Answers the access questions of whichever feature interface it is given as Base, from flags set
// at construction. The flags block nothing by themselves: a derived class has to test them where
// it wants a call refused.
template <typename Base>
class Feature : public Base {
 public:
  explicit Feature(Access access) : mAccess(access) {}
  bool IsImplemented() const override { return mAccess.implemented; }
  bool IsReadable() const override { return mAccess.readable; }
  bool IsWritable() const override { return mAccess.writable; }
  bool IsReadOnly() const override { return mAccess.readOnly; }
  // A feature that depends on another tells its own observers in turn.
  void Update(TSubject*) override { this->Notify(); }

 private:
  Access mAccess;
};

class Integer : public Feature<TIntegerFeature> {
 public:
  Integer(int64_t minimum, int64_t maximum, int64_t value, Access access = READ_WRITE)
      : Feature(access), mMinimum(minimum), mMaximum(maximum), mValue(value) {}
  // A value computed from other features.
  Integer(std::function<int64_t()> compute, Access access)
      : Feature(access), mMinimum(0), mMaximum(INT64_MAX), mValue(0), mCompute(std::move(compute)) {}
  int Max(int64_t& maximum) const override { return maximum = mMaximum, 0; }
  int Min(int64_t& minimum) const override { return minimum = mMinimum, 0; }
  // Stores the value as given; range and access flags are not consulted here, unlike in
  // Float::CheckAndSet. Storing comes before Notify so that an observer reading back gets the new
  // value.
  int Set(int64_t value) override {
    mValue = value;
    Notify();
    return 0;
  }
  int Get(int64_t& value) const override {
    // A compute function takes precedence over the stored value, which such a feature never
    // returns.
    value = mCompute ? mCompute() : mValue;
    return 0;
  }
  int64_t Value() const {
    int64_t value = 0;
    Get(value);
    return value;
  }

 private:
  int64_t mMinimum;
  int64_t mMaximum;
  int64_t mValue;
  std::function<int64_t()> mCompute;
};

// Internal results as for integers: 0, 1 out of range, 2 not implemented,
// 3 read-only, 4 not writable, 5 not readable.
class Float : public Feature<TFloatFeature> {
 public:
  Float(double minimum, double maximum, double value, Access access = READ_WRITE)
      : Feature(access), mMinimum(minimum), mMaximum(maximum), mValue(value) {}
  int Max(double& maximum) override { return maximum = mMaximum, 0; }
  int Min(double& minimum) override { return minimum = mMinimum, 0; }
  int CheckAndGet(double& value) override {
    if (!IsImplemented()) return 2;
    if (!IsReadable()) return 5;
    value = mValue;
    return 0;
  }
  // The order of the tests picks the code: READ_ONLY also clears writable, so testing read-only
  // first gives 3 rather than 4. A refused value leaves the old one in place.
  int CheckAndSet(double value) override {
    if (!IsImplemented()) return Refuse(2);
    if (IsReadOnly()) return Refuse(3);
    if (!IsWritable()) return Refuse(4);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // With a range of 0.1 to 1000.0, 1000.0 is accepted and 1000.5 gives 1.
    if (!(value >= mMinimum && value <= mMaximum)) return Refuse(1);
    mValue = value;
    Notify();
    return 0;
  }
  double Value() const { return mValue; }

 private:
  double mMinimum;
  double mMaximum;
  double mValue;
};

class Boolean : public Feature<TBooleanFeature> {
 public:
  explicit Boolean(bool value, Access access = READ_WRITE) : Feature(access), mValue(value) {}
  int Set(bool value) override {
    mValue = value;
    Notify();
    return 0;
  }
  int Get(bool& value) override { return value = mValue, 0; }

 private:
  bool mValue;
};

// An entry can be implemented yet unavailable, as Mono12Packed is in the simulated camera.
struct Entry {
  std::wstring text;
  bool implemented = true;
  bool available = true;
};

class Enumerated : public Feature<TEnumeratedFeature> {
 public:
  Enumerated(std::vector<Entry> entries, int index, Access access = READ_WRITE)
      : Feature(access), mEntries(std::move(entries)), mIndex(index) {}
  int Count() const override { return static_cast<int>(mEntries.size()); }
  // The range test comes first, so a bad index answers false without touching the vector.
  bool IsIndexAvailable(int index) const override {
    return InRange(index) && mEntries[index].available;
  }
  bool IsIndexImplemented(int index) const override {
    return InRange(index) && mEntries[index].implemented;
  }
  std::wstring GetString(int index) const override {
    return InRange(index) ? mEntries[index].text : std::wstring();
  }
  // Looks for the exact text and lets the index overload store and notify; with duplicate texts
  // the first entry wins.
  int Set(std::wstring value) override {
    for (int index = 0; index < Count(); ++index) {
      if (mEntries[index].text == value) return Set(index);
    }
    return Refuse(1);
  }
  // Only the range decides here; the implemented and available flags are reported by the IsIndex
  // calls.
  int Set(int index) override {
    if (!InRange(index)) return Refuse(1);
    mIndex = index;
    Notify();
    return 0;
  }
  int Get(int& index) const override { return index = mIndex, 0; }
  std::wstring Selected() const { return GetString(mIndex); }

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
  std::vector<Entry> mEntries;
  int mIndex;
};

class String : public Feature<TStringFeature> {
 public:
  String(std::wstring value, int maximumLength, Access access = READ_WRITE)
      : Feature(access), mValue(std::move(value)), mMaximumLength(maximumLength) {}
  // The limit is reported to callers, not applied by Set.
  int GetMaxLength(int& maximumLength) const override { return maximumLength = mMaximumLength, 0; }
  int Set(std::wstring value) override {
    mValue = std::move(value);
    Notify();
    return 0;
  }
  int Get(std::wstring& value) const override { return value = mValue, 0; }

 private:
  std::wstring mValue;
  int mMaximumLength;
};

// Internal results: 0, 1 not implemented, 2 not writable, 3 device failure,
// 4 failed to run.
class Command : public Feature<TCommandFeature> {
 public:
  explicit Command(std::function<int()> run, Access access = READ_WRITE)
      : Feature(access), mRun(std::move(run)) {}
  // Refused calls return before running and before Notify. Once the function has run, observers
  // are told whatever its result, which goes back unchanged, so the function has to use the codes
  // above.
  int CheckAndExecute() override {
    if (!IsImplemented()) return 1;
    if (!IsWritable()) return 2;
    int result = mRun();
    Notify();
    return result;
  }

 private:
  std::function<int()> mRun;
};

}  // namespace KtSim

#endif
