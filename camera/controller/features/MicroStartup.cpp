// The controller's start-up steps that read the head EEPROM: the serial
// number of each connected USB camera, the sensor size and the transport's
// circular buffer, and the A/D recalibration of Fennick heads. The head
// EEPROM image's code sits above the controller (it asks the slot's binning
// limits), so the reads go through the camera hooks.
#include "AcqData.h"
#include "CameraHooks.h"
#include "Device.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "Micro.h"
#include "SensorCompensation.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned char kAtoDRegister = 0x87;
constexpr unsigned char kAtoDCalibrate = 0xC9;
constexpr unsigned char kAtoDRun = 0xD9;
constexpr uint32_t kAtoDSettleMs = 20;
constexpr int kConnectedSerialEntriesCleared = 3;

bool HasSerialOnBus(int id) {
  switch (id) {
    case 1: case 5: case 7: case 8: case 9: case 12: case 13: case 14: case 15: case 17: case 18: case 21: case 22:
    case 26: return true;
    default: return false;
  }
}

}  // namespace

int Micro::getActualConnectedUSB(AcqData& data) {
  for (int i = 0; i < kConnectedSerialEntriesCleared; ++i) data.mConnectedSerialNumbers[i] = 0;
  USBRefresh();
  LoadFirmware();
  int id = 0;
  GetProductID(&id);
  if (!HasSerialOnBus(id) || !USBGetPipes()) return 1;
  if (m_slot < 0 || m_slot >= kMaxCameraSlots) return 1;
  int serial = 0;
  if (gCameraHooks.headSerialNumber != nullptr &&
      gCameraHooks.headSerialNumber(this, Acquisition[m_slot] != nullptr ? Acquisition[m_slot] : &data, &serial) ==
          STATUS_SUCCESS &&
      serial > 0)
    data.mConnectedSerialNumbers[m_slot] = serial;
  return 1;
}

unsigned int Micro::InitializeDevice() {
  if (mp_sensorCompensation != nullptr) {
    mp_sensorCompensation->LoadCoeffs();
    EnableSensorCompensation(true);
  }
  const int slot = PCICardNum;
  AcqData* acq = slot >= 0 && slot < kMaxCameraSlots ? Acquisition[slot] : nullptr;
  if (acq == nullptr) return STATUS_CAMERA_NOT_FOUND;
  // An image without a structure version leaves the settings' size.
  int horizontal = 0, vertical = 0;
  if (m_falcorGeneration != 0 && gCameraHooks.headSensorSize != nullptr &&
      gCameraHooks.headSensorSize(this, acq, &horizontal, &vertical) == STATUS_SUCCESS) {
    acq->no_horizontal_pixels = horizontal;
    acq->no_vertical_pixels = vertical;
  }
  // A size the transport cannot hold in one count is no circular buffer.
  const int64_t pixels = int64_t{acq->no_horizontal_pixels} * acq->no_vertical_pixels;
  if (acq->no_horizontal_pixels <= 0 || acq->no_vertical_pixels <= 0 || pixels > 0xFFFFFFFFll)
    return STATUS_CAMERA_NOT_FOUND;
  if (mp_device == nullptr || !mp_device->SetupCircularBuffer(static_cast<unsigned int>(pixels)))
    return STATUS_CAMERA_NOT_FOUND;
  return STATUS_SUCCESS;
}

int Micro::RecalibrateAtoD(AcqData& data) {
  if (!IsFennickPresent()) return 1;
  data.mbRecalibratingAtoD = true;
  UploadPatternFiles(data);
  I2CWrite(Ti2cAddress::EngineFPGA, kAtoDRegister, kAtoDCalibrate);
  KelvoUtility::SleepMilliseconds(kAtoDSettleMs);
  I2CWrite(Ti2cAddress::EngineFPGA, kAtoDRegister, kAtoDRun);
  data.mbRecalibratingAtoD = false;
  UploadPatternFiles(data);
  return 1;
}
