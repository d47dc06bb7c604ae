// The test control calls of UsbCamSim.h.
#include <algorithm>
#include <cstring>

#include "SimHeadStore.h"
#include "SimMetaDataPacket.h"
#include "SimUsbWorld.h"
#include "UsbCamSim.h"
#include "UsbCamSimFrames.h"

using usbsim::SimUsbCamera;
using usbsim::SimI2CBus;
using usbsim::SimUsbWorld;
using usbsim::PutPixel;

namespace {

// Runs fn on the device under the bus lock; -1 for an unknown device.
template <typename Fn>
int WithCamera(int device, Fn fn) {
  // Find and everything fn does run under the one world mutex, so fn sees a camera that no other
  // locked call is changing.
  SimUsbWorld& world = SimUsbWorld::Instance();
  // The lock is held until fn returns. std::mutex is not recursive, so fn must not call WithCamera
  // or another control call that takes this lock; it would block itself forever.
  std::lock_guard<std::mutex> lock(world.mutex);
  SimUsbCamera* camera = world.Find(device);
  if (camera == nullptr) return -1;
  int result = fn(*camera);
  // Wakes the waiters after every call that found its device, even one that only read a value or
  // returned -1. A waiter must therefore test its own condition again after waking.
  world.changed.notify_all();
  return result;
}

// Maps 0 to the internal bus and 1 to the external bus. Any other number gives null, which callers
// turn into -1 before they touch a device.
SimI2CBus* BusOf(SimUsbCamera& camera, int bus) {
  return bus == 0 ? &camera.internalBus : bus == 1 ? &camera.externalBus : nullptr;
}

}  // namespace

extern "C" {

void usbsim_reset(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  world.Reset();
}

int usbsim_add_device(int bus, unsigned vendor, unsigned product, unsigned release) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // Only the low 16 bits of each id are kept, so 0x12345 is stored as 0x2345.
  return world.Add(bus, static_cast<uint16_t>(vendor), static_cast<uint16_t>(product),
                   static_cast<uint16_t>(release));
}

int usbsim_unplug(int device) {
  return WithCamera(device, [](SimUsbCamera& c) {
    // Both flags go down together. usbsim_get_devnum needs both, so it answers -1 from here on;
    // usbsim_replug raises only plugged and leaves onBus as it is.
    c.plugged = false;
    c.onBus = false;
    return 0;
  });
}

int usbsim_replug(int device, int needs_firmware) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.plugged = true;
    c.needsNewAddress = true;
    c.scansOffBus = 0;
    if (needs_firmware) {
      // The present ids are saved before the blank product takes their place; the other way round,
      // bootProduct would hold the blank product. With product 0x12 and blankProduct 0x34, the
      // camera ends with product 0x34 and bootProduct 0x12. The release is saved but not changed.
      // This overwrites ids given earlier through usbsim_set_boot, while its bootScansOffBus
      // stays.
      c.bootProduct = c.product;
      c.bootRelease = c.release;
      c.product = c.blankProduct;
      c.running = c.cpuHeld = c.bootPending = false;
    }
    return 0;
  });
}

// Marks the camera for a new address without touching plugged or onBus, so unlike an unplug this
// call does not by itself make usbsim_get_devnum answer -1.
int usbsim_renumerate(int device, int scans_off_bus) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.needsNewAddress = true;
    c.scansOffBus = scans_off_bus;
    return 0;
  });
}

int usbsim_set_identity(int device, unsigned vendor, unsigned product, unsigned release) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.vendor = static_cast<uint16_t>(vendor);
    c.product = static_cast<uint16_t>(product);
    c.release = static_cast<uint16_t>(release);
    // Runs after the three ids are stored, so the engine reset works with the new identity and not
    // the old one.
    c.ResetEngine();
    return 0;
  });
}

int usbsim_get_devnum(int device) {
  // A camera that is plugged in but not on the bus has no usable number, so it answers -1, the
  // same as an unknown device.
  return WithCamera(device, [](SimUsbCamera& c) { return c.onBus && c.plugged ? int{c.devnum} : -1; });
}

