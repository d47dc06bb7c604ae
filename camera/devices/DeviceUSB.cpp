// The USB transport's device and its endpoints: opening the camera, vendor
// requests and the I2C, engine and block commands carried by them, the
// camera's identity, status and cooling, the settings of the next
// acquisition, bulk transfers and firmware downloads.
#include "DeviceUSB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ConfigDirectory.h"
#include "DeviceUSBInternal.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoEvent.h"
#include "KelvoLog.h"
#include "KelvoProgress.h"
#include "KelvoSystemSettings.h"
#include "CameraController.h"
#include "SDKLogger.h"
#include "SlotState.h"
#include "USBCameraManager.h"
#include "UsbFirmwareLoader.h"
#include "kelvostatus.h"

namespace {

// Carries out the camera's operations as USB control requests and bulk transfers on one device
// handle, opened by the constructor for the camera's slot. Most control requests go through
// Request, which fills the shared record mRequest and sends it by VendorRequest; the record and
// the buffer mRequestData belong to whoever holds mRequestLock. KelvoVendorRequest stands apart
// with a record of its own. I2C writes are followed by a status request that tells whether the
// device acknowledged. Settings for an acquisition are mostly kept in per-slot global records such
// as gblThreadDetails, shared with the code that runs the acquisition.
constexpr uint8_t kIn = 1;
constexpr uint8_t kOut = 0;
constexpr uint8_t kVendorType = 2;
constexpr uint8_t kDeviceRecipient = 0;
// The largest block one burst request carries; longer bursts are cut into pieces of this size,
// each with its own address value.
constexpr unsigned int kChunk = 4096;
constexpr int kLostBulkWaitMs = 1000;

// Products that report camera events (Falcor Ultra and Mirela).
constexpr int kEventProducts[] = {17, 18, 14};

// One entry for each camera slot, indexed by mCameraIndex, which the constructor keeps in range.
DeviceUSB* tempUSB[kMaxCameraSlots];
int gblTempBuffer[kMaxCameraSlots][3];
int* mpAcqData[kMaxCameraSlots];

// The controller's detector INI: the library keeps one process-wide path.
const char* DetectorINIPath() { return DetectorINI; }

// Where the slot's camera stands in the device list, which lists the
// accessories (trigger boards, adapters) as well: the slot is the n-th
// camera, counted as the camera count counts them. -1 opens nothing.
int CameraPosition(int slot) {
  // The result is a position in the bus list, which is not the slot number once accessories are
  // plugged in, so a slot must pass through here before it is used to open a device.
  TUSBCameraManager* cameras = TUSBCameraManager::Instance();
  return cameras != nullptr ? cameras->GetDevicePosition(static_cast<unsigned int>(slot)) : -1;
}

}  // namespace

using DeviceUSBInternal::gblSWAcquiring;

// Opens the camera, then resets the slot's global record, which outlives this object and may hold
// values from an earlier one. A camera that cannot be opened does not stop construction; mHandle
// then keeps its initial value.
DeviceUSB::DeviceUSB(ICameraController* controller, int slot)
    : Device(controller), mRequestData(kRequestDataSize + 1, 0), mController(controller) {
  // An invalid slot becomes 0, so every per-slot array below is indexed within its bounds.
  mCameraIndex = ValidSlot(slot) ? slot : 0;
  mMetaData = std::make_unique<MetaData>();
  mMetaDataLogger = std::make_unique<TSDKMetadataLogger>(DetectorINIPath(), mCameraIndex, mMetaData.get());
  mAcquisitionEvent = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  mStatusEvent = std::make_unique<KelvoUtility::TKelvoEvent>(true, false);
  gblSWAcquiring[mCameraIndex] = 0;

  KELVO_LOG(KelvoLog::verbose, "Opening USB device: %d", mCameraIndex);
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  KelvoUSBHandle handle = -1;
  if (devices->OpenUSBDevice(CameraPosition(mCameraIndex), &handle) == STATUS_SUCCESS) mHandle = handle;
  KELVO_LOG(KelvoLog::verbose, "Device handle: %d", mHandle);
  THREADINFO& record = gblThreadDetails[mCameraIndex];
  // Starts at 0, so a failed query leaves product 0 in the record instead of an undefined number.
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

  // Direction, type and recipient are set once here. Request later changes the request code,
  // direction, value and index but leaves type and recipient alone, so these two must stay as they
  // are for every later request.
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
  // 0 in the settings means no limit, expressed as the largest unsigned value so that a plain
  // minimum works in GetAcquiredData.
  mMaxBulkRead = maxRead == 0 ? 0xFFFFFFFFu : static_cast<unsigned int>(maxRead);
}

