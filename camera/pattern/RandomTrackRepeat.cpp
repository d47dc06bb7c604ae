/*
 * Collects distinct row counts and (read, dump) pairs in fixed-size arrays, tracks which of them
 * have been emitted, and works out where the code of a pair starts. The class methods are thin
 * wrappers that hand one store and its counter to the shared helpers, so a change in a helper
 * reaches the plain and the frame-transfer set alike. Entries are added first, then lengths are
 * written to the stored pairs, and only then do the offset sums mean anything. The sets share the
 * capacity but are otherwise independent, except that frame-transfer offsets also add up plain
 * lengths.
 */
#include "RandomTrackRepeat.h"

namespace {

using Value = TRandomTrackRepeat::Value;
using Combination = TRandomTrackRepeat::Combination;

// One slot stays unused: with capacity 4 a store is full at three entries, and with capacity 1 or
// less it is full while still empty.
bool Full(int count, int capacity) { return count >= capacity - 1; }

// Appends at the end, so an index once given out stays valid. With capacity 4, adding 5, 7, 5
// answers 2, 2, 3 and leaves two entries; the refused duplicate does not touch the state of the
// first 5.
int AddValue(Value* store, int& count, int capacity, int v) {
  if (store == nullptr || Full(count, capacity)) return TRandomTrackRepeat::kNotAdded;
  for (int i = 0; i < count; ++i)
    if (store[i].value == v) return TRandomTrackRepeat::kNotAdded;
  store[count++] = {v, TRandomTrackRepeat::kPending};
  return TRandomTrackRepeat::kDone;
}

int AddPair(Combination* store, int& count, int capacity, int r, int d) {
  if (store == nullptr || Full(count, capacity)) return TRandomTrackRepeat::kNotAdded;
  for (int i = 0; i < count; ++i)
    if (store[i].read == r && store[i].dump == d) return TRandomTrackRepeat::kNotAdded;
  store[count++] = {r, d, TRandomTrackRepeat::kPending, 0, 0};
  return TRandomTrackRepeat::kDone;
}

template <typename Entry>
void Reset(Entry* store, int count) {
  for (int i = 0; i < count; ++i) store[i].state = TRandomTrackRepeat::kPending;
}

// Marks every pending entry that matches as emitted.
template <typename Entry, typename Match>
int Check(Entry* store, int count, Match match) {
  // This answer covers both an entry marked by an earlier call and a value that was never stored,
  // so the caller cannot tell the two apart from it.
  int result = TRandomTrackRepeat::kEmitted;
  for (int i = 0; i < count; ++i) {
    if (match(store[i]) && store[i].state == TRandomTrackRepeat::kPending) {
      store[i].state = TRandomTrackRepeat::kEmitted;
      result = TRandomTrackRepeat::kPending;
    }
  }
  return result;
}

int IndexOf(const Value* store, int count, int v) {
  for (int i = 0; i < count; ++i)
    if (store[i].value == v) return i;
  return -1;
}

// Overwrites the lengths of the pairs stored so far; a pair added later keeps lengths of 0 until
// the next call. With a = 10, a pair that has a dump gets 10, while one with dump 0 gets 8 if f is
// set and 9 if not.
int Update(Combination* store, int count, int a, int b, bool f) {
  for (int i = 0; i < count; ++i) {
    store[i].firstLength = store[i].dump != 0 ? a : (f ? a - 2 : a - 1);
    store[i].secondLength = b;
  }
  return TRandomTrackRepeat::kDone;
}

int Length(const Combination& c, bool f) { return f ? c.firstLength : c.secondLength; }

// Stops before adding the matching pair, so the sum is that pair's start relative to the first.
// For first lengths 10, 9, 10 the third pair answers 19 and the first 0.
int LengthsBefore(const Combination* store, int count, int r, int d, bool f) {
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    if (store[i].read == r && store[i].dump == d) break;
    sum += Length(store[i], f);
  }
  return sum;
}

