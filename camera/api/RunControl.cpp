// Stopping an acquisition, releasing its memory, and the DMA, FIFO and
// missed-trigger figures of the current camera.
#include <cmath>
#include <cstdint>

#include "AcquisitionInternals.h"
#include "CallFrame.h"
#include "CameraCapabilities.h"
#include "CameraSlots.h"
#include "I2cAddress.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

// The camera types whose FIFO level can be read.
bool ReportsFIFOLevel(int cameraType) {
  switch (cameraType) {
    case 7: case 8: case 9: case 14: case 15: case 17: case 22:
      return true;
    default:
      return false;
  }
}

// The engine FPGA's FIFO level registers, low byte first.
constexpr unsigned char kFIFOLevelRegisters[3] = {0x81, 0x82, 0x83};

// The FIFO fill level in percent: from the metadata FIFO level when the
// camera keeps metadata, else from the engine FPGA's 24-bit level (a full
// FIFO reads 99). A failed register read is answered with its code.
unsigned int FIFOUsage(Micro& micro, int* usage) {
  if (micro.GetMetaDataVersion() != 0) {
    const uint32_t level = static_cast<uint32_t>(micro.GetFIFOLevel());
    *usage = static_cast<int>((level * 100u) / 0x1010100u);
    return STATUS_SUCCESS;
  }
  int32_t level = 0;
  for (int i = 0; i < 3; ++i) {
    unsigned char byte = 0;
    const unsigned int read = micro.I2CRead(Ti2cAddress::EngineFPGA, kFIFOLevelRegisters[i], &byte);
    if (read != STATUS_SUCCESS) return read;
    level |= static_cast<int32_t>(byte) << (8 * i);
  }
  *usage = (level * 100) / 0x1010101;
  return STATUS_SUCCESS;
}

// The controller's answers for a frame's missed triggers: 0 counted, 1 the
// camera keeps no metadata, 2 no time-stamp table, 3 the frame is not held.
unsigned int MissedTriggerStatus(int answer) {
  switch (answer) {
    case 0: return STATUS_SUCCESS;
    case 1: return STATUS_UNAVAILABLE;
    case 2: return STATUS_REQUEST_FAILED;
    default: return STATUS_METADATA_ERROR;
  }
}

}  // namespace

