// The attached spectrograph's text configuration, its position bookkeeping
// (EEPROM or file) and the wavelength-to-steps conversion.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CameraController.h"
#include "EECorvData.h"
#include "EEPROMData.h"
#include "KelvoIniParser.h"
#include "PrivateProfile.h"
#include "kelvostatus.h"

namespace {


// Loads the spectrograph's settings from an INI file, keeps the current position in the EEPROM or
// in that file, and converts a wavelength to motor steps. ReadFromFile fills the fields, sets
// configPath and then marks the configuration as loaded; the file value calls depend on that path.
// The position getters and setters go through GetState and SetState, which refuse unless the
// configuration came from the EEPROM and hide the difference between the paged and the single
// device. ConvertWaveToSteps makes no transfer and works from the loaded coefficients and offsets
// alone.
const char* const kSearchKeys[EEPROMData::kSearchValues] = {
    "HOLE1FINDDIST", "HOLE1FINDMAXDUM", "HOLE1FINDMINDUM", "HOLE1FINDDELTA", "HOLE1INTODIST", "HOLE1EDGEDIST",
    "HOLE1EDGEMAXDUM", "HOLE1EDGEMINDUM", "HOLE1EDGEDELTA", "HOLE2FINDDIST", "HOLE2FINDMAXDUM", "HOLE2FINDMINDUM",
    "HOLE2FINDDELTA", "HOLE2INTODIST", "HOLE2EDGEDIST", "HOLE2EDGEMAXDUM", "HOLE2EDGEMINDUM", "HOLE2EDGEDELTA"};
// Matched to kSearchKeys by index, so both tables must keep the same order. The wave and aperture
// sections share these keys and defaults.
const char* const kSearchDefaults[EEPROMData::kSearchValues] = {
    "480000", "80000", "4000", "1000", "1000", "5000", "80000", "5000",   "1000",
    "3000",   "80000", "10000", "1000", "10",  "2000", "400000", "400000", "1000"};
// Set values in field order (maximum, minimum, step).
const char* const kSetKeys[3] = {"SETMAXDUM", "SETMINDUM", "SETDELTA"};
const char* const kSetDefaults[3] = {"80000", "4000", "1000"};

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kStepsPerDegree = 2000.0;
constexpr double kTwoPi = 6.283185307179586;

// Keeps only the pointer to the file name, so the string behind it must outlive the reader.
class FileReader {
 public:
  explicit FileReader(const char* file) : mFile(file) {}
  std::string Text(const char* section, const std::string& key, const char* defaultValue, unsigned size = 10) const {
    // One zeroed byte beyond the size handed to the profile reader keeps the text terminated even
    // if all of that size is filled.
    std::vector<char> buffer(size + 1, '\0');
    GetPrivateProfileString(section, key.c_str(), defaultValue, buffer.data(), size, mFile);
    return buffer.data();
  }
  int Int(const char* section, const std::string& key, const char* defaultValue) const {
    // Text that does not start with a number gives 0, not the default; the default goes through
    // the same parse.
    return static_cast<int>(std::strtol(Text(section, key, defaultValue).c_str(), nullptr, 10));
  }
  float Float(const char* section, const std::string& key, const char* defaultValue) const {
    return static_cast<float>(std::strtod(Text(section, key, defaultValue).c_str(), nullptr));
  }

