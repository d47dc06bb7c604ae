// The libusb-0.1 calls, served from the camera model. Built as
// libusb-0.1.so.4 against the system's usb.h, so a program that loads the
// USB library by name gets this object when its folder comes first on
// LD_LIBRARY_PATH, and cannot tell it from the real one.
#include <usb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "SimUsbWorld.h"
#include "UsbCamSim.h"

#define LIBUSB_API extern "C" __attribute__((visibility("default")))

using usbsim::SimUsbCamera;
using usbsim::SimUsbWorld;

struct usb_dev_handle {
  int id;
  // With the id this names one appearance of the device. Calls that need the camera pass the pair
  // to Live, and a null from there ends them with USBSIM_ENODEV.
  uint32_t epoch;
  // Kept only to be handed back by usb_device; nothing here reads through it.
  struct usb_device* device;
  // Counts the releases of the handle's interface. Releasing an interface
  // makes the kernel kill the transfers pending on it: a read under way then
  // ends at once with the bytes it had (none), as the real library's reap of
  // a killed transfer answers.
  unsigned releases;
};

// usb.h declares the bus list with C++ linkage; variables are not mangled.
__attribute__((visibility("default"))) struct usb_bus* usb_busses = nullptr;

namespace {

// The library structures of one appearance of a device (one bus address).
// As in the real library, a scan that no longer finds the appearance frees
// them, although open handles still point at them: a program that reads a
// device record it kept from before such a scan reads freed memory.
struct DeviceNode {
  // The descriptors below are chained by pointers into this same object, so a node stays at one
  // heap address and must not be copied or moved.
  struct usb_device device{};
  usb_config_descriptor config{};
  usb_interface interface{};
  usb_interface_descriptor altsetting{};
  std::vector<usb_endpoint_descriptor> endpoints;
  int id = 0;
  uint32_t epoch = 0;
};

// The library's whole state, one per process. The calls that change it hold the world's mutex. It
// owns the busses, the nodes and the open handles.
struct StandIn {
  std::map<int, std::unique_ptr<usb_bus>> busses;
  std::map<std::pair<int, uint32_t>, std::unique_ptr<DeviceNode>> nodes;
  // Does not own the nodes. It lets usb_open check a pointer from the program by value, without
  // reading what it points at.
  std::map<const struct usb_device*, DeviceNode*> byDevice;
  std::set<usb_dev_handle*> handles;
  // The number of busses at the last usb_find_busses, which reports only the growth since then.
  size_t linkedBusses = 0;
  std::vector<std::pair<int, uint32_t>> lastScan;
  // An array and not a literal, because usb_strerror hands it out as a plain char*.
  char error[128] = "No error";

