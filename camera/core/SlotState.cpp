/*
 * Defines the per-slot arrays and process-wide values the rest of the library shares, with the few
 * routines that need more than a plain read or write. A wait on a slot's event is bracketed by
 * EnterEventWait and LeaveEventWait. DropSlotEvent may run in between, and the slot's wait record
 * in the library context then decides which of them deletes the event. Slot states go through
 * TSlotStateCell::Store, which packs a shut-down count beside the state, and process ids noted per
 * slot let a forked child recognise slots it merely inherited. The load-time values of the tables
 * are repeated in ResetSlotStateForTest, so the two must be changed together.
 */
#include "SlotState.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "KelvoEvent.h"
#include "LibraryContext.h"
#include "SlotOwner.h"

#include "kelvostatus.h"

namespace {
constexpr float kNoOldTemperature = -999.0f;

// Zero means nobody noted the slot; getpid never answers 0 for the calling process, so no real
// owner can be mistaken for it.
std::atomic<pid_t> gSlotOwner[kMaxCameraSlots] = {};
}  // namespace

// The note is ordinary memory, which a fork copies. If process 100 notes slot 2 and forks 101, the
// child still reads 100 there, differs from it and gets false from SlotOwnedHere; a note the child
// makes later does not reach the parent.
void NoteSlotOwner(int slot) {
  if (ValidSlot(slot)) gSlotOwner[slot].store(::getpid());
}

bool SlotOwnedHere(int slot) {
  // An index outside the array is answered like a slot nobody noted.
  if (!ValidSlot(slot)) return true;
  const pid_t owner = gSlotOwner[slot].load();
  return owner == 0 || owner == ::getpid();
}

std::atomic<int32_t> PCICardNum{0};
int32_t gblnNumberPCICameras = 0;
int32_t gblnNumberUSBCameras = 0;
int32_t gblnTotalNumberCameras = 0;
bool gblbIsInitialised = false;

TSlotStateCell mMicroStatus[kMaxCameraSlots];

// The record's lock is held just long enough to pick the event and count the wait, and is released
// before the caller sleeps on the event. The count is what keeps DropSlotEvent from deleting an
// event still in use.
KelvoUtility::TKelvoEvent* EnterEventWait(int slot, bool takeTurn) {
  TSlotWaits& waits = LibraryContext().slotWaits[slot];
  std::unique_lock<std::mutex> hold(waits.lock);
  // The second half of the condition frees the queue when the slot loses its event: without it
  // these threads would sleep on until the holder of the turn left.
  if (takeTurn) waits.turnFree.wait(hold, [&] { return !waits.turnTaken || evt[slot] == nullptr; });
  // Read after the wait for the turn, since the event may have been dropped or replaced during
  // that sleep.
  KelvoUtility::TKelvoEvent* event = evt[slot];
  // A null answer has taken no turn and added no count, so it must not be followed by
  // LeaveEventWait.
  if (event == nullptr) return nullptr;
  if (takeTurn) waits.turnTaken = true;
  ++waits.waiting;
  return event;
}

// tookTurn must repeat the takeTurn given to EnterEventWait; a wrong true would release a turn
// another thread holds, a wrong false would leave the turn taken.
void LeaveEventWait(int slot, bool tookTurn) {
  TSlotWaits& waits = LibraryContext().slotWaits[slot];
  std::vector<KelvoUtility::TKelvoEvent*> unused;
  {
    std::lock_guard<std::mutex> hold(waits.lock);
    if (tookTurn) waits.turnTaken = false;
    // The count covers the slot, not one event. With two waits running when the event is dropped,
    // the first to leave brings it to 1 and frees nothing; the second brings it to 0 and takes the
    // whole list, to be deleted after the lock is released.
    if (--waits.waiting == 0) unused.swap(waits.dropped);
  }
  waits.turnFree.notify_all();
  for (KelvoUtility::TKelvoEvent* event : unused) delete event;
}

