// Opened adapters behind the integer handles of the exported calls. A libusb
// handle is a pointer and does not fit in an int on 64-bit machines, so callers
// get small numbers instead, and a number that is not open is refused.
#ifndef ADAPTER_HANDLE_TABLE_H
#define ADAPTER_HANDLE_TABLE_H

#include <libusb-1.0/libusb.h>

#include <mutex>

class AdapterHandleTable {
 public:
  // Every adapter index is one byte, so this many handles cover each adapter
  // opened once.
  static constexpr int kCapacity = 256;

  // Stores an opened adapter; returns its handle (1 to kCapacity), or -1 when
  // the table is full.
  int Add(libusb_device_handle* device);
  // The adapter behind a handle, or null when the handle is not open.
  libusb_device_handle* Find(int handle) const;
  // Removes a handle and returns its adapter, or null when it is not open.
  libusb_device_handle* Remove(int handle);
  // Removes and returns any adapter still open, or null when none is.
  libusb_device_handle* TakeAny();

 private:
  mutable std::mutex lock_;
  // Fixed storage: the table lives as long as the library image and needs no
  // clean-up of its own at unload.
  libusb_device_handle* slots_[kCapacity] = {};
};

#endif  // ADAPTER_HANDLE_TABLE_H
