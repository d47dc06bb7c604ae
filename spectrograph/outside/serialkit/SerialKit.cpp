// The serial kit on libftdi1. Devices are listed by the registered vendor
// and product pairs, in registration order and, within a pair, in the order
// libusb reports them; a listing is taken afresh by every call that needs
// one, so opening by position follows what is attached now.
#include "SerialKit.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>


namespace {

// Wraps libftdi1 calls in a C interface built on opaque handles. Registered pairs decide what a
// listing contains, so FT_SetVIDPID has to come first; without pairs a listing succeeds with no
// devices. FT_CreateDeviceInfoList stores a snapshot that FT_GetDeviceInfoList copies out, while
// FT_Open takes its own listing and keeps that listing's context as the chip of a new KitHandle.
// Calls on a handle first look it up among the open ones, until FT_Close removes and frees it. One
// mutex guards the pairs, the snapshot and the set of handles.
struct KitHandle {
  ftdi_context* chip;
  // The caller's own figure, not the clamped one given to libusb: FT_Read measures against it, so
  // 0 ends a read at the first empty answer.
  uint32_t readMs;
  uint32_t writeMs;
};

constexpr uint32_t kDefaultTimeoutMs = 1000;

// The kit is a platform library of its own: it waits on the system's steady
// clock, as a vendor's kit would, not on the spectrograph library's time.
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Keeps the time-out within 1 to 0x7FFFFFFF. libusb takes 0 as no time limit, and a larger value
// would turn negative as an int; so 0 becomes 1 and 0xFFFFFFFF becomes 0x7FFFFFFF.
int UsbTimeout(uint32_t ms) { return static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(ms, 1), 0x7FFFFFFF)); }

// Taken by the exported calls. The helpers above them expect it held and must not take it
// themselves, since std::mutex does not allow a second lock by the same thread.
std::mutex gMutex;
std::vector<std::pair<uint16_t, uint16_t>> gPairs;
// Replaced only after a listing succeeded; a failed one leaves the earlier snapshot in place.
std::vector<FT_DEVICE_LIST_INFO_NODE> gSnapshot;
std::set<KitHandle*> gHandles;

void Release(std::vector<libusb_device*>& devices) {
  for (libusb_device* device : devices) libusb_unref_device(device);
  devices.clear();
}

// The attached devices of the registered pairs; each is referenced and must
// be released with libusb_unref_device. False when the bus cannot be listed.
bool ListDevices(ftdi_context* chip, std::vector<libusb_device*>& devices) {
  for (const auto& pair : gPairs) {
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(chip, &list, pair.first, pair.second) < 0) {
      // Drops what earlier pairs contributed, so a failure leaves the caller with an empty vector.
      Release(devices);
      return false;
    }
    for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next) {
      if (std::find(devices.begin(), devices.end(), entry->dev) != devices.end()) continue;
      // Takes a reference of our own, because ftdi_list_free gives up those held by the list.
      devices.push_back(libusb_ref_device(entry->dev));
    }
    ftdi_list_free(&list);
  }
  return true;
}

// A listing on a context of its own, which the caller frees with the
// devices once done.
FT_STATUS NewListing(ftdi_context*& chip, std::vector<libusb_device*>& devices) {
  // The devices belong to this context's libusb session, so callers release them before they free
  // the context. After a failure chip is null and nothing is left to free.
  chip = ftdi_new();
  if (chip == nullptr) return SERIALKIT_INSUFFICIENT_RESOURCES;
  if (!ListDevices(chip, devices)) {
    ftdi_free(chip);
    chip = nullptr;
    return SERIALKIT_IO_ERROR;
  }
  return SERIALKIT_OK;
}

KitHandle* Lookup(FT_HANDLE handle) {
  // The cast pointer is only compared with the set, not followed, so a closed, foreign or null
  // handle yields null.
  auto* kit = static_cast<KitHandle*>(handle);
  return gHandles.count(kit) != 0 ? kit : nullptr;
}

// At most size - 1 characters, the rest of out zeroed, terminator included.
void CopyText(char* out, size_t size, const char* text) {
  // size must be at least 1, or size - 1 would wrap. With size 16 and a text of 20 characters, 15
  // are copied and one zero follows.
  const size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  std::memset(out + length, 0, size - length);
}

}  // namespace

