// Sensor ports and sensor compensation of the current camera. The port mode
// and the port chosen reach the camera with the next upload; each port mode
// keeps its own full-image geometry in the controller, which a change of
// mode copies into the settings. The compensation switches are written to
// the head at once.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "Micro.h"
#include "kelvo.h"

namespace {

// Sets how the sensor is read out, by port mode and by the port used within that mode, and
// switches sensor compensation. Each call is one chain on its call frame: state and feature
// checks, then the argument's range, then an action run with the controller, whose return value
// becomes the code that is logged and returned. The three port calls store their choice in the
// slot's Acquisition entry. They depend on order: a port can be chosen only while the matching
// mode is set, so SetSensorPortMode comes before SelectSensorPort or SelectDualSensorPort.
unsigned int PortsConfigurable(const TCameraCapabilities& caps) {
  return caps.FeaturesSensorPortConfiguration() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
}

}  // namespace

extern "C" {

unsigned int SetSensorPortMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(PortsConfigurable, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode >= TPortMode::SinglePort && mode <= TPortMode::DualPort)
      .Capability(
          [&](const TCameraCapabilities& caps) {
            // Dual port needs a feature of its own on top of configurable ports. A camera with
            // configurable ports but without that feature answers STATUS_PARAM1_INVALID for
            // DualPort, not STATUS_UNSUPPORTED, since the call itself is supported and only this
            // value is not.
            return mode != TPortMode::DualPort || caps.FeaturesDualPortConfiguration() ? STATUS_SUCCESS
                                                                                        : STATUS_PARAM1_INVALID;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController(
          [&](Micro& micro) -> unsigned int {
            // The range check above makes the cast valid. The mode is stored before
            // UpdateFullImage, so that the refresh of the full image finds the new mode and not
            // the previous one.
            Acquisition[call.Slot()]->mPortMode.Set(static_cast<TPortMode::Mode>(mode));
            micro.UpdateFullImage();
            return STATUS_SUCCESS;
          },
          STATUS_PARAM1_INVALID);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SelectSensorPort(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(PortsConfigurable, TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) -> unsigned int {
        // Outside single port mode the call is refused as unsupported, whichever port is asked
        // for; the port number is looked at after this.
        return Acquisition[call.Slot()]->mPortMode.IsSinglePortMode() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
      })
      .Param(1, mode >= TSinglePortSelected::BottomLeft && mode <= TSinglePortSelected::TopRight)
      .ActOnController(
          [&](Micro&) -> unsigned int {
            // Only the choice is stored. Unlike a change of mode, it asks for no refresh of the
            // full image.
            Acquisition[call.Slot()]->mSinglePortSelected.Set(static_cast<TSinglePortSelected::Port>(mode));
            return STATUS_SUCCESS;
          },
          STATUS_PARAM1_INVALID);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// The dual-port counterpart of SelectSensorPort. It asks for the dual-port feature directly
// instead of going through PortsConfigurable.
unsigned int SelectDualSensorPort(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) {
            return caps.FeaturesDualPortConfiguration() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .CheckController([&](Micro&) -> unsigned int {
        return Acquisition[call.Slot()]->mPortMode.IsDualPortMode() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
      })
      .Param(1, mode >= TDualPortSelected::Bottom && mode <= TDualPortSelected::Top)
      .ActOnController(
          [&](Micro&) -> unsigned int {
            // Kept in a field apart from the single port's, so choosing a port here leaves the
            // choice made for single port mode as it was.
            Acquisition[call.Slot()]->mDualPortSelected.Set(static_cast<TDualPortSelected::Port>(mode));
            return STATUS_SUCCESS;
          },
          STATUS_PARAM1_INVALID);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Takes exactly 0 for off and 1 for on; 2 or -1 is refused and not read as on. The controller's
// own code is passed on as the answer, so a failure there reaches the caller.
unsigned int EnableSensorCompensation(int iMode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: iMode[ %d ]\n", iMode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(
          [](const TCameraCapabilities& caps) {
            return caps.FeaturesSensorCompensation() ? STATUS_SUCCESS : STATUS_UNSUPPORTED;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, iMode == 0 || iMode == 1)
      .ActOnController([&](Micro& micro) { return micro.EnableSensorCompensation(iMode == 1); },
                       STATUS_PARAM1_INVALID);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"