int usbsim_get_product(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return int{c.product}; });
}

int usbsim_set_max_packet_size(int device, unsigned size) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.maxPacketSize = static_cast<uint16_t>(size);
    return 0;
  });
}

int usbsim_set_pipes_after_opens(int device, int opens) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.pipelessOpens = opens;
    return 0;
  });
}

int usbsim_set_eeprom_keyword(int device, const char* keyword) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.eepromKeyword.clear();
    if (keyword != nullptr && keyword[0] != '\0') {
      // The keyword is kept as exactly 16 bytes, filled up with zeros and cut off after 16
      // characters. "AB" becomes 0x41, 0x42 and fourteen zero bytes.
      c.eepromKeyword.assign(16, 0);
      for (size_t i = 0; i < 16 && keyword[i] != '\0'; ++i) c.eepromKeyword[i] = static_cast<uint8_t>(keyword[i]);
    }
    // Protection follows from the keyword: setting one locks the EEPROM at once, and a null or
    // empty keyword both clears and unlocks it.
    c.eepromProtected = !c.eepromKeyword.empty();
    return 0;
  });
}

int usbsim_eeprom_protected(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return c.eepromProtected ? 1 : 0; });
}

// The head data store and its write protection.
int usbsim_set_head_store(int device, int formatted) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    usbsim::SetHeadStore(c.internalBus, formatted != 0);
    // Set for a formatted and an unformatted store alike, so each call starts the test with the
    // store protected.
    c.headStoreProtected = true;
    return 0;
  });
}

int usbsim_head_store_protected(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return c.headStoreProtected ? 1 : 0; });
}

unsigned usbsim_scan_count(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  return world.scanCount;
}

unsigned usbsim_reads_waiting(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  return world.readsWaiting;
}

int usbsim_set_clock(const usbsim_clock* clock) {
  // A clock must bring all four functions, and one gap refuses the whole clock before anything
  // changes. A null clock is not an error here; it is passed on to UseClock.
  if (clock != nullptr && (clock->now_us == nullptr || clock->real_us == nullptr || clock->listen == nullptr ||
                           clock->unlisten == nullptr))
    return -1;
  // Unlike most calls here, this one enters UseClock without holding the world mutex.
  return SimUsbWorld::Instance().UseClock(clock) ? 0 : -1;
}

// Only stores what the next boot is to use; product and release stay as they are until then. A
// later usbsim_replug with needs_firmware replaces both ids again.
int usbsim_set_boot(int device, unsigned booted_product, unsigned booted_release, int scans_off_bus) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.bootProduct = static_cast<uint16_t>(booted_product);
    c.bootRelease = static_cast<uint16_t>(booted_release);
    c.bootScansOffBus = scans_off_bus;
    return 0;
  });
}

int usbsim_set_loader_answer(int device, unsigned char answer) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.loaderAnswer = answer;
    return 0;
  });
}

int usbsim_get_boot_count(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return c.bootCount; });
}

int usbsim_read_memory(int device, int space, unsigned address, unsigned char* out, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (out == nullptr) return -1;
    // Space 0 is the internal RAM, 1 the external RAM, and any other number the FX3 memory. A byte
    // past the end of a RAM, or an FX3 address with no entry, reads as 0, so a caller cannot tell
    // it from a stored zero.
    for (unsigned i = 0; i < length; ++i) {
      size_t at = static_cast<size_t>(address) + i;
      if (space == 0) out[i] = at < c.internalRam.size() ? c.internalRam[at] : 0;
      else if (space == 1) out[i] = at < c.externalRam.size() ? c.externalRam[at] : 0;
      else {
        // Uses find and not the index operator, which would add an entry for each address merely
        // looked at.
        auto it = c.fx3Memory.find(static_cast<uint32_t>(at));
        out[i] = it != c.fx3Memory.end() ? it->second : 0;
      }
    }
    return 0;
  });
}

// Takes the lock itself because WithCamera returns an int, and passing the entry through it could
// cut a long value.
long usbsim_get_fx3_entry(int device) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  SimUsbCamera* camera = world.Find(device);
  return camera != nullptr ? camera->fx3Entry : -1;
}

