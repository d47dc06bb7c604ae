// Count conversion settings of one camera slot: mode, QE curve of the sensor,
// detection wavelength and the sensitivity table (electrons per count) by
// readout speed, pre-amp gain and sensor output.
#ifndef KELVO_COUNT_CONVERT_H
#define KELVO_COUNT_CONVERT_H

#include <cstdint>

#include "EngineI2C.h"

class TCountConvert {
public:
  static constexpr int MAX_QE_POINTS = 100;
  static constexpr int MAX_QE_CURVES = 2;
  static constexpr int SENSOR_LENGTH = 64;
  static constexpr int CONFIG_DIR_LENGTH = 255;
  // The QE file path (directory, token and ".txt") must fit this many characters.
  static constexpr int MAX_QE_PATH = 255;

  // Falcor Ultra (17, 18) and Carrow LR (26) convert in the engine FPGA; every
  // other camera gets the software conversion. The I2C access is not owned.
  static TCountConvert* CreateInstance(int productId, const char* configDir, IEngineI2C* i2c = nullptr);

  virtual ~TCountConvert() = default;
  virtual void Initialise(const char* configDir);
  virtual int GetMaxNumOfSpeeds() const = 0;
  virtual int GetMaxNumOfPAGS() const = 0;
  virtual int GetMaxNumOfSensorOutputs() const = 0;
  virtual int SetSensitivities(float value, int speed, int preAmpGain, int output) = 0;
  virtual float GetSensitivities(int speed, int preAmpGain, int output) const = 0;
  virtual unsigned int WriteToFPGA(float sensitivity, int emGain, float qe, int unused) = 0;

  void SetAvailability(bool available) { mb_available = available; }
  bool GetAvailability() const { return mb_available; }
  bool SetMode(int mode);
  int GetMode() const { return mi_mode; }
  int SetSensor(const char* name);
  const char* GetSensor() const { return msz_sensor; }
  bool SetConfigDir(const char* dir);
  const char* GetConfigDir() const { return msz_configDir; }
  void GetWavelengthRange(float* minimum, float* maximum) const;
  float GetDetectionWavelength() const { return mf_detectionWavelength; }
  int SetDetectionWavelength(float wavelength);
  int GetQE(float wavelength, int curve, float* qe) const;

  void ReadSensitivitiesFromEEPROM(const unsigned char* block);
  void WriteSensitivitiesToEEPROM(unsigned char* block) const;
  void ReadFromFile(const char* section, const char* file);
  void WriteToFile(const char* section, const char* file) const;

  bool SetMinWavelength(float w);
  bool SetMaxWavelength(float w);
  float GetMinWavelength() const { return mf_minWavelength; }
  float GetMaxWavelength() const { return mf_maxWavelength; }
  void SetCount(int points) { mi_points = points < 0 ? 0 : (points > MAX_QE_POINTS ? MAX_QE_POINTS : points); }
  int GetCount() const { return mi_points; }

protected:
  TCountConvert() = default;
  bool LoadQEFile();
  // Calls f(speed, preAmpGain, output, flatIndex) over the table, speed outermost.
  template <typename F>
  void ForEachEntry(F f) const {
    int flat = 0;
    for (int s = 0; s < GetMaxNumOfSpeeds(); ++s)
      for (int p = 0; p < GetMaxNumOfPAGS(); ++p)
        for (int o = 0; o < GetMaxNumOfSensorOutputs(); ++o) f(s, p, o, flat++);
  }

  bool mb_available = false;
  char msz_sensor[SENSOR_LENGTH] = {};
  char msz_configDir[CONFIG_DIR_LENGTH] = {};
  float mf_wavelengths[MAX_QE_POINTS] = {};
  float mf_qe[MAX_QE_CURVES][MAX_QE_POINTS] = {};
  float mf_minWavelength = 0.0f;
  float mf_maxWavelength = 0.0f;
  float mf_detectionWavelength = 500.0f;
  int mi_points = 0;
  int mi_curves = 0;
  int mi_mode = 0;
};

// A sensitivity table of S speeds, P pre-amp gains and O outputs.
template <int S, int P, int O>
class TSensitivityCountConvert : public TCountConvert {
public:
  int GetMaxNumOfSpeeds() const override { return S; }
  int GetMaxNumOfPAGS() const override { return P; }
  int GetMaxNumOfSensorOutputs() const override { return O; }
  int SetSensitivities(float value, int speed, int preAmpGain, int output) override {
    if (!InTable(speed, preAmpGain, output) || !(value >= 0.0f)) {
      return 1;
    }
    mf_sensitivity[speed][preAmpGain][output] = value;
    return 0;
  }
  float GetSensitivities(int speed, int preAmpGain, int output) const override {
    return InTable(speed, preAmpGain, output) ? mf_sensitivity[speed][preAmpGain][output] : 0.0f;
  }
  void Initialise(const char* configDir) override {
    TCountConvert::Initialise(configDir);
    for (auto& a : mf_sensitivity)
      for (auto& b : a)
        for (float& v : b) v = 0.0f;
  }

private:
  static bool InTable(int s, int p, int o) { return s >= 0 && s < S && p >= 0 && p < P && o >= 0 && o < O; }
  float mf_sensitivity[S][P][O] = {};
};

class TFalcorUltraCountConvert : public TSensitivityCountConvert<8, 3, 2> {
public:
  TFalcorUltraCountConvert(const char* configDir, IEngineI2C* i2c);
  void Initialise(const char* configDir) override;
  unsigned int WriteToFPGA(float sensitivity, int emGain, float qe, int unused) override;
  void SetI2C(IEngineI2C* i2c) { mp_i2c = i2c; }

private:
  unsigned int WriteRegister(uint8_t reg, const uint8_t* data, uint32_t length);
  IEngineI2C* mp_i2c;
  float mf_lastSensitivity = 0.0f;
  float mf_lastQE = 0.0f;
  int mi_lastEMGain = -1;
};

class TGenericCountConvert : public TSensitivityCountConvert<4, 3, 2> {
public:
  explicit TGenericCountConvert(const char* configDir);
  // The software filter converts: nothing is written, 0 is answered.
  unsigned int WriteToFPGA(float, int, float, int) override { return 0; }
};

#endif