// The threads stop first, as they may still use the handle and the buffers. Clearing the byte
// count sends a request, so it has to come before the handle is closed.
DeviceUSB::~DeviceUSB() {
  StopThreads();
  ClearByteCount();
  FreeKernelStorage();
  CloseDeviceHandle();
  // Only its own entry is cleared: a newer object for the same slot may have registered itself
  // already.
  if (tempUSB[mCameraIndex] == this) tempUSB[mCameraIndex] = nullptr;
}

// ---------------------------------------------------------------------------
// Vendor requests

bool DeviceUSB::VendorRequest(unsigned short length, unsigned int* transferred, char* data) {
  // Sends whatever mRequest holds, so the caller must have filled it and must hold the lock. In
  // demo mode the answer is success with the transferred count left untouched, which is why
  // callers start it at 0.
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
  // Failed requests are handed to the controller's log as well, along with their result.
  if (mController != nullptr)
    mController->LogVendorRequest(mRequest.request, mRequest.value, mRequest.index, length, mRequest.direction,
                                  data, result);
  return result == STATUS_SUCCESS;
}

// Fills the shared record and sends it. It takes no lock itself: the caller holds mRequestLock, or
// another thread could change the record between filling and sending. Value and index stay in the
// record afterwards, and Acknowledged, GetEEPROMID and ReadBack make use of that.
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
  // A local record keeps this request from disturbing the value and index that a locked sequence
  // on another thread has left in mRequest.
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
  // Bit 0x02 of the first status byte means the device acknowledged. It must follow the write
  // directly under the same lock, as the status belongs to the last write. With retry the status
  // is asked once more; the write itself is not repeated.
  char status[4] = {};
  // The status request reads what the last write left: value and index stay.
  mRequest.request = 0xB8;
  mRequest.direction = kIn;
  unsigned int transferred = 0;
  // A failed status request clears the buffer, so half-filled bytes cannot pass for an
  // acknowledgement.
  if (!VendorRequest(4, &transferred, status)) std::memset(status, 0, sizeof(status));
  if ((status[0] & 0x02) == 0 && retry) {
    std::memset(status, 0, sizeof(status));
    if (!VendorRequest(4, &transferred, status)) std::memset(status, 0, sizeof(status));
  }
  // No status exists in demo mode; the write is taken as done.
  if (DemoMode()) return true;
  return (status[0] & 0x02) != 0;
}

// For callers that already hold the lock, so that a register write and the request after it form
// one uninterrupted sequence. The result of the write request is not looked at; the
// acknowledgement decides.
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
  // EEPROM addresses are read by a request of their own. 0x52 counts as an EEPROM only when the
  // controller reports an Ostrel.
  const bool eeprom = device == 0x51 || (device == 0x52 && mController != nullptr && mController->IsOstrelPresent());
  char byte = 0;
  bool ok = Request(eeprom ? 0xB2 : 0xB0, kIn, reg, device, 1, &byte);
  // On failure the caller's byte keeps its old value, so the return value must be checked before
  // it is used.
  if (ok) *value = static_cast<unsigned char>(byte);
  return ok;
}

bool DeviceUSB::IsEepromDevice(unsigned char device) {
  return device == 0x51 || (device >= 0x68 && device <= 0x6F) ||
         (device == 0x52 && mController != nullptr && mController->IsOstrelPresent());
}

// Which addresses are large EEPROMs depends on the camera model, so the same address can lead to
// different requests on two cameras. Callers test this first and try the other kinds only when it
// is false. Without a controller the answer is no.
bool DeviceUSB::IsLargeEepromDevice(unsigned char device) {
  if (mController == nullptr) return false;
  if ((device == 0x52 || device == 0x53 || device == 0x56 || device == 0x57) && mController->IsFalcorUltraPresent())
    return true;
  return device == 0x54 && mController->IsCarrowXLPresent();
}

