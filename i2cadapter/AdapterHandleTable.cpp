/*
 * Each handle is a slot's index plus one, so zero and negative numbers are refused before
 * indexing. The mutex guards the slots only; closing an adapter that Remove or TakeAny hands back
 * is left to the caller.
 */
#include "AdapterHandleTable.h"

namespace {

bool InRange(int handle) {
  return handle >= 1 && handle <= AdapterHandleTable::kCapacity;
}

}  // namespace

int AdapterHandleTable::Add(libusb_device_handle* device) {
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < kCapacity; ++i) {
    // The lowest free slot wins, so numbers are reused: after handle 1 is removed, the next Add
    // returns 1.
    if (slots_[i] == nullptr) {
      slots_[i] = device;
      return i + 1;
    }
  }
  return -1;
}

libusb_device_handle* AdapterHandleTable::Find(int handle) const {
  if (!InRange(handle)) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  return slots_[handle - 1];
}

libusb_device_handle* AdapterHandleTable::Remove(int handle) {
  if (!InRange(handle)) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  libusb_device_handle* device = slots_[handle - 1];
  slots_[handle - 1] = nullptr;
  return device;
}

libusb_device_handle* AdapterHandleTable::TakeAny() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) {
    if (slot != nullptr) {
      libusb_device_handle* device = slot;
      slot = nullptr;
      return device;
    }
  }
  return nullptr;
}
