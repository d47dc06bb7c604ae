/*
 * Runs one PCI camera card for the camera controller: it opens the driver node, maps the kernel
 * buffer the card fills with pixels, exchanges mailbox words, starts and aborts scans, and follows
 * progress on a thread. Requests go down through the slot's TPCIDeviceDriver and come back as
 * status codes. Card events travel the other way: SignalLoop wakes, asks for the signal type, and
 * HandleProgress feeds the ring, updates the slot's record and wakes a waiter. Controller calls
 * and that thread share per-slot arrays indexed by mCameraIndex. OpenPCIDriver comes first, and
 * CloseDeviceHandle joins the thread before it deletes the driver.
 */
#include "DevicePCI.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "CameraController.h"
#include "GpibOSHandler.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "PCIDeviceDriver.h"
#include "PCINodeCalls.h"
#include "USBCameraManager.h"
#include "kelvostatus.h"

namespace {

constexpr unsigned int kKernelStorageBytes = 0x3000000;  // 48 MiB
constexpr unsigned int kDefaultVxDVersion = 0x03020000;
constexpr unsigned long kMailboxStatusRegister = 13;
constexpr unsigned long kResetRegister = 15;
constexpr unsigned long kHandshakeRegister = 16;
constexpr uint32_t kHandshakeGraceMs = 500;
constexpr int kHandshakeCountedPolls = 10000;
constexpr uint32_t kResetSpinMs = 100;
constexpr uint32_t kFalcorResetSettleMs = 4000;
constexpr uint32_t kNewerCardSettleMs = 500;
// Two different units: this limit is compared with frame totals in acquisition modes 5 and 7,
// while the next one counts progress reports in mode 0.
constexpr unsigned int kRunTillAbortRestartFrames = 61750;
constexpr unsigned int kRunTillAbortCounterLimit = 32499;
constexpr unsigned char kEngineFPGA = 0x70;
constexpr unsigned char kEngineRestartRegister = 0x23;
// A target temperature with this value means that no set point is given; SetTemperature then
// stores 0 in the set flag.
constexpr int kTemperatureUnset = -999;
// Leaves out the terminator, so the stem array in SPOOLINFO needs room for one more character.
constexpr size_t kSpoolStemCharacters = 279;

// This transport's own records; the USB transport keeps its own.
TPCIDeviceDriver* gblPCIDeviceDrivers[kMaxCameraSlots];
// 1 from StartAcquisition until the last image of the series or an abort. GetAcquisitionStatus
// turns it into state 3.
std::atomic<int> gblSWAcquiring[kMaxCameraSlots];
// Number of the 61750-frame multiple at which the next restart is due, so it starts at 1 and not
// at 0.
std::atomic<unsigned int> REACHED_RTA_LENGTH[kMaxCameraSlots];
// Progress reports handled since the run began or since the last restart.
std::atomic<unsigned int> gRunTillAbortCounter[kMaxCameraSlots];
void* gAcqStatusEvent[kMaxCameraSlots];
void* gSaturationEvent[kMaxCameraSlots];
struct {
  int target;
  int second;
  int set;
} gblTempBuffer;

// Signal-mode wake-ups. The SIGIO handler cannot tell which card signalled,
// so it posts every armed card's semaphore; each card's thread then asks its
// own card whether anything is pending. Semaphores are created once and live
// as long as the process, so the handler never posts to a destroyed one.
sem_t gSignalWake[kMaxCameraSlots];
// The release store when a slot is armed pairs with the acquire load in the handler, so a handler
// that sees the flag also sees an initialised semaphore.
std::atomic<bool> gSignalArmed[kMaxCameraSlots];
// Several cards may be opened in one process; initialising a semaphore again while another card's
// thread waits on it would be undefined behaviour.
std::once_flag gSignalWakeOnce;

void CreateSignalWakeUps() {
  // The first zero shares the semaphore between threads of this process only; the second means no
  // wake-up is pending, so the first wait blocks.
  for (sem_t& s : gSignalWake) sem_init(&s, 0, 0);
}

extern "C" void SigioHandler(int) {
  // The handler can interrupt code that is about to read errno after a failed call, and sem_post
  // may change it. sem_post is used because it is async-signal-safe, unlike mutexes and condition
  // variables.
  const int saved = errno;
  for (int i = 0; i < kMaxCameraSlots; ++i)
    if (gSignalArmed[i].load(std::memory_order_acquire)) sem_post(&gSignalWake[i]);
  errno = saved;
}

// Library time in fractional milliseconds, for the waits that spin or count
// polls rather than sleep (a whole-millisecond reading would stretch a
// compressed 100 ms spin to the next tick).
double LibraryMilliseconds() { return static_cast<double>(KelvoUtility::LibraryMicroseconds()) / 1000.0; }

// Field of mailbox box (1 to 4; 0: all four) in register 13.
unsigned long BoxField(unsigned long status, int box, bool inbound) {
  // Outbound boxes use the low 16 bits and inbound boxes the high 16, four bits per box, and a
  // nonzero field means the box holds data. With status 0x00F00000, inbound half is 0x00F0: box 2
  // yields 0xF and box 1 yields 0.
  const unsigned long half = inbound ? (status >> 16) & 0xFFFF : status & 0xFFFF;
  return box == 0 ? half : (half >> (4 * (box - 1))) & 0xF;
}

}  // namespace

// Puts the object and its slot's shared record into a known idle state and gives the slot a new
// driver object. OpenPCIDriver calls Open on that driver later.
DevicePCI::DevicePCI(ICameraController* controller, int cameraIndex) : Device(controller), mController(controller) {
  mCameraIndex = cameraIndex;
  // A negative board means no gater: StartAcquisition sends gater commands only for a board of 0
  // or more and an address above 0.
  mGaterBoard = -1;
  mGaterAddress = 0;
  mGateDelayNs = mGateSecondNs = mGateWidthNs = 0;
  mKineticWait = 0;
  mAccumulation = 1;
  mSeriesLength = 1;
  mCardType = 0;
  if (THREADINFO* record = ThreadRecord()) {
    gblSWAcquiring[cameraIndex] = 0;
    record->gaterBoard = -1;
    record->gaterAddress = 0;
    record->gateDelayNs = record->gateSecondNs = record->gateWidthNs = 0;
    record->gateDelayPs = 0;
    record->controller = controller;
    // SignalThread gets its object back through this field, so it has to be set before the thread
    // is started.
    record->device = this;
    record->variableStepMode = 0;
    record->variableStepCoefficients[0] = record->variableStepCoefficients[1] = 1.0;
    record->kineticWait = 0;
    record->waitEvent = nullptr;
    gAcqStatusEvent[cameraIndex] = nullptr;
    gSaturationEvent[cameraIndex] = nullptr;
    // Frees a driver object still held in the slot before replacing it; deleting a null pointer
    // does nothing.
    delete gblPCIDeviceDrivers[cameraIndex];
    gblPCIDeviceDrivers[cameraIndex] = new TPCIDeviceDriver(false);
  }
  gblTempBuffer = {0, 0, 0};
  // The slot's run-till-abort locks live as long as the library; nothing to
  // initialise here.
}

