// The attached spectrograph's motions: gratings, wavelength, apertures,
// sensor searches, homing of both command generations and parking.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "CameraController.h"
#include "VRMControl.h"
#include "kelvostatus.h"

namespace {

// These serve both as motor numbers and as port numbers, so SetLine, SendData and Pulse can take
// the same constant.
constexpr int kAperture = 1, kGrating = 2;
// Lines of port 4, not of a motor port.
constexpr int kStepBitAdvance = 0, kSensorEnableBit = 1;
constexpr int kLimitActive = 4;
// Stored after a limit hit, when the position is lost. It differs from the -1 that marks a move in
// progress, and NewResetWavelength exempts it from folding into one round.
constexpr int kUnknownSteps = -999999;
constexpr int kStepsRound = 260000;
constexpr int kMaxApertureMove = 580000;
constexpr int kGratingPolls = 40;
constexpr int kGratingAdvances = 4;
// In ASCII this is 99, the number a file configuration holds for the same state.
constexpr unsigned char kParked = 'c';
constexpr float kGratingPollMs = 100.0f;
constexpr float kAdvancePulseMs = 600.0f;
constexpr float kBacklashPauseMs = 100.0f;
constexpr float kParkPauseMs = 10.0f;
constexpr unsigned char kChipStatusGrating = 1, kChipStatusAperture = 33;
constexpr unsigned char kLimitClear1 = 36, kLimitClear2 = 16;
constexpr int kMoveOffSteps = 20000;

}  // namespace

// ---- Bookkeeping shared by the motions ----

int VRMControl::GetPark(bool* parked) {
  if (mp_config->fromFile != 0) {
    *parked = std::atoi(mp_config->ReadFileValue("Wavelength", "Park", "0").c_str()) == 99;
    return 0;
  }
  unsigned char flag = 0;
  if (mp_config->GetPark(&flag) != 0) return 1;
  *parked = flag == kParked;
  return 0;
}

// The wavelength is kept as its equivalent on a grating of 1200 lines, so the stored value does
// not depend on which grating is in place. The steps go first; if they can't be saved, the
// wavelength is left untouched.
int VRMControl::SaveWavelengthAndSteps(int steps, float wavelength) {
  if (SaveCurrentWaveSteps(steps) != 0) return 1;
  if (mp_config->fromFile != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%8g", static_cast<double>(wavelength));
    return mp_config->WriteFileValue("Wavelength", "Current", text);
  }
  return mp_config->SetCurrentWavelength(wavelength);
}

// A file configuration records a homed spectrograph as not parked ("0")
// and reports 1: file configurations are read, not driven.
int VRMControl::ClearPark() {
  if (mp_config->fromFile != 0) {
    mp_config->WriteFileValue("Wavelength", "Park", "0");
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    // Starts as the parked value so that only a read that really delivers 0 can end the loop with
    // success.
    unsigned char back = kParked;
    if (mp_config->SetPark(0) == 0 && mp_config->GetPark(&back) == 0 && back == 0) return 0;
  }
  return 1;
}

// Sends the line low first so that the following high is a real edge, holds it for 600 ms and
// drops it again.
int VRMControl::AdvancePulse() {
  if (SetAndSend(4, kStepBitAdvance, 0) != 0 || SetAndSend(4, kStepBitAdvance, 1) != 0) return 1;
  mp_config->Delay(kAdvancePulseMs);
  return SetAndSend(4, kStepBitAdvance, 0);
}

// ---- Gratings ----

int VRMControl::GetGrating(int* grating) {
  if (!Configured()) return kNotConfigured;
  if (grating == nullptr) return 1;
  *grating = 0;
  if (ReadIPs(8) != 0 || inputs[2][1] != 0) return 1;
  // The grating sensors are switched on just for this second read of port 8 and off again
  // afterwards.
  if (SetAndSend(4, kSensorEnableBit, 1) != 0 || ReadIPs(8) != 0) return 1;
  SetAndSend(4, kSensorEnableBit, 0);
  int found = 0, count = 0;
  // The lines are active low, and exactly one may be 0. If only inputs[3][1] is 0 the grating is
  // 2; with none or several at 0 the position is not identified and the call fails.
  for (int g = 0; g < EEPROMData::kMaxGratings; ++g)
    if (inputs[3][g] == 0) found = g + 1, ++count;
  if (count != 1) return 1;
  *grating = found;
  return 0;
}

