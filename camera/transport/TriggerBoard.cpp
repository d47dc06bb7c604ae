/*
 * Fires pulses on a USB trigger board by sending vendor control requests that switch its output
 * level. A DeviceTrigger opens one board by list position; forceExternalTrigger stores the series
 * settings and starts a work thread, whose Run raises and lowers the level until the count is
 * reached or a finish is requested. StopSeries has to end that thread before the settings change
 * or the handle is closed. The fired count is guarded by a lock, while the finish and completion
 * flags are atomic.
 */
#include "TriggerBoard.h"

#include <thread>

#include "KelvoClock.h"
#include "kelvostatus.h"

namespace {

constexpr uint8_t kI2CRequest = 0xB1;
constexpr uint8_t kLevelRequest = 0xC5;
constexpr int kVendorOut = 0x40;  // host-to-device, vendor type, device recipient

}  // namespace

CypressLibUsbDirect::TDeviceKind TTriggerBoard::BoardKind() {
  // A board knows success and failure only.
  return TDeviceKind{{kVendorA, kVendorB}, {kProduct}, FAILURE, FAILURE};
}

TTriggerBoard* TTriggerBoard::Instance() { return TTriggerManager::Instance()->Boards(); }

unsigned int TTriggerBoard::GetDeviceDetails(KelvoUSBHandle handle, unsigned short* vendor, unsigned short* product,
                                             unsigned short* release) {
  return WithSlot(handle, [&](int slot) {
    // Held until the identifiers are copied out, because the device record belongs to the shared
    // bus list.
    KelvoUtility::TAutoKelvoCriticalSection busList(BusListLock());
    struct usb_device* device = SlotDevice(slot);
    if (device == nullptr) return FAILURE;
    if (vendor != nullptr) *vendor = device->descriptor.idVendor;
    if (product != nullptr) *product = device->descriptor.idProduct;
    if (release != nullptr) *release = device->descriptor.bcdDevice;
    return SUCCESS;
  });
}

unsigned int TTriggerBoard::I2CWrite(KelvoUSBHandle handle, unsigned char device, unsigned char reg,
                                     unsigned char value) {
  char data[2] = {static_cast<char>(reg), static_cast<char>(value)};
  return WithSlot(handle, [&](int slot) {
    // The board does not acknowledge; what the transfer did is not reported.
    Control(slot, kVendorOut, kI2CRequest, 0, device, data, 2, ControlTimeOut(2));
    return 0u;
  });
}

unsigned int TTriggerBoard::doTrigger(KelvoUSBHandle handle, bool level) {
  char byte = static_cast<char>(level ? 0x00 : 0xFF);
  return WithSlot(handle,
                  [&](int slot) { return Control(slot, kVendorOut, kLevelRequest, 0, 0, &byte, 1, ControlTimeOut(1)); });
}

TTriggerManager* TTriggerManager::Instance() {
  static std::unique_ptr<TTriggerManager> manager =
      std::make_unique<TTriggerManager>(std::make_unique<TTriggerBoard>(std::make_unique<TLibUsbIF>()));
  return manager.get();
}

unsigned int TTriggerManager::GetCount() {
  if (!mBoards->usbLibraryLoaded()) return 0;
  int found = 0;
  if (mBoards->GetNumberUSBdevices(&found) != CypressLibUsbDirect::SUCCESS) return 0;
  unsigned int count = 0;
  for (int i = 0; i < found; ++i) {
    int product = 0;
    if (mBoards->ProductIDIndexed(i, &product) == CypressLibUsbDirect::SUCCESS &&
        static_cast<unsigned int>(product) == TTriggerBoard::kProduct)
      ++count;
  }
  return count;
}

int TTriggerManager::GetDeviceNum(unsigned int n) {
  if (n >= GetCount()) return -1;
  return mBoards->GetDeviceNum(static_cast<int>(n));
}

DeviceTrigger::DeviceTrigger(int index, TTriggerBoard* boards)
    : mBoards(boards != nullptr ? boards : TTriggerBoard::Instance()), mIndex(index) {
  mBoards->OpenUSBDevice(mIndex, &mHandle);
}

DeviceTrigger::~DeviceTrigger() {
  StopSeries();
  CloseUSBDevice();
}

