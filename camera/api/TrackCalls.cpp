// Track geometries of the track read modes and the horizontal binning of the
// read modes other than image. The setters validate and store; the sub-image
// list and the timing program are derived from the values later.
#include <cstdint>
#include <cstdlib>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The MultiTrackMode value for which SetMultiTrack takes its row count from FerrovaleHeight
// instead of the full sensor height.
constexpr uint8_t kFerrovaleRegion = 255;
// Read mode numbers as SetHBin passes them to GetMaximumBinning, since the largest binning is
// asked for per read mode.
constexpr int kReadModeFVB = 0, kReadModeMultiTrack = 1, kReadModeRandomTrack = 2, kReadModeSingleTrack = 3;

// Indexes the slot table without a test, so it may be called only in steps that follow
// NotInitialised. It returns a reference: writes through it change the slot's settings directly.
AcqData& TrackSlotSettings(const TCallFrame& call) { return *Acquisition[call.Slot()]; }

// One member of the horizontal-binning family: the read mode it bins, the
// capability of that read mode and the field it sets.
struct THBinSetter {
  int readMode;
  // A pointer to a member function, so that one SetHBin can ask a different capability for each
  // read mode.
  bool (TCameraCapabilities::*offered)() const;
  // A pointer to a data member, which lets SetHBin compare and store the binning without knowing
  // which field it is.
  int32_t AcqData::*field;
};

// After the stored binning changed: SetCustomTrackHBin gives every stored
// random track the new binning and the columns it divides.
using TAfterHBin = bool (*)(AcqData&, int bin);

// The returned value tells SetHBin whether the change must be marked for upload. Read modes with a
// single binning field have nothing more to adjust.
bool MarkAlways(AcqData&, int) { return true; }

// Without a track list it answers false: the new binning stays stored, but nothing is marked for
// upload. Requires bin of at least 1, which SetHBin has checked, because the loop divides by it.
bool RebinRandomTracks(AcqData& acq, int bin) {
  if (acq.RandomTrack.Tracks == nullptr) return false;
  for (int i = 0; i < acq.RandomTrack.noTracks; ++i) {
    // Integer division rounds the right edge down to a whole number of bins: 1024 columns with bin
    // 3 give 341 * 3 = 1023. The left edge is not touched.
    acq.RandomTrack.Tracks[i].right = acq.no_horizontal_pixels / bin * bin;
    acq.RandomTrack.Tracks[i].horizontal_bin = bin;
  }
  return true;
}

