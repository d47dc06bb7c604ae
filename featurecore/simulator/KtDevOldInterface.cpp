// Simulated device library with the older interface: GetDevice hands out up
// to five cameras, one per call, then null; DestroyDevice takes them back.
// Built under several library names; each copy keeps its own counts.
#include "KtDevSimControl.h"
#include "SimFeatureCamera.h"

#include <string>
#include <vector>

#define KTDEV_EXPORT __attribute__((visibility("default")))

namespace {

const int DEVICES_OFFERED = 5;

int gGetDeviceCalls = 0;
int gHandedOut = 0;
std::vector<KtSim::FeatureCamera*> gLive;
std::vector<int> gDestroyedSerials;

KtSim::FeatureCamera* Taken(int device) {
  return device >= 0 && device < static_cast<int>(gLive.size()) ? gLive[device] : nullptr;
}

}  // namespace

extern "C" {

KTDEV_EXPORT TKTDevice* GetDevice() {
  ++gGetDeviceCalls;
  if (gHandedOut >= DEVICES_OFFERED) return nullptr;
  ++gHandedOut;
  auto* camera = new KtSim::FeatureCamera(std::wstring(KTDEV_SERIAL_PREFIX) + L"-" +
                                   std::to_wstring(gHandedOut));
  gLive.push_back(camera);
  return camera;
}

KTDEV_EXPORT void DestroyDevice(TKTDevice* device) {
  for (size_t i = 0; i < gLive.size(); ++i) {
    if (gLive[i] == device) {
      const std::wstring& serial = gLive[i]->SerialNumber();
      gDestroyedSerials.push_back(std::stoi(serial.substr(serial.find(L'-') + 1)));
      delete gLive[i];
      gLive[i] = nullptr;
      return;
    }
  }
}

#ifdef KTDEV_NULL_DEVICE_SOURCE
// Present but offering nothing: the core must fall back to the pair above.
KTDEV_EXPORT DeviceSource* GetDeviceSource() { return nullptr; }
#endif

KTDEV_EXPORT int KtDevSimGetDeviceCalls() { return gGetDeviceCalls; }

KTDEV_EXPORT int KtDevSimDestroyedCount() { return static_cast<int>(gDestroyedSerials.size()); }

KTDEV_EXPORT int KtDevSimDestroyedSerial(int n) {
  return n >= 0 && n < static_cast<int>(gDestroyedSerials.size()) ? gDestroyedSerials[n] : 0;
}

KTDEV_EXPORT int KtDevSimSetOpenResult(int device, int result) {
  KtSim::FeatureCamera* camera = Taken(device);
  if (camera == nullptr) return 0;
  camera->SetOpenResult(result);
  return 1;
}

KTDEV_EXPORT int KtDevSimSetCloseResult(int device, int result) {
  KtSim::FeatureCamera* camera = Taken(device);
  if (camera == nullptr) return 0;
  camera->SetCloseResult(result);
  return 1;
}
}
