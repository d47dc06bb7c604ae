// Filter wheel (motor 2), flipper mirror (motor 3), shutter, accessory port
// and the focus-mirror entries, which this driver does not move.
#include <cstdio>
#include <cstring>
#include <string>

#include "Corvella.h"

namespace {

constexpr unsigned char kWheelRegister = 0x40;
constexpr unsigned char kMirrorRegister = 0x60;
// A base rather than a single register: the state of the output lines is added to it, so all three
// lines on gives 0x20 + 19 = 0x33.
constexpr unsigned char kAccessoryRegister = 0x20;
constexpr unsigned char kFilterOffset = 83;
constexpr unsigned char kEepromLabelOffset = 21;
constexpr int kLabelLength = EECorvData::kLabelSize - 1;
constexpr int kWheelPositions = 6;
constexpr int kLeaveFirstStep = 200;
constexpr float kMirrorSettleMs = 200.0f;
// Output line bits of the accessory port and the masks that clear them.
constexpr int kLineBit[3] = {1, 2, 16};
constexpr int kLineClear[3] = {30, 29, 15};

}  // namespace

// ---------------------------------------------------------------------------
// Filter wheel

int Corvella::GetNumberFilters(int* count) {
  *count = kWheelPositions;
  // The wheel is taken to have six positions whatever NOFILTS says; the label methods below are
  // the ones that also respect NOFILTS.
  return 0;
}

int Corvella::GetFilterInfo(int filter, char* text, int length) {
  // NOFILTS comes from the configuration, so the second bound keeps the label index within the
  // wheel's six positions even if that number is larger.
  if (filter < 1 || filter > data->NOFILTS || filter > kWheelPositions) return 1;
  if (text == nullptr || length < 1) return 1;
  // Two limits apply: the precision stops reading at the end of the label's array even without a
  // terminator, and length bounds what is written to the caller's buffer.
  std::snprintf(text, static_cast<size_t>(length), "%.*s", kLabelLength, data->LABEL[filter - 1]);
  return 0;
}

int Corvella::SetFilterInfo(int filter, const char* text) {
  if (filter < 1 || filter > data->NOFILTS || filter > kWheelPositions || text == nullptr) return 1;
  char* label = data->LABEL[filter - 1];
  // The label in memory changes before the EEPROM is written, so after a failed write the two can
  // differ.
  std::snprintf(label, EECorvData::kLabelSize, "%.*s", kLabelLength, text);
  // The terminator is written too, so a shorter label ends properly over a longer old one. Labels
  // start ten bytes apart: filter 1 at 21, filter 6 at 71.
  return data->WriteString(label, static_cast<int>(std::strlen(label)) + 1,
                           static_cast<unsigned char>(data->eepromBase + 3),
                           static_cast<unsigned char>(kEepromLabelOffset + 10 * (filter - 1)));
}

// Matches the wheel's sensor code against the configured code of each position. A code that
// matches none still returns 0 with *filter at 0, so callers must look at the position as well as
// the result. Should two positions share a code, the higher one is reported.
int Corvella::GetFilter(int* filter) {
  *filter = 0;
  if (data->I2CWrite(kCorvellaIOAddress, kWheelRegister, 0) != kCorvellaBusSuccess) return 1;
  unsigned char code = 0;
  // A code that could not be read is no position.
  if (data->I2CRead(kCorvellaIOAddress, kWheelRegister, &code) != kCorvellaBusSuccess) return 1;
  for (int i = 1; i <= kWheelPositions; ++i)
    if (data->FILTERSENSORBITS[i - 1] == code) *filter = i;
  return 0;
}

// Without a valid EEPROM the position comes from memory, not from the file, which is why
// storeFilter updates CURRFILT along with the file.
int Corvella::storedFilter(int* last) {
  if (data->eepromValid) return data->ReadInt(last, data->eepromBase, kFilterOffset) == 0 ? 0 : 1;
  *last = data->CURRFILT;
  return 0;
}

int Corvella::storeFilter(int filter) {
  if (data->eepromValid) {
    data->SetWriteMode();
    return data->WriteInt(filter, data->eepromBase, kFilterOffset) == 0 ? 0 : 1;
  }
  data->CURRFILT = filter;
  return profileWrite(kGeneral, "CURRFILT", std::to_string(filter));
}

