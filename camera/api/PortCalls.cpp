// The general-purpose hardware of the current camera: the auxiliary ports
// and the FPDP output of a PCI controller card (controller instructions,
// which a USB camera's controller answers without sending), the eight TTL
// lines and the two analogue outputs of cameras that have them (I2C
// transfers), and the readout's row buffer and register dump, which the
// next upload takes.
#include "AcqData.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "HardwareRoutines.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "SlotState.h"
#include "UploadMark.h"
#include "kelvo.h"

namespace {

constexpr int kFirstAuxPort = 1, kLastAuxPort = 4;
// The controller's port of the FPDP output and the values that switch it.
constexpr int kFPDPPort = 7;
constexpr int kFPDPOn = 131, kFPDPOff = 130;
constexpr int kTTLLines = 8;
constexpr int kMirelaCameraType = 14;
constexpr int kLargestDACResolution = 16;

// The device that holds the TTL lines of a camera type.
unsigned char TTLPort(int cameraType) {
  return cameraType == kMirelaCameraType ? Ti2cAddress::MirelaDTTLIO : Ti2cAddress::FalcorUltraTTLIO;
}

// The first checks of the TTL line calls are GetNumberIO's; the line count
// bounds the index. Also notes the camera type, which names the line port.
TCallFrame& CheckLine(TCallFrame& call, int index, int& cameraType) {
  int count = 0;
  return call.Check([&] { return GetNumberIO(&count); })
      .Param(1, [&] { return index >= 0 && index < count; })
      .Capability(
          [&](const TCameraCapabilities& caps) -> unsigned int {
            cameraType = caps.GetCameraType();
            return STATUS_SUCCESS;
          },
          TCallFrame::kSkipWithoutCapabilities);
}

// Records a line's direction or level (in the slot's table field) and
// writes the byte of all eight lines: an output line's bit is 1, an input
// line's its recorded level.
unsigned int SetLine(TCallFrame& call, int index, int value, int32_t (AcqData::*table)[kTTLLines]) {
  const int slot = call.Slot();
  int cameraType = 0;
  CheckLine(call, index, cameraType)
      .Param(2, value == 0 || value == 1)
      .ActOnController([&](Micro& micro) -> unsigned int {
        AcqData& acq = *Acquisition[slot];
        (acq.*table)[index] = value;
        unsigned char lines = 0;
        for (int i = 0; i < kTTLLines; ++i)
          if (acq.mIODirection[i] == 1 || acq.mIOLevel[i] != 0) lines |= static_cast<unsigned char>(1u << i);
        return micro.I2CBurstWrite(TTLPort(cameraType), 1, &lines);
      });
  return call.Code();
}

// The analogue outputs answer only on cameras with DAC control: there a
// selector other than 1 or 2 is refused as a bad first parameter.
TCallFrame& CheckDACSelector(TCallFrame& call, int selector) {
  return call.Capability(
      [&](const TCameraCapabilities& caps) -> unsigned int {
        if (!caps.FeaturesDACControl()) return STATUS_UNAVAILABLE;
        return selector == 1 || selector == 2 ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      },
      TCallFrame::kUnsupportedWithoutCapabilities);
}

}  // namespace

