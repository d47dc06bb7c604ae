// Spurious-noise filter settings of one camera slot: the chosen mode and
// threshold, the mode names and which modes a camera runs in real time.
#ifndef KELVO_NOISE_FILTER_H
#define KELVO_NOISE_FILTER_H

#include <cstdint>
#include <map>
#include <string>

#include "EngineI2C.h"

class TNoiseFilter {
public:
  // Falcor Ultra (17, 18) filters in the engine FPGA; every other camera gets
  // the software filter. The I2C access is not owned.
  static TNoiseFilter* CreateInstance(int productId, const char* sensorName, IEngineI2C* i2c = nullptr);

  virtual ~TNoiseFilter() = default;
  virtual bool IsRealTimeModeAvailable(uint32_t mode) const = 0;
  virtual bool IsPostProcessModeAvailable(uint32_t mode) const;
  virtual const char* GetModeNameStr(uint32_t mode) const;
  virtual unsigned int WriteToFPGA() = 0;

  uint32_t GetMaxNumFilters() const { return static_cast<uint32_t>(m_modeNames.size()); }
  bool SetChosenFilter(uint32_t mode);
  bool GetChosenFilter(uint32_t* mode) const;
  bool SetNoiseThreshold(float threshold);
  bool GetNoiseThreshold(float* threshold) const;
  static bool GetValidThresholdSetting(uint32_t mode, float threshold, float& output);

protected:
  explicit TNoiseFilter(const char* sensorName);
  void initialise();
  const std::string& SensorName() const { return m_sensorName; }

  std::map<uint32_t, const char*> m_modeNames;
  uint32_t mui32_chosenFilter = 0;
  float mf_noiseThreshold = 0.0f;

private:
  // A copy: the slot's sensor name may change or go while the filter lives.
  std::string m_sensorName;
};

class TFalcorUltraFilter : public TNoiseFilter {
public:
  TFalcorUltraFilter(const char* sensorName, IEngineI2C* i2c);
  bool IsRealTimeModeAvailable(uint32_t mode) const override { return mode <= 3; }
  unsigned int WriteToFPGA() override;
  void SetI2C(IEngineI2C* i2c) { mp_i2c = i2c; }

private:
  unsigned int WriteByte(uint8_t reg, uint8_t value);
  IEngineI2C* mp_i2c;
  uint32_t mui32_lastMode = 0xFFFFFFFFu;
  float mf_lastThreshold = -1.0f;
};

class TGenericFilter : public TNoiseFilter {
public:
  explicit TGenericFilter(const char* sensorName) : TNoiseFilter(sensorName) {}
  bool IsRealTimeModeAvailable(uint32_t mode) const override;
  // The software filter does the work: nothing is written, 0 is answered.
  unsigned int WriteToFPGA() override { return 0; }
};

#endif
