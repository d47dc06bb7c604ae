#include "DemoCamera.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "KelvoClock.h"
#include "SimulatedCameras.h"

namespace {

struct TStatusName {
  unsigned int code;
  const char* name;
};
// Every code of kelvostatus.h with its name, drawn from the header by the
// build.
constexpr TStatusName kStatusNames[] = {
#include "KelvoStatusNames.inc"
};

// The metadata packet the demo camera's engine sends behind each frame.
constexpr unsigned kMetaDataBytes = 72, kTicksPerFrame = 1000, kMetaDataVersion = 4;

// A wait for the next image that the camera never sends ends here: a
// minute of library time, which a test that runs library time faster
// shortens, far beyond a kinetic cycle of the example however busy the
// machine.
constexpr int kImageWaitMs = 60000;
// How long the library may take to call the series over once its last
// image is in.
constexpr int kEndPolls = 1000, kEndPollMs = 10;

}  // namespace

const char* StatusName(unsigned int code) {
  for (const TStatusName& s : kStatusNames)
    if (s.code == code) return s.name;
  return "";
}

bool TKelvoLibrary::Load(const char* path, std::string& error) {
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = dlerror();
    return false;
  }
#define KELVO_DEMO_RESOLVE(name)                                                      \
  name = reinterpret_cast<decltype(&::name)>(dlvsym(handle, #name, "KELVO"));          \
  if (name == nullptr) {                                                               \
    error = std::string(path) + " has no call " #name;                                 \
    return false;                                                                      \
  }
  KELVO_DEMO_CALLS(KELVO_DEMO_RESOLVE)
#undef KELVO_DEMO_RESOLVE
  return true;
}

void TKelvoLibrary::Unload() {
  if (handle != nullptr) dlclose(handle);
  handle = nullptr;
}

bool TDemoCamera::Plug(const std::string& configFolder, std::string& error) {
  if (!mSim.Load()) {
    error = "the USB library on the search path is not the simulated cameras' stand-in";
    return false;
  }
  const std::string path = configFolder + "/" + kDemoHeadImage;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    error = "cannot read the head EEPROM image " + path;
    return false;
  }
  mDevice = simcam::PlugUsbCamera(mSim, kDemoProduct, image);
  if (mDevice <= 0) error = "the simulated camera could not be plugged in";
  return mDevice > 0;
}

TDemoCamera::~TDemoCamera() {
  if (mDevice > 0) mSim.unplug(mDevice);
}

bool TDemoCamera::SendSeries(int frames, int width, int height, unsigned perTransfer, double paceMs,
                             double exposure) {
  mLayout = usbsim_frame_layout{};
  mLayout.width = static_cast<unsigned>(width);
  mLayout.height = static_cast<unsigned>(height);
  mLayout.bytes_per_pixel = 2;
  mLayout.hbin = mLayout.vbin = 1;
  mLayout.left = mLayout.bottom = 1;
  mLayout.first_frame = 1;
  mLayout.frames = static_cast<unsigned>(frames);
  mLayout.frames_per_transfer = std::max(1u, perTransfer);
  // The bring-up turns the per-frame metadata on: the head's engine follows
  // each frame with its packet.
  mLayout.metadata_bytes = kMetaDataBytes;
  mLayout.tick_per_frame = kTicksPerFrame;
  mLayout.metadata_version = kMetaDataVersion;
  mLayout.exposure_s = exposure;
  mLayout.bias = kDemoBias;
  mLayout.counts_per_second = kDemoCountsPerSecond;
  return mSim.set_frame_pace(mDevice, paceMs) == 0 && mSim.queue_frames(mDevice, &mLayout) == 0;
}

long long TDemoCamera::Pixel(int frame, unsigned i) const {
  return static_cast<long long>(mSim.frame_pixel(&mLayout, static_cast<unsigned>(frame), i));
}

