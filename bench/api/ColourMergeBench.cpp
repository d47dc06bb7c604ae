// The colour fetch and the spectrum merge through libkelvo.so as an
// application loads it, on a simulated colour camera brought up with
// Initialize, each against memcpy in the same run.
//
// most_recent_colour_image16: GetMostRecentColorImage16 of the camera's
// newest full image (the 3 x 3 demosaicing) against memcpy of the three
// planes' bytes it writes; goal 0.25.
// merge_spectra: Merge of several overlapping spectra by cubic spline
// against memcpy of the input spectra's bytes; the ratio is recorded, no
// goal (the merge computes far more than it moves).
#include <dlfcn.h>
#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KelvoBench.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

namespace {

constexpr int kColourProduct = 8;

#define COLOUR_MERGE_CALLS(X)                                                                                    \
  X(Initialize) X(ShutDown) X(GetDetector) X(SetReadMode) X(SetImage) X(SetAcquisitionMode) X(SetExposureTime) \
  X(StartAcquisition) X(GetStatus) X(GetTotalNumberImagesAcquired) X(GetMostRecentColorImage16) X(Merge)

struct TCalls {
#define COLOUR_MERGE_MEMBER(name) decltype(&::name) name = nullptr;
  COLOUR_MERGE_CALLS(COLOUR_MERGE_MEMBER)
#undef COLOUR_MERGE_MEMBER
  bool Resolve(void* handle) {
    bool all = true;
#define COLOUR_MERGE_RESOLVE(name)                                             \
  name = reinterpret_cast<decltype(&::name)>(dlvsym(handle, #name, "KELVO")); \
  all = all && name != nullptr;
    COLOUR_MERGE_CALLS(COLOUR_MERGE_RESOLVE)
#undef COLOUR_MERGE_RESOLVE
    return all;
  }
};

void Require(unsigned int code, const char* what) {
  KelvoBench::Require(code == STATUS_SUCCESS, std::string(what) + " answered " + std::to_string(code));
}

// One full image acquired and counted by the library.
void AcquireOneImage(TCalls& call, simcam::TSimulatedUsbCamera& camera, int width, int height) {
  Require(call.SetReadMode(4), "SetReadMode");
  Require(call.SetImage(1, 1, 1, width, 1, height), "SetImage");
  Require(call.SetAcquisitionMode(1), "SetAcquisitionMode");
  Require(call.SetExposureTime(0.01f), "SetExposureTime");
  Require(call.StartAcquisition(), "StartAcquisition");
  usbsim_frame_layout l = simcam::FullFrames(static_cast<unsigned>(width), static_cast<unsigned>(height));
  camera.Sim().queue_frames(camera.Device(), &l);
  camera.Sim().queue_interrupt(camera.Device(), 0x81, 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  kelvo32 total = 0;
  int status = STATUS_ACQUIRING;
  while ((call.GetTotalNumberImagesAcquired(&total) != STATUS_SUCCESS || total < 1 ||
          (call.GetStatus(&status) == STATUS_SUCCESS && status == STATUS_ACQUIRING)) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  KelvoBench::Require(total >= 1 && status == STATUS_IDLE, "the image did not arrive");
}

}  // namespace

int main() {
  // The library's log, system table key and semaphore of this run's own.
  const std::string log = KelvoBench::WorkPath("colour_merge_bench.log");
  const std::string key = KelvoBench::WorkPath("colour_merge_bench.key");
  const std::string semaphore = "kelvo_colour_merge_bench_" + std::to_string(getpid());
  { std::FILE* f = std::fopen(key.c_str(), "w"); KelvoBench::Require(f != nullptr, "key file"); std::fclose(f); }
  setenv("KELVO_LOG_FILE", log.c_str(), 1);
  setenv("KELVO_SHM_KEY_PATH", key.c_str(), 1);
  setenv("KELVO_SEMAPHORE_NAME", semaphore.c_str(), 1);
  setenv("KELVO_TIME_SCALE", "set:0.001", 1);

  // The camera is plugged in before the library is loaded and counts it.
  simcam::TSimulatedUsbCamera camera(kColourProduct);
  KelvoBench::Require(camera.Ready(), "the stand-in USB library and the head EEPROM encoder");
  KelvoBench::Require(simcam::MakeColourHead(camera, 1, 3), "the colour head");
  std::string dir = simcam::ConfigFolder("colour_merge_bench", "Operation=4\n");
  // Its only amplifier multiplies electrons: its channel needs speeds.
  KelvoBench::Require(simcam::AddChannelSpeeds(dir, {10.0f, 5.0f}), "the channel speeds");
  void* handle = dlopen(KELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  KelvoBench::Require(handle != nullptr, "loading the library");
  TCalls call;
  KelvoBench::Require(call.Resolve(handle), "the library's calls");
  sem_unlink(("/" + semaphore).c_str());
  Require(call.Initialize(&dir[0]), "Initialize");

  int width = 0, height = 0;
  Require(call.GetDetector(&width, &height), "GetDetector");
  AcquireOneImage(call, camera, width, height);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<WORD> planes(3 * pixels), copy(3 * pixels), source(3 * pixels, 1);
  const auto fetch = KelvoBench::Alternate(
      20,
      [&] {
        Require(call.GetMostRecentColorImage16(static_cast<kelvou32>(pixels), 1, planes.data(), planes.data() + pixels,
                                               planes.data() + 2 * pixels),
                "GetMostRecentColorImage16");
      },
      [&] { std::memcpy(copy.data(), source.data(), source.size() * sizeof(WORD)); });
  KelvoBench::ReportThroughputOf("most_recent_colour_image16", planes.size() * sizeof(WORD) / 1e6,
                                 fetch.first.Best(), fetch.second.Best(), "MB/s");

  // Eight spectra of 1024 points, each calibrated 0.05 nm a pixel from its
  // own start, overlapping the next by a tenth, onto a grid of as many
  // pixels as they hold.
  constexpr int kOrders = 8, kPoints = 1024;
  std::vector<kelvo32> spectra(kOrders * kPoints), spectraCopy(spectra.size());
  for (int k = 0; k < kOrders * kPoints; ++k) spectra[k] = 1000 + (k * 7919) % 4000;
  std::vector<float> coeff(4 * kOrders, 0.0f);
  for (int r = 0; r < kOrders; ++r) {
    coeff[4 * r] = 400.0f + 46.0f * r;
    coeff[4 * r + 1] = 0.05f;
  }
  std::vector<kelvo32> merged(spectra.size());
  float start = 0.0f, step = 0.0f;
  const auto merge = KelvoBench::Alternate(
      5,
      [&] {
        Require(call.Merge(spectra.data(), kOrders, kOrders * kPoints, static_cast<kelvo32>(merged.size()),
                           coeff.data(), 0, 1, merged.data(), &start, &step),
                "Merge");
      },
      [&] { std::memcpy(spectraCopy.data(), spectra.data(), spectra.size() * sizeof(kelvo32)); });
  KelvoBench::ReportThroughputOf("merge_spectra", spectra.size() * sizeof(kelvo32) / 1e6, merge.first.Best(),
                                 merge.second.Best(), "MB/s");

  call.ShutDown();
  dlclose(handle);
  std::remove(key.c_str());
  std::remove(log.c_str());
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
