// The per-slot records of the camera library and its process-wide state.
//
// Up to eight cameras are served in one process; each occupies a slot (index
// 0 to 7). Every per-camera object and value is an element of a process-wide
// array indexed by the slot, and the current index PCICardNum selects the
// slot every exported call acts on. These are plain records: the routines
// that act on them live with the camera slots (CameraSlots.h).
#ifndef KELVO_CORE_SLOTSTATE_H
#define KELVO_CORE_SLOTSTATE_H

#include <atomic>
#include <cstdint>

#include "KelvoCriticalSection.h"
#include "KelvoEvent.h"
#include "KelvoGeometry.h"
#include "KelvoSemaphore.h"

class AcqData;
class ICameraController;
class TCameraCapabilities;
class TEEPROMPropertyWrapper;
class TGatrixEEPROMPropertyWrapper;
class IDDGControlInterface;
class TCameraPotsFacade;
class TCameraI2c;
class TTemperatureThread;

// A lock of the library's context (LibraryContext.h) under the name the
// calls use for it. It is no static object of its own: it reaches the
// context's lock, which lives from the library's load to its unload.
class TContextLock {
 public:
  using TGet = KelvoUtility::TKelvoCriticalSection& (*)();
  constexpr explicit TContextLock(TGet get) noexcept : mGet(get) {}
  operator KelvoUtility::TKelvoCriticalSection&() const { return mGet(); }
  void Enter() const { mGet().Enter(); }
  void Exit() const { mGet().Exit(); }
  void RenewInForkedChild() const { mGet().RenewInForkedChild(); }

 private:
  TGet mGet;
};

// One lock of the library's context per slot, as TContextLock.
class TContextSlotLocks {
 public:
  using TGet = KelvoUtility::TKelvoCriticalSection& (*)(int slot);
  constexpr explicit TContextSlotLocks(TGet get) noexcept : mGet(get) {}
  KelvoUtility::TKelvoCriticalSection& operator[](int slot) const { return mGet(slot); }

 private:
  TGet mGet;
};

// The one count of camera slots: every per-slot array is this long.
constexpr int kMaxCameraSlots = 8;
// Whether slot indexes a per-slot array.
inline bool ValidSlot(int slot) { return slot >= 0 && slot < kMaxCameraSlots; }
constexpr int kMaxComplexAreas = 30;
constexpr int kSlotTextLength = 240;

// Slot state mMicroStatus.
enum TSlotState : int32_t {
  kSlotNotInitialised = 0,
  kSlotIdle = 1,
  kSlotInitialisingOrFailed = 2,
  kSlotAcquiring = 3,
};

// The state of one slot (mMicroStatus), read and written from any thread
// without a lock: exported calls check it while another thread brings the
// slot up, shuts it down or ends its acquisition. It reads and assigns as a
// TSlotState value.
//
// Every store of kSlotNotInitialised also counts one shut-down of the slot,
// in the same atomic word as the state. A call that noted the count when it
// started can tell, once it holds globalMutex, whether the slot was torn down
// since (and perhaps brought up again with new objects), and so whether the
// objects it finds in the slot are still the ones its checks were made for.
class TSlotStateCell {
 public:
  constexpr TSlotStateCell() noexcept = default;
  TSlotStateCell(const TSlotStateCell&) = delete;
  TSlotStateCell& operator=(const TSlotStateCell&) = delete;

  TSlotStateCell& operator=(int32_t state) noexcept {
    Store(state);
    return *this;
  }
  operator int32_t() const noexcept { return Load(); }

  int32_t Load() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(mWord.load())); }
  void Store(int32_t state) noexcept;
  // The shut-downs of the slot so far (wrapping).
  uint32_t ShutDowns() const noexcept { return static_cast<uint32_t>(mWord.load() >> 32); }

  // Tests only: state 0 and no shut-down, as at load.
  void ResetForTest() noexcept { mWord.store(0); }

 private:
  // The count in the high half, the state in the low half.
  std::atomic<uint64_t> mWord{0};
};

