// The libusb-1.0 calls that the USB-I2C adapter library makes, served from a
// simulated bus. Each attached device behaves like the adapter's firmware:
// vendor request 0xF2 carries out one I2C transfer on a slave memory, with the
// slave address in the high byte of wValue and the memory address in wIndex.
// An attached USB-serial chip instead takes any vendor request (and logs it)
// and carries bytes to and from its peer over its two bulk endpoints.
#include "SimUsb.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kI2cRequest = 0xF2;
// The direction bit is the one difference between the two types: 0xC0 for in and 0x40 for out. The
// I2C path compares the whole byte, so a standard request or another recipient stalls there.
constexpr uint8_t kVendorIn = LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kVendorOut = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;

// Shared between the bus and the libusb_device objects made from it. An adapter detached by
// SimUsb_Reset therefore lives on, with its memories and injected errors, until the last device
// object that refers to it is deleted.
struct SimAdapter {
  // Position in Bus::attached at the time of attachment. Devices leave the bus together in
  // SimUsb_Reset, so the number stays equal to the list index, and numbering starts at 0 again
  // after a reset.
  int number = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int openError = 0;
  int transferError = 0;
  // Keyed by slave address; the vector's size is the limit that transfers to that slave are
  // checked against.
  std::map<uint8_t, std::vector<uint8_t>> slaves;
  bool serialChip = false;
  bool hasPeer = false;
  SimUsbSerialPeer peer{};
  // Grows with each accepted vendor request of a serial chip. Requests refused by an injected
  // error or for their type are not in it, though Bus::lastSetup still shows them.
  std::vector<SimUsbSetup> controlLog;
  unsigned int bulkInTimeout = 0;
  unsigned int bulkOutTimeout = 0;
};

constexpr uint8_t kSerialBulkIn = 0x81;
constexpr uint8_t kSerialBulkOut = 0x02;
// Counts the two status bytes, so one packet carries at most 62 bytes from the peer.
constexpr int kSerialPacket = 64;
constexpr uint8_t kSerialProductString = 2;
constexpr uint8_t kSerialSerialString = 3;

// State shared by the libusb calls and the SimUsb_ calls, guarded by lock. The four counters at
// the end follow objects held by the library under test; SimUsb_Reset leaves them alone so that
// later releases still balance.
struct Bus {
  std::mutex lock;
  std::vector<std::shared_ptr<SimAdapter>> attached;
  int listError = 0;
  // Tells "no control transfer yet" apart from a transfer whose set-up fields are all zero.
  bool haveSetup = false;
  SimUsbSetup lastSetup{};
  int transferCount = 0;
  int liveContexts = 0;
  int liveDevices = 0;
  int openHandles = 0;
  int claimedInterfaces = 0;
};

Bus& TheBus() {
  // Never destroyed: a library under test may still release objects from its
  // own unload hook after this object's destructor would have run.
  static Bus* bus = new Bus;
  return *bus;
}

// The caller holds the bus lock. An unknown or negative number gives null.
std::shared_ptr<SimAdapter> FindAttached(Bus& bus, int device) {
  for (const auto& a : bus.attached)
    if (a->number == device) return a;
  return nullptr;
}

// The pointer refers into the adapter's map, so it is to be used while the bus lock is held:
// SimUsb_AddSlave may resize the same memory.
std::vector<uint8_t>* FindSlave(SimAdapter& adapter, uint8_t address) {
  auto it = adapter.slaves.find(address);
  return it == adapter.slaves.end() ? nullptr : &it->second;
}

bool RangeFits(const std::vector<uint8_t>& memory, uint32_t offset, uint32_t length) {
  // Subtracting after the first check avoids the wrap that offset + length could have in 32 bits.
  // With 64 bytes, offset 62 and length 2 fit (2 <= 2), offset 63 and length 2 do not (2 > 1), and
  // offset 64 with length 0 still fits.
  return offset <= memory.size() && length <= memory.size() - offset;
}