int usbsim_polling_stopped(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return c.pollingStopped ? 1 : 0; });
}

int usbsim_set_i2c_register(int device, int bus, unsigned address, unsigned reg, const unsigned char* data,
                            unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr || data == nullptr) return -1;
    // Address and register are narrowed to 8 bits before use, so 0x150 reaches the same device as
    // 0x50.
    b->Device(static_cast<uint8_t>(address)).Store(static_cast<uint8_t>(reg), data, length);
    return 0;
  });
}

int usbsim_get_i2c_register(int device, int bus, unsigned address, unsigned reg, unsigned char* out,
                            unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr || out == nullptr) return -1;
    b->Device(static_cast<uint8_t>(address)).Load(static_cast<uint8_t>(reg), out, length);
    return 0;
  });
}

int usbsim_set_i2c_nak(int device, int bus, unsigned address, int count) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr) return -1;
    b->Device(static_cast<uint8_t>(address)).nakCount = count;
    return 0;
  });
}

int usbsim_set_weak_cell(int device, int bus, unsigned address, unsigned cell, int on) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr) return -1;
    // Must be a reference: the insert or erase below has to change the device's own set, not a
    // copy. Switching the same cell on twice, or off when it was never on, changes nothing.
    std::set<uint32_t>& weak = b->Device(static_cast<uint8_t>(address)).weakCells;
    if (on != 0)
      weak.insert(cell);
    else
      weak.erase(cell);
    return 0;
  });
}

int usbsim_set_readback_mismatch(int device, int bus, unsigned address, unsigned reg, int on) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr) return -1;
    // Works like the weak cells, but the entries are register numbers narrowed to 8 bits.
    std::set<uint8_t>& mismatch = b->Device(static_cast<uint8_t>(address)).readBackMismatch;
    if (on != 0)
      mismatch.insert(static_cast<uint8_t>(reg));
    else
      mismatch.erase(static_cast<uint8_t>(reg));
    return 0;
  });
}

int usbsim_queue_i2c_readings(int device, int bus, unsigned address, unsigned reg, const unsigned char* readings,
                              unsigned count) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    // Null readings are accepted with a count of 0, which leaves the queue as it was.
    if (b == nullptr || (readings == nullptr && count > 0)) return -1;
    auto& queue = b->Device(static_cast<uint8_t>(address)).readings[static_cast<uint8_t>(reg)];
    // New readings go behind those still waiting. Queueing 1, 2 and then 3 leaves 1, 2, 3, so a
    // test can build a sequence over several calls.
    queue.insert(queue.end(), readings, readings + count);
    return 0;
  });
}

int usbsim_i2c_write_count(int device, int bus, unsigned address) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    return b == nullptr ? -1 : b->Device(static_cast<uint8_t>(address)).writeCount;
  });
}

int usbsim_attach_i2c_device(int device, int bus, unsigned address, const usbsim_i2c_device* calls) {
  // A set of calls must be complete, since each of the three may be needed once the device is
  // attached. Null calls is the request to detach.
  if (calls != nullptr && (calls->write == nullptr || calls->read == nullptr || calls->burst_read == nullptr))
    return -1;
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    // I2C addresses have 7 bits. A larger one is refused here and not narrowed, so 0x150 cannot
    // land on the device at 0x50.
    if (b == nullptr || address > 0x7F) return -1;
    // Erasing an address that has nothing attached does no harm. Attaching copies the struct over
    // any earlier one, so the caller's struct may go away, but the functions it points to must
    // stay valid while attached.
    if (calls == nullptr) b->outside.erase(static_cast<uint8_t>(address));
    else b->outside[static_cast<uint8_t>(address)] = *calls;
    return 0;
  });
}

int usbsim_set_eeprom(int device, unsigned address, unsigned offset, const unsigned char* data, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (data == nullptr) return -1;
    // EEPROM calls take no bus number; they work on the internal bus only.
    c.internalBus.Device(static_cast<uint8_t>(address)).EepromWrite(offset, data, length);
    return 0;
  });
}

