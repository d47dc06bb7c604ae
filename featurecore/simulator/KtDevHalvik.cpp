// Simulated device library with the newer interface: one device source that
// reports two cameras while it is registered and, from its own thread, every
// camera plugged in or pulled out later. Its system device answers the
// "Halvik/..." features of the system handle.
#include "KtDevSimControl.h"
#include "SimFeatureCamera.h"

#include "KelvoEvent.h"
#include "KelvoThread.h"

#include <cwctype>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A single static source owns the cameras and tells a listener of each arrival and removal.
// Registering announces the starting cameras on the caller's thread and then starts a worker.
// Later changes are queued by the exported control calls, carried out by that worker and
// acknowledged through an event the caller waits on. One mutex guards the shared state and is
// released before the listener is called.
#define KTDEV_EXPORT __attribute__((visibility("default")))

namespace {

const int DEVICES_AT_START = 2;
const uint32_t REPORT_TIMEOUT_MS = 5000;

// The features after "<library>/"; the library part is the core's business.
class HalvikSystemDevice : public TKTDevice {
 public:
  explicit HalvikSystemDevice(std::function<int64_t()> deviceCount)
      : mDeviceCount(std::move(deviceCount), KtSim::READ_ONLY),
        mVersion(L"1.0.0-sim", 32, KtSim::READ_ONLY) {}
  int Open() override { return 0; }
  int Close() override { return 0; }
  TIntegerFeature* GetIntegerFeature(const wchar_t* name) override {
    return Own(name) == L"DeviceCount" ? &mDeviceCount : nullptr;
  }
  TFloatFeature* GetFloatFeature(const wchar_t*) override { return nullptr; }
  TEnumeratedFeature* GetEnumeratedFeature(const wchar_t*) override { return nullptr; }
  TBooleanFeature* GetBooleanFeature(const wchar_t*) override { return nullptr; }
  TCommandFeature* GetCommandFeature(const wchar_t*) override { return nullptr; }
  TStringFeature* GetStringFeature(const wchar_t* name) override {
    return Own(name) == L"LibraryVersion" ? &mVersion : nullptr;
  }
  TKTFeature* GetFeature(const wchar_t* name) override {
    if (TKTFeature* feature = GetIntegerFeature(name)) return feature;
    return GetStringFeature(name);
  }
  TDataSource* GetDataSource() override { return nullptr; }

 private:
  // Splits at the first slash and ignores case in the library part only: "HALVIK/DeviceCount"
  // gives "DeviceCount", while "halvik/devicecount" gives a name no getter matches. Null, a
  // missing slash or another library gives an empty string, which matches nothing either.
  static std::wstring Own(const wchar_t* name) {
    if (name == nullptr) return std::wstring();
    std::wstring text(name);
    size_t slash = text.find(L'/');
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring library = text.substr(0, slash);
    for (wchar_t& c : library) c = static_cast<wchar_t>(std::towlower(c));
    return library == L"halvik" ? text.substr(slash + 1) : std::wstring();
  }

  KtSim::Integer mDeviceCount;
  KtSim::String mVersion;
};

class HalvikSource : public DeviceSource, private KelvoUtility::TKelvoWorkThreadRoutine {
 public:
  HalvikSource()
      : mSystemDevice([this]() {
          // The callback takes mLock, which is not recursive, so the count must not be read while
          // mLock is held.
          std::lock_guard<std::mutex> hold(mLock);
          return static_cast<int64_t>(mCameras.size());
        }),
        mWake(false, false),
        mDone(false, false) {}

  ~HalvikSource() override { Stop(); }

  void Register(DeviceListener* listener) override {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mListener = listener;
      mStopping = false;
    }
    // Runs before the worker exists, so the first cameras are reported in a fixed order on the
    // registering thread.
    for (int i = 0; i < DEVICES_AT_START; ++i) Plug();
    mThread.reset(new KelvoUtility::TKelvoWorkThread(this, KelvoUtility::TKelvoWorkThread::ePriorityNormal));
  }

  void Disconnect(DeviceListener* listener) override {
    // With the worker joined first, no arrival or removal can be reported alongside the loop
    // below.
    Stop();
    std::vector<std::unique_ptr<KtSim::FeatureCamera>> cameras;
    {
      std::lock_guard<std::mutex> hold(mLock);
      // The list is already empty when the listener is called, yet the cameras live until this
      // function returns.
      cameras.swap(mCameras);
      mListener = nullptr;
    }
    for (auto& camera : cameras) listener->DeviceRemoved(camera.get());
  }

  TKTDevice* GetSystemDevice() override { return &mSystemDevice; }

