// The driver object: detection, loading the configuration, and the motor
// primitives every operation is built on.
#include "Corvella.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char kNameOffset = 1;
constexpr unsigned char kEepromSerialOffset = 31;
constexpr int kNameLength = 5;
constexpr int kSerialPrefixLength = 2;
constexpr int kSerialLength = 10;
// Engines reporting a lower version, 22 for example, count as older: SendData and DeviceExists use
// burst writes for them.
constexpr int kFirstNewerEngineVersion = 23;

// Presence of the devices of DeviceExists kinds 0-4: register of device 17
// and the bit that reads 0 when the device is fitted.
struct Presence {
  unsigned char reg;
  unsigned char mask;
};
// Each register is the command byte of the motor with the same number, with the input select bit
// set where it has one. The rows must stay in motor order: row 4 holds 0xA1, the byte of motor 4.
constexpr Presence kPresence[5] = {{0x01, 4}, {0x81, 2}, {0x40, 1}, {0x60, 2}, {0xA1, 2}};

}  // namespace

Corvella::Corvella(TI2CInterface* bus, bool usbControl) : data(new EECorvData(bus, usbControl)) {}

Corvella::~Corvella() = default;

bool Corvella::olderEngine() { return data->GetFPGAVersion() < kFirstNewerEngineVersion; }

// Motors 0, 1 and 4 carry inputSelect in bit 0, so motor 1 gives 0x80 or 0x81; the wheel and the
// mirror ignore it. The array is indexed before the switch, so callers check the motor number
// first.
unsigned char Corvella::commandByte(int motor) const {
  const unsigned char select = motorControl[motor].inputSelect ? 1 : 0;
  switch (motor) {
    case CORVELLA_MOTOR_WAVELENGTH:
      return select;
    case CORVELLA_MOTOR_SLIT1:
      return static_cast<unsigned char>(0x80 + select);
    case CORVELLA_MOTOR_FILTER:
      return 0x40;
    case CORVELLA_MOTOR_FLIPPER:
      return 0x60;
    default:
      return static_cast<unsigned char>(0xA0 + select);
  }
}

// ---------------------------------------------------------------------------
// Detection and configuration

bool Corvella::Detect() {
  char name[kNameLength + 1] = {};
  if (data->ReadString(name, kNameLength, data->eepromBase, kNameOffset) != 0) return false;
  name[kNameLength] = '\0';
  if (strcasecmp(name, "kelvo") != 0) return false;
  char serial[kSerialPrefixLength + 1] = {};
  if (data->ReadString(serial, kSerialPrefixLength, data->eepromBase, kEepromSerialOffset) != 0) return false;
  serial[kSerialPrefixLength] = '\0';
  return strcasecmp(serial, "VR") == 0;
}

// Makes the same two checks as Detect, but byte by byte over the bus passed in. The arrays get no
// terminator, hence the length-limited comparisons. The EEPROM address still comes from this
// object's data.
bool Corvella::QuickDetect(TI2CInterface* bus) {
  if (bus == nullptr) return false;
  unsigned char name[kNameLength];
  unsigned char serial[kSerialPrefixLength];
  for (int i = 0; i < kNameLength; ++i)
    if (bus->Read(data->eepromBase, static_cast<unsigned char>(kNameOffset + i), &name[i]) != kCorvellaBusSuccess)
      return false;
  for (int i = 0; i < kSerialPrefixLength; ++i)
    if (bus->Read(data->eepromBase, static_cast<unsigned char>(kEepromSerialOffset + i), &serial[i]) !=
        kCorvellaBusSuccess)
      return false;
  return strncasecmp(reinterpret_cast<const char*>(name), "kelvo", kNameLength) == 0 &&
         strncasecmp(reinterpret_cast<const char*>(serial), "VR", kSerialPrefixLength) == 0;
}

int Corvella::ReadSpectCfg(const char* path) {
  int result;
  if (path == nullptr) {
    result = data->ReadFromEEPROM();
    if (result == 0) data->eepromValid = true;
  } else {
    struct stat info;
    result = stat(path, &info) == 0 ? data->ReadFromFile(path) : 1;
  }
  // SendData addresses the device at controlAddress + 1, so this must be set before the loop.
  controlAddress = data->COMMADD;
  for (int motor : {0, 1, 4, 2, 3}) {
    motorControl[motor].inputSelect = false;
    if (SendData(motor) != 0) break;
  }
  return result;
}

int Corvella::Execute(int step) {
  const int result = data->Execute(step);
  // Only step 99 goes on to take the control address and clear the input selects, as ReadSpectCfg
  // does after loading. Here a motor command that fails makes the result 1.
  if (step != 99) return result;
  if (data->GetTaskError() == 0) data->eepromValid = true;
  controlAddress = data->COMMADD;
  for (int motor : {0, 1, 4, 2, 3}) {
    motorControl[motor].inputSelect = false;
    if (SendData(motor) != 0) return 1;
  }
  return 0;
}

int Corvella::QuickReadSerialNumber(char* buffer, int length) {
  if (buffer == nullptr || length < 1) return 1;
  char serial[kSerialLength + 1] = {};
  if (data->ReadString(serial, kSerialLength, data->eepromBase, kEepromSerialOffset) != 0) return 1;
  serial[kSerialLength] = '\0';
  // The text is cut to fit: a length of 5 yields four characters and the terminator.
  std::snprintf(buffer, static_cast<size_t>(length), "%s", serial);
  return 0;
}

// ---------------------------------------------------------------------------
// Motor I/O

