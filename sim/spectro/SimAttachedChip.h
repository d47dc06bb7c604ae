// The simulated spectrograph a camera controller carries on its I2C bus: the
// control chip (device 16) with its firmware register, the input/output and
// status device (17), the port lines, two motors and the configuration
// EEPROM, either five pages at 0x68 + p (write enable at 0x6F) or one
// 1280-byte device at 0x53 whose burst reads take the memory address from
// the buffer's first two bytes (high byte first).
//
// Every transfer answers kChipSuccess, or kChipFailure for an address where
// nothing listens or while reads are made to fail.
#ifndef KELVO_SIM_SPECTRO_SIMATTACHEDCHIP_H
#define KELVO_SIM_SPECTRO_SIMATTACHEDCHIP_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace spectrosim {

constexpr unsigned int kChipSuccess = 20002;
constexpr unsigned int kChipFailure = 20080;

class SimAttachedChip {
 public:
  static constexpr int kImageSize = 1280;
  static constexpr int kPageSize = 256;

  // singleDevice: the EEPROM answers at 0x53 rather than 0x68.
  SimAttachedChip(uint8_t firmware, bool singleDevice);

  unsigned int Write(uint8_t device, uint8_t reg, uint8_t value);
  unsigned int Read(uint8_t device, uint8_t reg, uint8_t* value);
  unsigned int BurstWrite(uint8_t device, int count, const uint8_t* data);
  unsigned int BurstRead(uint8_t device, int count, uint8_t* data);
  // The controller's pulse patterns (old generation): pattern[0] names the
  // port (64 + v aperture, 128 + v grating), its bit 4 the direction.
  unsigned int StepperPattern(const uint8_t* pattern, int steps);
  // Whether anything answers at the address: the EEPROM of this model (the
  // pages or the single device), the write enable, the control chip and the
  // status device.
  bool Answers(uint8_t device) const;

  // EEPROM image, page p at p * kPageSize.
  std::array<uint8_t, kImageSize> image{};
  void PutInt(int page, int address, int32_t value);
  void PutFloat(int page, int address, float value);
  void PutText(int page, int address, const std::string& text);
  int32_t GetInt(int page, int address) const;

  uint8_t firmware;
  bool singleDevice;
  bool writeEnabled = false;
  // Switches.
  bool busyForever = false;
  bool failReads = false;
  bool failWrites = false;
  bool limitActive = false;

  // Input lines the tests set: port index 0..3 (ports 1, 2, 4, 8), bit 0..5.
  std::array<std::array<uint8_t, 6>, 4> inputs{};
  // The port the last command selected and the bytes it carried.
  int selectedPort = -1;
  std::vector<uint8_t> portBytes;
  // Registers written on device 16 (value of the last write) and their order.
  std::map<int, int> chipRegisters;
  std::vector<int> chipWrites;

  // Sensor lines of each motor from its position: line 0 is 1 from
  // position 0 on, line 1 is 1 from kSecondEdge for kSecondWidth steps. A
  // homing ends where line 1 falls again (kHome).
  static constexpr long kSecondEdge = 100;
  static constexpr long kSecondWidth = 30;
  static constexpr long kHome = kSecondEdge + kSecondWidth;
  uint8_t Sensors(int motor) const;

  // Gratings on the turret: the one in position reads 0 on port 8; each
  // rising edge of the advance line (port 4 output 0) turns to the next.
  int grating = 1;
  int gratingCount = 2;
  long advances = 0;

  // Motors: 0 grating, 1 aperture (chip numbering). The old generation's
  // port bytes step a motor once at each rising edge of the port's bit 0
  // (the step line), in the direction of its bit 4; each such step counts
  // as a move.
  struct Motor {
    long position = 0;
    bool forward = false;
    bool halve = false;
    bool stepLine = false;
    long moves = 0;
    int stopSensor = 0;  // 1..4: the move ends when that sensor changes
    std::array<int32_t, 4> block{};  // start, step, ramp, remaining
  };
  std::array<Motor, 2> motors{};

 private:
  bool EepromDevice(uint8_t device, int* page) const;
  void Start(int motor);
  uint8_t PortInputs(int port) const;
  void Advance(bool line);
  void Step(Motor& m, int motor, long steps, bool forward);
  void StepLine(uint8_t portByte);
  bool advanceLine = false;
};

}  // namespace spectrosim

#endif