int usbsim_remove_eeprom(int device, unsigned address) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Flags the device as absent; the contents are not erased by this call.
    c.internalBus.Device(static_cast<uint8_t>(address)).absent = true;
    return 0;
  });
}

int usbsim_get_eeprom(int device, unsigned address, unsigned offset, unsigned char* out, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (out == nullptr) return -1;
    c.internalBus.Device(static_cast<uint8_t>(address)).EepromRead(offset, out, length);
    return 0;
  });
}

int usbsim_set_vendor_answer(int device, unsigned request, const unsigned char* data, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Replaces the whole earlier answer. With null data the range is empty whatever the length
    // says, so the request keeps an entry with no bytes in it.
    c.vendorAnswers[static_cast<uint8_t>(request)].assign(data, data + (data != nullptr ? length : 0));
    return 0;
  });
}

int usbsim_queue_ack_status(int device, const unsigned char* status, unsigned count) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (status == nullptr && count != 0) return -1;
    // Added behind the status bytes still queued, so several calls build one sequence. Null is
    // accepted only with a count of 0.
    c.ackStatus.insert(c.ackStatus.end(), status, status + count);
    return 0;
  });
}

int usbsim_get_decode_state(int device, usbsim_decode_state* out) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (out == nullptr) return -1;
    // All fields are copied under one lock, so they belong to the same moment; separate calls
    // could mix values from before and after a transfer.
    out->cooling_on = c.coolingOn;
    out->cooling_code = c.coolingCode;
    out->status_bit0 = c.statusBits[0];
    out->status_bit1 = c.statusBits[1];
    out->packet_ends = c.packetEnds;
    out->error_count_resets = c.errorCountResets;
    return 0;
  });
}

int usbsim_get_download_stream(int device, unsigned char* out, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Copies at most length bytes but returns the full size. With 100 bytes stored and length 64,
    // the caller gets the first 64 and the result 100. A null out asks for the size alone.
    size_t n = std::min<size_t>(length, c.downloadStream.size());
    if (out != nullptr && n > 0) std::memcpy(out, c.downloadStream.data(), n);
    return static_cast<int>(c.downloadStream.size());
  });
}

int usbsim_queue_interrupt(int device, unsigned endpoint, unsigned char value) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Endpoint 0x81 goes through QueueDataReady, the path that paced frames use as well, here with
    // an empty time in place of a due time. Values for other endpoints go straight into that
    // endpoint's queue.
    if (endpoint == 0x81) c.QueueDataReady(value, {});
    else c.interrupts[static_cast<uint8_t>(endpoint)].push_back(value);
    return 0;
  });
}

int usbsim_set_frame_pace(int device, double ms_per_transfer) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Zero, negative and NaN values all become 0, which turns pacing off: usbsim_queue_frames then
    // queues transfers without any data ready of its own.
    c.paceMs = ms_per_transfer > 0 ? ms_per_transfer : 0;
    return 0;
  });
}

int usbsim_set_frame_spike(int device, unsigned frame, unsigned i, unsigned long long value) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Read when usbsim_queue_frames builds the pixels, so a spike must be set before its frame is
    // queued. A second value for the same frame and pixel replaces the first.
    c.spikes[{frame, i}] = value;
    return 0;
  });
}

int usbsim_set_frame_irig(int device, unsigned frame, const unsigned char* code, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // A null or empty code removes the frame's entry. As with spikes, the code must be in place
    // before the frame is queued.
    if (code == nullptr || length == 0)
      c.irig.erase(frame);
    else
      c.irig[frame].assign(code, code + length);
    return 0;
  });
}

int usbsim_queue_bulk(int device, const unsigned char* data, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (data == nullptr && length > 0) return -1;
    // Each call makes one transfer of its own, and bytes from two calls are never joined. An empty
    // transfer is allowed.
    c.bulkIn.emplace_back(data, data + length);
    return 0;
  });
}

