// Cost of the USB device list over the simulated cameras.
//
// Medians, ours and the bare calls taking turns.
//
// usb_enumerate_8_devices_latency: one enumeration (rescan, close and reopen every
// device, rebuild the handle list) with eight cameras attached, against the
// bare library calls that open and close the same eight devices.
// usb_control_round_trip_latency: one vendor request through the list (handle lookup,
// slot lock, request) against the same control transfer made directly.
#include <usb.h>

#include <memory>

#include "CypressLibUsbDirect.h"
#include "KelvoBench.h"
#include "UsbCamSim.h"

int main() {
  usbsim_reset();
  for (int i = 0; i < 8; ++i) usbsim_add_device(1 + i % 2, 0x136E, 5, 0x0200);
  CypressLibUsbDirect list(std::make_unique<TLibUsbIF>());

  auto times = KelvoBench::Alternate(
      200, [&] { list.Initialise(); },
      [] {
        usb_find_busses();
        usb_find_devices();
        int opened = 0;
        for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
          for (struct usb_device* d = bus->devices; d != nullptr; d = d->next) {
            usb_dev_handle* h = usb_open(d);
            KelvoBench::Require(h != nullptr, "usb_open");
            usb_close(h);
            ++opened;
          }
        KelvoBench::Require(opened == 8, "the bare enumeration did not find the eight cameras");
      });
  KelvoBench::ReportLatency("usb_enumerate_8_devices_latency", times.first.Median(), times.second.Median());

  int handle = 0;
  KelvoBench::Require(list.OpenUSBDevice(0, &handle) == 20002, "OpenUSBDevice");
  char value = 0;
  _VENDOR_OR_CLASS_REQUEST_CONTROL request{1, 2, 0, 0, 0xB0, 0, 0x70};
  usb_find_busses();
  usb_find_devices();
  usb_dev_handle* direct = usb_open(usb_get_busses()->devices);
  KelvoBench::Require(direct != nullptr, "usb_open");
  // One request per timed call is below the clock's resolution: blocks of 100.
  constexpr int kBlock = 100;
  int failures = 0;
  times = KelvoBench::Alternate(
      200,
      [&] {
        for (int i = 0; i < kBlock; ++i) failures += list.VendorRequest(handle, 1, nullptr, &value, &request) != 20002;
      },
      [&] {
        for (int i = 0; i < kBlock; ++i) failures += usb_control_msg(direct, 0xC0, 0xB0, 0, 0x70, &value, 1, 2000) != 1;
      });
  usb_close(direct);
  KelvoBench::Require(failures == 0, std::to_string(failures) + " control requests failed");
  KelvoBench::ReportLatency("usb_control_round_trip_latency", times.first.Median() / kBlock,
                            times.second.Median() / kBlock);
  usbsim_reset();
  return 0;
}
