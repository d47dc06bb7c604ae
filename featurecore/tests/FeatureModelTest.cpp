/*
 * Tests the checks that the feature classes make before a value reaches a concrete feature, using
 * the fakes directly without a device or handle. A test sets up a fake's flags, limits or entries,
 * calls one of the CheckAnd methods and compares the internal result code. It then looks at what
 * the fake recorded and how often an observer was told. Two rules run through the cases: a refused
 * write is notified although nothing was set, and a refused read is not. The codes are internal
 * ones and differ between the feature types.
 */
#include "FakeFeatures.h"

#include <gtest/gtest.h>

namespace {

// Attaches a counting observer for the life of a test and detaches it after.
template <typename Feature>
class Watched {
 public:
  Feature feature;
  CountingObserver observer;
  // Attaching triggers an update of its own. The count is set back to zero so that Notifications
  // reports only what the test caused.
  Watched() {
    feature.Attach(&observer);
    observer.updates = 0;
  }
  // The destructor body runs before the members are destroyed, so the observer is still alive when
  // it is detached.
  ~Watched() { feature.Detach(&observer); }
  int Notifications() const { return observer.updates; }
};

}  // namespace

TEST(TIntegerFeature, LimitsBelongToTheRangeAndRefusalsNotifyOnce) {
  struct Case {
    int64_t value;
    int result;
  };
  // The fake's range is -10 to 10 with both ends allowed, so 11 is the first value refused above.
  // The extreme values guard against a comparison that overflows.
  for (Case c : {Case{-10, 0}, Case{10, 0}, Case{0, 0}, Case{-11, 1}, Case{11, 1},
                 Case{INT64_MIN, 1}, Case{INT64_MAX, 1}}) {
    Watched<FakeInteger> w;
    EXPECT_EQ(c.result, w.feature.CheckAndSet(c.value)) << c.value;
    EXPECT_EQ(c.result == 0 ? 0 : 1, w.Notifications()) << c.value;
    // A refused value must not reach the feature; an accepted one reaches it once and, with this
    // fake, notifies nobody.
    EXPECT_EQ(c.result == 0 ? 1 : 0, w.feature.setCalls) << c.value;
  }
}

TEST(TIntegerFeature, LimitFailuresPassThroughWithoutNotification) {
  Watched<FakeInteger> minFails;
  // The value 0 would be in range. The failure comes from asking for the limit, and its number is
  // handed on unchanged, not turned into the out-of-range result.
  minFails.feature.minResult = 6;
  EXPECT_EQ(6, minFails.feature.CheckAndSet(0));
  Watched<FakeInteger> maxFails;
  maxFails.feature.maxResult = 9;
  EXPECT_EQ(9, maxFails.feature.CheckAndSet(0));
  EXPECT_EQ(0, minFails.Notifications() + maxFails.Notifications());
  EXPECT_EQ(0, minFails.feature.setCalls + maxFails.feature.setCalls);
}

// Refused writes in the order implemented, read-only, writable, per type.
TEST(FeatureModel, WriteChecksRunInOrderAndNotifyOnce) {
  struct Case {
    FeatureFlags flags;
    int integer, boolean, string, enumerated;
  };
  // These flags fail two checks at once, so the result tells which check runs first. For an
  // integer the answer is 2, not implemented, and not 3, read-only.
  FeatureFlags notImplementedReadOnly;
  notImplementedReadOnly.implemented = false;
  notImplementedReadOnly.readOnly = true;
  FeatureFlags readOnlyNotWritable;
  readOnlyNotWritable.readOnly = true;
  readOnlyNotWritable.writable = false;
  FeatureFlags notWritable;
  notWritable.writable = false;
  // Booleans and strings number the same refusals one lower than integers and enumerations, where
  // 1 already stands for a value or index out of range.
  for (const Case& c : {Case{notImplementedReadOnly, 2, 1, 1, 2}, Case{readOnlyNotWritable, 3, 2, 2, 3},
                        Case{notWritable, 4, 3, 3, 4}}) {
    Watched<FakeInteger> i;
    Watched<FakeBoolean> b;
    Watched<FakeString> s;
    Watched<FakeEnumerated> e;
    i.feature.flags = b.feature.flags = s.feature.flags = e.feature.flags = c.flags;
    e.feature.entries = {{L"A"}};
    EXPECT_EQ(c.integer, i.feature.CheckAndSet(1));
    EXPECT_EQ(c.boolean, b.feature.CheckAndSet(true));
    EXPECT_EQ(c.string, s.feature.CheckAndSet(L"x"));
    EXPECT_EQ(c.enumerated, e.feature.CheckAndSet(0));
    EXPECT_EQ(c.enumerated, e.feature.CheckAndSet(std::wstring(L"A")));
    EXPECT_EQ(1, i.Notifications());
    EXPECT_EQ(1, b.Notifications());
    EXPECT_EQ(1, s.Notifications());
    // The write by index and the write by string were each refused, and each notified once.
    EXPECT_EQ(2, e.Notifications());
  }
}

