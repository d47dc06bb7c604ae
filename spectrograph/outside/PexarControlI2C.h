// The bus transport: a unit at address 0x58 of a camera's I2C bus. Every read
// of the unit starts with the status byte 0xB1.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARCONTROLI2C_H
#define KELVO_SPECTRO_OUTSIDE_PEXARCONTROLI2C_H

#include <cstdint>

#include "PexarControl.h"

class TI2CInterface;

class TPexarControlI2C : public TPexarControl {
 public:
  static constexpr unsigned char kAddress = 0x58;

  explicit TPexarControlI2C(TI2CInterface* bus) : mBus(bus) {}

  bool IsAvailable() override;
  unsigned ListDevices(void*, void*, unsigned) override { return 0; }
  unsigned Open(int) override { return 0; }
  unsigned Close() override { return 0; }
  unsigned Read(void* buffer, unsigned count, unsigned* received) override;
  unsigned Write(void* buffer, unsigned count, unsigned* written) override;
  unsigned SetTimeouts(unsigned, unsigned) override { return 0; }
  unsigned Purge(unsigned) override { return 0; }

  unsigned I2CReceive(unsigned char address, void* buffer, unsigned count, unsigned* received);
  unsigned I2CTransmit(unsigned char address, const void* buffer, unsigned count, unsigned* written);
  // Reads and drops what is left of an earlier reply, up to its next CR. A
  // unit that never sends one is given up on after the reply limit.
  void ClearReceiveBuffer(unsigned char address);

 private:
  TI2CInterface* mBus;
};

#endif
