/*
 * Passes register transfers to the slot's controller, picking the external or the ordinary bus
 * call afresh for each transfer. The choice rests on the slot's entry in gblbUseExternalI2C:
 * EnableExternalBus writes it and External reads it, so a change holds from the next transfer on.
 * Photon counting does not use either bus and goes straight to the transport device.
 */
#include "MicroEngineI2C.h"

#include <climits>

#include "Device.h"
#include "Micro.h"
#include "SlotState.h"
#include "kelvostatus.h"

bool TMicroEngineI2C::External() {
  const int slot = mMicro.SlotIndex();
  // The range test must come before the index. A slot outside the table falls back to the ordinary
  // bus, while EnableExternalBus refuses it.
  return slot >= 0 && slot < kMaxCameraSlots && gblbUseExternalI2C[slot];
}

unsigned int TMicroEngineI2C::BurstWrite(uint8_t device, uint32_t count, const uint8_t* bytes) {
  // The controller takes an int length; a longer block is no camera transfer.
  if (count > static_cast<uint32_t>(INT_MAX)) return STATUS_I2C_TRANSFER_FAILED;
  const int length = static_cast<int>(count);
  return External() ? mMicro.I2CBurstWriteExternal(device, length, bytes) : mMicro.I2CBurstWrite(device, length, bytes);
}

unsigned int TMicroEngineI2C::Write(uint8_t device, uint8_t reg, uint8_t value) {
  return External() ? mMicro.I2CWriteExternal(device, reg, value) : mMicro.I2CWrite(device, reg, value);
}

unsigned int TMicroEngineI2C::BurstRead(uint8_t device, uint32_t count, uint8_t* bytes) {
  // As in BurstWrite, a count of 2147483648 would not fit an int, so it fails before the bus is
  // used.
  if (count > static_cast<uint32_t>(INT_MAX)) return STATUS_I2C_TRANSFER_FAILED;
  const int length = static_cast<int>(count);
  return External() ? mMicro.I2CBurstReadExternal(device, length, bytes) : mMicro.I2CBurstRead(device, length, bytes);
}

unsigned int TMicroEngineI2C::GetExternalBusStatus(bool& external) {
  external = External();
  return STATUS_SUCCESS;
}

unsigned int TMicroEngineI2C::EnableExternalBus(bool external) {
  const int slot = mMicro.SlotIndex();
  if (slot < 0 || slot >= kMaxCameraSlots) return STATUS_NOT_INITIALISED;
  gblbUseExternalI2C[slot] = external;
  return STATUS_SUCCESS;
}

unsigned int TMicroEngineI2C::SetTransportPhotonCounting(bool enable, int32_t lower, int32_t upper) {
  Device* device = mMicro.GetTransport();
  if (device == nullptr) return STATUS_DEVICE_NOT_OPEN;
  return device->SetPhotonCounting(enable ? 1u : 0u, static_cast<unsigned int>(lower),
                                   static_cast<unsigned int>(upper));
}
