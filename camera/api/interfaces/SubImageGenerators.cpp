/*
 * Turns a read mode's settings into the rectangles of the sensor to read, each with its binnings.
 * Edges are inclusive, with top the higher row number, so a height is top - bottom + 1. Full-frame
 * modes go through one switch, while fast kinetics and the multi-track scan have builders of their
 * own. NumberOfSubImages tells how long the multi-track list is, since the array itself carries no
 * length.
 */
#include "SubImageGenerators.h"

namespace {
// Last column of a region cut to a whole number of horizontal bins.
int BinnedRight(const TKelvoRect& region, int hbin) {
  // Columns 1 to 1024 with hbin 3 hold 341 whole bins, so the last column is 1023.
  const int width = region.right - region.left + 1;
  return region.left + (width / hbin) * hbin - 1;
}

// Allocated as an array even for one record, so that delete[] suits every list.
TSubImage* OneRecord(int left, int top, int right, int bottom, int vbin, int hbin) {
  return new TSubImage[1]{{left, top, right, bottom, vbin, hbin}};
}
}  // namespace

int NumberOfSubImages(int height, int tracks, TKelvoRect region) {
  if (tracks < 1) return 0;
  const int spare = (region.top - region.bottom + 1) - height * tracks;
  // Must agree with the gap test of read mode 1 below, or a caller would count records that were
  // not allocated. Three tracks of 33 on 100 rows leave 1 spare row; 1 / 3 is 0, so they count as
  // one.
  return spare / tracks != 0 ? tracks : 1;
}

TSubImage* GenerateSubImagesFr(int readMode, int height, int tracks, int offset, TKelvoRect region, int hbin,
                               int left, int right, int bottom, int top) {
  // The callers validate tracks and binnings; a value that would divide by
  // zero gives no list rather than a fault.
  if (hbin < 1) return nullptr;
  switch (readMode) {
    case 0:
      return OneRecord(region.left, region.top, BinnedRight(region, hbin), region.bottom, region.top, hbin);
    case 1: {
      if (tracks < 1) return nullptr;
      const int spare = (region.top - region.bottom + 1) - height * tracks;
      const int gap = spare / tracks;
      const int rem = spare % tracks;
      // Half a gap and half the remainder go below the first track, which centres the set before
      // offset shifts it.
      const int first = region.bottom + gap / 2 + rem / 2 + offset;
      const int right = BinnedRight(region, hbin);
      // Tracks that touch are read as one merged sub-image.
      if (gap == 0) return OneRecord(region.left, first + height * tracks - 1, right, first, height, hbin);
      TSubImage* records = new TSubImage[static_cast<size_t>(tracks)];
      int bottom = first;
      for (int i = 0; i < tracks; ++i) {
        records[i] = {region.left, bottom + height - 1, right, bottom, height, hbin};
        bottom = records[i].top + gap + 1;
      }
      return records;
    }
    case 3: {
      // offset is the track's centre: 50 with height 10 and bottom 1 gives rows 46 to 55.
      const int first = offset - (height + 1) / 2 + region.bottom;
      return OneRecord(region.left, first + height - 1, BinnedRight(region, hbin), first, height, hbin);
    }
    case 4: {
      // In this mode the height argument carries the vertical binning.
      const int vbin = height;
      if (vbin < 1) return nullptr;
      // An unset area means the whole region.
      if (left < 1 || right < left || bottom < 1 || top < bottom) {
        left = region.left;
        right = region.right;
        bottom = region.bottom;
        top = region.top;
      }
      return OneRecord(left, ((top - bottom + 1) / vbin) * vbin + bottom - 1, ((right - left + 1) / hbin) * hbin + left - 1,
                       bottom, vbin, hbin);
    }
    default:
      return nullptr;
  }
}

TSubImage* GenerateFKSubImages(int readMode, int rows, int, int offset, TKelvoRect region, int hbin, int vbin) {
  if (readMode != 0 && readMode != 4) return nullptr;
  const int bottom = region.bottom + offset;
  return OneRecord(region.left, bottom + rows - 1, region.right, bottom, readMode == 0 ? rows : vbin, hbin);
}

TSubImage* GenerateSISubImages(int height, int count, int vbin, int hbin, int gap, int offset, int left, int right) {
  if (count < 1) return nullptr;
  TSubImage* records = new TSubImage[static_cast<size_t>(count)];
  for (int i = 0; i < count; ++i) {
    // Offset 10, height 4 and gap 2 put the bottoms at 11, 17 and 23.
    const int bottom = offset + 1 + i * (height + gap);
    records[i] = {left, bottom + height - 1, right, bottom, vbin, hbin};
  }
  return records;
}