int usbsim_queue_frames(int device, const usbsim_frame_layout* layout) {
  // Zero frames per transfer must be refused: the loop below would take 0 frames each round and
  // never end. The pixel size is limited to 2 or 4 bytes.
  if (layout == nullptr || (layout->bytes_per_pixel != 2 && layout->bytes_per_pixel != 4) ||
      layout->frames_per_transfer == 0)
    return -1;
  const unsigned pixels = layout->width * layout->height;
  // Rounds the packet size down to an even number: 129 gives 128, and 1 gives 0, which means no
  // packet at all.
  const unsigned packet = layout->metadata_bytes & ~1u;
  // With metadata, 2-byte frames carry an even number of pixels.
  const unsigned sent = packet > 0 && layout->bytes_per_pixel == 2 ? (pixels + 1) & ~1u : pixels;
  return WithCamera(device, [&](SimUsbCamera& c) {
    unsigned frame = layout->first_frame;
    unsigned left = layout->frames;
    // Each round builds one transfer, and the last may be shorter. Five frames from number 10 at
    // two per transfer give 10 and 11, then 12 and 13, then 14 alone. The frame number runs on
    // across transfers.
    while (left > 0) {
      unsigned n = std::min(left, layout->frames_per_transfer);
      std::vector<uint8_t> transfer;
      // Reserves room for all frames and packets plus up to one 512-byte block of padding, so the
      // vector need not grow while it is filled.
      transfer.reserve(static_cast<size_t>(n) * (sent * layout->bytes_per_pixel + packet) + 512);
      for (unsigned f = 0; f < n; ++f, ++frame) {
        const size_t start = transfer.size();
        transfer.resize(start + static_cast<size_t>(sent) * layout->bytes_per_pixel);
        // Taken after the resize, because growing a vector may move its bytes and leave an older
        // pointer dangling. It is used only before the metadata is inserted.
        uint8_t* out = transfer.data() + start;
        usbsim::WriteFramePixels(out, *layout, frame, sent);
        // The frame's spikes replace its pattern pixels.
        for (auto spike = c.spikes.lower_bound({frame, 0u}); spike != c.spikes.end() && spike->first.first == frame;
             ++spike) {
          // Compares with the real pixel count, not with sent. A 3 by 3 frame with metadata and
          // 2-byte pixels sends 10 pixels, but a spike at index 9 is skipped, so the filler pixel
          // is never overwritten.
          if (spike->first.second < pixels)
            PutPixel(out + static_cast<size_t>(spike->first.second) * layout->bytes_per_pixel, spike->second,
                     layout->bytes_per_pixel, layout->msb_first != 0);
        }
        if (packet > 0) {
          // A frame without a stored code gets its packet with an empty one. The frame number is
          // widened to 64 bits before it is multiplied by the ticks per frame, so long runs do not
          // wrap at 32 bits.
          const auto irig = c.irig.find(frame);
          const std::vector<uint8_t> bytes =
              usbsim::SimMetaDataPacket::Frame(uint64_t{frame} * layout->tick_per_frame, frame,
                                               static_cast<uint16_t>(layout->metadata_version), 0,
                                               irig != c.irig.end() ? irig->second : std::vector<uint8_t>())
                  .Bytes(packet);
          transfer.insert(transfer.end(), bytes.begin(), bytes.end());
        }
      }
      // Rounds the transfer up to whole 512-byte blocks and fills with zeros: 1000 bytes become
      // 1024, while 1024 stay 1024.
      transfer.resize((transfer.size() + 511) / 512 * 512, 0);
      c.bulkIn.push_back(std::move(transfer));
      if (c.paceMs > 0) {
        // Adding 0.5 rounds to the nearest microsecond: 0.0016 ms is 1.6, and becomes 2.
        const uint64_t stepUs = static_cast<uint64_t>(c.paceMs * 1000.0 + 0.5);
        // Each transfer falls due one step after the later of the previous due time and now. With
        // the last at 10000, now 4000 and a step of 2500, the next two are due at 12500 and 15000.
        // After a pause the count starts from now, so no burst of overdue transfers appears.
        c.lastPacedUs = std::max(c.lastPacedUs, SimUsbWorld::Instance().clock.NowUs()) + stepUs;
        c.QueueDataReady(1, c.lastPacedUs);
      }
      left -= n;
    }
    return 0;
  });
}

