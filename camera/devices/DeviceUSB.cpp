#include "DeviceUSB.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ConfigDirectory.h"
#include "HeadEEPROMReload.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoLog.h"
#include "KelvoMisc.h"
#include "KelvoProgress.h"
#include "KelvoSystemSettings.h"
#include "CameraController.h"
#include "SDKLogger.h"
#include "SlotState.h"
#include "USBCameraManager.h"
#include "USBFrameStore.h"
#include "UsbFirmwareLoader.h"
#include "DDGCommands.h"
#include "kelvostatus.h"

namespace {

constexpr uint8_t kIn = 1;
constexpr uint8_t kOut = 0;
constexpr uint8_t kVendorType = 2;
constexpr uint8_t kDeviceRecipient = 0;
constexpr unsigned int kMinimumRing = 48u << 20;
constexpr unsigned int kChunk = 4096;
constexpr unsigned int kRunTillAbortRestart = 21665;
constexpr int kLostBulkWaitMs = 1000;

// Products that report camera events (Falcor Ultra and Mirela).
constexpr int kEventProducts[] = {17, 18, 14};
constexpr int kCarrowXLProduct = 22;

DeviceUSB* tempUSB[kMaxCameraSlots];
struct DMRSTRUCT {
  uint64_t word;
  int slot;
};
DMRSTRUCT dmrStruct[kMaxCameraSlots];
std::atomic<int> gblSWAcquiring[kMaxCameraSlots];
unsigned int REACHED_RTA_LENGTH[kMaxCameraSlots];
int gblTempBuffer[kMaxCameraSlots][3];
int* mpAcqData[kMaxCameraSlots];
// The message thread's event (manual reset) and the one message word of
// each slot: only the latest code survives. A progress request (codes 1 and
// 2) is remembered apart as well, so that a status or warning code posted
// before the message thread wakes cannot swallow it: a lost step for the last
// transfer of a finite series would leave the acquisition running for ever.
std::unique_ptr<KelvoUtility::TKelvoEvent> USBEvent[kMaxCameraSlots];
std::atomic<int> gblTheActualEvent[kMaxCameraSlots];
std::atomic<bool> gblProgressPending[kMaxCameraSlots];

constexpr unsigned int kRunTillAbortLength = 61750;
constexpr unsigned int kRunTillAbortFirstCount = 32499;
constexpr int kResetCheckSleepMs = 1000;
constexpr int kResetCheckPauseMs = 25;
constexpr int kLostIdleMs = 25;

bool ContinuousMode(int mode) { return mode == 0 || mode == 5 || mode == 7; }

// The controller's detector INI: the library keeps one process-wide path.
const char* DetectorINIPath() { return DetectorINI; }

// Where the slot's camera stands in the device list, which lists the
// accessories (trigger boards, adapters) as well: the slot is the n-th
// camera, counted as the camera count counts them. -1 opens nothing.
int CameraPosition(int slot) {
  TUSBCameraManager* cameras = TUSBCameraManager::Instance();
  return cameras != nullptr ? cameras->GetDevicePosition(static_cast<unsigned int>(slot)) : -1;
}

}  // namespace

DeviceUSB::DeviceUSB(ICameraController* controller, int slot)
    : Device(controller), mRequestData(kRequestDataSize + 1, 0), mController(controller) {
  mCameraIndex = ValidSlot(slot) ? slot : 0;
  mMetaData = std::make_unique<MetaData>();
  mMetaDataLogger = std::make_unique<TSDKMetadataLogger>(DetectorINIPath(), mCameraIndex, mMetaData.get());
  mAcquisitionEvent = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  mStatusEvent = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  mTickStamps.assign(mTicksCircularBuffer, 0);
  mMissedTriggers.assign(mTicksCircularBuffer, 0);
  mIRIGCodes.resize(mTicksCircularBuffer);
  gblSWAcquiring[mCameraIndex] = 0;

  KELVO_LOG(KelvoLog::verbose, "Opening USB device: %d", mCameraIndex);
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  KelvoUSBHandle handle = -1;
  if (devices->OpenUSBDevice(CameraPosition(mCameraIndex), &handle) == STATUS_SUCCESS) mHandle = handle;
  KELVO_LOG(KelvoLog::verbose, "Device handle: %d", mHandle);
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  int product = 0;
  devices->ProductID(mHandle, &product);
  record.productID = product;
  KELVO_LOG(KelvoLog::verbose, "Getting product id: %d, %d", mHandle, product);

  record.gaterBoard = -1;
  record.gaterAddress = 0;
  record.gateDelayPs = record.gateWidthPs = 0;
  record.gateDelayNs = record.gateSecondNs = record.gateWidthNs = 0;
  record.variableStepMode = 0;
  record.variableStepCoefficients[0] = record.variableStepCoefficients[1] = 1.0;
  record.averagingFilterMode = 0;
  record.controller = controller;
  for (int& word : gblTempBuffer[mCameraIndex]) word = 0;

  mRequest.direction = kOut;
  mRequest.requestType = kVendorType;
  mRequest.recipient = kDeviceRecipient;
  mRequest.value = 0x23;
  mRequest.index = 0x70;

  tempUSB[mCameraIndex] = this;
  mThreadsRun = true;
  SetupCircularBuffer(0);

  KelvoUtility::TKelvoSystemSettings settings(DetectorINIPath());
  const int32_t maxRead = settings.GetMaxUSBBulkReadSize();
  mMaxBulkRead = maxRead == 0 ? 0xFFFFFFFFu : static_cast<unsigned int>(maxRead);
}

DeviceUSB::~DeviceUSB() {
  StopThreads();
  ClearByteCount();
  FreeKernelStorage();
  CloseDeviceHandle();
  if (tempUSB[mCameraIndex] == this) tempUSB[mCameraIndex] = nullptr;
}

void DeviceUSB::StopThreads() {
  mThreadsRun = false;
  // The data and second-interrupt threads wake and leave their loops.
  mAcquisitionEvent->Set();
  mStatusEvent->Set();
  // A read they have under way ends now rather than at its time-out, and
  // none begins until they are gone.
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  const bool cancelled = mThreadsStarted && devices->CancelReads(mHandle) == STATUS_SUCCESS;
  mDataThread.Join();
  mExtraThread.Join();
  mResetThread.Join();
  if (cancelled) devices->ResumeReads(mHandle);
  if (mMessageThread.Running()) {
    PostMessage(3);
    // The message thread sets its finished event as its last act; joining
    // it is the wait, so its event outlives every use.
    mMessageThread.Join();
  }
  CIRBUFFERINFO& ring = gblCirBuffer[mCameraIndex];
  delete ring.finishedEvent;
  ring.finishedEvent = nullptr;
  if (mThreadsStarted) USBEvent[mCameraIndex].reset();
  mThreadsStarted = false;
}

// ---------------------------------------------------------------------------
// Vendor requests

bool DeviceUSB::VendorRequest(unsigned short length, unsigned int* transferred, char* data) {
  if (DemoMode()) {
    // Nothing is sent; what a read would fill reads as zeros.
    if (mRequest.direction == kIn && data != nullptr) std::memset(data, 0, length);
    return true;
  }
  // A camera off the bus is not asked; nothing it would have answered is
  // reported as read.
  if (mCommunicationLost) return false;
  KELVO_LOG(KelvoLog::verbose, "Vendor request: %d, %u, %#x, %#x, %#x, %#x", mHandle, length, mRequest.request,
            mRequest.value, mRequest.index, mRequest.direction);
  unsigned int result =
      CypressLibUsbDirect::Instance()->VendorRequest(mHandle, length, transferred, data, &mRequest);
  KELVO_LOG(KelvoLog::verbose, "Return: %u", result);
  if (mController != nullptr)
    mController->LogVendorRequest(mRequest.request, mRequest.value, mRequest.index, length, mRequest.direction,
                                  data, result);
  return result == STATUS_SUCCESS;
}

bool DeviceUSB::Request(uint8_t request, uint8_t direction, uint16_t value, uint16_t index, unsigned short length,
                        char* data) {
  mRequest.request = request;
  mRequest.direction = direction;
  mRequest.value = value;
  mRequest.index = index;
  unsigned int transferred = 0;
  return VendorRequest(length, &transferred, data);
}

unsigned int DeviceUSB::KelvoVendorRequest(int request, int value, int index, int length, int direction,
                                           char* data) {
  _VENDOR_OR_CLASS_REQUEST_CONTROL own{};
  own.direction = static_cast<uint8_t>(direction);
  own.requestType = kVendorType;
  own.recipient = kDeviceRecipient;
  own.request = static_cast<uint8_t>(request);
  own.value = static_cast<uint16_t>(value);
  own.index = static_cast<uint16_t>(index);
  KELVO_LOG(KelvoLog::verbose, "Vendor request: %d, %#x, %#x, %#x, %#x", mHandle, request, value, index, direction);
  unsigned int transferred = 0;
  unsigned int result = CypressLibUsbDirect::Instance()->VendorRequest(mHandle, length, &transferred, data, &own);
  KELVO_LOG(KelvoLog::verbose, "Return: %u", result);
  if (mController != nullptr) mController->LogVendorRequest(request, value, index, length, direction, data, result);
  return result;
}

// ---------------------------------------------------------------------------
// I2C over vendor requests

