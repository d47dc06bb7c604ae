// The simulated I2C bus of one of the maker's spectrographs: the six EEPROM
// pages with their write-enable register, a log of every transfer and
// injectable failures. Further devices (the controller's engine and
// input/output device, the outside unit) attach at their own addresses.
#ifndef KELVO_SIM_SPECTRO_SIMSPECTROBUS_H
#define KELVO_SIM_SPECTRO_SIMSPECTROBUS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "CorvellaBus.h"

namespace spectrosim {

// Answer of a transfer to an address where no device listens.
constexpr unsigned int kNoDevice = 20081;

using Page = std::array<uint8_t, kCorvellaEepromPageSize>;
// The six pages of an EEPROM, page 0 first. Erased bytes read 0xFF.
struct EepromImage {
  std::array<Page, kCorvellaEepromPages> pages;
  EepromImage();
};

enum class TransferKind { Write, Read, BurstWrite, BurstRead };

struct Transfer {
  TransferKind kind;
  uint8_t address;
  uint8_t reg;     // register or byte offset (single transfers)
  uint8_t value;   // byte written or read (single transfers)
  long count;      // bytes of a burst transfer
  unsigned int status;
};

// A device on the bus. Burst transfers are refused unless the device
// takes them.
class SimSpectroDevice {
 public:
  virtual ~SimSpectroDevice() = default;
  virtual unsigned int Write(uint8_t reg, uint8_t value) = 0;
  virtual unsigned int Read(uint8_t reg, uint8_t* value) = 0;
  virtual unsigned int BurstWrite(long count, const uint8_t* data);
  virtual unsigned int BurstRead(long count, uint8_t* data);
};

class SimSpectroBus {
 public:
  SimSpectroBus();
  ~SimSpectroBus();
  SimSpectroBus(const SimSpectroBus&) = delete;
  SimSpectroBus& operator=(const SimSpectroBus&) = delete;

  // Transfers, answering kCorvellaBusSuccess, an injected status or kNoDevice.
  unsigned int Write(uint8_t address, uint8_t reg, uint8_t value);
  unsigned int Read(uint8_t address, uint8_t reg, uint8_t* value);
  unsigned int BurstWrite(uint8_t address, long count, const uint8_t* data);
  unsigned int BurstRead(uint8_t address, long count, uint8_t* data);

  // Devices added by later models; not owned. Attaching replaces what
  // answered at the address.
  void Attach(uint8_t address, SimSpectroDevice* device);
  void Detach(uint8_t address);
  // The addresses where a device answers.
  std::vector<uint8_t> Addresses() const;

  // The EEPROM.
  Page& EepromPage(int n);
  EepromImage Eeprom() const;
  void LoadEeprom(const EepromImage& image);
  // Page writes are taken only after the write-enable code was written.
  bool WritesEnabled() const;
  void DisableWrites();

  // Failures: the n-th transfer from now (1 = the next one), or every
  // transfer to one device, answers the status instead of being carried out.
  void FailTransfer(std::size_t n, unsigned int status);
  void FailDevice(uint8_t address, unsigned int status);
  void ClearFaults();

  const std::vector<Transfer>& Log() const { return mLog; }
  void ClearLog() { mLog.clear(); }

 private:
  class EepromPageDevice;
  class WriteEnableDevice;

  // The status an injected failure gives this transfer, or success.
  unsigned int fault(uint8_t address);
  SimSpectroDevice* device(uint8_t address) const;

  std::array<Page, kCorvellaEepromPages> mPages;
  std::array<uint8_t, 256> mWriteEnableRegisters{};
  std::vector<std::unique_ptr<SimSpectroDevice>> mOwned;
  std::map<uint8_t, SimSpectroDevice*> mDevices;
  std::vector<Transfer> mLog;
  std::size_t mTransfers = 0;
  std::map<std::size_t, unsigned int> mFailAt;  // by transfer number
  std::map<uint8_t, unsigned int> mFailDevice;
};

}  // namespace spectrosim

#endif
