// The process-wide list of the maker's USB devices and the only path by
// which the camera library talks to them. It enumerates the supported devices
// through the run-time-bound USB library, keeps each open in one of 256
// device slots, and gives each a handle number (from 1001) that follows the
// device when it drops off the bus and comes back under a new bus address
// (after a firmware download or a reset).
#ifndef KELVO_TRANSPORT_CYPRESSLIBUSBDIRECT_H
#define KELVO_TRANSPORT_CYPRESSLIBUSBDIRECT_H

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "KelvoCriticalSection.h"
#include "LibUsbIF.h"

typedef int KelvoUSBHandle;

// One control request as the USB transport describes it.
struct _VENDOR_OR_CLASS_REQUEST_CONTROL {
  uint8_t direction;    // 1 device-to-host, 0 host-to-device
  uint8_t requestType;  // 0 standard, 1 class, 2 vendor
  uint8_t recipient;    // 0 device, 1 interface, 2 endpoint, 3 other
  uint8_t reserved;
  uint8_t request;
  uint16_t value;
  uint16_t index;
};

// The little-endian value at offset of a byte buffer (device descriptors).
template <typename T>
T GetValFromString(const char* bytes, int offset) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<T>(value | (static_cast<T>(static_cast<uint8_t>(bytes[offset + static_cast<int>(i)])) << (8 * i)));
  return value;
}

class CypressLibUsbDirect {
 public:
  static constexpr int kSlots = 256;
  static constexpr unsigned int kVendor = 0x136E;
  static constexpr int kFirstHandle = 1001;
  static constexpr unsigned int kDefaultTimeOutMs = 5000;
  static constexpr unsigned int SUCCESS = 20002;
  static constexpr unsigned int FAILURE = 20003;
  static constexpr unsigned int IO_ERROR = 20093;
  static constexpr unsigned int TIME_OUT = 20102;

  // Which devices a list holds and the results its transfers map to.
  struct TDeviceKind {
    std::vector<unsigned int> vendors;
    std::vector<unsigned int> products;
    unsigned int ioError;  // a transfer's I/O error
    unsigned int timeOut;  // a transfer's time-out
  };
  // The maker's cameras and accessories.
  static TDeviceKind CameraKind();

  // The process's list, created on first use (binding the USB library). It
  // outlives the static objects at process exit, since transport threads may
  // still ask it then; only a library unloaded from a running process
  // releases it and the bus list lock (ReleaseInstance), after its devices
  // are closed.
  static CypressLibUsbDirect* Instance();
  static void ReleaseInstance();

  // Both device lists rescan the USB library's one bus list, which frees the
  // records of departed devices: every rescan and every use of a device
  // record holds this lock, always taken after any slot lock.
  static KelvoUtility::TKelvoCriticalSection& BusListLock();

  // Around a fork: the process's list holds every slot lock and the bus
  // list lock while the process forks, so that the child (which may still
  // ask the devices, as a save does) finds none taken by a thread it does
  // not have. The child gets fresh locks; the parent gives them back.
  static void HoldForFork();
  static void ReleaseAfterFork(bool inChild);

  // A list over the given binding; enumerates at once when it is bound.
  explicit CypressLibUsbDirect(std::unique_ptr<TLibUsbIF> library);
  CypressLibUsbDirect(std::unique_ptr<TLibUsbIF> library, TDeviceKind kind);
  virtual ~CypressLibUsbDirect();
  CypressLibUsbDirect(const CypressLibUsbDirect&) = delete;
  CypressLibUsbDirect& operator=(const CypressLibUsbDirect&) = delete;

  // Re-enumerates; 20002 whatever was found.
  unsigned int Initialise();
  unsigned int CreateUSBDevice() { return Initialise(); }
  // Releases and closes every slot.
  unsigned int Finalise();
  unsigned int DeleteUSBDevice() { return Finalise(); }

  bool usbLibraryLoaded() const { return mLibrary->IsOpen(); }
  bool SupportedProduct(unsigned int vendor, unsigned int product) const;
  // Rescans and counts the supported devices; 20003 without a bus list.
  unsigned int GetNumberUSBdevices(int* count);
  // Bus address of the device at a position of the handle list, or -1.
  int GetDeviceNum(int position);
  // Product of the index-th supported device on the busses.
  unsigned int ProductIDIndexed(int index, int* product);