// The bytes [offset, offset + length) of a slave memory, or null when the
// device, the slave or the range does not exist.
uint8_t* SlaveBytes(Bus& bus, int device, uint8_t address, uint32_t offset, uint32_t length) {
  // The bus lock must stay held for as long as the returned pointer is used, since a reset or a
  // new slave at the same address can free the memory behind it.
  auto adapter = FindAttached(bus, device);
  std::vector<uint8_t>* memory = adapter ? FindSlave(*adapter, address) : nullptr;
  if (memory == nullptr || !RangeFits(*memory, offset, length)) return nullptr;
  return memory->data() + offset;
}

// Runs f with the bus locked and returns its result by value; an f that returns nothing works too.
// The mutex is not recursive, so f must not call a libusb_ or SimUsb_ function that takes the lock
// again.
template <typename F>
auto WithBus(F&& f) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return f(bus);
}

}  // namespace

// libusb.h only declares this type and the two below, so they are defined here at global scope,
// outside the unnamed namespace, to be the same types that the API functions name.
struct libusb_context {
  int unused = 0;
};

// A fresh object is made for each entry of each device list, so two lists give different pointers
// for the same adapter. The count starts at 1 for the list's own reference and changes only under
// the bus lock.
struct libusb_device {
  std::shared_ptr<SimAdapter> adapter;
  int refs = 1;
};

// Owns one reference to its device, taken in libusb_open and given back in libusb_close. The
// claimed vector holds each interface number at most once.
struct libusb_device_handle {
  libusb_device* device = nullptr;
  std::vector<int> claimed;
};

namespace {

// For callers that already hold the bus lock; calling libusb_unref_device from there would lock
// the mutex twice. Deleting the device also drops its share of the adapter, which frees an adapter
// that has been detached.
void UnrefLocked(Bus& bus, libusb_device* dev) {
  if (dev == nullptr) return;
  if (--dev->refs == 0) {
    delete dev;
    --bus.liveDevices;
  }
}

}  // namespace

#pragma GCC visibility push(default)

extern "C" {

int libusb_init(libusb_context** ctx) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // A null ctx asks for the default context: no object is made, but the call is counted all the
  // same, and libusb_exit(nullptr) balances it.
  if (ctx != nullptr) {
    *ctx = new (std::nothrow) libusb_context;
    if (*ctx == nullptr) return LIBUSB_ERROR_NO_MEM;
  }
  // Counted after the allocation, so a failed init needs no matching exit.
  ++bus.liveContexts;
  return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* ctx) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  --bus.liveContexts;
  delete ctx;
}

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // On failure the caller's list pointer is left untouched, and there is nothing to free.
  if (bus.listError != 0) return bus.listError;
  const size_t count = bus.attached.size();
  // One slot more than there are devices, for the null that ends the list. Two devices give three
  // slots and a return value of 2; libusb_free_device_list depends on that null to know where to
  // stop.
  auto* devices = new (std::nothrow) libusb_device*[count + 1];
  if (devices == nullptr) return LIBUSB_ERROR_NO_MEM;
  for (size_t i = 0; i < count; ++i) {
    devices[i] = new libusb_device;
    devices[i]->adapter = bus.attached[i];
    ++bus.liveDevices;
  }
  devices[count] = nullptr;
  *list = devices;
  return static_cast<ssize_t>(count);
}

void libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (list == nullptr) return;
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // With unref_devices at 0 only the array goes, and the caller keeps the list's reference to each
  // device and has to drop it with libusb_unref_device.
  if (unref_devices != 0)
    for (libusb_device** d = list; *d != nullptr; ++d) UnrefLocked(bus, *d);
  delete[] list;
}

libusb_device* libusb_ref_device(libusb_device* dev) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  ++dev->refs;
  return dev;
}

void libusb_unref_device(libusb_device* dev) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  UnrefLocked(bus, dev);
}