int VRMControl::SetGrating(int grating) {
  if (!Configured()) return kNotConfigured;
  if (grating < 1 || grating > mp_config->gratings) return 2;
  // This read also refreshes inputs[2][1], which GetGrating tests without reading port 4 itself.
  if (ReadIPs(4) != 0 || inputs[2][1] != 0) return 1;
  int current = 0;
  // If no grating can be identified at the start, one advance pulse is sent before the polling
  // begins.
  if (GetGrating(&current) != 0 && AdvancePulse() != 0) return 1;
  // Each round waits for an identifiable grating, compares it and advances by one pulse if it is
  // the wrong one. After four mismatches the search gives up.
  for (int advance = 0; advance < kGratingAdvances; ++advance) {
    int polls = 0;
    while (GetGrating(&current) != 0) {
      // The count restarts in each round. The fortieth failed poll returns at once, so a round
      // waits 39 times 100 ms, about 3.9 seconds, plus the transfers.
      if (++polls == kGratingPolls) return 1;
      mp_config->Delay(kGratingPollMs);
    }
    if (current == grating) return 0;
    if (AdvancePulse() != 0) return 1;
  }
  return 1;
}

int VRMControl::ResetGrating() { return SetGrating(1) == 0 ? 0 : 1; }

// ---- Wavelength ----

int VRMControl::GetWavelengthLimits(int grating, float* minimum, float* maximum) {
  if (minimum == nullptr || maximum == nullptr) return 1;
  if (!Configured()) return kNotConfigured;
  if (grating < 1 || grating > mp_config->gratings) return 2;
  constexpr int kLimit = 100000;
  // Tries whole wavelengths upwards until the steps reach maxPosition and keeps the one before:
  // reached at 1500, the maximum is 1499. If it is never reached, 99999 stands. If 0 already
  // reaches it, the maximum is -1 and SetWavelength accepts nothing.
  int high = kLimit - 1;
  for (int wave = 0; wave < kLimit; ++wave)
    if (mp_config->ConvertWaveToSteps(static_cast<float>(wave), grating) >= mp_config->maxPosition) {
      high = wave - 1;
      break;
    }
  // Walks down from the maximum to the first wavelength at or below minPosition and keeps the one
  // above it, or 0 if there is none.
  int low = 0;
  for (int wave = high; wave > 0; --wave)
    if (mp_config->ConvertWaveToSteps(static_cast<float>(wave), grating) <= mp_config->minPosition) {
      low = wave + 1;
      break;
    }
  *minimum = static_cast<float>(low);
  *maximum = static_cast<float>(high);
  return 0;
}

int VRMControl::GetWavelength(float* wavelength) {
  if (!Configured()) return kNotConfigured;
  if (wavelength == nullptr) return 1;
  float stored = 0;
  if (mp_config->fromFile != 0)
    stored = static_cast<float>(std::strtod(mp_config->ReadFileValue("Wavelength", "Current", "0").c_str(), nullptr));
  else if (mp_config->GetCurrentWavelength(&stored) != 0)
    return 1;
  // The grating in place is needed to convert the stored 1200-line value: 500 stored means 1200 *
  // 500 / 600 = 1000 on a grating of 600 lines.
  int grating = 0;
  if (GetGrating(&grating) != 0) return 1;
  *wavelength = 1200.0f * stored / mp_config->lines[grating - 1];
  return 0;
}

