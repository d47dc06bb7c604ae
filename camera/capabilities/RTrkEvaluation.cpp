/*
 * Reduces a track list to the rows dumped and read between tracks, and counts how many lines those
 * need in four loop blocks. The constructor does all the work: it reads block offsets and sizes
 * through TMasterFileParser, feeds each dump and read to TRandomTrackRepeat, then has
 * validateUserTracks multiply the distinct counts by the lines each costs. The outcome is left in
 * mLastError.
 */
#include "RTrkEvaluation.h"

#include <algorithm>
#include <set>

#include "AcqData.h"
#include "MasterFileParser.h"
#include "RandomTrackRepeat.h"

TRTrkEvaluation::TRTrkEvaluation(AcqData* acq, void* libraryHandle, const int* tracks, int n, bool isUSB,
                                 const char* sectionName, int frameTransfer)
    : mFrameTransfer(frameTransfer) {
  // Either early return leaves mLastError at MasterFileValuesUnavailable and mRepeat null, so
  // callers must check the error before using getRepeat.
  if (acq == nullptr || tracks == nullptr || n < 1 || sectionName == nullptr) return;
  if (!readMasterFileValues(acq, libraryHandle, sectionName)) return;

  mNumTracks = n;
  mTracks = new TTrack[n];
  for (int i = 0; i < n; ++i) mTracks[i] = {tracks[2 * i], tracks[2 * i + 1]};
  mDumps = new std::int32_t[n]();
  mReads = new std::int32_t[n]();
  mRepeat = new TRandomTrackRepeat(isUSB ? acq->no_vertical_pixels : acq->no_vertical_pixels / 2);

  // Entry i pairs the gap after track i with the height of track i + 1; the first track's height
  // is not recorded. Tracks 1-10 and 21-25 give a dump of 21 - 10 - 1 = 10 and a read of 25 - 21 +
  // 1 = 5.
  for (int i = 0; i + 1 < n; ++i) {
    mDumps[i] = mTracks[i + 1].StartRow - mTracks[i].EndRow - 1;
    mRepeat->AddDumpToStore(mDumps[i]);
    if (mFrameTransfer) mRepeat->AddFTDumpToStore(mDumps[i]);
    mReads[i] = mTracks[i + 1].EndRow - mTracks[i + 1].StartRow + 1;
    mRepeat->AddReadToStore(mReads[i]);
    mRepeat->AddToCombinationStore(mReads[i], mDumps[i]);
    if (mFrameTransfer) {
      mRepeat->AddFTReadToStore(mReads[i]);
      mRepeat->AddToFTCombinationStore(mReads[i], mDumps[i]);
    }
  }
  mDumps[n - 1] = 0;

  // Heights read straight after the previous track, with no row dumped.
  std::set<int> adjacent;
  for (int i = 0; i + 1 < n; ++i)
    if (mDumps[i] == 0 && mReads[i] >= 1 && mReads[i] <= acq->no_vertical_pixels) adjacent.insert(mReads[i]);
  mAdjacentReadKinds = static_cast<std::int32_t>(adjacent.size()) * (mFrameTransfer ? 2 : 1);

  validateUserTracks();
}

TRTrkEvaluation::~TRTrkEvaluation() {
  delete[] mTracks;
  delete[] mDumps;
  delete[] mReads;
  delete mRepeat;
}

bool TRTrkEvaluation::readMasterFileValues(AcqData* acq, void* libraryHandle, const char* section) {
  // The block queries answer only when the section list was read.
  TMasterFileParser parser(acq->mMasterFile != nullptr ? acq->mMasterFile : "", acq->mDetectorINI, libraryHandle,
                           true);
  if (parser.GetSetupCode() != 0) return false;
  const bool ft = mFrameTransfer != 0;
  int value = 0;
  // Negative values are refused before the cast, which would otherwise turn them into huge
  // unsigned offsets.
  auto offset = [&](int loopBlock, const char* block, std::uint32_t& out) {
    if (parser.GetBlockOffset(section, loopBlock, block, &value) != 0 || value < 0) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  };
  auto lines = [&](int loopBlock, const char* block, std::uint32_t& out) {
    if (parser.GetNumberLinesInBlock(section, loopBlock, block, &value) != 0 || value < 0) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  };
  std::uint32_t block2Offset = 0, block2Lines = 0;
  // Evaluation stops at the first value that cannot be read. For blocks 1 to 3 frame transfer
  // changes only the offset's block name, while for block 4 it also changes the line count's.
  if (!offset(1, ft ? "READROWSA" : "READROWS", mReadRowsOffset) || !lines(1, "READROWS", mReadRowsLines) ||
      !lines(1, "DUMPROWS", mDumpRowsLines) || !offset(2, ft ? "RTPART2RA" : "RTPART2R", mRTPart2Offset) ||
      !lines(2, "RTPART1", mRTPart1Lines) || !lines(2, "RTPART2R", mRTPart2Lines) ||
      !offset(3, ft ? "RNDTRKSA" : "RNDTRKS", mRndTrksOffset) || !lines(3, "RNDTRKS", mRndTrksLines) ||
      !offset(4, ft ? "BLOCK2A" : "BLOCK2", block2Offset) || !lines(4, ft ? "BLOCK2A" : "BLOCK2", block2Lines))
    return false;
  mBlock2End = block2Offset + block2Lines - 1;
  return true;
}

void TRTrkEvaluation::validateUserTracks() {
  mLastError = Valid;
  const std::uint32_t reads = static_cast<std::uint32_t>(mRepeat->GetNumberOfReads() + mRepeat->GetNumberOfFTReads());
  const std::uint32_t dumps = static_cast<std::uint32_t>(mRepeat->GetNumberOfDumps() + mRepeat->GetNumberOfFTDumps());
  const std::uint32_t combinations =
      static_cast<std::uint32_t>(mRepeat->GetNumberOfCombinations() + mRepeat->GetNumberOfFTCombinations());

  if (mReadRowsOffset + mReadRowsLines * reads + mDumpRowsLines * dumps > kLoopBlockLines) {
    mLastError = ReadRowsOverflow;
    return;
  }
  // Each distinct height read without a dump saves one line. Signed 64-bit arithmetic keeps the
  // subtraction from wrapping.
  const long long partTwo = static_cast<long long>(mRTPart2Offset) + static_cast<long long>(mRTPart2Lines) * combinations -
                            mAdjacentReadKinds;
  if (partTwo >= static_cast<long long>(kLoopBlockLines) + 1) {
    mLastError = PartTwoOverflow;
    return;
  }
  if (mRndTrksLines * combinations + mRndTrksOffset > kLoopBlockLines) mLastError = RandomTracksOverflow;

  // Each run of equal (read, dump) entries takes one line of loop block 4.
  std::uint32_t runs = 0;
  for (int i = 0; i + 1 < mNumTracks; ++i) {
    // The index is passed by address so the call can move it along the run. The length is
    // mNumTracks - 1 because the last track has no following pair.
    TRandomTrackRepeat::FindRepeatCount(mReads, mDumps, &i, mNumTracks - 1);
    runs += mFrameTransfer ? 2 : 1;
  }
  if (runs + mBlock2End >= kLoopBlockLines + 1) mLastError = BlockTwoOverflow;
}
