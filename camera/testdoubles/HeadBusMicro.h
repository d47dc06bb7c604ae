// A controller whose I2C calls reach a simulated head bus (the register
// model of the simulated cameras) and are logged in order, with failures to
// inject. Tests link kelvo_usbsim_model for the bus.
#ifndef KELVO_TESTDOUBLES_HEADBUSMICRO_H
#define KELVO_TESTDOUBLES_HEADBUSMICRO_H

#include <cstdint>
#include <vector>

#include "NeutralMicro.h"
#include "SimI2CBus.h"
#include "kelvostatus.h"

class HeadBusMicro : public NeutralMicro {
 public:
  // 'w' register write {reg, value}, 'r' register read {reg}, 'W' burst
  // write (its bytes), 'R' burst read (the bytes answered).
  struct Transfer {
    char kind;
    uint8_t device;
    std::vector<uint8_t> bytes;
    bool operator==(const Transfer& other) const {
      return kind == other.kind && device == other.device && bytes == other.bytes;
    }
  };

  usbsim::SimI2CBus bus;
  std::vector<Transfer> transfers;
  // Transfers that still succeed before every later one fails; -1 never.
  int failAfter = -1;

  unsigned int I2CWrite(unsigned char device, unsigned char reg, unsigned char value) override {
    transfers.push_back({'w', device, {reg, value}});
    const uint8_t bytes[2] = {reg, value};
    return Allowed() && bus.Write(device, bytes, 2) ? STATUS_SUCCESS : STATUS_I2C_TRANSFER_FAILED;
  }
  unsigned int I2CRead(unsigned char device, unsigned char reg, unsigned char* value) override {
    transfers.push_back({'r', device, {reg}});
    if (!Allowed()) return STATUS_I2C_TRANSFER_FAILED;
    *value = bus.ReadRegister(device, reg);
    return STATUS_SUCCESS;
  }
  unsigned int I2CBurstWrite(unsigned char device, int length, const unsigned char* data) override {
    transfers.push_back({'W', device, std::vector<uint8_t>(data, data + length)});
    return Allowed() && bus.Write(device, data, static_cast<size_t>(length)) ? STATUS_SUCCESS
                                                                              : STATUS_I2C_TRANSFER_FAILED;
  }
  unsigned int I2CBurstRead(unsigned char device, int length, unsigned char* data) override {
    if (!Allowed()) {
      transfers.push_back({'R', device, {}});
      return STATUS_I2C_TRANSFER_FAILED;
    }
    bus.BurstRead(device, data, static_cast<size_t>(length));
    transfers.push_back({'R', device, std::vector<uint8_t>(data, data + length)});
    return STATUS_SUCCESS;
  }

  unsigned int SetCustomModeShutter(bool) override { return STATUS_SUCCESS; }

  int Serial() {
    int serial = 0;
    GetSerial(&serial);
    return serial;
  }

 private:
  bool Allowed() {
    if (failAfter < 0) return true;
    if (failAfter == 0) return false;
    --failAfter;
    return true;
  }
};

#endif
