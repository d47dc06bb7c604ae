// The libusb-1.0 calls that the USB-I2C adapter library makes, served from a
// simulated bus. Each attached device behaves like the adapter's firmware:
// vendor request 0xF2 carries out one I2C transfer on a slave memory, with the
// slave address in the high byte of wValue and the memory address in wIndex.
#include "SimUsb.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kI2cRequest = 0xF2;
constexpr uint8_t kVendorIn = LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kVendorOut = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;

struct SimAdapter {
  int number = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int openError = 0;
  int transferError = 0;
  std::map<uint8_t, std::vector<uint8_t>> slaves;
};

struct Bus {
  std::mutex lock;
  std::vector<std::shared_ptr<SimAdapter>> attached;
  int listError = 0;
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

std::shared_ptr<SimAdapter> FindAttached(Bus& bus, int device) {
  for (const auto& a : bus.attached)
    if (a->number == device) return a;
  return nullptr;
}

std::vector<uint8_t>* FindSlave(SimAdapter& adapter, uint8_t address) {
  auto it = adapter.slaves.find(address);
  return it == adapter.slaves.end() ? nullptr : &it->second;
}

bool RangeFits(const std::vector<uint8_t>& memory, uint32_t offset, uint32_t length) {
  return offset <= memory.size() && length <= memory.size() - offset;
}

// The bytes [offset, offset + length) of a slave memory, or null when the
// device, the slave or the range does not exist.
uint8_t* SlaveBytes(Bus& bus, int device, uint8_t address, uint32_t offset, uint32_t length) {
  auto adapter = FindAttached(bus, device);
  std::vector<uint8_t>* memory = adapter ? FindSlave(*adapter, address) : nullptr;
  if (memory == nullptr || !RangeFits(*memory, offset, length)) return nullptr;
  return memory->data() + offset;
}

template <typename F>
auto WithBus(F&& f) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return f(bus);
}

}  // namespace

struct libusb_context {
  int unused = 0;
};

struct libusb_device {
  std::shared_ptr<SimAdapter> adapter;
  int refs = 1;
};

struct libusb_device_handle {
  libusb_device* device = nullptr;
  std::vector<int> claimed;
};

namespace {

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
  if (ctx != nullptr) {
    *ctx = new (std::nothrow) libusb_context;
    if (*ctx == nullptr) return LIBUSB_ERROR_NO_MEM;
  }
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
  if (bus.listError != 0) return bus.listError;
  const size_t count = bus.attached.size();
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
  return LIBUSB_SUCCESS;
}

int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  if (dev->adapter->openError != 0) return dev->adapter->openError;
  auto* handle = new (std::nothrow) libusb_device_handle;
  if (handle == nullptr) return LIBUSB_ERROR_NO_MEM;
  handle->device = dev;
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
  UnrefLocked(bus, dev_handle->device);
  --bus.openHandles;
  delete dev_handle;
}

int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  auto& claimed = dev_handle->claimed;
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
  bus.lastSetup = SimUsbSetup{request_type, bRequest, wValue, wIndex, wLength, timeout, adapter.number};
  bus.haveSetup = true;
  ++bus.transferCount;

  if (wLength > 0 && data == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  if (adapter.transferError != 0) return adapter.transferError;
  // The firmware stalls what it does not understand and any transfer the slave
  // does not acknowledge (absent slave, address past its memory).
  if (bRequest != kI2cRequest || (request_type != kVendorIn && request_type != kVendorOut))
    return LIBUSB_ERROR_PIPE;
  std::vector<uint8_t>* memory = FindSlave(adapter, static_cast<uint8_t>(wValue >> 8));
  if (memory == nullptr || !RangeFits(*memory, wIndex, wLength)) return LIBUSB_ERROR_PIPE;
  if (wLength > 0) {
    if (request_type == kVendorIn)
      std::memcpy(data, memory->data() + wIndex, wLength);
    else
      std::memcpy(memory->data() + wIndex, data, wLength);
  }
  return wLength;
}

// ---- control side ----

void SimUsb_Reset(void) {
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
    adapter->number = static_cast<int>(bus.attached.size());
    adapter->vendorId = vendorId;
    adapter->productId = productId;
    bus.attached.push_back(adapter);
    return adapter->number;
  });
}

int SimUsb_AddSlave(int device, uint8_t address, uint32_t size) {
  return WithBus([&](Bus& bus) {
    auto adapter = FindAttached(bus, device);
    if (!adapter) return -1;
    adapter->slaves[address].assign(size, 0);
    return 0;
  });
}

int SimUsb_PeekSlave(int device, uint8_t address, uint32_t offset, uint8_t* out, uint32_t length) {
  return WithBus([&](Bus& bus) {
    uint8_t* bytes = SlaveBytes(bus, device, address, offset, length);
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
    if (auto adapter = FindAttached(bus, device)) adapter->openError = error;
  });
}

void SimUsb_SetTransferError(int device, int error) {
  WithBus([&](Bus& bus) {
    if (auto adapter = FindAttached(bus, device)) adapter->transferError = error;
  });
}

int SimUsb_LastSetup(SimUsbSetup* out) {
  return WithBus([&](Bus& bus) {
    if (!bus.haveSetup) return -1;
    *out = bus.lastSetup;
    return 0;
  });
}

int SimUsb_TransferCount(void) {
  return WithBus([](Bus& bus) { return bus.transferCount; });
}

int SimUsb_LiveContexts(void) {
  return WithBus([](Bus& bus) { return bus.liveContexts; });
}

int SimUsb_LiveDevices(void) {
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
