// What the camera will really do with the current settings: the effective
// exposure and cycle times, the read-out, keep-clean and start-up times, and
// the keep-clean switches. The figures come from the timing model and from
// the slot's timing program, which are first brought up to date with the
// settings.
#include "AcqData.h"
#include "AcqTimings.h"
#include "AcquisitionMode.h"
#include "AcquisitionSetupRoutines.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "ExportedCalls.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SlotState.h"
#include "TriggerMode.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

// The timing program's section and block name of the keep-clean and
// start-up times (the whole section), and of the shutter times.
constexpr int kKeepCleanSection = 3;
constexpr int kShutterSection = 4;
constexpr char kWholeSection[] = "";
// Written to the output before the support check, so a refused time query leaves -1 with the
// caller and not an old value. The callers also treat each negative figure from the timing program
// as a failure.
constexpr float kNotAvailable = -1.0f;
constexpr uint8_t kReadModeFVB = 0, kReadModeImage = 4;
// Camera type numbers that GetReadOutTime compares with GetCameraType when it decides whether a
// line time is added.
constexpr int kTimingToviCameraType = 7, kTimingMirelaCameraType = 14;

// Either sign is enough: settings marked for upload, or a controller whose acquisition is not
// prepared. In both cases the timing program may not match the settings yet.
bool SettingsPending(int slot, Micro& micro) { return gNeedsUpload[slot] != 0 || !micro.IsAcquisitionPrepared(); }

}  // namespace

// Must run inside a controller step, before a figure is read from patternGenerator. It returns at
// once when nothing is pending, so repeated queries do not rebuild. It hands back no code, so the
// keep-clean and start-up queries judge success by the sign of the figure they read next.
void BringTimingProgramUpToDate(int slot, Micro& micro) {
  if (!SettingsPending(slot, micro)) return;
  // Falcor slots only have their tables recalculated; the others go through the full
  // PrepareAcquisition.
  if (Acquisition[slot]->bFalcor) {
    RecalculateTables(slot);
  } else {
    PrepareAcquisition();
  }
}