// Emptying the slot under the lock means a later EnterEventWait finds null, so no new wait can
// start on the old event. The event is not signalled here. A second call finds null and deletes
// nothing.
void DropSlotEvent(int slot) {
  TSlotWaits& waits = LibraryContext().slotWaits[slot];
  KelvoUtility::TKelvoEvent* unused = nullptr;
  {
    std::lock_guard<std::mutex> hold(waits.lock);
    unused = evt[slot];
    evt[slot] = nullptr;
    if (unused != nullptr && waits.waiting > 0) {
      waits.dropped.push_back(unused);
      // The list now owns the event; clearing the pointer turns the delete below into a no-op.
      unused = nullptr;
    }
  }
  // Threads queueing for a turn recheck their condition, see the null event and give up.
  waits.turnFree.notify_all();
  delete unused;
}

void TSlotStateCell::Store(int32_t state) noexcept {
  constexpr uint64_t kOneShutDown = uint64_t{1} << 32;
  uint64_t word = mWord.load();
  uint64_t next;
  // State and count must change in one step, or a reader could see the new state with the old
  // count. When another thread stores first, the failed exchange reloads word and next is worked
  // out again from it.
  do {
    // Storing 0 over count 2, state 1 (0x0000000200000001) gives count 3, state 0
    // (0x0000000300000000). Storing 0 over a state already 0 counts as well. The cast to uint32_t
    // keeps a negative state from sign-extending into the count.
    next = (word & ~uint64_t{0xFFFFFFFFu}) + (state == kSlotNotInitialised ? kOneShutDown : 0) +
           static_cast<uint32_t>(state);
  } while (!mWord.compare_exchange_weak(word, next));
}

AcqData* Acquisition[kMaxCameraSlots] = {};
ICameraController* microProcessor[kMaxCameraSlots] = {};
TCameraCapabilities* gblpCameraCaps[kMaxCameraSlots] = {};
TEEPROMPropertyWrapper* gEEPROMWrapper[kMaxCameraSlots] = {};
TGatrixEEPROMPropertyWrapper* gGatrixEEPROMWrapper[kMaxCameraSlots] = {};
IDDGControlInterface* gDDGControlInterface[kMaxCameraSlots] = {};
TCameraPotsFacade* gblpCameraPots[kMaxCameraSlots] = {};
TCameraI2c* gblp_i2c[kMaxCameraSlots] = {};
KelvoUtility::TKelvoEvent* evt[kMaxCameraSlots] = {};
TTemperatureThread* gblTempThreads[kMaxCameraSlots] = {};
KelvoUtility::TKelvoEvent* mTerminateTemperatureThreadEvent[kMaxCameraSlots] = {};
uint16_t* ArrayToRGB[kMaxCameraSlots] = {};

KelvoUtility::TKelvoCriticalSection Critical[kMaxCameraSlots];
char CodeFile[kMaxCameraSlots][kSlotTextLength] = {};
char FlexFile[kMaxCameraSlots][kSlotTextLength] = {};
TSubImage complexAreas[kMaxCameraSlots][kMaxComplexAreas] = {};
int32_t noComplexAreas[kMaxCameraSlots] = {};

