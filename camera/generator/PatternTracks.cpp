// Track, crop and register geometry of the settings: the random-track and
// multi-track-scan rectangles, the read and dump heights of random tracks
// with their repeat store, the register-pack block sizes and the counts of
// the isolated crop mode. Their results are values of loop-count names.
#include <algorithm>

#include "AcqData.h"
#include "PatternGenerator.h"
#include "RandomTrackRepeat.h"
#include "TrackGeometry.h"

namespace {

// Null stands for both an empty list and a missing array, so callers need only one test before
// they use the pointer.
const TSubImage* FirstSubImage(const AcqData& acq) {
  return acq.no_subimages > 0 && acq.sub_images != nullptr ? acq.sub_images : nullptr;
}

int Binning(int bin) { return bin > 1 ? bin : 1; }

// The rows of a sub-image read with the given vertical binning: none with
// a binning of 0, which bins no rows into a line.
long long BinnedRows(long long rows, int verticalBin) { return verticalBin == 0 ? 0 : rows / Binning(verticalBin); }

}  // namespace

// Nulling each pointer after its delete[] makes a second call harmless. The counts drop to 0
// together with the arrays, so no loop can run over freed entries.
void TPatternGenerator::ReleaseTracks() {
  delete[] mRandomTracks;
  mRandomTracks = nullptr;
  mRandomTrackCount = 0;
  delete[] mMultiTrackScanTracks;
  mMultiTrackScanTracks = nullptr;
  mMultiTrackScanCount = 0;
  delete[] mReadRows;
  delete[] mDumpRows;
  mReadRows = mDumpRows = nullptr;
  mRowArraySize = 0;
}

void TPatternGenerator::ConfigureRandomTrack(AcqData& acq) {
  // Returning before the delete keeps the rectangles of an earlier call.
  if (!acq.mbRandomTrackAvailable) return;
  delete[] mRandomTracks;
  mRandomTracks = nullptr;
  mRandomTrackCount = 0;

  // An evenly spaced multi-track is rewritten here as random tracks. The rows not covered by
  // tracks are shared out as gaps, with half a gap and half the remainder placed below the first
  // track. With mR 100, height 10, 4 tracks and offset 0, free is 60, g is 15 and r is 0, so the
  // tracks are rows 8-17, 33-42, 58-67 and 83-92.
  if (mReadMode == 1 && acq.multitrack_tracks > 1) {
    const long long h = acq.track_height;
    const long long n = acq.multitrack_tracks;
    const long long free = static_cast<long long>(mR) - h * n;
    const long long g = free / n;
    const long long r = free % n;
    // Without the new-generation controller a gap under one row leaves read mode 1 in place and no
    // random tracks.
    if (mNewGenerationController || g >= 1) {
      mReadMode = 2;
      mRandomTrackCount = static_cast<int>(n);
      mRandomTracks = new TSubImage[n];
      for (long long i = 0; i < n; ++i) {
        const long long bottom = acq.track_offset + r / 2 + g / 2 + 1 + (g + h) * i;
        mRandomTracks[i] = {acq.MultiTrackHStart, static_cast<int>(bottom + h - 1), acq.MultiTrackHEnd,
                            static_cast<int>(bottom), static_cast<int>(h), acq.MultiTrackHBin};
      }
    }
  } else if (mReadMode == 2 && acq.RandomTrack.noTracks > 0 && acq.RandomTrack.Tracks != nullptr) {
    mRandomTrackCount = acq.RandomTrack.noTracks;
    mRandomTracks = new TSubImage[mRandomTrackCount];
    // The tracks are copied into an array this object owns, since ReleaseTracks and the next call
    // delete it.
    std::copy(acq.RandomTrack.Tracks, acq.RandomTrack.Tracks + mRandomTrackCount, mRandomTracks);
  }
  // The first track's horizontal binning stands for the whole set.
  if (mReadMode == 2 && mRandomTrackCount > 0) mRandomTrackHBin = mRandomTracks[0].horizontal_bin;
}

