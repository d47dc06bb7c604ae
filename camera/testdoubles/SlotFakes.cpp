#include "SlotFakes.h"

#include "AcqData.h"
#include "CameraSlots.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"

namespace slotfakes {
int getStatusCalls = 0;
bool getStatusEndsAcquisition = false;
std::vector<int> emGainModes;
int eepromReadResult = 0;
int eepromConvertResult = 0;

void Reset() {
  getStatusCalls = 0;
  getStatusEndsAcquisition = false;
  emGainModes.clear();
  eepromReadResult = 0;
  eepromConvertResult = 0;
}

}  // namespace slotfakes

extern "C" unsigned int GetStatus(int* status) {
  ++slotfakes::getStatusCalls;
  *status = STATUS_IDLE;
  if (slotfakes::getStatusEndsAcquisition && mMicroStatus[PCICardNum] == kSlotAcquiring)
    mMicroStatus[PCICardNum] = kSlotIdle;
  return STATUS_SUCCESS;
}

extern "C" unsigned int SetEMGainMode(int mode) {
  slotfakes::emGainModes.push_back(mode);
  return STATUS_SUCCESS;
}

EEFalcorData::EEFalcorData(ICameraController* controller, AcqData* data) : mMicro(controller), mAcq(data) {
  COOLERTYPE = 2;
  MAX_TEMP = 20;
  MIN_TEMP = -80;
  TEMPOFFSETS[1] = 3;
  HDVERSION[0] = 'A';
}
EEFalcorData::~EEFalcorData() = default;
int EEFalcorData::ReadFromEEPROM(bool) { return slotfakes::eepromReadResult; }
int EEFalcorData::UpdateAcqData(AcqData&) { return slotfakes::eepromConvertResult; }
