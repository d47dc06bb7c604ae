// A program with the library's load and unload hooks in it that brings a
// slot up on a simulated USB camera with its cooler and temperature thread
// running and then calls exit: the unload must run before the static
// objects it uses are destroyed, with nothing for the sanitizers to find.
#include <cstdio>
#include <cstdlib>

#include "CameraSlots.h"
#include "SlotBringUp.h"
#include "kelvo.h"

int main() {
  static bringup::TSimulatedUsbCamera camera(17);
  if (!camera.Ready()) return 2;
  usbsim_thermal thermal{0.01, -100.0, 0.01, -100.0, 20.0};
  camera.Sim().attach_thermal(camera.Device(), &thermal);
  _init();
  bringup::TBringUpOptions options;
  options.temperatureThread = true;
  if (bringup::BringUpSlot(0, bringup::ConfigFolder("exit_with_slot", "Operation=4\n"), options) != STATUS_SUCCESS)
    return 3;
  if (CoolerON() != STATUS_SUCCESS) return 4;
  std::printf("slot up\n");
  std::fflush(stdout);
  std::exit(0);
}