void TPatternGenerator::ConfigureMultiTrackScan(AcqData& acq) {
  delete[] mMultiTrackScanTracks;
  mMultiTrackScanTracks = nullptr;
  mMultiTrackScanCount = 0;
  const TMultiTrackScan& scan = acq.mMultiTrackScan;
  if (mReadMode != 6 || scan.NumberTracks < 1) return;
  mMultiTrackScanCount = scan.NumberTracks;
  mMultiTrackScanTracks = new TSubImage[mMultiTrackScanCount];
  long long top = 0;
  for (int i = 0; i < mMultiTrackScanCount; ++i) {
    // The first track starts one row above the offset, and each later one starts TrackGap rows
    // above the previous top. Offset 0, height 10 and gap 5 give rows 1-10, 16-25 and 31-40.
    const long long bottom = i == 0 ? static_cast<long long>(scan.TrackOffset) + 1 : top + scan.TrackGap + 1;
    top = bottom + scan.TrackHeight - 1;
    mMultiTrackScanTracks[i] = {scan.TrackHStart, static_cast<int>(top),         scan.TrackHEnd,
                                static_cast<int>(bottom), scan.TrackVBinning, scan.TrackHBinning};
  }
}

// Replaces both row arrays with zeroed ones of at least one entry, so entries that SetupTracks
// does not fill read as 0.
void TPatternGenerator::initializeRTArrays(int n) {
  delete[] mReadRows;
  delete[] mDumpRows;
  const int entries = n > 1 ? n : 1;
  mReadRows = new int[entries]();
  mDumpRows = new int[entries]();
  mRowArraySize = entries;
}

void TPatternGenerator::ModifyDummyPixelsToImproveFrameRateForSubImage(AcqData& acq) {
  // The left dummy columns of a half-width image at the left edge of the
  // large frame-transfer sensor are read faster as part of the EM register.
  const TSubImage* first = FirstSubImage(acq);
  if (mFTCrop && mReadMode == 4 && acq.mHeadWidth == 1024 && acq.mHeadHeight == 1024 && mConventionalAmplifier == 0 &&
      first != nullptr && first->left == 1 && first->right - first->left + 1 == 512) {
    // Moving mA into mG keeps their sum, and a repeated call adds 0.
    mG += mA;
    mA = 0;
  }
}

// Needs the tracks that ConfigureRandomTrack left behind. Mode 3, and modes 1 and 2 with fewer
// than two tracks, fall back to mode 4, or to mode 0 on a kInGaAs head, and the repeat store is
// then left as it was.
void TPatternGenerator::SetupTracks(AcqData& acq) {
  const int mode = acq.readout_mode;
  if (mode == 3 || (mode == 2 && acq.RandomTrack.noTracks < 2) || (mode == 1 && acq.multitrack_tracks < 2))
    mReadMode = mHeadFlags[kInGaAs] ? 0 : 4;

  mMTDump = 0;
  if (mReadMode == 1 && acq.multitrack_tracks > 1 && acq.no_subimages > 1 && acq.sub_images != nullptr)
    mMTDump = acq.sub_images[1].bottom - acq.sub_images[0].top - 1;

  const int N = mRandomTrackCount;
  if (mReadMode != 2 || N < 2 || mRandomTracks == nullptr) return;
  // Only half of mR sizes the repeat store unless the controller is of the new generation.
  const int n = mNewGenerationController ? mR : mR / 2;
  delete mRandomTrackRepeat;
  mRandomTrackRepeat = new TRandomTrackRepeat(n);
  // Many tracks on a short sensor still get an entry each.
  initializeRTArrays(std::max(n, N));
  const bool frameTransfer = mAcquisitionMode == 6 || mAcquisitionMode == 7;
  for (int i = 0; i + 1 < N; ++i) {
    // Counts the rows strictly between two neighbours: tracks 1-10 and 21-30 give 10. The last
    // track has no neighbour above, so its entry is 0.
    mDumpRows[i] = mRandomTracks[i + 1].bottom - mRandomTracks[i].top - 1;
    mRandomTrackRepeat->AddDumpToStore(mDumpRows[i]);
    if (frameTransfer) mRandomTrackRepeat->AddFTDumpToStore(mDumpRows[i]);
  }
  mDumpRows[N - 1] = 0;
  for (int i = 1; i < N; ++i) {
    // Entry i - 1 takes the height of track i, which pairs it with the gap just before that track.
    // The combination loop below relies on this pairing.
    mReadRows[i - 1] = mRandomTracks[i].top - mRandomTracks[i].bottom + 1;
    mRandomTrackRepeat->AddReadToStore(mReadRows[i - 1]);
    if (frameTransfer) mRandomTrackRepeat->AddFTReadToStore(mReadRows[i - 1]);
  }
  for (int i = 1; i < N; ++i) {
    mRandomTrackRepeat->AddToCombinationStore(mReadRows[i - 1], mDumpRows[i - 1]);
    if (frameTransfer) mRandomTrackRepeat->AddToFTCombinationStore(mReadRows[i - 1], mDumpRows[i - 1]);
  }
}

