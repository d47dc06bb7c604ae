// One simulated USB camera: its identity and descriptors, its USB controller
// (firmware boot of FX2 and FX3 parts), its I2C buses and its endpoints.
// The bus (SimUsbWorld) holds the lock around every call; the bus's clock
// (SimClock) is the camera's time.
#ifndef KELVO_SIM_USBCAM_SIMUSBCAMERA_H
#define KELVO_SIM_USBCAM_SIMUSBCAMERA_H

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "SimClock.h"
#include "SimI2CBus.h"
#include "SimProductTable.h"
#include "SimThermalHead.h"

namespace usbsim {

class SimUsbCamera {
 public:
  SimUsbCamera(const SimClock& clock, int id, int bus, uint16_t vendor, uint16_t product, uint16_t release);

  // One control transfer; answers the bytes moved or a negative error.
  int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int size);
  // Bulk and interrupt reads of queued data: -1 when nothing is queued.
  int ReadBulk(uint8_t* data, int size);
  int ReadInterrupt(uint8_t endpoint, uint8_t* data, int size);

  struct Endpoint {
    uint8_t address;
    uint8_t attributes;  // 2 bulk, 3 interrupt
    uint16_t maxPacketSize;
  };
  std::vector<Endpoint> Endpoints() const;
  // The 18-byte device descriptor and the configuration descriptor.
  std::vector<uint8_t> DeviceDescriptor() const;
  std::vector<uint8_t> ConfigDescriptor() const;
  const SimProductInfo& Info() const { return LookupProduct(product); }
  bool HasExternalBus() const { return Info().externalI2C && release != 1; }
  // Sets the engine FPGA's version registers from the product row.
  void ResetEngine();

  // Identity and bus state.
  int id;
  int bus;
  uint16_t vendor, product, release;
  uint16_t usbVersion = 0x0200;
  uint16_t maxPacketSize = 512;
  bool plugged = true;       // on the bus or due back
  int scansOffBus = 0;       // scans it stays away; < 0 never returns
  bool onBus = false;        // in the last scan's list
  bool needsNewAddress = true;
  uint8_t devnum = 0;
  uint32_t epoch = 0;        // changes at every new bus address; old handles go stale

  // Firmware boot.
  uint16_t blankProduct;     // identity while waiting for firmware
  uint16_t bootProduct, bootRelease;
  int bootScansOffBus = 2;
  uint8_t loaderAnswer = 1;
  bool cpuHeld = false;
  bool running = false;      // released after a load; the RAM code answers the loader requests
  bool bootPending = false;  // boots (renumerates) at the next scan
  int bootCount = 0;
  bool pollingStopped = false;
  std::vector<uint8_t> internalRam;
  std::vector<uint8_t> externalRam;
  std::map<uint32_t, uint8_t> fx3Memory;
  long fx3Entry = -1;

  // Devices behind the endpoints.
  SimI2CBus internalBus, externalBus;
  // The head's cooler and sensors on the internal bus, once a test attaches
  // them (usbsim_attach_thermal).
  std::unique_ptr<SimThermalHead> thermal;
  std::map<uint8_t, std::vector<uint8_t>> vendorAnswers;
  std::map<uint8_t, std::deque<uint8_t>> interrupts;
  // The library time (microseconds) from which each data-ready byte (0x81)
  // is readable, one per queued byte; 0 at once.
  std::deque<uint64_t> dataReadyAt;
  double paceMs = 0;  // library milliseconds between paced transfers
  uint64_t lastPacedUs = 0;
  // Pixels that queued frames carry in place of the pattern's value, by
  // frame number and pixel index (cosmic-ray spikes).
  std::map<std::pair<unsigned, unsigned>, unsigned long long> spikes;
  // IRIG time code records that queued frames' metadata packets carry, by
  // frame number.
  std::map<unsigned, std::vector<uint8_t>> irig;
  // Queues a data-ready byte readable from library time atUs on.
  void QueueDataReady(uint8_t value, uint64_t atUs);
  // When the next data-ready byte becomes readable; false when none waits.
  bool NextDataReady(uint64_t* atUs) const;
  bool dataReadyServedOnce = false;
  std::deque<std::vector<uint8_t>> bulkIn;
  // Bytes of the first queued transfer already read: a transfer of many
  // frames is read in chunks, and moving the rest down after each chunk
  // would copy it over and over.
  size_t bulkInRead = 0;
  uint8_t firmwareMode = 0;
  bool lastExternal = false;  // the last I2C write went to the external bus
  std::deque<uint8_t> ackStatus;  // first bytes of the next acknowledge reads
  // Calls of the test's own made once a control request (number, value) has
  // been answered, before the host sees the answer (usbsim_on_control_answered).
  struct AnsweredCall {
    void (*call)(void* context);
    void* context;
  };
  std::map<std::pair<uint8_t, uint16_t>, AnsweredCall> answeredCalls;

  // Opens still to come before the device answers its status request (the
  // check of its pipes): a camera that comes back slowly after a download.
  int pipelessOpens = 0;
  // Head EEPROM write guard: with a keyword set the EEPROM starts protected;
  // request 0xC1 carrying the keyword opens it for writing, 0xC2 protects
  // it, and writes are not acknowledged while it is protected.
  std::vector<uint8_t> eepromKeyword;
  bool eepromProtected = false;
  // The head data store's write protection (SimHeadStore.h); off until a
  // test lays out the store.
  bool headStoreProtected = false;

  // Camera commands of request 0xC6.
  uint8_t coolingOn = 0, coolingCode = 0;
  int statusBits[2] = {0, 0};
  int packetEnds = 0;
  int errorCountResets = 0;

  // Engine block transfers: the next block to or from 0x70 belongs to the
  // download stream after register 0x1B was set to 0.
  bool engineBlockNext = false;
  std::vector<uint8_t> downloadStream;
  size_t readBackAt = 0;

  // Trigger board: each output level change (request 0xC5) with the library
  // time it arrived (milliseconds).
  struct LevelChange {
    uint8_t level;
    double atMs;
  };
  std::vector<LevelChange> levels;
  // Trigger board: the block of request 0xB2 at index 0x51.
  static constexpr int kBoardBlockLength = 32;
  std::array<uint8_t, kBoardBlockLength> boardBlock{};

  // Runs the downloaded firmware: a new identity, off the bus for a while.
  void Boot();

 private:
  const SimClock& mClock;
  int Standard(uint8_t requestType, uint8_t request, uint16_t value, uint8_t* data, int size);
  int Vendor(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int size);
  int Answer(uint8_t request, uint8_t* data, int size, std::vector<uint8_t> fallback);
  int DecodeCommand(bool in, uint16_t value, uint8_t* data, int size);
  // The write guard's unlock (0xC1, with the keyword) and protect (0xC2).
  void GuardRequest(uint8_t request, const uint8_t* data, int size);
  // True when an engine write or read was a block of the download stream.
  bool EngineBlock(bool in, uint8_t* data, int size);
};

}  // namespace usbsim

#endif