DevicePCI::~DevicePCI() {
  // Has to come before CloseDeviceHandle, which deletes the driver and clears mDriverOpen. After
  // that this call would return early and leave the storage mapped.
  FreeKernelStorage();
  if (THREADINFO* record = ThreadRecord()) {
    (void)record;
    delete gblCirBuffer[mCameraIndex].imageEvent;
    gblCirBuffer[mCameraIndex].imageEvent = nullptr;
  }
  CloseDeviceHandle();
  mLockedFirst = mLockedSecond = 0;
  mSkipDMALock = false;
}

// Looks the driver up in the slot on each call, because the slot array owns it. The result is null
// for an invalid slot and after CloseDeviceHandle.
TPCIDeviceDriver* DevicePCI::Driver() const {
  return ValidSlot(mCameraIndex) ? gblPCIDeviceDrivers[mCameraIndex] : nullptr;
}

// ---- Storage ----

void DevicePCI::Allocate(unsigned int*& buffer, unsigned int count) {
  // There is no return code, so a null buffer is how the caller learns of a failure. No memory is
  // obtained here: the caller is handed the start of the mapped data area.
  buffer = nullptr;
  // The data must fit the mapped storage after the data offset, whatever the
  // storage mode: the card writes count pixels from the data pointer on.
  const uint64_t room = mMappedStorage == nullptr || mDataPointer == nullptr
                            ? 0
                            : mMappedLength - static_cast<uint64_t>(reinterpret_cast<unsigned char*>(mDataPointer) -
                                                                    static_cast<unsigned char*>(mMappedStorage));
  // The product is taken in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass. With 48 MiB mapped and a data offset of 0x1000, room is 50327552 bytes, enough
  // for 12581888 values.
  if (static_cast<uint64_t>(count) * 4 > room) return;
  buffer = reinterpret_cast<unsigned int*>(mDataPointer);
  // The pointer type picks the overload that also switches the driver to 32-bit output.
  if (mController->GetStorageMode() == 0) SetDataPointer(buffer, static_cast<int>(count));
}

// Hands out the same storage as the 32-bit overload, so the two buffers alias each other. At two
// bytes per pixel twice the count fits, and storage mode 0 switches the driver to 16-bit output.
void DevicePCI::Allocate(unsigned short*& buffer, unsigned int count) {
  buffer = nullptr;
  const uint64_t room = mMappedStorage == nullptr || mDataPointer == nullptr
                            ? 0
                            : mMappedLength - static_cast<uint64_t>(reinterpret_cast<unsigned char*>(mDataPointer) -
                                                                    static_cast<unsigned char*>(mMappedStorage));
  if (static_cast<uint64_t>(count) * 2 > room) return;
  buffer = reinterpret_cast<unsigned short*>(mDataPointer);
  if (mController->GetStorageMode() == 0) SetDataPointer(buffer, static_cast<int>(count));
}

// Stores a value on both paths: when the driver gives no answer the size is 48, together with an
// error status.
unsigned int DevicePCI::GetCircularBufferSize(unsigned int* size) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = 0;
  if (driver == nullptr || driver->GetCircularBufferSize(value) != 0) {
    *size = 48;
    return STATUS_DEVICE_REQUEST_FAILED;
  }
  *size = static_cast<unsigned int>(value);
  return STATUS_SUCCESS;
}

// Only the size is used. mDataPointer is not updated here, so GetDataPointer has to be called
// after the storage has been replaced.
unsigned int DevicePCI::AllocateKernelStorage(unsigned int size, unsigned int, unsigned int, unsigned int) {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  // The old mapping goes first, while mMappedLength still holds the length it was made with.
  if (mMappedStorage != nullptr) {
    driver->Unmap(mMappedStorage, mMappedLength);
    mMappedStorage = nullptr;
  }
  const int result = driver->AllocateKernelStorage(size);
  // Set before Map, which takes it, and kept for the matching Unmap and for the room checks in
  // Allocate.
  mMappedLength = size;
  driver->Map(mMappedStorage, mMappedLength);
  // Storage that was allocated but could not be mapped is still a failure, since the pixels would
  // be out of reach.
  return result == 0 && mMappedStorage != nullptr ? STATUS_SUCCESS : STATUS_KERNEL_BUFFER_ERROR;
}

// The status tells whether the driver released its storage; the mapping is dropped either way.
// Clearing mDataPointer makes later Allocate calls return null instead of an unmapped address.
unsigned int DevicePCI::FreeKernelStorage() {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  const unsigned int result = driver->FreeKernelStorage() == 0 ? STATUS_SUCCESS : STATUS_KERNEL_BUFFER_ERROR;
  if (mMappedStorage != nullptr) {
    driver->Unmap(mMappedStorage, mMappedLength);
    mMappedStorage = nullptr;
    mDataPointer = nullptr;
  }
  return result;
}

unsigned int DevicePCI::GetDataPointer(int** pointer) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long offset = 0;
  // An offset equal to the length would point just past the mapping, so it is refused too. The
  // subtraction in Allocate relies on this bound: the data pointer lies inside the mapping and
  // room cannot wrap below zero.
  if (driver == nullptr || driver->GetDataOffset(offset) != 0 || mMappedStorage == nullptr || offset >= mMappedLength) {
    *pointer = nullptr;
    return STATUS_KERNEL_BUFFER_ERROR;
  }
  *pointer = reinterpret_cast<int*>(static_cast<unsigned char*>(mMappedStorage) + offset);
  return STATUS_SUCCESS;
}

