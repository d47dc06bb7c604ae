// The distinct row counts of a random-track readout program: read heights
// (tracks), dump heights (rows skipped between tracks) and (read, dump)
// combinations, with a second set of the same stores for the frame-transfer
// form of the program. The program builders add every track and gap, then
// emit the code of each distinct entry once and jump to it for the later
// occurrences; the entries keep the order in which they were added.
//
// A store built for n entries holds at most n - 1. Results: 2 done, 3 not
// added (already there, full, or a dump of 0 rows); the checks whose names
// end in HasBeenAdded answer 3 when they found a pending entry and marked it
// emitted, else 2.
#ifndef KELVO_PATTERN_RANDOMTRACKREPEAT_H
#define KELVO_PATTERN_RANDOMTRACKREPEAT_H

class TRandomTrackRepeat {
public:
  // Entry states.
  static constexpr int kEmitted = 2;
  static constexpr int kPending = 3;
  // Operation results.
  static constexpr int kDone = 2;
  static constexpr int kNotAdded = 3;

  explicit TRandomTrackRepeat(int n);
  ~TRandomTrackRepeat();
  TRandomTrackRepeat(const TRandomTrackRepeat&) = delete;
  TRandomTrackRepeat& operator=(const TRandomTrackRepeat&) = delete;

  int InitializeRTFunctionality(int n);
  void CreateStructures(int n);
  void DeleteStructures();

  int GetNumberOfReads() const { return mReads; }
  int GetNumberOfDumps() const { return mDumps; }
  int GetNumberOfCombinations() const { return mCombinations; }
  int GetNumberOfFTReads() const { return mFTReads; }
  int GetNumberOfFTDumps() const { return mFTDumps; }
  int GetNumberOfFTCombinations() const { return mFTCombinations; }

  int AddReadToStore(int v);
  int AddDumpToStore(int v);
  int AddToCombinationStore(int r, int d);
  void ResetReadStore();
  void ResetDumpStore();
  void ResetCombination();
  int CheckThisReadValueHasBeenAdded(int v);
  int CheckThisDumpValueHasBeenAdded(int v);
  int CheckThisCombinationHasBeenAdded(int r, int d);
  int FindIndexOfReadLine(int v) const;
  int FindIndexOfDumpLine(int v) const;
  // Every combination gets first length a (a - 2 with f, a - 1 without, when
  // its dump is 0) and second length b.
  int UpdateToCombinationStore(int a, int b, bool f);
  // The first (f) or second lengths of the combinations before (r, d); of
  // all of them when (r, d) is not stored.
  int FindIndexOfCombination(int r, int d, bool f) const;
  // 1 when k is not a stored combination; else its pair and 0.
  int GetCombinationValues(int k, int* r, int* d) const;

  int AddFTReadToStore(int v);
  int AddFTDumpToStore(int v);
  int AddToFTCombinationStore(int r, int d);
  void ResetFTReadStore();
  void ResetFTDumpStore();
  void ResetFTCombination();
  int CheckThisFTReadValueHasBeenAdded(int v);
  int CheckThisFTDumpValueHasBeenAdded(int v);
  int CheckThisFTCombinationHasBeenAdded(int r, int d);
  int FindIndexOfFTReadLine(int v) const;
  int FindIndexOfFTDumpLine(int v) const;
  int UpdateToFTCombinationStore(int a, int b, bool f);
  // As FindIndexOfCombination over the frame-transfer combinations, plus the
  // chosen lengths of every plain combination but the first.
  int FindIndexOfFTCombination(int r, int d, bool f) const;
  int GetFTCombinationValues(int k, int* r, int* d) const;

  // Advances *i over the following positions (below n) whose read and dump
  // equal those at *i; answers how many it passed.
  static int FindRepeatCount(const int* reads, const int* dumps, int* i, int n);

  struct Value {
    int value;
    int state;
  };
  struct Combination {
    int read;
    int dump;
    int state;
    int firstLength;
    int secondLength;
  };

private:
  int mReads = 0, mDumps = 0, mCombinations = 0;
  int mFTReads = 0, mFTDumps = 0, mFTCombinations = 0;
  int mCapacity = 0;
  Value* mReadStore = nullptr;
  Value* mDumpStore = nullptr;
  Combination* mCombinationStore = nullptr;
  Value* mFTReadStore = nullptr;
  Value* mFTDumpStore = nullptr;
  Combination* mFTCombinationStore = nullptr;
};

#endif