 private:
  const char* mFile;
};

std::string Numbered(const char* key, int n) { return std::string(key) + std::to_string(n); }

int ClampStateValue(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

int EEPROMData::ReadFromFile(const char* path) {
  std::string file;
  // Fails before any field is touched, so an earlier configuration survives a bad path.
  if (!EECorvData::ResolveConfigPath(path, file) || file.size() >= static_cast<std::size_t>(kPathSize)) return 1;
  FileReader in(file.c_str());
  const std::string id = in.Text("General", "ID String", "Kelvo Technology", 49);
  std::snprintf(idString, sizeof idString, "%s", id.c_str());
  // Kept local: it only decides below whether the worm coefficients are read.
  const float version =
      static_cast<float>(std::strtod(in.Text("General", "Structure Version Number", "1.00", 12).c_str(), nullptr));
  controlAddress = static_cast<unsigned char>(in.Int("General", "I2C Address", "16"));
  focalLength = in.Float("General", "Focal Length", "1");
  angularDeviation = in.Float("General", "Angular Deviation", "1");
  focalPlaneTilt = in.Float("General", "Focal Plane Tilt", "1");
  minimumDummies = in.Int("General", "Minimum dummies", "2");
  minimumApertureDummies = in.Int("General", "Minimum aperture dummies", "14");
  pulseDelay = in.Int("General", "Pulse delay", "450");
  sensorFix = in.Int("General", "Sensor Fix", "0") == 1 ? 1 : 0;
  for (int g = 0; g < kMaxGratings; ++g) {
    lines[g] = in.Float("Grating", Numbered("Lines/mm", g + 1), "1200");
    blaze[g] = in.Float("Grating", Numbered("Blaze", g + 1), "300");
    gratingOffset[g] = in.Int("Grating", Numbered("Offset", g + 1), "0");
  }
  detectorOffset = in.Int("Grating", "Detector Offset", "0");
  // Clamped because the count bounds array indexes; an entry of 9 becomes 4.
  gratings = ClampStateValue(in.Int("Grating", "No of gratings", "4"), 0, kMaxGratings);
  maxPosition = in.Int("Wavelength", "MaxPos", "150000");
  minPosition = in.Int("Wavelength", "MinPos", "-1000");
  for (int k = 0; k < kMaxGratings * 5; ++k)
    polynomial[k] = in.Float("Wavelength", Numbered("Polynomial Coefficient", k + 1), "0");
  // Files below version 3 get zeros, and a zero worm[1] switches the correction off in
  // ConvertWaveToSteps.
  for (int k = 0; k < 3; ++k)
    worm[k] = version >= 3.0f ? in.Float("Wavelength", Numbered("Worm Coefficient", k + 1), "0") : 0.0f;
  apertures = ClampStateValue(in.Int("Aperture", "No of Apertures", "8"), 0, kMaxApertures);
  for (int a = 0; a < kMaxApertures; ++a) {
    aperturePosition[a] = in.Int("Aperture", Numbered("Position", a + 1), "0");
    const std::string label = in.Text("Aperture", Numbered("Label", a + 1), "N/A");
    // Cuts the label to 9 characters plus the terminator.
    std::snprintf(apertureLabel[a], kLabelSize, "%s", label.c_str());
  }
  for (int i = 0; i < kSearchValues; ++i) {
    waveSearch[i] = in.Int("wave", kSearchKeys[i], kSearchDefaults[i]);
    apertureSearch[i] = in.Int("aperture", kSearchKeys[i], kSearchDefaults[i]);
  }
  for (int i = 0; i < 3; ++i) {
    waveSet[i] = in.Int("wave", kSetKeys[i], kSetDefaults[i]);
    apertureSet[i] = in.Int("aperture", kSetKeys[i], kSetDefaults[i]);
  }
  // Set only after the fields have been read, because a non-empty path makes ReadFileValue and
  // WriteFileValue use the file.
  configPath = file;
  Succeeded(true);
  return 0;
}

std::string EEPROMData::ReadFileValue(const char* section, const char* key, const char* defaultValue) const {
  // defaultValue must not be null, since a string is built from it here.
  if (configPath.empty()) return defaultValue;
  return FileReader(configPath.c_str()).Text(section, key, defaultValue);
}

int EEPROMData::WriteFileValue(const char* section, const char* key, const char* value) {
  if (configPath.empty()) return 1;
  struct stat info;
  // Only an existing regular file is updated; a missing one is a failure and is not created.
  if (stat(configPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 1;
  KelvoUtility::TKelvoIniParser ini;
  if (ini.LoadIni(configPath.c_str()) != 0 || ini.WriteString(section, key, value) != 0 ||
      ini.SaveIni(configPath.c_str()) != 0)
    return 1;
  // The profile reader drops spaces from values ("%8g" pads with them).
  std::string expected(value);
  expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
  // The value is read back through Text with its default size of 10, so a longer value (spaces not
  // counted) reports 1 even after a successful save. "   546.1" is compared as "546.1".
  return ReadFileValue(section, key, "") == expected ? 0 : 1;
}

int EEPROMData::GetState(int page, int address, unsigned char* bytes, int width) {
  if (fromEEPROM == 0) return 1;
  if (SingleDevice()) {
    // The buffer carries the page and address in and the data out, which limits width to 4.
    unsigned char buffer[4] = {static_cast<unsigned char>(page), static_cast<unsigned char>(address), 0, 0};
    if (BurstRead(eepromDevice, width, buffer) != STATUS_SUCCESS) return 1;
    std::memcpy(bytes, buffer, static_cast<std::size_t>(width));
    return 0;
  }
  // Each page answers as a device of its own: page 3 at the paged base 0x68 is device 0x6B. A
  // failure part way leaves the earlier bytes already stored in the caller's buffer.
  for (int i = 0; i < width; ++i)
    if (I2CEEPROMRead(Page(page), static_cast<unsigned char>(address + i), &bytes[i]) != 0) return 1;
  return 0;
}

int EEPROMData::SetState(int page, int address, const unsigned char* bytes, int width) {
  if (fromEEPROM == 0) return 1;
  int result = 0;
  if (SingleDevice()) {
    // Two address bytes plus the data, so width may be at most 4 here as well.
    unsigned char buffer[6] = {static_cast<unsigned char>(page), static_cast<unsigned char>(address)};
    std::memcpy(buffer + 2, bytes, static_cast<std::size_t>(width));
    result = BurstWrite(eepromDevice, width + 2, buffer) == STATUS_SUCCESS ? 0 : 1;
  } else {
    // Stops at the first failed byte; the bytes before it stay written.
    for (int i = 0; i < width && result == 0; ++i)
      result = I2CEEPROMWrite(Page(page), static_cast<unsigned char>(address + i), bytes[i]);
  }
  Delay(kEepromWaitMs);
  return result;
}

int EEPROMData::GetCurrentWavelength(float* value) {
  unsigned char b[4];
  // Occupies addresses 238 to 241, right after the step count at 234 to 237. The float is stored
  // in the host's byte order.
  if (GetState(0, 238, b, 4) != 0) return 1;
  std::memcpy(value, b, 4);
  return 0;
}

int EEPROMData::SetCurrentWavelength(float value) {
  unsigned char b[4];
  std::memcpy(b, &value, 4);
  return SetState(0, 238, b, 4);
}

int EEPROMData::GetCurrentWaveSteps(int* value) {
  unsigned char b[4];
  if (GetState(0, 234, b, 4) != 0) return 1;
  *value = static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return 0;
}

int EEPROMData::SetCurrentWaveSteps(int value) {
  // Goes through unsigned so that the shifts are well defined for negative counts. The lowest byte
  // comes first: -2 is stored as FE FF FF FF.
  const uint32_t bits = static_cast<uint32_t>(value);
  const unsigned char b[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                              static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  return SetState(0, 234, b, 4);
}

int EEPROMData::GetCurrentAperture(unsigned char* value) { return GetState(1, 0, value, 1); }
int EEPROMData::SetCurrentAperture(unsigned char value) { return SetState(1, 0, &value, 1); }
int EEPROMData::GetPark(unsigned char* value) { return GetState(3, 16, value, 1); }
int EEPROMData::SetPark(unsigned char value) { return SetState(3, 16, &value, 1); }

int EEPROMData::ConvertWaveToSteps(float wavelength, int grating) {
  // Checked against the array size, not against the configured number of gratings.
  if (grating < 1 || grating > kMaxGratings) return 1;
  const int g = grating - 1;
  // Scales the wavelength to a 1200 line grating: 500 on a 600 line grating gives x = 250.
  const long double x = static_cast<long double>(static_cast<double>(wavelength) / 1200.0 * lines[g]);
  const float* c = &polynomial[5 * g];
  // Five coefficients per grating, highest power first, so grating 2 uses entries 5 to 9 and c[4]
  // is the constant term.
  const long double p = (((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4];
  // Beyond the grating's reach the arcsine has no value.
  if (!std::isfinite(p) || p > 1 || p < -1) return 1;
  // p = 0.5 is 30 degrees, which makes 60000 steps.
  long double s = std::asin(p) * kDegreesPerRadian * kStepsPerDegree;
  // Subtracts a periodic error with amplitude worm[0], period worm[1] in steps and phase worm[2].
  // With 10, 2000 and 0, s = 60500 lies a quarter period in and becomes 60490. The test also
  // prevents a division by zero.
  if (worm[1] > 0) s -= worm[0] * std::sin(s * kTwoPi / worm[1] + worm[2]);
  const long double total = s + static_cast<float>(gratingOffset[g]) + static_cast<float>(detectorOffset) + 0.5L;
  // Converting a value outside the int range is undefined, so it is refused first. The bounds sit
  // one beyond the limits because the cast drops the fraction.
  if (!std::isfinite(total) || total >= static_cast<long double>(std::numeric_limits<int>::max()) + 1.0L ||
      total <= static_cast<long double>(std::numeric_limits<int>::min()) - 1.0L)
    return 1;
  return static_cast<int>(total);
}
