// Real-time photon-counting settings of one camera slot and their upload.
#ifndef KELVO_PHOTON_COUNTING_H
#define KELVO_PHOTON_COUNTING_H

#include <cstdint>

#include "EngineI2C.h"

class TPhotonCounting {
public:
  static constexpr uint32_t MAX_DIVISIONS = 4;
  static constexpr int CONFIG_DIR_LENGTH = 255;

  // USB Gatrix (15), Falcor Ultra (17, 18) and Carrow LR (26) count in the
  // engine FPGA; every other camera hands its thresholds to the transport.
  // The I2C access is not owned.
  static TPhotonCounting* CreateInstance(int productId, const char* configDir, IEngineI2C* i2c = nullptr);

  virtual ~TPhotonCounting() = default;
  virtual void Initialise(const char* configDir);
  virtual unsigned int Upload() = 0;

  void SetAvailability(bool available);
  bool GetAvailability() const { return mb_available; }
  void SetEnabled(bool enabled);
  bool GetEnabled() const { return mb_enabled; }
  void SetNumberPhotonCountingDivisions(uint32_t n);
  uint32_t GetNumberPhotonCountingDivisions() const { return mui32_divisions; }
  void SetPhotonCountingDivisions(uint32_t index, int32_t threshold);
  int32_t GetPhotonCountingDivisions(uint32_t index) const;
  void SetSupportedPhotonCountingDivisions(uint32_t n);
  uint32_t GetSupportedPhotonCountingDivisions() const { return mui32_supported; }
  bool SetConfigDir(const char* dir);
  const char* GetConfigDir() const { return msz_configDir; }
  void SetI2C(IEngineI2C* i2c) { mp_i2c = i2c; }

  bool operator==(const TPhotonCounting& o) const;
  bool operator!=(const TPhotonCounting& o) const { return !(*this == o); }

protected:
  explicit TPhotonCounting(IEngineI2C* i2c) : mp_i2c(i2c) {}

  IEngineI2C* mp_i2c;
  bool mb_available = false;
  bool mb_needsUpload = true;
  char msz_configDir[CONFIG_DIR_LENGTH] = {};
  bool mb_enabled = false;
  uint32_t mui32_divisions = 1;
  int32_t mi32_thresholds[MAX_DIVISIONS] = {1000, 65535, 0, 0};
  uint32_t mui32_supported = 1;
};

class TFalcorUltraPhotonCounting : public TPhotonCounting {
public:
  TFalcorUltraPhotonCounting(const char* configDir, IEngineI2C* i2c);
  void Initialise(const char* configDir) override;
  // 0 when every threshold read back as written, 1 otherwise.
  unsigned int Upload() override;
};

class TGenericPhotonCounting : public TPhotonCounting {
public:
  TGenericPhotonCounting(const char* configDir, IEngineI2C* i2c);
  unsigned int Upload() override;
};

#endif