void TPatternGenerator::SetupRegisterPack(AcqData& acq) {
  mRegBlockSize = 0;
  mRegNumBlock = 0;
  const TSubImage* first = FirstSubImage(acq);
  if (!mRegisterPack || first == nullptr) return;
  const long long X = static_cast<long long>(first->right) - first->left + 1;
  const long long rows = BinnedRows(static_cast<long long>(first->top) - first->bottom + 1, first->vertical_bin);
  // Starts from the number of image widths that fit in the register columns, then steps down until
  // the size divides the rows evenly. With 1072 columns, X 256 and 1022 rows, 4 and 3 leave a
  // remainder and 2 does not, giving 511 blocks of 2.
  long long size = X != 0 ? (static_cast<long long>(mA) + mG + mH + first->left - 1) / X : 0;
  while (size >= 1 && rows % size != 0) --size;
  mRegBlockSize = static_cast<int>(size);
  if (rows > 0 && size > 0) mRegNumBlock = static_cast<int>(rows / size);
}

void TPatternGenerator::SetupIsolatedCropMode(AcqData& acq) {
  // Set before the early return, so the type is refreshed even when mFTCrop is off.
  mCropModeType = mReadMode == 4 ? acq.mIsolatedCropModeType : 0;
  const TSubImage* first = FirstSubImage(acq);
  if (!mFTCrop || first == nullptr) return;
  const int width = first->right - first->left + 1;
  const int height = first->top - first->bottom + 1;
  const int xbin = Binning(first->horizontal_bin);
  const int left = first->left;
  const int base = GetBaseValue(acq);

  mFills = mVCEX = mVCEXRD = 0;
  if (mCropModeType == 0) VCFindMaxImagesInStorage(mF, height, mE, mFills, mVCEX, mVCEXRD);
  mFillr = 0;
  VCFindMaxRowsInRegister(mG, mA, mB, width, mH, left, mVCRWR, mVCREX);
  VCFindMaxTracksInStorage(mF, mR, height, mE, mStorageTracks, mStorageRest);

  if (mReadMode == 0) {
    // The counts must be cleared before they are copied into mRDER and mFillr.
    if (mHeadFlags[kFalcorUltra] && base >= 1) mVCRWR = mVCREX = 0;
    mRDER = mVCRWR;
    mFills = mStorageTracks;
    mFillr = mVCRWR;
    mVCHZPAD = 0;
  } else {
    mRDER = 0;
    const int lines = static_cast<int>(BinnedRows(height, first->vertical_bin));
    if (lines < mVCRWR) {
      mVCRWR = lines;
      // With fewer lines than the register can hold, the unused columns become padding. For left
      // 1, mG 1000, 2 lines of 300 columns in total and xbin 1, that is 1000 - 600 + 4 = 404. The
      // 4 / xbin term is 0 for a binning above 4.
      mVCHZPAD = (left + mG - 1) - mVCRWR * (mA + mB + width + mH + mVCREX) + 4 / xbin;
    } else {
      mVCHZPAD = 0;
    }
  }
  // Copied only now because read mode 0 replaces mFills above.
  mRDES = mFills;
  // No accumulations divide nothing: one image.
  const int accumulations = acq.no_of_accumulations;
  // With mFills 5, mFillr 4 and 5 accumulations this gives 10 / 5 + 1 = 3.
  mCropImageCount = (accumulations != 0 ? (mFills + mFillr + 1) / accumulations : 0) + 1;
  mVirtualChipFVBBottom = mStorageRest;
}

void TPatternGenerator::GetVirtualChipFVBBottom(int* row) {
  if (row != nullptr) *row = mFTCrop && mReadMode == 0 ? mVirtualChipFVBBottom : 0;
}