// Reads without the bus lock: the ids and the chip kind are set before the adapter is attached and
// do not change afterwards.
int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  std::memset(desc, 0, sizeof(*desc));
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0200;
  desc->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
  desc->bMaxPacketSize0 = 64;
  desc->idVendor = dev->adapter->vendorId;
  desc->idProduct = dev->adapter->productId;
  desc->bNumConfigurations = 1;
  // The string indexes given here are the ones libusb_get_string_descriptor_ascii answers for a
  // serial chip. An I2C adapter keeps the zeros from the memset, which in USB means that it has no
  // such string.
  if (dev->adapter->serialChip) {
    desc->bcdDevice = 0x0600;
    desc->bDeviceClass = 0;
    desc->iProduct = kSerialProductString;
    desc->iSerialNumber = kSerialSerialString;
  }
  return LIBUSB_SUCCESS;
}

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // The injected error is returned before anything is allocated or counted, so a refused open
  // leaves no handle and no extra reference.
  if (dev->adapter->openError != 0) return dev->adapter->openError;
  auto* handle = new (std::nothrow) libusb_device_handle;
  if (handle == nullptr) return LIBUSB_ERROR_NO_MEM;
  handle->device = dev;
  // The handle's own reference lets the caller free the device list straight after opening.
  ++dev->refs;
  ++bus.openHandles;
  *dev_handle = handle;
  return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* dev_handle) {
  if (dev_handle == nullptr) return;
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // Closing drops the claims the handle still holds, as the real library does.
  bus.claimedInterfaces -= static_cast<int>(dev_handle->claimed.size());
  // The device is read from the handle, so this has to come before the handle is deleted.
  UnrefLocked(bus, dev_handle->device);
  --bus.openHandles;
  delete dev_handle;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  auto& claimed = dev_handle->claimed;
  // Claiming again through the same handle succeeds but is not counted twice, so one release is
  // enough. The check is per handle: two handles that claim the same interface count as two.
  if (std::find(claimed.begin(), claimed.end(), interface_number) == claimed.end()) {
    claimed.push_back(interface_number);
    ++bus.claimedInterfaces;
  }
  return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  auto& claimed = dev_handle->claimed;
  auto it = std::find(claimed.begin(), claimed.end(), interface_number);
  // An interface this handle has not claimed is refused and leaves the counter as it was.
  if (it == claimed.end()) return LIBUSB_ERROR_NOT_FOUND;
  claimed.erase(it);
  --bus.claimedInterfaces;
  return LIBUSB_SUCCESS;
}

int libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                            uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                            unsigned int timeout) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  SimAdapter& adapter = *dev_handle->device->adapter;
  // Recorded and counted before any check, so tests also see the transfers that are refused below.
  // The adapter is reached through the handle, which keeps working after SimUsb_Reset has detached
  // the device.
  bus.lastSetup = SimUsbSetup{request_type, bRequest, wValue, wIndex, wLength, timeout, adapter.number};
  bus.haveSetup = true;
  ++bus.transferCount;

  if (wLength > 0 && data == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (adapter.transferError != 0) return adapter.transferError;
  if (adapter.serialChip) {
    // A request type without the vendor bit 0x40 stalls and is not logged.
    if ((request_type & LIBUSB_REQUEST_TYPE_VENDOR) == 0) return LIBUSB_ERROR_PIPE;
    adapter.controlLog.push_back(bus.lastSetup);
    // Status reads (modem status, latency, EEPROM words) answer zeros.
    if ((request_type & LIBUSB_ENDPOINT_IN) != 0 && wLength > 0) std::memset(data, 0, wLength);
    return wLength;
  }
  // The firmware stalls what it does not understand and any transfer the slave
  // does not acknowledge (absent slave, address past its memory).
  if (bRequest != kI2cRequest || (request_type != kVendorIn && request_type != kVendorOut))
    return LIBUSB_ERROR_PIPE;
  // wValue 0x5000 selects slave 0x50; the low byte is not looked at.
  std::vector<uint8_t>* memory = FindSlave(adapter, static_cast<uint8_t>(wValue >> 8));
  // The range is checked as a whole before copying, so a transfer that runs past the end changes
  // nothing. A length of 0 on a present slave succeeds and returns 0.
  if (memory == nullptr || !RangeFits(*memory, wIndex, wLength)) return LIBUSB_ERROR_PIPE;
  if (wLength > 0) {
    if (request_type == kVendorIn)
      std::memcpy(data, memory->data() + wIndex, wLength);
    else
      std::memcpy(memory->data() + wIndex, data, wLength);
  }
  return wLength;
}

