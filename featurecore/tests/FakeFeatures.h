// Configurable features and a counting observer for the object-model tests.
#ifndef KTCORE_TESTS_FAKEFEATURES_H
#define KTCORE_TESTS_FAKEFEATURES_H

#include "ktcore.h"

#include <string>
#include <vector>

// The defaults describe a usable feature. The flags are independent, so a test can also set
// combinations such as writable and read-only together.
struct FeatureFlags {
  bool implemented = true;
  bool readable = true;
  bool writable = true;
  bool readOnly = false;
};

// Answers the four state queries from public flags for whichever feature type is passed as Base,
// so a test can change the state between two calls.
template <typename Base>
class FlaggedFeature : public Base {
 public:
  FeatureFlags flags;
  bool IsImplemented() const override { return flags.implemented; }
  bool IsReadable() const override { return flags.readable; }
  bool IsWritable() const override { return flags.writable; }
  bool IsReadOnly() const override { return flags.readOnly; }
};

// Overrides the plain Get and Set and leaves the base's checked calls in place. Set stores
// whatever it is given, even outside the limits, so setCalls shows whether a value got this far.
class FakeInteger : public FlaggedFeature<TIntegerFeature> {
 public:
  int64_t minimum = -10;
  int64_t maximum = 10;
  int64_t value = 0;
  int minResult = 0;
  int maxResult = 0;
  int getResult = 0;
  // Mutable because Get is const yet has to count its calls.
  mutable int getCalls = 0;
  int setCalls = 0;
  int Max(int64_t& out) const override {
    out = maximum;
    return maxResult;
  }
  int Min(int64_t& out) const override {
    out = minimum;
    return minResult;
  }
  int Set(int64_t v) override {
    ++setCalls;
    value = v;
    return 0;
  }
  int Get(int64_t& out) const override {
    ++getCalls;
    // The value is written even when getResult is a failure, which lets a test see what the caller
    // does with it.
    out = value;
    return getResult;
  }
};

class FakeBoolean : public FlaggedFeature<TBooleanFeature> {
 public:
  bool value = false;
  int getCalls = 0;
  int setCalls = 0;
  int Set(bool v) override {
    ++setCalls;
    value = v;
    return 0;
  }
  int Get(bool& out) override {
    ++getCalls;
    out = value;
    return 0;
  }
};

class FakeString : public FlaggedFeature<TStringFeature> {
 public:
  // Only reported, not enforced: Set accepts a longer text, so any length check has to happen
  // before it.
  int maxLength = 8;
  std::wstring value;
  mutable int getCalls = 0;
  int setCalls = 0;
  int GetMaxLength(int& out) const override {
    out = maxLength;
    return 0;
  }
  int Set(std::wstring v) override {
    ++setCalls;
    value = v;
    return 0;
  }
  int Get(std::wstring& out) const override {
    ++getCalls;
    out = value;
    return 0;
  }
};

struct FakeEntry {
  std::wstring text;
  bool implemented = true;
  bool available = true;
};

// Logs texts and indices in separate lists, which shows which of the two Set calls was used.
class FakeEnumerated : public FlaggedFeature<TEnumeratedFeature> {
 public:
  std::vector<FakeEntry> entries;
  int index = 0;
  mutable int getCalls = 0;
  std::vector<std::wstring> setStrings;
  std::vector<int> setIndices;
  int Count() const override { return static_cast<int>(entries.size()); }
  // at() throws std::out_of_range for a bad index, so a missed range check shows up at once.
  bool IsIndexAvailable(int i) const override { return entries.at(i).available; }
  bool IsIndexImplemented(int i) const override { return entries.at(i).implemented; }
  std::wstring GetString(int i) const override { return entries.at(i).text; }
  int Set(std::wstring v) override {
    setStrings.push_back(v);
    // A text that matches no entry leaves the index unchanged but still returns 0. With duplicate
    // texts the last match wins: for A, B, A, setting A gives index 2.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].text == v) index = static_cast<int>(i);
    }
    return 0;
  }
  int Set(int i) override {
    setIndices.push_back(i);
    index = i;
    return 0;
  }
  int Get(int& out) const override {
    ++getCalls;
    out = index;
    return 0;
  }
};

class CountingObserver : public TObserver {
 public:
  int updates = 0;
  // Holds the notifying subjects in order of arrival, with repeats; the pointers are not owned.
  std::vector<TSubject*> subjects;
  void Update(TSubject* subject) override {
    ++updates;
    subjects.push_back(subject);
  }
};

#endif