bool AcquireSeries(TKelvoLibrary& kelvo, TDemoCamera& camera, int count, float exposure, float cycle,
                   double paceMs, TDemoSeries& series, TDemoFailure& failure) {
  constexpr int kKineticSeries = 3, kImageReadout = 4;
  int& width = series.width;
  int& height = series.height;
  KELVO_DEMO_CHECK(failure, kelvo.GetDetector(&width, &height));
  KELVO_DEMO_CHECK(failure, kelvo.SetAcquisitionMode(kKineticSeries));
  KELVO_DEMO_CHECK(failure, kelvo.SetReadMode(kImageReadout));
  KELVO_DEMO_CHECK(failure, kelvo.SetImage(1, 1, 1, width, 1, height));
  KELVO_DEMO_CHECK(failure, kelvo.SetExposureTime(exposure));
  KELVO_DEMO_CHECK(failure, kelvo.SetNumberKinetics(count));
  KELVO_DEMO_CHECK(failure, kelvo.SetKineticCycleTime(cycle));
  float accumulated = 0;
  KELVO_DEMO_CHECK(failure, kelvo.GetAcquisitionTimings(&series.exposure, &accumulated, &series.cycle));

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  series.images.assign(pixels * static_cast<std::size_t>(count), 0);
  series.acquired = 0;
  KELVO_DEMO_CHECK(failure, kelvo.StartAcquisition());
  // The series runs from here: the camera starts sending.
  const uint64_t start = KelvoUtility::LibraryMicroseconds();
  // The camera sends as many images a transfer as the started series asked.
  kelvou32 perTransfer = 1;
  KELVO_DEMO_CHECK(failure, kelvo.GetImagesPerDMA(&perTransfer));
  // The camera takes a frame each kinetic cycle, so a transfer of several
  // frames follows the one before it after as many cycles, unless the
  // camera is told its pace.
  series.perTransfer = std::max(1u, static_cast<unsigned>(perTransfer));
  const double pace = paceMs > 0 ? paceMs : std::max(1.0, series.cycle * 1000.0 * series.perTransfer);
  if (!camera.SendSeries(count, width, height, series.perTransfer, pace, series.exposure)) {
    kelvo.AbortAcquisition();
    failure.call = "the simulated camera's frames";
    failure.code = STATUS_REQUEST_FAILED;
    return false;
  }
  while (series.acquired < count) {
    const unsigned int waited = kelvo.WaitForAcquisitionTimeOut(kImageWaitMs);
    bool any = false;
    for (;;) {
      kelvo32* into = series.images.data() + pixels * static_cast<std::size_t>(series.acquired);
      const unsigned int read = series.acquired < count
                                    ? kelvo.GetOldestImage(into, static_cast<kelvou32>(pixels))
                                    : static_cast<unsigned int>(STATUS_NO_DATA_AVAILABLE);
      if (read == STATUS_NO_DATA_AVAILABLE) break;
      if (read != STATUS_SUCCESS) {
        kelvo.AbortAcquisition();
        failure.call = "GetOldestImage(image, pixels)";
        failure.code = read;
        return false;
      }
      ++series.acquired;
      any = true;
    }
    if (!any && waited != STATUS_SUCCESS) {
      kelvo.AbortAcquisition();
      failure.call = "WaitForAcquisitionTimeOut(" + std::to_string(kImageWaitMs) + ")";
      failure.code = waited;
      return false;
    }
  }
  series.seconds = static_cast<double>(KelvoUtility::LibraryMicroseconds() - start) / 1e6;
  // The series is over once the library says so; the saves read it then.
  int status = STATUS_ACQUIRING;
  for (int polls = 0; polls < kEndPolls && status == STATUS_ACQUIRING; ++polls) {
    KELVO_DEMO_CHECK(failure, kelvo.GetStatus(&status));
    if (status == STATUS_ACQUIRING) kelvo.WaitForAcquisitionTimeOut(kEndPollMs);
  }
  if (status != STATUS_IDLE) {
    failure.call = "GetStatus(&status)";
    failure.code = static_cast<unsigned int>(status);
    return false;
  }
  return true;
}
