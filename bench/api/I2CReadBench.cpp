// Cost of the exported I2CRead on a simulated USB camera brought up with
// Initialize through libkelvo.so, against the bare control transfer of the
// same register read on the stand-in USB library.
//
// i2c_read_latency: one register read through the exported call (the call
// frame, the slot lookup under the library's lock, the transport's request
// lock and the vendor request) against usb_control_msg making the same
// vendor request directly. Medians of blocks, ours and the bare call taking
// turns.
#include <dlfcn.h>
#include <semaphore.h>
#include <unistd.h>
#include <usb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KelvoBench.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

namespace {

constexpr int kFalcorUltra = 17;
// The engine FPGA's major version register: a plain register the camera
// answers from its I2C model.
constexpr unsigned char kEngine = 0x70, kMajorVersion = 0x00;
constexpr int kI2CReadRequest = 0xB0;

template <class F>
F Find(void* library, const char* name) {
  F call = reinterpret_cast<F>(dlvsym(library, name, "KELVO"));
  KelvoBench::Require(call != nullptr, std::string("no ") + name + " in the library");
  return call;
}

}  // namespace

int main() {
  // The library's log, system table key and semaphore of this run's own.
  const std::string log = KelvoBench::WorkPath("i2c_read_bench.log");
  const std::string key = KelvoBench::WorkPath("i2c_read_bench.key");
  const std::string semaphore = "kelvo_i2c_read_bench_" + std::to_string(getpid());
  { std::FILE* f = std::fopen(key.c_str(), "w"); KelvoBench::Require(f != nullptr, "key file"); std::fclose(f); }
  setenv("KELVO_LOG_FILE", log.c_str(), 1);
  setenv("KELVO_SHM_KEY_PATH", key.c_str(), 1);
  setenv("KELVO_SEMAPHORE_NAME", semaphore.c_str(), 1);
  // The bring-up's settling pauses at the simulated cameras' pace; the
  // measured reads make none.
  setenv("KELVO_TIME_SCALE", "set:0.001", 1);

  // The camera is plugged in before the library is loaded: loading counts
  // the cameras.
  simcam::TSimulatedUsbCamera camera(kFalcorUltra);
  KelvoBench::Require(camera.Ready(), "the stand-in USB library and the head EEPROM encoder");
  std::string dir = simcam::ConfigFolder("i2c_read_bench", "Operation=4\n");
  void* library = dlopen(KELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) KelvoBench::Fail(std::string("dlopen: ") + dlerror());
  auto initialize = Find<decltype(&::Initialize)>(library, "Initialize");
  auto i2cRead = Find<decltype(&::I2CRead)>(library, "I2CRead");
  auto shutDown = Find<decltype(&::ShutDown)>(library, "ShutDown");
  KelvoBench::Require(initialize(&dir[0]) == 20002, "Initialize");

  usb_find_busses();
  usb_find_devices();
  usb_dev_handle* direct = usb_open(usb_get_busses()->devices);
  KelvoBench::Require(direct != nullptr, "usb_open");

  // One read per timed call is below the clock's resolution: blocks of 100.
  constexpr int kBlock = 100;
  int failures = 0;
  unsigned char value = 0;
  char byte = 0;
  auto times = KelvoBench::Alternate(
      200,
      [&] {
        for (int i = 0; i < kBlock; ++i) failures += i2cRead(kEngine, kMajorVersion, &value) != 20002;
      },
      [&] {
        for (int i = 0; i < kBlock; ++i)
          failures += usb_control_msg(direct, 0xC0, kI2CReadRequest, kMajorVersion, kEngine, &byte, 1, 2000) != 1;
      });
  usb_close(direct);
  KelvoBench::Require(failures == 0, std::to_string(failures) + " register reads failed");
  KelvoBench::ReportLatency("i2c_read_latency", times.first.Median() / kBlock, times.second.Median() / kBlock);

  shutDown();
  dlclose(library);
  sem_unlink(("/" + semaphore).c_str());
  std::remove(key.c_str());
  std::remove(log.c_str());
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
