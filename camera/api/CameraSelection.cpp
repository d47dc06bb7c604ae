// Counting the cameras, their handles, the current camera, and the calls of
// the single-device interface kept for older callers.
#include "CallFrame.h"
#include "CameraSlots.h"
#include "LibraryLifetime.h"
#include "SystemRoutines.h"
#include "USBCameraManager.h"
#include "kelvo.h"

namespace {

// The selection works on the camera slots' records, which the library's
// camera counting fills in on first use.
unsigned int CountCamerasIfNeeded() {
  if (!gblbIsInitialised) _init();
  return STATUS_SUCCESS;
}

constexpr int kOnlyDevice = 0;

}  // namespace

unsigned int USBCameraPresent(int* present) {
  if (present == nullptr) return STATUS_PARAM1_INVALID;
  *present = gblnNumberUSBCameras > 0 ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int KT_SDKInitialiseLibrary() { return InitialiseLibrary() == 0 ? STATUS_SUCCESS : STATUS_GENERAL_ERROR; }

unsigned int KT_SDKFinaliseLibrary() { return FinaliseLibrary() == 0 ? STATUS_SUCCESS : STATUS_GENERAL_ERROR; }

extern "C" {

unsigned int GetAvailableCameras(kelvo32* totalCameras) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: totalCameras[%p ]\n", static_cast<void*>(totalCameras));
  call.Param(1, totalCameras != nullptr).Check(CountCamerasIfNeeded).Act([&]() -> unsigned int {
    gblnNumberUSBCameras = static_cast<int32_t>(TUSBCameraManager::Instance()->GetCount());
    gblnTotalNumberCameras = gblnNumberPCICameras + gblnNumberUSBCameras;
    *totalCameras = gblnTotalNumberCameras;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  totalCameras[ %ld ]\n", call.Code(), static_cast<long>(Out(totalCameras)));
}

unsigned int GetCameraHandle(kelvo32 SystemIndex, kelvo32* SystemHandle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: SystemIndex[ %ld ]  SystemHandle[%p ]\n", static_cast<long>(SystemIndex),
              static_cast<void*>(SystemHandle));
  // More cameras may be counted than the library has slots for; an index
  // beyond the slots has no handle to make.
  call.Check(CountCamerasIfNeeded)
      .Param(1, [&] { return SystemIndex >= 0 && SystemIndex < gblnTotalNumberCameras && ValidSlot(SystemIndex); })
      .Param(2, SystemHandle != nullptr)
      .Act([&]() -> unsigned int {
        if (gblhCameraHandle[SystemIndex] == 0) gblhCameraHandle[SystemIndex] = SystemIndex + GetUniqueHandle();
        *SystemHandle = gblhCameraHandle[SystemIndex];
        return STATUS_SUCCESS;
      });
  return call.Result("Result: ui ret[ %u ]  systemHandle[ %ld ]\n", call.Code(), static_cast<long>(Out(SystemHandle)));
}

unsigned int SetCurrentCamera(kelvo32 Handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Handle[ %ld ]\n", static_cast<long>(Handle));
  if (initSemaphore == nullptr) InitialiseLibrary();
  CountCamerasIfNeeded();
  // After a time-out the selection goes on without the semaphore, and then
  // must not post it: that would let two processes past it later.
  const bool held = TakeInitSemaphore();
  call.Params("Max Systems = %d\n", kMaxCameraSlots);
  call.Act([&]() -> unsigned int {
    TControllerLock lock;
    const int match = SlotOfHandle(Handle);
    const int examined = match < 0 ? kMaxCameraSlots : match + 1;
    for (int slot = 0; slot < examined; ++slot)
      call.Params("SystemHandle[%d] = %ld\n", slot, static_cast<long>(gblhCameraHandle[slot]));
    return SelectCameraByHandle(Handle);
  });
  if (held) ReleaseInitSemaphore();
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetCurrentCamera(kelvo32* cameraHandle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: cameraHandle[%p ]\n", static_cast<void*>(cameraHandle));
  call.Param(1, cameraHandle != nullptr).Check(CountCamerasIfNeeded).Act([&]() -> unsigned int {
    const int slot = PCICardNum;
    *cameraHandle = ValidSlot(slot) ? gblhCameraHandle[slot] : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  cameraHandle[ %ld ]\n", call.Code(), static_cast<long>(Out(cameraHandle)));
}

int IdKelvoDll(void) { return 1; }

unsigned int GetNumberDevices(int* numDevs) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: numDevs[%p ]\n", static_cast<void*>(numDevs));
  call.Param(1, numDevs != nullptr).Act([&]() -> unsigned int {
    *numDevs = 1;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  numDevs[ %d ]\n", call.Code(), Out(numDevs));
}

unsigned int SelectDevice(int devNum) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: devNum[ %d ]\n", devNum);
  call.Param(1, devNum == kOnlyDevice).Act([] { return STATUS_SUCCESS; });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int GetID(int devNum, int* id) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: devNum[ %d ]  id[%p ]\n", devNum, static_cast<void*>(id));
  call.NotInitialised().Param(2, id != nullptr).Param(1, devNum == kOnlyDevice).Act([&]() -> unsigned int {
    *id = 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  id[ %d ]\n", call.Code(), Out(id));
}

unsigned int GetKTCoreHandle(int* Handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Handle[%p ]\n", static_cast<void*>(Handle));
  // No handle of the feature-based camera access is available through this
  // library.
  call.Param(1, Handle != nullptr).Act([&]() -> unsigned int {
    *Handle = -1;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  Handle[ %d ]\n", call.Code(), Out(Handle));
}

}  // extern "C"