  // A request for the source's thread; answers once it has been reported.
  int Request(int device) {
    {
      std::lock_guard<std::mutex> hold(mLock);
      if (mListener == nullptr || !mThread) return 0;
      mRequests.push_back(device);
    }
    mWake.Set();
    return mDone.Wait(static_cast<int>(REPORT_TIMEOUT_MS)) ? 1 : 0;
  }

  // The lock covers the lookup only; the pointer lasts until that camera is unplugged or the
  // source disconnected.
  KtSim::FeatureCamera* Live(int device) {
    std::lock_guard<std::mutex> hold(mLock);
    return device >= 0 && device < static_cast<int>(mCameras.size()) ? mCameras[device].get()
                                                                      : nullptr;
  }

 private:
  static const int PLUG = -1;

  void Run() override {
    while (true) {
      mWake.Wait(static_cast<int>(KelvoUtility::TKelvoEvent::Infinite));
      // Drains the queue, because several requests may stand behind one wake-up. mStopping is
      // tested first, so a stop takes precedence over requests still queued.
      while (true) {
        int request = 0;
        {
          std::lock_guard<std::mutex> hold(mLock);
          if (mStopping) return;
          if (mRequests.empty()) break;
          request = mRequests.front();
          mRequests.pop_front();
        }
        if (request == PLUG) {
          Plug();
        } else {
          Unplug(request);
        }
        mDone.Set();
      }
    }
  }

  void Plug() {
    DeviceListener* listener = nullptr;
    KtSim::FeatureCamera* camera = nullptr;
    {
      std::lock_guard<std::mutex> hold(mLock);
      // Serials are never reused: after HALVIK-1 and HALVIK-2, unplugging one and plugging in
      // another gives HALVIK-3.
      camera = new KtSim::FeatureCamera(L"HALVIK-" + std::to_wstring(++mSerial));
      mCameras.emplace_back(camera);
      listener = mListener;
    }
    listener->NewDevice(camera);
  }

  // The camera stays valid until its removal has been reported.
  void Unplug(int device) {
    std::unique_ptr<KtSim::FeatureCamera> camera;
    DeviceListener* listener = nullptr;
    {
      std::lock_guard<std::mutex> hold(mLock);
      if (device < 0 || device >= static_cast<int>(mCameras.size())) return;
      camera = std::move(mCameras[device]);
      // Later cameras move down: with three live, removing index 0 makes the former index 1 the
      // new 0.
      mCameras.erase(mCameras.begin() + device);
      listener = mListener;
    }
    listener->DeviceRemoved(camera.get());
  }

  // The join happens without mLock, which Run needs to see the flag and leave. A second call finds
  // no thread to join, so the destructor can follow Disconnect.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mStopping = true;
    }
    mWake.Set();
    if (mThread) {
      mThread->WaitForCompletion();
      mThread.reset();
    }
  }

  // Guards the fields from mListener to mStopping.
  std::mutex mLock;
  DeviceListener* mListener = nullptr;
  std::vector<std::unique_ptr<KtSim::FeatureCamera>> mCameras;
  std::deque<int> mRequests;
  int mSerial = 0;
  bool mStopping = false;
  HalvikSystemDevice mSystemDevice;
  KelvoUtility::TKelvoEvent mWake;
  KelvoUtility::TKelvoEvent mDone;
  std::unique_ptr<KelvoUtility::TKelvoWorkThread> mThread;
};

HalvikSource& Source() {
  static HalvikSource source;
  return source;
}

}  // namespace

extern "C" {

KTDEV_EXPORT DeviceSource* GetDeviceSource() { return &Source(); }

KTDEV_EXPORT int KtDevSimPlug() { return Source().Request(-1); }

// Negative indexes are refused here because -1 in the queue means plugging in.
KTDEV_EXPORT int KtDevSimUnplug(int device) { return device < 0 ? 0 : Source().Request(device); }

KTDEV_EXPORT int KtDevSimSetOpenResult(int device, int result) {
  KtSim::FeatureCamera* camera = Source().Live(device);
  if (camera == nullptr) return 0;
  camera->SetOpenResult(result);
  return 1;
}

KTDEV_EXPORT int KtDevSimSetHandlesWait(int device, int on) {
  KtSim::FeatureCamera* camera = Source().Live(device);
  if (camera == nullptr) return 0;
  camera->Buffers().SetHandlesWait(on != 0);
  return 1;
}

KTDEV_EXPORT int KtDevSimFramesDropped(int device) {
  KtSim::FeatureCamera* camera = Source().Live(device);
  return camera != nullptr ? static_cast<int>(camera->Frames().FramesDropped()) : -1;
}

KTDEV_EXPORT int KtDevSimSetCloseResult(int device, int result) {
  KtSim::FeatureCamera* camera = Source().Live(device);
  if (camera == nullptr) return 0;
  camera->SetCloseResult(result);
  return 1;
}
}