// Moves the wheel forward only. It homes first when the target lies behind the stored position,
// when position 1 is wanted or when the store and the sensors disagree; then it drives the
// remaining distance and saves the position once the sensors confirm it.
int Corvella::SetFilter(int filter) {
  if (filter < 1 || filter > kWheelPositions) return 1;
  int last = 7;
  if (storedFilter(&last) != 0) return 1;
  int actual = 0;
  if (GetFilter(&actual) != 0) return 1;
  // A stored position outside the wheel is a wheel that disagrees.
  if (last < 1 || last > kWheelPositions || last > filter || filter == 1 || last != actual) {
    const int reset = ResetFilter();
    // The result of the reset is passed on, so a 2 here means that position 1 was not found within
    // the allowed distance.
    if (reset != 0) return reset;
    last = 1;
  }
  motorControl[CORVELLA_MOTOR_FILTER].forward = true;
  // FILTERDELTA holds distances from a common origin, so the move is a difference: with 0, 400 and
  // 800 for the first three positions, going from 2 to 3 takes 400 steps. The subtraction is done
  // in 64 bits so that it cannot overflow.
  const long long d = static_cast<long long>(data->FILTERDELTA[filter - 1]) - data->FILTERDELTA[last - 1];
  // A distance of 0, as after homing for filter 1, needs no pulse; the check and the save below
  // still run.
  if (d > 0 && d <= 0x7FFFFFFF) Pulse(CORVELLA_MOTOR_FILTER, static_cast<int>(d), 0);
  if (data->WaitForMotor(CORVELLA_MOTOR_FILTER) != 0) return 1;
  int now = 0;
  // The store is written only after this check, so a wheel that stopped elsewhere does not get
  // recorded as having arrived.
  if (GetFilter(&now) != 0 || now != filter) return 1;
  return storeFilter(filter);
}

// Homes the wheel in three stages: leave position 1 if it is already there, turn until its code
// appears, then stop and add the reset offset. Leaving first makes the code appear from the same
// side on each homing.
int Corvella::ResetFilter() {
  const int motor = CORVELLA_MOTOR_FILTER;
  MotorControl& control = motorControl[motor];
  int f = 0;
  if (GetFilter(&f) != 0) return 1;
  long long moved = 0;
  while (f == 1) {
    // Limits the attempts to leave: with MAXSTEPS at 1000, five pushes of 200 are made before
    // giving up with 2.
    if (moved >= data->MAXSTEPS[motor]) return 2;
    control.forward = true;
    Pulse(motor, kLeaveFirstStep, 0);
    moved += kLeaveFirstStep;
    if (data->WaitForMotor(motor) != 0) return 1;
    if (GetFilter(&f) != 0) return 1;
  }
  control.forward = true;
  // Two times MAXSTEPS is computed in 64 bits, and a result that does not fit an int is not sent.
  const long long turn = 2LL * data->MAXSTEPS[motor];
  if (turn > 0 && turn <= 0x7FFFFFFF) Pulse(motor, static_cast<int>(turn), 0);
  // Watch the wheel while it turns; a turn that ends without position 1
  // ran out of distance.
  CorvMotorWatch watch(*data, motor);
  for (;;) {
    // The motor is polled before the sensors are read, so position 1 is still recognised if the
    // wheel comes to rest on it.
    const int moving = watch.Poll();
    if (GetFilter(&f) != 0) return 1;
    if (f == 1) break;
    if (moving == 0) return 2;
    if (watch.RunOut()) return 1;
  }
  // The turn is normally longer than needed, so it has to be cut short here before the offset move
  // is started.
  data->I2CWrite(kCorvellaEngineAddress, kStopRegister, 0);
  control.forward = true;
  Pulse(motor, data->FILTERRESETOFFSET, 0);
  if (data->WaitForMotor(motor) != 0) return 1;
  return storeFilter(1);
}

// ---------------------------------------------------------------------------
// Flipper mirror

int Corvella::GetMirrorPosition(bool& position) {
  // Without a flipper the light is reported as going to port 0, with success, so callers need no
  // separate case.
  if (!DeviceExists(CORVELLA_MOTOR_FLIPPER)) {
    position = true;
    return 0;
  }
  // Older engines are sent the register number in a burst before the read, as in DeviceExists.
  if (olderEngine() && data->I2CBurstWrite(kCorvellaIOAddress, 1, &kMirrorRegister) != kCorvellaBusSuccess) return 1;
  unsigned char value = 0;
  if (data->I2CRead(kCorvellaIOAddress, kMirrorRegister, &value) != kCorvellaBusSuccess) return 1;
  // Bit 0 gives the position, low meaning port 0. Bit 1 of the same register is the presence bit
  // DeviceExists tests.
  position = (value & 1) == 0;
  return 0;
}

