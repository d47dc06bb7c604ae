/*
 * Keeps a table of opened USB devices and runs control, bulk and interrupt transfers on them. A
 * scan (GetKelvoDevices) fills the slots, and ResetList ties them to caller handles, which keep
 * their value when a device moves to another slot. Calls on one handle resolve it and hold that
 * slot's lock through LockHandle or OnSlot; scans and opens hold every slot lock and the bus list
 * lock. The order is slots rising, then the bus list, then the brief mNodeLookup and mReadsLock.
 * Slot and bus list locks must be re-entrant, because locked methods call each other.
 */
#include "CypressLibUsbDirect.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "KelvoLog.h"

namespace {

constexpr unsigned int kSupportedProducts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,      9,   10, 12,
                                              13, 14, 15, 17, 18, 21, 22, 26, 0x8613, 0xF3};
// Time-outs come back as -116 from some builds of the USB library and as
// -ETIMEDOUT from the Linux one; both are time-outs.
constexpr int kUsbTimeOut = -116;
constexpr int kUsbTimeOutErrno = -ETIMEDOUT;
constexpr int kUsbIoError = -5;
// Bit 0x80 of an endpoint address marks the direction towards the host, so 0x82 is endpoint 2 for
// reading and 0x01 is endpoint 1 for writing.
constexpr int kDataEndpointIn = 0x82;
constexpr int kDataEndpointOut = 0x01;
constexpr unsigned int kStatusEndpoint = 0x86;
constexpr int kDeviceDescriptorLength = 18;
// How often reads still running are ended again while a close waits.
constexpr int kEndReadsRetryMs = 10;

// Keeps a bus or file name from the USB library on one log line; a null pointer becomes the text
// "NULL".
std::string WithoutNewlines(const char* text) {
  std::string s = text != nullptr ? text : "NULL";
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

// The first alternate setting of the first interface of the first
// configuration, or null.
const usb_interface_descriptor* FirstAltSetting(const struct usb_device* device) {
  if (device == nullptr || device->config == nullptr || device->config[0].bNumInterfaces < 1 ||
      device->config[0].interface == nullptr || device->config[0].interface[0].num_altsetting < 1)
    return nullptr;
  return &device->config[0].interface[0].altsetting[0];
}

}  // namespace

// The last two values are the codes MapTransferResult hands back for an I/O error and a time-out,
// so another kind of device can report its own through the two-argument constructor.
CypressLibUsbDirect::TDeviceKind CypressLibUsbDirect::CameraKind() {
  return TDeviceKind{{kVendor},
                     std::vector<unsigned int>(std::begin(kSupportedProducts), std::end(kSupportedProducts)),
                     IO_ERROR, TIME_OUT};
}

namespace {
// Atomic so that Instance can return an existing list without taking gProcessListLock.
std::atomic<CypressLibUsbDirect*> gProcessList{nullptr};
std::atomic<KelvoUtility::TKelvoCriticalSection*> gBusListLock{nullptr};
std::mutex gProcessListLock;  // creating or releasing the process's list
std::mutex gBusListLockLock;  // creating or releasing the bus list lock
std::atomic<pid_t> gProcessListOwner{0};  // the process that made the list
}  // namespace

CypressLibUsbDirect* CypressLibUsbDirect::Instance() {
  CypressLibUsbDirect* list = gProcessList.load(std::memory_order_acquire);
  if (list != nullptr) return list;
  std::lock_guard<std::mutex> lock(gProcessListLock);
  // Looked up again under the mutex: another thread may have made the list between the first load
  // and the lock, and a second one would scan and open the same devices.
  list = gProcessList.load(std::memory_order_relaxed);
  if (list == nullptr) {
    list = new CypressLibUsbDirect(std::make_unique<TLibUsbIF>());
    gProcessListOwner.store(::getpid());
    gProcessList.store(list, std::memory_order_release);
  }
  return list;
}

void CypressLibUsbDirect::ReleaseInstance() {
  std::lock_guard<std::mutex> lock(gProcessListLock);
  CypressLibUsbDirect* list = gProcessList.exchange(nullptr, std::memory_order_acq_rel);
  // A process forked from the one that made the list shares its devices'
  // open files: releasing their interfaces here would release the other
  // process's claims. The copy is left as it is.
  if (gProcessListOwner.load() == ::getpid()) delete list;
  // Taken only after the list is deleted. Its destructor runs Finalise, which enters the bus list
  // lock through BusListLock, and that function may itself need this mutex to create the lock.
  std::lock_guard<std::mutex> busLock(gBusListLockLock);
  delete gBusListLock.exchange(nullptr, std::memory_order_acq_rel);
}

KelvoUtility::TKelvoCriticalSection& CypressLibUsbDirect::BusListLock() {
  KelvoUtility::TKelvoCriticalSection* busLock = gBusListLock.load(std::memory_order_acquire);
  if (busLock != nullptr) return *busLock;
  std::lock_guard<std::mutex> lock(gBusListLockLock);
  busLock = gBusListLock.load(std::memory_order_relaxed);
  if (busLock == nullptr) {
    busLock = new KelvoUtility::TKelvoCriticalSection;
    gBusListLock.store(busLock, std::memory_order_release);
  }
  return *busLock;
}

