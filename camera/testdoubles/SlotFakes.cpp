#include "SlotFakes.h"

#include "AcqData.h"
#include "CameraSlots.h"
#include "EEFalcorData.h"
#include "ExportedCalls.h"
#include "PCICameraManager.h"
#include "SubImageGenerators.h"

namespace slotfakes {
Builder lastBuilder;
int getStatusCalls = 0;
bool getStatusEndsAcquisition = false;
std::vector<int> emGainModes;
int eepromReadResult = 0;
int eepromConvertResult = 0;
unsigned int pciCount = 0;

namespace {
Generator gGenerators[kMaxCameraSlots];
}  // namespace

Generator& PatternGenerator(int slot) { return gGenerators[slot]; }

void Reset() {
  for (Generator& g : gGenerators) g = Generator();
  lastBuilder = Builder();
  getStatusCalls = 0;
  getStatusEndsAcquisition = false;
  emGainModes.clear();
  eepromReadResult = 0;
  eepromConvertResult = 0;
  pciCount = 0;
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

EEFalcorData::EEFalcorData(Micro* controller, AcqData* data) : mMicro(controller), mAcq(data) {
  mCoolingType = 2;
  mMaxTemp = 20;
  mMinTemp = -80;
  mTempOffset = 3;
  mSystemConfig[0] = 'A';
}
EEFalcorData::~EEFalcorData() = default;
int EEFalcorData::ReadFromEEPROM(bool) { return slotfakes::eepromReadResult; }
int EEFalcorData::UpdateAcqData(AcqData&) { return slotfakes::eepromConvertResult; }

TPCICameraManager* TPCICameraManager::Instance() {
  static TPCICameraManager manager;
  return &manager;
}
unsigned int TPCICameraManager::GetCount() { return slotfakes::pciCount; }

int NumberOfSubImages(int height, int tracks, TKelvoRect region) {
  const int rows = region.top - region.bottom + 1;
  return tracks != 0 && (rows - height * tracks) / tracks != 0 ? tracks : 1;
}

namespace {
TSubImage* OneRecord(const TKelvoRect& r, int vbin, int hbin) {
  return new TSubImage[1]{{r.left, r.top, r.right, r.bottom, vbin, hbin}};
}
}  // namespace

TSubImage* GenerateSubImagesFr(int readMode, int height, int tracks, int offset, TKelvoRect region, int hbin, int left,
                               int right, int bottom, int top) {
  slotfakes::lastBuilder = {"Fr", readMode, height, tracks, offset, region, hbin, 0, left, right, bottom, top};
  return OneRecord(region, height, hbin);
}

TSubImage* GenerateFKSubImages(int readMode, int rows, int tracks, int offset, TKelvoRect region, int hbin, int vbin) {
  slotfakes::lastBuilder = {"FK", readMode, rows, tracks, offset, region, hbin, vbin};
  return OneRecord(region, vbin, hbin);
}

TSubImage* GenerateSISubImages(int height, int count, int vbin, int hbin, int gap, int offset, int left, int right) {
  slotfakes::lastBuilder = {"SI", 6, height, count, offset, TKelvoRect(), hbin, vbin, left, right, gap, 0};
  TSubImage* records = new TSubImage[static_cast<size_t>(count)];
  for (int i = 0; i < count; ++i) records[i] = {left, offset + (i + 1) * height, right, offset + 1 + i * height, vbin, hbin};
  return records;
}
