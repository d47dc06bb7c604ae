// A program with the library's load and unload hooks in it that brings a
// slot up on a simulated USB camera with its cooler and temperature thread
// running and then calls exit: the unload must run before the static
// objects it uses are destroyed, with nothing for the sanitizers to find.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CameraSlots.h"
#include "SimulatedCameras.h"
#include "kelvo.h"

int main() {
  static simcam::TSimulatedUsbCamera camera(17);
  if (!camera.Ready()) return 2;
  usbsim_thermal thermal{0.01, -100.0, 0.01, -100.0, 20.0};
  camera.Sim().attach_thermal(camera.Device(), &thermal);
  _init();
  std::string dir = simcam::ConfigFolder("exit_with_slot", "Operation=4\n");
  if (Initialize(&dir[0]) != STATUS_SUCCESS) return 3;
  if (CoolerON() != STATUS_SUCCESS) return 4;
  std::printf("slot up\n");
  std::fflush(stdout);
  std::exit(0);
}