int Corvella::SetMirrorPosition(bool position) {
  bool now = true;
  const int read = GetMirrorPosition(now);
  if (read != 0) return read;
  if (now == position) return 0;
  MotorControl& control = motorControl[CORVELLA_MOTOR_FLIPPER];
  control.doubleStep = false;
  control.forward = position;
  // The mirror is driven over its whole travel in the chosen direction; there are no positions in
  // between.
  if (Pulse(CORVELLA_MOTOR_FLIPPER, data->MAXSTEPS[CORVELLA_MOTOR_FLIPPER], 0) != 0) return 1;
  if (data->WaitForMotor(CORVELLA_MOTOR_FLIPPER) != 0) return 1;
  data->Delay(kMirrorSettleMs);
  const int newPort = position ? 0 : 1;
  // The ports have their own detector offsets, so the wavelength drive is corrected by the
  // difference. With offsets 100 for port 0 and 130 for port 1, switching to port 0 passes -30 and
  // switching back passes 30.
  WaveStepShift(static_cast<int>(static_cast<long long>(data->DETOFFSET[newPort]) - data->DETOFFSET[1 - newPort]));
  return 0;
}

int Corvella::ResetMirror() {
  bool now = true;
  const int read = GetMirrorPosition(now);
  if (read != 0) return read;
  // Port 0 is the home position; a unit without a flipper also ends here, since it reports true.
  if (now) return 0;
  const int set = SetMirrorPosition(true);
  if (set != 0) return set;
  if (data->WaitForMotor(CORVELLA_MOTOR_FLIPPER) != 0) return 1;
  data->Delay(kMirrorSettleMs);
  return 0;
}

int Corvella::GetPortCCDLimits(bool port, float& low, float& high, bool& flag) {
  low = port ? 180.0f : 0.0f;
  high = port ? 1000.0f : 2000.0f;
  flag = port;
  return 0;
}

// ---------------------------------------------------------------------------
// Shutter

int Corvella::SetShutter(int mode) {
  // The register chosen carries the request and the value written is 0. Mode 1 selects 64, every
  // other mode 65.
  const unsigned char reg = mode == 1 ? 64 : 65;
  return data->I2CWrite(controlAddress, reg, 0) == kCorvellaBusSuccess ? 0 : 1;
}

int Corvella::GetShutterValues(int* type, int* mode, int* backgroundMode, int* acquisitionMode, float* closeTime,
                               float* openTime, float* frequencyLimit) {
  *type = data->SHUTTERTYPE;
  *mode = data->SHUTTERMODE;
  *backgroundMode = data->SHUTTERCUSTOMBGMODE;
  *acquisitionMode = data->SHUTTERCUSTOMAQMODE;
  *closeTime = data->SHUTTERCLOSETIME / 1000.0f;
  *openTime = data->SHUTTEROPENTIME / 1000.0f;
  *frequencyLimit = data->SHUTTERFREQLIMIT;
  return 0;
}