int VRMControl::SetWavelength(float wavelength) {
  if (!Configured()) return kNotConfigured;
  int grating = 0;
  if (GetGrating(&grating) != 0) return 1;
  float low = 0, high = 0;
  if (GetWavelengthLimits(grating, &low, &high) != 0) return 1;
  // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
  if (!(wavelength >= low && wavelength <= high)) return 2;
  int steps = 0;
  bool parked = false;
  if (GetCurrentWaveSteps(&steps) != 0 || GetPark(&parked) != 0) return 1;
  // Steps of -1 mean that an earlier move did not finish. In that case, or when parked, the
  // distance can't be computed until homing has set the position to 0.
  if (steps == -1 || parked) {
    const int homed = ResetWavelength(0);
    if (homed == kLimitActive) return homed;
    if (homed != 0) return 1;
    steps = 0;
  }
  const int target = mp_config->ConvertWaveToSteps(wavelength, grating);
  if (target > mp_config->maxPosition || target < mp_config->minPosition) return 1;
  // Widened because the difference of two ints may not fit an int; the check below refuses what
  // Pulse could not take.
  int64_t d = static_cast<int64_t>(target) - steps;
  const bool backward = d < 0;
  if (backward) d = -d;
  if (d > std::numeric_limits<int>::max()) return 1;
  SetLine(kGrating, kDirectionBit, backward ? 0 : 1);
  SetLine(kGrating, kStepModeBit, 1);
  // For the older generation a pulse in step mode 1 covers two steps, so the distance is halved
  // and an odd remainder follows as one pulse in mode 0: from 1000 to 2001 is 500 pulses and one
  // more. The newer generation takes the full distance.
  int odd = static_cast<int>(d & 1);
  // Marks the position unknown before anything moves. If the move is cut short or a limit ends it,
  // the mark remains and the next call homes first.
  if (SaveWavelengthAndSteps(-1, -1.0f) != 0) return 1;
  if (CheckLimitSwitch() != 0) return kLimitActive;
  if (!NewGeneration()) d /= 2;
  else odd = 0;
  bool failed = Pulse(kGrating, static_cast<int>(d), false) != 0;
  if (odd != 0) {
    SetLine(kGrating, kStepModeBit, 0);
    failed |= Pulse(kGrating, 1, true) != 0;
  }
  // After a backward move the motor goes 1000 pulses further and returns by the same number. The
  // position is thus approached in the forward direction whichever way the move went, which takes
  // up the backlash.
  if (backward) {
    failed |= Pulse(kGrating, 1000, false) != 0;
    SetLine(kGrating, kDirectionBit, 1);
    mp_config->Delay(kBacklashPauseMs);
    failed |= Pulse(kGrating, 1000, false) != 0;
  }
  if (CheckLimitSwitch() != 0) return kLimitActive;
  if (SaveWavelengthAndSteps(target, mp_config->lines[grating - 1] * wavelength / 1200.0f) != 0) return 1;
  return failed ? 1 : 0;
}

// ---- Apertures ----

int VRMControl::SetAperture(int aperture) {
  if (!Configured()) return kNotConfigured;
  if (aperture < 1 || aperture > mp_config->apertures) return 2;
  if (CheckLimitSwitch() != 0) return kLimitActive;
  int current = -1;
  if (GetCurrentAperture(&current) != 0) return 1;
  // A stored aperture outside the configuration is as good as unknown.
  if (current < -1 || current > mp_config->apertures) current = -1;
  // After homing, 0 stands for the home position, from which MoveToAperture measures.
  if (current == -1) {
    const int homed = ResetAperture();
    if (homed == kLimitActive) return homed;
    if (homed != 0) return 1;
    current = 0;
  }
  // The aperture is marked unknown before the move and gets its number only after it, so a failure
  // in between makes the next call home again.
  if (SaveCurrentAperture(-1) != 0 || MoveToAperture(aperture, current) != 0 || SaveCurrentAperture(0) != 0 ||
      SaveCurrentAperture(aperture) != 0)
    return 1;
  SwitchOff(1, kEnableBit);
  SwitchOff(1, kEnableBit);
  if (CheckLimitSwitch() != 0) return kLimitActive;
  return 0;
}

