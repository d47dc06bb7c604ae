// How many of the maker's USB cameras are attached, and the bus address of
// the n-th. Every call rescans the busses, so a camera plugged in later is
// seen by the next count.
#ifndef KELVO_TRANSPORT_USBCAMERAMANAGER_H
#define KELVO_TRANSPORT_USBCAMERAMANAGER_H

class CypressLibUsbDirect;

class TUSBCameraManager {
 public:
  // The library's manager, over the process's USB device list.
  static TUSBCameraManager* Instance();

  // A manager over a given device list (the process's one when null).
  explicit TUSBCameraManager(CypressLibUsbDirect* devices = nullptr) : mDevices(devices) {}

  // Attached cameras; 0 without the USB library.
  unsigned int GetCount();
  // Bus address of camera `camera` (accessories are skipped), or -1 when it
  // is not below GetCount().
  int GetDeviceNum(unsigned int camera);
  // Position of camera `camera` in the device list, which holds the
  // accessories too: what the list's OpenUSBDevice takes. -1 when the camera
  // is not below GetCount().
  int GetDevicePosition(unsigned int camera);
  // Whether a product of the maker's vendor identifier is a camera.
  static bool IsCameraProduct(unsigned int product);

 private:
  CypressLibUsbDirect* Devices();
  CypressLibUsbDirect* mDevices;
};

// Creates the library's manager when the library is loaded and deletes it
// when it is unloaded.
class TUSBCameraManagerCreator {
 public:
  TUSBCameraManagerCreator();
  ~TUSBCameraManagerCreator();
};

#endif
