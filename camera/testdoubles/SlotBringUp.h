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
// The simulated cameras are the test support's (SimulatedCameras.h). Count
// the cameras (_init) after plugging them and before bringing slots up. Link
// the target kelvo_test_bringup.
#ifndef KELVO_TESTDOUBLES_SLOTBRINGUP_H
#define KELVO_TESTDOUBLES_SLOTBRINGUP_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedCameras.h"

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

// The simulated cameras and configuration folders (SimulatedCameras.h).
using simcam::ConfigFolder;
using simcam::HeadEEPROMPages;
using simcam::TSimulatedPciCards;
using simcam::TSimulatedUsbCamera;

}  // namespace bringup

#endif