int VRMControl::MoveToAperture(int aperture, int current) {
  if (aperture < 1 || aperture > mp_config->apertures || current < 0 || current > mp_config->apertures) return 2;
  // Home counts as position 0. From an aperture at 5000 to one at 3000 the distance is -2000: the
  // older generation runs 1000 pulses back, 500 further and 500 forward; the newer runs 2000, 1000
  // and 1000.
  int64_t d = static_cast<int64_t>(mp_config->aperturePosition[aperture - 1]) -
              (current == 0 ? 0 : mp_config->aperturePosition[current - 1]);
  SetLine(kAperture, kStepModeBit, 1);
  if (d == 0) return 0;
  const bool backward = d < 0;
  if (backward) {
    d = -d;
  } else if (d > kMaxApertureMove) {
    return 1;
  }
  SetLine(kAperture, kDirectionBit, backward ? 0 : 1);
  const int backlash = NewGeneration() ? 1000 : 500;
  if (!NewGeneration()) d /= 2;
  if (Pulse(kAperture, static_cast<int>(d), false) != 0) return 1;
  if (backward) {
    if (Pulse(kAperture, backlash, false) != 0) return 1;
    SetLine(kAperture, kDirectionBit, 1);
    mp_config->Delay(kBacklashPauseMs);
    if (Pulse(kAperture, backlash, false) != 0) return 1;
  }
  return 0;
}

// ---- Sensors and limits ----

int VRMControl::ReadSensorState(int index, int* state, int port) {
  if ((index != 1 && index != 2) || (port != 1 && port != 2)) return 1;
  // The enable goes out with the first read, and the values of the second read are the ones used.
  // It stays on afterwards, so the homing methods switch it off when they are done.
  SetLine(port, kEnableBit, 1);
  if (ReadIPs(port) != 0 || ReadIPs(port) != 0) return 1;
  *state = inputs[PortIndex(port)][index - 1];
  return 0;
}

// Moves in batches of count pulses in the direction already set, reading the sensor between them.
// Sensors 1 and 2 wait for the first line to become 0 or 1, sensors 3 and 4 for the second line to
// become 1 or 0. Returns 0 at once if the level is already there, and 2 when the distance is used
// up.
int VRMControl::Search(int count, int sensor, int limit, int motor) {
  if ((motor != kAperture && motor != kGrating) || sensor < 1 || sensor > 4) return 1;
  const int line = sensor <= 2 ? 1 : 2;
  int level = sensor == 1 || sensor == 4 ? 0 : 1;
  // This configuration flag inverts the aperture's first line only; its second line and the
  // grating keep their levels.
  if (motor == kAperture && mp_config->sensorFix != 0 && sensor <= 2) level = 1 - level;
  // Limits are given in steps of mode 0. In mode 1 a pulse covers two, so 4800 allows 2400 pulses,
  // or 240 batches of 10.
  if (outputs[PortIndex(motor)][kStepModeBit] != 0) limit /= 2;
  int state = 0;
  if (ReadSensorState(line, &state, motor) != 0) return 1;
  if (state == level) return 0;
  int64_t total = 0;
  for (;;) {
    if (Pulse(motor, count, true) != 0) return 1;
    total += count;
    // Tested before the sensor is read, so the batch that reaches the limit ends the search
    // without another reading. The test for a count below 1 keeps a search that can't advance from
    // looping forever.
    if (total >= limit || count < 1) return 2;
    if (ReadSensorState(line, &state, motor) != 0) return 1;
    if (state == level) return 0;
  }
}