// Process-wide selection and counts.
// The current slot: an exported call reads it once, while another thread may
// select another camera.
extern std::atomic<int32_t> PCICardNum;
extern int32_t gblnNumberPCICameras;
extern int32_t gblnNumberUSBCameras;
extern int32_t gblnTotalNumberCameras;
extern bool gblbIsInitialised;

extern TSlotStateCell mMicroStatus[kMaxCameraSlots];

// Slot objects, null when absent.
extern AcqData* Acquisition[kMaxCameraSlots];
// The controller as the code below it sees it; the controller's own code and
// the exported calls reach the whole controller through SlotController
// (Micro.h).
extern ICameraController* microProcessor[kMaxCameraSlots];
extern TCameraCapabilities* gblpCameraCaps[kMaxCameraSlots];
extern TEEPROMPropertyWrapper* gEEPROMWrapper[kMaxCameraSlots];
extern TGatrixEEPROMPropertyWrapper* gGatrixEEPROMWrapper[kMaxCameraSlots];
extern IDDGControlInterface* gDDGControlInterface[kMaxCameraSlots];
extern TCameraPotsFacade* gblpCameraPots[kMaxCameraSlots];
extern TCameraI2c* gblp_i2c[kMaxCameraSlots];
extern KelvoUtility::TKelvoEvent* evt[kMaxCameraSlots];
extern TTemperatureThread* gblTempThreads[kMaxCameraSlots];
extern KelvoUtility::TKelvoEvent* mTerminateTemperatureThreadEvent[kMaxCameraSlots];
extern uint16_t* ArrayToRGB[kMaxCameraSlots];

// A wait on a slot's image-ready event holds no lock while it sleeps: a
// thread stopped inside the wait (by a signal whose handler shuts the camera
// down) must not stop the shut-down. EnterEventWait answers the slot's event
// (null when the slot has none) and counts the wait on it until
// LeaveEventWait; waits that take turns (takeTurn) wait there for the one
// before them to leave. DropSlotEvent, at the shut-down, takes the event
// from the slot and frees it at once, or when the last wait on it leaves.
KelvoUtility::TKelvoEvent* EnterEventWait(int slot, bool takeTurn);
void LeaveEventWait(int slot, bool tookTurn);
void DropSlotEvent(int slot);

// Objects and texts held by value. Critical is the slot's controller lock; it lives as long as the
// library, so a delay-generator back end never holds a destroyed lock.
extern KelvoUtility::TKelvoCriticalSection Critical[kMaxCameraSlots];
extern char CodeFile[kMaxCameraSlots][kSlotTextLength];
extern char FlexFile[kMaxCameraSlots][kSlotTextLength];
extern TSubImage complexAreas[kMaxCameraSlots][kMaxComplexAreas];
extern int32_t noComplexAreas[kMaxCameraSlots];

// Per-slot values.
// Set by the calls that change a setting and by the transport thread that
// sees the camera come back, cleared by the preparation that uploads.
extern std::atomic<uint8_t> gNeedsUpload[kMaxCameraSlots];
extern int32_t gblhCameraHandle[kMaxCameraSlots];
extern int32_t TempMode[kMaxCameraSlots];
extern int32_t UserSeriesLength[kMaxCameraSlots];
extern uint32_t imageSize[kMaxCameraSlots];
extern int32_t mTransferMode[kMaxCameraSlots];
extern int32_t mKeepCleanMode[kMaxCameraSlots];
extern int32_t mRegisterMode[kMaxCameraSlots];
extern bool gblbUseExternalI2C[kMaxCameraSlots];
extern bool EventCauseTerminate[kMaxCameraSlots];
extern int32_t USBGatrixTrigger[kMaxCameraSlots];
extern char* gKmfComment[kMaxCameraSlots];
extern char* gPersistKmfComment[kMaxCameraSlots];
// Frees both comments of every slot (the library's unloading: nothing of it
// can read them again).
void ReleaseKmfComments();
extern int32_t gbliAdjustHorizontalPixels[kMaxCameraSlots];
extern int32_t gbliUserHorizontalPixels[kMaxCameraSlots];
extern int32_t gbliAdjustEMCCDRegisterSize[kMaxCameraSlots];
extern int32_t gbliUserEMCCDRegisterSize[kMaxCameraSlots];
// Non-zero: the slot's PCI card transfers images by scatter DMA (the driver
// locks no contiguous buffer; the card gets a page list at bring-up).
extern uint8_t gblScatterDMA[kMaxCameraSlots];
// Non-zero: the slot's controller program and clocks are recent enough for
// the full-image set-up (decided at bring-up).
extern uint8_t enableFullImageSetup[kMaxCameraSlots];
extern int32_t TemperatureState[kMaxCameraSlots];

