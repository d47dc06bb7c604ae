// The example's kinetic series of full images on the simulated USB camera,
// through libkelvo.so: images started, waited for and retrieved per second,
// against the pace at which the camera sends them (its frame pace, set in
// the same run); and ShutDown after the series and Initialize after that,
// against the same calls with no series run. Time runs at scale 1.
#include <dlfcn.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "DemoCamera.h"
#include "KelvoBench.h"

namespace {

constexpr int kImages = 100;
constexpr int kRounds = 3;
// One image a transfer, one transfer each pace: the camera's frame rate.
constexpr double kPaceMs = 20.0;
constexpr float kExposureSeconds = 0.001f;

}  // namespace

int main() {
  // The stand-in USB library by its file: the camera library's load of it by
  // name then finds the one already loaded.
  KelvoBench::Require(dlopen(KELVO_BENCH_USBSIM, RTLD_NOW | RTLD_GLOBAL) != nullptr, "the stand-in USB library");
  const std::string log = KelvoBench::WorkPath("kelvosdk.log");
  setenv("KELVO_LOG_FILE", log.c_str(), 1);
  const std::string semaphore = "kelvo_bench_demo_" + std::to_string(getpid());
  setenv("KELVO_SEMAPHORE_NAME", semaphore.c_str(), 1);

  TDemoCamera camera;
  std::string error;
  KelvoBench::Require(camera.Plug(KELVO_BENCH_CONFIG_DIR, error), error);
  TKelvoLibrary kelvo;
  KelvoBench::Require(kelvo.Load(KELVO_BENCH_CAMERA_LIBRARY, error), error);
  std::string config = KELVO_BENCH_CONFIG_DIR;
  KelvoBench::Require(kelvo.Initialize(&config[0]) == STATUS_SUCCESS, "Initialize");

  KelvoBench::Require(kelvo.SetDMAParameters(1, static_cast<float>(kPaceMs / 1000.0)) == STATUS_SUCCESS,
                      "SetDMAParameters");
  KelvoBench::Times ours;
  double paced = 0;
  for (int round = 0; round < kRounds; ++round) {
    TDemoSeries series;
    TDemoFailure failure;
    KelvoBench::Require(AcquireSeries(kelvo, camera, kImages, kExposureSeconds, 0.0f, kPaceMs, series, failure),
                        failure.call + " answered " + std::to_string(failure.code));
    KelvoBench::Require(series.perTransfer == 1, "one image a transfer");
    // From the series' start to the last image retrieved; the camera makes
    // the last transfer ready the series' images times its pace after the
    // start.
    ours.Add(series.seconds);
    paced = kImages * kPaceMs / 1000.0;
  }
  // The shut-down after the series and the bring-up after it, against the
  // same calls with no series run since the bring-up.
  const auto timed = [](const std::function<unsigned int()>& call, const char* what) {
    const auto start = std::chrono::steady_clock::now();
    KelvoBench::Require(call() == STATUS_SUCCESS, what);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto shutDown = [&] { return kelvo.ShutDown(); };
  const auto initialize = [&] { return kelvo.Initialize(&config[0]); };
  const double shutDownAfterSeries = timed(shutDown, "ShutDown after the series");
  const double initializeAfterSeries = timed(initialize, "Initialize again after the series");
  const double shutDownAlone = timed(shutDown, "ShutDown with no series");
  const double initializeAlone = timed(initialize, "Initialize again with no series");
  kelvo.ShutDown();
  kelvo.Unload();
  sem_unlink(("/" + semaphore).c_str());
  std::remove(log.c_str());
  KelvoBench::ReportThroughput("demo kinetic series of full images", kImages / ours.Median(), kImages / paced,
                               "images/s");
  KelvoBench::ReportLatency("shutdown_after_series_latency", shutDownAfterSeries, shutDownAlone);
  KelvoBench::ReportLatency("initialize_again_latency", initializeAfterSeries, initializeAlone);
  return 0;
}