extern "C" unsigned int AbortAcquisition(void) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised()
      .Check([&] { return mMicroStatus[call.Slot()] == kSlotIdle ? STATUS_IDLE : STATUS_SUCCESS; })
      .Failed()
      .ActOnController([&](Micro& micro) {
        const unsigned int result = micro.AbortAcquisition();
        if (mMicroStatus[call.Slot()] != kSlotInitialisingOrFailed) mMicroStatus[call.Slot()] = kSlotIdle;
        return result;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int FreeInternalMemory(void) {
  KELVO_CALL_FRAME(call);
  call.NotInitialised().Acquiring(IsAcquiring).Failed().ActOnController([](Micro& micro) {
    return micro.UnprepareAcquisition();
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int SetMessageWindow(HWND handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: handle[ %d ]\n", static_cast<int>(handle));
  call.NotInitialised().Acquiring(IsAcquiring).ActOnController([&](Micro& micro) {
    micro.SetWindowHandle(static_cast<int>(handle));
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetImagesPerDMA(kelvou32* images) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pul_images[%p ]\n", static_cast<void*>(images));
  call.Param(1, images != nullptr);
  if (!call.Decided()) *images = 0;
  call.NotInitialised()
      .Check([] {
        // Sizes the transfers; a refusal leaves the count of the last set-up.
        PrepareAcquisition();
        return STATUS_SUCCESS;
      })
      .ActOnController([&](Micro& micro) {
        *images = micro.GetImagesPerDMACount();
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  images[ %u ]\n", call.Code(), Out(images));
}

extern "C" unsigned int SetDMAParameters(int MaxImagesPerDMA, float SecondsPerDMA) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: MaxImagesPerDMA[ %d ]  SecondsPerDMA[ %f ]\n", MaxImagesPerDMA,
              static_cast<double>(SecondsPerDMA));
  call.NotInitialised()
      .Param(1, MaxImagesPerDMA >= 0)
      .CheckController([&](Micro& micro) {
        micro.SetImagesPerDMALimit(static_cast<unsigned int>(MaxImagesPerDMA));
        return STATUS_SUCCESS;
      })
      // Not a number is no duration either.
      .Param(2, SecondsPerDMA >= 0.0f)
      .ActOnController([&](Micro& micro) {
        micro.SetSecondsPerDMA(SecondsPerDMA);
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

extern "C" unsigned int GetFIFOUsage(int* usage) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: pi_usage[%p ]\n", static_cast<void*>(usage));
  call.NotInitialised()
      .Failed()
      .Capability([](const TCameraCapabilities&) { return STATUS_SUCCESS; }, TCallFrame::kUnsupportedWithoutCapabilities)
      .AcquiringUnlessAllowed(performFunctionWhileAcquiring)
      .Param(1, usage != nullptr)
      .Capability(
          [](const TCameraCapabilities& caps) {
            return ReportsFIFOLevel(caps.GetCameraType()) ? STATUS_SUCCESS : STATUS_UNAVAILABLE;
          },
          TCallFrame::kUnsupportedWithoutCapabilities)
      .ActOnController([&](Micro& micro) { return FIFOUsage(micro, usage); });
  return call.Result("Result: ui ret[ %u ]  usage[ %d ]\n", call.Code(), Out(usage));
}

extern "C" unsigned int GetNumberMissedExternalTriggers(unsigned int firstIndex, unsigned int lastIndex, WORD* array,
                                                        unsigned int size) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: first[ %u ]  last[ %u ]  array[%p ]  size[ %u ]\n", firstIndex, lastIndex,
              static_cast<void*>(array), size);
  call.NotInitialised()
      .Param(1, firstIndex != 0)
      .Param(2, lastIndex >= firstIndex)
      .Param(3, array != nullptr)
      .Param(4, uint64_t{lastIndex} - firstIndex + 1 == size)
      .ActOnController([&](Micro& micro) {
        // Frames count from 1 here and from 0 at the controller.
        for (uint64_t k = firstIndex; k <= lastIndex; ++k) {
          const int answer = micro.GetNumberMissedExternalTriggers(&array[k - firstIndex], static_cast<unsigned int>(k - 1));
          if (answer != 0) return MissedTriggerStatus(answer);
        }
        return static_cast<unsigned int>(STATUS_SUCCESS);
      });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Offered for callers written against older interfaces; they do nothing.
extern "C" unsigned int SetCameraStatusEnable(uint64_t) { return STATUS_UNSUPPORTED; }
extern "C" unsigned int SetStorageMode(int) { return STATUS_UNSUPPORTED; }
extern "C" unsigned int SetNextAddress(kelvo32*, kelvo32, kelvo32, kelvo32, kelvo32) { return STATUS_UNSUPPORTED; }

unsigned int SetDriverEvent(unsigned int) { return STATUS_UNSUPPORTED; }
unsigned int SetESDEvent(unsigned int) { return STATUS_UNSUPPORTED; }
unsigned int SetUserEvent(void*) { return STATUS_UNSUPPORTED; }
unsigned int GetNewData8(unsigned char*, unsigned long) { return STATUS_UNAVAILABLE; }

unsigned int SetTransferMode(int mode) {
  const int slot = PCICardNum;
  if (!ValidSlot(slot)) return STATUS_NOT_INITIALISED;
  mTransferMode[slot] = mode != 0 ? 1 : 0;
  gNeedsUpload[slot] = 1;
  return STATUS_SUCCESS;
}

unsigned int GetTransferMode(int* mode) {
  const int slot = PCICardNum;
  if (!ValidSlot(slot)) return STATUS_NOT_INITIALISED;
  if (mode == nullptr) return STATUS_PARAM1_INVALID;
  *mode = mTransferMode[slot];
  return STATUS_SUCCESS;
}
