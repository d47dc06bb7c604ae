// Random tracks and complex image of the current camera: caller-named
// horizontal bands, validated, turned into the slot's stored records and
// marked for upload. On heads of the channel generation a complex image
// becomes random tracks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "RandomTracks.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kAreaLength = 6;
// Two zeros ahead of the records mark the extended random-track layout.
constexpr int kExtendedMarker = 2;

AcqData& RandomTrackSlotSettings(const TCallFrame& call) { return *Acquisition[call.Slot()]; }

// One complex area as a head of the channel generation passes it.
struct TArea {
  int64_t firstRow, lastRow, firstColumn, lastColumn, hbin, vbin;
};
TArea ChannelArea(const int* a) { return {a[0], a[1], a[2], a[3], a[4], a[5]}; }
// The other cameras' order: the first column before the last row.
TArea ClassicArea(const int* a) { return {a[0], a[2], a[1], a[3], a[4], a[5]}; }

// The random tracks the areas stand for: one for an area of vertical
// binning 1, height over binning for a larger binning, which needs a camera
// that reads touching tracks and a binning that divides the height. 0 when
// any area is refused, a binning is below 1, or the tracks would outnumber
// the sensor's rows.
int performComplexVertBinValidation(const int* areas, int numAreas, bool touchingTracks, int rows) {
  int64_t count = 0;
  for (int i = 0; i < numAreas; ++i) {
    const TArea area = ChannelArea(areas + static_cast<std::ptrdiff_t>(i) * kAreaLength);
    const int64_t height = area.lastRow - area.firstRow + 1;
    if (area.vbin < 1 || area.hbin < 1 || height < 1) return 0;
    if (area.vbin == 1) {
      ++count;
    } else {
      if (!touchingTracks || height % area.vbin != 0) return 0;
      count += height / area.vbin;
    }
    if (count > rows) return 0;
  }
  return static_cast<int>(count);
}

// Writes the areas as numTracks records of the extended layout into tracks:
// an area of vertical binning other than 1 as one track of that many rows
// for each bin, from its first row up.
void convertToIndividualTracks(const int* areas, int numAreas, int* tracks, int numTracks) {
  int written = 0;
  for (int i = 0; i < numAreas && written < numTracks; ++i) {
    const int* a = areas + static_cast<std::ptrdiff_t>(i) * kAreaLength;
    const TArea area = ChannelArea(a);
    if (area.vbin == 1) {
      for (int k = 0; k < kAreaLength; ++k) tracks[written * kAreaLength + k] = a[k];
      ++written;
      continue;
    }
    for (int64_t row = area.firstRow; row + area.vbin - 1 <= area.lastRow && written < numTracks; row += area.vbin) {
      int* t = tracks + static_cast<std::ptrdiff_t>(written) * kAreaLength;
      t[0] = static_cast<int>(row);
      t[1] = static_cast<int>(row + area.vbin - 1);
      t[2] = a[2], t[3] = a[3], t[4] = a[4], t[5] = 1;
      ++written;
    }
  }
}