// Picks the request by the kind of device, moves the leading address bytes into the request's
// value and sends the rest in pieces of up to 4096 bytes. For a large EEPROM, 10002 bytes starting
// with 0x01 0x00 become pieces of 4096, 4096 and 1808 at 0x0100, 0x1100 and 0x2100.
unsigned int DeviceUSB::I2CBurstWrite(unsigned char device, int length, const unsigned char* data) {
  if (length < 1 || data == nullptr) return STATUS_I2C_TRANSFER_FAILED;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  const bool large = IsLargeEepromDevice(device);
  const bool eeprom = !large && IsEepromDevice(device);
  const bool paged = !large && !eeprom && device == 0x53;
  // The address bytes the EEPROM requests carry in the value are not sent.
  int skip = eeprom ? 1 : (large || paged) ? 2 : 0;
  // A block shorter than its address bytes must not make the remaining length wrap round: one byte
  // for a large EEPROM skips 1, not 2, and leaves 0.
  skip = std::min(skip, length);
  uint16_t value = 0;
  if (eeprom) value = data[0];
  // The address comes high byte first: 0x12 then 0x34 gives 0x1234.
  if ((large || paged) && length >= 2) value = static_cast<uint16_t>(data[0] * 256 + data[1]);
  const uint8_t request = large ? 0xB3 : (eeprom || paged) ? 0xB2 : 0xB1;
  const unsigned char* next = data + skip;
  unsigned int remaining = static_cast<unsigned int>(length - skip);
  bool acknowledged = false;
  unsigned int chunk = 0;
  // The loop runs at least once, so a block made of address bytes alone still sends one request
  // with no data, followed by its status request.
  do {
    const unsigned int n = std::min(remaining, kChunk);
    if (chunk > 0) {
      if (large) value = static_cast<uint16_t>(value + kChunk);
      else if (eeprom || paged) value = static_cast<uint16_t>(chunk * kChunk);
      else value = 0;
    }
    if (request == 0xB1) value = 0;
    // The lock also covers mRequestData, the staging buffer shared with the other block transfers.
    std::memcpy(mRequestData.data(), next, n);
    Request(request, kOut, value, device, static_cast<unsigned short>(n), mRequestData.data());
    acknowledged = Acknowledged(false);
    next += n;
    remaining -= n;
    ++chunk;
  } while (remaining > 0);
  return acknowledged ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
}

// The buffer is input as well as output: for large and paged devices its first two bytes name the
// start address and are then overwritten by the data. A failed piece does not stop the loop; the
// later ones are still read and the result is false.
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
  // Without an external bus the write goes to the internal one. The lock is taken only after this,
  // because the availability check and I2CWrite each take it themselves.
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
  // The same 16-bit limit as for external writes; the data goes straight into the caller's buffer,
  // so no staging copy is needed here.
  if (length > 0xFFFF) return false;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  return Request(0xD1, kIn, 0, device, static_cast<unsigned short>(length), reinterpret_cast<char*>(data));
}

// ---------------------------------------------------------------------------
// Engine FPGA control

void DeviceUSB::StopUSBEngine() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 0); }

void DeviceUSB::StartUSBEngine() {
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 1);
  // Gives the engine's clock a moment to run before the caller's next access.
  KelvoUtility::SleepMilliseconds(1);
}

void DeviceUSB::FlushLargeFIFO() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, 4); }

void DeviceUSB::ReleaseFIFO() { I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, 5); }

void DeviceUSB::FlushSmallFIFO() {
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  // This flush is a vendor request without data, not a register write, so no acknowledgement is
  // asked for.
  Request(0xB4, kOut, 0x80, 0x70, 0, nullptr);
}

void DeviceUSB::ForcePacketEnd() {
  // FX3 cameras end the packet by an engine register, the others by a vendor request; the product
  // number stored at opening decides.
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
  // With metadata off nothing is sent, since the second write would switch it on.
  if (gblThreadDetails[mCameraIndex].metaDataOn == 0) return;
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  char first[2] = {static_cast<char>(Ti2cAddress::MetaData), static_cast<char>(0x81)};
  // Both writes go out under one lock so nothing comes between them. The last value, 0x01, is what
  // SetMetaData writes for on, so metadata stays enabled after the reset.
  Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, 2, first);
  char second[2] = {static_cast<char>(Ti2cAddress::MetaData), 0x01};
  Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, 2, second);
}