  ~StandIn() {
    // Handles the program left open are freed at exit.
    for (usb_dev_handle* h : handles) delete h;
  }
};

StandIn& State() {
  // Built at first use, so it is ready even for a call made while other static objects are still
  // being set up.
  static StandIn state;
  return state;
}

// Makes the bus on first request and returns the same object from then on. Busses are not removed,
// so pointers the program holds to them stay good across scans. Bus 3 gets the directory name
// "003".
usb_bus* BusNode(int bus) {
  auto& slot = State().busses[bus];
  if (!slot) {
    slot = std::make_unique<usb_bus>();
    std::memset(slot.get(), 0, sizeof(usb_bus));
    std::snprintf(slot->dirname, sizeof(slot->dirname), "%03d", bus);
    slot->location = static_cast<uint32_t>(bus);
  }
  return slot.get();
}

// The structures of a device as the scan found it; an appearance seen
// before keeps its structures, refreshed from the model.
DeviceNode* Node(const usbsim::ScanEntry& entry, SimUsbCamera& camera) {
  // Keyed by id and epoch: the same appearance keeps its addresses from scan to scan, while a new
  // epoch gets a node of its own.
  auto& slot = State().nodes[{entry.id, entry.epoch}];
  if (!slot) {
    slot = std::make_unique<DeviceNode>();
    State().byDevice[&slot->device] = slot.get();
  }
  DeviceNode& n = *slot;
  n.id = entry.id;
  n.epoch = entry.epoch;
  std::snprintf(n.device.filename, sizeof(n.device.filename), "%03d", entry.devnum);
  n.device.bus = BusNode(entry.bus);
  std::vector<uint8_t> d = camera.DeviceDescriptor();
  // Copies the raw descriptor bytes, so the model must supply at least as many as the structure
  // holds.
  std::memcpy(&n.device.descriptor, d.data(), sizeof(n.device.descriptor));
  n.device.devnum = entry.devnum;
  n.endpoints.clear();
  for (const SimUsbCamera::Endpoint& e : camera.Endpoints()) {
    usb_endpoint_descriptor ep{};
    ep.bLength = USB_DT_ENDPOINT_SIZE;
    ep.bDescriptorType = USB_DT_ENDPOINT;
    ep.bEndpointAddress = e.address;
    ep.bmAttributes = e.attributes;
    ep.wMaxPacketSize = e.maxPacketSize;
    ep.bInterval = e.attributes == USB_ENDPOINT_TYPE_INTERRUPT ? 1 : 0;
    n.endpoints.push_back(ep);
  }
  n.altsetting.bLength = USB_DT_INTERFACE_SIZE;
  n.altsetting.bDescriptorType = USB_DT_INTERFACE;
  n.altsetting.bNumEndpoints = static_cast<uint8_t>(n.endpoints.size());
  n.altsetting.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
  // Taken only after the loop, since adding an endpoint may move the vector's storage.
  n.altsetting.endpoint = n.endpoints.data();
  n.interface.altsetting = &n.altsetting;
  n.interface.num_altsetting = 1;
  n.config.bLength = USB_DT_CONFIG_SIZE;
  n.config.bDescriptorType = USB_DT_CONFIG;
  // Nine bytes each for the configuration and the interface, and seven for each endpoint: three
  // endpoints make 39.
  n.config.wTotalLength = static_cast<uint16_t>(18 + 7 * n.endpoints.size());
  n.config.bNumInterfaces = 1;
  n.config.bConfigurationValue = 1;
  n.config.interface = &n.interface;
  n.device.config = &n.config;
  return &n;
}

// Starts the log entry of a call; the caller fills in the rest and records it once the result is
// known. A handle that is not open is logged as device 0.
usbsim_record MakeRecord(const usb_dev_handle* h, int op) {
  usbsim_record r{};
  // A closed handle is freed memory: look it up before reading it.
  r.device = h != nullptr && State().handles.count(const_cast<usb_dev_handle*>(h)) != 0 ? h->id : 0;
  r.op = op;
  return r;
}

// Longer data is cut to the record's room; the size asked for stands apart in the record's length.
void CopyData(usbsim_record& r, const void* data, int n) {
  if (data != nullptr && n > 0)
    std::memcpy(r.data, data, static_cast<size_t>(std::min(n, USBSIM_RECORD_DATA)));
}

// Checks the handle and the injected errors. Answers the camera to serve the
// call, or null with *result set.
SimUsbCamera* Begin(SimUsbWorld& world, usb_dev_handle* h, int op, int filter, int* result) {
  if (h == nullptr || State().handles.count(h) == 0) {
    ++world.badHandles;
    *result = USBSIM_EINVAL;
    return nullptr;
  }
  // A negative injected result ends the call here. A positive one stays in *result while the
  // camera is returned, and Read and Write take it as a cap on the length. This comes before the
  // Live check, so an injected error also answers for a device that is gone.
  if (world.TakeError(h->id, op, filter, result) && *result < 0) return nullptr;
  SimUsbCamera* camera = world.Live(h->id, h->epoch);
  if (camera == nullptr) {
    *result = USBSIM_ENODEV;
    return nullptr;
  }
  return camera;
}

// A simple request on a handle: validity, errors, record.
int Simple(usb_dev_handle* h, int op, int value) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  usbsim_record r = MakeRecord(h, op);
  r.value = value;
  int result = 0;
  // Cleared because a positive injected value has no meaning for a request that carries no data.
  if (Begin(world, h, op, -1, &result) != nullptr) result = 0;
  r.result = result;
  world.Record(r);
  return result;
}