int usbsim_get_levels(int device, unsigned char* levels, double* times_ms, unsigned max) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Fills at most max entries in either array, and either may be null, but the result is the
    // full number of levels. A result above max means the list was cut.
    for (size_t i = 0; i < c.levels.size() && i < max; ++i) {
      if (levels != nullptr) levels[i] = c.levels[i].level;
      if (times_ms != nullptr) times_ms[i] = c.levels[i].atMs;
    }
    return static_cast<int>(c.levels.size());
  });
}

int usbsim_set_board_block(int device, const unsigned char* block) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (block == nullptr) return -1;
    // The block carries no length, so the caller must supply at least boardBlock.size() bytes;
    // usbsim_get_board_block needs the same room in its buffer.
    std::memcpy(c.boardBlock.data(), block, c.boardBlock.size());
    return 0;
  });
}

int usbsim_get_board_block(int device, unsigned char* out) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (out == nullptr) return -1;
    std::memcpy(out, c.boardBlock.data(), c.boardBlock.size());
    return 0;
  });
}

int usbsim_pending_bulk(int device) {
  // Counts transfers, not frames or bytes. Five frames queued two per transfer add 3.
  return WithCamera(device, [](SimUsbCamera& c) { return static_cast<int>(c.bulkIn.size()); });
}

int usbsim_inject_error(int device, int op, int filter, int result, int times) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // The device number goes to Inject unchecked and the result is 0 in every case, so a wrong
  // number is not reported here as it is by the calls that use WithCamera.
  world.Inject(device, op, filter, result, times);
  return 0;
}

void usbsim_clear_errors(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  world.ClearErrors();
}

unsigned usbsim_record_count(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  return static_cast<unsigned>(world.records.size());
}

int usbsim_get_record(unsigned n, usbsim_record* out) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // Valid numbers run from 0 to the count less one. Clearing the records starts the numbering
  // again, so a number kept from before then names another record or none.
  if (out == nullptr || n >= world.records.size()) return -1;
  *out = world.records[n];
  return 0;
}

int usbsim_get_record_time(unsigned n, uint64_t* us) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  if (us == nullptr || n >= world.recordTimes.size()) return -1;
  *us = world.recordTimes[n];
  return 0;
}

void usbsim_clear_records(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  // Records and their times are read by the same number, so both lists must be emptied under one
  // lock; clearing only one would pair records with the wrong times.
  world.records.clear();
  world.recordTimes.clear();
  world.badHandles = 0;
}

unsigned usbsim_bad_handle_count(void) {
  SimUsbWorld& world = SimUsbWorld::Instance();
  std::lock_guard<std::mutex> lock(world.mutex);
  return world.badHandles;
}

}  // extern "C"

int usbsim_set_calibration_delay(int device, int reads) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Every negative count is stored as the single value -1, so -7 and -1 mean the same.
    c.internalBus.Device(usbsim::kEngineFPGA).calibrationDelayReads = reads < 0 ? -1 : reads;
    return 0;
  });
}

int usbsim_get_dac_code(int device, unsigned address, unsigned command) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    const std::map<uint8_t, uint16_t>& codes = c.internalBus.Device(static_cast<uint8_t>(address)).dacCodes;
    auto it = codes.find(static_cast<uint8_t>(command));
    // -1 tells that no code is held for this command. Codes are 16 bits wide, from 0 to 65535, so
    // a real one cannot be mistaken for it. The lookup adds no entry.
    return it == codes.end() ? -1 : static_cast<int>(it->second);
  });
}

int usbsim_refuse_i2c_register(int device, int bus, unsigned address, unsigned reg, int on) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr) return -1;
    std::set<uint8_t>& refused = b->Device(static_cast<uint8_t>(address)).refusedRegisters;
    if (on != 0)
      refused.insert(static_cast<uint8_t>(reg));
    else
      refused.erase(static_cast<uint8_t>(reg));
    return 0;
  });
}

