// Bringing a camera slot up for tests, with the library's real parts, until
// the library's own initialisation call exists; then that call replaces it.
//
// BringUpSlot does, for the slot, what initialising a camera does up to the
// idle state: the slot becomes current (PCICardNum), gets its settings
// record and the detector INI of the configuration folder, and a controller
// over the real transport (a USB camera when the slot is below the USB
// camera count, else PCI card node slot - USB cameras); it reads the
// detector INI (ReadINI), prepares a USB camera (firmware, identity, packet
// size), sets up the PCI interrupt and powers the camera up, reads the head
// EEPROM into the settings (heads of the engine-FPGA generation), sets the
// cooler limits (InitializeTemperatureControl), hands the head model and
// temperature range to the controller, sets state 1, and creates the image-
// ready event and the capability object. The controller is the real one;
// only the controller operations whose work is not built yet answer
// neutrally (NeutralPendingMicro.h).
//
// TearDownSlot undoes it the way a shut-down must: the temperature thread and
// the transport's threads are stopped without globalMutex held, then the
// controller is deleted and state 0 stored in one hold of globalMutex, and
// the slot's other objects go after.
//
// The simulated cameras: TSimulatedUsbCamera plugs a camera into the stand-in
// libusb-0.1 (its folder first on LD_LIBRARY_PATH) with a head EEPROM image
// from the independent encoder; TSimulatedPciCards makes card nodes with
// their programs started. Count the cameras (_init) after plugging them and
// before bringing slots up. Link the target kelvo_test_bringup.
#ifndef KELVO_TESTDOUBLES_SLOTBRINGUP_H
#define KELVO_TESTDOUBLES_SLOTBRINGUP_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UsbCamSimApi.h"

namespace pcisim {
class SimCard;
class SimPciWorld;
}  // namespace pcisim

namespace bringup {

struct TBringUpOptions {
  // Start the transport's threads, as the idle state has them (the USB
  // camera's data, message and reset-check threads; nothing on a PCI card
  // without its interrupt thread).
  bool transportThreads = false;
  // Start the slot's temperature thread (heads of the engine-FPGA
  // generation), as initialisation does.
  bool temperatureThread = false;
  // Create the slot's count-convert, photon-counting and noise-filter
  // objects for the camera's product over the controller's engine FPGA, as
  // initialisation does (count conversion not yet available, no QE curve).
  bool processingObjects = false;
};

// STATUS_SUCCESS with the slot in state 1, or the code of the step that
// failed with the slot torn down again.
unsigned int BringUpSlot(int slot, const std::string& configDir, const TBringUpOptions& options = {});
// Tears the slot down (nothing for a slot without objects).
void TearDownSlot(int slot);
// Every slot torn down, the counts and per-slot records back to their
// load-time values.
void TearDownAllSlots();

// A configuration folder of the test's own with a detector INI whose
// [System] section holds system (lines "Key=value\n") plus any further text,
// and the master and pattern files the simulated USB cameras' head EEPROMs
// name.
std::string ConfigFolder(const std::string& tag, const std::string& system, const std::string& moreSections = "");

// The independent encoder's head EEPROM pages of a product (structure
// version 42 unless given): 14 pages of 256 bytes.
std::vector<uint8_t> HeadEEPROMPages(int product, int version = 42);

// A simulated USB camera of a product on the stand-in USB library. Loads the
// stand-in's control calls (Ready() false when the library on the path is
// not the stand-in; loading hands the cameras the library's clock), sets
// the library's time scale to 1/1000 (back to 1 at the end) and plugs the
// camera in with the encoder's head EEPROM, whose file names are set to
// those ConfigFolder writes (one AD channel). Several cameras share one
// stand-in.
class TSimulatedUsbCamera {
 public:
  explicit TSimulatedUsbCamera(int product, int version = 42);
  ~TSimulatedUsbCamera();
  TSimulatedUsbCamera(const TSimulatedUsbCamera&) = delete;
  TSimulatedUsbCamera& operator=(const TSimulatedUsbCamera&) = delete;

  bool Ready() const { return mReady; }
  int Device() const { return mDevice; }
  // The head EEPROM the camera holds, laid out for its product; a test may
  // change it and store it on the camera again before the bring-up.
  std::vector<uint8_t>& Pages() { return mPages; }
  bool StorePages();
  // Changes bytes of one of the encoder's pages (numbered as the encoder
  // numbers them: 0 page 1, 1 page 2, 7 General10, 8 General16, ...) and
  // stores the image again.
  bool PatchEncoderPage(int page, int offset, const void* data, std::size_t length);
  UsbCamSimApi& Sim() { return mSim; }
  // The requests the cameras received, of one kind (USBSIM_OP_ANY: all).
  std::vector<usbsim_record> Records(int op = USBSIM_OP_ANY);

 private:
  UsbCamSimApi mSim;
  bool mReady = false;
  int mDevice = -1;
  int mProduct, mVersion;
  std::vector<uint8_t> mEncoded;
  std::vector<uint8_t> mPages;
};

// Simulated PCI cards: card nodes under a private prefix, each with its
// program started on the head of a product, classic (a card of the first
// generation, whose head has no engine FPGA) when classic is true. Sets the
// library's time scale to 1/1000 (back to 1 at the end). One per test.
class TSimulatedPciCards {
 public:
  TSimulatedPciCards();
  ~TSimulatedPciCards();
  TSimulatedPciCards(const TSimulatedPciCards&) = delete;
  TSimulatedPciCards& operator=(const TSimulatedPciCards&) = delete;

  pcisim::SimCard& Add(int node, uint16_t headProduct = 0x0D, bool classic = false);
  pcisim::SimPciWorld& World() { return *mWorld; }

 private:
  std::unique_ptr<pcisim::SimPciWorld> mWorld;
};

}  // namespace bringup

#endif