#pragma GCC visibility push(default)

extern "C" {

FT_STATUS FT_SetVIDPID(uint32_t vendor, uint32_t product) {
  // Checked before the narrowing below, which would otherwise turn 0x10001 into 1. Product 0 is
  // accepted, vendor 0 is not.
  if (vendor == 0 || vendor > 0xFFFF || product > 0xFFFF) return SERIALKIT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gMutex);
  const auto pair = std::make_pair(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product));
  // A repeated pair keeps its first place and still reports success, so positions do not shift.
  if (std::find(gPairs.begin(), gPairs.end(), pair) == gPairs.end()) gPairs.push_back(pair);
  return SERIALKIT_OK;
}

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
  if (count == nullptr) return SERIALKIT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gMutex);
  ftdi_context* chip = nullptr;
  std::vector<libusb_device*> devices;
  const FT_STATUS listed = NewListing(chip, devices);
  if (listed != SERIALKIT_OK) return listed;
  gSnapshot.clear();
  for (libusb_device* device : devices) {
    FT_DEVICE_LIST_INFO_NODE node{};
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0)
      node.id = static_cast<uint32_t>(descriptor.idVendor) << 16 | descriptor.idProduct;
    // Bus 1 with address 5 gives 0x0105.
    node.location = static_cast<uint32_t>(libusb_get_bus_number(device)) << 8 | libusb_get_device_address(device);
    char description[64] = "";
    char serial[16] = "";
    // The strings need the device opened; a device in use keeps them empty.
    if (ftdi_usb_get_strings(chip, device, nullptr, 0, description, sizeof description, serial, sizeof serial) == 0) {
      CopyText(node.description, sizeof node.description, description);
      CopyText(node.serialNumber, sizeof node.serialNumber, serial);
    }
    gSnapshot.push_back(node);
  }
  Release(devices);
  ftdi_free(chip);
  *count = static_cast<uint32_t>(gSnapshot.size());
  return SERIALKIT_OK;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
  if (nodes == nullptr || count == nullptr) return SERIALKIT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gMutex);
  // The caller's room limits the copy: with space for 2 nodes and 3 in the snapshot, the first 2
  // are copied. Before any snapshot was taken the result is 0.
  const uint32_t filled = std::min<uint32_t>(*count, static_cast<uint32_t>(gSnapshot.size()));
  std::copy(gSnapshot.begin(), gSnapshot.begin() + filled, nodes);
  *count = filled;
  return SERIALKIT_OK;
}

FT_STATUS FT_ListDevices(void* first, void* /*second*/, uint32_t flags) {
  // The whole value is compared, so the flag combined with any other bit is refused too.
  if (flags != SERIALKIT_LIST_NUMBER_ONLY) return SERIALKIT_NOT_SUPPORTED;
  if (first == nullptr) return SERIALKIT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gMutex);
  ftdi_context* chip = nullptr;
  std::vector<libusb_device*> devices;
  const FT_STATUS listed = NewListing(chip, devices);
  if (listed != SERIALKIT_OK) return listed;
  const uint32_t number = static_cast<uint32_t>(devices.size());
  Release(devices);
  ftdi_free(chip);
  // Copied bytewise because a void pointer promises no alignment for uint32_t.
  std::memcpy(first, &number, sizeof number);
  return SERIALKIT_OK;
}

FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
  if (handle == nullptr) return SERIALKIT_INVALID_PARAMETER;
  *handle = nullptr;
  if (index < 0) return SERIALKIT_DEVICE_NOT_FOUND;
  std::lock_guard<std::mutex> lock(gMutex);
  ftdi_context* chip = nullptr;
  std::vector<libusb_device*> devices;
  FT_STATUS status = NewListing(chip, devices);
  if (status != SERIALKIT_OK) return status;
  status = SERIALKIT_DEVICE_NOT_FOUND;
  if (static_cast<size_t>(index) < devices.size()) {
    // Set before opening, as libftdi already sends control transfers while it opens the device.
    chip->usb_read_timeout = UsbTimeout(kDefaultTimeoutMs);
    chip->usb_write_timeout = UsbTimeout(kDefaultTimeoutMs);
    status = ftdi_usb_open_dev(chip, devices[index]) == 0 ? SERIALKIT_OK : SERIALKIT_DEVICE_NOT_OPENED;
  }
  // An opened device stays valid, since libusb holds its own reference for the open handle.
  Release(devices);
  if (status != SERIALKIT_OK) {
    ftdi_free(chip);
    return status;
  }
  auto* kit = new KitHandle{chip, kDefaultTimeoutMs, kDefaultTimeoutMs};
  gHandles.insert(kit);
  *handle = kit;
  return SERIALKIT_OK;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  std::lock_guard<std::mutex> lock(gMutex);
  KitHandle* kit = Lookup(handle);
  if (kit == nullptr) return SERIALKIT_INVALID_HANDLE;
  // Out of the set before the memory goes, so a second close finds no handle.
  gHandles.erase(kit);
  ftdi_usb_close(kit->chip);
  ftdi_free(kit->chip);
  delete kit;
  return SERIALKIT_OK;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  if (received == nullptr || (buffer == nullptr && count != 0)) return SERIALKIT_INVALID_PARAMETER;
  *received = 0;
  KitHandle* kit;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    kit = Lookup(handle);
  }
  if (kit == nullptr) return SERIALKIT_INVALID_HANDLE;
  auto* out = static_cast<unsigned char*>(buffer);
  // The chip answers every bulk read at once (with its status bytes only when
  // it has nothing), so the time-out is the kit's to keep.
  const uint64_t start = NowMs();
  while (*received < count) {
    // Asks for at most 65536 bytes at a time, which keeps the cast to int in range.
    const uint32_t wanted = std::min<uint32_t>(count - *received, 0x10000);
    const int got = ftdi_read_data(kit->chip, out + *received, static_cast<int>(wanted));
    if (got < 0) return SERIALKIT_IO_ERROR;
    *received += static_cast<uint32_t>(got);
    if (got > 0) continue;
    // Checked only after an empty read, and arriving data does not restart the count. With readMs
    // 1000 and 5 of 8 bytes in by 900 ms, the first empty read at 1000 ms or later ends the call
    // with 5 received.
    if (NowMs() - start >= kit->readMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return SERIALKIT_OK;
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written) {
  if (written == nullptr || (buffer == nullptr && count != 0) || count > 0x7FFFFFFFu) return SERIALKIT_INVALID_PARAMETER;
  *written = 0;
  KitHandle* kit;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    kit = Lookup(handle);
  }
  if (kit == nullptr) return SERIALKIT_INVALID_HANDLE;
  const int sent = ftdi_write_data(kit->chip, static_cast<const unsigned char*>(buffer), static_cast<int>(count));
  // After an error written stays 0, even if libftdi had already sent part of the data.
  if (sent < 0) return SERIALKIT_IO_ERROR;
  *written = static_cast<uint32_t>(sent);
  return SERIALKIT_OK;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  std::lock_guard<std::mutex> lock(gMutex);
  KitHandle* kit = Lookup(handle);
  if (kit == nullptr) return SERIALKIT_INVALID_HANDLE;
  kit->readMs = readMs;
  kit->writeMs = writeMs;
  kit->chip->usb_read_timeout = UsbTimeout(readMs);
  kit->chip->usb_write_timeout = UsbTimeout(writeMs);
  return SERIALKIT_OK;
}

FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) {
  // Mask 12 purges both directions and mask 1 is refused; mask 0 only checks the handle.
  if ((mask & ~(SERIALKIT_PURGE_RECEIVE | SERIALKIT_PURGE_TRANSMIT)) != 0) return SERIALKIT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(gMutex);
  KitHandle* kit = Lookup(handle);
  if (kit == nullptr) return SERIALKIT_INVALID_HANDLE;
  if ((mask & SERIALKIT_PURGE_RECEIVE) != 0 && ftdi_tciflush(kit->chip) < 0) return SERIALKIT_IO_ERROR;
  if ((mask & SERIALKIT_PURGE_TRANSMIT) != 0 && ftdi_tcoflush(kit->chip) < 0) return SERIALKIT_IO_ERROR;
  return SERIALKIT_OK;
}

}  // extern "C"

#pragma GCC visibility pop