TEST(FeatureModel, ReadChecksNeverCallGetWhenRefusedAndNeverNotify) {
  FeatureFlags notReadable;
  notReadable.readable = false;
  FeatureFlags notImplemented;
  notImplemented.implemented = false;
  struct Case {
    FeatureFlags flags;
    int integer, boolean, string, enumerated;
  };
  // Unreadable is 5 for integers and enumerations but 4 for booleans and strings. An integer's
  // limits are refused by the same flags as its value.
  for (const Case& c : {Case{notImplemented, 2, 1, 1, 2}, Case{notReadable, 5, 4, 4, 5}}) {
    Watched<FakeInteger> i;
    Watched<FakeBoolean> b;
    Watched<FakeString> s;
    Watched<FakeEnumerated> e;
    i.feature.flags = b.feature.flags = s.feature.flags = e.feature.flags = c.flags;
    int64_t iv = 0, imin = 0, imax = 0;
    bool bv = false;
    std::wstring sv;
    int ev = 0;
    EXPECT_EQ(c.integer, i.feature.CheckAndGet(iv));
    EXPECT_EQ(c.integer, i.feature.CheckAndGetMin(imin));
    EXPECT_EQ(c.integer, i.feature.CheckAndGetMax(imax));
    EXPECT_EQ(c.boolean, b.feature.CheckAndGet(bv));
    EXPECT_EQ(c.string, s.feature.CheckAndGet(sv));
    EXPECT_EQ(c.enumerated, e.feature.CheckAndGet(ev));
    EXPECT_EQ(0, i.feature.getCalls + b.feature.getCalls + s.feature.getCalls + e.feature.getCalls);
    EXPECT_EQ(0, i.Notifications() + b.Notifications() + s.Notifications() + e.Notifications());
  }
}

// The counterpart of the refusals above: with default flags the written value comes back and the
// fake's own limits are reported.
TEST(FeatureModel, AcceptedReadsAndWritesReachTheFeature) {
  FakeInteger i;
  EXPECT_EQ(0, i.CheckAndSet(7));
  int64_t v = 0, lo = 0, hi = 0;
  EXPECT_EQ(0, i.CheckAndGet(v));
  EXPECT_EQ(0, i.CheckAndGetMin(lo));
  EXPECT_EQ(0, i.CheckAndGetMax(hi));
  EXPECT_EQ(7, v);
  EXPECT_EQ(-10, lo);
  EXPECT_EQ(10, hi);
  FakeBoolean b;
  bool bv = false;
  EXPECT_EQ(0, b.CheckAndSet(true));
  EXPECT_EQ(0, b.CheckAndGet(bv));
  EXPECT_TRUE(bv);
}

