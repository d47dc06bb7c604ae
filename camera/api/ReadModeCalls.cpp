// Read mode, image area and sub-image list of the current camera. The
// setters only store: the sub-image list is derived from the settings when
// the acquisition structure is next updated, and the timing program when the
// settings are uploaded.
#include "ReadModeCalls.h"

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ColourDemosaic.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

// The process-wide colour-filter object of the demosaicing calls.

namespace {

constexpr int kReadModeImage = 4;
// Unsigned so that one comparison refuses negative modes too: -1 converts to 4294967295, which is
// above 6.
constexpr unsigned int kLastReadMode = 6;
// Colour heads, whose filter phase follows the image area's first column
// and row.
constexpr int kColourCameraTypes[] = {7, 8};
constexpr int kColourBackground = 512;

// Fetch the record anew in each controller step instead of keeping the reference between steps,
// since a shut-down may free it in between.
AcqData& Settings(const TCallFrame& call) { return *Acquisition[call.Slot()]; }

bool IsColourHead(const TCameraCapabilities& caps) {
  for (int type : kColourCameraTypes)
    if (caps.GetCameraType() == type) return true;
  return false;
}

// The code of a parameter of the port-mode rule taken for another position.
unsigned int Remapped(unsigned int code) {
  // SetFullImage has only two parameters, so a column fault (3 or 4) is laid on hbin and a row
  // fault (5 or 6) on vbin. Codes that already name a binning pass through unchanged.
  switch (code) {
    case STATUS_PARAM3_INVALID:
    case STATUS_PARAM4_INVALID:
      return STATUS_PARAM1_INVALID;
    case STATUS_PARAM5_INVALID:
    case STATUS_PARAM6_INVALID:
      return STATUS_PARAM2_INVALID;
    default:
      return code;
  }
}

}  // namespace

// The area must straddle the sensor's centre, reach equally far on both sides of it and have
// halves that the binning divides. The codes are numbered for SetImage's parameters. On 1024
// columns, 257 to 768 puts 256 columns on either side, so an hbin of 4 is accepted (256 % 4 = 0)
// and one of 3 is not (256 % 3 = 1).
unsigned int ValidateForSensorAllPortsMode(const AcqData& acq, int hbin, int vbin, int hstart, int hend, int vstart,
                                           int vend) {
  const int halfW = acq.no_horizontal_pixels / 2;
  const int halfH = acq.no_vertical_pixels / 2;
  // The binnings are at least 1 whenever the setters ask.
  if (hbin < 1 || (hend - hstart + 1) / 2 < hbin) return STATUS_PARAM1_INVALID;
  if (vbin < 1 || (vend - vstart + 1) / 2 < vbin) return STATUS_PARAM2_INVALID;
  if (hstart > halfW) return STATUS_PARAM3_INVALID;
  if (hend <= halfW) return STATUS_PARAM4_INVALID;
  if (vstart > halfH) return STATUS_PARAM5_INVALID;
  if (vend <= halfH) return STATUS_PARAM6_INVALID;
  if (halfW - hstart + 1 != hend - halfW) return STATUS_PARAM3_INVALID;
  if (halfH - vstart + 1 != vend - halfH) return STATUS_PARAM5_INVALID;
  // Each half must divide, not just the whole: 12 centred columns with hbin 4 pass SetImage's own
  // test (12 % 4 = 0) but are refused here, as a half leaves 6 % 4 = 2.
  if ((halfW - hstart + 1) % hbin != 0) return STATUS_PARAM1_INVALID;
  if ((halfH - vstart + 1) % vbin != 0) return STATUS_PARAM2_INVALID;
  return STATUS_SUCCESS;
}

unsigned int ValidateForSensorPortMode(Micro& micro, const AcqData& acq, int hbin, int vbin, int hstart, int hend,
                                       int vstart, int vend) {
  if (!micro.SensorAllPortsModeSelected()) return STATUS_SUCCESS;
  return ValidateForSensorAllPortsMode(acq, hbin, vbin, hstart, hend, vstart, vend);
}