extern "C" {

unsigned int OutAuxPort(int port, int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: port[ %d ] state[ %d ]\n", port, state);
  call.NotInitialised()
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, port >= kFirstAuxPort && port <= kLastAuxPort)
      .ActOnController([&](Micro& micro) { return micro.WriteAUXPort(port, state != 0 ? 1 : 0); });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int InAuxPort(int port, int* state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: port[ %d ] state[%p ]\n", port, static_cast<void*>(state));
  call.NotInitialised()
      .Param(2, state != nullptr)
      .Acquiring(IsAcquiring)
      .Failed()
      .Param(1, port >= kFirstAuxPort && port <= kLastAuxPort)
      .ActOnController([&](Micro& micro) -> unsigned int {
        int value = 0;
        const unsigned int result = micro.ReadAUXPort(port, &value);
        if (result == STATUS_SUCCESS) *state = value;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  state[ %d ]\n", call.Code(), Out(state));
}

unsigned int SetFPDP(int state) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: state[ %d ]\n", state);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController([&](Micro& micro) {
    return micro.WriteAUXPort(kFPDPPort, state != 0 ? kFPDPOn : kFPDPOff);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetNumberIO(int* iNumber) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _iNumber[%p ]\n", static_cast<void*>(iNumber));
  if (iNumber != nullptr) *iNumber = 0;
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities& caps) { return Supported(caps.FeaturesTTLIOControl()); },
                  TCallFrame::kUnsupportedWithoutCapabilities)
      .Acquiring(IsAcquiring)
      .Param(1, iNumber != nullptr)
      .Act([&] {
        *iNumber = kTTLLines;
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(), Out(iNumber));
}

unsigned int SetIODirection(int index, int iDirection) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _index[ %d ] _iDirection[ %d ]\n", index, iDirection);
  SetLine(call, index, iDirection, &AcqData::mIODirection);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetIOLevel(int index, int iLevel) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _index[ %d ] _iLevel[ %d ]\n", index, iLevel);
  SetLine(call, index, iLevel, &AcqData::mIOLevel);
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetIOLevel(int index, int* iLevel) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _index[ %d ] _iLevel[ %p ]\n", index, static_cast<void*>(iLevel));
  int cameraType = 0;
  CheckLine(call, index, cameraType)
      .Param(2, iLevel != nullptr)
      .ActOnController([&](Micro& micro) -> unsigned int {
        // A failed read leaves the caller's level as it was.
        unsigned char lines = 0;
        const unsigned int result = micro.I2CBurstRead(TTLPort(cameraType), 1, &lines);
        if (result == STATUS_SUCCESS) *iLevel = (lines >> index) & 1;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  level[ %d ]\n", call.Code(), Out(iLevel));
}

unsigned int GetIODirection(int index, int* iDirection) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _index[ %d ] _iDirection[%p ]\n", index, static_cast<void*>(iDirection));
  const int slot = call.Slot();
  int cameraType = 0;
  CheckLine(call, index, cameraType)
      .Param(2, iDirection != nullptr)
      .ActOnController([&](Micro&) -> unsigned int {
        *iDirection = Acquisition[slot]->mIODirection[index];
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  direction[ %d ]\n", call.Code(), Out(iDirection));
}

unsigned int SetDACOutput(int iOption, int iResolution, int iValue) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _iOption[ %d ] _iResolution[ %d ] _iValue[ %d ]\n", iOption, iResolution, iValue);
  const bool resolutionValid = iResolution >= 2 && iResolution <= kLargestDACResolution && iResolution % 2 == 0;
  call.NotInitialised().Failed().Acquiring(IsAcquiring);
  CheckDACSelector(call, iOption)
      .Param(2, resolutionValid)
      .Param(3, [&] { return iValue >= 0 && iValue <= (1 << iResolution) - 1; })
      .ActOnController([&](Micro& micro) {
        // Scaled to the 16 bits of the converter; the range tests keep the
        // result within them.
        const float factor = static_cast<float>(65536.0 / static_cast<double>(1 << iResolution));
        const auto scaled =
            static_cast<unsigned int>(static_cast<double>(static_cast<float>(iValue) * factor) + 0.5);
        const unsigned char bytes[3] = {iOption == 1 ? Ti2cAddress::DACOutput1 : Ti2cAddress::DACOutput2,
                                        static_cast<unsigned char>(scaled >> 8),
                                        static_cast<unsigned char>(scaled & 0xFF)};
        return micro.I2CBurstWrite(Ti2cAddress::DACOutput, 3, bytes);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetDACOutputScale(int iScale) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _iScale[ %d \n", iScale);
  call.NotInitialised().Failed().Acquiring(IsAcquiring);
  CheckDACSelector(call, iScale).ActOnController([&](Micro& micro) {
    const unsigned char bytes[2] = {Ti2cAddress::DACOutputScale, static_cast<unsigned char>(iScale == 1 ? 0 : 1)};
    return micro.I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, bytes);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int SetVerticalRowBuffer(int rows) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: rows[ %d ]\n", rows);
  const int slot = call.Slot();
  call.NotInitialised().ActOnController([&](Micro& micro) -> unsigned int {
    Acquisition[slot]->mVerticalRowBuffer = rows;
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetRegisterDump(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  const int slot = call.Slot();
  call.NotInitialised().Param(1, mode != nullptr).ActOnController([&](Micro&) -> unsigned int {
    *mode = Acquisition[slot]->mSRDumpCapability;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]\n", call.Code(), Out(mode));
}

unsigned int SetRegisterDump(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  call.NotInitialised()
      .CheckController([&](Micro&) -> unsigned int {
        return mode == 0 || mode == Acquisition[slot]->mSRDumpCapability ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
      })
      .ActOnController([&](Micro& micro) -> unsigned int {
        Acquisition[slot]->mSRDump = mode;
        MarkForUpload(call, micro, TPrepared::kKeep);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

}  // extern "C"

unsigned int SetRegisterMode(int mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[ %d ]\n", mode);
  const int slot = call.Slot();
  call.NotInitialised().Failed().ActOnController([&](Micro& micro) -> unsigned int {
    Acquisition[slot]->RegisterMode = mode;
    mRegisterMode[slot] = mode;
    MarkForUpload(call, micro, TPrepared::kKeep);
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetRegisterMode(int* mode) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: mode[%p ]\n", static_cast<void*>(mode));
  const int slot = call.Slot();
  call.Param(1, mode != nullptr).Act([&] {
    *mode = ValidSlot(slot) ? mRegisterMode[slot] : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  mode[ %d ]\n", call.Code(), Out(mode));
}

// The direct port access of the first controller cards; the controller
// program reaches the card's ports now.
unsigned int DRVOutport(unsigned short, unsigned short) { return STATUS_SUCCESS; }
unsigned int DRVOutportb(unsigned short, unsigned char) { return STATUS_SUCCESS; }
unsigned int DRVInport(unsigned short, unsigned short*) { return STATUS_SUCCESS; }
unsigned int DRVInportb(unsigned short, unsigned char*) { return STATUS_SUCCESS; }
