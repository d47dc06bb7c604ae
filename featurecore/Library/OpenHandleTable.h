// The open handles and their devices, for the lookup every KT_ call makes.
//
// Lookups outnumber opens and closes by far, so the table is an immutable
// snapshot, replaced whole on every change. A lookup takes no lock and makes
// no atomic read-modify-write: the calling thread announces the snapshot it
// reads in a slot of its own and keeps it announced until its call ends.
// Whoever takes a device out of the list waits, before the device may be
// destroyed, until no other thread announces a snapshot that holds it; a
// call therefore never sees its device freed under it. The waiting thread's
// own calls further up its stack are not waited for (a user callback that
// calls in would wait for itself).
//
// A close only takes the handle out of the table: calls already running on
// the device finish on it (a wait the device was running ends as the device
// decides), and no later call finds the handle.
#ifndef KTCORE_LIBRARY_OPENHANDLETABLE_H
#define KTCORE_LIBRARY_OPENHANDLETABLE_H

#include <string>
#include <vector>

class TKTDevice;

namespace KTCore {

struct OpenHandle {
  int handle;
  TKTDevice* device;
};

// The device of a handle, held for as long as this object lives: the system
// device for the system handle, null for an unknown or closed handle.
// Objects of one thread end in the reverse order of their making (they are
// scoped to a call).
class TPinnedDevice {
 public:
  // The feature name only chooses among the system devices.
  TPinnedDevice(int handle, const wchar_t* feature);
  ~TPinnedDevice();
  TPinnedDevice(const TPinnedDevice&) = delete;
  TPinnedDevice& operator=(const TPinnedDevice&) = delete;

  TKTDevice* get() const { return mDevice; }

 private:
  TKTDevice* mDevice = nullptr;
  void* mSlot = nullptr;    // the announcement this object clears
  void* mRecord = nullptr;  // the thread's record that holds it
};

// Replaces the table with these handles. Called with the device list's lock
// held, so that replacements follow the list's changes in order.
void PublishOpenHandles(std::vector<OpenHandle> handles);

// Returns once no other thread's call can still reach one of the devices;
// the waits for data the core runs on them end at once. Never called with the device list's lock held: a call that holds a device
// may be about to take that lock.
void WaitUntilUnreachable(const std::vector<TKTDevice*>& devices);

}  // namespace KTCore

#endif