bool DeviceUSB::IsFIFOFull() {
  // Cameras without the event answer false without any bus traffic, and so does a failed read:
  // true means that the flag was really seen.
  if (mController == nullptr || !mController->IsFIFOFullEventSupported()) return false;
  unsigned char flags = 0;
  return I2CRead(Ti2cAddress::EngineFPGA, Ti2cAddress::GeneralAlarmFlags, &flags) && (flags & 1) != 0;
}

// The order matters: the engine stops first so that no new data enters, a forced packet end comes
// before the FIFOs are emptied, and the large FIFO is released from its flush before the engine
// starts again.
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
    // Written before each piece, not just once, and through the locked variant because the lock is
    // already held for the whole transfer.
    I2CWriteLocked(Ti2cAddress::EngineFPGA, Ti2cAddress::Latch27IICMode, 0);
    const size_t n = std::min<size_t>(size - sent, kTransferWords);
    if (!Request(0xB1, kOut, 0, Ti2cAddress::EngineFPGA, static_cast<unsigned short>(n), mRequestData.data() + sent))
      break;
    sent += n;
  }
  return 0;
}

// Reads through the same latch register as Download, in pieces of at most kTransferWords. A failed
// piece ends the loop with the rest of the caller's buffer untouched, and the return value is 0
// either way.
int DeviceUSB::ReadBack(int length, char* out) {
  if (out == nullptr || length <= 0) return 0;
  StartUSBEngine();
  // Both engine calls take the lock themselves, so they come before it is taken here.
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
  // The locals start at 0 and any output pointer may be null; a failed query therefore shows as
  // zeros, not as an error status.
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
  // Without a camera manager the count is 0, not an error.
  unsigned int n = TUSBCameraManager::Instance() ? TUSBCameraManager::Instance()->GetCount() : 0;
  KELVO_LOG(KelvoLog::verbose, "Number of USB devices: %u", n);
  if (count) *count = static_cast<int>(n);
  return STATUS_SUCCESS;
}

bool DeviceUSB::GetPipes() {
  int pipes = 0;
  unsigned int result = CypressLibUsbDirect::Instance()->GetPipeInfo(mHandle, &pipes);
  // A successful query that finds no pipes still counts as not usable.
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
  // Opening goes through a local handle, so a failed attempt leaves mHandle as it was. The
  // position is looked up again because the bus list may have changed since construction.
  KelvoUSBHandle handle = -1;
  if (CypressLibUsbDirect::Instance()->OpenUSBDevice(CameraPosition(mCameraIndex), &handle) == STATUS_SUCCESS)
    mHandle = handle;
}

void DeviceUSB::CloseDeviceHandle() {
  KELVO_LOG(KelvoLog::verbose, "Closing device: %d", mHandle);
  CypressLibUsbDirect::Instance()->CloseUSBDevice(mHandle);
}

// Reads the six-byte block and hands out its first three bytes; IsExternalI2CBusAvailable takes
// byte 4 of the same block. On failure the outputs are 0 and the status is an error.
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
  // Firmware release 1 is not asked and counts as having no external bus. For other releases byte
  // 4 of the block answers, and a failed request gives 0 with an error status, so a caller can
  // tell "absent" from "unknown".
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
    // Sends the value and index the previous request left in the record, so they are read under
    // the lock as well.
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

// Bits 0 and 1 of the mask switch two reports by one request each. A record entry changes only
// after its request succeeded; if the second fails, the first switch stays in effect and recorded.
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
  // Event cameras are answered from the status kept in the slot's record, without a request. Its
  // low byte maps 1 to 1, 2 to 0 and 3 to 2; other values give 0 with an error.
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
    // Fire state 4 reports 0 and every other state 1; when the query fails, the caller's value
    // stays unchanged.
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
  // Each counter is two bytes, high byte first, and the second one lies ahead of the first in the
  // block: bytes 1 and 2 holding 1 and 4 give second = 260. Bytes 0 and 3 are not used.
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
  // A failed request hands out 6 together with the error status, so the flags mean something only
  // when the call succeeded.
  if (flags) *flags = ok ? static_cast<unsigned char>(byte) : 6;
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

bool DeviceUSB::GetPhosphorWarning() { return mPhosphorWarning; }
bool DeviceUSB::GetTECWarning() { return mTECWarning; }
bool DeviceUSB::GetFrontEndWarning() { return mFrontEndWarning; }

