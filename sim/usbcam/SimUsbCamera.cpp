/*
 * Answers the USB traffic of one simulated camera: control requests, bulk frame data and interrupt
 * bytes. Control splits requests into standard ones, served from built descriptors, and vendor
 * ones, which reach the loader memory, the I2C buses or scripted answers. A firmware load sets
 * bootPending, and Boot then changes the device to its booted identity. Bulk and interrupt data
 * come from queues that are drained across calls.
 */
#include "SimUsbCamera.h"

#include <algorithm>
#include <cstring>

#include "SimHeadStore.h"
#include "UsbCamSim.h"

namespace usbsim {

namespace {

constexpr uint16_t kCpucs = 0xE600;
constexpr size_t kInternalRam = 0x4000;
constexpr size_t kExternalRam = 0x10000;
constexpr uint8_t kDataReadyEndpoint = 0x81;

void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

SimUsbCamera::SimUsbCamera(const SimClock& clock, int id_, int bus_, uint16_t vendor_, uint16_t product_,
                           uint16_t release_)
    : id(id_), bus(bus_), vendor(vendor_), product(product_), release(release_),
      internalRam(kInternalRam, 0), externalRam(kExternalRam, 0), mClock(clock) {
  const SimProductInfo& info = Info();
  // A blank device keeps its own number here, while a working one gets the loader number of its
  // controller type. For booting the roles swap: 0x8613 becomes 0x0005, and a working product
  // stays itself.
  blankProduct = info.blank ? product : (info.fx3 ? kBlankFx3Product : kBlankFx2Product);
  bootProduct = info.blank ? info.bootsTo : product;
  bootRelease = release;
  ResetEngine();
}

// Run at construction and again by Boot. Products without an engine FPGA have no identity
// registers to fill, and the mailbox is switched on for product 15 only.
void SimUsbCamera::ResetEngine() {
  const SimProductInfo& info = Info();
  if (!info.engineFPGA) return;
  SetupHeadIdentity(internalBus, info);
  internalBus.mailbox.enabled = bootProduct == 15;
}

std::vector<SimUsbCamera::Endpoint> SimUsbCamera::Endpoints() const {
  if (!Info().dataEndpoints) return {};
  // Attribute 2 marks a bulk endpoint and 3 an interrupt endpoint, as in USB descriptors;
  // ConfigDescriptor relies on this to choose the polling interval.
  std::vector<Endpoint> endpoints = {
      {0x82, 2, maxPacketSize}, {0x01, 2, maxPacketSize}, {0x81, 3, 64}};
  if (Info().extraInterrupt) endpoints.push_back({0x86, 3, 64});
  return endpoints;
}

// The pieces must add up to the 18 bytes announced in the first byte.
std::vector<uint8_t> SimUsbCamera::DeviceDescriptor() const {
  std::vector<uint8_t> d = {18, 1};
  Put16(d, usbVersion);
  d.insert(d.end(), {0xFF, 0xFF, 0xFF, 64});
  Put16(d, vendor);
  Put16(d, product);
  Put16(d, release);
  d.insert(d.end(), {1, 2, 0, 1});
  return d;
}

std::vector<uint8_t> SimUsbCamera::ConfigDescriptor() const {
  std::vector<Endpoint> endpoints = Endpoints();
  std::vector<uint8_t> d = {9, 2};
  // The total covers the 9-byte configuration and 9-byte interface descriptors plus 7 bytes for
  // each endpoint: 39 for three endpoints, 46 for four.
  Put16(d, static_cast<uint16_t>(18 + 7 * endpoints.size()));
  d.insert(d.end(), {1, 1, 0, 0x80, 250});
  d.insert(d.end(), {9, 4, 0, 0, static_cast<uint8_t>(endpoints.size()), 0xFF, 0xFF, 0xFF, 0});
  for (const Endpoint& e : endpoints) {
    d.insert(d.end(), {7, 5, e.address, e.attributes});
    Put16(d, e.maxPacketSize);
    d.push_back(e.attributes == 3 ? 1 : 0);
  }
  return d;
}

int SimUsbCamera::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       int size) {
  // Rejecting a missing buffer here lets the handlers below use data whenever size is positive.
  if (size < 0 || (size > 0 && data == nullptr)) return USBSIM_EINVAL;
  // Bits 5 and 6 hold the request type: 0 is standard and 2 is vendor. Class requests (1) are
  // stalled.
  const int type = (requestType >> 5) & 3;
  if (type == 0) return Standard(requestType, request, value, data, size);
  if (type != 2) return USBSIM_EPIPE;
  return Vendor((requestType & 0x80) != 0, request, value, index, data, size);
}

int SimUsbCamera::Standard(uint8_t requestType, uint8_t request, uint16_t value, uint8_t* data, int size) {
  const bool in = (requestType & 0x80) != 0;
  if (in && request == 0x00) {  // GET_STATUS
    // A positive pipelessOpens makes the status request stall, although descriptors can still be
    // read.
    if (pipelessOpens > 0) return USBSIM_EPIPE;
    int n = std::min(size, 2);
    std::memset(data, 0, static_cast<size_t>(n));
    return n;
  }
  if (in && request == 0x06) {  // GET_DESCRIPTOR
    std::vector<uint8_t> d;
    if ((value >> 8) == 1) d = DeviceDescriptor();
    else if ((value >> 8) == 2) d = ConfigDescriptor();
    else return USBSIM_EPIPE;
    // A host may ask for the first 9 bytes to learn the total length and then ask again for all of
    // them, so a short request is cut rather than refused.
    int n = std::min(size, static_cast<int>(d.size()));
    std::memcpy(data, d.data(), static_cast<size_t>(n));
    return n;
  }
  return USBSIM_EPIPE;
}

// An entry in vendorAnswers replaces the fallback. Shorter answers are padded with zeros and
// longer ones cut, and the return value is the requested size either way.
int SimUsbCamera::Answer(uint8_t request, uint8_t* data, int size, std::vector<uint8_t> fallback) {
  auto it = vendorAnswers.find(request);
  const std::vector<uint8_t>& bytes = it != vendorAnswers.end() ? it->second : fallback;
  // An empty answer has no storage to copy from, a zero-length request no
  // buffer to copy into.
  if (size <= 0) return size;
  std::memset(data, 0, static_cast<size_t>(size));
  int n = std::min(size, static_cast<int>(bytes.size()));
  if (n > 0) std::memcpy(data, bytes.data(), static_cast<size_t>(n));
  return size;
}

// Callers pass only 0xC1 or 0xC2. 0xC2 protects, but only if a keyword is configured; 0xC1 lifts
// the protection when its data equals the keyword in length and content, and otherwise leaves the
// state as it was.
void SimUsbCamera::GuardRequest(uint8_t request, const uint8_t* data, int size) {
  if (request == 0xC2)
    eepromProtected = !eepromKeyword.empty();
  else if (!eepromKeyword.empty() && size == static_cast<int>(eepromKeyword.size()) &&
           std::memcmp(data, eepromKeyword.data(), eepromKeyword.size()) == 0)
    eepromProtected = false;
}

// The order of the stages matters. Loader requests come first because a blank device must answer
// them, then blank devices stall everything else, then the trigger board gets its small set, and
// only cameras with an engine FPGA reach the last switch.
int SimUsbCamera::Vendor(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int size) {
  const SimProductInfo& info = Info();
  const uint8_t device = static_cast<uint8_t>(index & 0x7F);

  // Requests the USB controller itself or the loader program serves.
  switch (request) {
    case 0xA0: {
      if (in) return USBSIM_EPIPE;
      if (info.fx3) {
        // The 32-bit address has its low half in value and its high half in index: 0x0000 and
        // 0x4000 give 0x40000000. A request without data names the entry point and asks for the
        // boot.
        uint32_t address = value | (static_cast<uint32_t>(index) << 16);
        if (size == 0) {
          fx3Entry = address;
          bootPending = true;
          return 0;
        }
        for (int i = 0; i < size; ++i) fx3Memory[address + static_cast<uint32_t>(i)] = data[i];
        return size;
      }
      // Bit 0 of this register holds the CPU in reset. Only a release that follows a hold starts
      // the loaded program and requests a boot; a second release changes nothing. The byte is not
      // stored in RAM.
      if (value == kCpucs && size >= 1) {
        if (data[0] & 1) {
          cpuHeld = true;
          running = false;
          bootPending = false;
        } else if (cpuHeld) {
          cpuHeld = false;
          running = true;
          bootPending = true;
        }
        return size;
      }
      // Bytes beyond the end of the RAM are dropped, yet the full size is reported as written.
      for (int i = 0; i < size && value + static_cast<size_t>(i) < internalRam.size(); ++i)
        internalRam[value + static_cast<size_t>(i)] = data[i];
      return size;
    }
    case 0xA3:
      // External RAM is reached through the loaded program, so the CPU must have been held and
      // released first. Boot clears running, which makes this stall again.
      if (in || !running) return USBSIM_EPIPE;
      for (int i = 0; i < size && value + static_cast<size_t>(i) < externalRam.size(); ++i)
        externalRam[value + static_cast<size_t>(i)] = data[i];
      return size;
    case 0xAC:
      if (!in || !running || size < 1) return USBSIM_EPIPE;
      data[0] = loaderAnswer;
      return 1;
    case 0xCC:
      pollingStopped = true;
      return size;
    default:
      break;
  }
  if (info.blank) return USBSIM_EPIPE;  // no firmware to answer anything else

  if (!info.engineFPGA) {
    // The trigger board: I2C writes, its one output level and its serial
    // number block under the write guard.
    if (request == 0xC5 && !in && size == 1) {
      levels.push_back({data[0], static_cast<double>(mClock.NowUs()) / 1000.0});
      return 1;
    }
    if (request == 0xB1 && !in) {
      internalBus.Write(device, data, static_cast<size_t>(size));
      return size;
    }
    if (request == 0xB2 && index == 0x51 && size == kBoardBlockLength) {
      if (in) {
        std::memcpy(data, boardBlock.data(), boardBlock.size());
        return size;
      }
      // A protected block stalls the request here, whereas the cameras' EEPROM path below reports
      // success and only withholds the acknowledge.
      if (eepromProtected) return USBSIM_EPIPE;
      std::memcpy(boardBlock.data(), data, boardBlock.size());
      return size;
    }
    if ((request == 0xC1 || request == 0xC2) && !in) {
      GuardRequest(request, data, size);
      return size;
    }
    return USBSIM_EPIPE;
  }

  switch (request) {
    case 0xB0:
      if (in) {
        // The size is tested first because the answer is written to data[0].
        if (size < 1 || internalBus.Device(device).refusedReads.count(static_cast<uint8_t>(value)) != 0 ||
            internalBus.ReadRefused(device))
          return USBSIM_EPIPE;
        data[0] = internalBus.ReadRegister(device, static_cast<uint8_t>(value));
        return 1;
      }
      // Only the first byte is stored, though the whole size is returned.
      if (size >= 1) internalBus.Device(device).Store(static_cast<uint8_t>(value), data, 1);
      return size;
    case 0xB1:
      // EngineBlock must see each engine transfer before the register path, because after its
      // arming write the next transfer is raw stream data and not {register, data}.
      if (device == kEngineFPGA && EngineBlock(in, data, size)) return size;
      if (in) {
        if (internalBus.ReadRefused(device)) return USBSIM_EPIPE;
        internalBus.BurstRead(device, data, static_cast<size_t>(size));
        return size;
      }
      // Records which bus the acknowledge query 0xB8 reports on; internal writes select the
      // internal bus.
      lastExternal = false;
      internalBus.Write(device, data, static_cast<size_t>(size));
      NoteHeadStoreProtection(headStoreProtected, device, data, static_cast<size_t>(size));
      return size;
    case 0xB2:
    case 0xB3: {
      bool stalled = false;
      if (internalBus.OutsideMemoryRequest(device, value, in, data, static_cast<size_t>(size), &stalled)) {
        if (!in) lastExternal = false;
        return stalled ? USBSIM_EPIPE : size;
      }
      SimI2CDevice& eeprom = internalBus.Device(device);
      // The firmware stalls a request to a chip that does not acknowledge.
      if (eeprom.absent) return USBSIM_EPIPE;
      if (in) {
        eeprom.EepromRead(value, data, static_cast<size_t>(size));
        return size;
      }
      lastExternal = false;
      // The transfer itself succeeds and nothing is stored, so the host learns of the refusal only
      // by asking 0xB8. Testing protection before nakCount means a protected write uses up none of
      // the planned refusals.
      if (eepromProtected || (headStoreProtected && IsHeadStoreChip(device))) {
        internalBus.lastAcknowledged = false;
        return size;
      }
      if (eeprom.nakCount != 0) {
        // A count of 2 refuses two writes and stores the third. A negative count is never reduced,
        // so it refuses every write that gets here.
        if (eeprom.nakCount > 0) --eeprom.nakCount;
        internalBus.lastAcknowledged = false;
        return size;
      }
      eeprom.EepromWrite(value, data, static_cast<size_t>(size));
      ++eeprom.writeCount;
      internalBus.lastAcknowledged = true;
      return size;
    }
    case 0xB8: {
      bool ack = lastExternal ? externalBus.lastAcknowledged : internalBus.lastAcknowledged;
      // Scripted states take precedence and are used up one per query; when none are left, the
      // bus's real acknowledge is reported as 0x02 or 0x00.
      if (!ackStatus.empty() && size >= 1) {
        uint8_t first = ackStatus.front();
        ackStatus.pop_front();
        std::memset(data, 0, static_cast<size_t>(size));
        data[0] = first;
        return size;
      }
      return Answer(0xB8, data, size, {static_cast<uint8_t>(ack ? 0x02 : 0x00), 0, 0, 0});
    }
    case 0xB7:
      return Answer(0xB7, data, size, {1, 2, 3, 0, static_cast<uint8_t>(HasExternalBus() ? 1 : 0), 0});
    case 0xC3:
      if (!in && size >= 1) firmwareMode = data[0];
      return size;
    case 0xC7:
      return in ? Answer(0xC7, data, size, {0x06}) : USBSIM_EPIPE;
    case 0xD0:
      if (!in || !HasExternalBus() || size < 1 ||
          externalBus.Device(device).refusedReads.count(static_cast<uint8_t>(value)) != 0 ||
          externalBus.ReadRefused(device))
        return USBSIM_EPIPE;
      data[0] = externalBus.ReadRegister(device, static_cast<uint8_t>(value));
      return 1;
    case 0xD1:
      if (!HasExternalBus()) return USBSIM_EPIPE;
      // Set for both directions and before the refusal test, so even a refused read turns the next
      // 0xB8 to the external bus.
      lastExternal = true;
      if (in && externalBus.ReadRefused(device)) return USBSIM_EPIPE;
      if (in) externalBus.BurstRead(device, data, static_cast<size_t>(size));
      else externalBus.Write(device, data, static_cast<size_t>(size));
      return size;
    case 0xC6:
      return DecodeCommand(in, value, data, size);
    case 0xBC:  // Ostrel auto-gain settings: what is written is read back
      if (in) return Answer(0xBC, data, size, {});
      if (size > 0 && data != nullptr) vendorAnswers[0xBC].assign(data, data + size);
      return size;
    case 0xC1:
    case 0xC2:
      if (in) return Answer(request, data, size, {});
      GuardRequest(request, data, size);
      return size;
    case 0xD2:  // IRIG input modulation: one byte, host to device only
      return in ? USBSIM_EPIPE : size;
    case 0xB4:
      // The FIFO flush empties the camera's frame memory: frames queued
      // for a run that was stopped are never read by the next one.
      if (!in) {
        bulkIn.clear();
        // The offset belongs to the frame being read. Left over from a half-read one, it would
        // skip the start of the next frame queued.
        bulkInRead = 0;
      }
      return in ? Answer(request, data, size, {}) : size;
    // Writes are accepted without effect. Reads return a scripted answer if there is one, else
    // zeros.
    case 0xB9: case 0xBB: case 0xBD: case 0xC0:
    case 0xC4: case 0xC8: case 0xFA: case 0xFB: case 0xFF:
      return in ? Answer(request, data, size, {}) : size;
    default:
      return USBSIM_EPIPE;
  }
}

// The value field selects the command. Apart from 0xA0 the named commands act in either direction
// and leave data untouched; unknown ones are accepted, and reads of them are answered from the
// script or with zeros.
int SimUsbCamera::DecodeCommand(bool in, uint16_t value, uint8_t* data, int size) {
  switch (value) {
    case 0xA0:
      if (in) {
        std::vector<uint8_t> answer = {coolingOn, coolingCode};
        return Answer(0xC6, data, size, answer);
      }
      if (size >= 1) coolingOn = data[0];
      // A one-byte write switches the cooling and keeps the previous code.
      if (size >= 2) coolingCode = data[1];
      return size;
    case 0xA1: statusBits[0] = 1; return size;
    case 0xA2: statusBits[0] = 0; return size;
    case 0xB1: statusBits[1] = 1; return size;
    case 0xB2: statusBits[1] = 0; return size;
    case 0xA3: ++packetEnds; return size;
    case 0xB3: ++errorCountResets; return size;
    default: return in ? Answer(0xC6, data, size, {}) : size;
  }
}

// Returns true when the transfer was taken as stream data. Blocks written are appended to
// downloadStream and blocks read come back from readBackAt onwards, with zeros past the end.
bool SimUsbCamera::EngineBlock(bool in, uint8_t* data, int size) {
  constexpr uint8_t kLatchMode = 0x1B, kClock = 0x23;
  // A write to this register rewinds the read-back, so the next block read starts at the beginning
  // of the stream.
  if (!in && size == 2 && data[0] == kClock) readBackAt = 0;
  if (engineBlockNext) {
    // The arming covers exactly one transfer, in either direction; each further block needs its
    // own latch write.
    engineBlockNext = false;
    if (in) {
      for (int i = 0; i < size; ++i)
        data[i] = readBackAt < downloadStream.size() ? downloadStream[readBackAt++] : 0;
    } else {
      lastExternal = false;
      downloadStream.insert(downloadStream.end(), data, data + size);
      internalBus.lastAcknowledged = true;
    }
    return true;
  }
  // The arming write returns false so that it still goes through the ordinary register path.
  if (!in && size == 2 && data[0] == kLatchMode && data[1] == 0) engineBlockNext = true;
  return false;
}

// Returns -1 when nothing is queued. One call never crosses into the next frame: a 1000-byte frame
// read 600 bytes at a time gives 600 and then 400. An empty queued frame returns 0 and is removed.
int SimUsbCamera::ReadBulk(uint8_t* data, int size) {
  if (bulkIn.empty()) return -1;
  const std::vector<uint8_t>& front = bulkIn.front();
  const size_t left = front.size() - bulkInRead;
  const size_t n = size < 0 ? 0 : std::min(static_cast<size_t>(size), left);
  std::memcpy(data, front.data() + bulkInRead, n);
  bulkInRead += n;
  if (bulkInRead == front.size()) {
    bulkIn.pop_front();
    bulkInRead = 0;
  }
  return static_cast<int>(n);
}

// Keeps dataReadyAt in step with the endpoint's byte queue. Bytes pushed without a time are first
// given time 0, so with two of them waiting the new time becomes the third entry and belongs to
// the third byte.
void SimUsbCamera::QueueDataReady(uint8_t value, uint64_t atUs) {
  interrupts[kDataReadyEndpoint].push_back(value);
  while (dataReadyAt.size() + 1 < interrupts[kDataReadyEndpoint].size()) dataReadyAt.push_back(0);
  dataReadyAt.push_back(atUs);
}

// Reports when the oldest timed byte becomes readable, without removing it; false means no time is
// recorded.
bool SimUsbCamera::NextDataReady(uint64_t* atUs) const {
  if (dataReadyAt.empty()) return false;
  *atUs = dataReadyAt.front();
  return true;
}

// Returns -1 when no byte is waiting or its time has not come, and 0 when the caller has no room,
// in which case the byte stays queued.
int SimUsbCamera::ReadInterrupt(uint8_t endpoint, uint8_t* data, int size) {
  auto it = interrupts.find(endpoint);
  if (it == interrupts.end() || it->second.empty()) return -1;
  if (size < 1) return 0;
  if (endpoint == kDataReadyEndpoint) {
    // Bytes queued without a pace are readable at once.
    while (dataReadyAt.size() < it->second.size()) dataReadyAt.push_back(0);
    if (mClock.NowUs() < dataReadyAt.front()) return -1;
  }
  // The data-ready endpoint reports each event on two reads: the host drops
  // the first answer of a pair.
  if (endpoint == kDataReadyEndpoint && !dataReadyServedOnce) {
    dataReadyServedOnce = true;
    // The byte is copied but not removed, so the second read of the pair returns the same value
    // and only then takes it off the queue.
    data[0] = it->second.front();
    return 1;
  }
  dataReadyServedOnce = false;
  data[0] = it->second.front();
  it->second.pop_front();
  // The time leaves together with its byte, or later bytes would be held back by the wrong times.
  if (endpoint == kDataReadyEndpoint && !dataReadyAt.empty()) dataReadyAt.pop_front();
  return 1;
}

// Turns the device into the product chosen at construction and clears the loader state, so another
// load must hold and release the CPU again. ResetEngine comes last, once product and release are
// the booted ones.
void SimUsbCamera::Boot() {
  ++bootCount;
  bootPending = false;
  running = false;
  cpuHeld = false;
  product = bootProduct;
  release = bootRelease;
  scansOffBus = bootScansOffBus;
  needsNewAddress = true;
  ResetEngine();
}

}  // namespace usbsim
