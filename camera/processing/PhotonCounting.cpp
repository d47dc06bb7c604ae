/*
 * Keeps the photon-counting settings of a camera and sends them to the hardware in one of two
 * ways, chosen by product id. The setters change the cached state and mark an upload as pending
 * when a value really differs; nothing reaches the camera until Upload is called. One variant
 * writes thresholds and a control byte into the engine FPGA over I2C and reads the thresholds
 * back, the other passes the first two thresholds to the transport.
 */
#include "PhotonCounting.h"

#include <cstring>

#include "I2cAddress.h"

// The caller owns the returned object and may delete it through the base pointer, as the
// destructor is virtual.
TPhotonCounting* TPhotonCounting::CreateInstance(int productId, const char* configDir, IEngineI2C* i2c) {
  if (productId == 15 || productId == 17 || productId == 18 || productId == 26) {
    return new TFalcorUltraPhotonCounting(configDir, i2c);
  }
  return new TGenericPhotonCounting(configDir, i2c);
}

void TPhotonCounting::Initialise(const char* configDir) {
  // A null directory leaves the stored one as it was.
  if (configDir != nullptr) {
    SetConfigDir(configDir);
  }
  mb_needsUpload = true;
  mb_available = false;
  mb_enabled = false;
  mui32_divisions = 1;
  mi32_thresholds[0] = 1000;
  mi32_thresholds[1] = 65535;
  mui32_supported = 1;
}

void TPhotonCounting::SetAvailability(bool available) {
  if (available != mb_available) {
    mb_available = available;
    mb_needsUpload = true;
  }
}

void TPhotonCounting::SetEnabled(bool enabled) {
  if (enabled != mb_enabled) {
    mb_enabled = enabled;
    mb_needsUpload = true;
  }
}

void TPhotonCounting::SetNumberPhotonCountingDivisions(uint32_t n) {
  // The count stays at most 3, because n divisions use the thresholds 0 to n and the array holds
  // four; a larger n is ignored.
  if (n < MAX_DIVISIONS && n != mui32_divisions) {
    mui32_divisions = n;
    mb_needsUpload = true;
  }
}

void TPhotonCounting::SetPhotonCountingDivisions(uint32_t index, int32_t threshold) {
  // The index may equal the supported count: with 1 supported division, thresholds 0 and 1 can be
  // set.
  if (index <= mui32_supported && threshold != mi32_thresholds[index]) {
    mi32_thresholds[index] = threshold;
    mb_needsUpload = true;
  }
}

int32_t TPhotonCounting::GetPhotonCountingDivisions(uint32_t index) const {
  return index <= mui32_supported ? mi32_thresholds[index] : 0;
}

void TPhotonCounting::SetSupportedPhotonCountingDivisions(uint32_t n) {
  // This limit also keeps the index checks of the threshold accessors inside the array.
  if (n < MAX_DIVISIONS && n != mui32_supported) {
    mui32_supported = n;
    mb_needsUpload = true;
  }
}

bool TPhotonCounting::SetConfigDir(const char* dir) {
  if (dir == nullptr) {
    return false;
  }
  // At most 254 characters are copied, which leaves room for the terminator; longer paths are cut.
  const size_t n = strnlen(dir, CONFIG_DIR_LENGTH - 1);
  std::memcpy(msz_configDir, dir, n);
  msz_configDir[n] = '\0';
  return true;
}

// The directory, the I2C pointer and the pending-upload flag take no part in the comparison.
bool TPhotonCounting::operator==(const TPhotonCounting& o) const {
  if (mb_available != o.mb_available || mb_enabled != o.mb_enabled || mui32_divisions != o.mui32_divisions ||
      mui32_supported != o.mui32_supported) {
    return false;
  }
  for (uint32_t i = 0; i < mui32_divisions; ++i) {
    if (mi32_thresholds[i] != o.mi32_thresholds[i]) {
      return false;
    }
  }
  return true;
}

// ---- TFalcorUltraPhotonCounting ----

TFalcorUltraPhotonCounting::TFalcorUltraPhotonCounting(const char* configDir, IEngineI2C* i2c)
    : TPhotonCounting(i2c) {
  Initialise(configDir);
}

void TFalcorUltraPhotonCounting::Initialise(const char* configDir) {
  TPhotonCounting::Initialise(configDir);
  // Must follow the base call, which sets the supported count to 1.
  mui32_supported = 3;
}

unsigned int TFalcorUltraPhotonCounting::Upload() {
  if (!mb_needsUpload) {
    return 0;
  }
  // The upload stays pending here, so a call after SetI2C still sends the settings.
  if (mp_i2c == nullptr) {
    return 1;
  }
  unsigned int result = 0;
  {
    TInternalBusScope internalBus(*mp_i2c);
    mp_i2c->SetTransportPhotonCounting(false, 0, 0);
    // Registers beyond the divisions in use repeat the last used threshold.
    auto thresholdFor = [this](uint32_t reg) { return mi32_thresholds[reg <= mui32_divisions ? reg : mui32_divisions]; };
    for (uint32_t i = 0; i < MAX_DIVISIONS; ++i) {
      const int32_t t = thresholdFor(i);
      // Register number first, then the low 16 bits, low byte first: 1000 (0x03E8) goes out as E8,
      // 03.
      const uint8_t message[3] = {static_cast<uint8_t>(Ti2cAddress::USBPhotonCountingMin + i),
                                  static_cast<uint8_t>(t & 0xFF), static_cast<uint8_t>((t >> 8) & 0xFF)};
      mp_i2c->BurstWrite(Ti2cAddress::EngineFPGA, 3, message);
    }
    // The count is at most 3 and so never touches bit 7: two divisions, enabled and available,
    // give 0x82.
    const uint8_t control = (mb_enabled && mb_available) ? static_cast<uint8_t>(mui32_divisions | 0x80) : 0;
    mp_i2c->Write(Ti2cAddress::EngineFPGA, Ti2cAddress::USBPhotonCounting, control);
    for (uint32_t i = 0; i < MAX_DIVISIONS; ++i) {
      const int32_t t = thresholdFor(i);
      const uint8_t reg = static_cast<uint8_t>(Ti2cAddress::USBPhotonCountingMin + i);
      uint8_t back[2] = {0, 0};
      // The one-byte write names the register that the following read returns.
      mp_i2c->BurstWrite(Ti2cAddress::EngineFPGA, 1, &reg);
      const unsigned int status = mp_i2c->BurstRead(Ti2cAddress::EngineFPGA, 2, back);
      // A read that failed proves nothing was written.
      if (status != STATUS_SUCCESS || back[0] != static_cast<uint8_t>(t & 0xFF) ||
          back[1] != static_cast<uint8_t>((t >> 8) & 0xFF)) {
        result = 1;
      }
    }
  }
  mb_needsUpload = false;
  return result;
}

// ---- TGenericPhotonCounting ----

TGenericPhotonCounting::TGenericPhotonCounting(const char* configDir, IEngineI2C* i2c) : TPhotonCounting(i2c) {
  Initialise(configDir);
}

unsigned int TGenericPhotonCounting::Upload() {
  if (mp_i2c == nullptr) {
    return STATUS_REQUEST_FAILED;
  }
  // Sent on every call, whether or not a setting has changed.
  return mp_i2c->SetTransportPhotonCounting(mb_enabled && mb_available, mi32_thresholds[0], mi32_thresholds[1]);
}