// To be called before a fork. With every lock held by the forking thread, no other thread can be
// halfway through changing the slots or the handle list when the memory is copied. Without a list
// there is nothing to hold.
void CypressLibUsbDirect::HoldForFork() {
  if (CypressLibUsbDirect* list = gProcessList.load(std::memory_order_acquire)) list->LockAll();
}

void CypressLibUsbDirect::ReleaseAfterFork(bool inChild) {
  CypressLibUsbDirect* list = gProcessList.load(std::memory_order_acquire);
  if (list == nullptr) return;
  if (!inChild) {
    list->UnlockAll();
    return;
  }
  // The child renews the locks instead of leaving them, while the parent, which still has the
  // thread that entered them, exits them normally.
  BusListLock().RenewInForkedChild();
  for (KelvoUtility::TKelvoCriticalSection& slot : list->mSlotLock) slot.RenewInForkedChild();
}

CypressLibUsbDirect::CypressLibUsbDirect(std::unique_ptr<TLibUsbIF> library)
    : CypressLibUsbDirect(std::move(library), CameraKind()) {}

CypressLibUsbDirect::CypressLibUsbDirect(std::unique_ptr<TLibUsbIF> library, TDeviceKind kind)
    : mKind(std::move(kind)), mLibrary(std::move(library)) {
  std::fill(std::begin(mTimeOut), std::end(mTimeOut), kDefaultTimeOutMs);
  // Without a loaded USB library no scan is made, so the slots and the handle list stay empty and
  // lookups by handle fail.
  if (mLibrary->IsOpen()) {
    mLibrary->usb_init();
    Initialise();
  }
}

CypressLibUsbDirect::~CypressLibUsbDirect() { Finalise(); }

// Vendor and product are looked up separately, so a listed product counts with whichever listed
// vendor it comes.
bool CypressLibUsbDirect::SupportedProduct(unsigned int vendor, unsigned int product) const {
  return std::find(mKind.vendors.begin(), mKind.vendors.end(), vendor) != mKind.vendors.end() &&
         std::find(mKind.products.begin(), mKind.products.end(), product) != mKind.products.end();
}

// Slots are entered in rising order and the bus list last. SlotDevice also enters the bus list
// lock while its slot is held, so taking the bus list first here could make two threads wait on
// each other.
void CypressLibUsbDirect::LockAll() {
  for (int i = 0; i < kSlots; ++i) mSlotLock[i].Enter();
  BusListLock().Enter();
}

void CypressLibUsbDirect::UnlockAll() {
  BusListLock().Exit();
  for (int i = kSlots - 1; i >= 0; --i) mSlotLock[i].Exit();
}

// Ends the reads waiting on a slot by releasing interface 0, then blocks until mReads for that
// slot is 0. The caller must hold the slot's lock, since BulkTransferIn counts new reads under it,
// and the slot must have a device. The result is that of the first release; later ones are not
// reported.
int CypressLibUsbDirect::EndReads(int slot) {
  usb_dev_handle* device = mDeviceHandle[slot];
  const int released = mLibrary->usb_release_interface(device, 0);
  std::unique_lock<std::mutex> lock(mReadsLock);
  // A read counted just before the release may reach the library just
  // after it (the stack claims the interface again for it): it is released
  // once more until no read runs.
  while (!mReadsDone.wait_for(lock, std::chrono::milliseconds(kEndReadsRetryMs), [&] { return mReads[slot] == 0; })) {
    lock.unlock();
    mLibrary->usb_release_interface(device, 0);
    lock.lock();
  }
  return released;
}

CypressLibUsbDirect::THandleNode* CypressLibUsbDirect::FindNode(KelvoUSBHandle handle) {
  for (THandleNode& node : mNodes)
    if (node.handle == handle) return &node;
  return nullptr;
}

// Finds the slot of a handle and returns true with that slot's lock held, which the caller must
// exit. It returns false, with nothing locked, once the handle is no longer in the list.
bool CypressLibUsbDirect::LockHandle(KelvoUSBHandle handle, int* slot, THandleNode** node) {
  for (;;) {
    int index;
    {
      // Given up before the slot lock is entered. ResetList takes mNodeLookup while holding the
      // slots, so waiting for a slot with it still held could deadlock.
      std::lock_guard<std::mutex> lookup(mNodeLookup);
      THandleNode* found = FindNode(handle);
      if (found == nullptr) return false;
      index = found->index;
    }
    if (index < 0 || index >= kSlots) return false;
    mSlotLock[index].Enter();
    // The list changes only with every slot locked, so it stands still now.
    THandleNode* found = FindNode(handle);
    // A rescan may have moved the device while this thread waited. If the handle was at slot 0 and
    // is now at slot 1, slot 0 is left again and the search starts over.
    if (found != nullptr && found->index == index) {
      *slot = index;
      if (node != nullptr) *node = found;
      return true;
    }
    mSlotLock[index].Exit();
    if (found == nullptr) return false;
  }
}