unsigned int DeviceUSB::SetAutoCooling(bool on, float temperature) {
  if (mController == nullptr || !mController->IsPellanType()) return STATUS_SUCCESS;
  // The code falls by one for each 0.649 degrees of rise and is cut to a whole number: -10 gives
  // 36.54 / 0.649 = 56.3, so 56. GetAutoCooling turns 56 back into about -9.8, so a value read
  // back can differ from the one set by up to one step.
  const int code = static_cast<int>((static_cast<double>(temperature) - 26.54) / -0.649);
  char data[2] = {static_cast<char>(on ? 1 : 0), static_cast<char>(code & 0xFF)};
  KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
  // Switching off sends the on/off byte alone; the temperature code goes along only when switching
  // on.
  return Request(0xC6, kOut, 0xA0, 0, on ? 2 : 1, data) ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::GetAutoCooling(bool& on, float& temperature) {
  // On other camera types both outputs stay untouched although the call succeeds, so the caller
  // must initialise them.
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
// Settings for the next acquisition

unsigned int DeviceUSB::SetScanParameters(const int* words, unsigned int bytes) {
  // The highest word used is words[6], so at least seven ints must be there. A shorter block is
  // ignored and still answered with success.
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
  // The flag is stored before the register is written and stays even if the write fails;
  // ResetMetaData goes by the flag.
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
  // The third word marks whether a target is set: it is 0 for -999 and 1 for any other value.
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

// Sizes count ints, not bytes. Earlier buffers are dropped first, so pointers handed out by the
// getters before this call are no longer valid. Only an empty data buffer is an error; live and
// buffer may be 0, and their getters then answer null.
unsigned int DeviceUSB::AllocateKernelStorage(unsigned int data, unsigned int live, unsigned int buffer, unsigned int) {
  FreeKernelStorage();
  mKernelData.assign(data, 0);
  mKernelLive.assign(live, 0);
  mKernelBuffer.assign(buffer, 0);
  // The slot's global pointer follows the data buffer, and replaces one set earlier by
  // SetDataPointer.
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
// Bulk transfers

bool DeviceUSB::BulkTransferIn(int, char* data, unsigned int length, unsigned int* received, unsigned int endpoint) {
  if (mCommunicationLost) {
    // The pause keeps a caller that retries in a loop from spinning while the camera is gone. The
    // received count is not written on this path.
    KelvoUtility::SleepMilliseconds(kLostBulkWaitMs);
    return false;
  }
  CypressLibUsbDirect* devices = CypressLibUsbDirect::Instance();
  const unsigned int timeOut = BulkTimeOut();
  KELVO_LOG(KelvoLog::verbose, "Setting bulk-in timeout: %d, %u", mHandle, timeOut);
  // The time limit is set before every transfer, because it is worked out afresh and may have
  // changed since the last one.
  devices->SetTimeOut(mHandle, static_cast<int>(timeOut));
  KELVO_LOG(KelvoLog::verbose, "BulkTransferIn: %d, %u, %#x, %u", mHandle, length, endpoint, timeOut);
  unsigned int result = devices->BulkTransferIn(mHandle, data, static_cast<int>(length), received, endpoint);
  KELVO_LOG(KelvoLog::verbose, "Return: %u", result);
  // Only a transfer error leads to the reset check; other failures are simply returned.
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
  // 0x81 is endpoint 1 in the device-to-host direction. Success needs exactly one byte received,
  // so an empty transfer counts as failure and the caller's byte becomes 0.
  const bool ok = BulkTransferIn(0, &value, 1, &received, 0x81) && received == 1;
  *byte = static_cast<unsigned char>(value);
  return ok;
}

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
  // An empty path means that no acceptable file name could be formed; nothing is then sent and the
  // result stays USB_CANNOT_OPEN_HEX.
  if (!path.empty()) {
    if (IsFX3Device(product)) {
      result = loader.DownloadImage(path);
    } else {
      // Releases from 3 up to 0x7FFF are told to stop polling before the download; others get the
      // hex file straight away.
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
    // An interrupt byte is read after each bulk read; only the last result counts, so the frame is
    // accepted when its final piece was announced.
    announced = ReadInterruptByte(&byte);
  }
  int* out = data + static_cast<size_t>(image) * pixels;
  // An incomplete or unannounced frame zeroes the image, and any sum in it, while the status stays
  // a success. The frame counter does not move, so the next frame takes this one's place in the
  // accumulation.
  if (!announced || done < frame.size()) {
    std::fill(out, out + pixels, 0);
    return STATUS_SUCCESS;
  }
  // The first frame of an accumulation replaces the old contents, the following ones add to them.
  // With 3 accumulations, frames 0, 3 and 6 store and the others add. The maximum with 1 avoids a
  // division by zero before any accumulation count is set.
  const bool begins = mFramesReceived % std::max(1, gblThreadDetails[mCameraIndex].accumulations.load()) == 0;
  for (unsigned int i = 0; i < pixels; ++i) {
    // Pixels arrive high byte first: 0x12 then 0x34 becomes 0x1234, or 4660.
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
  // snprintf cuts a long stem to the field's size and still terminates it; a null stem leaves the
  // empty one set above.
  if (stem != nullptr) std::snprintf(spool.stem, sizeof(spool.stem), "%s", stem);
  spool.imagesSaved = 0;
  spool.overflow = 0;
  // The pixel type is decided now from the accumulation count in the record, so SetScanParameters
  // has to come before this call for method 1.
  if (method == 0 || (method == 1 && gblThreadDetails[mCameraIndex].accumulations > 1)) spool.pixelType = 1;
  else spool.pixelType = 0;
  return STATUS_SUCCESS;
}

unsigned int DeviceUSB::GetSpoolProgress(int* images) {
  if (images) *images = static_cast<int>(gblSpool[mCameraIndex].imagesSaved);
  return STATUS_SUCCESS;
}

int DeviceUSB::VerifyRPDFile(char* file) {
  // 1024 pages of 512 bytes make 524288; a file with fewer bytes fails before the camera is asked
  // for anything.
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
      // Each page is asked for by a request and then read from the bulk endpoint. The index
      // advances by 2 for each page, so page 3 is asked for with 6. The lock covers only the
      // request, and the first failed, short or differing page ends the check.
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
      // The buffer is made large enough for the biggest file and then cut to the bytes really
      // read; anything beyond 10 MB is not read.
      image.resize(std::fread(image.data(), 1, image.size(), f));
      std::fclose(f);
    }
  }
  int id = 0;
  GetEEPROMID(&id);
  // The wait after an erase is a fixed number of seconds, chosen by the EEPROM's id: 120 for id
  // 22, otherwise 22. A failed id query gives 0 and so the shorter wait.
  const int eraseWaits = id == 22 ? 120 : 22;
  bool ok = true;
  for (int erase = 0; erase < (mOstrel[mCameraIndex] ? 2 : 1); ++erase) {
    {
      KelvoUtility::TAutoKelvoCriticalSection lock(mRequestLock);
      // The request stands before "&& ok" so that it is sent even after an earlier failure, while
      // ok still remembers that failure.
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
  // Data goes out only if every erase and start request succeeded; the closing request and the
  // waits below run in either case.
  if (ok) {
    for (size_t at = 0; at < image.size(); at += kBlock) {
      const size_t n = std::min(kBlock, image.size() - at);
      if (!BulkTransferOut(0, image.data() + at, static_cast<unsigned int>(n))) break;
      // Percent of the bytes sent so far: an image of 100000 bytes reports 32, 65, 98 and 100. An
      // empty image never enters the loop, so its size is never a divisor.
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
  // The pin is read at most twice, with about a second of progress reports after each read. A pin
  // that never reads 1 does not change the return value, which is 0.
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
    // The request code is fixed: this reads the single byte that tells whether a SuperSpeed reset
    // occurred, and writes it out only on success.
    ok = Request(USB_FX3_SS_RESET_OCCURRED, kIn, 0, 0, 1, &byte);
  }
  if (ok && value) *value = static_cast<unsigned char>(byte);
  return ok ? STATUS_SUCCESS : STATUS_GENERAL_ERROR;
}

unsigned int DeviceUSB::ClearFX3FIFO() {
  // Cameras without an FX3 chip have nothing to clear and succeed without a request, so callers
  // need not check the model first.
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
// The calls here that would read something succeed without writing their output, so a caller must
// initialise the variable it passes.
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
  // A constant answer; no driver is asked.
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
  // The answer is itself a status code, so it has to be compared with STATUS_SUCCESS and not read
  // as true or false.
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
