// A simulated outside unit: it takes CR-terminated lines and answers each with
// the echo of the line, the answer and "OK" (or an error tail), one
// CR-terminated line each, as the real units do. Tables per model hold what
// the unit reports; switches make it misbehave; every line is logged.
#ifndef SIM_TOLVANE_TOLVANEUNITMODEL_H
#define SIM_TOLVANE_TOLVANEUNITMODEL_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SimUsb.h"

class TTolvaneUnitModel {
 public:
  // A unit of the given model ("VR600", "VR400", "VR120i", or anything).
  explicit TTolvaneUnitModel(const std::string& model = "VR600");

  // What the unit reports.
  std::string systemInfo;                     // answer of SYSTEMINFO
  std::string gratings;                       // answer of GRATINGS
  std::string peripherals;                    // answer of PERIPHERAL
  std::string eepromInfo;                     // answer of EEPROMINFO
  std::vector<uint8_t> eeprom;                // SAVEINFO bytes (at least 555)
  std::map<int, std::string> configData;      // CONFIG_SYSTEM_DATA by index (absent: E06)
  std::map<std::string, std::string> values;  // every other query by name (and slit)

  // Misbehaviour.
  enum EchoMode { eEchoRight, eEchoWrong, eEchoMissing };
  EchoMode echo = eEchoRight;
  std::map<std::string, std::string> errorTails;  // command name -> tail ("E05", "Kelvo_E13")
  bool endlessLines = false;  // after the echo, non-final lines for ever
  bool unendedLine = false;   // after the echo, characters without a CR for ever
  bool silent = false;        // never answers

  // Host side.
  void Receive(const uint8_t* data, uint32_t length);
  uint32_t Send(uint8_t* out, uint32_t max);
  bool HasOutput();
  // Every line received, without its CR.
  std::vector<std::string> Log();
  void ClearLog();
  // The number of lines received that start with this name (case-blind).
  int Count(const std::string& name);

  // The peer of a simulated USB-serial chip (sim/libusb1).
  SimUsbSerialPeer Peer();

 private:
  void HandleLine(const std::string& line);
  std::string Answer(const std::string& name, const std::string& params, bool query, bool& known);
  void Emit(const std::string& text);

  std::mutex mLock;
  std::string mPartial;
  std::deque<uint8_t> mOutput;
  std::vector<std::string> mLog;
};

// The unit's end of a camera's I2C bus at address 0x58: every burst read
// starts with the status byte 0xB1; with nothing to say the unit answers CR.
// Register transfers fail. The bus interfaces of the tests and of the
// stand-in camera library wrap it.
class TTolvaneBusPort {
 public:
  static constexpr uint8_t kAddress = 0x58;

  explicit TTolvaneBusPort(TTolvaneUnitModel* unit) : mUnit(unit) {}
  unsigned int Write(uint8_t device, uint8_t reg, uint8_t value);
  unsigned int Read(uint8_t device, uint8_t reg, uint8_t* value);
  unsigned int BurstWrite(uint8_t device, long length, const uint8_t* data);
  unsigned int BurstRead(uint8_t device, long length, uint8_t* data);

  // A status byte other than 0xB1 in every read, and a failing bus.
  bool wrongStatusByte = false;
  bool failing = false;
  int reads = 0;
  int writes = 0;

 private:
  TTolvaneUnitModel* mUnit;
};

#endif
