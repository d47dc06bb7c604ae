/*
 * Carries the unit's bytes over the camera's bus, where each read fetches one byte more than asked
 * for, to take in the leading status byte. Every failure, a missing bus included, comes back as 4.
 * Write first drains what is left of an earlier reply, so that old bytes are not read as the
 * answer to the new command.
 */
#include "PexarControlI2C.h"

#include <cstring>
#include <vector>

#include "I2CInterface.h"
#include "KelvoPlatformEmulation.h"
#include "kelvostatus.h"

namespace {
constexpr unsigned char kStatusByte = 0xB1;
constexpr unsigned kProbeBytes = 15;

bool BusOk(unsigned result) { return result == 0 || result == STATUS_SUCCESS; }
}  // namespace

bool TPexarControlI2C::IsAvailable() {
  if (mBus == nullptr) return false;
  unsigned char probe[kProbeBytes];
  unsigned received = 0;
  return I2CReceive(kAddress, probe, kProbeBytes, &received) == 0;
}

unsigned TPexarControlI2C::Read(void* buffer, unsigned count, unsigned* received) {
  return I2CReceive(kAddress, buffer, count, received);
}

unsigned TPexarControlI2C::Write(void* buffer, unsigned count, unsigned* written) {
  ClearReceiveBuffer(kAddress);
  return I2CTransmit(kAddress, buffer, count, written);
}

unsigned TPexarControlI2C::I2CReceive(unsigned char address, void* buffer, unsigned count, unsigned* received) {
  *received = 0;
  if (mBus == nullptr) return 4;
  std::vector<unsigned char> data(static_cast<size_t>(count) + 1);
  if (!BusOk(mBus->BurstRead(address, static_cast<long>(count) + 1, data.data()))) return 4;
  // Without the status byte nothing is copied, and the caller's buffer keeps its old content.
  if (data[0] != kStatusByte) return 4;
  if (count != 0) std::memcpy(buffer, data.data() + 1, count);
  // The count stops before the first CR, though all bytes are copied: "AB", CR and two more give 2
  // of 5.
  const void* cr = count != 0 ? std::memchr(data.data() + 1, PEXAR_LINE_END, count) : nullptr;
  *received = cr != nullptr ? static_cast<unsigned>(static_cast<const unsigned char*>(cr) - (data.data() + 1)) : count;
  return 0;
}

unsigned TPexarControlI2C::I2CTransmit(unsigned char address, const void* buffer, unsigned count, unsigned* written) {
  *written = count;
  if (mBus == nullptr) return 4;
  return BusOk(mBus->BurstWrite(address, static_cast<long>(count), static_cast<const unsigned char*>(buffer))) ? 0 : 4;
}

void TPexarControlI2C::ClearReceiveBuffer(unsigned char address) {
  const uint32_t start = GetTickCount();
  unsigned char last = 0;
  while (last != PEXAR_LINE_END) {
    unsigned received = 0;
    // A failed read ends the draining without a report, and Write still sends.
    if (I2CReceive(address, &last, 1, &received) != 0) return;
    if (ReplyLimitPassed(start)) return;
  }
}