int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int timeout) {
  // Cleared first, so that the error returns below report 0 bytes.
  if (transferred != nullptr) *transferred = 0;
  if (length < 0 || (length > 0 && data == nullptr)) return LIBUSB_ERROR_INVALID_PARAM;
  std::shared_ptr<SimAdapter> adapter;
  SimUsbSerialPeer peer{};
  bool hasPeer = false;
  {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    adapter = dev_handle->device->adapter;
    if (!adapter->serialChip) return LIBUSB_ERROR_PIPE;
    // An injected error returns before the time-out is stored, so the recorded time-outs are those
    // of transfers that got past it.
    if (adapter->transferError != 0) return adapter->transferError;
    (endpoint == kSerialBulkOut ? adapter->bulkOutTimeout : adapter->bulkInTimeout) = timeout;
    // Copied under the lock for use after it is released. The copy holds the context pointer only;
    // what it points to must still be alive when the peer is called.
    peer = adapter->peer;
    hasPeer = adapter->hasPeer;
  }
  // The peer runs outside the bus lock: it may be a test's unit model that
  // calls back into the control side.
  if (endpoint == kSerialBulkOut) {
    if (hasPeer && peer.received != nullptr && length > 0)
      peer.received(peer.context, data, static_cast<uint32_t>(length));
    // A write is taken whole in one call, whatever its length, and reports success even when no
    // peer is there to receive it.
    if (transferred != nullptr) *transferred = length;
    return LIBUSB_SUCCESS;
  }
  if (endpoint != kSerialBulkIn) return LIBUSB_ERROR_PIPE;
  // One packet: the chip's two modem status bytes, then what the peer has.
  if (length < 2) return LIBUSB_ERROR_OVERFLOW;
  data[0] = 0x01;
  data[1] = 0x60;
  uint32_t payload = 0;
  // A 512-byte buffer gives min(512, 64) - 2 = 62 bytes of room. A 2-byte buffer gives 0, and the
  // peer is not asked.
  const int room = std::min(length, kSerialPacket) - 2;
  if (hasPeer && peer.send != nullptr && room > 0) {
    payload = peer.send(peer.context, data + 2, static_cast<uint32_t>(room));
    // Caps the count a peer reports, so that transferred cannot exceed the packet.
    payload = std::min<uint32_t>(payload, static_cast<uint32_t>(room));
  }
  // With 100 bytes waiting, successive full-size reads report 64, then 40, then 2: the status
  // bytes come even when there is no data.
  if (transferred != nullptr) *transferred = static_cast<int>(payload + 2);
  return LIBUSB_SUCCESS;
}

uint8_t libusb_get_bus_number(libusb_device*) { return 1; }

// One above the device number, because USB keeps address 0 for devices that have not been given
// one yet.
uint8_t libusb_get_device_address(libusb_device* dev) { return static_cast<uint8_t>(dev->adapter->number + 1); }