extern "C" {

unsigned int SetReadMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro& micro) -> unsigned int {
        return micro.SensorAllPortsModeSelected() && mode != kReadModeImage ? STATUS_PARAM1_INVALID : STATUS_SUCCESS;
      })
      // The mark compares the low byte the field keeps, before the range
      // check: a refused mode still marks the slot.
      .CheckController([&](Micro& micro) -> unsigned int {
        // Outside all-ports mode and with 4 stored, mode 7 marks the slot and is then refused,
        // while mode 260 has the low byte 4, so it marks nothing and is refused as well.
        if (static_cast<uint8_t>(mode) != Settings(call).readout_mode) MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      })
      .Param(1, static_cast<unsigned int>(mode) <= kLastReadMode)
      .ActOnController([&](Micro& micro) {
        // The shutter control the controller sends depends on the read mode.
        AcqData& acq = Settings(call);
        // Stored before SetShutter, which is handed the record and so finds the new mode in it.
        // The mode stays stored whatever code SetShutter returns.
        acq.readout_mode = static_cast<uint8_t>(mode);
        return micro.SetShutter(acq);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetFullImage(int hbin, int vbin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: hbin[ %d ]  vbin[ %d ]\n", hbin, vbin);
  int maxH = 0, maxV = 0;
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro&) {
        Settings(call).FullResolution = 0;
        return STATUS_SUCCESS;
      })
      .Check([&] {
        // The return codes are not looked at. The limits start at 0, so a call that wrote nothing
        // would make the checks below refuse every binning.
        GetMaximumBinning(kReadModeImage, 0, &maxH);
        GetMaximumBinning(kReadModeImage, 1, &maxV);
        return STATUS_SUCCESS;
      })
      .Param(1, hbin >= 1 && hbin <= maxH)
      .Param(2, vbin >= 1 && vbin <= maxV)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = Settings(call);
        // The largest area from column 1 and row 1 that the binning divides.
        const int width = acq.no_horizontal_pixels / hbin * hbin;
        const int height = acq.no_vertical_pixels / vbin * vbin;
        // Cutting the area to a multiple of the binning can break the symmetry all-ports mode
        // needs: 1024 columns with hbin 3 give a width of 1023, so halves of 512 and 511, and the
        // refusal comes back as STATUS_PARAM1_INVALID.
        const unsigned int ports = ValidateForSensorPortMode(micro, acq, hbin, vbin, 1, width, 1, height);
        if (ports != STATUS_SUCCESS) return Remapped(ports);
        micro.UpdateFullImage(hbin, vbin, 1, width, 1, height);
        MarkForUpload(call, micro, TPrepared::kClear);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: hbin[ %d ]  vbin[ %d ]  hstart[ %d ]  hend[ %d ]  vstart[ %d ]  vend[ %d ]\n", hbin, vbin,
              hstart, hend, vstart, vend);
  int maxH = 0, maxV = 0, minimum = 1;
  int columns = 0, rows = 0;
  bool colourHead = false;
  // hbin and vbin are proved to be at least 1 before a step divides by them. The tests that divide
  // are lambdas so that they do not run once an earlier step has refused; as plain arguments they
  // would be evaluated regardless, and hbin 0 would divide by zero. With columns 1 to 10, hbin 4
  // and a minimum of 1, the length test passes (10 / 4 = 2) and the later test answers
  // STATUS_PARAM1_INVALID (10 % 4 = 2).
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [&](const TCameraCapabilities& caps) {
            colourHead = IsColourHead(caps);
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .CheckController([&](Micro&) {
        AcqData& acq = Settings(call);
        acq.FullResolution = 0;
        // The sensor size is copied out because the parameter checks below run outside the
        // controller steps, where the record should not be touched.
        columns = acq.no_horizontal_pixels;
        rows = acq.no_vertical_pixels;
        return STATUS_SUCCESS;
      })
      .Check([&] {
        GetMaximumBinning(kReadModeImage, 0, &maxH);
        GetMinimumImageLength(&minimum);
        GetMaximumBinning(kReadModeImage, 1, &maxV);
        return STATUS_SUCCESS;
      })
      .Param(1, hbin >= 1 && hbin <= maxH)
      .Param(2, vbin >= 1 && vbin <= maxV)
      .Param(3, hstart >= 1 && hstart <= columns)
      // An end before the start gives a width below the minimum.
      .Param(4, [&] { return (hend - hstart + 1) / hbin >= minimum && hend <= columns; })
      .Param(5, vstart >= 1 && vstart <= rows)
      .Param(6, vend >= vstart && vend <= rows)
      .Param(1, [&] { return (hend - hstart + 1) % hbin == 0; })
      .Param(2, [&] { return (vend - vstart + 1) % vbin == 0; })
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = Settings(call);
        const unsigned int ports = ValidateForSensorPortMode(micro, acq, hbin, vbin, hstart, hend, vstart, vend);
        if (ports != STATUS_SUCCESS) return ports;
        // An unchanged area succeeds without a mark, so repeating a call asks for no new upload.
        // This comes after the port check, so an area stored earlier is still refused when it does
        // not fit all-ports mode.
        if (hbin == acq.FullImageHBin && vbin == acq.FullImageVBin && hstart == acq.FullImageHStart &&
            hend == acq.FullImageHEnd && vstart == acq.FullImageVStart && vend == acq.FullImageVEnd)
          return STATUS_SUCCESS;
        micro.UpdateFullImage(hbin, vbin, hstart, hend, vstart, vend);
        MarkForUpload(call, micro, TPrepared::kClear);
        if (colourHead) {
          // RGB is shared by the whole process, not kept per slot, so the phase and the background
          // are set under one hold of its lock. The lock is taken inside the controller step, and
          // code that needs both has to keep this order.
          KelvoUtility::TAutoKelvoCriticalSection hold(RGBLock);
          SetDemosaicPhase(hstart, vstart, acq.mDeltaX, acq.mDeltaY);
          RGB.SetBackground(kColourBackground);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetNumberSubImages(int* numSubImages) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: numSubImages[%p ]\n", static_cast<void*>(numSubImages));
  // This is the count of the list as last derived: after SetImage or SetReadMode it can still be
  // the old number until the acquisition structure is updated.
  call.NotInitialised().Param(1, numSubImages != nullptr).ActOnController([&](Micro&) {
    *numSubImages = Settings(call).no_subimages;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  numSubImages[ %d ]\n", call.Code(), Out(numSubImages));
}

unsigned int GetSubImage(int subImage, int* xStart, int* xEnd, int* yStart, int* yEnd, int* hBin, int* vBin) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: subImage[%i ] xStart[%p ] xEnd[%p ] yStart[%p ] yEnd[%p ] hBin[%p ] vBin[%p ]\n", subImage,
              static_cast<void*>(xStart), static_cast<void*>(xEnd), static_cast<void*>(yStart),
              static_cast<void*>(yEnd), static_cast<void*>(hBin), static_cast<void*>(vBin));
  int count = 0;
  call.NotInitialised()
      .CheckController([&](Micro&) {
        count = Settings(call).no_subimages;
        return STATUS_SUCCESS;
      })
      .Param(1, subImage >= 0 && subImage <= count - 1)
      .Param(2, xStart != nullptr)
      .Param(3, xEnd != nullptr)
      .Param(4, yStart != nullptr)
      .Param(5, yEnd != nullptr)
      .Param(6, hBin != nullptr)
      .Param(7, vBin != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        const AcqData& acq = Settings(call);
        // The list may have been derived again since the count was read.
        if (acq.sub_images == nullptr) return STATUS_NOT_INITIALISED;
        if (subImage >= acq.no_subimages) return STATUS_PARAM1_INVALID;
        // The list belongs to the settings, so its values are copied out within this step. Rows
        // run from bottom to top: yStart takes bottom and yEnd takes top.
        const TSubImage& area = acq.sub_images[subImage];
        *xStart = area.left, *xEnd = area.right, *yStart = area.bottom, *yEnd = area.top;
        *hBin = area.horizontal_bin, *vBin = area.vertical_bin;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  xStart[%d]  xEnd[%d]  yStart[%d]  yEnd[%d]  hBin[%d]  vBin[%d]\n",
                     call.Code(), Out(xStart), Out(xEnd), Out(yStart), Out(yEnd), Out(hBin), Out(vBin));
}

unsigned int SetPixelMode(int, int) {
  KELVO_CALL_FRAME(call);
  // Both arguments are ignored and no step asks whether the slot is initialised, so the answer is
  // the same before initialisation.
  call.Act([] { return STATUS_UNSUPPORTED; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