bool DeviceUSB::Acknowledged(bool retry) {
  char status[4] = {};
  // The status request reads what the last write left: value and index stay.
  mRequest.request = 0xB8;
  mRequest.direction = kIn;
  unsigned int transferred = 0;
  if (!VendorRequest(4, &transferred, status)) std::memset(status, 0, sizeof(status));
  if ((status[0] & 0x02) == 0 && retry) {
    std::memset(status, 0, sizeof(status));
    if (!VendorRequest(4, &transferred, status)) std::memset(status, 0, sizeof(status));
  }
  // No status exists in demo mode; the write is taken as done.
  if (DemoMode()) return true;
  return (status[0] & 0x02) != 0;
}

bool DeviceUSB::I2CWriteLocked(unsigned char device, unsigned char reg, unsigned char value) {
  char data[2] = {static_cast<char>(reg), static_cast<char>(value)};
  Request(0xB1, kOut, 0, device, 2, data);
  return Acknowledged(true);
}

unsigned int DeviceUSB::I2CWrite(unsigned char device, unsigned char reg, unsigned char value) {
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return I2CWriteLocked(device, reg, value) ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
}

bool DeviceUSB::I2CRead(unsigned char device, unsigned char reg, unsigned char* value) {
  if (value == nullptr) return false;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  const bool eeprom = device == 0x51 || (device == 0x52 && mController != nullptr && mController->IsOstrelPresent());
  char byte = 0;
  bool ok = Request(eeprom ? 0xB2 : 0xB0, kIn, reg, device, 1, &byte);
  if (ok) *value = static_cast<unsigned char>(byte);
  return ok;
}

bool DeviceUSB::IsEepromDevice(unsigned char device) {
  return device == 0x51 || (device >= 0x68 && device <= 0x6F) ||
         (device == 0x52 && mController != nullptr && mController->IsOstrelPresent());
}

bool DeviceUSB::IsLargeEepromDevice(unsigned char device) {
  if (mController == nullptr) return false;
  if ((device == 0x52 || device == 0x53 || device == 0x56 || device == 0x57) && mController->IsFalcorUltraPresent())
    return true;
  return device == 0x54 && mController->IsCarrowXLPresent();
}

unsigned int DeviceUSB::I2CBurstWrite(unsigned char device, int length, const unsigned char* data) {
  if (length < 1 || data == nullptr) return STATUS_I2C_TRANSFER_FAILED;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  const bool large = IsLargeEepromDevice(device);
  const bool eeprom = !large && IsEepromDevice(device);
  const bool paged = !large && !eeprom && device == 0x53;
  // The address bytes the EEPROM requests carry in the value are not sent.
  int skip = eeprom ? 1 : (large || paged) ? 2 : 0;
  skip = std::min(skip, length);
  uint16_t value = 0;
  if (eeprom) value = data[0];
  if ((large || paged) && length >= 2) value = static_cast<uint16_t>(data[0] * 256 + data[1]);
  const uint8_t request = large ? 0xB3 : (eeprom || paged) ? 0xB2 : 0xB1;
  const unsigned char* next = data + skip;
  unsigned int remaining = static_cast<unsigned int>(length - skip);
  bool acknowledged = false;
  unsigned int chunk = 0;
  do {
    const unsigned int n = std::min(remaining, kChunk);
    if (chunk > 0) {
      if (large) value = static_cast<uint16_t>(value + kChunk);
      else if (eeprom || paged) value = static_cast<uint16_t>(chunk * kChunk);
      else value = 0;
    }
    if (request == 0xB1) value = 0;
    std::memcpy(mRequestData.data(), next, n);
    Request(request, kOut, value, device, static_cast<unsigned short>(n), mRequestData.data());
    acknowledged = Acknowledged(false);
    next += n;
    remaining -= n;
    ++chunk;
  } while (remaining > 0);
  return acknowledged ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
}

bool DeviceUSB::I2CBurstRead(unsigned char device, int length, unsigned char* data) {
  if (length < 1 || data == nullptr) return false;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  const bool large = IsLargeEepromDevice(device);
  const bool eeprom =
      !large && (device == 0x51 || (device == 0x52 && mController != nullptr && mController->IsOstrelPresent()));
  const bool paged = !large && !eeprom && device == 0x53;
  const uint8_t request = large ? 0xB3 : (eeprom || paged) ? 0xB2 : 0xB1;
  uint16_t value = 0;
  if (eeprom) value = 8;
  // The caller fills the memory address into the buffer's first two bytes
  // whatever it reads, a one-byte value too: a read of one byte from address
  // 0 would answer another value as good.
  if (large || paged) value = static_cast<uint16_t>(data[0] * 256 + data[1]);
  bool all = true;
  unsigned int done = 0, chunk = 0;
  while (done < static_cast<unsigned int>(length)) {
    const unsigned int n = std::min(static_cast<unsigned int>(length) - done, kChunk);
    if (chunk > 0) {
      if (large) value = static_cast<uint16_t>(value + kChunk);
      else if (eeprom || paged) value = static_cast<uint16_t>(chunk * kChunk);
    }
    if (request == 0xB1) value = 0;
    if (!Request(request, kIn, value, device, static_cast<unsigned short>(n), reinterpret_cast<char*>(data + done)))
      all = false;
    done += n;
    ++chunk;
  }
  return all;
}

unsigned int DeviceUSB::I2CWriteExternal(unsigned char device, unsigned char reg, unsigned char value) {
  unsigned int present = 0;
  if (IsExternalI2CBusAvailable(&present) != STATUS_SUCCESS) return STATUS_I2C_TRANSFER_FAILED;
  if (present == 0) return I2CWrite(device, reg, value);
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  char data[2] = {static_cast<char>(reg), static_cast<char>(value)};
  Request(0xD1, kOut, 0, device, 2, data);
  return Acknowledged(false) ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
}

unsigned int DeviceUSB::I2CBurstWriteExternal(unsigned char device, int length, const unsigned char* data) {
  if (length < 1 || data == nullptr) return STATUS_I2C_TRANSFER_FAILED;
  unsigned int present = 0;
  if (IsExternalI2CBusAvailable(&present) != STATUS_SUCCESS) return STATUS_I2C_TRANSFER_FAILED;
  if (present == 0) return I2CBurstWrite(device, length, data);
  // One request carries the whole block: it must fit the request data and a
  // control transfer's 16-bit length.
  if (length > 0xFFFF) return STATUS_I2C_TRANSFER_FAILED;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  std::memcpy(mRequestData.data(), data, static_cast<size_t>(length));
  Request(0xD1, kOut, 0, device, static_cast<unsigned short>(length), mRequestData.data());
  return Acknowledged(false) ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
}

bool DeviceUSB::I2CReadExternal(unsigned char device, unsigned char reg, unsigned char* value) {
  if (value == nullptr) return false;
  unsigned int present = 0;
  IsExternalI2CBusAvailable(&present);
  if (present == 0) return I2CRead(device, reg, value);
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  char byte = 0;
  bool ok = Request(0xD0, kIn, reg, device, 1, &byte);
  if (ok) *value = static_cast<unsigned char>(byte);
  return ok;
}

bool DeviceUSB::I2CBurstReadExternal(unsigned char device, int length, unsigned char* data) {
  if (length < 1 || data == nullptr) return false;
  unsigned int present = 0;
  IsExternalI2CBusAvailable(&present);
  if (present == 0) return I2CBurstRead(device, length, data);
  if (length > 0xFFFF) return false;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return Request(0xD1, kIn, 0, device, static_cast<unsigned short>(length), reinterpret_cast<char*>(data));
}

// ---------------------------------------------------------------------------
// Engine FPGA control

void DeviceUSB::StopUSBEngine() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 0); }

void DeviceUSB::StartUSBEngine() {
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 1);
  KelvoUtility::SleepMilliseconds(1);
}

void DeviceUSB::FlushLargeFIFO() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, 4); }

void DeviceUSB::ReleaseFIFO() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, 5); }

void DeviceUSB::FlushSmallFIFO() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  Request(0xB4, kOut, 0x80, 0x70, 0, nullptr);
}

void DeviceUSB::ForcePacketEnd() {
  if (IsFX3Device(static_cast<unsigned short>(ProductID())))
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::ForcePacketEnd, 1);
  else
    KelvoVendorRequest(0xC6, 0xA3, 0, 0, kOut, nullptr);
}

void DeviceUSB::ClearByteCount() {
  char one = 1;
  KelvoVendorRequest(0xC4, 0, 0, 1, kOut, &one);
}

void DeviceUSB::ResetInterruptErrorCount() { KelvoVendorRequest(0xC6, 0xB3, 0, 0, kOut, nullptr); }

void DeviceUSB::ResetMetaData() {
  if (gblThreadDetails[mCameraIndex].metaDataOn == 0) return;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  char first[2] = {static_cast<char>(Ti2cAddress::MetaData), static_cast<char>(0x81)};
  Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, 2, first);
  char second[2] = {static_cast<char>(Ti2cAddress::MetaData), 0x01};
  Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, 2, second);
}

bool DeviceUSB::IsFIFOFull() {
  if (mController == nullptr || !mController->IsFIFOFullEventSupported()) return false;
  unsigned char flags = 0;
  return I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::GeneralAlarmFlags, &flags) && (flags & 1) != 0;
}