// Answers from the copies made by RememberDevice, not through the device pointer, because a rescan
// may have freed that record.
bool CypressLibUsbDirect::SlotAddress(int slot, int* bus, int* deviceNumber) {
  if (mDeviceHandle[slot] == nullptr || mSlotDevice[slot].device == nullptr) return false;
  *deviceNumber = mSlotDevice[slot].deviceNumber;
  *bus = mSlotDevice[slot].bus;
  return true;
}

void CypressLibUsbDirect::RememberDevice(int slot, struct usb_device* device) {
  mSlotDevice[slot] = TSlotDevice{device, device->bus != nullptr ? static_cast<int>(device->bus->location) : 0,
                                  device->devnum};
}

// Gives the library's record for a slot, or null when the device is closed or gone from the
// current list. The pointer alone is not enough, as freed memory can be reused, so bus and device
// number must match too.
struct usb_device* CypressLibUsbDirect::SlotDevice(int slot) {
  // Rescans run with this lock held, so the list stays unchanged during the walk.
  KelvoUtility::TAutoKelvoCriticalSection busList(BusListLock());
  const TSlotDevice& known = mSlotDevice[slot];
  if (mDeviceHandle[slot] == nullptr || known.device == nullptr) return nullptr;
  // Only members of the current list are read: a record freed by a rescan
  // may not be touched, and its memory may already hold another device.
  for (struct usb_bus* bus = mLibrary->usb_get_busses(); bus != nullptr; bus = bus->next)
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next)
      if (device == known.device)
        return device->devnum == known.deviceNumber && static_cast<int>(bus->location) == known.bus ? device
                                                                                                        : nullptr;
  return nullptr;
}

// Runs fn with the handle's slot locked and returns its result, or FAILURE without calling it when
// the handle is unknown. Callers that already hold every lock simply enter the slot's lock once
// more.
template <typename Fn>
unsigned int CypressLibUsbDirect::OnSlot(KelvoUSBHandle handle, Fn&& fn) {
  int slot = 0;
  THandleNode* node = nullptr;
  if (!LockHandle(handle, &slot, &node)) return FAILURE;
  unsigned int result = fn(slot, *node);
  mSlotLock[slot].Exit();
  return result;
}

unsigned int CypressLibUsbDirect::Control(int slot, int requestType, int request, int value, int index, char* data,
                                          int length, int timeOut) {
  if (mDeviceHandle[slot] == nullptr) return FAILURE;
  // Only the sign of the library's result counts here: a transfer of fewer bytes than asked, even
  // 0, is still SUCCESS.
  return mLibrary->usb_control_msg(mDeviceHandle[slot], requestType, request, value, index, data, length, timeOut) >= 0
             ? SUCCESS
             : FAILURE;
}

void CypressLibUsbDirect::ReleaseSlot(int slot) {
  if (mDeviceHandle[slot] != nullptr) {
    // Must come before the close, because BulkTransferIn uses the library handle without the slot
    // lock while its read waits.
    EndReads(slot);
    mLibrary->usb_close(mDeviceHandle[slot]);
  }
  mDeviceHandle[slot] = nullptr;
  mReadsCancelled[slot] = false;
  mSlotDevice[slot] = TSlotDevice{};
  mOpenCount[slot] = 0;
}

unsigned int CypressLibUsbDirect::Initialise() {
  GetKelvoDevices();
  return SUCCESS;
}

unsigned int CypressLibUsbDirect::Finalise() {
  unsigned int result = SUCCESS;
  LockAll();
  for (int slot = 0; slot < kSlots; ++slot) {
    if (mDeviceHandle[slot] == nullptr) continue;
    // A failed release is remembered in the result, but the loop still goes through the remaining
    // slots.
    if (EndReads(slot) < 0) result = FAILURE;
    // Close every handle even when a release failed: nothing else would.
    mLibrary->usb_close(mDeviceHandle[slot]);
    mDeviceHandle[slot] = nullptr;
    mReadsCancelled[slot] = false;
    mSlotDevice[slot] = TSlotDevice{};
    mOpenCount[slot] = 0;
  }
  mDeviceCount = 0;
  UnlockAll();
  return result;
}

