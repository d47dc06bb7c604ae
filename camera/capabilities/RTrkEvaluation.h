// Judges whether the head's random-track readout program can express a track
// pattern: every distinct read, dump and (read, dump) combination takes lines
// in the program's loop blocks, and no loop block may exceed 128 lines. The
// block offsets and line counts come from the head's master file.
#ifndef KELVO_PARAMS_RTRKEVALUATION_H
#define KELVO_PARAMS_RTRKEVALUATION_H

#include <cstdint>

#include "RandomTracks.h"

class AcqData;
class TRandomTrackRepeat;

class TRTrkEvaluation {
public:
  enum Result : std::uint32_t {
    Valid = 0,
    MasterFileValuesUnavailable = 1,
    ReadRowsOverflow = 3,   // loop block 1
    PartTwoOverflow = 4,    // loop block 2
    RandomTracksOverflow = 5,  // loop block 3
    BlockTwoOverflow = 6    // loop block 4
  };
  static constexpr std::uint32_t kLoopBlockLines = 128;

  // tracks holds n (start row, end row) pairs; sectionName names the trigger
  // section of the random-track program; frameTransfer selects the
  // frame-transfer blocks (suffix A).
  TRTrkEvaluation(AcqData* acq, void* libraryHandle, const int* tracks, int n, bool isUSB, const char* sectionName,
                  int frameTransfer);
  ~TRTrkEvaluation();
  TRTrkEvaluation(const TRTrkEvaluation&) = delete;
  TRTrkEvaluation& operator=(const TRTrkEvaluation&) = delete;

  std::uint32_t getLastError() const { return mLastError; }
  int getAdjacentReadKinds() const { return mAdjacentReadKinds; }
  const TRandomTrackRepeat* getRepeat() const { return mRepeat; }

private:
  bool readMasterFileValues(AcqData* acq, void* libraryHandle, const char* section);
  void validateUserTracks();

  TTrack* mTracks = nullptr;
  std::int32_t* mDumps = nullptr;
  std::int32_t* mReads = nullptr;
  std::uint32_t mLastError = MasterFileValuesUnavailable;
  std::int32_t mNumTracks = 0;
  std::int32_t mAdjacentReadKinds = 0;
  std::uint32_t mReadRowsOffset = 0;
  std::uint32_t mRTPart2Offset = 0;
  std::uint32_t mRndTrksOffset = 0;
  std::uint32_t mBlock2End = 0;
  std::uint32_t mReadRowsLines = 0;
  std::uint32_t mDumpRowsLines = 0;
  std::uint32_t mRTPart1Lines = 0;
  std::uint32_t mRTPart2Lines = 0;
  std::uint32_t mRndTrksLines = 0;
  TRandomTrackRepeat* mRepeat = nullptr;
  std::int32_t mFrameTransfer = 0;
};

#endif