// Lets the chip stop the motor at the sensor instead of polling between batches. Here level is the
// value the status bit has while the sensor is not yet found, the opposite sense to Search.
// Returns 0 once the bit differs, 2 or 3 for a grating limit flag, 1 for a failed transfer or
// move, and -1 if the distance ran out.
int VRMControl::NewSearch(int motor, int sensor, int distance, int minimum, int start, int halve, int direction,
                          int bit, int level, int step) {
  const int chipStatus = motor == kAperture ? kChipStatusAperture : kChipStatusGrating;
  if (!Idle(0) || !Idle(1) || SendData(motor) != 0) return 1;
  unsigned char status = 0;
  if (mp_micro->I2CRead(VRMBus::kStatusDevice, static_cast<unsigned char>(chipStatus), &status) != STATUS_SUCCESS)
    return 1;
  SetLine(motor, kStepModeBit, halve);
  SetLine(motor, kDirectionBit, direction);
  int* ramp = motor == kAperture ? &rampParameters[3] : &rampParameters[0];
  // NewPulse reads its ramp from this array, so the search values replace the normal ones for the
  // move. The early returns below leave them in place, which is why NewResetWavelength keeps a
  // copy of its own.
  ramp[0] = minimum, ramp[1] = start, ramp[2] = step;
  if (((status >> bit) & 1) != level) return 0;
  if (motor == kGrating && (status & 4) != 0) return 2;
  if (motor == kGrating && (status & 8) != 0) return 3;
  const int pulsed = NewPulse(motor, distance, sensor);
  LoadRampParameters();
  if (pulsed != 0) return 1;
  if (!Idle(0) || !Idle(1) || SendData(motor) != 0) return 1;
  if (mp_micro->I2CRead(VRMBus::kStatusDevice, static_cast<unsigned char>(chipStatus), &status) != STATUS_SUCCESS)
    return 1;
  int result = -1;
  if (((status >> bit) & 1) != level) result = 0;
  else if (motor == kGrating && (status & 4) != 0) result = 2;
  else if (motor == kGrating && (status & 8) != 0) result = 3;
  // The result is already fixed at this point. The call is made for its side effect of clearing
  // the chip and moving off an active limit.
  CheckLimitSwitch();
  return result;
}

// The older generation only reports the limit line. The newer one moves off an active limit and
// homes the grating itself, then returns 0, so a 0 can mean that the grating has been moved. A
// failed transfer gives 1, which most callers pass on as an active limit.
int VRMControl::CheckLimitSwitch() {
  if (!NewGeneration()) {
    if (ReadIPs(2) != 0) return 1;
    return inputs[1][2] != 0 ? 1 : 0;
  }
  if (!Idle(0) || !Idle(1)) return 1;
  mp_micro->I2CWrite(VRMBus::kControlChip, kLimitClear1, 0);
  mp_micro->I2CWrite(VRMBus::kControlChip, kLimitClear2, 0);
  SendData(2);
  unsigned char status = 0;
  if (mp_micro->I2CRead(VRMBus::kStatusDevice, kChipStatusGrating, &status) != STATUS_SUCCESS) return 1;
  if ((status & 12) == 0) return 0;
  // A limit still active while moving off one is not handled again.
  if (m_movingOffLimit) return 1;
  // Homing calls this method again. Without the flag, a limit that stays active would start
  // another move and another homing inside the first.
  m_movingOffLimit = true;
  // Drives away from the limit: flag 4 selects direction 0, flag 8 alone selects direction 1.
  SetLine(kGrating, kDirectionBit, (status & 4) == 0 ? 1 : 0);
  NewPulse(kGrating, kMoveOffSteps, 0);
  Idle(0);
  SaveCurrentWaveSteps(kUnknownSteps);
  ResetWavelength(1);
  m_movingOffLimit = false;
  return 0;
}

// ---- Homing ----

int VRMControl::ResetWavelength(int mode) {
  if (!Configured()) return kNotConfigured;
  if (NewGeneration()) return NewResetWavelength(mode);
  const int count = mode == 1 ? 1000 : 500;
  bool parked = false;
  if (GetPark(&parked) != 0) return 1;
  if (CheckLimitSwitch() != 0) return kLimitActive;
  // Park left the grating 4000 pulses back in direction 0, so it is first driven 6000 pulses the
  // other way, beyond where it was homed.
  if (parked) {
    SetLine(kGrating, kDirectionBit, 1);
    SetLine(kGrating, kStepModeBit, 1);
    mp_config->Delay(kParkPauseMs);
    if (Pulse(kGrating, 6000, false) != 0) return 1;
    mp_config->Delay(kParkPauseMs);
  }
  // Brings the second sensor line to a known state once per object; the flag is cleared only after
  // both searches succeed, so a failure repeats them next time.
  if (gratingSearchPending != 0) {
    SetLine(kGrating, kStepModeBit, 0);
    SetLine(kGrating, kDirectionBit, 1);
    if (Search(20, 3, 2600, kGrating) != 0) return 1;
    SetLine(kGrating, kStepModeBit, 1);
    if (Search(1, 4, 60, kGrating) != 0) return 1;
    gratingSearchPending = 0;
  }
  // The stored position is invalid from here until homing has finished; every failure below leaves
  // the -1 in place.
  if (SaveCurrentWaveSteps(-1) != 0 || SetAndSend(2, kEnableBit, 1) != 0) return 1;
  SetLine(kGrating, kDirectionBit, 0);
  SetLine(kGrating, kStepModeBit, 1);
  // Closes in by stages: back in large batches to the first edge, forward in tens to the opposite
  // edge, then in step mode 0 to the second line and finally pulse by pulse to its falling edge.
  // That last edge defines position 0, so changing a batch size there shifts the zero.
  bool failed = Search(count, 1, 260000, kGrating) != 0;
  if (!failed) {
    SetLine(kGrating, kDirectionBit, 1);
    failed = Search(10, 2, 4800, kGrating) != 0;
  }
  if (!failed) {
    SetLine(kGrating, kStepModeBit, 0);
    failed = Search(10, 3, 2600, kGrating) != 0 || Pulse(kGrating, 10, true) != 0;
  }
  if (!failed) failed = Search(1, 4, 60, kGrating) != 0;
  SwitchOff(2, kEnableBit);
  if (failed) return 1;
  if (CheckLimitSwitch() != 0) return kLimitActive;
  if (SaveWavelengthAndSteps(0, 0.0f) != 0) return 1;
  return ClearPark();
}

