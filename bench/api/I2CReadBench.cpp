// Cost of the exported I2CRead on a simulated USB camera brought up with
// Initialize, against the camera controller's own read of the same register
// (Micro::I2CRead) on the same camera.
//
// i2c_read_latency: one register read through the exported call (the call
// frame with its traces, the slot lookup under the library's lock, the bus
// choice) against the slot's controller making the same read on the same bus
// (Micro::I2CRead, or its external-bus form when the slot uses the camera's
// external bus). Both send the same vendor request to the stand-in USB
// library. Medians of blocks, ours
// and the controller's read taking turns.
//
// The program holds the camera library's archives, the objects libkelvo.so is
// made of, so that the controller the exported call reaches can be called
// directly as well.
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KelvoBench.h"
#include "LibraryLifetime.h"
#include "Micro.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kFalcorUltra = 17;
// The engine FPGA's major version register: a plain register the camera
// answers from its I2C model.
constexpr unsigned char kEngine = 0x70, kMajorVersion = 0x00;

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

  // The camera is plugged in before the library counts the cameras.
  simcam::TSimulatedUsbCamera camera(kFalcorUltra);
  KelvoBench::Require(camera.Ready(), "the stand-in USB library and the head EEPROM encoder");
  std::string dir = simcam::ConfigFolder("i2c_read_bench", "Operation=4\n");
  InitialiseLibrary();
  // No other process shares this run's semaphore: its name goes at once, so
  // that a run stopped half-way leaves none behind; the library keeps its
  // handle.
  sem_unlink(("/" + semaphore).c_str());
  KelvoBench::Require(Initialize(&dir[0]) == 20002, "Initialize");
  Micro* controller = dynamic_cast<Micro*>(microProcessor[PCICardNum]);
  KelvoBench::Require(controller != nullptr, "the slot's controller");
  // The exported call reads the bus the slot is set to use: the camera's
  // external bus when the camera offers one at bring-up.
  const bool external = gblbUseExternalI2C[PCICardNum];

  // One read per timed call is below the clock's resolution: blocks of 100.
  constexpr int kBlock = 100;
  int failures = 0;
  unsigned char value = 0, direct = 0;
  auto times = KelvoBench::Alternate(
      200,
      [&] {
        for (int i = 0; i < kBlock; ++i) failures += I2CRead(kEngine, kMajorVersion, &value) != 20002;
      },
      [&] {
        for (int i = 0; i < kBlock; ++i)
          failures += (external ? controller->I2CReadExternal(kEngine, kMajorVersion, &direct)
                                : controller->I2CRead(kEngine, kMajorVersion, &direct)) != 20002;
      });
  KelvoBench::Require(failures == 0, std::to_string(failures) + " register reads failed");
  KelvoBench::Require(value == direct, "the two reads disagree: " + std::to_string(value) + " and " + std::to_string(direct));
  KelvoBench::ReportLatency("i2c_read_latency", times.first.Median() / kBlock, times.second.Median() / kBlock);

  ShutDown();
  FinaliseLibrary();
  std::remove(key.c_str());
  std::remove(log.c_str());
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
