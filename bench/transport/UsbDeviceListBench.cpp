// Cost of the USB device list over the simulated cameras.
//
// usb_enumerate_8_devices: one enumeration (rescan, close and reopen every
// device, rebuild the handle list) with eight cameras attached, against the
// bare library calls that open and close the same eight devices.
// usb_control_round_trip: one vendor request through the list (handle lookup,
// slot lock, request) against the same control transfer made directly.
#include <usb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "CypressLibUsbDirect.h"
#include "UsbCamSim.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianMicroseconds(int runs, F&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Print(const char* name, double ours, double reference) {
  std::printf("%s: ours %.2f us, reference %.2f us, ratio %.2f\n", name, ours, reference,
              reference > 0 ? ours / reference : 0.0);
}

}  // namespace

int main() {
  usbsim_reset();
  for (int i = 0; i < 8; ++i) usbsim_add_device(1 + i % 2, 0x136E, 5, 0x0200);
  CypressLibUsbDirect list(std::make_unique<TLibUsbIF>());

  double ours = MedianMicroseconds(200, [&] { list.Initialise(); });
  double bare = MedianMicroseconds(200, [] {
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
      for (struct usb_device* d = bus->devices; d != nullptr; d = d->next) usb_close(usb_open(d));
  });
  Print("usb_enumerate_8_devices", ours, bare);

  int handle = 0;
  if (list.OpenUSBDevice(0, &handle) != 20002) return 1;
  char value = 0;
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{1, 2, 0, 0, 0xB0, 0, 0x70};
  ours = MedianMicroseconds(20000, [&] { list.VendorRequest(handle, 1, nullptr, &value, &request); });
  usb_find_busses();
  usb_find_devices();
  usb_dev_handle* direct = usb_open(usb_get_busses()->devices);
  bare = MedianMicroseconds(20000, [&] { usb_control_msg(direct, 0xC0, 0xB0, 0, 0x70, &value, 1, 2000); });
  usb_close(direct);
  Print("usb_control_round_trip", ours, bare);
  usbsim_reset();
  return 0;
}
