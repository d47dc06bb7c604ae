// A program that loads libkelvo.so as an application does, brings a slot up
// on a simulated USB camera with Initialize, switches its cooler on with the
// temperature thread running and then calls exit. The library's unload must
// run at exit before any of its static objects is destroyed: it switches the
// cooler off (one set-point write more than "slot up" reports) and closes the
// device, which the camera reports once the library's exit work is done
// ("unload: set points N, device closed 1").
//
//   api_exit_with_slot <libkelvo.so>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimulatedCameras.h"
#include "kelvo.h"

namespace {

// Made before the library is loaded, so that its load counts the camera and
// its exit work runs after the library's.
struct TReportedCamera {
  simcam::TSimulatedUsbCamera camera{17};
  ~TReportedCamera() {
    if (!camera.Ready()) return;
    const bool closed = !camera.Records(USBSIM_OP_CLOSE).empty();
    std::printf("unload: set points %d, device closed %d\n", camera.Sim().set_point_writes(camera.Device(), nullptr),
                closed ? 1 : 0);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static TReportedCamera reported;
  simcam::TSimulatedUsbCamera& camera = reported.camera;
  if (!camera.Ready()) return 2;
  usbsim_thermal thermal{0.01, -100.0, 0.01, -100.0, 20.0};
  camera.Sim().attach_thermal(camera.Device(), &thermal);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 5;
  }
  auto initialize = reinterpret_cast<decltype(&Initialize)>(dlvsym(library, "Initialize", "KELVO"));
  auto coolerOn = reinterpret_cast<decltype(&CoolerON)>(dlvsym(library, "CoolerON", "KELVO"));
  if (initialize == nullptr || coolerOn == nullptr) return 6;
  std::string dir = simcam::ConfigFolder("exit_with_slot", "Operation=4\n");
  if (initialize(&dir[0]) != STATUS_SUCCESS) return 3;
  if (coolerOn() != STATUS_SUCCESS) return 4;
  std::printf("slot up: set points %d\n", camera.Sim().set_point_writes(camera.Device(), nullptr));
  std::fflush(stdout);
  std::exit(0);
}