// Closes every slot, rescans the buses and opens the supported devices into slots 0, 1, 2 and so
// on without gaps. Handles stay with their devices through ResetList. With no bus list the result
// is FAILURE, and ResetList then drops every handle, since no slot is filled.
unsigned int CypressLibUsbDirect::GetKelvoDevices() {
  unsigned int result = SUCCESS;
  LockAll();
  for (int slot = 0; slot < kSlots; ++slot) ReleaseSlot(slot);
  mDeviceCount = 0;

  mLibrary->usb_find_busses();
  mLibrary->usb_find_devices();
  struct usb_bus* busses = mLibrary->usb_get_busses();
  if (busses == nullptr) result = FAILURE;
  for (struct usb_bus* bus = busses; bus != nullptr; bus = bus->next) {
    KELVO_LOG(KelvoLog::debug, "BusDir = [ %s ]", WithoutNewlines(bus->dirname).c_str());
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
      if (!SupportedProduct(device->descriptor.idVendor, device->descriptor.idProduct)) continue;
      if (mDeviceCount >= static_cast<unsigned int>(kSlots)) {
        KELVO_LOG(KelvoLog::error, "More than %d USB devices; the rest are ignored", kSlots);
        // Leaves only the loop over this bus; a supported device on a further bus logs the message
        // again.
        break;
      }
      KELVO_LOG(KelvoLog::debug, "Filename = [ %s ]", WithoutNewlines(device->filename).c_str());
      usb_dev_handle* handle = mLibrary->usb_open(device);
      if (handle == nullptr) continue;  // an empty slot would stop every later walk short
      mDeviceHandle[mDeviceCount] = handle;
      RememberDevice(static_cast<int>(mDeviceCount), device);
      // ReleaseSlot set the count to 0, so the scan's own open makes it 1. An OpenUSBDevice that
      // finds the slot open raises it to 2.
      mOpenCount[mDeviceCount] += 1;
      ++mDeviceCount;
    }
  }
  ResetList();
  UnlockAll();
  return result;
}

// Gives a handle whose old address has vanished the first slot whose address no handle owns. A
// device that was at bus 1, number 5 and came back as number 6 thus keeps its handle. Addresses of
// handles not yet matched in ResetList count as owned, so they are not taken from them.
bool CypressLibUsbDirect::UpdateRenumerated(THandleNode& node) {
  for (unsigned int slot = 0; slot < mDeviceCount; ++slot) {
    int bus = 0, devnum = 0;
    if (!SlotAddress(static_cast<int>(slot), &bus, &devnum)) continue;
    bool owned = std::any_of(mNodes.begin(), mNodes.end(), [&](const THandleNode& other) {
      return other.bus == bus && other.deviceNumber == devnum;
    });
    if (owned) continue;
    node.deviceNumber = devnum;
    node.bus = bus;
    node.index = static_cast<int>(slot);
    return true;
  }
  return false;
}

// Brings the handle list in line with the slots in three passes: keep, move or drop the old
// handles, add handles for new devices, then prepare the devices that callers had open. The caller
// holds every slot lock, and mNodeLookup additionally keeps out lookups that hold no slot.
void CypressLibUsbDirect::ResetList() {
  std::lock_guard<std::mutex> lookup(mNodeLookup);
  for (auto it = mNodes.begin(); it != mNodes.end();) {
    bool found = false;
    for (unsigned int slot = 0; slot < mDeviceCount && !found; ++slot) {
      int bus = 0, devnum = 0;
      if (SlotAddress(static_cast<int>(slot), &bus, &devnum) && bus == it->bus && devnum == it->deviceNumber) {
        it->index = static_cast<int>(slot);
        found = true;
      }
    }
    if (found || UpdateRenumerated(*it)) ++it;
    else it = mNodes.erase(it);  // its device is gone: the handle is no longer valid
  }
  for (unsigned int slot = 0; slot < mDeviceCount; ++slot) {
    int bus = 0, devnum = 0;
    if (!SlotAddress(static_cast<int>(slot), &bus, &devnum)) continue;
    bool owned = std::any_of(mNodes.begin(), mNodes.end(),
                             [&](const THandleNode& n) { return n.bus == bus && n.deviceNumber == devnum; });
    if (owned) continue;
    // Takes the lowest free handle and inserts it in ascending order. With kFirstHandle and
    // kFirstHandle + 2 in use, a new device gets kFirstHandle + 1 and stands between them, which
    // also shifts the position of the later ones.
    KelvoUSBHandle handle = kFirstHandle;
    while (FindNode(handle) != nullptr) ++handle;
    auto at = std::find_if(mNodes.begin(), mNodes.end(), [&](const THandleNode& n) { return n.handle > handle; });
    mNodes.insert(at, THandleNode{handle, devnum, bus, static_cast<int>(slot), false});
  }
  // The scan reopened these devices without claiming anything, so configuration 1 and interface 0
  // are set up again for handles marked open. Failures here are not reported.
  for (THandleNode& node : mNodes) {
    if (!node.open || mDeviceHandle[node.index] == nullptr) continue;
    mLibrary->usb_set_configuration(mDeviceHandle[node.index], 1);
    mLibrary->usb_claim_interface(mDeviceHandle[node.index], 0);
  }
}

// Rescans, then returns the supported device number index, counted from 0 across the buses. Other
// devices do not raise the count, because seen++ is reached only after SupportedProduct is true:
// with supported, other, supported, index 1 is the third device. The rescan may free old records,
// so callers hold the full lock.
struct usb_device* CypressLibUsbDirect::FindSupported(int index) {
  mLibrary->usb_find_busses();
  mLibrary->usb_find_devices();
  int seen = 0;
  for (struct usb_bus* bus = mLibrary->usb_get_busses(); bus != nullptr; bus = bus->next)
    for (struct usb_device* device = bus->devices; device != nullptr; device = device->next)
      if (SupportedProduct(device->descriptor.idVendor, device->descriptor.idProduct) && seen++ == index)
        return device;
  return nullptr;
}