void DeviceUSB::FlushFIFO(bool force) {
  StopUSBEngine();
  if (force) ForcePacketEnd();
  FlushLargeFIFO();
  FlushSmallFIFO();
  ReleaseFIFO();
  StartUSBEngine();
}

// ---------------------------------------------------------------------------
// Block transfer to the engine FPGA

int DeviceUSB::Download(char* data, int length) {
  std::vector<char> file;
  const char* source = data;
  size_t size = 0;
  if (length == 0) {
    // A file name: only an absolute path, as for the firmware files.
    if (data == nullptr || data[0] != '/') return 0;
    std::FILE* f = std::fopen(data, "rb");
    if (f == nullptr) return 0;
    file.resize(65536);
    size = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    source = file.data();
  } else {
    // The request data keeps a terminator behind the block.
    if (data == nullptr || length < 0 || static_cast<unsigned int>(length) >= kRequestDataSize) return 0;
    size = static_cast<size_t>(length);
  }
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  std::memcpy(mRequestData.data(), source, size);
  mRequestData[size] = 0;
  size_t sent = 0;
  while (sent < size) {
    I2CWriteLocked(Ti2cAddress::EngineFPGA, Ti2cAddress::Latch27IICMode, 0);
    const size_t n = std::min<size_t>(size - sent, kTransferWords);
    if (!Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, static_cast<unsigned short>(n), mRequestData.data() + sent))
      break;
    sent += n;
  }
  return 0;
}