int Control(usb_dev_handle* h, int requestType, int request, int value, int index, char* bytes, int size,
            int timeout) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::unique_lock<std::mutex> lock(world.mutex);
  usbsim_record r = MakeRecord(h, USBSIM_OP_CONTROL);
  // Masked because callers may pass the byte as a signed char: -64 is recorded as 0xC0.
  r.request_type = requestType & 0xFF;
  r.request = request & 0xFF;
  r.value = value & 0xFFFF;
  r.index = index & 0xFFFF;
  r.length = size;
  r.timeout = timeout;
  const bool in = (requestType & 0x80) != 0;
  // Outgoing data is recorded before any check, so a refused call still shows it. Incoming data
  // exists only once the camera has answered and is copied further down.
  if (!in) CopyData(r, bytes, size);
  int result = 0;
  int injected = 0;
  bool hasInjected = false;
  SimUsbCamera* camera = nullptr;
  // Makes the same checks as Begin, but keeps a positive injected value apart, because the
  // camera's answer goes into result.
  if (h != nullptr && State().handles.count(h) != 0) {
    hasInjected = world.TakeError(h->id, USBSIM_OP_CONTROL, request & 0xFF, &injected);
    if (hasInjected && injected < 0) {
      result = injected;
    } else {
      camera = world.Live(h->id, h->epoch);
      if (camera == nullptr) result = USBSIM_ENODEV;
    }
  } else {
    ++world.badHandles;
    result = USBSIM_EINVAL;
  }
  if (camera != nullptr) {
    result = camera->Control(static_cast<uint8_t>(requestType), static_cast<uint8_t>(request),
                             static_cast<uint16_t>(value), static_cast<uint16_t>(index),
                             reinterpret_cast<uint8_t*>(bytes), size);
    // The injected value only shortens: 4 against an answer of 18 returns 4, while a smaller
    // answer or an error stands.
    if (hasInjected && result > injected) result = injected;
    if (in && result > 0) CopyData(r, bytes, result);
  }
  r.result = result;
  world.Record(r);
  if (camera == nullptr) return result;
  // Looked up by request and value alone. Calls that did not reach the camera have returned
  // already, so they trigger nothing.
  auto answered = camera->answeredCalls.find({static_cast<uint8_t>(request), static_cast<uint16_t>(value)});
  if (answered == camera->answeredCalls.end()) return result;
  // Outside the lock: the call may move the host's clock, whose listeners
  // come back into the simulator.
  const SimUsbCamera::AnsweredCall call = answered->second;
  // The entry was copied first, because the camera's table may change once the lock is free.
  lock.unlock();
  call.call(call.context);
  return result;
}