int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index, unsigned char* data,
                                       int length) {
  if (data == nullptr || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  const SimAdapter& adapter = *dev_handle->device->adapter;
  char text[32];
  if (adapter.serialChip && desc_index == kSerialProductString)
    std::snprintf(text, sizeof text, "USB serial unit");
  else if (adapter.serialChip && desc_index == kSerialSerialString)
    std::snprintf(text, sizeof text, "SIM%04d", adapter.number);
  else
    return LIBUSB_ERROR_PIPE;
  // Leaves room for the terminator and cuts longer text. "SIM0001" into 4 bytes gives n = 3: "SIM"
  // and the null, with 3 returned, as the terminator is not counted.
  const int n = std::min<int>(static_cast<int>(std::strlen(text)), length - 1);
  std::memcpy(data, text, static_cast<size_t>(n));
  data[n] = 0;
  return n;
}

int libusb_get_configuration(libusb_device_handle*, int* config) {
  *config = 1;
  return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }

// One configuration without interface details: callers that look for the
// endpoints' packet size fall back on their default.
int libusb_get_config_descriptor(libusb_device*, uint8_t config_index, struct libusb_config_descriptor** config) {
  // Index 0 is the sole configuration, in step with bNumConfigurations in the device descriptor
  // and the value 1 that libusb_get_configuration reports.
  if (config_index != 0) return LIBUSB_ERROR_NOT_FOUND;
  // The braces zero the rest, so the interface count is 0 and the pointers are null. Nothing
  // nested is allocated, which is why libusb_free_config_descriptor can do with a single delete.
  auto* descriptor = new (std::nothrow) libusb_config_descriptor{};
  if (descriptor == nullptr) return LIBUSB_ERROR_NO_MEM;
  descriptor->bLength = LIBUSB_DT_CONFIG_SIZE;
  descriptor->bDescriptorType = LIBUSB_DT_CONFIG;
  descriptor->bConfigurationValue = 1;
  *config = descriptor;
  return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* config) { delete config; }

// In libusb this code means that no kernel driver was attached, so there was nothing to detach.
int libusb_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }

// Asynchronous transfers are not simulated; callers get a clear refusal.
struct libusb_transfer* libusb_alloc_transfer(int) { return nullptr; }
void libusb_free_transfer(struct libusb_transfer*) {}
int libusb_submit_transfer(struct libusb_transfer*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
int libusb_cancel_transfer(struct libusb_transfer*) { return LIBUSB_ERROR_NOT_SUPPORTED; }
// Returns at once without waiting for the time-out, as no transfer can be pending.
int libusb_handle_events_timeout(libusb_context*, struct timeval*) { return LIBUSB_SUCCESS; }
int libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*) { return LIBUSB_SUCCESS; }

// The calls by which tests set up and inspect the simulated bus.

void SimUsb_Reset(void) {
  // The live-object counters are deliberately not in this list: handles and devices from before
  // the reset are still released later, and zeroing the counters would drive them negative.
  WithBus([](Bus& bus) {
    bus.attached.clear();
    bus.listError = 0;
    bus.haveSetup = false;
    bus.lastSetup = SimUsbSetup{};
    bus.transferCount = 0;
  });
}

int SimUsb_AttachDevice(uint16_t vendorId, uint16_t productId) {
  return WithBus([&](Bus& bus) {
    auto adapter = std::make_shared<SimAdapter>();
    // Taken before the push, so the first device gets 0.
    adapter->number = static_cast<int>(bus.attached.size());
    adapter->vendorId = vendorId;
    adapter->productId = productId;
    bus.attached.push_back(adapter);
    return adapter->number;
  });
}

int SimUsb_AttachSerialChip(uint16_t vendorId, uint16_t productId, const SimUsbSerialPeer* peer) {
  return WithBus([&](Bus& bus) {
    auto adapter = std::make_shared<SimAdapter>();
    adapter->number = static_cast<int>(bus.attached.size());
    adapter->vendorId = vendorId;
    adapter->productId = productId;
    adapter->serialChip = true;
    if (peer != nullptr) {
      // The structure is copied, so the caller's own may go away after this call, unlike the
      // object its context points to.
      adapter->peer = *peer;
      adapter->hasPeer = true;
    }
    bus.attached.push_back(adapter);
    return adapter->number;
  });
}

