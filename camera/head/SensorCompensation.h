// The sensor compensation coefficients of multi-port sensors (Carrow-XL
// heads): eight coefficients per readout port for every amplifier, bit depth,
// pre-amp gain and readout speed, calibrated at one or more sensor
// temperatures. The table lives in a small EEPROM of its own on the head's
// I2C bus and can be exchanged as a comma-separated text file.
//
// Result codes: 0 success; 1 stored major version is not 2; 2 stored minor
// version is not 1; 3 an I2C transfer failed; 4 the stored temperature list
// is empty; 5 the stored number of ports is 0 or above 16; 6 no coefficients
// held, or the text file does not exist; 7 an index outside the table
// (amplifier above 1, bits-per-pixel index above 2, pre-amp gain index above
// 2, speed index above 3); 8 the text file could not be written.
#ifndef KELVO_HEAD_SENSORCOMPENSATION_H
#define KELVO_HEAD_SENSORCOMPENSATION_H

#include <cstddef>
#include <string>
#include <vector>

class TI2CInterface;

class TSensorCompensation {
 public:
  static constexpr unsigned char kMaxPorts = 16;
  static constexpr std::size_t kCoefficientsPerPort = 8;
  // Floats of one temperature per port: 2 amplifiers x 3 bit depths x 3
  // pre-amp gains x 4 speeds x 8 coefficients.
  static constexpr std::size_t kFloatsPerPort = 2 * 3 * 3 * 4 * kCoefficientsPerPort;
  static constexpr int kNotWritten = 8;

  // Throws TKelvoException (code 100) for a null interface.
  TSensorCompensation(TI2CInterface* i2cInterface, unsigned char address);

  int LoadCoeffs();
  // Writes the format version, the object's own port count, its temperatures
  // (-75 when it holds none) and every table, bracketed by the EEPROM's
  // write enable; 6 with nothing written when no coefficients are held.
  int SaveCoeffs();
  // Lines "temperature,amplifier,bits index,speed index,pre-amp index,port,
  // c0..c7"; lines starting with '/' are comments, lines that do not parse
  // are skipped. The table is sized for every stored temperature.
  int LoadFromFile(std::string path);
  // One line per port of every table entry, each temperature's table under
  // its own temperature; nothing written when no coefficients are held; 8
  // when the file cannot be created or written.
  int SaveToFile(std::string path);
  // Appends the 8 x ports coefficients of the stored temperature nearest to
  // temperature (the first on a tie).
  int GetCoeffs(char temperature, unsigned char amplifier, unsigned char bitsIndex, unsigned char pagIndex,
                unsigned char speedIndex, std::vector<float>& out);
  // Replaces them with values[0 .. 8 x ports - 1].
  int SetCoeffs(char temperature, unsigned char amplifier, unsigned char bitsIndex, unsigned char pagIndex,
                unsigned char speedIndex, const float* values);

  unsigned char GetNumberOfPorts() const { return m_numberOfPorts; }
  const std::vector<signed char>& GetTemperatures() const { return m_temperatures; }

 private:
  void resetStoredData();
  int isValidVersionInfo();
  int writeVersionInfo();
  int writeNumberOfPorts();
  int writeTemperatures();
  int writeCoeffs();
  int readNumberOfPorts();
  int readTemperatures();
  int readCoeffs();
  std::size_t getNearestTemperatureIndex(int temperature) const;
  static bool fileExists(const std::string& path);
  static unsigned char getMaxPorts(const std::string& path);
  // The first float of (temperature index, a, b, g, s, port 1), or -1 when
  // any index lies outside the table.
  long long validateParameters(std::size_t temperatureIndex, unsigned amplifier, unsigned bitsIndex,
                               unsigned pagIndex, unsigned speedIndex) const;
  // EEPROM transfers: the two address bytes, high byte first, then the data.
  int readBlock(unsigned short address, unsigned char* out, std::size_t count);
  int writeBlock(unsigned short address, const unsigned char* data, std::size_t count);

  TI2CInterface* mp_i2cInterface;
  unsigned char m_address;
  std::vector<signed char> m_temperatures;
  std::vector<float> m_coefficients;
  unsigned char m_numberOfPorts = 0;
};

#endif