TEST(TStringFeature, MaximumLengthCountsTheTerminatingNull) {
  struct Case {
    int maxLength;
    size_t length;
    int result;
  };
  // A maximum of 8 takes seven characters and refuses eight, and a maximum of 1 takes only the
  // empty string. Zero or less means no limit, so 5000 characters pass.
  for (Case c : {Case{8, 7, 0}, Case{8, 8, 5}, Case{8, 100, 5}, Case{1, 0, 0}, Case{1, 1, 5},
                 Case{0, 5000, 0}, Case{-3, 5000, 0}}) {
    Watched<FakeString> w;
    w.feature.maxLength = c.maxLength;
    std::wstring value(c.length, L'k');
    EXPECT_EQ(c.result, w.feature.CheckAndSet(value)) << c.maxLength << "/" << c.length;
    EXPECT_EQ(c.result == 0 ? 0 : 1, w.Notifications());
    if (c.result == 0) {
      EXPECT_EQ(value, w.feature.value);
    }
  }
}

TEST(TEnumeratedFeature, IndexWritesCheckRangeThenImplementedThenAvailable) {
  struct Case {
    int index;
    int result;
  };
  // With four entries the valid indices are 0 to 3. Entry 3 is neither implemented nor available
  // and gives 7, the answer for not implemented, which shows that this check comes before
  // availability.
  for (Case c : {Case{-1, 1}, Case{4, 1}, Case{0, 0}, Case{1, 7}, Case{2, 6}, Case{3, 7}}) {
    Watched<FakeEnumerated> w;
    w.feature.entries = {{L"Zero"}, {L"One", false, true}, {L"Two", true, false}, {L"Three", false, false}};
    EXPECT_EQ(c.result, w.feature.CheckAndSet(c.index)) << c.index;
    EXPECT_EQ(c.result == 0 ? 0 : 1, w.Notifications()) << c.index;
    EXPECT_EQ(c.result == 0 ? 1u : 0u, w.feature.setIndices.size()) << c.index;
  }
}

TEST(TEnumeratedFeature, StringWritesMatchCaseSensitivelyAndTheFirstMatchWins) {
  struct Case {
    const wchar_t* text;
    int result;
  };
  // The whole text must match: neither another case nor a part of a name is found, and the empty
  // string is no entry. Slow gives 7 although its second entry could be chosen, because the search
  // ends at the first match.
  for (Case c : {Case{L"Fast", 0}, Case{L"fast", 1}, Case{L"Fas", 1}, Case{L"Slow", 7},
                 Case{L"Held", 6}, Case{L"", 1}}) {
    Watched<FakeEnumerated> w;
    // "Slow" and "Held" stand twice; their first entries cannot be chosen.
    w.feature.entries = {{L"Fast"}, {L"Slow", false, true}, {L"Held", true, false}, {L"Slow"}, {L"Held"}};
    EXPECT_EQ(c.result, w.feature.CheckAndSet(std::wstring(c.text))) << c.text;
    EXPECT_EQ(c.result == 0 ? 0 : 1, w.Notifications()) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(std::vector<std::wstring>{c.text}, w.feature.setStrings);
    } else {
      EXPECT_TRUE(w.feature.setStrings.empty());
    }
  }
}

TEST(TEnumeratedFeature, SetFromAvailableAndImplementedChooseTheNthQualifyingEntry) {
  FakeEnumerated e;
  e.entries = {{L"A", true, false}, {L"B", false, false}, {L"C", true, true}, {L"D", true, true},
               {L"E", true, true}};
  // Counting only available entries, number 0 is C at index 2. Three entries qualify, so 5 and -1
  // lie outside and set nothing.
  e.SetFromAvailable(0);
  EXPECT_EQ((std::vector<int>{2}), e.setIndices);
  e.SetFromAvailable(5);
  e.SetFromAvailable(-1);
  EXPECT_EQ(1u, e.setIndices.size());
  // A is implemented though not available and counts here as number 0, so number 1 is C at index 2
  // and number 3 is E at index 4.
  e.SetFromImplmented(1);
  EXPECT_EQ((std::vector<int>{2, 2}), e.setIndices);
  e.SetFromImplmented(3);
  EXPECT_EQ((std::vector<int>{2, 2, 4}), e.setIndices);
}