int SimUsb_SerialControlLog(int device, SimUsbSetup* out, int max) {
  return WithBus([&](Bus& bus) {
    auto adapter = FindAttached(bus, device);
    if (!adapter) return -1;
    const int count = static_cast<int>(adapter->controlLog.size());
    // A null out or a max of 0 copies nothing, yet the full count is returned, so a caller can ask
    // for the size first.
    for (int i = 0; i < count && i < max && out != nullptr; ++i) out[i] = adapter->controlLog[static_cast<size_t>(i)];
    return count;
  });
}

int SimUsb_SerialBulkTimeouts(int device, unsigned int* in, unsigned int* out) {
  return WithBus([&](Bus& bus) {
    auto adapter = FindAttached(bus, device);
    if (!adapter) return -1;
    if (in != nullptr) *in = adapter->bulkInTimeout;
    if (out != nullptr) *out = adapter->bulkOutTimeout;
    return 0;
  });
}

int SimUsb_AddSlave(int device, uint8_t address, uint32_t size) {
  return WithBus([&](Bus& bus) {
    auto adapter = FindAttached(bus, device);
    if (!adapter) return -1;
    // Adding a slave at an address already in use replaces its memory with zeros of the new size.
    adapter->slaves[address].assign(size, 0);
    return 0;
  });
}

int SimUsb_PeekSlave(int device, uint8_t address, uint32_t offset, uint8_t* out, uint32_t length) {
  return WithBus([&](Bus& bus) {
    uint8_t* bytes = SlaveBytes(bus, device, address, offset, length);
    // The range is checked before the copy, so on -1 the out buffer is untouched.
    if (bytes == nullptr) return -1;
    if (length > 0) std::memcpy(out, bytes, length);
    return 0;
  });
}

int SimUsb_PokeSlave(int device, uint8_t address, uint32_t offset, const uint8_t* in, uint32_t length) {
  return WithBus([&](Bus& bus) {
    uint8_t* bytes = SlaveBytes(bus, device, address, offset, length);
    if (bytes == nullptr) return -1;
    if (length > 0) std::memcpy(bytes, in, length);
    return 0;
  });
}

void SimUsb_SetListError(int error) {
  WithBus([&](Bus& bus) { bus.listError = error; });
}

void SimUsb_SetOpenError(int device, int error) {
  WithBus([&](Bus& bus) {
    // An unknown device is ignored without notice. The error is read at each open, so handles
    // opened earlier are not affected.
    if (auto adapter = FindAttached(bus, device)) adapter->openError = error;
  });
}

void SimUsb_SetTransferError(int device, int error) {
  WithBus([&](Bus& bus) {
    // Looked up on every transfer, so it also hits handles that are already open.
    if (auto adapter = FindAttached(bus, device)) adapter->transferError = error;
  });
}

int SimUsb_LastSetup(SimUsbSetup* out) {
  return WithBus([&](Bus& bus) {
    // Leaves *out as it was when there has been no control transfer since the last reset.
    if (!bus.haveSetup) return -1;
    *out = bus.lastSetup;
    return 0;
  });
}

int SimUsb_TransferCount(void) {
  // Counts control transfers, the refused ones included; bulk transfers do not add to it.
  return WithBus([](Bus& bus) { return bus.transferCount; });
}

int SimUsb_LiveContexts(void) {
  return WithBus([](Bus& bus) { return bus.liveContexts; });
}

int SimUsb_LiveDevices(void) {
  // Counts libusb_device objects, not attached devices: two attached devices count 0 until a list
  // is taken, and each further list adds two more.
  return WithBus([](Bus& bus) { return bus.liveDevices; });
}

int SimUsb_OpenHandles(void) {
  return WithBus([](Bus& bus) { return bus.openHandles; });
}

int SimUsb_ClaimedInterfaces(void) {
  return WithBus([](Bus& bus) { return bus.claimedInterfaces; });
}

}  // extern "C"

#pragma GCC visibility pop
