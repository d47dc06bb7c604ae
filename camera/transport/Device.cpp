/*
 * Shared behaviour of the camera transports and the global records of each camera slot. Setters
 * keep their values in the object, in the slot's record in gblThreadDetails, or in both; a camera
 * index outside the slots skips the record and still succeeds. Finished frames reach the ring
 * under a run number that an abort advances, which shuts out late progress steps. The free
 * functions at the end take only a slot number: one toggles the gate through the slot's
 * controller, the other drains the ring into numbered files.
 */
#include "Device.h"

#include <cstdio>
#include <string>

#include "KelvoEvent.h"
#include "TransportController.h"
#include "kelvostatus.h"

// Static storage starts these arrays zeroed, so controller and ring pointers are null until set;
// the null tests below rely on that.
THREADINFO gblThreadDetails[kMaxCameraSlots];
std::atomic<unsigned int> TotalAcquiredImages[kMaxCameraSlots];
CIRBUFFERINFO gblCirBuffer[kMaxCameraSlots];
SPOOLINFO gblSpool[kMaxCameraSlots];

namespace {

constexpr unsigned int kDefaultCircularBufferMiB = 48;
constexpr int kGatrixFPGAWithoutToggle = 101;
constexpr int kGaterTypeDDG = 3;

}  // namespace

void THREADINFO::SetDelayGenerator(double, double, int) {}

Device::Device(ICameraController*) {}

Device::~Device() = default;

THREADINFO* Device::ThreadRecord() { return ValidSlot(mCameraIndex) ? &gblThreadDetails[mCameraIndex] : nullptr; }

// The run test and the delivery share one lock, so an abort cannot fall between them. If a step
// took run 4 and an abort has since made it 5, the call returns false and the ring is untouched.
// True means only that the run is still current: it is also returned when the slot has no ring.
bool Device::HandImagesToRing(unsigned int run, unsigned int frames) {
  std::lock_guard<std::mutex> hold(mRingHandOver);
  if (mRingRun.load() != run) return false;
  if (ValidSlot(mCameraIndex))
    if (TCircularBuffer* ring = gblCirBuffer[mCameraIndex].buffer) ring->NewImagesAcquired(frames);
  return true;
}

void Device::EndRingHandOvers() {
  std::lock_guard<std::mutex> hold(mRingHandOver);
  ++mRingRun;
}

unsigned int Device::GetCircularBufferSize(unsigned int* mebibytes) {
  if (mebibytes != nullptr) *mebibytes = kDefaultCircularBufferMiB;
  return STATUS_SUCCESS;
}

// Returns at once when the slot has no message event.
unsigned int Device::WaitProcessMessage() {
  if (ValidSlot(mCameraIndex) && gblCirBuffer[mCameraIndex].messageEvent != nullptr)
    gblCirBuffer[mCameraIndex].messageEvent->Wait(-1);
  return STATUS_SUCCESS;
}

unsigned int Device::GetDeviceDetails(unsigned short*, unsigned short*, unsigned short*, unsigned short*) {
  return STATUS_SUCCESS;
}

unsigned int Device::ReConnect() { return STATUS_SUCCESS; }

unsigned int Device::SetAccumulation(unsigned int count) {
  mAccumulation = count;
  return STATUS_SUCCESS;
}

unsigned int Device::SetSeriesLength(unsigned int length) {
  mSeriesLength = length;
  return STATUS_SUCCESS;
}

unsigned int Device::SetDelay(unsigned int delay) {
  mDelay = delay;
  return STATUS_SUCCESS;
}

unsigned int Device::SetKineticWait(unsigned int wait) {
  mKineticWait = wait;
  if (THREADINFO* record = ThreadRecord()) record->kineticWait = static_cast<int>(wait);
  return STATUS_SUCCESS;
}

unsigned int Device::SetGaterGpib(int board, short address, int gaterType) {
  mGaterBoard = board;
  mGaterAddress = address;
  mGaterType = gaterType;
  if (THREADINFO* record = ThreadRecord()) {
    record->gaterBoard = board;
    record->gaterAddress = address;
    record->gaterType = gaterType;
  }
  return STATUS_SUCCESS;
}

unsigned int Device::SetGater(int delayNs, int secondNs, int widthNs) {
  mGateDelayNs = delayNs;
  mGateSecondNs = secondNs;
  mGateWidthNs = widthNs;
  if (THREADINFO* record = ThreadRecord()) {
    record->gateDelayNs = delayNs;
    record->gateSecondNs = secondNs;
    record->gateWidthNs = widthNs;
    // Cleared last, so a reader that sees 0 finds the new nanosecond times: a delayNs of 250 is
    // then read as 250000.0 ps. The picosecond fields keep their old values, unused while the flag
    // is 0.
    record->gateTimesInPs = 0;
  }
  return STATUS_SUCCESS;
}

unsigned int Device::SetGater(double delayPs, double widthPs, bool iocEnabled, bool opticalWidthEnabled) {
  mGateDelayPs = delayPs;
  mGateWidthPs = widthPs;
  if (THREADINFO* record = ThreadRecord()) {
    record->gateDelayPs = delayPs;
    record->gateWidthPs = widthPs;
    record->iocEnabled = iocEnabled ? 1 : 0;
    record->opticalWidthEnabled = opticalWidthEnabled ? 1 : 0;
    // Set after the times for the same reason; from here the readers ignore the nanosecond fields.
    record->gateTimesInPs = 1;
  }
  return STATUS_SUCCESS;
}

unsigned int Device::SetTrigger(int trigger) {
  if (THREADINFO* record = ThreadRecord()) record->trigger = trigger;
  return STATUS_SUCCESS;
}