int VRMControl::NewResetWavelength(int mode) {
  // The table is used in groups of distance, start, minimum and step: entries 0 to 3 for sensor 1,
  // 5 to 8 for sensor 2, 9 to 12 for sensor 3 and 14 to 17 for sensor 4. Entries 4 and 13 are
  // plain pulse counts between the searches. NewSearch takes minimum before start, hence the
  // swapped indices.
  const int* P = mp_config->waveSearch;
  CheckLimitSwitch();
  bool parked = false;
  if (GetPark(&parked) != 0) return 1;
  if (parked) {
    SetLine(kGrating, kDirectionBit, 1);
    SetLine(kGrating, kStepModeBit, mode != 0);
    mp_config->Delay(kParkPauseMs);
    if (Pulse(kGrating, 6000, false) != 0) return 1;
    mp_config->Delay(kParkPauseMs);
  }
  if (SetAndSend(2, kEnableBit, 1) != 0) return 1;
  int saved[3] = {rampParameters[0], rampParameters[1], rampParameters[2]};
  auto restore = [&] {
    rampParameters[0] = saved[0], rampParameters[1] = saved[1], rampParameters[2] = saved[2];
  };
  if (gratingSearchPending != 0) {
    if (NewSearch(kGrating, 3, 2600, P[11], P[10], 0, 1, 1, 0, 1) != 0 || Pulse(kGrating, 10, false) != 0 ||
        NewSearch(kGrating, 4, 100, P[16], P[15], 0, 1, 1, 1, 1) != 0) {
      restore();
      return 1;
    }
    gratingSearchPending = 0;
  }
  int current = 0;
  if (GetCurrentWaveSteps(&current) != 0) {
    restore();
    return 1;
  }
  // Folds the position into one round of 260000 steps: 300000 becomes 40000 and -300000 becomes
  // -40000.
  if (current != kUnknownSteps) {
    while (current > kStepsRound) current -= kStepsRound;
    while (current < -kStepsRound) current += kStepsRound;
  }
  // A position less than half a round behind home, -129999 to -1401, is searched forward directly.
  // Others, and a parked grating, search in direction 0 first.
  const int quick = !parked && current >= -129999 && current < -1400 ? 1 : 0;
  bool failed = NewSearch(kGrating, 1, P[0], P[2], P[1], mode, quick, 0, 1, P[3]) != 0;
  // Coming from direction 0, the motor runs past the edge and turns, so the remaining stages
  // approach in direction 1 on either route.
  if (!failed && quick == 0) {
    failed = Pulse(kGrating, P[4] + 1000, false) != 0;
    SetLine(kGrating, kDirectionBit, 1);
  }
  // The first stage that fails skips the rest, and the normal ramp values are put back before the
  // outcome is looked at.
  failed = failed || Pulse(kGrating, P[4], false) != 0 ||
           NewSearch(kGrating, 2, P[5], P[7], P[6], mode, 1, 0, 0, P[8]) != 0 ||
           NewSearch(kGrating, 3, P[9], P[11], P[10], 0, 1, 1, 0, P[12]) != 0 ||
           Pulse(kGrating, P[13], false) != 0 ||
           NewSearch(kGrating, 4, P[14], P[16], P[15], 0, 1, 1, 1, P[17]) != 0;
  restore();
  // The chip's motor 0 is the grating; it has to be at rest before the enable is dropped and the
  // position is recorded as 0.
  if (failed || !Idle(0)) return 1;
  SwitchOff(2, kEnableBit);
  if (SaveWavelengthAndSteps(0, 0.0f) != 0) return 1;
  return ClearPark();
}