// Elements left out of an initialiser list start at zero, so raising kMaxCameraSlots means
// lengthening this list and the other non-zero ones below.
std::atomic<uint8_t> gNeedsUpload[kMaxCameraSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
int32_t gblhCameraHandle[kMaxCameraSlots] = {};
int32_t TempMode[kMaxCameraSlots] = {};
int32_t UserSeriesLength[kMaxCameraSlots] = {};
uint32_t imageSize[kMaxCameraSlots] = {};
int32_t mTransferMode[kMaxCameraSlots] = {};
int32_t mKeepCleanMode[kMaxCameraSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
int32_t mRegisterMode[kMaxCameraSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
bool gblbUseExternalI2C[kMaxCameraSlots] = {true, true, true, true, true, true, true, true};
bool EventCauseTerminate[kMaxCameraSlots] = {};
int32_t USBGatrixTrigger[kMaxCameraSlots] = {};
char* gKmfComment[kMaxCameraSlots] = {};
char* gPersistKmfComment[kMaxCameraSlots] = {};
int32_t gbliAdjustHorizontalPixels[kMaxCameraSlots] = {};
int32_t gbliUserHorizontalPixels[kMaxCameraSlots] = {};
int32_t gbliAdjustEMCCDRegisterSize[kMaxCameraSlots] = {};
int32_t gbliUserEMCCDRegisterSize[kMaxCameraSlots] = {};
uint8_t gblScatterDMA[kMaxCameraSlots] = {};
uint8_t enableFullImageSetup[kMaxCameraSlots] = {};
// Temperature status until the first reading: cooling towards the target.
int32_t TemperatureState[kMaxCameraSlots] = {STATUS_TEMP_NOT_REACHED, STATUS_TEMP_NOT_REACHED, STATUS_TEMP_NOT_REACHED,
                                             STATUS_TEMP_NOT_REACHED, STATUS_TEMP_NOT_REACHED, STATUS_TEMP_NOT_REACHED,
                                             STATUS_TEMP_NOT_REACHED, STATUS_TEMP_NOT_REACHED};

TTemperatureSettings mTemperature[kMaxCameraSlots] = {};
int32_t TemperatureCount[kMaxCameraSlots] = {};
bool bCooled[kMaxCameraSlots] = {};
int32_t mTerminateTemperatureThreadFlag[kMaxCameraSlots] = {};
float gbl_sfOldTemperature[kMaxCameraSlots] = {kNoOldTemperature, kNoOldTemperature, kNoOldTemperature,
                                               kNoOldTemperature, kNoOldTemperature, kNoOldTemperature,
                                               kNoOldTemperature, kNoOldTemperature};
float CurrentTemperature = 0.0f;
uint32_t gblTemperatureResendCount[kMaxCameraSlots] = {};

// The lambda captures nothing and so converts to the plain function pointer TContextLock keeps.
// The context is looked up at each use, not when this object is initialised.
TContextLock globalMutex{[]() -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().controller; }};
KelvoUtility::TKelvoSemaphore* initSemaphore = nullptr;
bool b_owningSemaphore = false;
TContextLock handleMutex{[]() -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().handle; }};
TCosmicRayFilter mFilter = {};
TContextLock referenceDataMutex{
    []() -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().referenceData; }};
int32_t data_type = 1;
int32_t* bgArray = nullptr;
int32_t* refArray = nullptr;
uint32_t bgSize = 0;
uint32_t refSize = 0;
float M = 0.0f;

TContextSlotLocks MailBoxSection{
    [](int slot) -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().mailBox[slot]; }};
TContextSlotLocks TemperatureDAC_CriticalSection{
    [](int slot) -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().temperatureDac[slot]; }};
TContextSlotLocks RunTillAbort_CriticalSection{
    [](int slot) -> KelvoUtility::TKelvoCriticalSection& { return LibraryContext().runTillAbort[slot]; }};
// These counters have no initialiser but, having static storage, still start at zero.
int32_t KelvoMessagePending[kMaxCameraSlots];
int32_t Images_acquired[kMaxCameraSlots];
int32_t Accumulated[kMaxCameraSlots];
int32_t Bg_images_analysed[kMaxCameraSlots];
int32_t Bg_accumulation_analysed[kMaxCameraSlots];
uint32_t vxdVersion[kMaxCameraSlots];
int32_t processing[kMaxCameraSlots];
uint32_t sVersion[kMaxCameraSlots][2];
uint32_t RunTillAbortBuffer[kMaxCameraSlots];
uint32_t RunTillAbortUser[kMaxCameraSlots];
uint32_t RunTillAbortLoop[kMaxCameraSlots];
int32_t ImagesRetrieved[kMaxCameraSlots];