unsigned int Device::SetAveragingFilterMode(int mode) {
  if (THREADINFO* record = ThreadRecord()) record->averagingFilterMode = mode;
  return STATUS_SUCCESS;
}

unsigned int Device::SetVariableStep(int mode, double first, double second) {
  if (THREADINFO* record = ThreadRecord()) {
    record->variableStepMode = mode;
    record->variableStepCoefficients[0] = first;
    record->variableStepCoefficients[1] = second;
  }
  return STATUS_SUCCESS;
}

bool Device::IsModeSupported(eMode) { return false; }

pthread_t Device::GetDriverMessageThreadHandle() { return pthread_t{}; }

int Device::GetCardType() { return mCardType; }

int Device::GetMSTimingsData(SYSTEMTIME*, float*, int) { return 1; }

unsigned int Device::GetESDEventStatus(unsigned int* status) {
  if (status != nullptr) *status = 0;
  return STATUS_SUCCESS;
}

unsigned int Device::GetVirtualDMAAddress(void*&, void*&) { return STATUS_DEVICE_REQUEST_FAILED; }

void Device::GetPhysicalDMAAddress(unsigned int& first, unsigned int& second) { first = second = 0; }

unsigned int Device::GetIRQ(int&) { return STATUS_DEVICE_REQUEST_FAILED; }

unsigned int Device::SetAutoCooling(bool, float) { return STATUS_SUCCESS; }

// Leaves both outputs as the caller set them, despite the success status.
unsigned int Device::GetAutoCooling(bool&, float&) { return STATUS_SUCCESS; }

// Both times go out in picoseconds, whichever SetGater overload stored them last.
void Device::SetDelayGenerator() {
  if (THREADINFO* record = ThreadRecord())
    record->SetDelayGenerator(record->CurrentGateDelayPs(), record->CurrentGateWidthPs(), record->operationMode);
}

// Toggles only for gater type 3 with trigger 0, and not on the signal whose count equals the
// series length: with a length of 10, counts 1 to 9 toggle and 10 does not.
void timeCriticalGatrixFunction(int camera, unsigned int count) {
  if (!ValidSlot(camera)) return;
  THREADINFO& record = gblThreadDetails[camera];
  // Loaded once, so the pointer tested for null is the one called.
  ITransportController* controller = record.controller.load();
  if (controller == nullptr) return;
  if (controller->GetGatrixFPGAVersion() == kGatrixFPGAWithoutToggle) return;
  const int trigger = record.trigger.load();
  if (record.gaterType == kGaterTypeDDG && static_cast<unsigned int>(record.seriesLength.load()) != count &&
      trigger == 0)
    controller->ToggleIOC(record.iocEnabled != 0, trigger);
}

unsigned int SpoolToDisk(int camera) {
  if (!ValidSlot(camera)) return STATUS_GENERAL_ERROR;
  THREADINFO& record = gblThreadDetails[camera];
  CIRBUFFERINFO& ring = gblCirBuffer[camera];
  SPOOLINFO& spool = gblSpool[camera];
  if (ring.data == nullptr || ring.ringImages == 0) return STATUS_SUCCESS;
  unsigned int result = STATUS_SUCCESS;
  // imagesDone is read again after each file, so images that finish during a write are saved in
  // the same call. Testing done > 0 first keeps a negative count from turning into a huge unsigned
  // one.
  for (int done = record.imagesDone.load(); done > 0 && static_cast<unsigned int>(done) > spool.imagesSaved;
       done = record.imagesDone.load()) {
    // A backlog as large as the ring means the oldest unsaved image is next to be overwritten, or
    // already has been. With 8 ring images, 10 saved and 18 done, the backlog is 8 and the flag is
    // set. Saving goes on, and the flag is not cleared here.
    if (static_cast<unsigned int>(done) - spool.imagesSaved >= ring.ringImages) spool.overflow = 1;
    // Image numbers wrap round the ring: with 8 ring images and 10 saved, the next image lies in
    // slot 2 and goes to file number 11. The size_t cast keeps the offset from overflowing 32 bits
    // in large rings.
    unsigned int* slot = ring.data + static_cast<size_t>(spool.imagesSaved % ring.ringImages) * ring.pixelsPerImage;
    result = RunAndSaveMultiMapFile(spool.stem, spool.imagesSaved + 1, ring.pixelsPerImage, slot, 1, spool.pixelType);
    ++spool.imagesSaved;
  }
  return result;
}

// Writes one image to its own file, replacing a file of the same name. Any mode other than 1
// creates an empty file and reports success.
unsigned int RunAndSaveMultiMapFile(const char* stem, unsigned int number, unsigned int pixels, unsigned int* data,
                                    unsigned int mode, unsigned int pixelType) {
  if (stem == nullptr || data == nullptr) return STATUS_GENERAL_ERROR;
  char suffix[32];
  // Ten digits hold any 32-bit number, so names sort in image order: number 11 gives the stem
  // followed by 0000000011.dat.
  std::snprintf(suffix, sizeof suffix, "%010u.dat", number);
  const std::string name = std::string(stem) + suffix;
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return STATUS_GENERAL_ERROR;
  bool written = true;
  if (mode == 1) {
    // fwrite counts whole pixels, so its result compares directly with pixels: 1024 pixels of type
    // 0 are 2048 bytes, of type 1 4096.
    const size_t bytes = (pixelType == 1 || pixelType == 2) ? 4 : 2;
    written = std::fwrite(data, bytes, pixels, file) == pixels;
  }
  // A spool file that did not reach the disk whole is a failure, not a save.
  if (std::fclose(file) != 0) written = false;
  return written ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}