int VRMControl::ResetAperture() {
  if (!Configured()) return kNotConfigured;
  if (NewGeneration()) return NewResetAperture();
  int current = 0;
  // Read before the stored value is overwritten with -1, because the search direction below
  // depends on it.
  if (GetCurrentAperture(&current) != 0) return 1;
  if (CheckLimitSwitch() != 0) return kLimitActive;
  if (SaveCurrentAperture(-1) != 0 || SetAndSend(1, kEnableBit, 1) != 0) return 1;
  int result = 0;
  if (apertureSearchPending != 0) {
    SetLine(kAperture, kDirectionBit, 0);
    if (Search(23, 3, 2600, kAperture) != 0 || Search(1, 4, 60, kAperture) != 0) result = 1;
    else apertureSearchPending = 0;
  }
  // The upper half of the apertures starts in direction 1: with 8 apertures that is 5 and above.
  // An unknown aperture, -1, starts in direction 0.
  int direction = current > mp_config->apertures / 2 ? 1 : 0;
  if (result == 0) {
    SetLine(kAperture, kDirectionBit, direction);
    SetLine(kAperture, kStepModeBit, 1);
    result = Search(1000, 1, 90000, kAperture);
    // Only a search that ran out of distance is turned round, this time with a much longer limit.
    // In step mode 1 the limits of 90000 and 580000 are 45 and 290 batches of 1000 pulses.
    if (result == 2) {
      direction = 1 - direction;
      SetLine(kAperture, kDirectionBit, direction);
      result = Search(1000, 1, 580000, kAperture);
    }
    if (result != 0 && result != 2) result = 1;
  }
  // If the edge was met in direction 0, the motor runs 500 pulses past it and comes back, so the
  // fine searches start in direction 1 with the backlash taken up.
  if (result == 0 && direction != 1) {
    if (Pulse(kAperture, 500, false) != 0) result = 1;
    mp_config->Delay(kBacklashPauseMs);
    SetLine(kAperture, kDirectionBit, 1);
    if (result == 0 && Pulse(kAperture, 500, false) != 0) result = 1;
  }
  if (result == 0) {
    SetLine(kAperture, kDirectionBit, 1);
    SetLine(kAperture, kStepModeBit, 1);
    const int edge = Search(10, 2, 4800, kAperture);
    // Running out of distance is reported as 2 for the first line and as 3 for the second; other
    // failures become 1.
    if (edge != 0) result = edge == 2 ? 2 : 1;
  }
  if (result == 0) {
    SetLine(kAperture, kStepModeBit, 0);
    if (Pulse(kAperture, 5, true) != 0) result = 1;
  }
  if (result == 0) {
    const int second = Search(10, 3, 2600, kAperture);
    if (second != 0) result = second == 2 ? 3 : 1;
  }
  if (result == 0 && Pulse(kAperture, 5, true) != 0) result = 1;
  if (result == 0) {
    SetLine(kAperture, kStepModeBit, 0);
    const int last = Search(1, 4, 60, kAperture);
    if (last != 0) result = last == 2 ? 3 : 1;
  }
  if (result == 0 && SaveCurrentAperture(0) != 0) result = 1;
  // Reached after failures too, so the enable does not stay on. A limit found next replaces
  // whatever result the homing had.
  SwitchOff(1, kEnableBit);
  SwitchOff(1, kEnableBit);
  if (CheckLimitSwitch() != 0) return kLimitActive;
  return result;
}

