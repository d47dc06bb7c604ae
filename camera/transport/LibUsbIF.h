// The USB library (libusb-0.1), bound at run time. The camera library does
// not link it: without it, USB cameras are simply not found and PCI cameras
// keep working. Each member has the library's signature; when the library is
// not bound no library code runs and the member answers "nothing there".
#ifndef KELVO_TRANSPORT_LIBUSBIF_H
#define KELVO_TRANSPORT_LIBUSBIF_H

#include <usb.h>

#include <memory>

namespace KelvoUtility {
class TKelvoDynamicLoader;
}

class TLibUsbIF {
 public:
  // The library's file name. It is loaded through the system's library
  // search only (LD_LIBRARY_PATH, the cache, the system folders), never from
  // the working directory, so a file planted there cannot become code here.
  static constexpr const char* kLibraryName = "libusb-0.1.so.4";

  TLibUsbIF();
  // Binds the library of another name (for programs that must run without
  // the USB library).
  explicit TLibUsbIF(const char* libraryName);
  virtual ~TLibUsbIF();
  TLibUsbIF(const TLibUsbIF&) = delete;
  TLibUsbIF& operator=(const TLibUsbIF&) = delete;

  // True when the library loaded and offers every call below.
  bool IsOpen() const { return mOpen; }

  void usb_init();
  void usb_set_debug(int level);
  int usb_find_busses();
  int usb_find_devices();
  struct usb_bus* usb_get_busses();
  usb_dev_handle* usb_open(struct usb_device* device);
  int usb_close(usb_dev_handle* handle);
  struct usb_device* usb_device(usb_dev_handle* handle);
  int usb_get_string(usb_dev_handle* handle, int index, int language, char* buffer, size_t length);
  int usb_get_string_simple(usb_dev_handle* handle, int index, char* buffer, size_t length);
  int usb_get_descriptor(usb_dev_handle* handle, unsigned char type, unsigned char index, void* buffer, int size);
  int usb_get_descriptor_by_endpoint(usb_dev_handle* handle, int endpoint, unsigned char type, unsigned char index,
                                     void* buffer, int size);
  int usb_bulk_write(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout);
  int usb_bulk_read(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout);
  int usb_interrupt_write(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout);
  int usb_interrupt_read(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout);
  int usb_control_msg(usb_dev_handle* handle, int requestType, int request, int value, int index, char* bytes,
                      int size, int timeout);
  int usb_set_configuration(usb_dev_handle* handle, int configuration);
  int usb_claim_interface(usb_dev_handle* handle, int interface);
  int usb_release_interface(usb_dev_handle* handle, int interface);
  int usb_set_altinterface(usb_dev_handle* handle, int alternate);
  int usb_resetep(usb_dev_handle* handle, unsigned int endpoint);
  int usb_clear_halt(usb_dev_handle* handle, unsigned int endpoint);
  int usb_reset(usb_dev_handle* handle);
  char* usb_strerror();

 private:
  struct Calls;
  void Bind(const char* libraryName);

  KelvoUtility::TKelvoDynamicLoader* mLoader = nullptr;
  bool mOpen = false;
  std::unique_ptr<Calls> mCalls;
};

#endif