int usbsim_refuse_i2c_read(int device, int bus, unsigned address, unsigned reg, int on) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr) return -1;
    // Kept apart from refusedRegisters, so a register listed by one call is not listed by the
    // other, and each must be switched off by its own call.
    std::set<uint8_t>& refused = b->Device(static_cast<uint8_t>(address)).refusedReads;
    if (on != 0)
      refused.insert(static_cast<uint8_t>(reg));
    else
      refused.erase(static_cast<uint8_t>(reg));
    return 0;
  });
}

int usbsim_set_ttl_inputs(int device, int bus, unsigned address, unsigned char levels) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    // A device that is not marked as a TTL port is refused, as is a wrong bus number, so -1 alone
    // does not tell which argument was wrong.
    if (b == nullptr || !b->Device(static_cast<uint8_t>(address)).ttlPort) return -1;
    b->Device(static_cast<uint8_t>(address)).ttlInputs = levels;
    return 0;
  });
}

int usbsim_get_ttl_outputs(int device, int bus, unsigned address) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    SimI2CBus* b = BusOf(c, bus);
    if (b == nullptr || !b->Device(static_cast<uint8_t>(address)).ttlPort) return -1;
    return static_cast<int>(b->Device(static_cast<uint8_t>(address)).ttlOutputs);
  });
}

int usbsim_test_pattern_restarts(int device) {
  return WithCamera(device, [](SimUsbCamera& c) { return c.internalBus.Device(usbsim::kEngineFPGA).testPatternRestarts; });
}

int usbsim_attach_thermal(int device, const usbsim_thermal* config) {
  if (config == nullptr) return -1;
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Attaching again destroys the earlier head and all its state, its dac8 values and set point
    // history included. usbsim_set_thermal_dac8 must therefore come after this call, and be
    // repeated after each new attach.
    c.thermal = std::make_unique<usbsim::SimThermalHead>();
    c.thermal->adc16 = {config->adc_slope, config->adc_offset};
    c.thermal->dac16 = {config->dac_slope, config->dac_offset};
    c.thermal->ambientC = config->ambient_c;
    // With no time constant the head keeps the temperature the test gives
    // it; the cameras' clock lets its sensor's conversions finish.
    c.thermal->tauSeconds = 1e9;
    const SimUsbWorld* world = &SimUsbWorld::Instance();
    // The function outlives this call, so it captures the pointer by value and not the local by
    // reference. Dividing by 1000.0 keeps parts of a millisecond: 1500 microseconds give 1.5.
    c.thermal->clockMs = [world] { return static_cast<double>(world->clock.NowUs()) / 1000.0; };
    c.thermal->SetTemperature(config->ambient_c);
    // The bus holds a plain pointer while the camera owns the head. It must be set again on every
    // attach, or the bus would keep pointing at the head destroyed above.
    c.internalBus.thermal = c.thermal.get();
    return 0;
  });
}

int usbsim_set_temperature(int device, double degrees) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Without a head from usbsim_attach_thermal there is nothing to act on; the other thermal
    // calls answer -1 for the same reason.
    if (!c.thermal) return -1;
    c.thermal->SetTemperature(degrees);
    return 0;
  });
}

int usbsim_start_cooling(int device, double degrees) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    c.thermal->StartCooling(degrees);
    return 0;
  });
}

int usbsim_cooler_running(int device) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    return c.thermal->CoolerRunning() ? 1 : 0;
  });
}

int usbsim_set_point_writes(int device, double* last) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    const std::vector<double> history = c.thermal->SetPointHistory();
    // Despite its name the call sets nothing: it returns how many set points were written and
    // hands out the newest. With no writes yet, last is left untouched, so the caller should give
    // it a value first.
    if (last != nullptr && !history.empty()) *last = history.back();
    return static_cast<int>(history.size());
  });
}

int usbsim_set_thermal_dac8(int device, double slope, double offset) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    c.thermal->dac8 = {slope, offset};
    return 0;
  });
}