int Corvella::SendData(int motor) {
  if (motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 1;
  const unsigned char command = commandByte(motor);
  const unsigned char io = static_cast<unsigned char>(controlAddress + 1);
  unsigned int answer;
  if (olderEngine()) {
    const unsigned char twice[2] = {command, command};
    answer = data->I2CBurstWrite(io, 2, twice);
  } else {
    answer = data->I2CWrite(io, command, 0);
  }
  return answer == kCorvellaBusSuccess ? 0 : 1;
}

int Corvella::ReadIPs(int motor) {
  if (motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 1;
  // The command goes out before the read, which uses the same byte as its register. Input bit i
  // lands in sensorBits[motor][i], so 0x05 sets entries 0 and 2 and clears the rest.
  if (SendData(motor) != 0) return 1;
  unsigned char inputs = 0;
  if (data->I2CRead(static_cast<unsigned char>(controlAddress + 1), commandByte(motor), &inputs) != kCorvellaBusSuccess)
    return 1;
  for (int i = 0; i < 6; ++i) sensorBits[motor][i] = (inputs >> i) & 1;
  return 0;
}

int Corvella::ReadSensorState(int sensor, int* state, int motor) {
  if ((sensor != 1 && sensor != 2) || motor < 0 || motor >= CORVELLA_MOTOR_COUNT || state == nullptr) return 1;
  // The select stays set after the call. A caller that wants it off clears it and sends the
  // command again, as ResetSlit does.
  motorControl[motor].inputSelect = true;
  if (ReadIPs(motor) != 0) return 1;
  *state = sensorBits[motor][sensor - 1] ? 1 : 0;
  return 0;
}

bool Corvella::DeviceExists(int kind) {
  if (kind == 5) return IsAccessoryAttached();
  if (kind < 0 || kind > 4) return false;
  const Presence& presence = kPresence[kind];
  if (olderEngine()) data->I2CBurstWrite(kCorvellaIOAddress, 1, &presence.reg);
  unsigned char value = 0;
  // The outcome of this first read is dropped; the second one alone decides.
  data->I2CRead(kCorvellaIOAddress, presence.reg, &value);
  const unsigned int answer = data->I2CRead(kCorvellaIOAddress, presence.reg, &value);
  data->Delay(10);
  // Registers 0x01, 0x81 and 0xA1 have the select bit set, so the motors that use it are sent
  // their command with it clear, whichever kind was asked for.
  for (int motor : {0, 1, 4}) {
    motorControl[motor].inputSelect = false;
    SendData(motor);
  }
  return answer == kCorvellaBusSuccess && (value & presence.mask) == 0;
}

// Direction and step mode come from motorControl, so callers set them first. A count below 1 is
// refused with 1, and waiting for the motor is left to the caller.
int Corvella::Pulse(int motor, int steps, int searchMode) {
  if (steps < 1 || motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 1;
  const bool forward = motorControl[motor].forward;
  const bool doubleStep = motorControl[motor].doubleStep;
  if (motor == CORVELLA_MOTOR_WAVELENGTH && steps >= 11 && steps <= 29) {
    // Short drive moves go in pieces of ten.
    int result = 0;
    // 27 steps become 10, 10 and 7. A piece of ten lies below the range tested above, so the
    // recursion goes one level deep.
    for (int i = 0; i < steps / 10; ++i) {
      result = Pulse(0, 10, 0);
      if (result != 0) return result;
    }
    if (steps % 10 != 0) result = Pulse(0, steps % 10, 0);
    return result;
  }
  int ramp = 0, run = 0;
  const unsigned int answer =
      data->I2CRampStepperMove(controlAddress, steps, data->MINDUM[motor], data->MAXDUM[motor], data->DELDUM[motor],
                               doubleStep, forward, motor, &ramp, &run, searchMode);
  return answer == kCorvellaBusSuccess ? 0 : 1;
}

int Corvella::Search(int stepSize, int kind, int maxTotal, int motor) {
  if (kind < 1 || kind > 4 || motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 1;
  // Kinds 1 and 2 look for sensor 1 at level 0 and 1, kinds 3 and 4 do the same for sensor 2. The
  // direction is whatever motorControl holds.
  const int sensor = kind <= 2 ? 1 : 2;
  const int level = (kind % 2 == 0) ? 1 : 0;
  if (data->WaitForMotor(motor) != 0) return 1;
  int state = 0;
  if (ReadSensorState(sensor, &state, motor) != 0) return 1;
  if (state == level) return 0;
  int distance = 0;
  if (stepSize != 1) {
    // Each piece is watched while it runs; the search gives up once a piece
    // has ended without the change and the motor's travel is used up.
    const int piece = stepSize > 0 ? stepSize : 1;
    do {
      Pulse(motor, piece, 0);
      distance += piece;
      CorvMotorWatch watch(*data, motor);
      for (;;) {
        // Polling before reading the sensor means that the level after the motor has come to rest
        // is still examined before the piece is given up.
        const int moving = watch.Poll();
        if (ReadSensorState(sensor, &state, motor) != 0) return 1;
        if (state == level) {
          data->I2CWrite(controlAddress, kStopRegister, 0);
          return 0;
        }
        if (moving == 0) break;
        if (watch.RunOut()) return 1;
      }
    } while (distance < data->MAXSTEPS[motor]);
    return 2;
  }
  for (;;) {
    if (Pulse(motor, 1, 0) != 0) return 1;
    // The limit is tested before the sensor: with maxTotal 5, the fifth step ends the search with
    // 2.
    if (++distance >= maxTotal) return 2;
    if (ReadSensorState(sensor, &state, motor) != 0) return 1;
    if (state == level) return 0;
  }
}
