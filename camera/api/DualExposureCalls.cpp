// Dual exposure (two exposure times in a run till abort of images with the
// external trigger) and the Ferrovale region, a multi-track region of a
// given width and height, of the current camera.
#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "TriggerMode.h"
#include "kelvo.h"

namespace {

// The longest exposure of the library, in seconds.
constexpr float kMaximumExposure = 32768.0f;
constexpr int kImageReadMode = 4;
constexpr unsigned char kFerrovaleRegion = 255;

// The capability check shared by the three dual exposure calls, so they all refuse a camera
// without the mode with the same code.
unsigned int DualModeOffered(const TCameraCapabilities& caps) {
  return caps.IsDualModeAvailable() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

// Not a number lies outside the range too.
bool ExposureInRange(float t) { return t >= 0.0f && t <= kMaximumExposure; }

}  // namespace

extern "C" {

unsigned int SetDualExposureMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Capability(DualModeOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, mode == 0 || mode == 1)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // Only a real change asks for an upload. Setting the mode it already has leaves
        // gNeedsUpload as it was, so GetDualExposureTimes need not recalculate the tables on its
        // account.
        if (acq.mDualExposureMode != mode) {
          acq.mDualExposureMode = mode;
          gNeedsUpload[call.Slot()] = 1;
        }
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Unlike SetDualExposureMode, this has no acquiring check, so the times can be changed during a
// run. They are stored whether or not the dual mode is on.
unsigned int SetDualExposureTimes(float expTime1, float expTime2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _f_expTime1[ %f ] _f_expTime2[ %f ]\n", static_cast<double>(expTime1),
              static_cast<double>(expTime2));
  call.NotInitialised()
      .Capability(DualModeOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, ExposureInRange(expTime1))
      .Param(2, ExposureInRange(expTime2))
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // Both times must match exactly to skip the upload. With 0.1 and 0.5 held, asking for 0.1
        // and 0.6 stores both again and sets the flag, while repeating 0.1 and 0.5 changes
        // nothing.
        if (acq.mDualExposureTime1 == expTime1 && acq.mDualExposureTime2 == expTime2) return STATUS_SUCCESS;
        acq.mDualExposureTime1 = expTime1;
        acq.mDualExposureTime2 = expTime2;
        // The first time also becomes the ordinary exposure, in the working settings and in the
        // user's requested times alike. The second is kept only in mDualExposureTime2.
        acq.exposure_time = expTime1;
        acq.mUserTimes.Exposure = expTime1;
        gNeedsUpload[call.Slot()] = 1;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui_retCode[ %u ]\n", call.Code());
}

// Answers the times that the timing calculation gives for the present settings, not the two values
// stored by SetDualExposureTimes, so they need not equal what was asked for.
unsigned int GetDualExposureTimes(float* expTime1, float* expTime2) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _f_expTime1[ %p ]  _f_expTime2[%p ]\n", static_cast<void*>(expTime1),
              static_cast<void*>(expTime2));
  call.NotInitialised()
      .Capability(DualModeOffered, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, expTime1 != nullptr)
      .Param(2, expTime2 != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        // All four settings must hold together: dual mode on, run till abort, external trigger and
        // image readout. Otherwise the outputs are left unwritten.
        if (acq.mDualExposureMode != 1 || acq.mode != kAcqModeRunTillAbort || acq.trigger_source != kTriggerExternal ||
            acq.readout_mode != kImageReadMode)
          return STATUS_UNAVAILABLE;
        // The settings are brought up to date before the timings are built from them.
        UpdateAcqStruct(call.Slot());
        AcqTimings timings(acq, call.Slot());
        // The times wanted are those of a single scan, so accumulation is taken out of the
        // calculation: one accumulate with no cycle time.
        timings.SetNumberAccumulates(1);
        timings.SetAccumulateCycleTime(0.0f);
        // Recalculates when a changed setting still waits for upload or no acquisition is
        // prepared. This comes before GetTimings, so the times are not read while the tables are
        // out of date.
        if (gNeedsUpload[call.Slot()] != 0 || !micro.IsAcquisitionPrepared()) RecalculateTables(call.Slot());
        AcqTimes times;
        timings.GetTimings(&times);
        *expTime1 = times[AcqTimes::Exposure];
        *expTime2 = times[AcqTimes::SecondExposure];
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  expTime1[ %f ]  expTime2[ %f ]\n", call.Code(),
                     static_cast<double>(Out(expTime1)), static_cast<double>(Out(expTime2)));
}

unsigned int SetFerrovale(int width, int height) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: width[ %ld ]  height[ %ld ]\n", static_cast<long>(width), static_cast<long>(height));
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .CheckController([&](Micro&) -> unsigned int {
        // The limit is read inside a lambda because a plain Param argument would be evaluated even
        // for a slot that has been refused, reading through a settings pointer that may be null.
        return width >= 1 && width <= Acquisition[call.Slot()]->no_horizontal_pixels ? STATUS_SUCCESS
                                                                                       : STATUS_PARAM1_INVALID;
      })
      .CheckController([&](Micro&) -> unsigned int {
        // A separate check gives the height its own code. With 1024 by 256 pixels, a width of 1024
        // and a height of 257 answer STATUS_PARAM2_INVALID and store nothing.
        return height >= 1 && height <= Acquisition[call.Slot()]->no_vertical_pixels ? STATUS_SUCCESS
                                                                                      : STATUS_PARAM2_INVALID;
      })
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[call.Slot()];
        acq.FerrovaleWidth = width;
        acq.FerrovaleHeight = height;
        // This value marks the multi-track region as the one given by FerrovaleWidth and
        // FerrovaleHeight, and replaces whatever multi-track mode was held before.
        acq.MultiTrackMode = kFerrovaleRegion;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
