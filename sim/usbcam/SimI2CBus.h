// The devices on one I2C bus of a simulated camera: register files (the
// engine FPGA and every other register device) and byte-addressed EEPROMs.
#ifndef KELVO_SIM_USBCAM_SIMI2CBUS_H
#define KELVO_SIM_USBCAM_SIMI2CBUS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "SimDelayGenerator.h"
#include "SimMailboxDelayGenerator.h"
#include "UsbCamSim.h"

namespace usbsim {

class SimI2CDevice {
 public:
  std::array<uint8_t, 256> registers{};
  // Registers wider than one byte (the engine FPGA's exposure words, defect
  // table, soft-trigger test word), keyed by register number.
  std::map<uint8_t, std::vector<uint8_t>> wide;
  std::vector<uint8_t> eeprom;
  uint8_t pointer = 0;   // register addressed by the last write
  int nakCount = 0;      // writes still to refuse; < 0 refuses all
  bool absent = false;   // no chip answers at the address: EEPROM requests stall
  int writeCount = 0;
  // Registers whose burst reads answer their first byte inverted (a
  // read-back that does not match what was written).
  std::set<uint8_t> readBackMismatch;
  // A byte-addressed EEPROM block (the X24C16 of PCI heads): a register
  // read moves the address counter past the byte read, so a burst read goes
  // on from there.
  bool sequentialRead = false;
  // A word-addressed EEPROM (the 24LC256 of later PCI heads): a write of
  // {address high, address low, data...} sets the memory address and stores
  // the data in eeprom from there; burst and register reads answer eeprom
  // bytes from the memory address on, which moves past what was read or
  // written. Off: a register device.
  bool wordAddressed = false;
  uint16_t memoryAddress = 0;
  // The chip takes data only while the engine FPGA's EEPROM write enable
  // (register 0xFB) holds 1: other writes are not acknowledged.
  bool writeGuarded = false;
  // Cells (EEPROM addresses; registers of a register device) that store
  // what is written to them with its bits inverted: a chip that does not
  // keep what it is given. Empty: every cell keeps its byte.
  std::set<uint32_t> weakCells;
  // The engine FPGA's older sequencer: the rows committed to the pattern
  // (index 0: registers 1 to 6 at each write to 0x26) and to loop blocks 1
  // to 5 (their registers at each write to the block's strobe register).
  std::vector<std::vector<uint8_t>> sequencerRows[6];
  // The timing chip (SimTimingChip.h): starts seen, and status reads still
  // to answer busy.
  int timingChipStarts = 0;
  int timingChipBusyReads = 0;
  // Command DACs: the last twelve-bit code and the last whole word {high,
  // low} each command took.
  std::map<uint8_t, uint16_t> dacCodes;
  std::map<uint8_t, uint16_t> dacWords;
  // The engine's ADC calibration: reads of 0x80 it takes before bit 7
  // rises (-1 in calibrationDelayReads: never); calibrationReadsLeft is -1
  // while none runs.
  int calibrationDelayReads = 3;
  int calibrationReadsLeft = -1;
  // Registers whose writes are not acknowledged (the device takes nothing).
  std::set<uint8_t> refusedRegisters;
  // Registers whose single-register reads stall (the device does not
  // answer them); burst reads and writes go on.
  std::set<uint8_t> refusedReads;
  // Readings a register answers, one per single-register read, before it
  // answers its stored value again (a monitor whose readings change).
  std::map<uint8_t, std::deque<uint8_t>> readings;
  // Single-register reads of the PCI card's program still to fail.
  int readNakCount = 0;
  // Test pattern restarts (SimTestPattern.h): pulses of FifoControl bit 3
  // seen, and whether the bit was set and not yet cleared.
  int testPatternRestarts = 0;
  bool testPatternRestartArmed = false;
  // A TTL line port (the heads' eight general-purpose lines): a write
  // latches its last byte as the output lines, a read answers the line
  // levels, which the test sets.
  bool ttlPort = false;
  uint8_t ttlOutputs = 0;
  uint8_t ttlInputs = 0;

  // Sets register reg (and the following ones, or the wide register).
  void Store(uint8_t reg, const uint8_t* data, std::size_t length);
  // Reads length bytes from register reg on.
  void Load(uint8_t reg, uint8_t* out, std::size_t length) const;
  void EepromWrite(uint32_t offset, const uint8_t* data, std::size_t length);
  void EepromRead(uint32_t offset, uint8_t* out, std::size_t length) const;
};

class SimThermalHead;

class SimI2CBus {
 public:
  // The head's cooler and temperature sensors, when a test attaches them
  // (not owned): they answer their devices before the register files do.
  SimThermalHead* thermal = nullptr;

  // Devices of the test's own (usbsim_attach_i2c_device): they answer their
  // addresses before the register files do.
  std::map<uint8_t, usbsim_i2c_device> outside;

  // Creates the device on first use: every address answers.
  SimI2CDevice& Device(uint8_t address);
  // An I2C write of {register, data...}: false when the device does not
  // acknowledge it. A one-byte write only sets the register pointer.
  bool Write(uint8_t address, const uint8_t* data, std::size_t length);
  uint8_t ReadRegister(uint8_t address, uint8_t reg);
  // Reads from the register pointer on.
  void BurstRead(uint8_t address, uint8_t* out, std::size_t length);
  // Whether a device of the test's own at the address answers no read now.
  bool ReadRefused(uint8_t address) const;
  // A memory request to a device of the test's own (false when none is at
  // the address): written as {offset high, offset low, data...}, or read
  // with a burst read after the offset alone; a read the device refuses
  // stalls.
  bool OutsideMemoryRequest(uint8_t address, uint16_t offset, bool in, uint8_t* data, std::size_t length,
                            bool* stalled);

  bool lastAcknowledged = true;
  // The PCI gated head's delay generator in the engine FPGA (off by default).
  SimDelayGenerator delayGenerator;
  // The USB gated camera's delay generator behind the engine's mailbox
  // (off by default).
  SimMailboxDelayGenerator mailbox;

 private:
  std::map<uint8_t, SimI2CDevice> mDevices;
};

// Widths of the engine FPGA's multi-byte registers.
std::size_t EngineRegisterWidth(uint8_t reg);
constexpr uint8_t kEngineFPGA = 0x70;
// The engine FPGA's EEPROM write enable (SimI2CDevice::writeGuarded).
constexpr uint8_t kEepromWriteEnable = 0xFB;
// The TTL line ports of the heads (SimI2CDevice::ttlPort).
constexpr uint8_t kTTLPortMirela = 0x38;
constexpr uint8_t kTTLPort = 0x3B;

}  // namespace usbsim

#endif
