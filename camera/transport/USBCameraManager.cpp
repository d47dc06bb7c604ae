#include "USBCameraManager.h"

#include <algorithm>
#include <iterator>

#include "CypressLibUsbDirect.h"

namespace {

// Products 2, 3 and 10 are listed by the device list but are not cameras.
constexpr unsigned int kCameraProducts[] = {0,  1,  4,  5,  6,  7,  8,  9,  12,     13,
                                           14, 15, 17, 18, 21, 22, 26, 0x8613, 0xF3};

TUSBCameraManager* gManager = nullptr;

TUSBCameraManagerCreator gManagerCreator;

}  // namespace

TUSBCameraManagerCreator::TUSBCameraManagerCreator() { TUSBCameraManager::Instance(); }

TUSBCameraManagerCreator::~TUSBCameraManagerCreator() {
  delete gManager;
  gManager = nullptr;
}

TUSBCameraManager* TUSBCameraManager::Instance() {
  if (gManager == nullptr) gManager = new TUSBCameraManager();
  return gManager;
}

bool TUSBCameraManager::IsCameraProduct(unsigned int product) {
  return std::find(std::begin(kCameraProducts), std::end(kCameraProducts), product) != std::end(kCameraProducts);
}

CypressLibUsbDirect* TUSBCameraManager::Devices() {
  return mDevices != nullptr ? mDevices : CypressLibUsbDirect::Instance();
}

unsigned int TUSBCameraManager::GetCount() {
  CypressLibUsbDirect* devices = Devices();
  if (!devices->usbLibraryLoaded()) return 0;
  int supported = 0;
  if (devices->GetNumberUSBdevices(&supported) != CypressLibUsbDirect::SUCCESS) return 0;
  unsigned int cameras = 0;
  for (int index = 0; index < supported; ++index) {
    int product = -1;
    if (devices->ProductIDIndexed(index, &product) == CypressLibUsbDirect::SUCCESS &&
        IsCameraProduct(static_cast<unsigned int>(product)))
      ++cameras;
  }
  return cameras;
}

int TUSBCameraManager::GetDeviceNum(unsigned int camera) {
  const int position = GetDevicePosition(camera);
  return position < 0 ? -1 : Devices()->GetDeviceNum(position);
}

int TUSBCameraManager::GetDevicePosition(unsigned int camera) {
  // The device list also holds the accessories, so the camera's position in
  // it is found by counting cameras in the order GetCount() does; the
  // camera's own index would name an accessory listed ahead of it.
  CypressLibUsbDirect* devices = Devices();
  if (!devices->usbLibraryLoaded()) return -1;
  int supported = 0;
  if (devices->GetNumberUSBdevices(&supported) != CypressLibUsbDirect::SUCCESS) return -1;
  unsigned int seen = 0;
  for (int position = 0; position < supported; ++position) {
    int product = -1;
    if (devices->ProductIDIndexed(position, &product) != CypressLibUsbDirect::SUCCESS ||
        !IsCameraProduct(static_cast<unsigned int>(product)))
      continue;
    if (seen++ == camera) return position;
  }
  return -1;
}