// The sensor the bands are checked against, and whether its head is of the
// channel generation.
unsigned int ReadSensor(const AcqData& acq, int& rows, int& columns, bool& channelHead) {
  rows = acq.no_vertical_pixels;
  columns = acq.no_horizontal_pixels;
  channelHead = acq.bFalcor;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

unsigned int SetRandomTracks(int numTracks, int* areas) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: numTracks[ %d ]  areas[%p ]\n", numTracks, static_cast<void*>(areas));
  int rows = 0, columns = 0, minimum = 1;
  bool channelHead = false;
  std::vector<TTrack> tracks;
  int firstColumn = 1, lastColumn = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) {
            return caps.ReadModeRandomTrack() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) { return ReadSensor(RandomTrackSlotSettings(call), rows, columns, channelHead); })
      .Param(1, numTracks >= 1 && numTracks <= rows)
      .Param(2, areas != nullptr)
      .Check([&] {
        GetMinimumImageLength(&minimum);
        return STATUS_SUCCESS;
      })
      // The caller's bands become row pairs and a column range; nothing of
      // the slot's list changes yet.
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            AcqData& acq = RandomTrackSlotSettings(call);
            tracks.resize(static_cast<size_t>(numTracks));
            lastColumn = columns;
            if (channelHead && areas[0] == 0 && areas[1] == 0) {
              int hbin = acq.CustomTrackHBin;
              if (convertAdvancedRT(acq, caps, minimum, areas + kExtendedMarker, tracks.data(), numTracks,
                                    &firstColumn, &lastColumn, &hbin) != STATUS_SUCCESS)
                return STATUS_PARAM2_INVALID;
              acq.CustomTrackHBin = hbin;
            } else {
              for (int i = 0; i < numTracks; ++i) tracks[static_cast<size_t>(i)] = {areas[2 * i], areas[2 * i + 1]};
            }
            return randomTrackCheck1(acq, caps, numTracks, tracks.data()) == STATUS_SUCCESS
                       ? STATUS_SUCCESS
                       : STATUS_PARAM2_INVALID;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      // The new records are built and checked aside; the list and its count
      // change together, and only when everything passed.
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = RandomTrackSlotSettings(call);
        std::unique_ptr<TSubImage[]> records(new TSubImage[static_cast<size_t>(numTracks)]);
        const int count = copyTracksToStorageArea(acq, numTracks, tracks.data(), firstColumn, lastColumn, records.get());
        if (acq.bFalcor) {
          std::vector<int> pairs;
          pairs.reserve(tracks.size() * 2);
          for (const TTrack& t : tracks) pairs.insert(pairs.end(), {t.StartRow, t.EndRow});
          const unsigned int valid = micro.ValidateRandomTracks(&acq, pairs.data(), numTracks);
          if (valid != STATUS_SUCCESS) return valid;
        }
        delete[] acq.RandomTrack.Tracks;
        acq.RandomTrack.Tracks = records.release();
        acq.RandomTrack.noTracks = count;
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetComplexImage(int numAreas, int* areas) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: numAreas[ %d ]  areas[%p ]\n", numAreas, static_cast<void*>(areas));
  int rows = 0, columns = 0;
  bool channelHead = false, touchingTracks = false;
  call.NotInitialised()
      .CheckController([&](Micro&) { return ReadSensor(RandomTrackSlotSettings(call), rows, columns, channelHead); })
      .Param(1, numAreas >= 1 && numAreas <= rows)
      .Acquiring(IsAcquiring)
      .Param(2, areas != nullptr)
      .Param(1, [&] { return channelHead || numAreas <= kMaxComplexAreas; })
      // Every binning is at least 1 before any height or width is divided.
      .Param(2, [&] {
        for (int i = 0; i < numAreas; ++i) {
          const TArea a = ClassicArea(areas + static_cast<std::ptrdiff_t>(i) * kAreaLength);
          if (a.hbin < 1 || a.vbin < 1) return false;
        }
        return true;
      });
  if (channelHead) {
    int count = 0;
    call.Capability(
            [&](const TCameraCapabilities& caps) {
              touchingTracks = caps.SetFunctionRandomTrackNoGaps();
              return STATUS_SUCCESS;
            },
            TCallFrame::kSkipWithoutCapabilities)
        .Param(2, [&] {
          count = performComplexVertBinValidation(areas, numAreas, touchingTracks, rows);
          return count > 0;
        })
        .Act([&] {
          std::vector<int> buffer(kExtendedMarker + static_cast<size_t>(count) * kAreaLength, 0);
          if (count == numAreas)
            std::copy(areas, areas + static_cast<std::ptrdiff_t>(numAreas) * kAreaLength, buffer.begin() + kExtendedMarker);
          else
            convertToIndividualTracks(areas, numAreas, buffer.data() + kExtendedMarker, count);
          return SetRandomTracks(count, buffer.data());
        });
  } else {
    call.Param(2, [&] {
          const TArea first = ClassicArea(areas);
          const TArea last = ClassicArea(areas + static_cast<std::ptrdiff_t>(numAreas - 1) * kAreaLength);
          bool valid = first.firstRow >= 1 && first.firstColumn >= 1 && last.lastRow <= rows &&
                       first.lastColumn <= columns;
          for (int i = 0; i < numAreas; ++i) {
            const TArea a = ClassicArea(areas + static_cast<std::ptrdiff_t>(i) * kAreaLength);
            valid = valid && a.firstRow <= a.lastRow && (a.lastRow - a.firstRow + 1) % a.vbin == 0 &&
                    (a.lastColumn - a.firstColumn + 1) % a.hbin == 0;
            if (i + 1 < numAreas) {
              // Areas share their columns and leave a free row between them.
              const TArea b = ClassicArea(areas + static_cast<std::ptrdiff_t>(i + 1) * kAreaLength);
              valid = valid && a.firstColumn == b.firstColumn && a.lastColumn == b.lastColumn &&
                      a.lastRow < b.firstRow - 1;
            }
          }
          return valid;
        })
        .ActOnController([&](Micro& micro) {
          const int slot = call.Slot();
          for (int i = 0; i < numAreas; ++i) {
            const TArea a = ClassicArea(areas + static_cast<std::ptrdiff_t>(i) * kAreaLength);
            complexAreas[slot][i] = {static_cast<int32_t>(a.firstColumn), static_cast<int32_t>(a.lastRow),
                                     static_cast<int32_t>(a.lastColumn),  static_cast<int32_t>(a.firstRow),
                                     static_cast<int32_t>(a.vbin),        static_cast<int32_t>(a.hbin)};
          }
          noComplexAreas[slot] = numAreas;
          MarkForUpload(call, micro, TPrepared::kClear);
          return STATUS_SUCCESS;
        });
  }
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
