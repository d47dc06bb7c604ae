/*
 * Derives image size and image count afresh from the given settings, storing nothing.
 */
#include "AcquisitionGeometry.h"

#include "AcqData.h"

uint32_t ImagePixels(const AcqData& acq) {
  // Changing the acquisition mode drops the list until it is rebuilt.
  if (acq.sub_images == nullptr) return 0;
  int64_t sum = 0;
  for (int i = 0; i < acq.no_subimages; ++i) {
    const TSubImage& s = acq.sub_images[i];
    const int64_t bins = int64_t{s.vertical_bin} * s.horizontal_bin;
    if (bins == 0) return 0;
    // Bounds are inclusive: columns 1 to 1024, rows 1 to 10, binned 10 vertically, give 10240 / 10
    // = 1024.
    sum += (int64_t{s.right} - s.left + 1) * (int64_t{s.top} - s.bottom + 1) / bins;
  }
  return sum < 0 || sum > int64_t{UINT32_MAX} ? 0 : static_cast<uint32_t>(sum);
}

int32_t ImageCount(const AcqData& acq) {
  switch (acq.mode) {
    case 3:
    case 9:
      return acq.number_in_series;
    case 6:
      // Otherwise the scans accumulate into one image.
      return acq.FrameTransferAcqMode == 1 ? acq.number_in_series : 1;
    case 4:
      return acq.mFKStorageMode == 1 || acq.TimeScanAcqMode != 0 ? acq.FKTracks : 1;
    default:
      return 1;
  }
}