// k counts from 0. Either output may be null when the caller wants just the other, and both are
// left alone when k is out of range.
int ValuesOf(const Combination* store, int count, int k, int* r, int* d) {
  if (k < 0 || k >= count) return 1;
  if (r != nullptr) *r = store[k].read;
  if (d != nullptr) *d = store[k].dump;
  return 0;
}

}  // namespace

TRandomTrackRepeat::TRandomTrackRepeat(int n) { InitializeRTFunctionality(n); }

TRandomTrackRepeat::~TRandomTrackRepeat() { DeleteStructures(); }

// The capacity that the add methods check is recorded here and not in CreateStructures, so a
// change of size has to come through this method. It also discards all stored entries.
int TRandomTrackRepeat::InitializeRTFunctionality(int n) {
  CreateStructures(n);
  mCapacity = n;
  return 0;
}

void TRandomTrackRepeat::CreateStructures(int n) {
  DeleteStructures();
  // A capacity of 1 or less holds nothing; one entry keeps the pointers set.
  const int entries = n > 1 ? n : 1;
  mReadStore = new Value[entries]();
  mDumpStore = new Value[entries]();
  mCombinationStore = new Combination[entries]();
  mFTReadStore = new Value[entries]();
  mFTDumpStore = new Value[entries]();
  mFTCombinationStore = new Combination[entries]();
}

// Clearing the pointers makes a second call harmless, and the zero counts keep the loops of the
// helpers away from the null stores. Adding after this answers kNotAdded until the stores are
// created again.
void TRandomTrackRepeat::DeleteStructures() {
  delete[] mReadStore;
  delete[] mDumpStore;
  delete[] mCombinationStore;
  delete[] mFTReadStore;
  delete[] mFTDumpStore;
  delete[] mFTCombinationStore;
  mReadStore = mDumpStore = mFTReadStore = mFTDumpStore = nullptr;
  mCombinationStore = mFTCombinationStore = nullptr;
  mReads = mDumps = mCombinations = 0;
  mFTReads = mFTDumps = mFTCombinations = 0;
}

int TRandomTrackRepeat::AddReadToStore(int v) { return AddValue(mReadStore, mReads, mCapacity, v); }
int TRandomTrackRepeat::AddDumpToStore(int v) {
  // Adjacent tracks skip no rows: there is no dump code to emit.
  if (v == 0) return kNotAdded;
  return AddValue(mDumpStore, mDumps, mCapacity, v);
}
// Unlike the dump store, this one accepts a dump of 0, because such a pair still has a read and a
// length of its own.
int TRandomTrackRepeat::AddToCombinationStore(int r, int d) {
  return AddPair(mCombinationStore, mCombinations, mCapacity, r, d);
}
void TRandomTrackRepeat::ResetReadStore() { Reset(mReadStore, mReads); }
void TRandomTrackRepeat::ResetDumpStore() { Reset(mDumpStore, mDumps); }
void TRandomTrackRepeat::ResetCombination() { Reset(mCombinationStore, mCombinations); }
int TRandomTrackRepeat::CheckThisReadValueHasBeenAdded(int v) {
  return Check(mReadStore, mReads, [v](const Value& e) { return e.value == v; });
}
int TRandomTrackRepeat::CheckThisDumpValueHasBeenAdded(int v) {
  return Check(mDumpStore, mDumps, [v](const Value& e) { return e.value == v; });
}
int TRandomTrackRepeat::CheckThisCombinationHasBeenAdded(int r, int d) {
  return Check(mCombinationStore, mCombinations, [r, d](const Combination& e) { return e.read == r && e.dump == d; });
}
int TRandomTrackRepeat::FindIndexOfReadLine(int v) const { return IndexOf(mReadStore, mReads, v); }
int TRandomTrackRepeat::FindIndexOfDumpLine(int v) const { return IndexOf(mDumpStore, mDumps, v); }
int TRandomTrackRepeat::UpdateToCombinationStore(int a, int b, bool f) {
  return Update(mCombinationStore, mCombinations, a, b, f);
}
int TRandomTrackRepeat::FindIndexOfCombination(int r, int d, bool f) const {
  return LengthsBefore(mCombinationStore, mCombinations, r, d, f);
}
int TRandomTrackRepeat::GetCombinationValues(int k, int* r, int* d) const {
  return ValuesOf(mCombinationStore, mCombinations, k, r, d);
}

