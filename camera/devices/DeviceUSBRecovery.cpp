// The USB transport's connection check and its recovery: the reset-check
// thread asks the device list whether the camera is still there, marks the
// connection lost when it has gone, and restores the camera (firmware, head
// EEPROM, head set-up) when it has come back.
#include "CameraController.h"
#include "CameraHooks.h"
#include "DeviceUSB.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoLog.h"
#include "SlotState.h"

namespace {

constexpr int kResetCheckSleepMs = 1000;
constexpr int kResetCheckPauseMs = 25;

}  // namespace

void DeviceUSB::ESDInterrupt() {
  if (!mThreadsRun) return;
  HasSsResetOccurred();
  KelvoUtility::SleepMilliseconds(kResetCheckSleepMs);
}

void DeviceUSB::ESDInterruptThread(DeviceUSB* device) {
  while (device->mThreadsRun) {
    device->ESDInterrupt();
    if (device->mThreadsRun) KelvoUtility::SleepMilliseconds(kResetCheckPauseMs);
  }
}

int DeviceUSB::HasSsResetOccurred() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mConnectionLock);
  unsigned short vendor = 0;
  GetDeviceDetails(&vendor, nullptr, nullptr, nullptr);
  const bool present = vendor == CypressLibUsbDirect::kVendor;
  if (present && mCommunicationLost) {
    KELVO_LOG(KelvoLog::verbose, "Communications Regained");
    // The flag goes first: the restore talks to the camera.
    mCommunicationLost = false;
    if (mController != nullptr) mController->LoadFirmware();
    if (gCameraHooks.reloadHeadEEPROM != nullptr) gCameraHooks.reloadHeadEEPROM(mCameraIndex);
    if (mController != nullptr && Acquisition[mCameraIndex] != nullptr)
      mController->InitializeBrevanType(*Acquisition[mCameraIndex]);
    gNeedsUpload[mCameraIndex] = 1;
    mStatusEvent->Set();
    return 0;
  }
  if (present) return 0;
  if (!mCommunicationLost) {
    KELVO_LOG(KelvoLog::verbose, "Communications Lost");
    ClearThreadEvent(*mStatusEvent);
    mCommunicationLost = true;
    return 1;
  }
  CypressLibUsbDirect::Instance()->RefreshUSB(mHandle);
  return 0;
}