// Bulk and interrupt reads wait for queued data up to their time-out.
int Read(usb_dev_handle* h, int op, int ep, char* bytes, int size, int timeout) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::unique_lock<std::mutex> lock(world.mutex);
  usbsim_record r = MakeRecord(h, op);
  r.endpoint = ep & 0xFF;
  r.length = size;
  r.timeout = timeout;
  int result = 0;
  SimUsbCamera* camera = Begin(world, h, op, ep & 0xFF, &result);
  // A positive value left by Begin is an injected short length. It is set aside here because the
  // loop below reuses result.
  int shortLength = result;
  bool isShort = camera != nullptr && result > 0;
  // A size of 0 may come with a null buffer. A refused read skips the wait but is still recorded
  // below.
  if (camera != nullptr && (size < 0 || (size > 0 && bytes == nullptr))) {
    camera = nullptr;
    result = USBSIM_EINVAL;
  }
  if (camera != nullptr) {
    // The time-out is library time, as the caller's clock counts it.
    const uint64_t deadline = world.clock.NowUs() + uint64_t{timeout > 0 ? static_cast<unsigned>(timeout) : 5000u} * 1000u;
    // An injected 10 on a read of 64 asks the camera for at most 10 bytes.
    const int limit = isShort ? std::min(size, shortLength) : size;
    uint8_t* out = reinterpret_cast<uint8_t*>(bytes);
    // The count at the start of the read; a different count later means the interface was released
    // meanwhile.
    const unsigned releases = h->releases;
    for (;;) {
      if (h->releases != releases) {
        result = 0;
        break;
      }
      // Asked again on each turn, because the device may go while the read waits.
      camera = world.Live(h->id, h->epoch);
      if (camera == nullptr) {
        result = USBSIM_ENODEV;
        break;
      }
      result = op == USBSIM_OP_BULK_READ ? camera->ReadBulk(out, limit)
                                         : camera->ReadInterrupt(static_cast<uint8_t>(ep & 0xFF), out, limit);
      // Zero or more ends the read, even with no bytes; a negative answer keeps it waiting.
      if (result >= 0) break;
      // Tested after the camera was asked, so data already there is returned even at the deadline.
      // A time-out of 250 sets the deadline 250000 us ahead; zero or less sets it 5000000 us
      // ahead.
      if (world.clock.NowUs() >= deadline) {
        result = USBSIM_ETIMEDOUT;
        break;
      }
      // A paced data-ready byte still to come ends the wait when it is due.
      uint64_t due = deadline;
      // Only a time later than now and before the deadline shortens the wait. One already past
      // would end each wait at once and make the loop spin.
      uint64_t ready = 0;
      if (op == USBSIM_OP_INTERRUPT_READ && (ep & 0xFF) == 0x81 && camera->NextDataReady(&ready) &&
          ready > world.clock.NowUs() && ready < deadline)
        due = ready;
      ++world.readsWaiting;
      // The reason for waking does not matter: the loop goes round and checks release, device,
      // data and deadline afresh.
      world.clock.WaitUntil(lock, world.changed, due);
      --world.readsWaiting;
    }
    if (result > 0) CopyData(r, bytes, result);
  }
  r.result = result;
  world.Record(r);
  return result;
}

int Write(usb_dev_handle* h, int op, int ep, const char* bytes, int size, int timeout) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  usbsim_record r = MakeRecord(h, op);
  r.endpoint = ep & 0xFF;
  r.length = size;
  r.timeout = timeout;
  CopyData(r, bytes, size);
  int result = 0;
  // The bytes go no further than the record. A write normally reports its full size; an injected 8
  // on a write of 64 reports 8.
  if (Begin(world, h, op, ep & 0xFF, &result) != nullptr)
    result = result > 0 ? std::min(result, size) : size;
  r.result = result;
  world.Record(r);
  return result;
}

}  // namespace

// Nothing to prepare, as State builds itself at first use.
LIBUSB_API void usb_init(void) {}

LIBUSB_API void usb_set_debug(int) {}

LIBUSB_API int usb_find_busses(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  StandIn& s = State();
  // Eight busses exist from the first call on, whether or not a device is attached.
  for (int bus = 1; bus <= 8; ++bus) BusNode(bus);
  usb_bus* previous = nullptr;
  usb_busses = nullptr;
  // The map runs in ascending order, so the list does too. Only the links are rebuilt; the bus
  // objects stay.
  for (auto& [number, bus] : s.busses) {
    bus->prev = previous;
    bus->next = nullptr;
    if (previous != nullptr) previous->next = bus.get();
    else usb_busses = bus.get();
    previous = bus.get();
  }
  // With just the eight busses the first call returns 8 and the next 0. A device scan that meets
  // bus 9 creates it, and the following call links it and returns 1.
  int added = static_cast<int>(s.busses.size() - s.linkedBusses);
  s.linkedBusses = s.busses.size();
  return added;
}