void DeviceTrigger::StopSeries() {
  if (!mThread) return;
  // The flag may be cleared only after the thread has ended; clearing it sooner could let an
  // unlimited series run on. Without a thread, a request made through setforceFinishTask stays
  // set.
  mFinishRequested = true;
  mThread->WaitForCompletion();
  mThread.reset();
  mFinishRequested = false;
}

int DeviceTrigger::forceExternalTrigger(int count, unsigned int delay, unsigned int width) {
  // Returns before StopSeries, so a negative count leaves a running series alone.
  if (count < 0) return 0;
  StopSeries();
  // The settings are plain fields, so they are written only after the old thread has ended and
  // before the new one is created.
  mNumberOfTriggers = count == 0 ? kUnlimited : count;
  mDelay = delay;
  mWidth = width;
  mAllFired = false;
  mThread = std::make_unique<KelvoUtility::TKelvoWorkThread>(this, KelvoUtility::TKelvoWorkThread::ePriorityNormal);
  return 0;
}

void DeviceTrigger::Run() {
  const int wanted = mNumberOfTriggers;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
    mFired = 0;
  }
  // In tenths of a millisecond: a width of 5 gives 5 * 10 - 7 = 43, a wait of 4.3 ms. The smallest
  // nonzero width, 1, gives 3, so the result stays positive.
  const int64_t pulse = mWidth > 0 ? mWidth * 10 - 7 : 0;
  WaitForMilliSeconds(static_cast<unsigned int>(mDelay));
  int fired = 0;
  while (fired < wanted && !mFinishRequested) {
    mBoards->doTrigger(mHandle, true);
    WaitForMilliSeconds(static_cast<unsigned int>(pulse));
    // Sent even when a finish request cut the wait short, so that a stopped series does not skip
    // lowering the output.
    mBoards->doTrigger(mHandle, false);
    {
      KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
      fired = ++mFired;
    }
    // With a delay of 20 the wait before the first pulse is 20 tenths (2 ms) and this one is 201
    // tenths (20.1 ms).
    if (mDelay >= 1) WaitForMilliSeconds(static_cast<unsigned int>(mDelay * 10 + 1));
  }
  mAllFired = fired == wanted;
}

void DeviceTrigger::WaitForMilliSeconds(unsigned int tenths) {
  const uint64_t start = KelvoUtility::LibraryMicroseconds();
  // Widened before the multiplication so that a large number of tenths does not overflow; 43
  // tenths become 4300 microseconds.
  const uint64_t span = uint64_t{tenths} * 100;
  while (KelvoUtility::LibraryMicroseconds() - start < span && !mFinishRequested) std::this_thread::yield();
}

// The count is reset by Run, not by forceExternalTrigger, so just after a start this can still
// answer the earlier series' number.
int DeviceTrigger::GetNumTrigs() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mLock);
  return mFired;
}

unsigned int DeviceTrigger::KelvoVendorRequest(int request, int value, int index, int length, int direction,
                                               char* data) {
  _VENDOR_OR_CLASS_REQUEST_CONTROL control{};
  control.direction = static_cast<uint8_t>(direction);
  // Type 2 and recipient 0 are USB's vendor and device values, matching kVendorOut. The int
  // arguments around them are cut to 8 or 16 bits.
  control.requestType = 2;
  control.recipient = 0;
  control.request = static_cast<uint8_t>(request);
  control.value = static_cast<uint16_t>(value);
  control.index = static_cast<uint16_t>(index);
  unsigned int transferred = 0;
  return mBoards->VendorRequest(mHandle, length, &transferred, data, &control);
}

unsigned int DeviceTrigger::I2CWrite(unsigned char device, unsigned char reg, unsigned char value) {
  return mBoards->I2CWrite(mHandle, device, reg, value);
}

unsigned int DeviceTrigger::Refresh() { return mBoards->RefreshUSB(mHandle); }

unsigned int DeviceTrigger::OpenUSBDevice() { return mBoards->OpenUSBDevice(mIndex, &mHandle); }

unsigned int DeviceTrigger::CloseUSBDevice() { return mBoards->CloseUSBDevice(mHandle); }
