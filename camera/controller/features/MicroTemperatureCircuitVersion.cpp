// Building the temperature circuit from the version the head EEPROM declares,
// read through the camera hooks (the image's code sits above the controller).
#include "AcqData.h"
#include "CameraHooks.h"
#include "Micro.h"
#include "SlotState.h"

namespace {
constexpr int kHighestCircuitVersion = 1;
}

unsigned int Micro::ConstructTemperatureCircuitObjects() {
  AcqData* acq = m_slot >= 0 && m_slot < kMaxCameraSlots ? Acquisition[m_slot] : nullptr;
  int version = 0;
  if (gCameraHooks.headTemperatureCircuitVersion != nullptr)
    gCameraHooks.headTemperatureCircuitVersion(this, acq, &version);
  if (acq != nullptr) {
    acq->mTemperatureCircuitVersion = static_cast<uint16_t>(version);
    acq->mTemperatureCircuitMaxVersion = kHighestCircuitVersion;
  }
  return BuildTemperatureCircuitObjects(version);
}
