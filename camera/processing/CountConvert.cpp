/*
 * Holds the count conversion settings of one camera and, for the models with an FPGA converter,
 * sends them to it. A sensor name leads to a text file of wavelength and QE columns; its loaded
 * points set the wavelength limits that later checks use and feed the interpolation of QE. The
 * sensitivity table sits in the derived classes, and the base class moves it to and from EEPROM
 * blocks and profile files through their virtual accessors. The FPGA variant remembers the values
 * it last wrote, so that unchanged registers are skipped.
 */
#include "CountConvert.h"

#include "I2cAddress.h"
#include "PrivateProfile.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Numbers in configuration files are read under the "C" locale whatever the
// process locale is.
locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Up to three numbers separated by white space, as "%f\t%f\t%f" reads them.
int ParseFloats(const char* line, float* out, int maxFields) {
  int fields = 0;
  const char* p = line;
  while (fields < maxFields) {
    char* end = nullptr;
    const float v = strtof_l(p, &end, CLocale());
    // strtof_l leaves end at p when it finds no number, so text or the end of the line stops the
    // count: "450\t0.9\tx" gives 2.
    if (end == p) {
      break;
    }
    out[fields++] = v;
    p = end;
  }
  return fields;
}

// Copies at most maxChars characters and then a terminator, so dst must hold maxChars + 1 bytes.
// Longer text is cut, which is why callers pass the array size less one.
void CopyBounded(char* dst, const char* src, size_t maxChars) {
  const size_t n = strnlen(src, maxChars);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

// The caller owns the returned object. The I2C access is used for the FPGA products only.
TCountConvert* TCountConvert::CreateInstance(int productId, const char* configDir, IEngineI2C* i2c) {
  if (productId == 17 || productId == 18 || productId == 26) {
    return new TFalcorUltraCountConvert(configDir, i2c);
  }
  return new TGenericCountConvert(configDir);
}

void TCountConvert::Initialise(const char* configDir) {
  mb_available = false;
  std::memset(msz_sensor, 0, sizeof msz_sensor);
  std::memset(msz_configDir, 0, sizeof msz_configDir);
  std::memset(mf_wavelengths, 0, sizeof mf_wavelengths);
  std::memset(mf_qe, 0, sizeof mf_qe);
  mf_minWavelength = 0.0f;
  mf_maxWavelength = 0.0f;
  mf_detectionWavelength = 500.0f;
  mi_points = 0;
  mi_curves = 0;
  mi_mode = 0;
  if (configDir != nullptr) {
    CopyBounded(msz_configDir, configDir, CONFIG_DIR_LENGTH - 1);
  }
}

bool TCountConvert::SetMode(int mode) {
  if (mode < 0 || mode > 2) {
    return false;
  }
  mi_mode = mode;
  return true;
}

bool TCountConvert::SetConfigDir(const char* dir) {
  if (dir == nullptr) {
    return false;
  }
  CopyBounded(msz_configDir, dir, CONFIG_DIR_LENGTH - 1);
  return true;
}

// The name is stored before the load because LoadQEFile takes the file name from it. When the load
// fails the name is cleared again, and the curve and point counts stay 0.
int TCountConvert::SetSensor(const char* name) {
  if (name == nullptr) {
    return 1;
  }
  CopyBounded(msz_sensor, name, SENSOR_LENGTH - 1);
  if (!LoadQEFile()) {
    std::memset(msz_sensor, 0, sizeof msz_sensor);
    return 1;
  }
  return 0;
}

bool TCountConvert::LoadQEFile() {
  mi_points = 0;
  mi_curves = 0;
  // Nothing of an earlier sensor's curve may outlive a load: a shorter file
  // would leave its points behind the new ones.
  std::memset(mf_wavelengths, 0, sizeof mf_wavelengths);
  std::memset(mf_qe, 0, sizeof mf_qe);

  // The file is named after the part of the sensor name between its first
  // underscore and the next comma. The token names a file inside the
  // configuration directory, so it may not climb out of it.
  const char* underscore = std::strchr(msz_sensor, '_');
  if (underscore == nullptr) {
    return false;
  }
  // For "AB_CD12,x" the token is "CD12"; without a comma it is all the text after the underscore.
  std::string token(underscore + 1);
  token = token.substr(0, token.find(','));
  if (token.empty() || token.find('/') != std::string::npos || token.find("..") != std::string::npos) {
    return false;
  }
  // No separator is added, so the configuration directory must already end in one.
  const std::string path = std::string(msz_configDir) + token + ".txt";
  if (path.size() > static_cast<size_t>(MAX_QE_PATH)) {
    return false;
  }

  // A file that can't be opened skips the loop and is refused below for having too few points.
  std::ifstream in(path);
  float lastWavelength = 0.0f;
  int curves = 0;
  int points = 0;
  char line[63];
  while (in && !in.eof()) {
    // A line longer than 62 characters is parsed as far as that and ends the reading.
    in.getline(line, sizeof line);
    const size_t length = std::strlen(line);
    if (length <= 1 || std::strchr(line, '\\') != nullptr) {
      continue;
    }
    float values[3] = {0.0f, 0.0f, 0.0f};
    const int fields = ParseFloats(line, values, 3);
    if (fields < 1) {
      continue;
    }
    // Wavelengths must rise strictly from above 0, which keeps the divisor in GetQE from being
    // zero. A repeated or lower wavelength adds no point.
    if (values[0] > lastWavelength) {
      // One increasing point more than the arrays hold: the curve is refused
      // rather than cut short.
      if (points == MAX_QE_POINTS) {
        return false;
      }
      mf_wavelengths[points] = values[0];
      for (int c = 0; c < MAX_QE_CURVES; ++c) {
        if (c + 1 < fields) {
          mf_qe[c][points] = values[c + 1];
        }
      }
      lastWavelength = values[0];
      ++points;
    }
    // The first field is the wavelength, so three fields mean two curves.
    curves = fields - 1;
  }
  if (points < 3) {
    return false;
  }
  // Counts and limits are set only once the whole file is accepted; after a refusal the counts
  // remain 0.
  mi_points = points;
  mi_curves = curves;
  mf_minWavelength = mf_wavelengths[0];
  mf_maxWavelength = mf_wavelengths[points - 1];
  return true;
}

void TCountConvert::GetWavelengthRange(float* minimum, float* maximum) const {
  if (minimum != nullptr) {
    *minimum = mf_minWavelength;
  }
  if (maximum != nullptr) {
    *maximum = mf_maxWavelength;
  }
}

int TCountConvert::SetDetectionWavelength(float wavelength) {
  const double w = wavelength;
  // The negated comparison also refuses NaN. Both limits are inclusive, and while they are still 0
  // a wavelength such as 500 is refused.
  if (!(w >= 0.0) || static_cast<double>(mf_minWavelength) - w > DBL_EPSILON ||
      w - static_cast<double>(mf_maxWavelength) > DBL_EPSILON) {
    return 1;
  }
  mf_detectionWavelength = wavelength;
  return 0;
}

// Interpolates linearly between the two points around the wavelength. With 40 at 400 and 80 at
// 500, 450 gives 40 * 50 / 100 + 40 = 60. On an error *qe is left at 100, unless the pointer is
// null.
int TCountConvert::GetQE(float wavelength, int curve, float* qe) const {
  if (qe == nullptr) {
    return 1;
  }
  *qe = 100.0f;
  if (!(wavelength >= mf_minWavelength && wavelength <= mf_maxWavelength)) {
    return 1;
  }
  // A failed load leaves no curve (and the range of the previous one).
  if (curve < 0 || curve >= mi_curves) {
    return 2;
  }
  if (mi_points < 3) {
    return 1;
  }
  // Walks down to the last point strictly below the wavelength, or to point 0. A wavelength equal
  // to the last point therefore stops one before it, so that point i + 1 exists.
  int i = mi_points - 1;
  while (i >= 1 && mf_wavelengths[i] >= wavelength) {
    --i;
  }
  const float* q = mf_qe[curve];
  *qe = (q[i + 1] - q[i]) * (wavelength - mf_wavelengths[i]) / (mf_wavelengths[i + 1] - mf_wavelengths[i]) + q[i];
  return 0;
}

// The block is a packed run of 4-byte floats in native byte order, outputs varying fastest. With 3
// gains and 2 outputs, entry (1, 2, 1) has flat index 11 and starts at byte 44. A negative or NaN
// value is refused by SetSensitivities and the old entry stays.
void TCountConvert::ReadSensitivitiesFromEEPROM(const unsigned char* block) {
  if (block == nullptr) {
    return;
  }
  ForEachEntry([&](int s, int p, int o, int flat) {
    float v;
    // memcpy because the block need not be aligned for floats.
    std::memcpy(&v, block + flat * 4, sizeof v);
    const_cast<TCountConvert*>(this)->SetSensitivities(v, s, p, o);
  });
}

void TCountConvert::WriteSensitivitiesToEEPROM(unsigned char* block) const {
  if (block == nullptr) {
    return;
  }
  ForEachEntry([&](int s, int p, int o, int flat) {
    const float v = GetSensitivities(s, p, o);
    std::memcpy(block + flat * 4, &v, sizeof v);
  });
}

void TCountConvert::ReadFromFile(const char* section, const char* file) {
  if (section == nullptr || file == nullptr) {
    return;
  }
  ForEachEntry([&](int s, int p, int o, int) {
    char key[48];
    // Key digits count from 1: entry (0, 0, 0) is "Sensitivity111". A missing key reads as "0" and
    // sets the entry to zero.
    std::snprintf(key, sizeof key, "Sensitivity%d%d%d", s + 1, p + 1, o + 1);
    char buffer[31] = "0";
    GetPrivateProfileString(section, key, "0", buffer, sizeof buffer, file);
    buffer[sizeof buffer - 1] = '\0';
    const double v = strtod_l(buffer, nullptr, CLocale());
    const_cast<TCountConvert*>(this)->SetSensitivities(static_cast<float>(v), s, p, o);
  });
}

void TCountConvert::WriteToFile(const char* section, const char* file) const {
  if (section == nullptr || file == nullptr) {
    return;
  }
  ForEachEntry([&](int s, int p, int o, int) {
    char key[48];
    char value[32];
    std::snprintf(key, sizeof key, "Sensitivity%d%d%d", s + 1, p + 1, o + 1);
    // %g keeps six significant digits, so a value may come back slightly rounded.
    std::snprintf(value, sizeof value, "%g", static_cast<double>(GetSensitivities(s, p, o)));
    WritePrivateProfileString(section, key, value, file);
  });
}

// Refuses negative values and NaN. The next successful QE load replaces the limit.
bool TCountConvert::SetMinWavelength(float w) {
  if (!(w >= 0.0f)) {
    return false;
  }
  mf_minWavelength = w;
  return true;
}

bool TCountConvert::SetMaxWavelength(float w) {
  if (!(w >= 0.0f)) {
    return false;
  }
  mf_maxWavelength = w;
  return true;
}

// ---- Variants ----

TGenericCountConvert::TGenericCountConvert(const char* configDir) { Initialise(configDir); }

TFalcorUltraCountConvert::TFalcorUltraCountConvert(const char* configDir, IEngineI2C* i2c) : mp_i2c(i2c) {
  Initialise(configDir);
}

void TFalcorUltraCountConvert::Initialise(const char* configDir) {
  TSensitivityCountConvert::Initialise(configDir);
  mf_lastSensitivity = 0.0f;
  mf_lastQE = 0.0f;
  // Gains are raised to at least 1 before the comparison, so -1 never matches and the first gain
  // is always written.
  mi_lastEMGain = -1;
}

// Sends the register number followed by the data in one burst. The message buffer limits length to
// 4.
unsigned int TFalcorUltraCountConvert::WriteRegister(uint8_t reg, const uint8_t* data, uint32_t length) {
  uint8_t message[5] = {reg, 0, 0, 0, 0};
  std::memcpy(message + 1, data, length);
  return mp_i2c->BurstWrite(Ti2cAddress::EngineFPGA, length + 1, message);
}

// Writes mode, sensitivity, EM gain and QE in that order and stops at the first failure, returning
// its status. A value is remembered only after its write succeeded, so the next call retries a
// failed one. The mode is written on every call that gets this far.
unsigned int TFalcorUltraCountConvert::WriteToFPGA(float sensitivity, int emGain, float qe, int) {
  if (mp_i2c == nullptr) {
    return STATUS_REQUEST_FAILED;
  }
  // A sensitivity that is not a number or below zero would convert every
  // count into nonsense; it is not sent.
  if (mi_mode != 0 && !(sensitivity >= 0.0f)) {
    return STATUS_PARAM1_INVALID;
  }
  // Also keeps the division below from dividing by zero.
  if (emGain < 1) {
    emGain = 1;
  }
  // Its destructor restores the bus selection on every return below.
  TInternalBusScope internalBus(*mp_i2c);

  if (mi_mode == 0) {
    const uint8_t off = 0x00;
    return WriteRegister(Ti2cAddress::CountConvertMode, &off, 1);
  }
  const float perGain = sensitivity / static_cast<float>(emGain);
  const bool large = mi_mode == 1 ? perGain > 1.0f : perGain / qe > 1.0f;
  // Mode 1 gives 0x03 and mode 2 gives 0x05; the top bit is added when the ratio exceeds 1. In
  // mode 1, sensitivity 10 at gain 4 is 2.5, so 0x83 is sent.
  const uint8_t modeByte = static_cast<uint8_t>((mi_mode * 2 + 1) | (large ? 0x80 : 0x00));
  unsigned int status = WriteRegister(Ti2cAddress::CountConvertMode, &modeByte, 1);
  if (status == STATUS_SUCCESS && !(sensitivity == mf_lastSensitivity)) {
    uint8_t bytes[4];
    std::memcpy(bytes, &sensitivity, 4);
    status = WriteRegister(Ti2cAddress::CountConvertSensitivity, bytes, 4);
  }
  if (status == STATUS_SUCCESS) {
    mf_lastSensitivity = sensitivity;
    if (emGain != mi_lastEMGain) {
      // Low byte first: a gain of 300 goes out as 0x2C, 0x01.
      const uint8_t bytes[2] = {static_cast<uint8_t>(emGain & 0xFF), static_cast<uint8_t>((emGain >> 8) & 0xFF)};
      status = WriteRegister(Ti2cAddress::CountConvertEMGain, bytes, 2);
    }
  }
  if (status == STATUS_SUCCESS) {
    mi_lastEMGain = emGain;
    if (!(qe == mf_lastQE)) {
      uint8_t bytes[4];
      std::memcpy(bytes, &qe, 4);
      status = WriteRegister(Ti2cAddress::CountConvertQE, bytes, 4);
      if (status == STATUS_SUCCESS) {
        mf_lastQE = qe;
      }
    }
  }
  return status;
}