// Times are given in units a thousand times larger than those stored, the reverse of
// GetShutterValues: 0.05 is kept as 50. The values in memory change first, so they stay changed
// even when saving them fails.
int Corvella::SaveShutterValues(int type, int mode, int backgroundMode, int acquisitionMode, float closeTime,
                                float openTime, float frequencyLimit) {
  data->SHUTTERTYPE = static_cast<signed char>(type);
  data->SHUTTERMODE = static_cast<signed char>(mode);
  data->SHUTTERCUSTOMBGMODE = static_cast<signed char>(backgroundMode);
  data->SHUTTERCUSTOMAQMODE = static_cast<signed char>(acquisitionMode);
  data->SHUTTERCLOSETIME = closeTime * 1000.0f;
  data->SHUTTEROPENTIME = openTime * 1000.0f;
  data->SHUTTERFREQLIMIT = frequencyLimit;
  if (data->eepromValid) {
    data->SetWriteMode();
    const unsigned char page = static_cast<unsigned char>(data->eepromBase + 4);
    // The three floats take four bytes each from 130 to 141, between the two pairs of single
    // bytes. The first write that fails ends the chain, and those before it remain in the EEPROM.
    if (data->WriteByte(static_cast<unsigned char>(data->SHUTTERMODE), page, 128) != 0 ||
        data->WriteByte(static_cast<unsigned char>(data->SHUTTERTYPE), page, 129) != 0 ||
        data->WriteByte(static_cast<unsigned char>(data->SHUTTERCUSTOMBGMODE), page, 142) != 0 ||
        data->WriteByte(static_cast<unsigned char>(data->SHUTTERCUSTOMAQMODE), page, 143) != 0 ||
        data->WriteFloat(data->SHUTTEROPENTIME, page, 130) != 0 ||
        data->WriteFloat(data->SHUTTERCLOSETIME, page, 134) != 0 ||
        data->WriteFloat(data->SHUTTERFREQLIMIT, page, 138) != 0)
      return 1;
    return 0;
  }
  if (!data->fileValid) return 1;
  // The texts are built from the stored fields rather than the arguments, so the file gets the
  // same narrowed and scaled values that memory holds.
  const struct {
    const char* key;
    std::string value;
  } keys[] = {{"SHUTTERMODE", std::to_string(data->SHUTTERMODE)},
              {"SHUTTERTYPE", std::to_string(data->SHUTTERTYPE)},
              {"SHUTTERCUSTOMBGMODE", std::to_string(data->SHUTTERCUSTOMBGMODE)},
              {"SHUTTERCUSTOMAQMODE", std::to_string(data->SHUTTERCUSTOMAQMODE)},
              {"SHUTTEROPENTIME", fileNumber("%g", data->SHUTTEROPENTIME)},
              {"SHUTTERCLOSETIME", fileNumber("%g", data->SHUTTERCLOSETIME)},
              {"SHUTTERFREQLIMIT", fileNumber("%g", data->SHUTTERFREQLIMIT)}};
  for (const auto& key : keys)
    if (profileWrite(kShutter, key.key, key.value) != 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Accessory port

int Corvella::SetAccessoryState(int line, bool on) {
  if (line < 0 || line > 2) return 1;
  // The new state is worked out apart from accessoryState, which changes only after the bus has
  // accepted it, so a failed write leaves the record as it was.
  const int state = on ? (accessoryState | kLineBit[line]) : (accessoryState & kLineClear[line]);
  const unsigned char reg = static_cast<unsigned char>(kAccessoryRegister + state);
  const unsigned int answer = olderEngine() ? data->I2CBurstWrite(kCorvellaIOAddress, 1, &reg)
                                            : data->I2CWrite(kCorvellaIOAddress, reg, 0);
  if (answer != kCorvellaBusSuccess) return 1;
  accessoryState = state;
  return 0;
}

int Corvella::GetAccessoryState(int line, bool& on) {
  if (line < 0 || line > 3) return 1;
  if (line < 3) {
    on = (accessoryState & kLineBit[line]) != 0;
    return 0;
  }
  unsigned char inputs = 0;
  // The register includes the current output state, matching the one SetAccessoryState last wrote.
  if (data->I2CRead(kCorvellaIOAddress, static_cast<unsigned char>(kAccessoryRegister + accessoryState), &inputs) !=
      kCorvellaBusSuccess)
    return 1;
  on = (inputs & 4) != 0;
  return 0;
}

bool Corvella::IsAccessoryAttached() {
  unsigned char inputs = 0;
  if (data->I2CRead(kCorvellaIOAddress, static_cast<unsigned char>(kAccessoryRegister + accessoryState), &inputs) !=
      kCorvellaBusSuccess)
    return false;
  // The line is low when an accessory is attached. A failed read counts as nothing attached.
  return (inputs & 8) == 0;
}

// ---------------------------------------------------------------------------
// Focus mirror, tilt and iris

int Corvella::SetMirrorFocus(int) { return 0; }
// The assignment yields 0, so one expression clears *value and gives the success result. The
// pointer must not be null; the other getters below work the same way.
int Corvella::GetMirrorFocus(int* value) { return *value = 0; }
int Corvella::GetFocusMirrorMaxSteps(int* value) { return *value = 0; }
int Corvella::ResetFocusMirror() { return 0; }
int Corvella::FocusMirrorAutoFocus() { return 0; }
int Corvella::FocusMirrorCancelAutoFocus() { return 0; }
int Corvella::SetFocusMirrorTilt(int) { return 0; }
int Corvella::GetFocusMirrorTilt(int* value) { return *value = 0; }
int Corvella::GetFocusMirrorTiltMaxSteps(int* value) { return *value = 0; }
int Corvella::SetFocusMirrorTiltOffset(int) { return 0; }
int Corvella::SetFocusMirrorTiltOffset(int, int, int) { return 0; }
int Corvella::GetFocusMirrorTiltOffset(int* value) { return *value = 0; }
int Corvella::GetFocusMirrorTiltOffset(int, int, int* value) { return *value = 0; }
int Corvella::SetIris(int) { return 0; }
int Corvella::GetIris(int* value) { return *value = 0; }
int Corvella::ResetIris() { return 0; }
