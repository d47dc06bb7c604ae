// The binning and image-width limits of a slot's sensor and readout.
#include "ImageLimits.h"

#include <cstring>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraController.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// Read modes 0 to 4 are accepted; the mode is only checked and does not change the limit answered.
constexpr int kLastLimitedReadMode = 4;
// Horizontal binning of heads whose channels set no minimum image length.
constexpr int kClassicMaxHorizontalBinning = 64;
// Heads of this sensor need three columns more than their channel's minimum.
constexpr const char* kWideMinimumHead = "352";
constexpr int kWideMinimumExtra = 3;

// The first matching head decides: a CarrowXL gives 4 with the all-ports mode selected and 2
// without, before bFalcor is looked at, and a classic head gives 1. Any other head starts from its
// channel's minimum, so a minimum of 5 stays 5, or becomes 8 when the head's name contains "352".
int MinimumLength(ICameraFamily& family, const AcqData& acq) {
  if (family.IsCarrowXLPresent()) return family.SensorAllPortsModeSelected() ? 4 : 2;
  if (!acq.bFalcor) return 1;
  int length = acq.ChannelMinimumImageLength();
  if (acq.szHead != nullptr && std::strstr(acq.szHead, kWideMinimumHead) != nullptr) length += kWideMinimumExtra;
  // A channel minimum of 0 or below is raised to 1, since the maximum binning divides by this
  // length.
  return length < 1 ? 1 : length;
}

unsigned int MinimumImageLengthIn(TCallFrame& call, int* minimumLength) {
  call.Params("Params: MinImageLength[%p ]\n", static_cast<void*>(minimumLength));
  call.NotInitialised().Param(1, minimumLength != nullptr).ActOnController([&](ICameraFamily& family) {
    *minimumLength = MinimumLength(family, *Acquisition[call.Slot()]);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  minimum[ %d ]\n", call.Code(), Out(minimumLength));
}

unsigned int MaximumBinningIn(TCallFrame& call, int readMode, int direction, int* maxBinning) {
  call.Params("Params: ReadMode[ %d ]  HorzVert[ %d ]  MaxBinning[%p ]\n", readMode, direction,
              static_cast<void*>(maxBinning));
  const int slot = call.Slot();
  call.NotInitialised()
      .Param(3, maxBinning != nullptr)
      .Param(1, readMode >= 0 && readMode <= kLastLimitedReadMode)
      .Param(2, direction == 0 || direction == 1)
      .ActOnController([&](ICameraFamily& family) -> unsigned int {
        const AcqData& acq = *Acquisition[slot];
        // Direction 1 is vertical. The all-ports mode halves the limit: 1024 rows allow 512,
        // otherwise 1024.
        if (direction == 1) {
          *maxBinning = family.SensorAllPortsModeSelected() ? acq.no_vertical_pixels / 2 : acq.no_vertical_pixels;
        } else if (!acq.bFalcor) {
          *maxBinning = kClassicMaxHorizontalBinning;
        } else {
          // The length comes from the same slot's readout, asked as its own
          // call; it is at least 1 whenever that call answers.
          int length = 1;
          // The slot form is used because the plain call would answer for the current slot, which
          // may be another. Its code is not looked at: when it writes nothing, length keeps the
          // preset 1 and the limit is the full width. With 1024 columns and a length of 3 the
          // division gives 341.
          GetMinimumImageLengthSlot(slot, &length);
          *maxBinning = acq.no_horizontal_pixels / (length < 1 ? 1 : length);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  maxBinning[ %d ]\n", call.Code(), Out(maxBinning));
}

}  // namespace

unsigned int GetMaximumBinningSlot(int slot, int readMode, int direction, int* maxBinning) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  return MaximumBinningIn(call, readMode, direction, maxBinning);
}

unsigned int GetMinimumImageLengthSlot(int slot, int* minimumLength) {
  KELVO_SLOT_CALL_FRAME(call, slot);
  return MinimumImageLengthIn(call, minimumLength);
}

extern "C" {

unsigned int GetMaximumBinning(int ReadMode, int HorzVert, int* MaxBinning) {
  KELVO_CALL_FRAME(call);
  return MaximumBinningIn(call, ReadMode, HorzVert, MaxBinning);
}

unsigned int GetMinimumImageLength(int* MinImageLength) {
  KELVO_CALL_FRAME(call);
  return MinimumImageLengthIn(call, MinImageLength);
}

}  // extern "C"