int usbsim_set_temperature_trip(int device, int tripped) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    c.thermal->SetTripped(tripped != 0);
    return 0;
  });
}

int usbsim_get_set_point_codes(int device, long* out, unsigned max) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (!c.thermal) return -1;
    const std::vector<long> codes = c.thermal->SetPointCodes();
    // Copies the oldest entries of the list first, up to max, and returns the full count, so a
    // null out can be used to learn the size needed.
    if (out != nullptr) std::copy_n(codes.begin(), std::min<size_t>(codes.size(), max), out);
    return static_cast<int>(codes.size());
  });
}

namespace {

// Copies as much text as fits and always ends it with a zero when there is room for one byte.
// "hello" into 4 bytes gives "hel" and returns 5; a result equal to or above size means the text
// was cut.
int CopyOut(const std::string& text, char* out, unsigned size) {
  if (out != nullptr && size > 0) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace

int usbsim_mailbox_script(int device, int busy_polls, int reject_packet, unsigned reject_position, int stay_busy,
                          int answer_zero, const unsigned char* reply, unsigned length) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    // Every call replaces the whole script, so a setting from an earlier call does not carry over
    // and each argument must be given again.
    usbsim::SimMailboxDelayGenerator& m = c.internalBus.mailbox;
    m.busyPolls = busy_polls;
    m.rejectPacket = reject_packet;
    m.rejectPosition = static_cast<uint16_t>(reject_position);
    m.stayBusy = stay_busy != 0;
    m.answerZero = answer_zero != 0;
    // A null reply gives an empty range and so an empty reply, whatever length says.
    m.reply.assign(reply, reply == nullptr ? reply : reply + length);
    return 0;
  });
}

int usbsim_mailbox_setting(int device, const char* name, char* out, unsigned size) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    if (name == nullptr) return -1;
    const auto& settings = c.internalBus.mailbox.settings;
    auto it = settings.find(name);
    // -1 means there is no setting of that name, while 0 means it exists with an empty text.
    return it == settings.end() ? -1 : CopyOut(it->second, out, size);
  });
}

int usbsim_mailbox_packet(int device, unsigned index, char* out, unsigned size, unsigned* count) {
  return WithCamera(device, [&](SimUsbCamera& c) {
    const usbsim::SimMailboxDelayGenerator& m = c.internalBus.mailbox;
    if (index >= m.packets.size()) return -1;
    // The check above covers only packets, so packetCounts must hold an entry for each packet at
    // the same index.
    if (count != nullptr) *count = m.packetCounts[index];
    return CopyOut(m.packets[index], out, size);
  });
}

int usbsim_mailbox_texts_ended(int device) {
  return WithCamera(device, [&](SimUsbCamera& c) { return c.internalBus.mailbox.textsEnded; });
}

int usbsim_mailbox_alarm(int device, int alarm) {
  // Alarms are one byte, so 256 and above are refused before the device is looked up. Any negative
  // number is stored as -1, which keeps it apart from alarm 0.
  if (alarm > 0xFF) return -1;
  return WithCamera(device, [&](SimUsbCamera& c) {
    c.internalBus.mailbox.alarm = alarm < 0 ? -1 : alarm;
    return 0;
  });
}

int usbsim_on_control_answered(int device, unsigned request, unsigned value, void (*answered)(void* context),
                               void* context) {
  // Out-of-range numbers are refused and not narrowed; otherwise request 0x1A0 would silently be
  // filed under 0xA0.
  if (request > 0xFF || value > 0xFFFF) return -1;
  return WithCamera(device, [&](SimUsbCamera& c) {
    const std::pair<uint8_t, uint16_t> key{static_cast<uint8_t>(request), static_cast<uint16_t>(value)};
    // There is one callback for each pair of request and value: a second one replaces the first,
    // and null removes it. The context is kept as a plain pointer, so it must stay valid until
    // then.
    if (answered == nullptr) c.answeredCalls.erase(key);
    else c.answeredCalls[key] = {answered, context};
    return 0;
  });
}