unsigned int CypressLibUsbDirect::OpenByIndex(int index, usb_dev_handle** out) {
  if (index < 0 || index >= kSlots) return FAILURE;
  LockAll();
  unsigned int result = FAILURE;
  struct usb_device* device = FindSupported(index);
  if (device != nullptr && (*out = mLibrary->usb_open(device)) != nullptr) {
    RememberDevice(index, device);
    ++mOpenCount[index];
    // A handle is marked open only when both the configuration and the claim of interface 0
    // succeed.
    if (mLibrary->usb_set_configuration(*out, 1) >= 0 && mLibrary->usb_claim_interface(*out, 0) >= 0) {
      for (THandleNode& node : mNodes)
        if (node.index == index) node.open = true;
      result = SUCCESS;
    }
  }
  UnlockAll();
  return result;
}

// The handle is not entered in a slot or counted, so the caller owns it and must close it, as
// ProductIDIndexed does.
unsigned int CypressLibUsbDirect::OpenByIndexNoClaim(int index, usb_dev_handle** out) {
  LockAll();
  struct usb_device* device = FindSupported(index);
  *out = device != nullptr ? mLibrary->usb_open(device) : nullptr;
  UnlockAll();
  return *out != nullptr ? SUCCESS : FAILURE;
}

unsigned int CypressLibUsbDirect::GetNumberUSBdevices(int* count) {
  LockAll();
  mLibrary->usb_find_busses();
  mLibrary->usb_find_devices();
  struct usb_bus* busses = mLibrary->usb_get_busses();
  unsigned int result = FAILURE;
  if (busses != nullptr) {
    int found = 0;
    for (struct usb_bus* bus = busses; bus != nullptr; bus = bus->next)
      for (struct usb_device* device = bus->devices; device != nullptr; device = device->next)
        if (SupportedProduct(device->descriptor.idVendor, device->descriptor.idProduct)) ++found;
    // Counts devices without opening them or changing the slots, so the number is not limited to
    // kSlots. No supported device gives 0 with SUCCESS, while a missing bus list gives FAILURE and
    // leaves the output alone.
    if (count != nullptr) *count = found;
    result = SUCCESS;
  }
  UnlockAll();
  return result;
}

// The position counts handles in ascending order. The handle is read under mNodeLookup, which is
// left before LockHandle takes it again. The result is -1 for a bad position, a vanished handle or
// a slot without a device.
int CypressLibUsbDirect::GetDeviceNum(int position) {
  if (position < 0) return -1;
  KelvoUSBHandle handle;
  {
    std::lock_guard<std::mutex> lookup(mNodeLookup);
    if (position >= static_cast<int>(mNodes.size())) return -1;
    handle = std::next(mNodes.begin(), position)->handle;
  }
  int slot = 0;
  if (!LockHandle(handle, &slot, nullptr)) return -1;
  int bus = 0, devnum = -1;
  if (!SlotAddress(slot, &bus, &devnum)) devnum = -1;
  mSlotLock[slot].Exit();
  return devnum;
}

unsigned int CypressLibUsbDirect::ProductIDIndexed(int index, int* product) {
  usb_dev_handle* handle = nullptr;
  // The whole list stays locked until the descriptor is read, so that no
  // rescan frees the device's record in between.
  LockAll();
  unsigned int result = OpenByIndexNoClaim(index, &handle);
  if (result == SUCCESS) {
    struct usb_device* device = mLibrary->usb_device(handle);
    if (device == nullptr) result = FAILURE;
    else if (product != nullptr) *product = device->descriptor.idProduct;
    mLibrary->usb_close(handle);
  }
  UnlockAll();
  return result;
}

unsigned int CypressLibUsbDirect::OpenUSBDevice(int position, KelvoUSBHandle* handle) {
  // The open takes every slot lock (OpenByIndex); they are taken here first,
  // never after the slot's own lock, so that two opens or refreshes of
  // different devices cannot wait on each other.
  LockAll();
  GetKelvoDevices();
  KelvoUSBHandle chosen = 0;
  bool listed = position >= 0 && position < static_cast<int>(mDeviceCount);
  // The block ends before OnSlot, whose LockHandle takes mNodeLookup itself.
  if (listed) {
    std::lock_guard<std::mutex> lookup(mNodeLookup);
    listed = position < static_cast<int>(mNodes.size());
    if (listed) chosen = std::next(mNodes.begin(), position)->handle;
  }
  if (!listed) {
    UnlockAll();
    return FAILURE;
  }
  unsigned int result = OnSlot(chosen, [&](int slot, THandleNode& node) {
    // The rescan above normally has the device open already, so only the count goes up; the
    // library is asked again only for an empty slot.
    if (mDeviceHandle[slot] != nullptr) {
      ++mOpenCount[slot];
      return SUCCESS;
    }
    unsigned int opened = OpenByIndex(slot, &mDeviceHandle[slot]);
    if (opened == SUCCESS) node.open = true;
    return opened;
  });
  UnlockAll();
  if (result == SUCCESS && handle != nullptr) *handle = chosen;
  return result;
}

