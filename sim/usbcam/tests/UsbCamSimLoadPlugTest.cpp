// The cameras the stand-in plugs as it is loaded, from the list its test
// registration puts in USBSIM_PLUG_AT_LOAD: "20,0x0D:1,junk,7:x,,-3,70000,13".
#include <gtest/gtest.h>
#include <usb.h>

#include <utility>
#include <vector>

#include "UsbCamSim.h"

namespace {

// Product and release of each camera a bus scan lists, in bus order.
std::vector<std::pair<int, int>> Scanned() {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  std::vector<std::pair<int, int>> seen;
  for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
    for (struct usb_device* d = bus->devices; d != nullptr; d = d->next) {
      EXPECT_EQ(d->descriptor.idVendor, 0x136E);
      seen.emplace_back(int{d->descriptor.idProduct}, int{d->descriptor.bcdDevice});
    }
  return seen;
}

const std::vector<std::pair<int, int>> kListed = {{20, 0x40}, {13, 1}, {13, 0x40}};

// The well-formed entries are on the bus before anything else runs; the
// others (not numbers, empty, negative, wider than a descriptor field) are
// passed over.
TEST(UsbCamSimLoadPlugTest, TheListedCamerasAreOnTheBusFromTheStart) { EXPECT_EQ(Scanned(), kListed); }

// Each camera is handed out once, by product and release; the ones no one
// took leave the bus together, and a taken one stays.
TEST(UsbCamSimLoadPlugTest, CamerasAreTakenOnceAndTheRestUnplugged) {
  ASSERT_EQ(Scanned().size(), 3u);
  const int second13 = usbsim_take_plugged_at_load(13, 0x40);
  EXPECT_GT(second13, 0);
  EXPECT_EQ(usbsim_get_product(second13), 13);
  EXPECT_EQ(usbsim_take_plugged_at_load(13, 0x40), -1);
  EXPECT_EQ(usbsim_take_plugged_at_load(20, 1), -1);
  EXPECT_EQ(usbsim_take_plugged_at_load(7, 0x40), -1);

  EXPECT_EQ(usbsim_unplug_untaken_at_load(), 2);
  EXPECT_EQ(Scanned(), (std::vector<std::pair<int, int>>{{13, 0x40}}));
  EXPECT_GT(usbsim_get_devnum(second13), 0);
  // Those unplugged are not handed out afterwards, and a second call finds
  // nothing left to unplug.
  EXPECT_EQ(usbsim_take_plugged_at_load(20, 0x40), -1);
  EXPECT_EQ(usbsim_take_plugged_at_load(13, 1), -1);
  EXPECT_EQ(usbsim_unplug_untaken_at_load(), 0);
}

// A reset forgets the cameras plugged at load.
TEST(UsbCamSimLoadPlugTest, AResetForgetsThem) {
  usbsim_reset();
  EXPECT_TRUE(Scanned().empty());
  EXPECT_EQ(usbsim_take_plugged_at_load(20, 0x40), -1);
  EXPECT_EQ(usbsim_unplug_untaken_at_load(), 0);
}

}  // namespace