LIBUSB_API int usb_find_devices(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  StandIn& s = State();
  std::vector<usbsim::ScanEntry> present = world.Scan();
  // Emptied first, so a bus whose devices have all gone shows none.
  for (auto& [number, bus] : s.busses) bus->devices = nullptr;
  // The last device linked on each bus. A bus not met yet reads as null, which makes its first
  // device the head of the list.
  std::map<int, struct usb_device*> tails;
  std::vector<std::pair<int, uint32_t>> scan;
  for (const usbsim::ScanEntry& entry : present) {
    DeviceNode* node = Node(entry, *world.Find(entry.id));
    usb_bus* bus = BusNode(entry.bus);
    node->device.next = nullptr;
    node->device.prev = tails[entry.bus];
    if (tails[entry.bus] != nullptr) tails[entry.bus]->next = &node->device;
    else bus->devices = &node->device;
    tails[entry.bus] = &node->device;
    scan.emplace_back(entry.id, entry.epoch);
  }
  // Counts arrivals and departures alike: a device that came back under a new epoch counts as 2.
  int changes = 0;
  for (const auto& key : scan)
    if (std::find(s.lastScan.begin(), s.lastScan.end(), key) == s.lastScan.end()) ++changes;
  for (const auto& key : s.lastScan)
    if (std::find(scan.begin(), scan.end(), key) == scan.end()) ++changes;
  s.lastScan = scan;
  // Runs after the lists are relinked, so no bus list points at a node freed here. The index entry
  // goes first, as its key is an address inside the node.
  for (auto it = s.nodes.begin(); it != s.nodes.end();) {
    if (std::find(scan.begin(), scan.end(), it->first) != scan.end()) {
      ++it;
      continue;
    }
    s.byDevice.erase(&it->second->device);
    it = s.nodes.erase(it);
  }
  return changes;
}

LIBUSB_API struct usb_bus* usb_get_busses(void) { return usb_busses; }

LIBUSB_API usb_dev_handle* usb_open(struct usb_device* dev) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  StandIn& s = State();
  // Looks the pointer up without reading it, so a record freed by a later scan is refused and the
  // call returns null.
  auto it = s.byDevice.find(dev);
  usbsim_record r{};
  r.op = USBSIM_OP_OPEN;
  usb_dev_handle* handle = nullptr;
  int injected = 0;
  if (it == s.byDevice.end()) {
    ++world.badHandles;
    r.result = USBSIM_EINVAL;
  } else {
    r.device = it->second->id;
    if (world.TakeError(it->second->id, USBSIM_OP_OPEN, -1, &injected) && injected < 0) {
      r.result = injected;
    } else if (world.Live(it->second->id, it->second->epoch) == nullptr) {
      r.result = USBSIM_ENODEV;
    } else {
      handle = new usb_dev_handle{it->second->id, it->second->epoch, dev, 0};
      s.handles.insert(handle);
      // The count drops by one for each successful open and stops at zero.
      if (SimUsbCamera* camera = world.Live(it->second->id, it->second->epoch))
        if (camera->pipelessOpens > 0) --camera->pipelessOpens;
    }
  }
  world.Record(r);
  return handle;
}

LIBUSB_API int usb_close(usb_dev_handle* dev) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // Made before the delete below, because it reads the device id from the handle.
  usbsim_record r = MakeRecord(dev, USBSIM_OP_CLOSE);
  StandIn& s = State();
  // The erase finds a handle only once, so a second close gets USBSIM_EINVAL and does not free it
  // again.
  if (dev == nullptr || s.handles.erase(dev) == 0) {
    ++world.badHandles;
    r.device = 0;
    r.result = USBSIM_EINVAL;
  } else {
    delete dev;
  }
  world.Record(r);
  return r.result;
}

LIBUSB_API struct usb_device* usb_device(usb_dev_handle* dev) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  if (dev == nullptr || State().handles.count(dev) == 0) {
    ++world.badHandles;
    return nullptr;
  }
  return dev->device;
}

// The language id is ignored; each string has one form.
LIBUSB_API int usb_get_string(usb_dev_handle* dev, int index, int, char* buf, size_t buflen) {
  return usb_get_string_simple(dev, index, buf, buflen);
}