// Temperature unit.
struct TTemperatureSettings {
  int32_t coolerOn;
  int32_t highest;
  int32_t lowest;
  int32_t target;
  int32_t reportedHighest;
  int32_t reportedLowest;
};
extern TTemperatureSettings mTemperature[kMaxCameraSlots];
extern int32_t TemperatureCount[kMaxCameraSlots];
extern bool bCooled[kMaxCameraSlots];
extern int32_t mTerminateTemperatureThreadFlag[kMaxCameraSlots];
extern float gbl_sfOldTemperature[kMaxCameraSlots];
// Scratch value shared by all temperature threads.
extern float CurrentTemperature;
// Temperature thread cycles since the set point was last sent.
extern uint32_t gblTemperatureResendCount[kMaxCameraSlots];

// Cosmic-ray filter mode and parameters, one set for the process.
struct TCosmicRayFilter {
  int32_t mode;
  int32_t parameter1;
  float parameter2;
  int32_t parameter3;
  float parameter4;
  int32_t parameter5;
  int32_t parameter6;
};

// Process-wide state.
extern TContextLock globalMutex;
extern KelvoUtility::TKelvoSemaphore* initSemaphore;
extern bool b_owningSemaphore;
extern TContextLock handleMutex;
extern TCosmicRayFilter mFilter;
// The data type, the background and reference images (counts of values)
// and the reference's mean, one set for the process. referenceDataMutex
// guards all of them, so a replacement never frees an array that another
// thread reads.
extern TContextLock referenceDataMutex;
extern int32_t data_type;
extern int32_t* bgArray;
extern int32_t* refArray;
extern uint32_t bgSize;
extern uint32_t refSize;
extern float M;

// The controller's per-slot locks, living as long as the library's context
// so that no thread ever holds a destroyed one: the mailbox lock is held for one whole
// card instruction, the temperature DAC lock around each DAC access, the
// run-till-abort lock around the run-till-abort transfer counters.
extern TContextSlotLocks MailBoxSection;
extern TContextSlotLocks TemperatureDAC_CriticalSection;
extern TContextSlotLocks RunTillAbort_CriticalSection;
// The controller's per-slot counters and flags.
extern int32_t KelvoMessagePending[kMaxCameraSlots];
extern int32_t Images_acquired[kMaxCameraSlots];
extern int32_t Accumulated[kMaxCameraSlots];
extern int32_t Bg_images_analysed[kMaxCameraSlots];
extern int32_t Bg_accumulation_analysed[kMaxCameraSlots];
extern uint32_t vxdVersion[kMaxCameraSlots];
extern int32_t processing[kMaxCameraSlots];
// Controller program version pair of each slot's card.
extern uint32_t sVersion[kMaxCameraSlots][2];
// The run-till-abort transfer ring of each slot, guarded by the slot's
// RunTillAbort_CriticalSection: the transfer being filled, the next transfer
// to hand out (from 1) and the completed passes over the ring. The
// acquisition start resets them; the transport moves the buffer on.
extern uint32_t RunTillAbortBuffer[kMaxCameraSlots];
extern uint32_t RunTillAbortUser[kMaxCameraSlots];
extern uint32_t RunTillAbortLoop[kMaxCameraSlots];
// Index of the last image a caller retrieved in the current acquisition.
extern int32_t ImagesRetrieved[kMaxCameraSlots];

// Tests only: every record above back to its load-time value. Objects are
// not deleted: a test releases what it created.
void ResetSlotStateForTest();

#endif