unsigned int CypressLibUsbDirect::CloseUSBDevice(KelvoUSBHandle handle) {
  return OnSlot(handle, [&](int slot, THandleNode& node) {
    // The library handle is closed only when the count reaches 0. From 2 it falls to 1 and the
    // slot stays as it is; from 1 the slot is released, which first ends its running reads.
    if (mOpenCount[slot] > 0) --mOpenCount[slot];
    if (mOpenCount[slot] < 1) {
      // A slot released before has no library handle left to touch.
      ReleaseSlot(slot);
      node.open = false;
    }
    return SUCCESS;
  });
}

unsigned int CypressLibUsbDirect::VendorRequest(KelvoUSBHandle handle, int length, unsigned int*, char* data,
                                                _VENDOR_OR_CLASS_REQUEST_CONTROL* request) {
  if (request == nullptr || length < 0 || (length > 0 && data == nullptr)) return FAILURE;
  // Builds the USB request type byte: direction in bit 7, type in bits 5 and 6, recipient below.
  // Direction 1, type 2 and recipient 0 give 128 + 64 = 192, or 0xC0.
  const int type = request->direction * 128 + request->requestType * 32 + request->recipient;
  return OnSlot(handle, [&](int slot, THandleNode&) {
    return Control(slot, type, request->request, request->value, request->index, data, length, ControlTimeOut(length));
  });
}

unsigned int CypressLibUsbDirect::SetTimeOut(KelvoUSBHandle handle, int milliseconds) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    // Kept per slot and used by the bulk and interrupt transfers; control requests take their
    // limit from ControlTimeOut instead. A negative time becomes 0.
    mTimeOut[slot] = static_cast<unsigned int>(std::max(milliseconds, 0));
    return SUCCESS;
  });
}

// Turns a library result into this class's codes. A result of 0 or more is a byte count, so 512
// stores 512 and returns SUCCESS; on an error the count is left untouched, which is why
// BulkTransferIn sets it to 0 beforehand.
unsigned int CypressLibUsbDirect::MapTransferResult(int result, unsigned int* received) {
  if (result == kUsbTimeOut || result == kUsbTimeOutErrno) return mKind.timeOut;
  if (result == kUsbIoError) return mKind.ioError;
  if (result >= 0) {
    if (received != nullptr) *received = static_cast<unsigned int>(result);
    return SUCCESS;
  }
  KELVO_LOG(KelvoLog::verbose, "Unexpected LibUSB error: %d", result);
  return FAILURE;
}

unsigned int CypressLibUsbDirect::BulkTransferIn(KelvoUSBHandle handle, char* data, int length,
                                                 unsigned int* received, unsigned int endpoint) {
  if (received != nullptr) *received = 0;
  int slot = 0;
  if (!LockHandle(handle, &slot, nullptr)) return FAILURE;
  // The read runs unlocked so that control requests can reach the device
  // while a data read waits.
  usb_dev_handle* device = mDeviceHandle[slot];
  int timeOut = static_cast<int>(mTimeOut[slot]);
  const bool valid =
      device != nullptr && !mReadsCancelled[slot] && length >= 0 && (length == 0 || data != nullptr);
  if (valid) {
    // Counted before the slot lock is left: a close waits for it.
    std::lock_guard<std::mutex> reads(mReadsLock);
    ++mReads[slot];
  }
  mSlotLock[slot].Exit();
  if (!valid) return FAILURE;

  int result;
  // The length picks the kind of transfer: exactly 1 byte is an interrupt read from the given
  // endpoint, while other lengths are bulk reads from 0x82 and ignore the endpoint.
  if (length != 1) {
    result = mLibrary->usb_bulk_read(device, kDataEndpointIn, data, length, timeOut);
  } else {
    // The data-ready endpoint answers each event twice; the first answer is
    // dropped. The status endpoint answers once.
    if (endpoint != kStatusEndpoint)
      mLibrary->usb_interrupt_read(device, static_cast<int>(endpoint), data, 1, timeOut);
    result = mLibrary->usb_interrupt_read(device, static_cast<int>(endpoint), data, 1, timeOut);
  }
  {
    std::lock_guard<std::mutex> reads(mReadsLock);
    --mReads[slot];
  }
  // The condition is shared by the slots, and closes of different slots may wait at once, so all
  // are woken and each checks its own count.
  mReadsDone.notify_all();
  return MapTransferResult(result, received);
}

// Unlike a read, a write keeps the slot locked until it ends or times out, so other calls on the
// same handle wait for it.
unsigned int CypressLibUsbDirect::BulkTransferOut(KelvoUSBHandle handle, char* data, int length) {
  if (length < 0 || (length > 0 && data == nullptr)) return FAILURE;
  return OnSlot(handle, [&](int slot, THandleNode&) {
    if (mDeviceHandle[slot] == nullptr) return FAILURE;
    return MapTransferResult(
        mLibrary->usb_bulk_write(mDeviceHandle[slot], kDataEndpointOut, data, length, static_cast<int>(mTimeOut[slot])),
        nullptr);
  });
}

