#include "NoiseFilter.h"

#include <cmath>

#include "I2cAddress.h"

TNoiseFilter* TNoiseFilter::CreateInstance(int productId, const char* sensorName, IEngineI2C* i2c) {
  if (productId == 17 || productId == 18) {
    return new TFalcorUltraFilter(sensorName, i2c);
  }
  return new TGenericFilter(sensorName);
}

TNoiseFilter::TNoiseFilter(const char* sensorName) : m_sensorName(sensorName != nullptr ? sensorName : "") {
  initialise();
}

void TNoiseFilter::initialise() {
  mui32_chosenFilter = 0;
  mf_noiseThreshold = 0.0f;
  m_modeNames.clear();
  m_modeNames[0] = "None";
  m_modeNames[1] = "Median";
  m_modeNames[2] = "Level Above";
  m_modeNames[3] = "Interquartile Range";
  m_modeNames[4] = "Noise Threshold";
}

// Post-processing runs every named mode in software.
bool TNoiseFilter::IsPostProcessModeAvailable(uint32_t mode) const { return mode < GetMaxNumFilters(); }

const char* TNoiseFilter::GetModeNameStr(uint32_t mode) const {
  auto it = m_modeNames.find(mode);
  return it == m_modeNames.end() ? "" : it->second;
}

bool TNoiseFilter::SetChosenFilter(uint32_t mode) {
  if (!IsRealTimeModeAvailable(mode)) {
    return false;
  }
  mui32_chosenFilter = mode;
  return true;
}

bool TNoiseFilter::GetChosenFilter(uint32_t* mode) const {
  if (mode == nullptr) {
    return false;
  }
  *mode = mui32_chosenFilter;
  return true;
}

bool TNoiseFilter::SetNoiseThreshold(float threshold) {
  return GetValidThresholdSetting(mui32_chosenFilter, threshold, mf_noiseThreshold);
}

bool TNoiseFilter::GetNoiseThreshold(float* threshold) const {
  if (threshold == nullptr) {
    return false;
  }
  *threshold = mf_noiseThreshold;
  return true;
}

bool TNoiseFilter::GetValidThresholdSetting(uint32_t mode, float t, float& o) {
  o = t;
  // A threshold that is not a number lies in no range: it is corrected to the
  // lower bound like any other value below it.
  const bool nan = std::isnan(t);
  if (mode >= 5) {
    o = 0.0f;
    return false;
  }
  if (mode == 0) {
    if (nan || t < 2.0f) {
      o = 0.0f;
      return false;
    }
    return true;
  }
  const float low = mode == 2 ? 20.0f : 2.0f;
  const float high = mode == 2 ? 50.0f : 10.0f;
  if (t > high) {
    o = high;
    return false;
  }
  if (nan || t < low) {
    o = low;
    return false;
  }
  return true;
}

// ---- TFalcorUltraFilter ----

TFalcorUltraFilter::TFalcorUltraFilter(const char* sensorName, IEngineI2C* i2c)
    : TNoiseFilter(sensorName), mp_i2c(i2c) {}

unsigned int TFalcorUltraFilter::WriteByte(uint8_t reg, uint8_t value) {
  const uint8_t message[2] = {reg, value};
  return mp_i2c->BurstWrite(Ti2cAddress::EngineFPGA, 2, message);
}

unsigned int TFalcorUltraFilter::WriteToFPGA() {
  if (mp_i2c == nullptr) {
    return STATUS_REQUEST_FAILED;
  }
  TInternalBusScope internalBus(*mp_i2c);
  unsigned int result = STATUS_SUCCESS;
  if (mui32_chosenFilter != mui32_lastMode) {
    result = WriteByte(Ti2cAddress::AcqCtrlReg, mui32_chosenFilter != 0 ? 1 : 2);
    if (result == STATUS_SUCCESS) {
      result = WriteByte(Ti2cAddress::FilterSelect, static_cast<uint8_t>(mui32_chosenFilter));
    }
    if (result == STATUS_SUCCESS) {
      mui32_lastMode = mui32_chosenFilter;
    }
  }
  if (mui32_chosenFilter != 0 && !(mf_noiseThreshold == mf_lastThreshold)) {
    const uint8_t reg = mui32_chosenFilter == 1   ? Ti2cAddress::MedianThreshold
                        : mui32_chosenFilter == 2 ? Ti2cAddress::LevelAboveThreshold
                                                  : Ti2cAddress::IQRThreshold;
    // Only the low byte reaches the register; a threshold outside what an
    // integer holds (possible when the mode changed after a mode-0 threshold
    // was stored) is saturated rather than converted out of range.
    const float t = mf_noiseThreshold;
    const int64_t whole = std::isnan(t) ? 0 : t >= 2147483647.0f ? 2147483647 : t <= -2147483648.0f ? INT32_MIN
                                                                                  : static_cast<int64_t>(t);
    // The threshold is tried even after a refused mode, but a taken
    // threshold does not make the refused mode a success: the caller would
    // leave unfiltered images to a filter that is not running.
    const unsigned int written = WriteByte(reg, static_cast<uint8_t>(whole & 0xFF));
    if (written == STATUS_SUCCESS) {
      mf_lastThreshold = mf_noiseThreshold;
    } else if (result == STATUS_SUCCESS) {
      result = written;
    }
  }
  return result;
}

// ---- TGenericFilter ----

bool TGenericFilter::IsRealTimeModeAvailable(uint32_t mode) const {
  if (SensorName().find("6143") != std::string::npos) {
    return false;
  }
  return mode <= 2;
}
