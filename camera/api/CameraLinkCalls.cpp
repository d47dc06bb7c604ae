// The Camera Link output of the current camera: its mode, written to the
// head's engine FPGA at once, and the output's control, line gap and frame
// gap, which the camera's initialisation sets.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "ReadoutSpeedRoutines.h"
#include "kelvo.h"

namespace {

unsigned int HasCameraLink(const TCameraCapabilities& caps) {
  return caps.FeaturesCameraLink() ? static_cast<unsigned int>(STATUS_SUCCESS) : static_cast<unsigned int>(STATUS_UNSUPPORTED);
}

}  // namespace

extern "C" unsigned int SetCameraLinkMode(int mode) {
  // The register takes mode 1 as 4.
  constexpr unsigned char kModeValue[2] = {0, 4};
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(HasCameraLink, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, mode == 0 || mode == 1)
      .ActOnController([&](Micro& micro) {
        return micro.I2CWrite(Acquisition[call.Slot()]->ADDRESS, Ti2cAddress::CameralinkMode, kModeValue[mode]);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int ktsys_SetCameraLinkSettings(int linkMode, int lineGap, int lineLength) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Capability(HasCameraLink, TCallFrame::kUnsupportedWithoutCapabilities)
      .Param(1, linkMode >= 0 && linkMode <= 3)
      .Param(2, lineGap >= 0 && lineGap <= 255)
      .Param(3, lineLength >= 0 && lineLength <= 4096)
      .ActOnController([&](Micro& micro) {
        const unsigned char device = Acquisition[call.Slot()]->ADDRESS;
        unsigned int result = micro.I2CWrite(device, Ti2cAddress::CameralinkControl, static_cast<unsigned char>(linkMode));
        if (result == STATUS_SUCCESS)
          result = micro.I2CWrite(device, Ti2cAddress::CameralinkInterLineGap, static_cast<unsigned char>(lineGap));
        if (result == STATUS_SUCCESS) {
          // The last pixel's offset, 16 bits low byte first: a length of 0
          // wraps to 0xFFFF.
          const auto last = static_cast<uint16_t>(lineLength - 1);
          const unsigned char burst[3] = {Ti2cAddress::CameralinkInterFrameGap, static_cast<unsigned char>(last & 0xFF),
                                          static_cast<unsigned char>(last >> 8)};
          result = micro.I2CBurstWrite(device, 3, burst);
        }
        return result;
      });
  return call.Code();
}