// The shared body of the four horizontal-binning setters. It checks the read mode's capability,
// then the range, then stores the value, runs the after step and marks the upload if that step
// asks for it. It also writes the result text, so the callers return its value directly.
unsigned int SetHBin(TCallFrame& call, const THBinSetter& setter, int bin, TAfterHBin after) {
  int maximum = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [&](const TCameraCapabilities& caps) {
            // A bin of 1 means no binning, so it needs only the read mode itself. Larger bins also
            // need the camera's horizontal-binning function.
            return Supported((caps.*setter.offered)() && (bin == 1 || caps.SetFunctionHorizontalBin()));
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Check([&] {
        // The query's own code is ignored. As maximum starts at 0, a query that writes nothing
        // leaves a range no bin can meet, and the call is refused as parameter 1.
        GetMaximumBinning(setter.readMode, 0, &maximum);
        return STATUS_SUCCESS;
      })
      .Param(1, bin >= 1 && bin <= maximum)
      .ActOnController([&](Micro& micro) {
        AcqData& acq = TrackSlotSettings(call);
        // Setting the value already held ends here, without running the after step or causing
        // another upload.
        if (acq.*setter.field == bin) return STATUS_SUCCESS;
        acq.*setter.field = bin;
        // Runs after the field is stored, and its answer decides about the mark: with
        // RebinRandomTracks, a slot without tracks is not marked.
        if (after(acq, bin)) MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // namespace

extern "C" {

// The track covers (height + 1) / 2 rows up to and including the centre and height / 2 rows above
// it. Centre 3 with height 5 covers rows 1 to 5, while centre 1 allows a height of 2 at most. The
// sums are made in 64 bits, so a very large height is refused and does not overflow.
unsigned int SetSingleTrack(int centre, int height) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: centre[ %d ]  height[ %d ]\n", centre, height);
  int64_t rows = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.ReadModeSingleTrack()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) {
        // The row count has to be known before the range tests that follow. Those read it as
        // ordinary arguments, which C++17 evaluates only after the earlier calls of the chain.
        rows = TrackSlotSettings(call).no_vertical_pixels;
        return STATUS_SUCCESS;
      })
      .Param(1, centre >= 1 && centre <= rows)
      // The track may reach neither above the top row nor below row 1.
      .Param(2, height >= 1 && height / 2 <= rows - centre && (int64_t{height} + 1) / 2 <= centre)
      .ActOnController([&](Micro& micro) {
        AcqData& acq = TrackSlotSettings(call);
        if (acq.single_track_width == height && acq.center_row == centre) return STATUS_SUCCESS;
        acq.single_track_width = height;
        acq.center_row = centre;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Spreads the rows left over by the tracks evenly and reports the resulting first row and gap. The
// two pointers are tested before the numbers, so a null output is refused first even when number
// is also wrong.
unsigned int SetMultiTrack(int number, int height, int offset, int* bottom, int* gap) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: number[ %d ]  height[ %d ]  offset[ %d ]  bottom[ %p ]  gap[ %p ]\n", number, height, offset,
              static_cast<void*>(bottom), static_cast<void*>(gap));
  int64_t rows = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.ReadModeMultiTrack()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(4, bottom != nullptr)
      .Param(5, gap != nullptr)
      .CheckController([&](Micro&) {
        const AcqData& acq = TrackSlotSettings(call);
        rows = acq.MultiTrackMode == kFerrovaleRegion ? acq.FerrovaleHeight : acq.no_vertical_pixels;
        return STATUS_SUCCESS;
      })
      .Param(1, number >= 1 && number <= rows)
      // The tracks and the rows left between them are counted in 64 bits.
      .Param(2, height >= 1 && int64_t{number} * height <= rows)
      .Param(3,
             [&] {
               // Worked out inside a lambda because it divides by number, which is known to be at
               // least 1 only once the first test has passed. With 256 rows and 4 tracks of height
               // 20, 176 rows are spare and the offset may run from -22 to 22.
               const int64_t spare = rows - int64_t{number} * height;
               return std::llabs(int64_t{offset}) <= (spare / number + spare % number) / 2;
             })
      .ActOnController([&](Micro& micro) {
        AcqData& acq = TrackSlotSettings(call);
        if (offset != acq.track_offset || height != acq.track_height || number != acq.multitrack_tracks) {
          // Must be decided before multitrack_tracks is overwritten below. A new track count marks
          // the upload with kClear, while a change of height or offset alone uses kKeep.
          const bool newCount = number != acq.multitrack_tracks;
          acq.track_offset = offset;
          acq.track_height = height;
          acq.multitrack_tracks = number;
          MarkForUpload(call, micro, newCount ? TPrepared::kClear : TPrepared::kKeep);
        }
        // Computed outside the change test, so a repeated call with the same settings still fills
        // both outputs. For 256 rows and 4 tracks of height 20 the gap is 44 and, at offset 0, the
        // first track starts at 0 + 0 + 22 + 1 = 23.
        const int64_t spare = rows - int64_t{number} * height;
        const int64_t g = spare / number, rem = spare % number;
        // The first row of the first track as the generator places it.
        *bottom = static_cast<int>(offset + rem / 2 + g / 2 + 1);
        *gap = static_cast<int>(g);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  bottom[ %d ]  gap[ %d ]\n", call.Code(), Out(bottom), Out(gap));
}

// Leaves all range checks to the controller's ValidateMultiTrackScan and adds none of its own. The
// ten values are then stored as one scan.
unsigned int SetMultiTrackScan(int trackHeight, int numberTracks, int left, int right, int hbin, int vbin, int gap,
                               int offset, int skip, int numberSubframes) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: _TrackHeight[ %d ] _NumberTracks[ %d ] _TrackHBinning[ %d ] _TrackVBinning[ %d ] _TrackGap[ %d ] "
      "_TrackOffset[ %d ] _TrackSkip[ %d ] _NumberSubframes[ %d ]  \n",
      trackHeight, numberTracks, hbin, vbin, gap, offset, skip, numberSubframes);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.ReadModeMultiTrackScan()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = TrackSlotSettings(call);
        const unsigned int valid = micro.ValidateMultiTrackScan(&acq, trackHeight, numberTracks, left, right, hbin,
                                                                vbin, gap, offset, skip, numberSubframes);
        // The validator's code goes back to the caller as it is, and the scan held so far is not
        // replaced.
        if (valid != STATUS_SUCCESS) return valid;
        TMultiTrackScan scan;
        scan.NumberTracks = numberTracks, scan.TrackHeight = trackHeight, scan.TrackVBinning = vbin;
        scan.TrackGap = gap, scan.TrackOffset = offset, scan.TrackSkip = skip;
        scan.TrackHStart = left, scan.TrackHEnd = right, scan.TrackHBinning = hbin;
        scan.NumberSubframes = numberSubframes;
        // A reference to the stored scan, not a copy. The comparison must therefore finish before
        // the assignment below; after it, the new scan would be compared with itself and no change
        // would be found.
        const TMultiTrackScan& held = acq.mMultiTrackScan;
        const bool changed = held.NumberTracks != scan.NumberTracks || held.TrackHeight != scan.TrackHeight ||
                             held.TrackVBinning != scan.TrackVBinning || held.TrackGap != scan.TrackGap ||
                             held.TrackOffset != scan.TrackOffset || held.TrackSkip != scan.TrackSkip ||
                             held.TrackHStart != scan.TrackHStart || held.TrackHEnd != scan.TrackHEnd ||
                             held.TrackHBinning != scan.TrackHBinning || held.NumberSubframes != scan.NumberSubframes;
        acq.mMultiTrackScan = scan;
        // The timing program and the image size follow the scan, so a change
        // is uploaded and prepared again like every other geometry.
        if (changed) MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Both ends are inclusive columns counted from 1. With a minimum length of 8, a start of 10 needs
// an end of at least 17. A range that is too short is reported as parameter 1, an end beyond the
// last column as parameter 2.
unsigned int SetMultiTrackHRange(int start, int end) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: start[ %d ]  end[ %d ]\n", start, end);
  int minimum = 1;
  int columns = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) {
            return caps.SetFunctionMultiTrackHRange() ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Check([&] {
        // The code is ignored; if the query writes nothing, minimum keeps its starting value of 1
        // and a single column is accepted.
        GetMinimumImageLength(&minimum);
        return STATUS_SUCCESS;
      })
      .CheckController([&](Micro&) {
        columns = TrackSlotSettings(call).no_horizontal_pixels;
        return STATUS_SUCCESS;
      })
      .Param(1, start >= 1 && int64_t{start} + minimum - 1 <= end)
      .Param(2, end <= columns)
      .ActOnController([&](Micro& micro) {
        AcqData& acq = TrackSlotSettings(call);
        // Each end is compared and marked on its own, so moving just one of them is enough to
        // cause an upload and an unchanged range causes none.
        if (acq.MultiTrackHStart != start) {
          acq.MultiTrackHStart = start;
          MarkForUpload(call, micro, TPrepared::kClear);
        }
        if (acq.MultiTrackHEnd != end) {
          acq.MultiTrackHEnd = end;
          MarkForUpload(call, micro, TPrepared::kClear);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFVBHBin(int bin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: bin[ %d ]\n", bin);
  // The braces fill THBinSetter in order: read mode, capability, field. The three must belong to
  // the same read mode, or the limit of one mode would guard the field of another.
  return SetHBin(call, {kReadModeFVB, &TCameraCapabilities::ReadModeFVB, &AcqData::mFVBHBin}, bin, MarkAlways);
}

unsigned int SetMultiTrackHBin(int bin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: bin[ %d ]\n", bin);
  return SetHBin(call, {kReadModeMultiTrack, &TCameraCapabilities::ReadModeMultiTrack, &AcqData::MultiTrackHBin},
                 bin, MarkAlways);
}

// Differs from the other binning setters in its after step: the binning is also copied into every
// stored random track, and their right edges are fitted to it.
unsigned int SetCustomTrackHBin(int hbin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: hbin[ %d ]\n", hbin);
  return SetHBin(call, {kReadModeRandomTrack, &TCameraCapabilities::ReadModeRandomTrack, &AcqData::CustomTrackHBin},
                 hbin, RebinRandomTracks);
}

unsigned int SetSingleTrackHBin(int bin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: bin[ %d ]\n", bin);
  return SetHBin(call, {kReadModeSingleTrack, &TCameraCapabilities::ReadModeSingleTrack, &AcqData::SingleTrackHBin},
                 bin, MarkAlways);
}

// The parameter is unsigned, so a negative number passed by a caller arrives as a very large one
// and fails the test for 0 or 1.
unsigned int SetReadoutRegisterPacking(unsigned int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _ui_mode[ %d ]\n", static_cast<int>(mode));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionReadoutRegisterPacking()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode <= 1)
      .ActOnController([&](Micro& micro) {
        AcqData& acq = TrackSlotSettings(call);
        // The field is signed, so the mode is cast for the comparison; after the range test it can
        // only be 0 or 1 and the cast loses nothing.
        if (acq.mReadoutRegisterPacking != static_cast<int32_t>(mode)) {
          acq.mReadoutRegisterPacking = static_cast<int32_t>(mode);
          MarkForUpload(call, micro, TPrepared::kKeep);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
