/*
 * Keeps a table of sensor compensation coefficients in memory and exchanges it with an I2C EEPROM
 * or a comma-separated text file. The table is one flat float vector whose shape depends on the
 * port count and the temperature list, so both must be set before it is sized or indexed.
 * LoadCoeffs fills all three from the chip in that order, while LoadFromFile takes ports and
 * coefficients from the text and keeps the temperatures already held. GetCoeffs and SetCoeffs pick
 * the nearest temperature and share one index calculation with the file methods. Changes reach the
 * chip only through SaveCoeffs.
 */
#include "SensorCompensation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "I2CInterface.h"
#include "KelvoException.h"
#include "kelvostatus.h"

namespace {

// The blocks lie back to back: version in bytes 0 to 3, port count in byte 4, ten temperatures in
// bytes 5 to 14, coefficients from byte 15. A change to kTemperatureBytes would have to move the
// coefficients as well.
constexpr unsigned short kVersionAddress = 0x0000;
constexpr unsigned short kPortsAddress = 0x0004;
constexpr unsigned short kTemperaturesAddress = 0x0005;
constexpr unsigned short kCoefficientsAddress = 0x000F;
constexpr std::size_t kTemperatureBytes = 10;
// Marks the end of the temperature list, so 127 cannot be stored as a temperature.
constexpr unsigned char kTemperatureEnd = 0x7F;
constexpr uint16_t kMajorVersion = 2;
constexpr uint16_t kMinorVersion = 1;
constexpr signed char kDefaultTemperature = -75;
constexpr std::size_t kMaxFields = 16;
constexpr std::size_t kLineFields = 6 + TSensorCompensation::kCoefficientsPerPort;

// One line of the text file, when all its fields are numbers in range.
struct TCoefficientLine {
  // Members follow the column order of the file, where speed comes before pag. The table in memory
  // nests them the other way round.
  int temperature, amplifier, bitsIndex, speedIndex, pagIndex, port;
  float coefficients[TSensorCompensation::kCoefficientsPerPort];
};

// Accepts a whole field only: "12 " gives 12, while "12x", an empty field or a number outside low
// to high is refused and leaves value as it was. The carriage return is skipped because files with
// CRLF line ends leave one in the last field.
bool ParseInteger(const std::string& text, long low, long high, int& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long v = std::strtol(start, &end, 10);
  if (end == start || errno != 0) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseFloat(const std::string& text, float& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(start, &end);
  // strtof also accepts "inf" and "nan"; the isfinite test keeps them out of the table.
  if (end == start || errno != 0 || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0') return false;
  value = v;
  return true;
}

// False for comments, empty lines and lines that are not a table row.
bool ParseLine(const std::string& line, TCoefficientLine& out) {
  if (line.empty() || line[0] == '/') return false;
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) {
    fields.push_back(field);
    if (fields.size() > kMaxFields) return false;
  }
  // Extra fields up to kMaxFields are tolerated and ignored. On a false result out may already be
  // partly overwritten, so callers use it only after true.
  if (fields.size() < kLineFields) return false;
  // A port above the largest port count would size the table from the file.
  if (!ParseInteger(fields[0], -128, 127, out.temperature) || !ParseInteger(fields[1], 0, 1, out.amplifier) ||
      !ParseInteger(fields[2], 0, 2, out.bitsIndex) || !ParseInteger(fields[3], 0, 3, out.speedIndex) ||
      !ParseInteger(fields[4], 0, 2, out.pagIndex) ||
      !ParseInteger(fields[5], 0, TSensorCompensation::kMaxPorts, out.port))
    return false;
  for (std::size_t n = 0; n < TSensorCompensation::kCoefficientsPerPort; ++n)
    if (!ParseFloat(fields[6 + n], out.coefficients[n])) return false;
  return true;
}

}  // namespace

TSensorCompensation::TSensorCompensation(TI2CInterface* i2cInterface, unsigned char address)
    : mp_i2cInterface(i2cInterface), m_address(address) {
  // Refusing null here is what lets the other methods use the interface without a check.
  if (i2cInterface == nullptr) throw TKelvoException("TSensorCompensation parameter (i2cInterface) is invalid", 100);
}

void TSensorCompensation::resetStoredData() {
  m_numberOfPorts = 0;
  m_temperatures.clear();
  m_coefficients.clear();
}

// Answers 0, or 3 when the transfer failed, in which case out is left untouched.
int TSensorCompensation::readBlock(unsigned short address, unsigned char* out, std::size_t count) {
  // The bus reads over the two address bytes it is given at the buffer's
  // start, so the buffer holds at least those two.
  std::vector<unsigned char> buffer(count < 2 ? 2 : count);
  // The memory address goes out high byte first, unlike the version numbers, which are stored low
  // byte first.
  buffer[0] = static_cast<unsigned char>(address >> 8);
  buffer[1] = static_cast<unsigned char>(address & 0xFF);
  if (mp_i2cInterface->BurstRead(m_address, static_cast<long>(count), buffer.data()) != STATUS_SUCCESS) return 3;
  std::memcpy(out, buffer.data(), count);
  return 0;
}

// Sends the address and the data as one burst, so the buffer is two bytes longer than the data.
// The result is 0 or 3, as for readBlock.
int TSensorCompensation::writeBlock(unsigned short address, const unsigned char* data, std::size_t count) {
  std::vector<unsigned char> buffer(count + 2);
  buffer[0] = static_cast<unsigned char>(address >> 8);
  buffer[1] = static_cast<unsigned char>(address & 0xFF);
  if (count > 0) std::memcpy(buffer.data() + 2, data, count);
  return mp_i2cInterface->BurstWrite(m_address, static_cast<long>(buffer.size()), buffer.data()) == STATUS_SUCCESS ? 0 : 3;
}

int TSensorCompensation::isValidVersionInfo() {
  unsigned char version[4] = {};
  if (readBlock(kVersionAddress, version, sizeof version) != 0) return 3;
  // Both numbers must match exactly: the bytes 2, 0, 1, 0 pass as major 2, minor 1. The codes are
  // 1 for another major number, 2 for another minor number and 3 for a failed transfer.
  if (version[0] + 256 * version[1] != kMajorVersion) return 1;
  if (version[2] + 256 * version[3] != kMinorVersion) return 2;
  return 0;
}

int TSensorCompensation::readNumberOfPorts() {
  unsigned char ports = 0;
  if (readBlock(kPortsAddress, &ports, 1) != 0) return 3;
  // The count is stored even when it is refused with 5. The coefficients stay empty after such a
  // load, so GetCoeffs, SetCoeffs and SaveCoeffs answer 6.
  m_numberOfPorts = ports;
  return ports == 0 || ports > kMaxPorts ? 5 : 0;
}

int TSensorCompensation::readTemperatures() {
  unsigned char bytes[kTemperatureBytes] = {};
  if (readBlock(kTemperaturesAddress, bytes, sizeof bytes) != 0) return 3;
  for (unsigned char byte : bytes) {
    if (byte == kTemperatureEnd) break;
    // Bytes are signed degrees: 0xB5 (181) becomes -75. Values are appended, so the list must have
    // been cleared first, as LoadCoeffs does.
    m_temperatures.push_back(static_cast<signed char>(byte));
  }
  return m_temperatures.empty() ? 4 : 0;
}

int TSensorCompensation::readCoeffs() {
  // The size comes from the port count and temperatures just read, which is why this step runs
  // last.
  const std::size_t floats = kFloatsPerPort * m_numberOfPorts * m_temperatures.size();
  std::vector<unsigned char> bytes(floats * 4);
  if (readBlock(kCoefficientsAddress, bytes.data(), bytes.size()) != 0) return 3;
  // Sized only after the transfer succeeded, so a failed read leaves the table empty rather than
  // full of zeros.
  m_coefficients.resize(floats);
  std::memcpy(m_coefficients.data(), bytes.data(), bytes.size());
  return 0;
}

int TSensorCompensation::LoadCoeffs() {
  // Old data is dropped before the first transfer, so a failed load does not leave the previous
  // table in use. The first nonzero code stops the sequence and is returned.
  resetStoredData();
  int code = isValidVersionInfo();
  if (code == 0) code = readNumberOfPorts();
  if (code == 0) code = readTemperatures();
  if (code == 0) code = readCoeffs();
  return code;
}

int TSensorCompensation::writeVersionInfo() {
  const unsigned char version[4] = {kMajorVersion & 0xFF, kMajorVersion >> 8, kMinorVersion & 0xFF,
                                    kMinorVersion >> 8};
  return writeBlock(kVersionAddress, version, sizeof version);
}

int TSensorCompensation::writeNumberOfPorts() { return writeBlock(kPortsAddress, &m_numberOfPorts, 1); }

int TSensorCompensation::writeTemperatures() {
  unsigned char bytes[kTemperatureBytes];
  // Unused slots hold the end mark, which is where readTemperatures stops. Entries beyond the
  // tenth are not written.
  std::memset(bytes, kTemperatureEnd, sizeof bytes);
  if (m_temperatures.empty()) {
    // With no list, one default temperature is stored; otherwise a later load would find an empty
    // list and fail with 4.
    bytes[0] = static_cast<unsigned char>(kDefaultTemperature);
  } else {
    for (std::size_t i = 0; i < m_temperatures.size() && i < kTemperatureBytes; ++i)
      bytes[i] = static_cast<unsigned char>(m_temperatures[i]);
  }
  return writeBlock(kTemperaturesAddress, bytes, sizeof bytes);
}

int TSensorCompensation::writeCoeffs() {
  // Every stored temperature's table (one when none is listed), so that a
  // load reads back what was saved.
  std::size_t temperatures = m_temperatures.empty() ? 1 : m_temperatures.size();
  if (temperatures > kTemperatureBytes) temperatures = kTemperatureBytes;
  std::size_t floats = kFloatsPerPort * m_numberOfPorts * temperatures;
  // Limits the write to the floats actually held, so it cannot run past the vector.
  if (floats > m_coefficients.size()) floats = m_coefficients.size();
  return writeBlock(kCoefficientsAddress, reinterpret_cast<const unsigned char*>(m_coefficients.data()),
                    floats * sizeof(float));
}

int TSensorCompensation::SaveCoeffs() {
  // Nothing is sent, not even the protect call, when there is no table to save.
  if (m_coefficients.empty() || m_numberOfPorts == 0) return 6;
  mp_i2cInterface->EepromProtect(1);
  int code = writeVersionInfo();
  if (code == 0) code = writeNumberOfPorts();
  if (code == 0) code = writeTemperatures();
  if (code == 0) code = writeCoeffs();
  // Runs after a failed step too, so each call with 1 is followed by one with 0. Blocks written
  // before the failure stay on the chip.
  mp_i2cInterface->EepromProtect(0);
  return code;
}

std::size_t TSensorCompensation::getNearestTemperatureIndex(int temperature) const {
  std::size_t best = 0;
  int bestDistance = 0;
  for (std::size_t i = 0; i < m_temperatures.size(); ++i) {
    const int distance = std::abs(m_temperatures[i] - temperature);
    // The strict comparison gives a tie to the earlier entry: with -60 and -80 held, -70 picks
    // index 0. An empty list also gives 0, the index of the single table used when no temperatures
    // are listed.
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

long long TSensorCompensation::validateParameters(std::size_t temperatureIndex, unsigned amplifier,
                                                  unsigned bitsIndex, unsigned pagIndex, unsigned speedIndex) const {
  if (amplifier > 1 || bitsIndex > 2 || pagIndex > 2 || speedIndex > 3) return -1;
  // Speed varies fastest, then pag, bits and amplifier, so each temperature takes 2 * 3 * 3 * 4 =
  // 72 entries. Temperature 1, amplifier 0, bits 2, pag 1, speed 3 gives 8, then 25, then entry
  // 103.
  const std::size_t entry = (((temperatureIndex * 2 + amplifier) * 3 + bitsIndex) * 3 + pagIndex) * 4 + speedIndex;
  const std::size_t first = entry * m_numberOfPorts * kCoefficientsPerPort;
  // Compares the end of the entry with the table size, which also catches a temperature index too
  // high for the table.
  if (first + m_numberOfPorts * kCoefficientsPerPort > m_coefficients.size()) return -1;
  return static_cast<long long>(first);
}

int TSensorCompensation::GetCoeffs(char temperature, unsigned char amplifier, unsigned char bitsIndex,
                                   unsigned char pagIndex, unsigned char speedIndex, std::vector<float>& out) {
  if (m_coefficients.empty()) return 6;
  // Plain char may be unsigned on some platforms, where -75 would arrive as 181; the cast restores
  // the sign.
  const long long first = validateParameters(getNearestTemperatureIndex(static_cast<signed char>(temperature)),
                                             amplifier, bitsIndex, pagIndex, speedIndex);
  if (first < 0) return 7;
  const auto begin = m_coefficients.begin() + first;
  // Appends the coefficients of all ports, port 1 first, and keeps what out already holds.
  out.insert(out.end(), begin, begin + m_numberOfPorts * kCoefficientsPerPort);
  return 0;
}

int TSensorCompensation::SetCoeffs(char temperature, unsigned char amplifier, unsigned char bitsIndex,
                                   unsigned char pagIndex, unsigned char speedIndex, const float* values) {
  if (m_coefficients.empty()) return 6;
  const long long first = validateParameters(getNearestTemperatureIndex(static_cast<signed char>(temperature)),
                                             amplifier, bitsIndex, pagIndex, speedIndex);
  if (first < 0 || values == nullptr) return 7;
  // The caller supplies kCoefficientsPerPort floats for every port, port 1 first. They replace the
  // entry of the nearest held temperature; no new temperature is added.
  std::copy(values, values + m_numberOfPorts * kCoefficientsPerPort, m_coefficients.begin() + first);
  return 0;
}

bool TSensorCompensation::fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A first pass over the file that finds the highest port in its valid rows, or 0 when there are
// none.
unsigned char TSensorCompensation::getMaxPorts(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int largest = 0;
  TCoefficientLine row;
  while (std::getline(in, line))
    if (ParseLine(line, row) && row.port > largest) largest = row.port;
  return static_cast<unsigned char>(largest);
}

int TSensorCompensation::LoadFromFile(std::string path) {
  if (!fileExists(path)) return 6;
  const unsigned char ports = getMaxPorts(path);
  // Without a row for a real port the present table and port count stay as they are.
  if (ports == 0) return 0;
  m_numberOfPorts = ports;
  const std::size_t temperatures = m_temperatures.empty() ? 1 : m_temperatures.size();
  // Starts from zeros, so combinations the file does not mention read as 0.
  m_coefficients.assign(kFloatsPerPort * ports * temperatures, 0.0f);

  std::ifstream in(path);
  std::string line;
  TCoefficientLine row;
  while (std::getline(in, line)) {
    // Port 0 passes the parser but has no place in the table, where ports count from 1.
    if (!ParseLine(line, row) || row.port == 0) continue;
    // Rows go to the nearest held temperature: with -60 and -80 held, a row for -75 lands at -80.
    // When two rows reach the same place, the later one wins.
    const long long first = validateParameters(getNearestTemperatureIndex(row.temperature), row.amplifier,
                                               row.bitsIndex, row.pagIndex, row.speedIndex);
    if (first < 0) continue;
    std::copy(row.coefficients, row.coefficients + kCoefficientsPerPort,
              m_coefficients.begin() + first + (row.port - 1) * kCoefficientsPerPort);
  }
  return 0;
}

int TSensorCompensation::SaveToFile(std::string path) {
  // Tested before the open, because mode "w" would empty an existing file.
  if (m_coefficients.empty()) return 0;
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return 0;
  const std::size_t temperatures = m_temperatures.empty() ? 1 : m_temperatures.size();
  for (std::size_t i = 0; i < temperatures; ++i) {
    const int temperature = m_temperatures.empty() ? kDefaultTemperature : m_temperatures[i];
    for (unsigned a = 0; a < 2; ++a)
      for (unsigned b = 0; b < 3; ++b)
        for (unsigned g = 0; g < 3; ++g)
          for (unsigned s = 0; s < 4; ++s) {
            const long long first = validateParameters(i, a, b, g, s);
            if (first < 0) continue;
            for (unsigned q = 1; q <= m_numberOfPorts; ++q) {
              const float* c = m_coefficients.data() + first + (q - 1) * kCoefficientsPerPort;
              // Speed is printed before pag to match the column order ParseLine expects, although
              // the loops nest them the other way.
              std::fprintf(file, "%d,%u,%u,%u,%u,%u,%f,%f,%f,%f,%f,%f,%f,%f\n", temperature, a, b, s, g, q, c[0],
                           c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
            }
          }
  }
  std::fclose(file);
  return 0;
}
