// Slits 0 and 1, driven by motors 1 and 4, homed on sensor 1 of their motor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvella.h"
#include "KelvoLocale.h"

namespace {

constexpr int kSlitMotor[2] = {CORVELLA_MOTOR_SLIT1, CORVELLA_MOTOR_SLIT2};
// Entries are four bytes apart and the slits interleave: slit 0's steps at 95, slit 1's width at
// 99, slit 1's steps at 103.
constexpr unsigned char kSlitStepsOffset[2] = {95, 103};
constexpr unsigned char kSlitWidthOffset[2] = {79, 99};
const char* const kSlitStepsKey[2] = {"CURRSLITSTEPS", "CURRSLITSTEPS2"};
const char* const kSlitWidthKey[2] = {"CURRSLIT", "CURRSLIT2"};
constexpr float kMinWidth = 10.0f;
constexpr float kMaxWidth = 2500.0f;
// Closing from wider than this always starts from home.
constexpr int kResetAboveWidth = 1500;
constexpr int kSlitBacklashSteps = 2;
constexpr float kSlitBacklashPauseMs = 250.0f;
constexpr float kSensorPauseMs = 100.0f;
constexpr int kSlitSaveAttempts = 5;

}  // namespace

// Ends every move in the forward direction to take up backlash. For d = -100 it goes back 102
// steps, pauses and comes forward 2; a forward move needs no correction.
int Corvella::slitMove(int motor, int d) {
  int result = 0;
  motorControl[motor].doubleStep = false;
  motorControl[motor].forward = d >= 0;
  if (d >= 0) {
    if (Pulse(motor, d, 0) != 0) result = 1;
  } else {
    if (Pulse(motor, -d + kSlitBacklashSteps, 0) != 0) result = 1;
    motorControl[motor].forward = true;
    data->Delay(kSlitBacklashPauseMs);
    if (Pulse(motor, kSlitBacklashSteps, 0) != 0) result = 1;
  }
  return result;
}

int Corvella::SetSlit(int slit, float width) {
  if (slit < 0 || slit > 1) return 1;
  if (!configured()) return 5;
  const int motor = kSlitMotor[slit];
  int cur = 0;
  if (GetCurrentSlitSteps(slit, &cur) != 0) return 1;
  const float stored = data->CURRSLIT[slit];
  // The fraction is cut off before comparing, so a stored 1500.9 does not count as above 1500.
  if (std::trunc(stored) > kResetAboveWidth && stored > width)
    cur = kUnknownPosition;
  if (cur == kUnknownPosition) {
    if (ResetSlit(slit, true) != 0) return 1;
    if (GetCurrentSlitSteps(slit, &cur) != 0) return 1;
  }
  // Written as a negated comparison so that a NaN width also becomes the minimum.
  if (!(width >= kMinWidth)) width = kMinWidth;
  if (width > kMaxWidth) width = kMaxWidth;
  int target = 0;
  // A curve that maps the width to no step position cannot be followed.
  if (!data->SlitStepsFor(slit, width, &target)) return 2;
  if (target == cur) return 0;
  // The configured travel is checked before anything moves, so a width beyond it leaves the slit
  // and the store alone.
  if (target > data->MAXSTEPS[motor] || target < data->MINSTEPS[motor]) return 2;
  int result = slitMove(motor, static_cast<int>(static_cast<long long>(target) - cur));
  if (SaveCurrentSlitSteps(slit, target) != 0) result = 1;
  // Must follow SaveCurrentSlitSteps, which with an EEPROM sets CURRSLIT to the width computed
  // from the steps; the width asked for replaces it here.
  data->CURRSLIT[slit] = width;
  if (data->eepromValid) {
    data->SetWriteMode();
    if (data->WriteFloat(width, data->eepromBase, kSlitWidthOffset[slit]) != 0) result = 1;
  } else if (profileWrite(kGeneral, kSlitWidthKey[slit], fileNumber("%8g", width)) != 0) {
    result = 1;
  }
  return result;
}

int Corvella::GetSlit(int slit, float* width) {
  if (slit < 0 || slit > 1) return 1;
  *width = 0;
  if (!configured()) return 5;
  if (data->eepromValid) return data->ReadFloat(width, data->eepromBase, kSlitWidthOffset[slit]) == 0 ? 0 : 1;
  const std::string text = profileText(kGeneral, kSlitWidthKey[slit], "0", 15);
  // strtod takes its decimal point from the locale, so the C locale is set before the text is
  // parsed.
  KelvoLocale locale("C");
  *width = static_cast<float>(std::strtod(text.c_str(), nullptr));
  return 0;
}

int Corvella::GetSlitFromSteps(int slit, float* width) {
  if (slit < 0 || slit > 1) return 1;
  int steps = 0;
  if (GetCurrentSlitSteps(slit, &steps) != 0) return 1;
  // With no known position the width last stored is the best answer; otherwise it is computed from
  // the steps, and a computed 0 counts as failure.
  if (steps == kUnknownPosition) return GetSlit(slit, width);
  *width = data->ConvertStepsToSlit(slit, steps);
  return *width == 0 ? 1 : 0;
}

