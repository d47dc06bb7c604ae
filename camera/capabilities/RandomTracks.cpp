/*
 * Checks random-track requests and turns them into sub-image records, working only on the caller's
 * buffers. The advanced form goes through convertAdvancedRT, which has validateRowCoordinates
 * judge the common column range. copyTracksToStorageArea checks neither row order nor bounds, so
 * randomTrackCheck1 has to accept the tracks first.
 */
#include "RandomTracks.h"

#include <algorithm>

#include "AcqData.h"
#include "CameraCapabilities.h"
#include "kelvostatus.h"

namespace {
constexpr int kMaxTrackBinning = 64;
constexpr int kAdvancedRecordLength = 6;
}  // namespace

unsigned int validateRowCoordinates(const AcqData& acq, const TCameraCapabilities& caps, int minimumImageLength,
                                    int* firstColumn, int* lastColumn, int* hBin) {
  if (firstColumn == nullptr || lastColumn == nullptr || hBin == nullptr) return STATUS_PARAM1_INVALID;
  if (*hBin < 1 || *hBin > kMaxTrackBinning) return STATUS_PARAM3_INVALID;
  if (*firstColumn < 1) return STATUS_PARAM1_INVALID;
  if (*lastColumn > acq.no_horizontal_pixels) return STATUS_PARAM2_INVALID;
  // The range must hold minimumImageLength columns: with a minimum of 16 and first column 1, the
  // last column must be at least 16.
  if (*firstColumn + minimumImageLength - 1 > *lastColumn) return STATUS_PARAM1_INVALID;
  // Type 1 cameras need more than 256 columns. The refusal has no code of its
  // own; callers have always been answered 20089 for it.
  if (caps.GetCameraType() == 1 && *lastColumn - *firstColumn <= 255) return STATUS_USB_ERROR;
  return STATUS_SUCCESS;
}

unsigned int convertAdvancedRT(const AcqData& acq, const TCameraCapabilities& caps, int minimumImageLength,
                               const int* records, TTrack* tracks, int n, int* firstColumn, int* lastColumn,
                               int* hBin) {
  if (records == nullptr || tracks == nullptr || n < 1 || firstColumn == nullptr || lastColumn == nullptr ||
      hBin == nullptr)
    return STATUS_PARAM1_INVALID;
  *firstColumn = records[2];
  *lastColumn = records[3];
  *hBin = records[4];
  // Any fault in the range or binning is answered as STATUS_PARAM1_INVALID, since all of it came
  // from the one records argument.
  if (validateRowCoordinates(acq, caps, minimumImageLength, firstColumn, lastColumn, hBin) != STATUS_SUCCESS)
    return STATUS_PARAM1_INVALID;
  for (int i = 0; i < n; ++i) {
    const int* r = records + static_cast<std::ptrdiff_t>(i) * kAdvancedRecordLength;
    tracks[i] = {r[0], r[1]};
    // Every record must repeat the first one's columns and binning. On failure the outputs and
    // some tracks are already written, so use them only after success.
    if (r[2] != *firstColumn || r[3] != *lastColumn || r[4] != *hBin || r[5] <= 0) return STATUS_PARAM1_INVALID;
  }
  return STATUS_SUCCESS;
}

unsigned int randomTrackCheck1(const AcqData& acq, const TCameraCapabilities& caps, int n, const TTrack* tracks) {
  if (tracks == nullptr || n < 1) return STATUS_PARAM1_INVALID;
  unsigned int status = STATUS_SUCCESS;
  const bool noGaps = caps.SetFunctionRandomTrackNoGaps();
  for (int i = 0; i + 1 < n; ++i) {
    const TTrack& a = tracks[i];
    const TTrack& b = tracks[i + 1];
    if (a.StartRow > a.EndRow || a.EndRow >= b.StartRow) {
      status = STATUS_PARAM2_INVALID;
      break;
    }
    // Without the no-gaps capability, touching tracks must be equally high: 1-5 with 6-10 passes,
    // 1-5 with 6-12 fails. When bFalcor is set they are refused at any height.
    if (!noGaps && a.EndRow + 1 == b.StartRow &&
        (acq.bFalcor || a.EndRow - a.StartRow != b.EndRow - b.StartRow)) {
      status = STATUS_PARAM2_INVALID;
      break;
    }
  }
  const TTrack& last = tracks[n - 1];
  // Checking the outer ends is enough, because the loop has shown the rows ascend in between or
  // has already set the same error.
  if (tracks[0].StartRow < 1 || last.EndRow > acq.no_vertical_pixels || last.StartRow > last.EndRow)
    return STATUS_PARAM2_INVALID;
  return status;
}

int copyTracksToStorageArea(const AcqData& acq, int n, const TTrack* tracks, int firstColumn, int lastColumn,
                            TSubImage* storage) {
  if (tracks == nullptr || storage == nullptr || n < 1) return 0;
  const int bin = std::max(acq.CustomTrackHBin, 1);
  // Trims the range to whole bins: columns 1 to 10 with binning 4 end at 1 + 8 - 1 = 8.
  const int right = firstColumn + (lastColumn - firstColumn + 1) / bin * bin - 1;
  // Old PCI engines read tracks on touching rows as one band.
  const bool mergeTouching = !acq.bUSBActive && acq.mEngineVersion <= 100;
  int records = 0;
  for (int i = 0; i < n; ++i) {
    const TTrack& t = tracks[i];
    // Compares with the last record written, so a chain of touching tracks keeps extending it:
    // 1-5, 6-10 and 11-15 become one record with top 15.
    if (records > 0 && mergeTouching && t.StartRow == storage[records - 1].top + 1) {
      storage[records - 1].top = t.EndRow;
      continue;
    }
    storage[records++] = {firstColumn, t.EndRow, right, t.StartRow, t.EndRow - t.StartRow + 1, bin};
  }
  return records;
}