// Both comments must come from new char[]. Clearing the pointers makes a repeated call harmless.
// No lock is taken here.
void ReleaseKmfComments() {
  for (int s = 0; s < kMaxCameraSlots; ++s) {
    delete[] gKmfComment[s];
    delete[] gPersistKmfComment[s];
    gKmfComment[s] = nullptr;
    gPersistKmfComment[s] = nullptr;
  }
}

// Owner notes, locks and the context's wait records are left as they are.
void ResetSlotStateForTest() {
  PCICardNum = 0;
  gblnNumberPCICameras = 0;
  gblnNumberUSBCameras = 0;
  gblnTotalNumberCameras = 0;
  gblbIsInitialised = false;
  for (int s = 0; s < kMaxCameraSlots; ++s) {
    // Assigning kSlotNotInitialised instead would count a shut-down.
    mMicroStatus[s].ResetForTest();
    Acquisition[s] = nullptr;
    microProcessor[s] = nullptr;
    gblpCameraCaps[s] = nullptr;
    gEEPROMWrapper[s] = nullptr;
    gGatrixEEPROMWrapper[s] = nullptr;
    gDDGControlInterface[s] = nullptr;
    gblpCameraPots[s] = nullptr;
    gblp_i2c[s] = nullptr;
    // Written without the lock of the wait record, so no thread may be entering or holding a wait
    // on the slot.
    evt[s] = nullptr;
    gblTempThreads[s] = nullptr;
    mTerminateTemperatureThreadEvent[s] = nullptr;
    ArrayToRGB[s] = nullptr;
    std::memset(CodeFile[s], 0, kSlotTextLength);
    std::memset(FlexFile[s], 0, kSlotTextLength);
    std::fill(complexAreas[s], complexAreas[s] + kMaxComplexAreas, TSubImage{});
    noComplexAreas[s] = 0;
    gNeedsUpload[s] = 1;
    gblhCameraHandle[s] = 0;
    TempMode[s] = 0;
    UserSeriesLength[s] = 0;
    imageSize[s] = 0;
    mTransferMode[s] = 0;
    mKeepCleanMode[s] = 1;
    mRegisterMode[s] = 1;
    gblbUseExternalI2C[s] = true;
    EventCauseTerminate[s] = false;
    USBGatrixTrigger[s] = 0;
    // The pointers are just forgotten; call ReleaseKmfComments first if the comments were
    // allocated.
    gKmfComment[s] = nullptr;
    gPersistKmfComment[s] = nullptr;
    gbliAdjustHorizontalPixels[s] = 0;
    gbliUserHorizontalPixels[s] = 0;
    gbliAdjustEMCCDRegisterSize[s] = 0;
    gbliUserEMCCDRegisterSize[s] = 0;
    gblScatterDMA[s] = 0;
    enableFullImageSetup[s] = 0;
    TemperatureState[s] = STATUS_TEMP_NOT_REACHED;
    RunTillAbortBuffer[s] = RunTillAbortUser[s] = RunTillAbortLoop[s] = 0;
    ImagesRetrieved[s] = 0;
    mTemperature[s] = {};
    TemperatureCount[s] = 0;
    bCooled[s] = false;
    mTerminateTemperatureThreadFlag[s] = 0;
    gbl_sfOldTemperature[s] = kNoOldTemperature;
    gblTemperatureResendCount[s] = 0;
    KelvoMessagePending[s] = 0;
    Images_acquired[s] = Accumulated[s] = Bg_images_analysed[s] = Bg_accumulation_analysed[s] = 0;
    vxdVersion[s] = 0;
    processing[s] = 0;
    sVersion[s][0] = sVersion[s][1] = 0;
  }
  CurrentTemperature = 0.0f;
  b_owningSemaphore = false;
  initSemaphore = nullptr;
  mFilter = {};
  data_type = 1;
  bgArray = nullptr;
  refArray = nullptr;
  bgSize = 0;
  refSize = 0;
  M = 0.0f;
}
