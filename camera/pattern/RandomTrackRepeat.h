// The distinct row counts of a random-track pattern: reads (track heights),
// dumps (rows skipped between tracks) and (read, dump) combinations, each
// also for the frame-transfer form. Each store keeps at most height - 1
// distinct entries.
#ifndef KELVO_PATTERN_RANDOMTRACKREPEAT_H
#define KELVO_PATTERN_RANDOMTRACKREPEAT_H

#include <set>
#include <utility>

class TRandomTrackRepeat {
public:
  explicit TRandomTrackRepeat(int height);

  void AddReadToStore(int read) { add(mReads, read); }
  void AddDumpToStore(int dump) { add(mDumps, dump); }
  void AddToCombinationStore(int read, int dump) { add(mCombinations, std::make_pair(read, dump)); }
  void AddFTReadToStore(int read) { add(mFTReads, read); }
  void AddFTDumpToStore(int dump) { add(mFTDumps, dump); }
  void AddToFTCombinationStore(int read, int dump) { add(mFTCombinations, std::make_pair(read, dump)); }

  int GetNumberOfReads() const { return static_cast<int>(mReads.size()); }
  int GetNumberOfDumps() const { return static_cast<int>(mDumps.size()); }
  int GetNumberOfCombinations() const { return static_cast<int>(mCombinations.size()); }
  int GetNumberOfFTReads() const { return static_cast<int>(mFTReads.size()); }
  int GetNumberOfFTDumps() const { return static_cast<int>(mFTDumps.size()); }
  int GetNumberOfFTCombinations() const { return static_cast<int>(mFTCombinations.size()); }

  // Advances index over the following entries (below n) whose read and dump
  // equal those at index; answers how many it passed.
  static int FindRepeatCount(const int* reads, const int* dumps, int* index, int n);

private:
  template <typename Set, typename Value>
  void add(Set& store, const Value& value) {
    if (static_cast<int>(store.size()) < mRoom) store.insert(value);
  }

  int mRoom;
  std::set<int> mReads, mDumps, mFTReads, mFTDumps;
  std::set<std::pair<int, int>> mCombinations, mFTCombinations;
};

#endif
