// The adapter library: finds the USB-I2C adapters in the USB device list taken
// at load time and passes each I2C transaction to one as a vendor control
// transfer, which the adapter's firmware carries out.
#include "i2clink.h"

#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <type_traits>
#include <vector>

#include "AdapterHandleTable.h"

static_assert(offsetof(UsbI2cTransfer, SlaveAddr) == 1 && offsetof(UsbI2cTransfer, MemoryAddr) == 2 &&
                  offsetof(UsbI2cTransfer, Count) == 4 && offsetof(UsbI2cTransfer, Data) == 6,
              "the adapter expects the transaction record without padding");

namespace {

constexpr uint16_t kAdapterVendorId = 0x0ABF;
constexpr uint16_t kAdapterProductId = 0x03ED;
constexpr int kAdapterInterface = 0;
constexpr uint8_t kI2cRequest = 0xF2;
constexpr uint8_t kReadRequestType = LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
constexpr uint8_t kWriteRequestType = LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE;
// The adapter answers once the I2C transfer is done, however long it takes.
constexpr unsigned int kNoTimeout = 0;

// Process-wide state, written only by Initialize and Finalize.
struct LibraryState {
  libusb_context* context = nullptr;
  libusb_device** list = nullptr;
  ssize_t count = 0;  // the listing's result: a negative libusb code when it failed
};

LibraryState g_state;
AdapterHandleTable g_handles;

void CloseAdapter(libusb_device_handle* device) {
  libusb_release_interface(device, kAdapterInterface);
  libusb_close(device);
}

void ReleaseDeviceList() {
  if (g_state.list != nullptr) libusb_free_device_list(g_state.list, 1);
  g_state.list = nullptr;
  g_state.count = 0;
}

int Transfer(int handle, UsbI2cTransfer* transfer, uint8_t requestType) {
  libusb_device_handle* device = g_handles.Find(handle);
  if (device == nullptr || transfer == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  const uint16_t value = static_cast<uint16_t>(transfer->SlaveAddr << 8 | transfer->TransType);
  return libusb_control_transfer(device, requestType, kI2cRequest, value, transfer->MemoryAddr, transfer->Data,
                                 transfer->Count, kNoTimeout);
}

// The devices of the list, in list order, whose device descriptor carries the
// given vendor and product identifiers.
std::vector<libusb_device*> FindDevsByVidPid(libusb_device** list, ssize_t count, uint16_t vendor,
                                             uint16_t product) {
  std::vector<libusb_device*> found;
  for (ssize_t i = 0; list != nullptr && i < count; ++i) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(list[i], &descriptor);
    if (descriptor.idVendor == vendor && descriptor.idProduct == product) found.push_back(list[i]);
  }
  return found;
}

}  // namespace

extern "C" {

I2CLINK_API int Initialize(void) {
  // Called again, it refreshes the list within the same context so that
  // handles already open stay usable and nothing of the first call leaks.
  if (g_state.context == nullptr) libusb_init(&g_state.context);
  ReleaseDeviceList();
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(g_state.context, &list);
  g_state.list = count >= 0 ? list : nullptr;
  g_state.count = count;
  return static_cast<int>(count);
}

I2CLINK_API void Finalize(void) {
  // Handles must not outlive the context they were opened in.
  while (libusb_device_handle* device = g_handles.TakeAny()) CloseAdapter(device);
  ReleaseDeviceList();
  if (g_state.context != nullptr) libusb_exit(g_state.context);
  g_state.context = nullptr;
}

I2CLINK_API int DAPI_OpenDeviceInstance(const char* /*deviceName*/, uint8_t deviceIndex) {
  try {
    const std::vector<libusb_device*> adapters =
        FindDevsByVidPid(g_state.list, g_state.count, kAdapterVendorId, kAdapterProductId);
    if (deviceIndex >= adapters.size()) return -1;
    libusb_device_handle* device = nullptr;
    if (libusb_open(adapters[deviceIndex], &device) != LIBUSB_SUCCESS || device == nullptr) return -1;
    libusb_claim_interface(device, kAdapterInterface);
    const int handle = g_handles.Add(device);
    if (handle < 0) CloseAdapter(device);
    return handle;
  } catch (...) {
    return -1;
  }
}

I2CLINK_API int DAPI_CloseDeviceInstance(int handle) {
  libusb_device_handle* device = g_handles.Remove(handle);
  if (device == nullptr) return -1;
  CloseAdapter(device);
  return 1;
}

I2CLINK_API int DAPI_ReadI2c(int handle, UsbI2cTransfer* transfer) {
  return Transfer(handle, transfer, kReadRequestType);
}

I2CLINK_API int DAPI_WriteI2c(int handle, UsbI2cTransfer* transfer) {
  return Transfer(handle, transfer, kWriteRequestType);
}

}  // extern "C"

// The library takes the device list when it is loaded and lets it go when it
// is unloaded.
__attribute__((constructor)) static void LoadLibrary() {
  Initialize();
}

__attribute__((destructor)) static void UnloadLibrary() {
  Finalize();
}