int DeviceUSB::ReadBack(int length, char* out) {
  if (out == nullptr || length <= 0) return 0;
  StartUSBEngine();
  StopUSBEngine();
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  int done = 0;
  while (done < length) {
    I2CWriteLocked(Ti2cAddress::EngineFPGA, Ti2cAddress::Latch27IICMode, 0);
    const int n = std::min(length - done, kTransferWords);
    // The index stays what the register write left in the record.
    if (!Request(0xB1, kIn, 0, mRequest.index, static_cast<unsigned short>(n), mRequestData.data())) break;
    std::memcpy(out + done, mRequestData.data(), static_cast<size_t>(n));
    done += n;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Identity and queries

int DeviceUSB::ProductID() const { return gblThreadDetails[mCameraIndex].productID; }

unsigned int DeviceUSB::GetDeviceDetails(unsigned short* vendor, unsigned short* product, unsigned short* release,
                                         unsigned short* usbVersion) {
  unsigned short v = 0, p = 0, r = 0, u = 0;
  CypressLibUsbDirect::Instance()->GetDeviceDetails(mHandle, &v, &p, &r, &u);
  KELVO_LOG(KelvoLog::verbose, "Device details: %d, %#x, %#x, %#x, %#x", mHandle, v, p, r, u);
  if (vendor) *vendor = v;
  if (product) *product = p;
  if (release) *release = r;
  if (usbVersion) *usbVersion = u;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetProductID(int* id) {
  if (id) *id = ProductID();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetNumberUSBdevices(int* count) {
  unsigned int n = TUSBCameraManager::Instance() ? TUSBCameraManager::Instance()->GetCount() : 0;
  KELVO_LOG(KelvoLog::verbose, "Number of USB devices: %u", n);
  if (count) *count = static_cast<int>(n);
  return STATUS_SUCCESS;
}

bool DeviceUSB::GetPipes() {
  int pipes = 0;
  unsigned int result = CypressLibUsbDirect::Instance()->GetPipeInfo(mHandle, &pipes);
  const bool ok = result == STATUS_SUCCESS && pipes > 0;
  KELVO_LOG(KelvoLog::verbose, "Pipes okay: %d, %s, %u", mHandle, ok ? "true" : "false", result);
  return ok;
}

int DeviceUSB::GetMaxPacketSize() {
  int size = 0;
  CypressLibUsbDirect::Instance()->GetMaxPacketSize(mHandle, &size);
  KELVO_LOG(KelvoLog::verbose, "Max packet size: %d", size);
  return size;
}

unsigned int DeviceUSB::GetDriverVersion(char* text) {
  unsigned int result = CypressLibUsbDirect::Instance()->GetDriverVersionString(text);
  KELVO_LOG(KelvoLog::verbose, "Driver version: %s", text ? text : "");
  return result;
}

bool DeviceUSB::IsDeprecatedUSBDriver() {
  unsigned int deprecated = 0;
  CypressLibUsbDirect::Instance()->IsDeprecatedUSBDriver(&deprecated);
  KELVO_LOG(KelvoLog::verbose, "Driver deprecated: %s", deprecated ? "true" : "false");
  return deprecated != 0;
}

bool DeviceUSB::usbLibraryLoaded() {
  const bool loaded = CypressLibUsbDirect::Instance()->usbLibraryLoaded();
  KELVO_LOG(KelvoLog::verbose, "Loading USB device: %d", loaded ? 1 : 0);
  return loaded;
}

unsigned int DeviceUSB::ResetFX2(unsigned char value) {
  KELVO_LOG(KelvoLog::verbose, "Resetting FX2: %d, %u", mHandle, value);
  return CypressLibUsbDirect::Instance()->ResetFX2(mHandle, value);
}

void DeviceUSB::Refresh() {
  KELVO_LOG(KelvoLog::verbose, "Refresh USB device: %d", mHandle);
  CypressLibUsbDirect::Instance()->RefreshUSB(mHandle);
}

unsigned int DeviceUSB::Reset() {
  KELVO_LOG(KelvoLog::verbose, "Reset USB: %d", mHandle);
  CypressLibUsbDirect::Instance()->ResetUSB(mHandle);
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::ReConnect() {
  KELVO_LOG(KelvoLog::verbose, "Reconnecting: %d", mHandle);
  CypressLibUsbDirect::Instance()->ReConnectUSB(mHandle);
  return STATUS_SUCCESS;
}

void DeviceUSB::CloseUSBDevice() {
  KELVO_LOG(KelvoLog::verbose, "Close USB device: %d", mHandle);
  CypressLibUsbDirect::Instance()->CloseUSBDevice(mHandle);
}

void DeviceUSB::OpenUSBDevice() {
  KELVO_LOG(KelvoLog::verbose, "Open USB device: %d", mHandle);
  KelvoUSBHandle handle = -1;
  if (CypressLibUsbDirect::Instance()->OpenUSBDevice(CameraPosition(mCameraIndex), &handle) == STATUS_SUCCESS)
    mHandle = handle;
}

void DeviceUSB::CloseDeviceHandle() {
  KELVO_LOG(KelvoLog::verbose, "Closing device: %d", mHandle);
  CypressLibUsbDirect::Instance()->CloseUSBDevice(mHandle);
}

unsigned int DeviceUSB::GetFirmwareDetails(int* a, int* b, int* c) {
  char block[6] = {};
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xB7, kIn, 0, 0, 6, block);
  }
  if (a) *a = ok ? static_cast<unsigned char>(block[0]) : 0;
  if (b) *b = ok ? static_cast<unsigned char>(block[1]) : 0;
  if (c) *c = ok ? static_cast<unsigned char>(block[2]) : 0;
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::IsExternalI2CBusAvailable(unsigned int* answer) {
  unsigned int present = 0;
  unsigned int result = STATUS_SUCCESS;
  unsigned short release = 0;
  GetDeviceDetails(nullptr, nullptr, &release, nullptr);
  if (release != 1) {
    char block[6] = {};
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    if (Request(0xB7, kIn, 0, 0, 6, block)) present = static_cast<unsigned char>(block[4]);
    else result = STATUS_GENERAL_ERROR;
  }
  if (answer) *answer = present;
  return result;
}

int DeviceUSB::SetUSBFirmwareMode(int mode) {
  char byte = static_cast<char>(mode);
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return Request(0xC3, kOut, 0, 0, 1, &byte) ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::GetEEPROMID(int* id) {
  char byte = 0;
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xBB, kIn, mRequest.value, mRequest.index, 1, &byte);
  }
  if (id) *id = ok ? static_cast<unsigned char>(byte) : 0;
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

bool DeviceUSB::IsFX3Device(unsigned short product) { return TUsbFirmwareLoader::IsFX3Product(product); }

// ---------------------------------------------------------------------------
// Camera status, warnings and cooling

bool DeviceUSB::IsEventCamera() const {
  const int product = ProductID();
  return std::find(std::begin(kEventProducts), std::end(kEventProducts), product) != std::end(kEventProducts);
}

unsigned int DeviceUSB::SetCameraStatusEnable(unsigned int mask) {
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  if (!Request(0xC6, kOut, (mask & 1) ? 0xA1 : 0xA2, 0, 0, nullptr)) return STATUS_GENERAL_ERROR;
  record.statusReportBits[0] = mask & 1;
  if (!Request(0xC6, kOut, (mask & 2) ? 0xB1 : 0xB2, 0, 0, nullptr)) return STATUS_GENERAL_ERROR;
  record.statusReportBits[1] = (mask >> 1) & 1;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetCameraEventStatus(unsigned int* status) {
  if (status == nullptr) return STATUS_GENERAL_ERROR;
  if (IsEventCamera()) {
    switch (gblThreadDetails[mCameraIndex].cameraStatus & 0xFF) {
      case 1: *status = 1; return STATUS_SUCCESS;
      case 2: *status = 0; return STATUS_SUCCESS;
      case 3: *status = 2; return STATUS_SUCCESS;
      default: *status = 0; return STATUS_GENERAL_ERROR;
    }
  }
  if (mController != nullptr && mController->IsOstrelPresent()) {
    unsigned int fire = 0;
    unsigned int result = mController->GetObixFireStatus(&fire);
    if (result == STATUS_SUCCESS) *status = fire == 4 ? 0 : 1;
    return result;
  }
  *status = 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetCameraEventCount(unsigned int* first, unsigned int* second) {
  if (!IsEventCamera()) return STATUS_UNSUPPORTED;
  unsigned char counters[6] = {};
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xC8, kIn, 0, 0, 6, reinterpret_cast<char*>(counters));
  }
  if (!ok) return STATUS_GENERAL_ERROR;
  if (second) *second = counters[1] * 256u + counters[2];
  if (first) *first = counters[4] * 256u + counters[5];
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetESDEventStatus(unsigned int* status) {
  if (status) *status = mCommunicationLost ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetWarningFlags(unsigned char* flags) {
  if (mController == nullptr || !mController->IsUSBGatrixPresent()) return STATUS_GENERAL_ERROR;
  char byte = 0;
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xC7, kIn, 0, 0, 1, &byte);
  }
  if (flags) *flags = ok ? static_cast<unsigned char>(byte) : 6;
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

bool DeviceUSB::GetPhosphorWarning() { return mPhosphorWarning; }
bool DeviceUSB::GetTECWarning() { return mTECWarning; }
bool DeviceUSB::GetFrontEndWarning() { return mFrontEndWarning; }

unsigned int DeviceUSB::SetAutoCooling(bool on, float temperature) {
  if (mController == nullptr || !mController->IsPellanType()) return STATUS_SUCCESS;
  const int code = static_cast<int>((static_cast<double>(temperature) - 26.54) / -0.649);
  char data[2] = {static_cast<char>(on ? 1 : 0), static_cast<char>(code & 0xFF)};
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return Request(0xC6, kOut, 0xA0, 0, on ? 2 : 1, data) ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::GetAutoCooling(bool& on, float& temperature) {
  if (mController == nullptr || !mController->IsPellanType()) return STATUS_SUCCESS;
  unsigned char data[2] = {};
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xC6, kIn, 0xA0, 0, 2, reinterpret_cast<char*>(data));
  }
  if (!ok) return STATUS_GENERAL_ERROR;
  on = data[0] != 0;
  temperature = static_cast<float>(data[1] * -0.649 + 26.54);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Transfer-ring memory

bool DeviceUSB::SetupCircularBuffer(unsigned int pixels) {
  mRing.reset();
  gblCirBuffer[mCameraIndex].buffer = nullptr;
  mRingSize = 0;
  mRingImages = 0;
  mRingPixelWidth = 0;
  const float bytes = 4.0f * static_cast<float>(pixels) + static_cast<float>(mMetaData->GetSizeOfMetaData());
  const unsigned int neededMiB = static_cast<unsigned int>(std::ceil(bytes / 1048576.0f));
  const uint64_t size = 2u * neededMiB > 48 ? (static_cast<uint64_t>(neededMiB) * 2) << 20 : kMinimumRing;
  if (size > 0xFFFFFFFFu) return false;
  mRing.reset(new (std::nothrow) unsigned char[size]);
  if (!mRing) return false;
  mRingSize = static_cast<unsigned int>(size);
  return true;
}

void DeviceUSB::Allocate(unsigned int*& buffer, unsigned int count) {
  if (mRing && static_cast<uint64_t>(count) * 4 <= mRingSize) {
    buffer = reinterpret_cast<unsigned int*>(mRing.get());
    mRingPixelWidth = 0;
  } else {
    buffer = nullptr;
  }
}

void DeviceUSB::Allocate(unsigned short*& buffer, unsigned int count) {
  if (mRing && static_cast<uint64_t>(count) * 2 <= mRingSize) {
    buffer = reinterpret_cast<unsigned short*>(mRing.get());
    mRingPixelWidth = 1;
  } else {
    buffer = nullptr;
  }
}

void DeviceUSB::Free(unsigned int*) {}
void DeviceUSB::Free(unsigned short*) {}

unsigned int DeviceUSB::GetCircularBufferSize(unsigned int* mebibytes) {
  if (mebibytes) *mebibytes = mRingSize >> 20;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetCirBuffer(TCircularBuffer* buffer) {
  gblCirBuffer[mCameraIndex].buffer = buffer;
  return STATUS_SUCCESS;
}

bool DeviceUSB::IsCircularBufferAvailable() { return true; }
bool DeviceUSB::GetCapability(unsigned int capability) { return capability <= 2; }
bool DeviceUSB::IsModeSupported(eMode mode) { return mode == eModeStandard; }

// ---------------------------------------------------------------------------
// Settings for the next acquisition

unsigned int DeviceUSB::SetScanParameters(const int* words, unsigned int bytes) {
  if (words == nullptr || bytes < 7 * sizeof(int)) return STATUS_SUCCESS;
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  record.accumulations = words[0];
  record.seriesLength = words[1];
  record.acquisitionMode = words[2];
  mRingImages = static_cast<unsigned int>(words[4]);
  record.imagesPerTransfer = words[6];
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetOperationMode(unsigned int mode) {
  gblThreadDetails[mCameraIndex].operationMode = static_cast<int>(mode);
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetMetaData(unsigned int on) {
  gblThreadDetails[mCameraIndex].metaDataOn = on != 0;
  return I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::MetaData, on != 0 ? 1 : 0);
}

unsigned int DeviceUSB::SetMetaDataTickInterval(float interval) {
  mTickInterval = interval;
  return STATUS_SUCCESS;
}

void DeviceUSB::SetSizeOfMetaData(unsigned int bytes) { mMetaData->SetSizeOfMetaData(bytes); }
int DeviceUSB::GetSizeOfMetaData() { return static_cast<int>(mMetaData->GetSizeOfMetaData()); }

unsigned int DeviceUSB::SetPhotonCounting(unsigned int a, unsigned int b, unsigned int c) {
  mPhotonCounting[0] = a;
  mPhotonCounting[1] = b;
  mPhotonCounting[2] = c;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetBytesPerPixel(int bytes) {
  mBytesPerPixel = static_cast<unsigned int>(bytes);
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetTemperature(int target, int second) {
  gblTempBuffer[mCameraIndex][0] = target;
  gblTempBuffer[mCameraIndex][1] = second;
  gblTempBuffer[mCameraIndex][2] = target != -999 ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetDataPointer(int* pointer, int) {
  mpAcqData[mCameraIndex] = pointer;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetDriverEvent(void* event) {
  gblThreadDetails[mCameraIndex].driverEvent = event;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetESDEvent(void* event) {
  gblThreadDetails[mCameraIndex].esdEvent = event;
  return STATUS_SUCCESS;
}

bool DeviceUSB::SetWaitEvent(KelvoUtility::TKelvoEvent* event) {
  gblThreadDetails[mCameraIndex].waitEvent = event;
  return true;
}

void DeviceUSB::SetUSBFirePulseThreadRequired(bool required) { mFirePulseThreadRequired = required; }
bool DeviceUSB::GetUSBFirePulseThreadRequired() { return mFirePulseThreadRequired; }

unsigned int DeviceUSB::SetCustomModeShutter(bool open) {
  return mController != nullptr ? mController->SetCustomModeShutter(open) : static_cast<unsigned int>(STATUS_SUCCESS);
}

unsigned int DeviceUSB::AllocateKernelStorage(unsigned int data, unsigned int live, unsigned int buffer, unsigned int) {
  FreeKernelStorage();
  mKernelData.assign(data, 0);
  mKernelLive.assign(live, 0);
  mKernelBuffer.assign(buffer, 0);
  mpAcqData[mCameraIndex] = mKernelData.empty() ? nullptr : mKernelData.data();
  return mKernelData.empty() ? STATUS_KERNEL_BUFFER_ERROR : STATUS_SUCCESS;
}

unsigned int DeviceUSB::FreeKernelStorage() {
  mKernelData.clear();
  mKernelLive.clear();
  mKernelBuffer.clear();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetDataPointer(int** pointer) {
  if (pointer) *pointer = mKernelData.empty() ? nullptr : mKernelData.data();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetLivePointer(int** pointer) {
  if (pointer) *pointer = mKernelLive.empty() ? nullptr : mKernelLive.data();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetBufferPointer(int** pointer) {
  if (pointer) *pointer = mKernelBuffer.empty() ? nullptr : mKernelBuffer.data();
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Life cycle and acquisition

unsigned int DeviceUSB::Initialize(bool) {
  dmrStruct[mCameraIndex].slot = mCameraIndex;
  FlushFIFO(true);
  Reset();
  mOstrel[mCameraIndex] = mController != nullptr && mController->IsOstrelPresent() ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::VirtualizeInt(bool on) { return Initialize(on); }

void DeviceUSB::InitializeThreads() {
  if (mThreadsStarted) return;
  mThreadsStarted = true;
  mThreadsRun = true;
  dmrStruct[mCameraIndex].slot = mCameraIndex;
  // The message thread's records are set up here, before it starts, rather
  // than as its first acts: the caller's thread reads them (the spool record
  // in the acquisition status) and the other threads post to the event.
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  record.driverEvent = nullptr;
  record.esdEvent = nullptr;
  record.cameraStatus = 0;
  USBEvent[mCameraIndex] = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  gblTheActualEvent[mCameraIndex] = 0;
  gblProgressPending[mCameraIndex] = false;
  SPOOLINFO& spool = gblSpool[mCameraIndex];
  spool.imagesSaved = 0;
  spool.method = 0;
  spool.enabled = 0;
  spool.overflow = 0;
  spool.pixelType = 1;
  // The ring bookkeeping except the ring pointer.
  CIRBUFFERINFO& ring = gblCirBuffer[mCameraIndex];
  ring.data = nullptr;
  ring.ringImages = 0;
  ring.pixelsPerImage = 0;
  ring.first = 1;
  ring.finished = 0;
  delete ring.finishedEvent;
  ring.finishedEvent = new KelvoUtility::TKelvoEvent(true, false);
  mDataThread.Start(&DeviceUSB::USBThread, this);
  if (mController != nullptr && mController->IsExtraInterruptAvailable())
    mExtraThread.Start(&DeviceUSB::ExtraInterruptThread, this);
  mMessageThread.Start(&DeviceUSB::USBMessageRoutine, this);
  mResetThread.Start(&DeviceUSB::ESDInterruptThread, this);
}

unsigned int DeviceUSB::StartAcquisition() {
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  // The data path files frames by accumulation and ring image: without
  // either there is nowhere to put a frame.
  if (record.accumulations < 1 || mRingImages < 1) return STATUS_ACQUISITION_ERROR;
  mDataLength = mController != nullptr ? mController->GetDataLength() : 0;
  if (record.acquisitionMode == 4 && mController != nullptr && !mController->IsTimeScanMode())
    mDataLength *= static_cast<unsigned int>(std::max(record.seriesLength.load(), 0));
  const uint64_t perTransfer = static_cast<uint64_t>(std::max(record.imagesPerTransfer.load(), 0));
  uint64_t size;
  if (record.metaDataOn != 0) {
    uint64_t pixels = mDataLength;
    if (mBytesPerPixel == 2) pixels = (pixels + 1) & ~uint64_t{1};
    size = mBytesPerPixel * pixels * perTransfer + perTransfer * (mMetaData->GetSizeOfMetaData() & ~1u);
  } else {
    size = static_cast<uint64_t>(mDataLength) * perTransfer * mBytesPerPixel;
  }
  size = (size + 511) & ~uint64_t{511};
  mTransferSize = size > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(size);
  mNativeOrder = mController != nullptr &&
                 ((mController->IsBrevanType() && mController->GetFPGAVersion() > 2) || mController->IsOstrelPresent());
  mTransferBuffer.assign(mTransferSize, 0);
  const bool wide = mRingPixelWidth == 0 || (mBytesPerPixel == 4 && mPhotonCounting[0] == 0);
  const uint64_t slotBytes = wide ? uint64_t{4} * mDataLength : uint64_t{2} * ((uint64_t{mDataLength} + 1) & ~uint64_t{1});
  if (slotBytes * mRingImages > mRingSize) return STATUS_DATA_BUFFER_ERROR;

  if (mController != nullptr && mController->GetFalcor() != 0 && record.acquisitionMode == 0) {
    if (record.runTillAbortCounter <= kRunTillAbortRestart) {
      ++record.runTillAbortCounter;
    } else {
      const unsigned char restart[2] = {Ti2cAddress::Clock, 0x01};
      mController->I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, restart);
      mController->I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, restart);
      record.runTillAbortCounter = 1;
    }
  }
  SetDelayGenerator();
  REACHED_RTA_LENGTH[mCameraIndex] = 1;

  if (mFreshStart) {
    std::lock_guard<std::mutex> stamps(mStampLock);
    mLastFrameNumber = 0;
    std::fill(mTickStamps.begin(), mTickStamps.end(), 0);
    std::fill(mMissedTriggers.begin(), mMissedTriggers.end(), 0);
    if (ProductID() == kCarrowXLProduct)
      for (TIRIGDataArray& code : mIRIGCodes) code.ResetAllData();
    ResetMetaData();
    mAcquisitionStart = KelvoUtility::TKelvoMisc::getSystemTime();
    mFreshStart = false;
    record.imagesDone = 0;
    record.accumulationsDone = 0;
  }
  ResetInterruptErrorCount();
  gblSWAcquiring[mCameraIndex] = 1;
  SetCustomModeShutter(true);
  mIdle = false;
  mAcquisitionEvent->Set();
  if (record.statusReportBits[0] != 0 || record.statusReportBits[1] != 0) mStatusEvent->Set();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::AbortAcquisition() {
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  gblSWAcquiring[mCameraIndex] = 0;
  mAcquisitionEvent->Reset();
  mStatusEvent->Reset();
  while (mReading) KelvoUtility::SleepMilliseconds(10);
  FlushFIFO(false);
  mFreshStart = true;
  mFramesReceived = 0;
  mFramesBegun = 0;
  mLastImageSlot = 0;
  // The message thread's own abort, at the end of a series, comes after
  // its hand-over.
  EndRingHandOvers();
  KELVO_LOG(KelvoLog::verbose, "Abort acquisition: %d", mHandle);
  CypressLibUsbDirect::Instance()->USBDeviceAbort(mHandle);
  record.runTillAbortCounter = 0;
  if (mController != nullptr) mController->SetGateMode(5);
  mNativeOrder = false;
  SetCustomModeShutter(false);
  // The end is told last: a caller who sees the slot idle or is woken from
  // its wait may start the next acquisition or delete the controller, so
  // nothing of this abort may still be running then.
  mIdle = true;
  if (KelvoUtility::TKelvoEvent* event = record.waitEvent.load()) event->Set();
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetAcquisitionStatus(unsigned int* status) {
  bool acquiring = true;
  if (mIdle && !mReading) acquiring = gblSWAcquiring[mCameraIndex] != 0;
  unsigned int state = acquiring ? 3 : 1;
  if (gblSpool[mCameraIndex].enabled != 0 && gblSpool[mCameraIndex].overflow != 0) state = 4;
  if (status) *status = state;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetAcquisitionProgress(int* accumulations, int* images) {
  if (accumulations) *accumulations = gblThreadDetails[mCameraIndex].accumulationsDone;
  if (images) *images = gblThreadDetails[mCameraIndex].imagesDone;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetTotalNumberImagesAcquired(int* images) {
  if (images) *images = static_cast<int>(TotalAcquiredImages[mCameraIndex].load());
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetCurrentBuffer(int* buffer) {
  if (buffer) *buffer = 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetDMASize(unsigned int* size) {
  if (size) *size = 0;
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Bulk transfers and the connection check

bool DeviceUSB::BulkTransferIn(int, char* data, unsigned int length, unsigned int* received, unsigned int endpoint) {
  if (mCommunicationLost) {
    KelvoUtility::SleepMilliseconds(kLostBulkWaitMs);
    return false;
  }
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  const unsigned int timeOut = BulkTimeOut();
  KELVO_LOG(KelvoLog::verbose, "Setting bulk-in timeout: %d, %u", mHandle, timeOut);
  devices->SetTimeOut(mHandle, static_cast<int>(timeOut));
  KELVO_LOG(KelvoLog::verbose, "BulkTransferIn: %d, %u, %#x, %u", mHandle, length, endpoint, timeOut);
  unsigned int result = devices->BulkTransferIn(mHandle, data, static_cast<int>(length), received, endpoint);
  KELVO_LOG(KelvoLog::verbose, "Return: %u", result);
  if (result == STATUS_USB_TRANSFER_ERROR) HasSsResetOccurred();
  return result == STATUS_SUCCESS;
}

bool DeviceUSB::BulkTransferOut(int, char* data, unsigned int length) {
  if (mCommunicationLost) {
    KelvoUtility::SleepMilliseconds(kLostBulkWaitMs);
    return false;
  }
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  const unsigned int timeOut = BulkTimeOut();
  KELVO_LOG(KelvoLog::verbose, "Setting bulk-out timeout: %d, %u", mHandle, timeOut);
  devices->SetTimeOut(mHandle, static_cast<int>(timeOut));
  KELVO_LOG(KelvoLog::verbose, "BulkTransferOut: %d, %u, %#x, %u", mHandle, length, 0x01u, timeOut);
  unsigned int result = devices->BulkTransferOut(mHandle, data, static_cast<int>(length));
  KELVO_LOG(KelvoLog::verbose, "Return: %u", result);
  if (result == STATUS_USB_TRANSFER_ERROR) HasSsResetOccurred();
  return result == STATUS_SUCCESS;
}

bool DeviceUSB::ReadInterruptByte(unsigned char* byte) {
  char value = 0;
  unsigned int received = 0;
  const bool ok = BulkTransferIn(0, &value, 1, &received, 0x81) && received == 1;
  *byte = static_cast<unsigned char>(value);
  return ok;
}

bool DeviceUSB::Interrupt() {
  mAcquisitionEvent->Wait(-1);
  if (!mThreadsRun) return false;
  unsigned char byte = 0;
  bool ready = false;
  if (ReadInterruptByte(&byte)) {
    if (byte == 1 && gblSWAcquiring[mCameraIndex] > 0) {
      mReading = true;
      ready = true;
    } else if (byte == 8 && ProductID() == 15) {
      UpdateWarnings();
    }
  } else if (gblSWAcquiring[mCameraIndex] != 0 && IsFIFOFull()) {
    PostMessage(0);
  }
  return ready;
}

void DeviceUSB::UpdateWarnings() {
  unsigned char flags = 0;
  if (GetWarningFlags(&flags) != STATUS_SUCCESS) return;
  const bool phosphor = (flags & 1) != 0;
  const bool cooler = (flags & 2) == 0;
  const bool frontEnd = (flags & 4) == 0;
  if (phosphor != mPhosphorWarning) {
    mPhosphorWarning = phosphor;
    PostMessage(5);
  }
  if (cooler != mTECWarning) {
    mTECWarning = cooler;
    PostMessage(6);
  }
  if (frontEnd != mFrontEndWarning) {
    mFrontEndWarning = frontEnd;
    PostMessage(7);
  }
}

bool DeviceUSB::ExtraInterrupt() {
  mStatusEvent->Wait(-1);
  if (!mThreadsRun) return false;
  char byte = 0;
  unsigned int received = 0;
  if (!BulkTransferIn(0, &byte, 1, &received, 0x86) || received != 1) return false;
  gblThreadDetails[mCameraIndex].cameraStatus = static_cast<unsigned char>(byte);
  if (byte != 0) PostMessage(4);
  return true;
}

// ---------------------------------------------------------------------------
// Acquisition threads and the data path

void DeviceUSB::PostMessage(int code) {
  if (code == 1 || code == 2) gblProgressPending[mCameraIndex] = true;
  gblTheActualEvent[mCameraIndex] = code;
  if (KelvoUtility::TKelvoEvent* event = USBEvent[mCameraIndex].get()) event->Set();
}

bool DeviceUSB::MessageThreadFinished() const { return gblCirBuffer[mCameraIndex].finished != 0; }

void DeviceUSB::USBThread(DeviceUSB* device) {
  while (device->mThreadsRun) {
    if (device->mCommunicationLost) {
      // The camera is not read while it is off the bus; the reset-check
      // thread brings it back.
      KelvoUtility::SleepMilliseconds(kLostIdleMs);
      continue;
    }
    if (!device->mReading && device->Interrupt()) {
      device->ProcessIntoCircularBuffer();
      device->PostMessage(1);
    }
  }
}

void DeviceUSB::ExtraInterruptThread(DeviceUSB* device) {
  while (device->mThreadsRun) {
    if (!device->ExtraInterrupt() && device->mThreadsRun && device->mCommunicationLost)
      KelvoUtility::SleepMilliseconds(kLostIdleMs);
  }
}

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

void DeviceUSB::USBMessageRoutine(DeviceUSB* device) {
  const int slot = device->mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  CIRBUFFERINFO& ring = gblCirBuffer[slot];
  KelvoUtility::TKelvoEvent* event = USBEvent[slot].get();
  for (;;) {
    event->Wait(-1);
    event->Reset();
    const int code = gblTheActualEvent[slot];
    if (code == 3) break;
    // The progress comes first, so that a waiter woken by code 0 sees it.
    if (gblProgressPending[slot].exchange(false)) device->ProgressStep();
    if (code == 0)
      if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
  }
  ring.finished = 1;
  if (ring.finishedEvent != nullptr) ring.finishedEvent->Set();
}

void DeviceUSB::ProgressStep() {
  const int slot = mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  const unsigned int accumulations = static_cast<unsigned int>(std::max(record.accumulations.load(), 1));
  const int mode = record.acquisitionMode;
  const unsigned int run = RingRun();
  unsigned int frames = mFramesReceived.load();
  // A step that arrives after the acquisition ended (the abort cleared the
  // frame count) has nothing to report: run, it would zero the counts of
  // the series just finished.
  if (frames == 0 && gblSWAcquiring[slot] == 0) return;
  unsigned int image = frames / accumulations;
  const unsigned int remainder = frames % accumulations;
  if (remainder == 0 && ProductID() == 15 && ktsys_IsDDGUpdateRequired(slot))
    ktsys_UpdateDDGCommands(slot, image + 1);
  if (mController != nullptr && mController->IsRTARequiresRestart() && ContinuousMode(mode) &&
      mController->GetFalcor() != 0) {
    if (frames == 0 && record.runTillAbortCounter <= kRunTillAbortFirstCount) {
      ++record.runTillAbortCounter;
    } else if (static_cast<uint64_t>(REACHED_RTA_LENGTH[slot]) * kRunTillAbortLength > frames) {
      ++record.runTillAbortCounter;
    } else {
      mController->RestartUSBRTA();
      record.runTillAbortCounter = 1;
      ++REACHED_RTA_LENGTH[slot];
    }
  }
  const unsigned int series = static_cast<unsigned int>(std::max(record.seriesLength.load(), 0));
  if (mode == 4 && mController != nullptr && !mController->IsTimeScanMode()) image = frames = series;
  // Aborted since the count was read: the ring's memory may already be the
  // next preparation's.
  if (frames != 0 && !HandImagesToRing(run, frames)) return;
  record.imagesDone = static_cast<int>(image);
  record.accumulationsDone = static_cast<int>(remainder);
  TotalAcquiredImages[slot] = image;
  if (!ContinuousMode(mode) && static_cast<uint64_t>(frames) >= static_cast<uint64_t>(accumulations) * series) {
    // The series is complete: the abort also sets the wait event.
    AbortAcquisition();
    return;
  }
  if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
}

bool DeviceUSB::readInterruptData(unsigned int timeout, void* data, unsigned int bytes, unsigned int* received,
                                  unsigned int endpoint) {
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  devices->SetTimeOut(mHandle, static_cast<int>(timeout));
  unsigned int total = 0;
  unsigned char* position = static_cast<unsigned char*>(data);
  unsigned int remaining = bytes;
  const unsigned int maxChunk = std::max(mMaxBulkRead, 1u);
  bool ok = true;
  while (remaining > 0) {
    const unsigned int chunk = std::min(remaining, maxChunk);
    unsigned int n = 0;
    const unsigned int result =
        devices->BulkTransferIn(mHandle, reinterpret_cast<char*>(position), static_cast<int>(chunk), &n, endpoint);
    if (result != STATUS_SUCCESS) {
      ok = false;
      break;
    }
    n = std::min(n, chunk);
    total += n;
    position += n;
    remaining -= n;
    // A short chunk ends the transfer: what follows would leave a gap
    // inside a frame.
    if (n < chunk) break;
  }
  if (received != nullptr) *received = total;
  return ok;
}

void DeviceUSB::ProcessIntoCircularBuffer() {
  const int slot = mCameraIndex;
  if (gblSWAcquiring[slot] == 0) {
    mReading = false;
    return;
  }
  THREADINFO& record = gblThreadDetails[slot];
  const bool metaData = record.metaDataOn != 0;
  unsigned int bytes = mTransferSize;
  uint64_t frameBytes;
  if (metaData) {
    uint64_t pixels = mDataLength;
    if (mBytesPerPixel == 2) pixels = (pixels + 1) & ~uint64_t{1};
    mMetaData->SetBytesPerPixel(mBytesPerPixel);
    frameBytes = mBytesPerPixel * pixels + (mMetaData->GetSizeOfMetaData() & ~1u);
  } else {
    frameBytes = static_cast<uint64_t>(mBytesPerPixel) * mDataLength;
  }
  if (frameBytes == 0 || frameBytes > mTransferBuffer.size()) {
    mReading = false;
    return;
  }
  const int mode = record.acquisitionMode;
  // A transfer holds at most its images per transfer, and no more than the
  // series still expects where the camera counts the series' frames: the
  // padding up to 512 bytes behind small frames is not a frame.
  unsigned int limit = static_cast<unsigned int>(std::max(record.imagesPerTransfer.load(), 1));
  if (mController != nullptr && mController->IsMultipleImagePerUSBInterruptAvailable() && mode != 5 && mode != 7) {
    const unsigned int total = mController->GetTotalFramesInUSBAcquisition();
    const unsigned int received = mFramesReceived;
    const unsigned int perTransfer = static_cast<unsigned int>(std::max(record.imagesPerTransfer.load(), 0));
    if (total >= received && total - received < perTransfer) {
      const uint64_t last = ((total - received) * frameBytes + 511) & ~uint64_t{511};
      bytes = static_cast<unsigned int>(std::min<uint64_t>(last, bytes));
    }
    if (total > 0 && total >= received) limit = std::min(limit, total - received);
  }
  const unsigned int timeOut = BulkTimeOut();
  if (HasSsResetOccurred() == 1) {
    // The camera left during the transfer: nothing arrived, so nothing is
    // stored; waiters wake and find the connection lost.
    mReading = false;
    if (KelvoUtility::TKelvoEvent* wait = record.waitEvent.load()) wait->Set();
    return;
  }
  unsigned int received = 0;
  if (!readInterruptData(timeOut, mTransferBuffer.data(), bytes, &received, 0x81)) {
    mReading = false;
    return;
  }
  StoreTransfer(mTransferBuffer.data(), received, static_cast<unsigned int>(frameBytes), limit);
  mReading = false;
}

void DeviceUSB::StoreTransfer(const unsigned char* data, unsigned int received, unsigned int frameBytes,
                              unsigned int limit) {
  const int slot = mCameraIndex;
  THREADINFO& record = gblThreadDetails[slot];
  const unsigned int accumulations = static_cast<unsigned int>(std::max(record.accumulations.load(), 1));
  const unsigned int ringImages = std::max(mRingImages, 1u);
  TUSBFrameFormat format;
  format.pixels = mDataLength;
  format.bytesPerPixel = mBytesPerPixel;
  format.nativeOrder = mNativeOrder;
  format.photonCounting = mPhotonCounting[0] != 0;
  format.lowerThreshold = mPhotonCounting[1];
  format.upperThreshold = mPhotonCounting[2];
  const bool wide = mRingPixelWidth == 0 || (mBytesPerPixel == 4 && !format.photonCounting);
  const uint64_t slotBytes =
      wide ? uint64_t{4} * mDataLength : uint64_t{2} * ((static_cast<uint64_t>(mDataLength) + 1) & ~uint64_t{1});
  const bool metaData = record.metaDataOn != 0;
  const unsigned int frames = frameBytes != 0 ? std::min(received / frameBytes, limit) : 0;
  const unsigned char* position = data;
  for (unsigned int f = 0; f < frames; ++f) {
    // Only this thread counts frames while acquiring.
    const unsigned int number = mFramesReceived.load(std::memory_order_relaxed) + 1;
    const unsigned int ringSlot = ((number - 1) / accumulations) % ringImages;
    // A frame that belongs to the image of the previous frame is added to
    // it; the first frame of each image replaces the slot's content.
    const bool sum = (number - 1) % accumulations != 0;
    const uint64_t offset = ringSlot * slotBytes;
    // Announced as begun before any pixel of it lands: a spool writer still
    // copying this slot's earlier image then sees the slot was reused.
    mFramesBegun.store(number, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (mRing && offset + slotBytes <= mRingSize)
      StoreUSBFrame(position, mRing.get() + offset, wide, sum, format);
    if (metaData) RecordFrameMetaData(position);
    position += frameBytes;
    mLastImageSlot = ringSlot + 1;
    // The count announces the frame to the message thread, which copies
    // the slot into the acquisition memory without a lock: it goes up only
    // once the frame is in its slot, and with release order so that a
    // reader of the new count also sees the pixels.
    mFramesReceived.store(number, std::memory_order_release);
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
    ktsys_EEPUPSlot(mCameraIndex);
    if (mController != nullptr && Acquisition[mCameraIndex] != nullptr)
      mController->InitializeBrevanType(*Acquisition[mCameraIndex]);
    gNeedsUpload[mCameraIndex] = 1;
    mStatusEvent->Set();
    return 0;
  }
  if (present) return 0;
  if (!mCommunicationLost) {
    KELVO_LOG(KelvoLog::verbose, "Communications Lost");
    mStatusEvent->Reset();
    mCommunicationLost = true;
    return 1;
  }
  CypressLibUsbDirect::Instance()->RefreshUSB(mHandle);
  return 0;
}

// ---------------------------------------------------------------------------
// Per-frame metadata

unsigned int DeviceUSB::RecordFrameMetaData(const unsigned char* frame) {
  mMetaData->SetBytesPerPixel(mBytesPerPixel);
  mMetaData->ParseMetaDataPacket(frame, mDataLength);
  const unsigned int result = mMetaData->StoreMetaData();
  if (result == MetaData::kDecoded) {
    mMetaDataLogger->LogMetadata();
    ProcessMetaData();
  }
  return result;
}

void DeviceUSB::ProcessMetaData() {
  unsigned int n = 0;
  uint64_t tick = 0;
  uint32_t frame = 0;
  uint16_t version = 0, missed = 0;
  mMetaData->getCIDData(MetaData::kTickCID, &tick, &n);
  mMetaData->getCIDData(MetaData::kFrameCID, &frame, &n);
  mMetaData->getCIDData(MetaData::kVersionCID, &version, &n);
  mMetaDataVersion = version;
  if (version != 0) {
    mMetaData->getCIDData(MetaData::kControlCID, &mMetaDataWord, &n);
    mMetaData->getCIDData(MetaData::kFifoLevelCID, &mFIFOLevel, &n);
  }
  if (version > 3) mMetaData->getCIDData(MetaData::kMissedTriggerCID, &missed, &n);
  TIRIGDataArray code;
  if (mMetaData->getCIDData(MetaData::kIRIGCID, code, &n) != 0) code.ResetAllData();

  std::lock_guard<std::mutex> stamps(mStampLock);
  mLastFrameNumber = frame;
  const unsigned int entry = (frame - 1u) % mTicksCircularBuffer;
  if (frame != 1) {
    mTickStamps[entry] = tick - mFirstTick;
    mMissedTriggers[entry] = missed;
    mIRIGCodes[entry] = code;
    return;
  }
  const unsigned long long tickPs = static_cast<unsigned long long>(std::floor(mTickInterval * 1000.0 + 0.5));
  mFirstFrameTime = version != 0
                        ? KelvoUtility::TKelvoMisc::getSystemTimeOffset(mAcquisitionStart, tick * tickPs / 1000)
                        : KelvoUtility::TKelvoMisc::getSystemTime();
  mFirstTick = tick;
  mTickStamps[0] = 0;
  mMissedTriggers[0] = missed;
  mIRIGCodes[0] = code;
}

bool DeviceUSB::InRange(unsigned int image, int* availability) {
  unsigned int first = 0, last = 0;
  *availability = AvailableLocked(&first, &last);
  return *availability == 0 && image >= first && image < last;
}

int DeviceUSB::GetMetaDataInfoAvailable(unsigned int* first, unsigned int* last) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  return AvailableLocked(first, last);
}

int DeviceUSB::AvailableLocked(unsigned int* first, unsigned int* last) {
  if (gblThreadDetails[mCameraIndex].metaDataOn == 0) return 1;
  if (mTickStamps.empty()) return 2;
  const unsigned int l = mLastFrameNumber;
  if (last) *last = l;
  if (first) *first = l >= mTicksCircularBuffer ? l - mTicksCircularBuffer : 0;
  return 0;
}

int DeviceUSB::GetMetaDataInfo(SYSTEMTIME* start, float* ms, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (ms) *ms = 0;
  if (start) *start = KelvoUtility::TKelvoMisc::TimeValToSYSTEMTIME(mFirstFrameTime);
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  const float product = mTickInterval * static_cast<float>(mTickStamps[image % mTicksCircularBuffer]);
  if (ms) *ms = static_cast<float>(static_cast<double>(product) * 1e-6);
  return 0;
}

int DeviceUSB::GetRelativeFrameTime(unsigned long long* ns, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (ns) *ns = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  const unsigned long long tickPs = static_cast<unsigned long long>(mTickInterval * 1000.0 + 0.5);
  if (ns) *ns = mTickStamps[image % mTicksCircularBuffer] * tickPs / 1000;
  return 0;
}

int DeviceUSB::GetNumberMissedExternalTriggers(unsigned short* count, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (count) *count = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  if (count) *count = mMissedTriggers[image % mTicksCircularBuffer];
  return 0;
}

int DeviceUSB::GetIRIGData(TIRIGDataArray& code, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  int availability = 0;
  if (!InRange(image, &availability)) {
    if (availability != 0) return availability;
    code.ResetAllData();
    return 3;
  }
  code = mIRIGCodes[image % mTicksCircularBuffer];
  return 0;
}

int DeviceUSB::GetRawMetaDataInfo(unsigned int* frame, unsigned long long* ticks, unsigned int image) {
  std::lock_guard<std::mutex> stamps(mStampLock);
  if (frame) *frame = mLastFrameNumber;
  if (ticks) *ticks = 0;
  int availability = 0;
  if (!InRange(image, &availability)) return availability != 0 ? availability : 3;
  if (ticks) *ticks = mTickStamps[image % mTicksCircularBuffer] + mFirstTick;
  return 0;
}

int DeviceUSB::GetFIFOLevel() { return mMetaDataVersion != 0 ? static_cast<int>(mFIFOLevel) : 0; }
int DeviceUSB::GetMetaDataVersion() { return mMetaDataVersion; }

// ---------------------------------------------------------------------------
// Firmware download

int DeviceUSB::LoadFile(const char* name, char* alternatePath) {
  KELVO_LOG(KelvoLog::debug, "Params: filename[ %s ] AlternatePath[ %s ]", name ? name : "NULL",
            alternatePath ? alternatePath : "NULL");
  unsigned short vendor = 0, product = 0, release = 0, usbVersion = 0;
  GetDeviceDetails(&vendor, &product, &release, &usbVersion);
  KELVO_LOG(KelvoLog::debug, "VendId[ %u ] ProdId[ %u ] FWVer[ %u ]", vendor, product, release);
  // The image is taken from an absolute directory only, never from the
  // working directory.
  const std::string path = TUsbFirmwareLoader::FirmwarePath(alternatePath, name);
  int result = USB_CANNOT_OPEN_HEX;
  TUsbFirmwareLoader loader(
      [this](int request, int value, int index, int length, int direction, char* data) {
        return KelvoVendorRequest(request, value, index, length, direction, data);
      },
      [this](unsigned char value) { return ResetFX2(value); },
      []() { return TUSBCameraManager::Instance() ? TUSBCameraManager::Instance()->GetCount() : 0u; });
  if (!path.empty()) {
    if (IsFX3Device(product)) {
      result = loader.DownloadImage(path);
    } else {
      if (release > 2 && release < 0x8000) {
        KELVO_LOG(KelvoLog::debug, "Stopping Polling for firmware");
        char zero = 0;
        KelvoVendorRequest(0xCC, 0, 0, 1, kOut, &zero);
      }
      result = loader.DownloadHex(path);
    }
  }
  KELVO_LOG(KelvoLog::debug, "Result: i_ret[ %d ]", result);
  return result;
}

// ---------------------------------------------------------------------------
// Offered operations

unsigned int DeviceUSB::GetAcquiredData(int* data, int image) {
  const unsigned int pixels = mController != nullptr ? mController->GetDataLength() : 0;
  if (data == nullptr || image < 0 || pixels == 0) return STATUS_SUCCESS;
  std::vector<unsigned char> frame(static_cast<size_t>(pixels) * 2, 0);
  size_t done = 0;
  bool announced = false;
  while (done < frame.size()) {
    const unsigned int want =
        static_cast<unsigned int>(std::min<size_t>(frame.size() - done, std::max(mMaxBulkRead, 2u)));
    unsigned int received = 0;
    if (!BulkTransferIn(0, reinterpret_cast<char*>(frame.data() + done), want, &received, 0x82) || received == 0)
      break;
    done += received;
    unsigned char byte = 0;
    announced = ReadInterruptByte(&byte);
  }
  int* out = data + static_cast<size_t>(image) * pixels;
  if (!announced || done < frame.size()) {
    std::fill(out, out + pixels, 0);
    return STATUS_SUCCESS;
  }
  const bool begins = mFramesReceived % std::max(1, gblThreadDetails[mCameraIndex].accumulations.load()) == 0;
  for (unsigned int i = 0; i < pixels; ++i) {
    const int value = (frame[2 * i] << 8) | frame[2 * i + 1];
    out[i] = begins ? value : out[i] + value;
  }
  ++mFramesReceived;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::SetSpool(int enabled, int method, int, int*, char* stem, int, int) {
  SPOOLINFO& spool = gblSpool[mCameraIndex];
  spool.enabled = enabled;
  spool.method = method;
  spool.stem[0] = '\0';
  if (stem != nullptr) std::snprintf(spool.stem, sizeof(spool.stem), "%s", stem);
  spool.imagesSaved = 0;
  spool.overflow = 0;
  if (method == 0 || (method == 1 && gblThreadDetails[mCameraIndex].accumulations > 1)) spool.pixelType = 1;
  else spool.pixelType = 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetSpoolProgress(int* images) {
  if (images) *images = static_cast<int>(gblSpool[mCameraIndex].imagesSaved);
  return STATUS_SUCCESS;
}

int DeviceUSB::VerifyRPDFile(char* file) {
  constexpr size_t kPages = 1024, kPage = 512;
  if (file == nullptr) return STATUS_GENERAL_ERROR;
  std::vector<char> expected(kPages * kPage, 0);
  std::FILE* f = std::fopen(file, "rb");
  if (f == nullptr) return STATUS_GENERAL_ERROR;
  const size_t read = std::fread(expected.data(), 1, expected.size(), f);
  std::fclose(f);
  if (read != expected.size()) return STATUS_GENERAL_ERROR;
  std::vector<char> page(kPage);
  for (size_t p = 0; p < kPages; ++p) {
    bool ok;
    {
      KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
      ok = Request(0xBD, kOut, 0, static_cast<uint16_t>(2 * p), 0, nullptr);
    }
    unsigned int received = 0;
    if (!ok || !BulkTransferIn(0, page.data(), kPage, &received, 0x82) || received != kPage ||
        std::memcmp(page.data(), expected.data() + p * kPage, kPage) != 0)
      return STATUS_GENERAL_ERROR;
  }
  return STATUS_SUCCESS;
}

int DeviceUSB::USBLoadRPDFile(char* file, TKelvoProgress* progress) {
  constexpr size_t kMaxFile = 10u << 20, kBlock = 32768;
  auto report = [progress](int percent, const char* text) {
    if (progress != nullptr) progress->SetProgress(percent, text);
  };
  std::vector<char> image;
  if (file != nullptr) {
    if (std::FILE* f = std::fopen(file, "rb")) {
      image.resize(kMaxFile);
      image.resize(std::fread(image.data(), 1, image.size(), f));
      std::fclose(f);
    }
  }
  int id = 0;
  GetEEPROMID(&id);
  const int eraseWaits = id == 22 ? 120 : 22;
  bool ok = true;
  for (int erase = 0; erase < (mOstrel[mCameraIndex] ? 2 : 1); ++erase) {
    {
      KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
      ok = Request(0xC0, kOut, 0, 0, 0, nullptr) && ok;
    }
    for (int i = 0; i < eraseWaits; ++i) {
      report(100 * (i + 1) / eraseWaits, "Erasing FPGA ...");
      KelvoUtility::SleepMilliseconds(1000);
    }
  }
  for (int i = 0; i < 2; ++i) {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(0xB2, kOut, 0, 0, 0, nullptr) && ok;
  }
  if (ok) {
    for (size_t at = 0; at < image.size(); at += kBlock) {
      const size_t n = std::min(kBlock, image.size() - at);
      if (!BulkTransferOut(0, image.data() + at, static_cast<unsigned int>(n))) break;
      report(static_cast<int>(100 * (at + n) / image.size()), "Programming FPGA ...");
    }
  }
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    Request(0xB3, kOut, 0, 0, 0, nullptr);
  }
  for (int i = 0; i < 10; ++i) {
    report(10 * (i + 1), "Booting EEPROM ...");
    KelvoUtility::SleepMilliseconds(500);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    char pin = 0;
    bool read;
    {
      KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
      read = Request(0xB9, kIn, 0, 0, 1, &pin);
    }
    for (int i = 0; i < 10; ++i) {
      report(10 * (i + 1), "Checking Configuration Pin ...");
      KelvoUtility::SleepMilliseconds(100);
    }
    if (read && pin == 1) break;
  }
  report(0, "");
  return 0;
}

unsigned int DeviceUSB::FX3Write(int value, int index, int request) {
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return Request(static_cast<uint8_t>(request), kOut, static_cast<uint16_t>(value), static_cast<uint16_t>(index), 0,
                 nullptr)
             ? STATUS_SUCCESS
             : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::FX3Read(unsigned char* value) {
  char byte = 0;
  bool ok;
  {
    KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
    ok = Request(USB_FX3_SS_RESET_OCCURRED, kIn, 0, 0, 1, &byte);
  }
  if (ok && value) *value = static_cast<unsigned char>(byte);
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::ClearFX3FIFO() {
  if (!IsFX3Device(static_cast<unsigned short>(ProductID()))) return STATUS_SUCCESS;
  return FX3Write(1, 1, USB_FX3_CLEAR_FIFOS);
}

unsigned int DeviceUSB::FX3HardReset() {
  if (!IsFX3Device(static_cast<unsigned short>(ProductID()))) return STATUS_SUCCESS;
  return FX3Write(1, 1, USB_FX3_HARD_RESET);
}

int DeviceUSB::bOpenDriver(void**, char*) { return 0; }

// ---------------------------------------------------------------------------
// Operations the PCI card needs and a USB camera answers with fixed values

unsigned int DeviceUSB::ConfigRead(unsigned char*, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ConfigWrite(unsigned char*, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::NVRAMRead(unsigned int, unsigned char*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::NVRAMWrite(unsigned int, unsigned char) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ConfigureDriverMemory(int, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::GetNextMessage() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetCallBack() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::GetData(const int*, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetStorageMode(int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetNextAddress(int*, int, int, int, int, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::UnMapPhysicalAddress() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetUserEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetLivePointer(const int*, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetTimePointer(const int*, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetBufferPointer(const int*, int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::DevirtualizeInt() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::GetVxDVersion(unsigned int* version) {
  if (version) *version = 0x03020000;
  return STATUS_SUCCESS;
}
unsigned int DeviceUSB::GetVxDStatus(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::UnlockMemory() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ResetMicro() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ResetMailAndFifos() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::Inport(unsigned int, unsigned int*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::Inportb(unsigned int, unsigned int*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::Outport(unsigned int, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::Outportb(unsigned int, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::TemperatureSupported(unsigned int* answer) {
  if (answer) *answer = STATUS_SUCCESS;
  return STATUS_SUCCESS;
}
unsigned int DeviceUSB::SetWindowHandle(int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ResendLastMessage() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetGaterStep(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetBlockCopy(unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetTriggerMode(unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::InMailBoxEmpty(int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::OutMailBoxEmpty(int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SendToMailBox(int, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ReadFromMailBox(int, unsigned int*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::QuickSendToMailBox(int, unsigned int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::QuickReadFromMailBox(int, unsigned int*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::OpenPCIDriver() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetAcqStatusEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetPhosphorEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetFrontEndEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetTECEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SetSaturationEvent(void*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ScatterDMAInitialize(int, int, int, DMABlock*) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::DisableDMAandMailInt() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::ReenableDMAandMailInt() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SignalAddOnToReadMailBoxes(int) { return STATUS_SUCCESS; }
unsigned int DeviceUSB::WaitAddOnToReadMailBoxes() { return STATUS_SUCCESS; }
unsigned int DeviceUSB::SignalMailBoxRead() { return STATUS_SUCCESS; }
