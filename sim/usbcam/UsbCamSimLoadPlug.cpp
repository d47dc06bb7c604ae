// Cameras plugged when the stand-in is loaded (USBSIM_PLUG_AT_LOAD): a
// program linked with the camera library loads the stand-in from the
// library's own load step, which counts the cameras before the program's
// main could plug any.
#include <cerrno>
#include <cstdlib>

#include "SimProductTable.h"
#include "SimUsbWorld.h"
#include "UsbCamSim.h"

using usbsim::SimUsbWorld;

namespace {

// A camera whose firmware runs from its own memory.
constexpr unsigned long kDefaultRelease = 0x0040;

// One number of an entry; end is where it stopped. Only values a 16-bit
// descriptor field holds are taken.
bool Number(const char* at, const char** end, unsigned long* value) {
  char* stop = nullptr;
  errno = 0;
  *value = std::strtoul(at, &stop, 0);
  *end = stop;
  return stop != at && errno == 0 && *value <= 0xFFFF && *at != '-' && *at != '+' && *at != ' ';
}

// Plugs the cameras the list names; answers how many it plugged.
int PlugListed(SimUsbWorld& world, const char* list) {
  int plugged = 0;
  for (const char* at = list; *at != '\0';) {
    const char* end = at;
    unsigned long product = 0, release = kDefaultRelease;
    bool good = Number(at, &end, &product);
    if (good && *end == ':') good = Number(end + 1, &end, &release);
    good = good && (*end == ',' || *end == '\0');
    // A bad entry is passed over up to the next comma.
    while (*end != ',' && *end != '\0') ++end;
    if (good) {
      const int id = world.Add(1, usbsim::kMakerVendor, static_cast<uint16_t>(product), static_cast<uint16_t>(release));
      world.pluggedAtLoad.push_back({id, false});
      ++plugged;
    }
    at = *end == ',' ? end + 1 : end;
  }
  return plugged;
}

__attribute__((constructor)) void PlugAtLoad() {
  const char* list = std::getenv("USBSIM_PLUG_AT_LOAD");
  if (list == nullptr) return;
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  PlugListed(world, list);
}

}  // namespace

extern "C" {

int usbsim_take_plugged_at_load(unsigned product, unsigned release) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  for (SimUsbWorld::LoadPlugged& entry : world.pluggedAtLoad) {
    usbsim::SimUsbCamera* camera = world.Find(entry.id);
    if (entry.taken || camera == nullptr || camera->product != product || camera->release != release) continue;
    entry.taken = true;
    return entry.id;
  }
  return -1;
}

int usbsim_unplug_untaken_at_load(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  int unplugged = 0;
  for (SimUsbWorld::LoadPlugged& entry : world.pluggedAtLoad) {
    usbsim::SimUsbCamera* camera = world.Find(entry.id);
    if (entry.taken || camera == nullptr || !camera->plugged) continue;
    // Taken too: a later take does not hand out a camera that left.
    entry.taken = true;
    camera->plugged = false;
    camera->onBus = false;
    ++unplugged;
  }
  world.changed.notify_all();
  return unplugged;
}

}  // extern "C"