// Answers STATUS_REQUEST_FAILED both when the slot does not support the figure and when the
// program yields a negative one. GetKeepCleanTime turns that code into the one its own callers
// see.
unsigned int ktsys_GetKeepCleanTime(float* time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: *_fKeepCleanTime[%p ]\n", static_cast<void*>(time));
  const int slot = call.Slot();
  call.NotInitialised().Param(1, time != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    *time = kNotAvailable;
    // Tested before the program is brought up to date, so an unsupported slot is refused without a
    // rebuild.
    if (!Acquisition[slot]->mbKeepCleanTimeSupported) return STATUS_REQUEST_FAILED;
    BringTimingProgramUpToDate(slot, micro);
    *time = patternGenerator[slot].GetKeepCleanTime(kKeepCleanSection, kWholeSection);
    return *time < 0.0f ? STATUS_REQUEST_FAILED : STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetKeepCleanMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  call.NotInitialised().Failed().ActOnController([&](Micro& micro) -> unsigned int {
    // The mode is held twice: DumpMode belongs to the slot's settings, while mKeepCleanMode is the
    // copy GetKeepCleanMode reads back. Both must change together, or the getter would report a
    // mode the settings do not hold.
    Acquisition[slot]->DumpMode = mode;
    mKeepCleanMode[slot] = mode;
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Needs neither an initialised camera nor the controller: it reads only the library's own copy,
// and a slot number out of range gives mode 0 with STATUS_SUCCESS.
unsigned int GetKeepCleanMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  const int slot = call.Slot();
  call.Param(1, mode != nullptr).Act([&]() -> unsigned int {
    *mode = ValidSlot(slot) ? mKeepCleanMode[slot] : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]\n", call.Code(), Out(mode));
}

extern "C" {

// Brings the slot's settings and tables up to date, then lets the timing model work out the three
// times. All three pointers must be non-null, even if the caller wants only one figure.
unsigned int GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: exposure_time[%p ], accum_cycle_time[%p ], kin_cycle_time[%p ]\n",
              static_cast<void*>(exposure), static_cast<void*>(accumulate), static_cast<void*>(kinetic));
  const int slot = call.Slot();
  call.NotInitialised()
      .Failed()
      .Param(1, exposure != nullptr)
      .Param(2, accumulate != nullptr)
      .Param(3, kinetic != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // Has to come before the model is built, so that the model is given the record with
        // whatever this update changes in it.
        UpdateAcqStruct(slot);
        AcqData& acq = *Acquisition[slot];
        AcqTimings model(acq, slot);
        AcqTimes times;
        // A mode that runs until aborted is modelled with one accumulation. The count is changed
        // on the model, not through the slot's record here.
        if (RunsTillAbort(acq.mode)) model.SetNumberAccumulates(1);
        unsigned int result = STATUS_SUCCESS;
        if (SettingsPending(slot, micro)) {
          if (acq.bFalcor) {
            RecalculateTables(slot);
          } else if (IsAcquiring(slot)) {
            // The code is kept and not returned at once: settings cannot be prepared during an
            // acquisition, but the model's three times are still written. A caller can therefore
            // receive STATUS_ACQUIRING together with filled outputs.
            result = STATUS_ACQUIRING;
          } else {
            // Uploads the settings while the controller's acquisition memory
            // is left as it is.
            const bool prepared = micro.IsAcquisitionPrepared();
            // The flag is raised only for the length of PrepareAcquisition and then put back. If
            // it was false before, it is false again afterwards, so SettingsPending still reports
            // that a real preparation is due.
            micro.SetAcquisitionPrepared(true);
            PrepareAcquisition();
            micro.SetAcquisitionPrepared(prepared);
          }
        }
        // Asked only after the tables were rebuilt or the settings uploaded, whichever branch was
        // taken above.
        model.GetTimings(&times);
        *exposure = times[AcqTimes::Exposure];
        *accumulate = times[AcqTimes::AccumulateCycle];
        *kinetic = times[AcqTimes::KineticCycle];
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  exposure[ %f ]  accumulate[ %f ]  kinetic[ %f ]\n", call.Code(),
                     static_cast<double>(Out(exposure)), static_cast<double>(Out(accumulate)),
                     static_cast<double>(Out(kinetic)));
}

// Takes the program's shortest cycle and removes every part that is not read-out. With a cycle of
// 0.050, keep-clean 0.010, shutter opening and closing 0.005 each and an R2 exposure of 0.001, the
// result is 0.029. One trigger source may then add a line time.
unsigned int GetReadOutTime(float* ReadoutTime) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _fReadoutTime[%p ]\n", static_cast<void*>(ReadoutTime));
  const int slot = call.Slot();
  bool ftExternalExposure = false;
  int cameraType = 0;
  call.NotInitialised()
      .Param(1, ReadoutTime != nullptr)
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            // This step refuses nothing; it only collects facts for the controller step. Without
            // capabilities it is skipped, the flag stays false and no line time is added.
            ftExternalExposure = caps.FeaturesFTExternalExposureTrigger();
            cameraType = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        TPatternGenerator& generator = patternGenerator[slot];
        // The figures are asked of the program built for the shortest
        // exposure on first-release heads, whose program otherwise holds the
        // exposure in its cycle.
        const float userExposure = acq.mUserTimes.Exposure;
        if (micro.IsFalcorUltraRel1Present()) {
          // This changes the slot's shared settings, not a copy, so the user's exposure must be
          // back in place before the step ends.
          acq.mUserTimes.Exposure = 0.0f;
          RecalculateTables(slot);
        } else {
          BringTimingProgramUpToDate(slot, micro);
        }
        // All five figures must come from the same build of the program, so they are read together
        // before the exposure is restored.
        float readout = generator.GetMinimumCycleTime(0.0f, 0.0f) -
                        generator.GetKeepCleanTime(kKeepCleanSection, kWholeSection) -
                        generator.GetShutterOpenTime(kShutterSection, kWholeSection) -
                        generator.GetShutterCloseTime(kShutterSection, kWholeSection) - generator.GetR2ExposureTime();
        // Restores the exposure in the settings and then hands it to the generator, which may just
        // have been built for an exposure of 0. Both lines run on either branch; without the
        // second, the generator would not be given the user's exposure again after the
        // zero-exposure build.
        acq.mUserTimes.Exposure = userExposure;
        generator.SetupExposureTime(userExposure);

        // Camera type 7 never gets the line time and type 14 gets it with any known engine
        // version. Other types need a version above 7.0: 7.1 and 8.0 qualify, 7.0 and 6.9 do not.
        // The line time is pixels times shift speed, so 1000 pixels at 0.00001 add 0.01.
        if (ftExternalExposure && acq.trigger_source == kTriggerFTExternalExposure && cameraType != kTimingToviCameraType) {
          unsigned char major = 0, minor = 0;
          // The line time counts only when the engine's version is known.
          if (micro.GetEngineVersionFromFPGA(major, minor) == STATUS_SUCCESS &&
              (cameraType == kTimingMirelaCameraType || major > 7 || (major == 7 && minor != 0)))
            readout += static_cast<float>(acq.no_horizontal_pixels) * acq.data_h_shift_speed;
        }
        *ReadoutTime = readout;
        // A negative result is still written to the caller's variable; only the code marks it as
        // unusable.
        return readout < 0.0f ? STATUS_REQUEST_FAILED : STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  time[ %f ]\n", call.Code(), static_cast<double>(Out(ReadoutTime)));
}

// Makes no checks of its own, because ktsys_GetKeepCleanTime tests the slot and the pointer. Only
// STATUS_REQUEST_FAILED is translated, to STATUS_UNAVAILABLE; other codes pass through unchanged.
unsigned int GetKeepCleanTime(float* KeepCleanTime) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _pfKeepCleanTime[%p ]\n", static_cast<void*>(KeepCleanTime));
  call.Act([&]() -> unsigned int {
    const unsigned int result = ktsys_GetKeepCleanTime(KeepCleanTime);
    return result == STATUS_REQUEST_FAILED ? static_cast<unsigned int>(STATUS_UNAVAILABLE) : result;
  });
  return call.Result("Result: ui ret[ %u ]  time[ %f ]\n", call.Code(), static_cast<double>(Out(KeepCleanTime)));
}

// Follows the same steps as ktsys_GetKeepCleanTime, and reads the same section of the program, but
// has its own support flag and answers STATUS_UNAVAILABLE directly.
unsigned int GetStartUpTime(float* time) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: *_f_time[%p ]\n", static_cast<void*>(time));
  const int slot = call.Slot();
  call.NotInitialised().Param(1, time != nullptr).ActOnController([&](Micro& micro) -> unsigned int {
    *time = kNotAvailable;
    if (!Acquisition[slot]->mbStartUpTimeSupported) return STATUS_UNAVAILABLE;
    BringTimingProgramUpToDate(slot, micro);
    *time = patternGenerator[slot].GetStartupTime(kKeepCleanSection, kWholeSection);
    return *time < 0.0f ? STATUS_UNAVAILABLE : STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Takes effect only for full FVB or image read modes combined with the external trigger. The
// condition is judged from the settings at the time of the call, so read mode and trigger have to
// be set first.
unsigned int EnableKeepCleans(int iMode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iMode[ %d ]\n", iMode);
  const int slot = call.Slot();
  call.NotInitialised()
      .Capability(
          [](const TCameraCapabilities& caps) -> unsigned int {
            return caps.FeaturesKeepCleanControl() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro&) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        const bool fvbOrImage = acq.readout_mode == kReadModeFVB || acq.readout_mode == kReadModeImage;
        // Refused before the switch is stored, so a call in the wrong mode leaves the earlier
        // value in place.
        if (!fvbOrImage || acq.trigger_source != kTriggerExternal) return STATUS_UNAVAILABLE;
        // The timing program reads the switch when it is next built.
        acq.SetEnableKeepCleans(iMode);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