// Finds the point where sensor 1 changes from 0 to 1 while moving forward and makes it step 0. A
// coarse pass in tens locates the change, the slit backs off behind it, and a last pass in single
// steps fixes it exactly.
int Corvella::ResetSlit(int slit, bool setToMinimum) {
  if (slit < 0 || slit > 1) return 1;
  if (!configured()) return 5;
  const int motor = kSlitMotor[slit];
  MotorControl& control = motorControl[motor];
  control.inputSelect = true;
  if (SendData(motor) != 0) return 1;
  int state = 0;
  if (ReadSensorState(1, &state, motor) != 0) return 1;
  control.doubleStep = false;
  // Every loop below gives up with 2 once it has moved the motor's whole
  // travel without the sensor changing, and with 1 when the sensor cannot
  // be read.
  const long long travel = data->MAXSTEPS[motor] > 0 ? data->MAXSTEPS[motor] : 0;
  // The sensor is read before each move, so nothing moves if the wanted level is already there.
  // The distance goes to *moved only on success.
  auto stepUntil = [&](int piece, int wanted, float pauseMs, long long* moved) -> int {
    long long distance = 0;
    for (;;) {
      if (pauseMs > 0) data->Delay(pauseMs);
      if (ReadSensorState(1, &state, motor) != 0) return 1;
      if (state == wanted) break;
      if (distance >= travel) return 2;
      Pulse(motor, piece, 0);
      if (data->WaitForMotor(motor) != 0) return 1;
      distance += piece;
    }
    if (moved) *moved = distance;
    return 0;
  };
  int r;
  if (state == 1) {
    control.forward = false;
    if ((r = stepUntil(50, 0, 0, nullptr)) != 0) return r;
  }
  long long count = 0;
  control.forward = true;
  if ((r = stepUntil(10, 1, 0, &count)) != 0) return r;
  control.forward = false;
  data->Delay(kSensorPauseMs);
  // Pulse refuses a count of 0, so the way back is skipped when there was none.
  if (count > 0) {
    Pulse(motor, static_cast<int>(count), 0);
    if (data->WaitForMotor(motor) != 0) return 1;
  }
  long long more = 0;
  if ((r = stepUntil(10, 0, kSensorPauseMs, &more)) != 0) return r;
  // The total is now how far the slit stands behind the coarse change. With 30 + 10 = 40, the next
  // move covers 25 steps at once and leaves about 15 for single steps; a total of 15 or less goes
  // straight to single steps.
  count += more;
  control.forward = true;
  if (count - 15 > 0) {
    Pulse(motor, static_cast<int>(count - 15), 0);
    if (data->WaitForMotor(motor) != 0) return 1;
  }
  if ((r = stepUntil(1, 1, kSensorPauseMs, nullptr)) != 0) return r;
  int result = SaveCurrentSlitSteps(slit, 0) != 0 ? 1 : 0;
  for (int i = 0; i < 2; ++i) {
    control.inputSelect = false;
    if (SendData(motor) != 0) return 1;
  }
  if (setToMinimum) SetSlit(slit, kMinWidth);
  return result;
}

// Writes the position and reads it back, trying up to five times until both agree. Only a mismatch
// or a failed read-back is retried; a failed write returns 1 at once.
int Corvella::SaveCurrentSlitSteps(int slit, int steps) {
  if (slit < 0 || slit > 1) return 1;
  for (int attempt = 0; attempt < kSlitSaveAttempts; ++attempt) {
    if (data->eepromValid) {
      data->SetWriteMode();
      if (data->WriteInt(steps, data->eepromBase, kSlitStepsOffset[slit]) != 0) return 1;
      data->CURRSLIT[slit] = data->ConvertStepsToSlit(slit, steps);
    } else if (data->fileValid) {
      if (profileWrite(kGeneral, kSlitStepsKey[slit], std::to_string(steps)) != 0) return 1;
    } else {
      return 1;
    }
    int back = 0;
    if (GetCurrentSlitSteps(slit, &back) == 0 && back == steps) return 0;
  }
  return 1;
}

// The EEPROM takes precedence over the file. A key missing from the file reads as step 0, while
// having no configuration gives kUnknownPosition and 1.
int Corvella::GetCurrentSlitSteps(int slit, int* steps) {
  if (slit < 0 || slit > 1) return 1;
  if (data->eepromValid) return data->ReadInt(steps, data->eepromBase, kSlitStepsOffset[slit]) == 0 ? 0 : 1;
  if (data->fileValid) {
    *steps = static_cast<int>(std::strtol(profileText(kGeneral, kSlitStepsKey[slit], "0", 10).c_str(), nullptr, 10));
    return 0;
  }
  *steps = kUnknownPosition;
  return 1;
}

int Corvella::ReadSlitCoefficients(int& s1, int& w1, int& s2, int& w2) {
  return data->ReadSlitCoefficients(s1, w1, s2, w2);
}

int Corvella::WriteSlitCoefficients(int s1, int w1, int s2, int w2) {
  return data->WriteSlitCoefficients(s1, w1, s2, w2);
}