// Gives the driver the address, the pixel count and the size in bytes, but leaves the output width
// as it is. The two unsigned overloads select the width as well.
unsigned int DevicePCI::SetDataPointer(int* pointer, int count) {
  TPCIDeviceDriver* driver = Driver();
  // Going through unsigned int avoids sign extension. Allocate passes its count as an int, so
  // 0x80000000 arrives negative and has to become 2147483648 again.
  const unsigned long n = static_cast<unsigned long>(static_cast<unsigned int>(count));
  if (driver == nullptr || driver->SetDataPointer(reinterpret_cast<unsigned long>(pointer), n, n * 4) != 0)
    return STATUS_DATA_BUFFER_ERROR;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetDataPointer(unsigned int* pointer, int count) {
  TPCIDeviceDriver* driver = Driver();
  const unsigned long n = static_cast<unsigned long>(static_cast<unsigned int>(count));
  // Success needs both calls. If the address is accepted but the width is not, the driver keeps
  // the new address although an error is returned.
  if (driver == nullptr || driver->SetDataPointer(reinterpret_cast<unsigned long>(pointer), n, n * 4) != 0 ||
      driver->Set16BitOutput(0) != 0)
    return STATUS_DATA_BUFFER_ERROR;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetDataPointer(unsigned short* pointer, int count) {
  TPCIDeviceDriver* driver = Driver();
  const unsigned long n = static_cast<unsigned long>(static_cast<unsigned int>(count));
  // Here the byte size is two per pixel and must agree with the 16-bit output selected next.
  if (driver == nullptr || driver->SetDataPointer(reinterpret_cast<unsigned long>(pointer), n, n * 2) != 0 ||
      driver->Set16BitOutput(1) != 0)
    return STATUS_DATA_BUFFER_ERROR;
  return STATUS_SUCCESS;
}

// ---- Opening and closing ----

unsigned int DevicePCI::OpenPCIDriver() {
  // The steps depend on each other: storage needs the driver marked open, the data pointer needs
  // the mapping, and the signal thread needs its wake-up method chosen before it starts.
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  // PCI cards follow the USB cameras in the slot numbering; their nodes count
  // from 0.
  const int node = mCameraIndex - static_cast<int>(TUSBCameraManager::Instance()->GetCount());
  // With two USB cameras present, slot 2 opens node 0 and slot 3 opens node 1.
  const int opened = driver->Open(node);
  // Set this early because AllocateKernelStorage refuses to work while it is 0.
  mDriverOpen = 1;
  mKernelStorageSize = kKernelStorageBytes;
  AllocateKernelStorage(mKernelStorageSize, 0, 0, 0);
  GetDataPointer(&mDataPointer);
  gblCirBuffer[mCameraIndex].buffer = nullptr;
  // Covers the two calls above, whose results are not looked at: without a mapping or a valid
  // offset, GetDataPointer leaves null.
  if (mDataPointer == nullptr) return STATUS_MEMORY_OR_FILE_ERROR;
  if (!IsModeSupported(eModeStandard)) return STATUS_INVALID_MODE;

  mSignalMode = false;
  // Capability 2 decides how the signal thread sleeps. With it the thread blocks in the driver's
  // WaitDriverEvent; without it the thread waits on a semaphore that SIGIO posts.
  if (!GetCapability(2)) {
    std::call_once(gSignalWakeOnce, CreateSignalWakeUps);
    if (opened == 0) {
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = SigioHandler;
      sigemptyset(&action.sa_mask);
      // Without SA_RESTART an interrupted wait can return EINTR, which WaitForDriverEvent handles
      // by waiting again.
      action.sa_flags = 0;
      // A signal's disposition belongs to the whole process, so this replaces any SIGIO handler
      // installed before. A later card installs the same function again, which changes nothing.
      if (GetPCINodeCalls().sigaction(SIGIO, &action, nullptr) != 0) {
        fprintf(stderr, "\nsigaction() failed");
        return PCI_SIGNAL_SETUP_FAILED;
      }
    }
    // Takes off wake-ups left from an earlier use of the slot. It runs before the slot is armed,
    // since draining afterwards could swallow a signal meant for the new thread.
    while (sem_trywait(&gSignalWake[mCameraIndex]) == 0) {
    }
    gSignalArmed[mCameraIndex].store(true, std::memory_order_release);
    mSignalMode = true;
  }
  // CloseDeviceHandle leaves this true, and a thread started with it set would end at its first
  // wake-up.
  mTerminating = false;
  if (!mSignalThread.Running()) mSignalThread.Start(&DevicePCI::SignalThread, mCameraIndex);

  unsigned long type = 0;
  // A card that does not report its type counts as type 0.
  mCardType = driver->GetCardType(type) == 0 ? static_cast<int>(type) : 0;
  // Runs before SetFalcor below, so the four-second wait inside Reset happens here only if that
  // flag was already set.
  Reset();
  mDriverOpen = 1;
  mController->SetFalcor(1);
  if (NewerCard()) {
    KelvoUtility::SleepMilliseconds(kNewerCardSettleMs);
    mController->SetCorsalind(true);
    // Type 2 is the one that gets the PCIe flag in addition to the general one.
    if (mCardType == 2) mController->SetCorsalindPCIe(true);
  } else {
    // Cards of the first generation carry no marker byte in their NVRAM.
    unsigned char marker = 0;
    // The marker starts at 0, so a read that stores nothing counts as a card without the marker.
    driver->NvramRead(69, marker);
    if (marker != '@') {
      mController->SetFalcor(0);
      mController->SetClassicCard(true);
    }
  }
  return STATUS_SUCCESS;
}

// Shuts down in a fixed order: release DMA buffers, stop the thread, then close and delete the
// driver. SignalLoop keeps a driver pointer for its whole life, so deleting the driver before the
// join would leave it dangling.
void DevicePCI::CloseDeviceHandle() {
  TPCIDeviceDriver* driver = Driver();
  if (driver != nullptr && (mLockedFirst != 0 || mLockedSecond != 0))
    driver->UnlockDMABuffers(mLockedSize, mLockedFirst, mLockedSecond);
  // Must be set before the wake-ups below. The thread tests it right after waking, and if it still
  // read false the thread would go back to waiting and Join could block for good.
  mTerminating = true;
  if (driver != nullptr) driver->CancelWaitDriverEvent();
  // CancelWaitDriverEvent addresses a thread blocked in the driver; in signal mode the thread
  // sleeps on the semaphore and needs this post instead.
  if (mSignalMode && ValidSlot(mCameraIndex)) sem_post(&gSignalWake[mCameraIndex]);
  mSignalThread.Join();
  if (mSignalMode) {
    // Stops the handler from posting for this slot. A count that is left over is drained at the
    // next open.
    gSignalArmed[mCameraIndex].store(false, std::memory_order_release);
    mSignalMode = false;
  }
  if (driver != nullptr) {
    driver->Close();
    delete driver;
    gblPCIDeviceDrivers[mCameraIndex] = nullptr;
  }
  mDriverOpen = 0;
}

// Stores the choice that ConfigureDriverMemory reads later, so it has to run before that call. The
// image event is made once per slot and reused on repeated calls; the destructor deletes it.
unsigned int DevicePCI::Initialize(bool skipLock) {
  mSkipDMALock = skipLock;
  if (ValidSlot(mCameraIndex) && gblCirBuffer[mCameraIndex].imageEvent == nullptr)
    gblCirBuffer[mCameraIndex].imageEvent = new KelvoUtility::TKelvoEvent(false, false);
  return STATUS_SUCCESS;
}

// Initialize runs even when the device turns out not to be open, so the DMA choice and the image
// event are in place after a failure as well.
unsigned int DevicePCI::VirtualizeInt(bool skipLock) {
  Initialize(skipLock);
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr || !driver->IsOpen()) return STATUS_DEVICE_NOT_OPEN;
  if (driver->VirtualizeInt() != 0) return STATUS_ACQUISITION_ERROR;
  unsigned long type = 0;
  mCardType = driver->GetCardType(type) == 0 ? static_cast<int>(type) : 0;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::ConfigureDriverMemory(int a, int b) {
  mLockedFirst = mLockedSecond = mLockedSize = 0;
  TPCIDeviceDriver* driver = Driver();
  if (!mSkipDMALock && driver != nullptr) {
    unsigned long mode = 0;
    if (driver->GetDMAMode(mode) != 0) mode = 0;
    // The driver's DMA mode decides whether b counts. For a = 1024 and b = 256 the size is 1048576
    // bytes with a nonzero mode and 4096 bytes with mode 0.
    const unsigned int size = mode != 0 ? static_cast<unsigned int>(a) * static_cast<unsigned int>(b) * 4u
                                        : static_cast<unsigned int>(a) * 4u;
    unsigned long first = 0, second = 0;
    // The addresses and size are kept only after a successful lock, because CloseDeviceHandle
    // takes a nonzero address as a buffer it has to unlock.
    if (driver->LockDMABuffers(size, first, second) == 0) {
      mLockedFirst = static_cast<unsigned int>(first);
      mLockedSecond = static_cast<unsigned int>(second);
      mLockedSize = size;
    }
  }
  // Two buffers are needed, so one zero address is enough to report failure.
  return mLockedFirst == 0 || mLockedSecond == 0 ? PCI_DMA_LOCK_FAILED : static_cast<unsigned int>(STATUS_SUCCESS);
}

// ---- Mailboxes and registers ----

unsigned int DevicePCI::CheckedOpregRead(unsigned long reg, unsigned long* value) {
  TPCIDeviceDriver* driver = Driver();
  return driver != nullptr && driver->OpregRead(reg, *value) == 0 ? static_cast<unsigned int>(STATUS_SUCCESS) : PCI_REGISTER_FAILED;
}

// Box 0 asks whether all four are empty. Newer cards are reported empty without a register read;
// for them WaitAddOnToReadMailBoxes does the waiting.
unsigned int DevicePCI::OutMailBoxEmpty(int box) {
  if (box < 0 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  if (NewerCard()) return STATUS_SUCCESS;
  unsigned long status = 0;
  if (CheckedOpregRead(kMailboxStatusRegister, &status) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  return BoxField(status, box, false) != 0 ? PCI_MAILBOX_FULL : static_cast<unsigned int>(STATUS_SUCCESS);
}

unsigned int DevicePCI::InMailBoxEmpty(int box) {
  if (box < 0 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  unsigned long status = 0;
  if (CheckedOpregRead(kMailboxStatusRegister, &status) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  if (BoxField(status, box, true) == 0) return STATUS_SUCCESS;
  // On newer cards a nonzero field alone does not prove that a word is waiting: bit 0 of the
  // handshake register has to be set as well.
  if (NewerCard()) {
    unsigned long handshake = 0;
    if (CheckedOpregRead(kHandshakeRegister, &handshake) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
    if ((handshake & 1) == 0) return STATUS_SUCCESS;
  }
  return PCI_MAILBOX_FULL;
}

// Checks the box first, so a word the card has not yet taken is not overwritten.
// QuickSendToMailBox leaves that check to its caller. Box 0 is refused because a word needs one
// target.
unsigned int DevicePCI::SendToMailBox(int box, unsigned int value) {
  if (box < 1 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  unsigned long status = 0;
  if (CheckedOpregRead(kMailboxStatusRegister, &status) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  if (BoxField(status, box, false) != 0) return PCI_MAILBOX_FULL;
  return QuickSendToMailBox(box, value);
}

// Tells an empty box from a failed read, which QuickReadFromMailBox cannot do because it does not
// look at the status register.
unsigned int DevicePCI::ReadFromMailBox(int box, unsigned int* value) {
  if (box < 1 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  unsigned long status = 0;
  if (CheckedOpregRead(kMailboxStatusRegister, &status) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  if (BoxField(status, box, true) == 0) return PCI_MAILBOX_EMPTY;
  return QuickReadFromMailBox(box, value);
}

unsigned int DevicePCI::QuickSendToMailBox(int box, unsigned int value) {
  if (box < 1 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  TPCIDeviceDriver* driver = Driver();
  // The driver numbers outbound boxes 0 to 3 and inbound boxes 4 to 7, so box 1 is written at
  // index 0 and read at index 4.
  if (driver == nullptr || driver->MailboxWrite(static_cast<unsigned long>(box - 1), value) != 0)
    return PCI_MAILBOX_WRITE_FAILED;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::QuickReadFromMailBox(int box, unsigned int* value) {
  if (box < 1 || box > 4) return PCI_MAILBOX_BAD_NUMBER;
  TPCIDeviceDriver* driver = Driver();
  unsigned long word = 0;
  // Box 4 carries 24 bits of data when read: a word of 0xAB123456 is returned as 0x123456. The
  // other boxes return the full word.
  if (driver == nullptr || driver->MailboxRead(static_cast<unsigned long>(box + 3), word) != 0)
    return PCI_MAILBOX_READ_FAILED;
  *value = static_cast<unsigned int>(box == 4 ? word & 0xFFFFFF : word);
  return STATUS_SUCCESS;
}

// Spins without sleeping until done accepts the handshake register's value. A timeout and an
// unreadable register give the same status, so callers cannot tell them apart.
template <typename Done>
unsigned int DevicePCI::PollHandshake(Done done) {
  // Polls in the first 500 ms are free; after that the card gets 10,000 more.
  const double start = LibraryMilliseconds();
  int counted = 0;
  for (;;) {
    unsigned long value = 0;
    if (CheckedOpregRead(kHandshakeRegister, &value) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
    if (done(value)) return STATUS_SUCCESS;
    // The order of the two tests matters: the counter moves only once the grace time has passed. A
    // thread held up for a second therefore still gets its 10,000 polls before it gives up.
    if (LibraryMilliseconds() - start >= kHandshakeGraceMs && ++counted >= kHandshakeCountedPolls)
      return PCI_REGISTER_FAILED;
  }
}

// First half of handing words to a newer card: the box mask is written before the handshake value
// 3. WaitAddOnToReadMailBoxes is the second half. Older cards need neither and get success.
unsigned int DevicePCI::SignalAddOnToReadMailBoxes(int mask) {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  if (!NewerCard()) return STATUS_SUCCESS;
  TPCIDeviceDriver* driver = Driver();
  if (driver->OpregWrite(kMailboxStatusRegister, static_cast<unsigned int>(mask)) != 0 ||
      driver->OpregWrite(kHandshakeRegister, 3) != 0)
    return PCI_REGISTER_FAILED;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::WaitAddOnToReadMailBoxes() {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  if (!NewerCard()) return STATUS_SUCCESS;
  TPCIDeviceDriver* driver = Driver();
  // Bit 0 is the card's answer. Both registers are cleared only after it appears, in the reverse
  // order of SignalAddOnToReadMailBoxes, and the last poll waits until the register no longer
  // reads 1.
  if (PollHandshake([](unsigned long v) { return (v & 1) != 0; }) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  if (driver->OpregWrite(kHandshakeRegister, 0) != 0 || driver->OpregWrite(kMailboxStatusRegister, 0) != 0)
    return PCI_REGISTER_FAILED;
  return PollHandshake([](unsigned long v) { return v != 1; });
}

// Tells a newer card that its words have been read: write 1, wait for bit 0 to drop, then write 0.
// InMailBoxEmpty tests the same bit, so the boxes count as empty once it is clear.
unsigned int DevicePCI::SignalMailBoxRead() {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  if (!NewerCard()) return STATUS_SUCCESS;
  TPCIDeviceDriver* driver = Driver();
  if (driver->OpregWrite(kHandshakeRegister, 1) != 0) return PCI_REGISTER_FAILED;
  if (PollHandshake([](unsigned long v) { return (v & 1) == 0; }) != STATUS_SUCCESS) return PCI_REGISTER_FAILED;
  return driver->OpregWrite(kHandshakeRegister, 0) == 0 ? static_cast<unsigned int>(STATUS_SUCCESS) : PCI_REGISTER_FAILED;
}

unsigned int DevicePCI::Reset() {
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || !driver->IsOpen()) return STATUS_DEVICE_NOT_OPEN;
  unsigned int result = STATUS_SUCCESS;
  unsigned long value = 0;
  // A failed processor reset is remembered but does not stop the line reset below. Register
  // failures return at once and take precedence over it.
  if (driver->ResetMicro(value) != 0) result = STATUS_ACQUISITION_ERROR;
  unsigned long reg = 0;
  if (driver->OpregRead(kResetRegister, reg) != 0) return PCI_REGISTER_FAILED;
  // Pulses bits 24 to 27 and then also clears bit 10, both times starting from the value read
  // above. A register of 0x00000401 is written as 0x0F000401 and then as 0x00000001.
  if (driver->OpregWrite(kResetRegister, reg | 0x0F000000ul) != 0) return PCI_REGISTER_FAILED;
  if (driver->OpregWrite(kResetRegister, reg & ~(0x0F000000ul | 0x400ul)) != 0) return PCI_REGISTER_FAILED;
  // The card needs the 100 ms whatever the time scale asks of sleeps; the
  // spin follows library time so tests can compress it.
  const double start = LibraryMilliseconds();
  while (LibraryMilliseconds() - start < kResetSpinMs) sched_yield();
  if (mController->GetFalcor() != 0) KelvoUtility::SleepMilliseconds(kFalcorResetSettleMs);
  return result;
}

// A smaller pulse than in Reset: bits 25 to 27 only, with bits 24 and 10 written back as they
// were, no processor reset and no waiting.
unsigned int DevicePCI::ResetMailAndFifos() {
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || !driver->IsOpen()) return STATUS_DEVICE_NOT_OPEN;
  unsigned long reg = 0;
  if (driver->OpregRead(kResetRegister, reg) != 0) return PCI_REGISTER_FAILED;
  if (driver->OpregWrite(kResetRegister, reg | 0x0E000000ul) != 0 ||
      driver->OpregWrite(kResetRegister, reg & ~0x0E000000ul) != 0)
    return PCI_REGISTER_FAILED;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::ResetMicro() {
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || !driver->IsOpen()) return STATUS_DEVICE_NOT_OPEN;
  unsigned long value = 0;
  return driver->ResetMicro(value) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

// Driver() is used without a null check here because OpenPCIDriver sets mDriverOpen only after
// finding a driver, and CloseDeviceHandle clears both.
unsigned int DevicePCI::NVRAMRead(unsigned int address, unsigned char* value) {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  return Driver()->NvramRead(address, *value) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

unsigned int DevicePCI::NVRAMWrite(unsigned int address, unsigned char value) {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  return Driver()->NvramWrite(address, value) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

unsigned int DevicePCI::Inport(unsigned int port, unsigned int* value) {
  // The driver call returns two words; only the first is passed on.
  unsigned long v = 0, extra = 0;
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || driver->Inport(port, v, extra) != 0) return STATUS_ACQUISITION_ERROR;
  *value = static_cast<unsigned int>(v);
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::Inportb(unsigned int port, unsigned int* value) {
  unsigned long v = 0, extra = 0;
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || driver->InportB(port, v, extra) != 0) return STATUS_ACQUISITION_ERROR;
  *value = static_cast<unsigned int>(v);
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::Outport(unsigned int port, unsigned int value) {
  // The driver can report a status of its own, which is returned to the caller. It starts as
  // success in case the driver leaves it alone.
  unsigned long status = STATUS_SUCCESS;
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || driver->Outport(port, value, status) != 0) return STATUS_ACQUISITION_ERROR;
  return static_cast<unsigned int>(status);
}

unsigned int DevicePCI::Outportb(unsigned int port, unsigned int value) {
  unsigned long status = STATUS_SUCCESS;
  TPCIDeviceDriver* driver = Driver();
  if (driver == nullptr || driver->OutportB(port, value, status) != 0) return STATUS_ACQUISITION_ERROR;
  return static_cast<unsigned int>(status);
}

// ---- Acquisition ----

unsigned int DevicePCI::SetScanParameters(const int* words, unsigned int) {
  // The caller's array must hold at least seven words, since the length argument is ignored. Four
  // of them are copied into the record, because HandleProgress needs the accumulations, series
  // length and mode to interpret the card's reports.
  TPCIDeviceDriver* driver = Driver();
  THREADINFO* record = ThreadRecord();
  if (!mDriverOpen || driver == nullptr || record == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned long params[7];
  // Going through long keeps the sign, so -1 reaches the driver as all ones in the full width.
  for (int i = 0; i < 7; ++i) params[i] = static_cast<unsigned long>(static_cast<long>(words[i]));
  record->accumulations = words[0];
  record->seriesLength = words[1];
  record->acquisitionMode = words[2];
  record->imagesPerTransfer = words[6];
  return driver->ScanParams(params, 7) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

// Programs the gate delay and width into the external gater before a scan. StartAcquisition is the
// caller and has already made sure that the record, board and address are usable.
void DevicePCI::SendGaterCommands() {
  THREADINFO* record = ThreadRecord();
  TGpibOSHandler gpib;
  gpib.SendIFC(0);
  // EnableRemote gets no length, so the list has to end with the terminator.
  const short addresses[] = {mGaterAddress, KelvoGpib::kEndOfAddressList};
  gpib.EnableRemote(0, addresses);
  // Gate times are doubles in picoseconds; the integer formats take them as
  // 64-bit integers.
  const double delay = record->CurrentGateDelayPs();
  const double width = record->CurrentGateWidthPs();
  char text[96];
  // strlen leaves the terminating zero out of what goes over the bus; end of message is marked by
  // the send mode.
  auto send = [&](const char* t) {
    gpib.Send(mGaterBoard, mGaterAddress, t, std::strlen(t), KelvoGpib::kSendEndMode);
  };
  char reply[16] = {};
  switch (mGaterType) {
    case 1:
      // This type takes whole nanoseconds, zero-padded to ten digits, and an end time instead of a
      // width. A delay of 2500000 ps with a width of 1000000 ps sends C0000002500 and D0000003500.
      snprintf(text, sizeof text, "C\nC%.10lld\n", static_cast<long long>(delay / 1000.0));
      send(text);
      snprintf(text, sizeof text, "D\nD%.10lld\n", static_cast<long long>((delay + width) / 1000.0));
      send(text);
      send("ES");
      gpib.Receive(record->gaterBoard, record->gaterAddress, reply, 10, KelvoGpib::kReceiveTermination);
      break;
    case 2:
      // This type takes seconds in floating point, and the true width: 2500000 ps is sent as
      // 2.5e-06.
      snprintf(text, sizeof text, ":pulse1:delay %10g", delay * 1e-12);
      send(text);
      snprintf(text, sizeof text, ":pulse1:width %10g", width * 1e-12);
      send(text);
      break;
    case 0:
      // The value stays in whole picoseconds and the exponent in the text scales it to seconds:
      // 2500000 ps is sent as 2500000e-12.
      snprintf(text, sizeof text, "dt 5,1,%llde-12", static_cast<long long>(delay));
      send(text);
      snprintf(text, sizeof text, "dt 6,5,%llde-12", static_cast<long long>(width));
      send(text);
      send("ES");
      gpib.Receive(record->gaterBoard, record->gaterAddress, reply, 10, KelvoGpib::kReceiveTermination);
      break;
    default:
      break;
  }
}

unsigned int DevicePCI::StartAcquisition() {
  TPCIDeviceDriver* driver = Driver();
  THREADINFO* record = ThreadRecord();
  if (!mDriverOpen || driver == nullptr || record == nullptr) return STATUS_DEVICE_NOT_OPEN;
  SetCustomModeShutter(true);
  if (record->operationMode == 5 && mGaterBoard >= 0 && mGaterAddress > 0) SendGaterCommands();
  // The run's state is reset before ScanStart, because the first progress report may reach the
  // signal thread before that call returns. Resetting afterwards could wipe out what the report
  // had stored.
  REACHED_RTA_LENGTH[mCameraIndex] = 1;
  gRunTillAbortCounter[mCameraIndex] = 0;
  gblSWAcquiring[mCameraIndex] = 1;
  // The progress calls read these until the card's first report: a new run
  // counts from nothing, not from where the last one stopped.
  record->imagesDone = 0;
  record->accumulationsDone = 0;
  unsigned long value = 0;
  return driver->ScanStart(value) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

unsigned int DevicePCI::AbortAcquisition() {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr || ThreadRecord() == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned long value = 0;
  // When the card refuses the abort nothing else changes, so the run still counts as active.
  if (driver->ScanAbort(value) != 0) return STATUS_ACQUISITION_ERROR;
  gRunTillAbortCounter[mCameraIndex] = 0;
  REACHED_RTA_LENGTH[mCameraIndex] = 1;
  gblSWAcquiring[mCameraIndex] = 0;
  // From here on HandImagesToRing turns away a report that the signal thread is still working on,
  // which lets the ring's memory be reused.
  EndRingHandOvers();
  SetCustomModeShutter(false);
  return STATUS_SUCCESS;
}

// Sends the card the same ScanAbort as AbortAcquisition but leaves the counters, the ring and the
// shutter as they are.
unsigned int DevicePCI::UnlockMemory() {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned long value = 0;
  return driver->ScanAbort(value) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

unsigned int DevicePCI::GetAcquisitionStatus(unsigned int* state) {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr || ThreadRecord() == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned long first = 0, second = 0;
  // Three sources are applied in rising priority: the card's second status word, the running
  // series and the spool overflow. An idle card in the middle of a series reports 3, or 4 if an
  // enabled spool has overflowed.
  if (driver->ScanStatus(first, second) != 0) return STATUS_ACQUISITION_ERROR;
  *state = static_cast<unsigned int>(second);
  // The card may be idle between scans while the series still runs.
  if (gblSWAcquiring[mCameraIndex] == 1) *state = 3;
  // A spool that has fallen behind outranks the running series.
  const SPOOLINFO& spool = gblSpool[mCameraIndex];
  if (spool.enabled != 0 && spool.overflow == 1) *state = 4;
  return STATUS_SUCCESS;
}

// ---- Signal thread ----

void DevicePCI::SignalThread(int camera) {
  // The thread starts with just a slot number, so the object is looked up in the slot's record.
  // CloseDeviceHandle joins the thread before the object goes away.
  auto* device = static_cast<DevicePCI*>(gblThreadDetails[camera].device.load());
  device->SignalLoop();
}

void DevicePCI::WaitForDriverEvent() {
  if (mSignalMode) {
    // A handled signal can interrupt the wait itself; without the retry that would pass for a
    // wake-up.
    while (sem_wait(&gSignalWake[mCameraIndex]) != 0 && errno == EINTR) {
    }
    return;
  }
  TPCIDeviceDriver* driver = Driver();
  if (driver != nullptr && driver->IsOpen()) driver->WaitDriverEvent();
}

void DevicePCI::SignalLoop() {
  // Fetched once for the life of the loop, which holds because CloseDeviceHandle joins this thread
  // before it deletes the driver.
  TPCIDeviceDriver* driver = Driver();
  for (;;) {
    WaitForDriverEvent();
    // Tested after the wait and before the driver is used, so the wake-up sent on closing does not
    // lead to another driver call.
    if (mTerminating) return;
    unsigned long type = 0;
    // Expected in signal mode: a signal from another card wakes this thread too, and the driver
    // then has no type to report.
    if (driver->GetSignalType(type) != 0) continue;
    unsigned long word = 0;
    if (type == 0)
      driver->GetMessage(word);
    else if (type == 4)
      driver->GetCamEvent(word);
    else if (type == 1 || type == 2)
      HandleProgress();
  }
}

void DevicePCI::HandleProgress() {
  // Runs on the signal thread for signal types 1 and 2. It restarts the frame counter where
  // needed, hands new images to the ring, then updates the record and wakes the waiter.
  TPCIDeviceDriver* driver = Driver();
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  // Taken before the progress is read, so that an abort between the two is noticed when the images
  // are handed over.
  const unsigned int run = RingRun();
  unsigned long first = 0, series = 0, accumulated = 0;
  if (driver->GetAcqProgress(first, series, accumulated) != 0) return;
  const int images = static_cast<int>(series);
  const int accumulations = static_cast<int>(accumulated);
  // Counts single exposures, not finished images: with 10 accumulations per image, 3 finished
  // images and 4 accumulations of the next make 34 frames.
  const unsigned int frames =
      static_cast<unsigned int>(accumulations) + static_cast<unsigned int>(images) * static_cast<unsigned int>(record.accumulations);

  // Goes ahead of the restarts and the ring hand-over, which would otherwise delay it.
  timeCriticalGatrixFunction(mCameraIndex, static_cast<unsigned int>(images));

  if (mController->GetFalcor() != 0) {
    std::atomic<unsigned int>& counter = gRunTillAbortCounter[mCameraIndex];
    if (record.acquisitionMode == 0) {
      // The counter starts at 0, so report 32501 is the first to find it above 32499. It then goes
      // back to 1, because the present report counts, and the next restart follows 32500 reports
      // later.
      if (counter > kRunTillAbortCounterLimit) {
        counter = 1;
        // The restart is a pulse: the register has to go to 0 and then to 1, in that order.
        mController->I2CWrite(kEngineFPGA, kEngineRestartRegister, 0);
        mController->I2CWrite(kEngineFPGA, kEngineRestartRegister, 1);
      } else {
        ++counter;
      }
    } else if (record.acquisitionMode == 5 || record.acquisitionMode == 7) {
      // The card's frame counter must not run out in run till abort: restart
      // at each multiple of 61750 frames.
      if ((frames == 0 && counter <= kRunTillAbortCounterLimit) ||
          static_cast<uint64_t>(REACHED_RTA_LENGTH[mCameraIndex]) * kRunTillAbortRestartFrames > frames) {
        ++counter;
      } else {
        // With REACHED_RTA_LENGTH at 1, a report of 61749 frames only counts, 61750 restarts, and
        // the next restart is due at 123500. A report that jumps over several multiples causes one
        // restart, and later reports catch up.
        mController->RestartRTA();
        counter = 1;
        ++REACHED_RTA_LENGTH[mCameraIndex];
      }
    }
  }

  // Aborted since the progress was read: the ring's memory may already be
  // the next preparation's.
  if (!HandImagesToRing(run, frames)) return;
  // Published after the ring has the images, so a caller who sees the new total does not get ahead
  // of the ring.
  TotalAcquiredImages[mCameraIndex] = static_cast<unsigned int>(frames);

  // Accumulations of 0 mark the boundary between images. With a kinetic wait in mode 5 the driver
  // is prompted there for the next one, but not after the last image of the series.
  if (record.operationMode == 5 && record.kineticWait != 0 && accumulations == 0 && images != record.seriesLength)
    driver->NextKinetic();
  record.imagesDone = images;
  record.accumulationsDone = accumulations;

  // The series is complete. Modes 5 and 7 are left without a ScanAbort, so the card goes on
  // scanning.
  if (images == record.seriesLength) {
    gblSWAcquiring[mCameraIndex] = 0;
    SetCustomModeShutter(false);
    if (record.acquisitionMode != 5 && record.acquisitionMode != 7) {
      unsigned long value = 0;
      driver->ScanAbort(value);
    }
  }
  // Comes last, so a woken caller finds the progress and the acquiring flag up to date. The
  // pointer is loaded once, because SetWaitEvent may change it between the test and the call.
  if (KelvoUtility::TKelvoEvent* event = record.waitEvent.load()) event->Set();
}

// ---- Queries and set-up forwarded to the driver ----

bool DevicePCI::GetCapability(unsigned int id) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = 0;
  // A failed query counts as a missing capability, so callers fall back to the path that does
  // without it.
  if (driver == nullptr || !driver->IsOpen() || driver->GetCapability(id, value) != 0) return false;
  return value != 0;
}

bool DevicePCI::IsModeSupported(eMode mode) { return mode == eModeStandard && GetCapability(1); }

bool DevicePCI::IsCircularBufferAvailable() {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return false;
  // Capability 0 settles the question; otherwise the driver is asked directly, and a failed query
  // means no.
  if (GetCapability(0)) return true;
  unsigned long flag = 0;
  return driver->IsCircularBufferAvailable(flag) == 0 && flag != 0;
}

unsigned int DevicePCI::GetCurrentBuffer(int* index) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = 0;
  if (driver == nullptr || driver->GetCurrentBuffer(value) != 0) {
    *index = 0;
    return STATUS_DEVICE_REQUEST_FAILED;
  }
  *index = static_cast<int>(value);
  // The driver alternates between buffers 0 and 1. A larger index is still stored, but it comes
  // with an error status.
  return value > 1 ? PCI_REGISTER_FAILED : static_cast<unsigned int>(STATUS_SUCCESS);
}

unsigned int DevicePCI::GetDMASize(unsigned int* size) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = 0;
  if (driver == nullptr || driver->GetDMASize(value) != 0) {
    *size = 0;
    return STATUS_DEVICE_REQUEST_FAILED;
  }
  *size = static_cast<unsigned int>(value);
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::DevirtualizeInt() {
  TPCIDeviceDriver* driver = Driver();
  return driver != nullptr && driver->DevirtualizeInt() == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

// The default version is stored before the driver is asked, so the caller has a usable number even
// along with an error.
unsigned int DevicePCI::GetVxDVersion(unsigned int* version) {
  *version = kDefaultVxDVersion;
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = 0;
  if (driver == nullptr || driver->VxDVersion(value) != 0) return STATUS_ACQUISITION_ERROR;
  *version = static_cast<unsigned int>(value);
  return STATUS_SUCCESS;
}

// Copies exactly one unsigned int, so the caller's memory must hold that much. memcpy is used
// because a void pointer promises no alignment.
unsigned int DevicePCI::GetVxDStatus(void* status) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long first = 0, second = 0;
  if (driver == nullptr || driver->VxDStatus(first, second) != 0) return STATUS_ACQUISITION_ERROR;
  const unsigned int word = static_cast<unsigned int>(first);
  std::memcpy(status, &word, sizeof word);
  return STATUS_SUCCESS;
}

// A driver without capability 4 is not told the mode and the call still succeeds, so success does
// not prove that the driver has taken it.
unsigned int DevicePCI::SetOperationMode(unsigned int mode) {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  if (GetCapability(4) && driver->SetOperationMode(mode) != 0) return STATUS_ACQUISITION_ERROR;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetTriggerMode(unsigned int mode) {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  // The same rule as in SetOperationMode, with capability 5.
  if (GetCapability(5) && driver->SetTriggerMode(mode) != 0) return STATUS_ACQUISITION_ERROR;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetPhotonCounting(unsigned int a, unsigned int b, unsigned int) {
  TPCIDeviceDriver* driver = Driver();
  return driver != nullptr && driver->SetPhotonCounting(a, b) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

// Fills only the first entry of the block array, and only when the lock succeeds. The signed
// arguments are sign-extended to the driver's word size.
unsigned int DevicePCI::ScatterDMAInitialize(int a, int b, int c, DMABlock* block) {
  TPCIDeviceDriver* driver = Driver();
  if (!mDriverOpen || driver == nullptr) return STATUS_DEVICE_NOT_OPEN;
  unsigned long first = 0, second = 0;
  if (driver->LockLargeDMABuffer(static_cast<unsigned long>(static_cast<long>(a)),
                                 static_cast<unsigned long>(static_cast<long>(b)),
                                 static_cast<unsigned long>(static_cast<long>(c)), first, second) != 0)
    return PCI_DMA_LOCK_FAILED;
  block[0].address = static_cast<unsigned int>(first);
  block[0].length = static_cast<unsigned int>(second);
  return STATUS_SUCCESS;
}

// The status word goes both ways: its value on entry is handed to the driver, so the caller must
// set it first.
unsigned int DevicePCI::GetCameraEventStatus(unsigned int* status) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long value = *status;
  if (driver == nullptr || driver->GetCamEvent(value) != 0) return STATUS_ACQUISITION_ERROR;
  *status = static_cast<unsigned int>(value);
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetCameraStatusEnable(unsigned int mask) {
  TPCIDeviceDriver* driver = Driver();
  return driver != nullptr && driver->SetCameraStatusEnable(mask) == 0 ? STATUS_SUCCESS : STATUS_ACQUISITION_ERROR;
}

// Both references keep their old values when the driver fails.
unsigned int DevicePCI::GetVirtualDMAAddress(void*& first, void*& second) {
  TPCIDeviceDriver* driver = Driver();
  unsigned long a = 0, b = 0;
  if (driver == nullptr || driver->GetKernelDMAAddress(a, b) != 0) return STATUS_DEVICE_REQUEST_FAILED;
  first = reinterpret_cast<void*>(a);
  second = reinterpret_cast<void*>(b);
  return STATUS_SUCCESS;
}

// Returns what ConfigureDriverMemory recorded, which is 0 for both when no lock is held.
void DevicePCI::GetPhysicalDMAAddress(unsigned int& first, unsigned int& second) {
  first = mLockedFirst;
  second = mLockedSecond;
}

unsigned int DevicePCI::GetIRQ(int& irq) {
  TPCIDeviceDriver* driver = Driver();
  return driver != nullptr && driver->GetIRQ(irq) == 0 ? STATUS_SUCCESS : STATUS_DEVICE_REQUEST_FAILED;
}

unsigned int DevicePCI::SetCustomModeShutter(bool open) { return mController->SetCustomModeShutter(open); }

// ---- Records kept for the controller ----

unsigned int DevicePCI::SetTemperature(int target, int second) {
  // Only records the request; nothing is sent to the card here.
  gblTempBuffer = {target, second, target != kTemperatureUnset ? 1 : 0};
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetAcqStatusEvent(void* event) {
  if (!mDriverOpen || ThreadRecord() == nullptr) return STATUS_DEVICE_NOT_OPEN;
  gAcqStatusEvent[mCameraIndex] = event;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::SetSaturationEvent(void* event) {
  if (!mDriverOpen || ThreadRecord() == nullptr) return STATUS_DEVICE_NOT_OPEN;
  gSaturationEvent[mCameraIndex] = event;
  return STATUS_SUCCESS;
}

// A null event turns the wake-up off. HandleProgress uses the pointer from the signal thread, so
// the event has to stay alive until it has been replaced.
bool DevicePCI::SetWaitEvent(KelvoUtility::TKelvoEvent* event) {
  if (THREADINFO* record = ThreadRecord()) record->waitEvent = event;
  return true;
}

// OpenPCIDriver sets the slot's buffer back to null, so the buffer has to be handed over after
// opening.
unsigned int DevicePCI::SetCirBuffer(TCircularBuffer* buffer) {
  if (ThreadRecord() != nullptr) gblCirBuffer[mCameraIndex].buffer = buffer;
  return STATUS_SUCCESS;
}

// Also clears the saved count and the overflow flag, so it belongs before a run: calling it in the
// middle would restart GetSpoolProgress from 0. The arguments without a name are ignored.
unsigned int DevicePCI::SetSpool(int active, int method, int, int*, char* stem, int, int) {
  if (ThreadRecord() == nullptr) return STATUS_SUCCESS;
  SPOOLINFO& spool = gblSpool[mCameraIndex];
  spool.enabled = active;
  spool.method = method;
  // Bounded copy: the stem is at most 279 characters whatever the caller passes.
  size_t n = 0;
  if (stem != nullptr)
    while (n < kSpoolStemCharacters && stem[n] != '\0') ++n;
  // n is at most 279, so the terminator below lands at index 279 at the latest. A null or empty
  // stem skips the copy and leaves an empty string.
  if (n > 0) std::memcpy(spool.stem, stem, n);
  spool.stem[n] = '\0';
  spool.imagesSaved = 0;
  spool.overflow = 0;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::GetSpoolProgress(int* images) {
  *images = ThreadRecord() != nullptr ? static_cast<int>(gblSpool[mCameraIndex].imagesSaved) : 0;
  return STATUS_SUCCESS;
}

unsigned int DevicePCI::GetTotalNumberImagesAcquired(int* images) {
  *images = ThreadRecord() != nullptr ? static_cast<int>(TotalAcquiredImages[mCameraIndex].load()) : 0;
  return STATUS_SUCCESS;
}

// Without a record both outputs keep the values the caller put there, although the status is
// success.
unsigned int DevicePCI::GetAcquisitionProgress(int* accumulations, int* images) {
  if (THREADINFO* record = ThreadRecord()) {
    *accumulations = record->accumulationsDone;
    *images = record->imagesDone;
  }
  return STATUS_SUCCESS;
}

// ---- Fixed answers ----

unsigned int DevicePCI::ConfigRead(unsigned char*, unsigned int) { return STATUS_SUCCESS; }
// The configuration calls touch neither the card nor the buffer, so success here does not mean
// that anything was stored.
unsigned int DevicePCI::ConfigWrite(unsigned char*, unsigned int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::GetNextMessage() { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetCallBack() { return STATUS_SUCCESS; }
unsigned int DevicePCI::GetData(const int*, int) { return STATUS_SUCCESS; }
// Success comes with a null pointer, so callers have to test the pointer and not just the status.
unsigned int DevicePCI::GetLivePointer(int** pointer) {
  if (!mDriverOpen) return STATUS_DEVICE_NOT_OPEN;
  *pointer = nullptr;
  return STATUS_SUCCESS;
}
unsigned int DevicePCI::GetBufferPointer(int** pointer) { return GetLivePointer(pointer); }
unsigned int DevicePCI::SetStorageMode(int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetNextAddress(int*, int, int, int, int, int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::UnMapPhysicalAddress() { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetUserEvent(void*) { return STATUS_SUCCESS; }
// This setter and the two after it ignore their arguments; the result only tells whether the
// device is open.
unsigned int DevicePCI::SetLivePointer(const int*, int) { return mDriverOpen ? STATUS_SUCCESS : STATUS_DEVICE_NOT_OPEN; }
unsigned int DevicePCI::SetTimePointer(const int*, int) { return mDriverOpen ? STATUS_SUCCESS : STATUS_DEVICE_NOT_OPEN; }
unsigned int DevicePCI::SetBufferPointer(const int*, int) { return mDriverOpen ? STATUS_SUCCESS : STATUS_DEVICE_NOT_OPEN; }
unsigned int DevicePCI::TemperatureSupported(unsigned int* answer) {
  *answer = STATUS_SUCCESS;
  return STATUS_SUCCESS;
}
unsigned int DevicePCI::SetWindowHandle(int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::ResendLastMessage() { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetGaterStep(void*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetMetaDataTickInterval(float) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetMetaData(unsigned int) { return 0; }
unsigned int DevicePCI::SetBlockCopy(unsigned int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetBytesPerPixel(int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetDriverEvent(void*) { return mDriverOpen ? STATUS_SUCCESS : STATUS_DEVICE_NOT_OPEN; }
unsigned int DevicePCI::SetESDEvent(void*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetPhosphorEvent(void*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetFrontEndEvent(void*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::SetTECEvent(void*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::DisableDMAandMailInt() { return STATUS_SUCCESS; }
unsigned int DevicePCI::ReenableDMAandMailInt() { return STATUS_SUCCESS; }
unsigned int DevicePCI::IsExternalI2CBusAvailable(unsigned int* answer) {
  *answer = 0;
  return 0;
}
// Sends nothing over the bus. The restart writes in HandleProgress go through the controller's
// I2CWrite instead.
unsigned int DevicePCI::I2CWrite(unsigned char, unsigned char, unsigned char) { return STATUS_SUCCESS; }
unsigned int DevicePCI::I2CBurstWrite(unsigned char, int, const unsigned char*) { return STATUS_SUCCESS; }
unsigned int DevicePCI::GetAcquiredData(int*, int) { return STATUS_SUCCESS; }
unsigned int DevicePCI::GetNumberUSBdevices(int* count) {
  *count = 0;
  return 0;
}
unsigned int DevicePCI::GetProductID(int* id) {
  *id = -1;
  return 0;
}
unsigned int DevicePCI::GetEEPROMID(int* id) {
  *id = 0;
  return 0;
}
unsigned int DevicePCI::GetFirmwareDetails(int* a, int* b, int* c) {
  *a = *b = *c = 0;
  return 0;
}
// The flags are a constant and do not reflect the state of the card.
unsigned int DevicePCI::GetWarningFlags(unsigned char* flags) {
  *flags = 6;
  return 0;
}
// Leaves both counts untouched, so the caller has to initialise them.
unsigned int DevicePCI::GetCameraEventCount(unsigned int*, unsigned int*) { return STATUS_SUCCESS; }
