// Crop modes of the current camera: the sensor behaves as the crop area, so
// every setter that validates against the detector size validates against
// the crop while it is on. The calls store the area in the slot's crop
// record and have the controller apply it.
#include <cstdint>

#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kCropReadModeFVB = 0, kCropReadModeImage = 4;
constexpr int kFrameTransferModes[] = {6, 7};
// Camera types whose frame-transfer sensors take the frame-transfer crop.
constexpr int kFrameTransferCropTypes[] = {17, 2};

AcqData& CropSlotSettings(const TCallFrame& call) { return *Acquisition[call.Slot()]; }

bool FrameTransferSeries(const AcqData& acq) {
  for (int mode : kFrameTransferModes)
    if (acq.mode == mode) return true;
  return false;
}

// The whole sensor's size. The controller records it the first time it
// applies a crop; until then the detector size is the whole sensor.
int OriginalX(AcqData& acq) {
  const int size = acq.crop.GetOriginalCCDXSize();
  return size != 0 ? size : acq.no_horizontal_pixels;
}
int OriginalY(AcqData& acq) {
  const int size = acq.crop.GetOriginalCCDYSize();
  return size != 0 ? size : acq.no_vertical_pixels;
}

// Switches the crop on or off as asked, marks the slot and has the
// controller apply the record.
unsigned int ApplyCrop(const TCallFrame& call, Micro& micro, AcqData& acq, bool on) {
  acq.crop.SetCropModeEnabled(on);
  MarkForUpload(call, micro, TPrepared::kClear);
  micro.SetupCropMode(acq);
  return STATUS_SUCCESS;
}