unsigned int CypressLibUsbDirect::GetPipeInfo(KelvoUSBHandle handle, int* pipesOk) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    const usb_interface_descriptor* alt = FirstAltSetting(SlotDevice(slot));
    if (alt == nullptr) return FAILURE;
    bool in = false, out = false;
    for (int i = 0; i < alt->bNumEndpoints && alt->endpoint != nullptr; ++i) {
      const usb_endpoint_descriptor& ep = alt->endpoint[i];
      if ((ep.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_BULK) continue;
      if (ep.bEndpointAddress & USB_ENDPOINT_DIR_MASK) in = true;
      else out = true;
    }
    char status[2] = {};
    // Besides a bulk endpoint in each direction, the device must answer a two-byte status request.
    // A missing pipe or answer gives pipesOk 0, still with SUCCESS; FAILURE means that no
    // interface description was found.
    bool statusOk =
        Control(slot, USB_ENDPOINT_IN, USB_REQ_GET_STATUS, 0, 0, status, 2, ControlTimeOut(2)) == SUCCESS;
    if (pipesOk != nullptr) *pipesOk = in && out && statusOk ? 1 : 0;
    return SUCCESS;
  });
}

// Reports the packet size of the first endpoint only, or 0 when the interface has none.
unsigned int CypressLibUsbDirect::GetMaxPacketSize(KelvoUSBHandle handle, int* size) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    struct usb_device* device = SlotDevice(slot);
    if (device == nullptr) return FAILURE;
    const usb_interface_descriptor* alt = FirstAltSetting(device);
    if (size != nullptr)
      *size = alt != nullptr && alt->bNumEndpoints > 0 && alt->endpoint != nullptr ? alt->endpoint[0].wMaxPacketSize : 0;
    return SUCCESS;
  });
}

unsigned int CypressLibUsbDirect::ProductID(KelvoUSBHandle handle, int* product) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    struct usb_device* device = SlotDevice(slot);
    if (device == nullptr) return FAILURE;
    if (product != nullptr) *product = device->descriptor.idProduct;
    return SUCCESS;
  });
}

unsigned int CypressLibUsbDirect::GetDeviceDetails(KelvoUSBHandle handle, unsigned short* vendor,
                                                   unsigned short* product, unsigned short* release,
                                                   unsigned short* usbVersion) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    char descriptor[kDeviceDescriptorLength] = {};
    int read = mDeviceHandle[slot] != nullptr
                   ? mLibrary->usb_get_descriptor(mDeviceHandle[slot], USB_DT_DEVICE, 0, descriptor, sizeof descriptor)
                   : -1;
    // Only a whole descriptor is trusted; a short or failed read leaves the
    // outputs as they were.
    if (read >= kDeviceDescriptorLength) {
      // The offsets are those of the standard device descriptor. The method returns SUCCESS even
      // when the outputs were not filled, so callers should preset them.
      if (vendor != nullptr) *vendor = GetValFromString<unsigned short>(descriptor, 8);
      if (product != nullptr) *product = GetValFromString<unsigned short>(descriptor, 10);
      if (release != nullptr) *release = GetValFromString<unsigned short>(descriptor, 12);
      if (usbVersion != nullptr) *usbVersion = GetValFromString<unsigned short>(descriptor, 2);
    }
    return SUCCESS;
  });
}

unsigned int CypressLibUsbDirect::ResetFX2(KelvoUSBHandle handle, unsigned char value) {
  char data = static_cast<char>(value);
  // Sends the byte from the local copy, which outlives the call because the transfer finishes
  // before Control returns.
  return OnSlot(handle, [&](int slot, THandleNode&) { return Control(slot, 0x40, 0xA0, 0xE600, 0, &data, 1, 1000); });
}

unsigned int CypressLibUsbDirect::ReConnectUSB(KelvoUSBHandle handle) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    // The slot and its remembered address stay as they are; a new device number is noticed only at
    // the next scan.
    return mDeviceHandle[slot] != nullptr && mLibrary->usb_reset(mDeviceHandle[slot]) >= 0 ? SUCCESS : FAILURE;
  });
}

unsigned int CypressLibUsbDirect::RefreshUSB(KelvoUSBHandle handle) {
  // Every slot lock first, as for an open: the reopen takes them all.
  LockAll();
  GetKelvoDevices();
  unsigned int refreshed = OnSlot(handle, [&](int slot, THandleNode& node) {
    if (mDeviceHandle[slot] != nullptr) {
      EndReads(slot);
      mLibrary->usb_close(mDeviceHandle[slot]);
      mDeviceHandle[slot] = nullptr;
    }
    mReadsCancelled[slot] = false;
    // The scan left the count at 1. It drops to 0 here, and OpenByIndex raises it to 1 again, so
    // the reopen is not counted twice.
    if (mOpenCount[slot] > 0) --mOpenCount[slot];
    unsigned int result = OpenByIndex(slot, &mDeviceHandle[slot]);
    if (result == SUCCESS && mLibrary->usb_set_configuration(mDeviceHandle[slot], 1) >= 0 &&
        mLibrary->usb_claim_interface(mDeviceHandle[slot], 0) >= 0)
      node.open = true;
    return result;
  });
  UnlockAll();
  return refreshed;
}