LIBUSB_API int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  usbsim_record r = MakeRecord(dev, USBSIM_OP_OTHER);
  r.index = index;
  int result = 0;
  SimUsbCamera* camera = Begin(world, dev, USBSIM_OP_OTHER, -1, &result);
  if (camera != nullptr) {
    const char* text = index == 1 ? "Kelvo Technology" : index == 2 ? camera->Info().family : nullptr;
    if (text == nullptr || buf == nullptr || buflen == 0) {
      result = USBSIM_EPIPE;
    } else {
      // A short buffer gets the text cut and terminated, and the result counts what fits: 6 bytes
      // give "Kelvo" and 5.
      std::snprintf(buf, buflen, "%s", text);
      result = static_cast<int>(std::strlen(buf));
    }
  }
  r.result = result;
  world.Record(r);
  return result;
}

LIBUSB_API int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf,
                                  int size) {
  // The type goes in the high byte of the value and the index in the low one: type 1, index 0
  // gives 0x0100.
  return Control(udev, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR, (type << 8) | index, 0,
                 static_cast<char*>(buf), size, 1000);
}

LIBUSB_API int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int ep, unsigned char type,
                                              unsigned char index, void* buf, int size) {
  // The endpoint is merged into the request type and the request's index stays 0: endpoint 0x81 is
  // recorded as request type 0x81.
  return Control(udev, USB_ENDPOINT_IN | (ep & 0xFF), USB_REQ_GET_DESCRIPTOR, (type << 8) | index, 0,
                 static_cast<char*>(buf), size, 1000);
}

LIBUSB_API int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
  return Write(dev, USBSIM_OP_BULK_WRITE, ep, bytes, size, timeout);
}

LIBUSB_API int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Read(dev, USBSIM_OP_BULK_READ, ep, bytes, size, timeout);
}

LIBUSB_API int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
  return Write(dev, USBSIM_OP_INTERRUPT_WRITE, ep, bytes, size, timeout);
}

LIBUSB_API int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Read(dev, USBSIM_OP_INTERRUPT_READ, ep, bytes, size, timeout);
}

LIBUSB_API int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                               char* bytes, int size, int timeout) {
  return Control(dev, requesttype, request, value, index, bytes, size, timeout);
}

LIBUSB_API int usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return Simple(dev, USBSIM_OP_SET_CONFIGURATION, configuration);
}

LIBUSB_API int usb_claim_interface(usb_dev_handle* dev, int interface) {
  return Simple(dev, USBSIM_OP_CLAIM, interface);
}

LIBUSB_API int usb_release_interface(usb_dev_handle* dev, int interface) {
  // Simple takes and frees the world's mutex itself, so it must return before the lock below; the
  // mutex cannot be taken twice by one thread.
  const int result = Simple(dev, USBSIM_OP_RELEASE, interface);
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // Does not depend on the result above: an injected failure of the release still ends the reads
  // waiting on this handle.
  if (State().handles.count(dev) != 0) {
    ++dev->releases;
    world.changed.notify_all();
  }
  return result;
}

LIBUSB_API int usb_set_altinterface(usb_dev_handle* dev, int alternate) {
  return Simple(dev, USBSIM_OP_OTHER, alternate);
}

// Checked and recorded only; the endpoint lands in the record's value field.
LIBUSB_API int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
  return Simple(dev, USBSIM_OP_OTHER, static_cast<int>(ep));
}

LIBUSB_API int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
  return Simple(dev, USBSIM_OP_OTHER, static_cast<int>(ep));
}

// A reset makes the device renumerate: the handle goes stale at the next scan.
LIBUSB_API int usb_reset(usb_dev_handle* dev) {
  int result = Simple(dev, USBSIM_OP_RESET, 0);
  // Zero means the handle was open and its device live. After any other result dev may be null or
  // unknown, so its id is not read.
  if (result == 0) {
    SimUsbWorld& world = SimUsbWorld::Instance();
    std::lock_guard<std::mutex> lock(world.mutex);
    if (SimUsbCamera* camera = world.Find(dev->id)) camera->needsNewAddress = true;
  }
  return result;
}

LIBUSB_API char* usb_strerror(void) { return State().error; }