// The refusals every isolated crop starts with, and the minimum image
// length that a crop switched on is held to.
TCallFrame& IsolatedCropChecks(TCallFrame& call, bool (TCameraCapabilities::*offered)() const, int active,
                               int& minimum) {
  return call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([offered](const TCameraCapabilities& caps) { return Supported((caps.*offered)()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, active == 0 || active == 1)
      .Check([&] {
        if (active == 1) GetMinimumImageLength(&minimum);
        return STATUS_SUCCESS;
      });
}

// The two isolated variants: the frame-transfer one takes FVB or image read
// mode in a frame-transfer series only, keeps the vertical binning of FVB
// and switches off to the present detector size.
unsigned int IsolatedCrop(bool frameTransfer, int active, int cropheight, int cropwidth, int vbin, int hbin) {
  KELVO_CALL_FRAME(call);
  call.Params(frameTransfer ? "Params: active[ %d ]  cropheight[ %d ]  cropwidth[ %d ]  vbin[ %d ]  hbin[ %d ]  \n"
                            : "Params: active[ %d ]  cropheight[ %d ]  cropwidth[ %d ]  vbin[ %d ]  hbin[ %d ]\n",
              active, cropheight, cropwidth, vbin, hbin);
  int minimum = 1;
  IsolatedCropChecks(call, &TCameraCapabilities::SetFunctionCropMode, active, minimum)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = CropSlotSettings(call);
        TCropSave& crop = acq.crop;
        const int origX = OriginalX(acq), origY = OriginalY(acq);
        // Each check runs only while none failed; a failing one may reset part
        // of the record first.
        unsigned int code = STATUS_SUCCESS;
        if (active == 0) {
          crop.SetCropXEnd(frameTransfer ? acq.no_horizontal_pixels : origX);
          crop.SetCropYEnd(frameTransfer ? acq.no_vertical_pixels : origY);
        } else {
          const bool readMode =
              frameTransfer ? (acq.readout_mode == kCropReadModeFVB || acq.readout_mode == kCropReadModeImage) &&
                                  FrameTransferSeries(acq)
                            : acq.readout_mode <= kCropReadModeImage;
          if (!readMode) code = STATUS_UNAVAILABLE;
          crop.SetCropXStart(1);
          crop.SetCropYStart(1);
          if (code == STATUS_SUCCESS) {
            if (cropheight < 1 || cropheight > origY) {
              crop.SetCropYEnd(origY);
              code = STATUS_PARAM2_INVALID;
            } else {
              crop.SetCropYEnd(cropheight);
            }
          }
          if (code == STATUS_SUCCESS) {
            if (cropwidth < minimum || cropwidth > origX) {
              crop.SetCropXEnd(origX);
              code = STATUS_PARAM3_INVALID;
            } else {
              crop.SetCropXEnd(cropwidth);
            }
          }
          if (code == STATUS_SUCCESS) {
            if (hbin < 1 || cropwidth % hbin != 0 || cropwidth / hbin < minimum)
              code = STATUS_PARAM5_INVALID;
            else
              crop.SetCropXBin(hbin);
          }
          if (code == STATUS_SUCCESS) {
            if (acq.readout_mode == kCropReadModeImage) {
              if (vbin < 1 || cropheight % vbin != 0)
                code = STATUS_PARAM4_INVALID;
              else
                crop.SetCropYBin(vbin);
            } else if (!frameTransfer) {
              crop.SetCropYBin(1);
            }
          }
        }
        return code == STATUS_SUCCESS ? ApplyCrop(call, micro, acq, active != 0) : code;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The early crop: full vertical binning only, the height alone.
unsigned int SetCropModeDeprecated(int active, int cropheight, int reserved) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: active[ %d ]  cropheight[ %d ]  reserved[ %d ]\n", active, cropheight, reserved);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, active == 0 || active == 1)
      .Param(3, reserved == 0)
      .Capability(
          [&](const TCameraCapabilities& caps) {
            const AcqData& acq = CropSlotSettings(call);
            return Supported(caps.SetFunctionCropMode() && acq.readout_mode == kCropReadModeFVB && acq.mode != 6);
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = CropSlotSettings(call);
        TCropSave& crop = acq.crop;
        const int origX = OriginalX(acq), origY = OriginalY(acq);
        unsigned int result = STATUS_SUCCESS;
        if (active == 1) {
          // An invalid height still switches the crop on, at the full height.
          if (cropheight < 1 || cropheight > origY) {
            crop.SetCropYEnd(origY);
            result = STATUS_PARAM2_INVALID;
          } else {
            crop.SetCropYEnd(cropheight);
          }
        } else {
          crop.SetCropXEnd(origX);
          crop.SetCropYEnd(origY);
        }
        ApplyCrop(call, micro, acq, active > 0);
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetIsolatedCropModeNonFT(int active, int cropheight, int cropwidth, int vbin, int hbin) {
  return IsolatedCrop(false, active, cropheight, cropwidth, vbin, hbin);
}

unsigned int SetIsolatedCropModeFT(int active, int cropheight, int cropwidth, int vbin, int hbin) {
  return IsolatedCrop(true, active, cropheight, cropwidth, vbin, hbin);
}

}  // namespace

extern "C" {

unsigned int SetCropMode(int active, int cropheight, int reserved) {
  return SetCropModeDeprecated(active, cropheight, reserved);
}

unsigned int SetIsolatedCropMode(int active, int cropheight, int cropwidth, int vbin, int hbin) {
  bool frameTransfer = false;
  {
    // The variant is picked without a trace line of its own.
    KELVO_CALL_FRAME(pick);
    pick.NotInitialised().Capability(
        [&](const TCameraCapabilities& caps) {
          bool typeTakesIt = false;
          for (int type : kFrameTransferCropTypes) typeTakesIt = typeTakesIt || caps.GetCameraType() == type;
          frameTransfer = caps.AcqModeFrameTransfer() && typeTakesIt;
          return STATUS_SUCCESS;
        },
        TCallFrame::kSkipWithoutCapabilities);
    if (pick.Decided()) return pick.Code();
  }
  return frameTransfer ? SetIsolatedCropModeFT(active, cropheight, cropwidth, vbin, hbin)
                       : SetIsolatedCropModeNonFT(active, cropheight, cropwidth, vbin, hbin);
}

unsigned int SetIsolatedCropModeEx(int active, int cropheight, int cropwidth, int vbin, int hbin, int cropleft,
                                   int cropbottom) {
  KELVO_CALL_FRAME(call);
  call.Params(
      "Params: active[ %d ]  cropheight[ %d ]  cropwidth[ %d ]  vbin[ %d ]  hbin[ %d ]  cropleft[ %d ]  "
      "cropbottom[ %d ]\n",
      active, cropheight, cropwidth, vbin, hbin, cropleft, cropbottom);
  int minimum = 1;
  IsolatedCropChecks(call, &TCameraCapabilities::SetFunctionExtendedCropMode, active, minimum)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = CropSlotSettings(call);
        TCropSave& crop = acq.crop;
        const int64_t origX = OriginalX(acq), origY = OriginalY(acq);
        // The area's last row and column, in 64 bits: a position and a size
        // near the int range must not wrap into the sensor.
        const int64_t top = int64_t{cropheight} + cropbottom - 1;
        const int64_t right = int64_t{cropleft} + cropwidth - 1;
        const int oX = static_cast<int>(origX), oY = static_cast<int>(origY);
        // Each check runs only while none failed; a failing one may reset part
        // of the record first.
        unsigned int code = STATUS_SUCCESS;
        if (active == 0) {
          crop.SetCropXEnd(oX);
          crop.SetCropYEnd(oY);
          return ApplyCrop(call, micro, acq, false);
        }
        if (acq.readout_mode != kCropReadModeImage || !FrameTransferSeries(acq)) code = STATUS_UNAVAILABLE;
        if (code == STATUS_SUCCESS) {
          if (cropheight < 1 || cropheight > origY) {
            crop.SetCropYEnd(oY);
            code = STATUS_PARAM2_INVALID;
          } else if (top > origY) {
            crop.SetCropYEnd(oY);
            crop.SetCropYStart(1);
            code = STATUS_PARAM2_INVALID;
          } else {
            crop.SetCropYEnd(static_cast<int>(top));
          }
        }
        if (code == STATUS_SUCCESS) {
          // With the second amplifier the area must end at the last column.
          if (cropwidth < minimum || cropwidth > origX || (acq.mAmplifier == 1 && right != origX)) {
            crop.SetCropXEnd(oX);
            code = STATUS_PARAM3_INVALID;
          } else if (right > origX) {
            crop.SetCropXStart(1);
            crop.SetCropXEnd(oX);
            code = STATUS_PARAM3_INVALID;
          } else {
            crop.SetCropXEnd(static_cast<int>(right));
          }
        }
        if (code == STATUS_SUCCESS) {
          if (vbin < 1 || cropheight % vbin != 0)
            code = STATUS_PARAM4_INVALID;
          else
            crop.SetCropYBin(vbin);
        }
        if (code == STATUS_SUCCESS) {
          if (hbin < 1 || cropwidth % hbin != 0 || cropwidth / hbin < minimum)
            code = STATUS_PARAM5_INVALID;
          else
            crop.SetCropXBin(hbin);
        }
        if (code == STATUS_SUCCESS) {
          if (cropleft < 1 || cropleft > origX) {
            crop.SetCropXStart(1);
            code = STATUS_PARAM6_INVALID;
          } else if (right > origX) {
            crop.SetCropXStart(1);
            crop.SetCropXEnd(oX);
            code = STATUS_PARAM6_INVALID;
          } else {
            crop.SetCropXStart(cropleft);
          }
        }
        if (code == STATUS_SUCCESS) {
          if (cropbottom < 1 || cropbottom > origY) {
            crop.SetCropYStart(1);
            code = STATUS_PARAM7_INVALID;
          } else if (top > origY) {
            crop.SetCropYStart(1);
            crop.SetCropYEnd(oY);
            code = STATUS_PARAM7_INVALID;
          } else {
            crop.SetCropYStart(cropbottom);
          }
        }
        return code == STATUS_SUCCESS ? ApplyCrop(call, micro, acq, true) : code;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetIsolatedCropModeType(int type) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: type[ %d ]  \n", type);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.SetFunctionCropModeType()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, type == 0 || type == 1)
      .ActOnController([&](Micro& micro) {
        AcqData& acq = CropSlotSettings(call);
        acq.mIsolatedCropModeType = type;
        if (acq.crop.IsCropModeEnabled()) {
          MarkForUpload(call, micro, TPrepared::kClear);
          micro.SetupCropMode(acq);
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
