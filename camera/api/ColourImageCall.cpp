// The newest image of a colour camera as red, green and blue planes: the
// image is fetched into the slot's colour buffer by the 16-bit retrieval and
// demosaiced by the library's colour object with the phase and background
// it holds.
#include <cstdint>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraSlots.h"
#include "ColourDemosaic.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

extern "C" unsigned int GetMostRecentColorImage16(kelvou32 size, int algorithm, WORD* red, WORD* green,
                                                  WORD* blue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: size[ %u ]  algorithm[ %d ]  red[%p ]  green[%p ]  blue[%p ]\n", size, algorithm,
              static_cast<void*>(red), static_cast<void*>(green), static_cast<void*>(blue));
  int width = 0, height = 0;
  WORD* buffer = nullptr;
  call.Param(2, algorithm == 0 || algorithm == 1)
      .Param(3, red != nullptr)
      .Param(4, green != nullptr)
      .Param(5, blue != nullptr)
      .NotInitialised()
      .CheckController([&](Micro&) -> unsigned int {
        const AcqData& acq = *Acquisition[call.Slot()];
        if (acq.FullImageHBin < 1 || acq.FullImageVBin < 1) return STATUS_PARAM1_INVALID;
        width = (acq.FullImageHEnd - acq.FullImageHStart + 1) / acq.FullImageHBin;
        height = (acq.FullImageVEnd - acq.FullImageVStart + 1) / acq.FullImageVBin;
        if (width < 0 || height < 0 || static_cast<int64_t>(width) * height != size) return STATUS_PARAM1_INVALID;
        // A full-image area larger than the detector would not fit the colour
        // buffer, which holds the detector's pixels.
        buffer = ArrayToRGB[call.Slot()];
        const int64_t capacity = static_cast<int64_t>(acq.no_horizontal_pixels) * acq.no_vertical_pixels;
        if (buffer != nullptr && static_cast<int64_t>(size) > capacity) return STATUS_PARAM1_INVALID;
        return STATUS_SUCCESS;
      })
      .Act([&]() -> unsigned int {
        const unsigned int fetched = GetMostRecentImage16(buffer, size);
        if (fetched == STATUS_PARAM1_INVALID) return STATUS_GENERAL_ERROR;  // no colour buffer: no colour camera
        if (fetched == STATUS_PARAM2_INVALID) return STATUS_PARAM1_INVALID;
        if (fetched != STATUS_SUCCESS) return fetched;
        KelvoUtility::TAutoKelvoCriticalSection guard(RGBLock);
        if (algorithm == 0) {
          RGB.RGB2x2(width, height, buffer, red, green, blue);
        } else {
          RGB.RGB3x3(width, height, buffer, red, green, blue);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}