  unsigned int OpenUSBDevice(int position, KelvoUSBHandle* handle);
  unsigned int CloseUSBDevice(KelvoUSBHandle handle);
  unsigned int VendorRequest(KelvoUSBHandle handle, int length, unsigned int* ignored, char* data,
                             _VENDOR_OR_CLASS_REQUEST_CONTROL* request);
  unsigned int SetTimeOut(KelvoUSBHandle handle, int milliseconds);
  unsigned int BulkTransferIn(KelvoUSBHandle handle, char* data, int length, unsigned int* received,
                              unsigned int endpoint);
  unsigned int BulkTransferOut(KelvoUSBHandle handle, char* data, int length);
  unsigned int GetPipeInfo(KelvoUSBHandle handle, int* pipesOk);
  unsigned int GetMaxPacketSize(KelvoUSBHandle handle, int* size);
  unsigned int ProductID(KelvoUSBHandle handle, int* product);
  unsigned int GetDeviceDetails(KelvoUSBHandle handle, unsigned short* vendor, unsigned short* product,
                                unsigned short* release, unsigned short* usbVersion);
  unsigned int ResetFX2(KelvoUSBHandle handle, unsigned char value);
  unsigned int ReConnectUSB(KelvoUSBHandle handle);
  unsigned int RefreshUSB(KelvoUSBHandle handle);
  unsigned int ResetUSB(KelvoUSBHandle handle);
  unsigned int USBDeviceAbort(KelvoUSBHandle handle);
  // Ends the reads under way on a handle at once, rather than after their
  // time-outs, and fails every read begun on it until ResumeReads: a
  // transport stopping its reading threads need not wait for them.
  unsigned int CancelReads(KelvoUSBHandle handle);
  // Reads on the handle work again (its interface claimed again).
  unsigned int ResumeReads(KelvoUSBHandle handle);

  unsigned int GetDriverVersion(unsigned int* version);
  unsigned int GetDriverVersionString(char* text);
  unsigned int IsDeprecatedUSBDriver(unsigned int* deprecated);

  // Offered for tools; the camera library does not use them.
  unsigned int Download(KelvoUSBHandle handle, unsigned int address, void* data, int length);
  unsigned int VRMVendorRequest();
  unsigned int CreateVRMDevice();
  unsigned int DeleteVRMDevice();
  unsigned int GetNumberVRMdevices();
  void DumpDeviceList(std::ostream& out);

 protected:
  // Runs fn(slot) with the slot of a handle locked; 20003 when the handle is
  // not listed.
  unsigned int WithSlot(KelvoUSBHandle handle, const std::function<unsigned int(int slot)>& fn);
  // One control transfer on a slot: 20002, or 20003 when the slot is empty
  // or the library reports an error.
  unsigned int Control(int slot, int requestType, int request, int value, int index, char* data, int length,
                       int timeOut);
  // The library's record of a slot's device while that device is still on
  // the current bus list, else null (the caller holds the slot lock). A
  // rescan frees the records of devices that left the bus, and a slot's
  // handle keeps pointing at them.
  struct usb_device* SlotDevice(int slot);
  static int ControlTimeOut(int length) { return length <= 2000 ? 2000 : 20000; }

 private:
  struct THandleNode {
    KelvoUSBHandle handle;
    int deviceNumber;  // the device's bus address
    int bus;           // location of its bus: addresses are unique per bus only
    int index;         // device slot
    bool open;         // claimed by a caller through this handle
  };

  unsigned int GetKelvoDevices();
  void ResetList();
  bool UpdateRenumerated(THandleNode& node);
  unsigned int OpenByIndex(int index, usb_dev_handle** out);
  unsigned int OpenByIndexNoClaim(int index, usb_dev_handle** out);
  // The index-th supported device of a fresh scan, or null.
  struct usb_device* FindSupported(int index);
  void LockAll();
  void UnlockAll();
  // Locks the slot of a handle; false (nothing locked) when it is not listed.
  bool LockHandle(KelvoUSBHandle handle, int* slot, THandleNode** node);
  THandleNode* FindNode(KelvoUSBHandle handle);
  // Runs fn(slot, node) with the slot of a handle locked; 20003 when the
  // handle is not listed.
  template <typename Fn>
  unsigned int OnSlot(KelvoUSBHandle handle, Fn&& fn);
  bool SlotAddress(int slot, int* bus, int* deviceNumber);
  // Notes the library's record of the device just opened into a slot.
  void RememberDevice(int slot, struct usb_device* device);
  void ReleaseSlot(int slot);
  unsigned int MapTransferResult(int result, unsigned int* received);
  // Ends the reads under way on the slot's library handle and waits until
  // none runs (the caller holds the slot lock, so no new read can begin);
  // the handle may then be closed. Releasing the interface makes the USB
  // stack kill its pending transfers, so the reads end at once. Answers the
  // first release's result.
  int EndReads(int slot);

  TDeviceKind mKind;
  // Reads under way on each slot's library handle: bulk and interrupt reads
  // run without the slot lock, and a close must not pull the handle from
  // under them.
  std::mutex mReadsLock;
  std::condition_variable mReadsDone;
  int mReads[kSlots] = {};
  // Slots whose reads are cancelled (CancelReads); guarded by the slot lock.
  bool mReadsCancelled[kSlots] = {};

  std::unique_ptr<TLibUsbIF> mLibrary;
  unsigned int mDeviceCount = 0;
  usb_dev_handle* mDeviceHandle[kSlots] = {};
  KelvoUtility::TKelvoCriticalSection mSlotLock[kSlots];
  unsigned int mTimeOut[kSlots];
  int mOpenCount[kSlots] = {};
  // Each slot's device as it was when opened: its library record and address.
  struct TSlotDevice {
    struct usb_device* device;
    int bus;
    int deviceNumber;
  };
  TSlotDevice mSlotDevice[kSlots] = {};
  std::list<THandleNode> mNodes;  // sorted by handle
  std::mutex mNodeLookup;         // guards lookups; changes also hold every slot lock
};

#endif