int VRMControl::NewResetAperture() {
  const int* P = mp_config->apertureSearch;
  if (SaveCurrentAperture(-1) != 0 || SetAndSend(1, kEnableBit, 1) != 0) return 1;
  if (apertureSearchPending != 0) {
    if (NewSearch(kAperture, 3, P[9], P[2], P[1], 0, 0, 1, 0, P[3]) != 0 || Pulse(kAperture, P[13], false) != 0 ||
        NewSearch(kAperture, 4, P[14], P[2], P[1], 0, 0, 1, 1, P[3]) != 0)
      return 1;
    apertureSearchPending = 0;
  }
  int current = 0;
  if (GetCurrentAperture(&current) != 0) return 1;
  int direction = current > mp_config->apertures / 2 ? 1 : 0;
  // Any failure of the first attempt, not just a distance that ran out, leads to one more in the
  // opposite direction.
  if (NewSearch(kAperture, 1, P[0], P[2], P[1], 1, direction, 0, 1, P[3]) != 0) {
    direction = 1 - direction;
    if (NewSearch(kAperture, 1, P[0], P[2], P[1], 1, direction, 0, 1, P[3]) != 0) return 1;
  }
  if (direction != 1) {
    if (Pulse(kAperture, P[4], false) != 0) return 1;
    SetLine(kAperture, kDirectionBit, 1);
  }
  // The same stages and table layout as for the grating. Waiting for chip motor 1, the aperture,
  // comes last so that 0 is not saved while it still turns.
  if (Pulse(kAperture, P[4], false) != 0 || NewSearch(kAperture, 2, P[5], P[7], P[6], 1, 1, 0, 0, P[8]) != 0 ||
      NewSearch(kAperture, 3, P[9], P[11], P[10], 0, 1, 1, 0, P[12]) != 0 || Pulse(kAperture, P[13], false) != 0 ||
      NewSearch(kAperture, 4, P[14], P[16], P[15], 0, 1, 1, 1, P[17]) != 0 || !Idle(1))
    return 1;
  if (SaveCurrentAperture(0) != 0) return 1;
  SwitchOff(1, kEnableBit);
  SwitchOff(1, kEnableBit);
  return 0;
}

// Homes both motors before leaving them at defined offsets, since the offsets mean something only
// from a known position. An active limit keeps its own code on the way out; other failures become
// 1.
int VRMControl::Park() {
  if (CheckLimitSwitch() != 0) return kLimitActive;
  const int steps[3] = {ResetAperture(), 0, 0};
  if (steps[0] != 0) return steps[0] == kLimitActive ? kLimitActive : 1;
  const int grating = ResetWavelength(1);
  if (grating != 0) return grating == kLimitActive ? kLimitActive : 1;
  const int aperture = SetAperture(1);
  if (aperture != 0) return aperture == kLimitActive ? kLimitActive : 1;
  const bool fast = !NewGeneration();
  SetLine(kAperture, kDirectionBit, 1);
  SetLine(kAperture, kStepModeBit, 1);
  // The motor now stands 4000 pulses beyond aperture 1, at no aperture at all, so -1 is stored and
  // the next SetAperture homes first.
  if (Pulse(kAperture, 4000, fast) != 0 || SaveCurrentAperture(-1) != 0) return 1;
  SetLine(kGrating, kDirectionBit, 0);
  if (CheckLimitSwitch() != 0) return kLimitActive;
  SetLine(kGrating, kStepModeBit, 1);
  if (Pulse(kGrating, 4000, fast) != 0 || SaveCurrentWaveSteps(-4000) != 0) return 1;
  bool matched = false;
  // The flag is written last, once both motors are in place. It makes the next SetWavelength home
  // before it uses the stored -4000. Up to ten attempts are made, and back starts at 0 so that a
  // failed read can't pass for a match.
  for (int i = 0; i < 10 && !matched; ++i) {
    unsigned char back = 0;
    matched = mp_config->SetPark(kParked) == 0 && mp_config->GetPark(&back) == 0 && back == kParked;
  }
  if (CheckLimitSwitch() != 0) return kLimitActive;
  return matched ? 0 : 1;
}