// Does nothing and reports success, whatever the handle.
unsigned int CypressLibUsbDirect::ResetUSB(KelvoUSBHandle) { return SUCCESS; }
unsigned int CypressLibUsbDirect::USBDeviceAbort(KelvoUSBHandle) { return SUCCESS; }

unsigned int CypressLibUsbDirect::CancelReads(KelvoUSBHandle handle) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    if (mDeviceHandle[slot] == nullptr) return FAILURE;
    // Set while the slot is locked, so a read that arrives later finds the flag and fails instead
    // of claiming the interface again. It stays set until ResumeReads or until the slot is
    // released or refreshed.
    mReadsCancelled[slot] = true;
    EndReads(slot);
    return SUCCESS;
  });
}

unsigned int CypressLibUsbDirect::ResumeReads(KelvoUSBHandle handle) {
  return OnSlot(handle, [&](int slot, THandleNode&) {
    // With no cancel pending, an open device gives SUCCESS without a library call, so repeated
    // calls do no more.
    if (mDeviceHandle[slot] == nullptr || !mReadsCancelled[slot]) return mDeviceHandle[slot] != nullptr ? SUCCESS : FAILURE;
    mReadsCancelled[slot] = false;
    return mLibrary->usb_claim_interface(mDeviceHandle[slot], 0) >= 0 ? SUCCESS : FAILURE;
  });
}

unsigned int CypressLibUsbDirect::GetDriverVersion(unsigned int* version) {
  if (version != nullptr) *version = 0;
  return SUCCESS;
}

unsigned int CypressLibUsbDirect::GetDriverVersionString(char* text) {
  unsigned int version = 0;
  GetDriverVersion(&version);
  if (text != nullptr)
    std::sprintf(text, "%ld.%ld.%ld.%ld", static_cast<long>((version >> 24) & 0xFF), static_cast<long>((version >> 16) & 0xFF),
                 static_cast<long>((version >> 8) & 0xFF), static_cast<long>(version & 0xFF));
  return SUCCESS;
}

unsigned int CypressLibUsbDirect::IsDeprecatedUSBDriver(unsigned int* deprecated) {
  if (deprecated != nullptr) *deprecated = 0;
  return SUCCESS;
}

unsigned int CypressLibUsbDirect::Download(KelvoUSBHandle handle, unsigned int address, void* data, int length) {
  if (length < 0 || (length > 0 && data == nullptr)) return FAILURE;
  // The address picks the request: 8191 still uses 0xA0, 8192 already uses 0xA3. Its low 16 bits
  // travel in the value field, and the data goes out as a single request.
  const int request = address < 8192 ? 0xA0 : 0xA3;
  return OnSlot(handle, [&](int slot, THandleNode&) {
    return Control(slot, 0x40, request, static_cast<int>(address & 0xFFFF), 0, static_cast<char*>(data), length,
                   ControlTimeOut(length));
  });
}

unsigned int CypressLibUsbDirect::VRMVendorRequest() { return SUCCESS; }
unsigned int CypressLibUsbDirect::CreateVRMDevice() { return SUCCESS; }
unsigned int CypressLibUsbDirect::DeleteVRMDevice() { return SUCCESS; }
unsigned int CypressLibUsbDirect::GetNumberVRMdevices() { return SUCCESS; }

void CypressLibUsbDirect::DumpDeviceList(std::ostream& out) {
  // With every slot locked the list cannot change, so it is read without mNodeLookup. The printed
  // position is the one OpenUSBDevice and GetDeviceNum take.
  LockAll();
  int i = 0;
  for (const THandleNode& node : mNodes) {
    out << "Device[" << i << "] - Handle = " << node.handle << "\n";
    out << "Device[" << i << "] - Index = " << node.index << "\n";
    out << "Device[" << i << "] - DevNum = " << node.deviceNumber << "\n";
    out << "Device[" << i << "] - isOpen = " << node.open << "\n";
    ++i;
  }
  for (unsigned int slot = 0; slot < mDeviceCount; ++slot)
    out << "Handle[" << slot << "] = " << static_cast<const void*>(mDeviceHandle[slot]) << "\n";
  UnlockAll();
}

// Lets a caller run its own function with the slot locked. The slot number holds only during that
// call, since a later rescan may move the device.
unsigned int CypressLibUsbDirect::WithSlot(KelvoUSBHandle handle, const std::function<unsigned int(int slot)>& fn) {
  return OnSlot(handle, [&](int slot, THandleNode&) { return fn(slot); });
}
