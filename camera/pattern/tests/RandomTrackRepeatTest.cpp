// The random-track repeat stores: distinct entries in insertion order, their
// emitted states, offsets of shared code and runs of equal tracks.
#include <gtest/gtest.h>

#include "RandomTrackRepeat.h"

namespace {

// These shorten the two results the Add methods give back: kDone when an entry was stored,
// kNotAdded when it was refused.
constexpr int kDone = TRandomTrackRepeat::kDone;
constexpr int kNotAdded = TRandomTrackRepeat::kNotAdded;

}  // namespace

// The four single-value stores share one signature for adding and one for counting, so a table of
// member pointers puts the same sequence through each of them. Every row starts with a fresh
// store, which keeps the counts independent.
TEST(RandomTrackRepeat, AddsRefuseDuplicatesZeroDumpsAndTheLastEntry) {
  struct Case {
    const char* what;
    int (TRandomTrackRepeat::*add)(int);
    int (TRandomTrackRepeat::*count)() const;
  } const cases[] = {
      {"reads", &TRandomTrackRepeat::AddReadToStore, &TRandomTrackRepeat::GetNumberOfReads},
      {"dumps", &TRandomTrackRepeat::AddDumpToStore, &TRandomTrackRepeat::GetNumberOfDumps},
      {"ft reads", &TRandomTrackRepeat::AddFTReadToStore, &TRandomTrackRepeat::GetNumberOfFTReads},
      {"ft dumps", &TRandomTrackRepeat::AddFTDumpToStore, &TRandomTrackRepeat::GetNumberOfFTDumps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRandomTrackRepeat store(4);
    // With capacity 4, 7 takes the first place, its repeat takes none, and 5 and 9 fill the
    // remaining two. The value 11 is new, so only the lack of room can refuse it, and the count
    // stays at 3.
    EXPECT_EQ((store.*c.add)(7), kDone);
    EXPECT_EQ((store.*c.add)(7), kNotAdded) << "a duplicate";
    EXPECT_EQ((store.*c.add)(5), kDone);
    EXPECT_EQ((store.*c.add)(9), kDone);
    EXPECT_EQ((store.*c.add)(11), kNotAdded) << "capacity 4 holds 3";
    EXPECT_EQ((store.*c.count)(), 3);
  }
  TRandomTrackRepeat store(4);
  // The store is empty here, so neither a duplicate nor a lack of room can explain the refusal: it
  // is the value 0 itself.
  EXPECT_EQ(store.AddDumpToStore(0), kNotAdded);
  EXPECT_EQ(store.AddFTDumpToStore(0), kNotAdded);
  EXPECT_EQ(store.GetNumberOfDumps() + store.GetNumberOfFTDumps(), 0);
  EXPECT_EQ(store.AddReadToStore(0), kDone) << "a read of 0 rows is stored";

  // Capacity 3 holds two pairs. (10, 0) and (10, 5) share their first value, so a pair is a
  // duplicate only when both values match.
  TRandomTrackRepeat pairs(3);
  EXPECT_EQ(pairs.AddToCombinationStore(10, 0), kDone) << "a pair with no dump is stored";
  EXPECT_EQ(pairs.AddToCombinationStore(10, 0), kNotAdded);
  EXPECT_EQ(pairs.AddToCombinationStore(10, 5), kDone);
  EXPECT_EQ(pairs.AddToCombinationStore(5, 10), kNotAdded) << "full";
  EXPECT_EQ(pairs.GetNumberOfCombinations(), 2);
  EXPECT_EQ(pairs.GetNumberOfFTCombinations(), 0);

  // One place fewer than the capacity leaves none for 1; a capacity of 0 or below must also give a
  // store that can be built, queried and destroyed.
  for (int n : {1, 0, -5}) {
    TRandomTrackRepeat none(n);
    EXPECT_EQ(none.AddReadToStore(1), kNotAdded);
    EXPECT_EQ(none.AddToFTCombinationStore(1, 1), kNotAdded);
    EXPECT_EQ(none.GetNumberOfReads(), 0);
  }
}

TEST(RandomTrackRepeat, EntriesKeepTheirInsertionOrder) {
  TRandomTrackRepeat store(10);
  // The second 10 is refused and uses no index, which is why 20 is found at 2 and not at 3.
  for (int v : {30, 10, 20, 10}) store.AddReadToStore(v);
  for (int v : {8, 3}) store.AddFTDumpToStore(v);
  EXPECT_EQ(store.FindIndexOfReadLine(30), 0);
  EXPECT_EQ(store.FindIndexOfReadLine(10), 1);
  EXPECT_EQ(store.FindIndexOfReadLine(20), 2);
  EXPECT_EQ(store.FindIndexOfReadLine(99), -1);
  EXPECT_EQ(store.FindIndexOfDumpLine(8), -1) << "the plain dumps are empty";
  EXPECT_EQ(store.FindIndexOfFTDumpLine(3), 1);

  store.AddToCombinationStore(5, 9);
  store.AddToCombinationStore(1, 2);
  int r = 0, d = 0;
  // The getters return 0 when the index holds a pair and 1 when it is out of range. With two
  // pairs, index 2 is already one too far.
  EXPECT_EQ(store.GetCombinationValues(1, &r, &d), 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(store.GetCombinationValues(2, &r, &d), 1);
  EXPECT_EQ(store.GetCombinationValues(-1, &r, &d), 1);
  EXPECT_EQ(store.GetFTCombinationValues(0, &r, &d), 1);
}

// A check returns 3 the first time it finds an entry and marks it; afterwards it returns 2, the
// same result as for an absent value.
TEST(RandomTrackRepeat, ChecksMarkTheFirstOccurrenceUntilTheNextReset) {
  TRandomTrackRepeat store(10);
  store.AddReadToStore(4);
  store.AddDumpToStore(6);
  store.AddToCombinationStore(4, 6);
  EXPECT_EQ(store.CheckThisReadValueHasBeenAdded(4), 3);
  EXPECT_EQ(store.CheckThisReadValueHasBeenAdded(4), 2);
  EXPECT_EQ(store.CheckThisReadValueHasBeenAdded(5), 2) << "absent";
  EXPECT_EQ(store.CheckThisDumpValueHasBeenAdded(6), 3);
  EXPECT_EQ(store.CheckThisCombinationHasBeenAdded(4, 6), 3);
  EXPECT_EQ(store.CheckThisCombinationHasBeenAdded(4, 6), 2);
  EXPECT_EQ(store.CheckThisFTReadValueHasBeenAdded(4), 2) << "the frame-transfer stores are apart";
  // A reset clears the marks but keeps the entries: 4 is found again without being added again.
  store.ResetReadStore();
  EXPECT_EQ(store.CheckThisReadValueHasBeenAdded(4), 3);
  EXPECT_EQ(store.CheckThisDumpValueHasBeenAdded(6), 2) << "only the read store was reset";
  store.ResetDumpStore();
  store.ResetCombination();
  EXPECT_EQ(store.CheckThisDumpValueHasBeenAdded(6), 3);
  EXPECT_EQ(store.CheckThisCombinationHasBeenAdded(4, 6), 3);
}

TEST(RandomTrackRepeat, CombinationOffsetsSumTheLengthsBefore) {
  TRandomTrackRepeat store(10);
  store.AddToCombinationStore(10, 0);
  store.AddToCombinationStore(5, 10);
  store.AddToCombinationStore(3, 4);
  // The arguments are the first length, the second length and the flag that shortens an entry
  // without a dump by 2 instead of 1.
  EXPECT_EQ(store.UpdateToCombinationStore(10, 7, true), 2);
  // First lengths 8 (no dump), 10, 10; second lengths 7 each.
  EXPECT_EQ(store.FindIndexOfCombination(10, 0, true), 0);
  EXPECT_EQ(store.FindIndexOfCombination(5, 10, true), 8);
  // The lengths of the two entries before it add up: 8 + 10 = 18. Passing false sums the second
  // lengths instead, 7 + 7 = 14.
  EXPECT_EQ(store.FindIndexOfCombination(3, 4, true), 18);
  EXPECT_EQ(store.FindIndexOfCombination(3, 4, false), 14);
  EXPECT_EQ(store.FindIndexOfCombination(99, 99, true), 28) << "absent: all entries";
  store.UpdateToCombinationStore(10, 7, false);
  EXPECT_EQ(store.FindIndexOfCombination(5, 10, true), 9) << "a - 1 without the flag";

  store.AddToFTCombinationStore(5, 10);
  store.AddToFTCombinationStore(3, 4);
  store.UpdateToFTCombinationStore(6, 2, true);
  // Frame-transfer lengths before the match, then every plain entry but the
  // first (10 + 10 first lengths, 7 + 7 second lengths).
  EXPECT_EQ(store.FindIndexOfFTCombination(5, 10, true), 20);
  // The 6 is the first length of the one frame-transfer entry before this pair.
  EXPECT_EQ(store.FindIndexOfFTCombination(3, 4, true), 6 + 20);
  EXPECT_EQ(store.FindIndexOfFTCombination(3, 4, false), 2 + 14);
}

// The index is both input and output: it moves to the last track of the run, and the result is the
// number of steps taken, so end minus start equals passed in each case.
TEST(RandomTrackRepeat, RepeatCountMergesRunsOfEqualTracks) {
  const int reads[] = {1, 2, 3, 5, 5, 5, 5, 9};
  const int dumps[] = {1, 2, 3, 7, 7, 7, 8, 9};
  struct Case {
    int start, n, passed, end;
  } const cases[] = {
      {3, 8, 2, 5},  // equal at 3, 4, 5; 6 differs in its dump
      {0, 8, 0, 0},  // the next differs
      {3, 5, 1, 4},  // n ends the run
      {7, 8, 0, 7},  // the last position
      {8, 8, 0, 8},  // beyond
      {-1, 8, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    int i = c.start;
    EXPECT_EQ(TRandomTrackRepeat::FindRepeatCount(reads, dumps, &i, c.n), c.passed);
    EXPECT_EQ(i, c.end);
  }
  // A missing array must yield 0 without being read.
  int i = 0;
  EXPECT_EQ(TRandomTrackRepeat::FindRepeatCount(nullptr, dumps, &i, 8), 0);
}