int TRandomTrackRepeat::AddFTReadToStore(int v) { return AddValue(mFTReadStore, mFTReads, mCapacity, v); }
int TRandomTrackRepeat::AddFTDumpToStore(int v) {
  if (v == 0) return kNotAdded;
  return AddValue(mFTDumpStore, mFTDumps, mCapacity, v);
}
int TRandomTrackRepeat::AddToFTCombinationStore(int r, int d) {
  return AddPair(mFTCombinationStore, mFTCombinations, mCapacity, r, d);
}
void TRandomTrackRepeat::ResetFTReadStore() { Reset(mFTReadStore, mFTReads); }
void TRandomTrackRepeat::ResetFTDumpStore() { Reset(mFTDumpStore, mFTDumps); }
void TRandomTrackRepeat::ResetFTCombination() { Reset(mFTCombinationStore, mFTCombinations); }
int TRandomTrackRepeat::CheckThisFTReadValueHasBeenAdded(int v) {
  return Check(mFTReadStore, mFTReads, [v](const Value& e) { return e.value == v; });
}
int TRandomTrackRepeat::CheckThisFTDumpValueHasBeenAdded(int v) {
  return Check(mFTDumpStore, mFTDumps, [v](const Value& e) { return e.value == v; });
}
int TRandomTrackRepeat::CheckThisFTCombinationHasBeenAdded(int r, int d) {
  return Check(mFTCombinationStore, mFTCombinations,
               [r, d](const Combination& e) { return e.read == r && e.dump == d; });
}
int TRandomTrackRepeat::FindIndexOfFTReadLine(int v) const { return IndexOf(mFTReadStore, mFTReads, v); }
int TRandomTrackRepeat::FindIndexOfFTDumpLine(int v) const { return IndexOf(mFTDumpStore, mFTDumps, v); }
int TRandomTrackRepeat::UpdateToFTCombinationStore(int a, int b, bool f) {
  return Update(mFTCombinationStore, mFTCombinations, a, b, f);
}
int TRandomTrackRepeat::FindIndexOfFTCombination(int r, int d, bool f) const {
  // With plain first lengths 10, 9, 10 the loop below adds 19; if the frame-transfer pairs before
  // this one sum to 8, the answer is 27. Both combination stores therefore need their lengths
  // updated beforehand.
  int sum = LengthsBefore(mFTCombinationStore, mFTCombinations, r, d, f);
  // The frame-transfer code follows the plain code of every combination but
  // the first.
  for (int i = 1; i < mCombinations; ++i) sum += Length(mCombinationStore[i], f);
  return sum;
}
int TRandomTrackRepeat::GetFTCombinationValues(int k, int* r, int* d) const {
  return ValuesOf(mFTCombinationStore, mFTCombinations, k, r, d);
}

// Leaves *i on the last position of the run, not behind it, so a calling loop still has to step
// on. With reads 5, 5, 5, dumps 1, 1, 3 and *i = 0, it answers 1 and *i becomes 1.
int TRandomTrackRepeat::FindRepeatCount(const int* reads, const int* dumps, int* i, int n) {
  if (reads == nullptr || dumps == nullptr || i == nullptr) return 0;
  const int start = *i;
  if (start < 0 || start >= n) return 0;
  int passed = 0;
  while (*i + 1 < n && reads[*i + 1] == reads[start] && dumps[*i + 1] == dumps[start]) {
    ++*i;
    ++passed;
  }
  return passed;
}
