// Wavelength and slit conversions and the controller's stepper engine.
//
// The conversions reproduce step positions stored by other systems, so the
// precision of every stage is fixed: the arcsine and the sine in double, the
// rest of the grating equation in the x87 extended format, the slit curve in
// single precision.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "EECorvData.h"
#include "KelvoClock.h"

namespace {

// Dividing by 1200 and multiplying by the grating's line count scales the wavelength to that of a
// 1200-line grating: 500 on a 600-line grating gives x = 250.
constexpr double kGrooveReference = 1200.0;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr long double kStepsPerTurn = 480000;
constexpr long double kDegreesPerTurn = 360;
// Compared with the scaled x in ConvertWaveToSteps, not with the wavelength itself.
constexpr long double kZeroOrderThreshold = 0.0001L;
constexpr double kTwoPi = 6.283185307179586;

// Engine registers (device 16): per motor reset, step-mode, direction, load
// base, start and (older engine) count register.
struct MotorRegisters {
  // loadBase is the first of twelve consecutive registers, three for each of the four loads. On
  // the older engine count stands for a long move, count + 1 for one step and count + 2 for two.
  int reset, stepMode, direction, loadBase, start, count;
};
// Indexed by motor number. Rows 0 and 2 share their reset, load and count registers, and so do
// rows 1, 3 and 4, so loading one motor overwrites the loads of the others in its group.
constexpr MotorRegisters kMotorRegisters[CORVELLA_MOTOR_COUNT] = {
    {17, 13, 14, 1, 15, 56}, {37, 33, 34, 21, 35, 59}, {17, 18, 19, 1, 20, 56},
    {37, 38, 47, 21, 48, 59}, {37, 62, 63, 21, 49, 59}};
// Search-mode registers 1-4 per motor; 0 where the mode does not exist.
constexpr int kSearchRegisters[CORVELLA_MOTOR_COUNT][4] = {
    {66, 68, 70, 72}, {79, 80, 0, 0}, {73, 0, 0, 0}, {81, 82, 0, 0}, {83, 84, 0, 0}};
constexpr int kVersionRegister = 0;
constexpr int kFirstNewerVersion = 23;
constexpr unsigned char kStatusRegister = 195;
constexpr unsigned char kStatusRegisterUsb = 196;
constexpr float kStatusPollMs = 10.0f;

// Rounds half away from zero into an int; false when the value is not a
// finite number an int holds.
template <typename T>
bool RoundToInt(T value, int* out) {
  if (!std::isfinite(value)) return false;
  // 2.5 becomes 3 and -2.5 becomes -3; a plain cast would drop the fraction instead.
  const T rounded = value > 0 ? std::trunc(value + T(0.5)) : std::trunc(value - T(0.5));
  if (rounded < T(std::numeric_limits<int>::min()) || rounded > T(std::numeric_limits<int>::max())) return false;
  *out = static_cast<int>(rounded);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

int EECorvData::ConvertWaveToSteps(float wavelength, int grating, int port) {
  // TURRET and grating count from one, while port indexes DETOFFSET directly from zero. None of
  // them is checked here, so the caller must pass values inside the tables.
  const int t = TURRET - 1, g = grating - 1;
  const long double x = (static_cast<double>(wavelength) / kGrooveReference) * static_cast<double>(GRATLINES[t][g]);
  const long double p = WavePolynomial(x);
  // Beyond the grating's reach on either side (or no number at all).
  if (!(p <= 1 && p >= -1)) return 1;
  // Turns the sine into motor steps: p = 0.5 is 30 degrees, and 30 * 480000 / 360 gives 40000
  // steps.
  const long double angle =
      static_cast<long double>(std::asin(static_cast<double>(p))) * static_cast<long double>(kDegreesPerRadian) *
      kStepsPerTurn / kDegreesPerTurn;
  // The offsets are added in single precision and widened afterwards. Summing them in a wider type
  // could shift large positions by a step.
  const float sum = static_cast<float>(GRATSTART[t][g]) + static_cast<float>(GRATOFFSET[t][g]) +
                    static_cast<float>(DETOFFSET[port]);
  const long double base = sum;
  long double r;
  // Near zero order the position is the bare offset sum; neither the polynomial's angle nor the
  // sine correction takes part.
  if (std::fabs(x) < kZeroOrderThreshold) {
    r = base;
  } else if (versionMajor > 1) {
    // Here the correction is evaluated at the full position, offsets included, and subtracted. The
    // branch below evaluates it at the angle alone and adds it, so the two are not
    // interchangeable.
    r = (angle + base) - GetSinCorrection(angle + base);
  } else {
    r = angle + GetSinCorrection(angle);
    // The clamp comes before the offsets are added, so in this branch the position cannot fall
    // below base.
    if (r < 0) r = 0;
    r = r + base;
  }
  int steps = 0;
  return RoundToInt(r, &steps) ? steps : 1;
}

// POLY runs from the fourth-order coefficient at index 0 to the constant at index 4. The terms are
// summed from the constant upwards; a nested form would round differently.
long double EECorvData::WavePolynomial(long double x) const {
  return static_cast<long double>(POLY[4]) + static_cast<long double>(POLY[3]) * x +
         static_cast<long double>(POLY[2]) * x * x + static_cast<long double>(POLY[1]) * x * x * x +
         static_cast<long double>(POLY[0]) * x * x * x * x;
}

// SINFREQUENCY acts as a period in steps: when v grows by that amount the sine completes one
// cycle. If it is zero the result is not a number, which ConvertWaveToSteps turns into position 1
// through RoundToInt.
long double EECorvData::GetSinCorrection(long double v) {
  const long double argument =
      v * static_cast<long double>(kTwoPi) / static_cast<long double>(SINFREQUENCY) + static_cast<long double>(SINPHASE);
  return static_cast<double>(SINAMPLITUDE) * std::sin(static_cast<double>(argument));
}

// Finds the middle of the wavelengths that share one motor position. It rounds the request to
// hundredths, then walks down and up in steps of 0.01 until ConvertWaveToSteps gives a different
// position.
float EECorvData::GetActualWavelength(float wavelength, int grating, int port) {
  if (wavelength == 0.0f) return 0.0f;
  const float w0 = std::trunc(wavelength * 100.0f + 0.5f) / 100.0f;
  const int s0 = ConvertWaveToSteps(w0, grating, port);
  float lo = w0 - 0.01f;
  int probes = 0;
  while (ConvertWaveToSteps(lo, grating, port) == s0) {
    // Ends the walk where the position does not change, as beyond the grating's reach, where each
    // wavelength converts to 1. The rounded request is then the answer.
    if (++probes >= kWaveProbeLimit) return w0;
    lo -= 0.01f;
  }
  float hi = w0 + 0.01f;
  // The upward walk gets its own full allowance of probes.
  probes = 0;
  while (ConvertWaveToSteps(hi, grating, port) == s0) {
    if (++probes >= kWaveProbeLimit) return w0;
    hi += 0.01f;
  }
  // lo and hi are already the first values outside the shared position. If they stop at 499.97 and
  // 500.02, the result is (499.96 + 500.03) / 2 = 499.995.
  return ((lo - 0.01f) + (hi + 0.01f)) / 2.0f;
}

bool EECorvData::SlitStepsFor(int slit, float width, int* steps) {
  // The curve is stored with the quadratic coefficient first, then the linear one, then the
  // constant. The grouping of the sum below fixes its single-precision rounding.
  const float* c = slitCurve[slit];
  const float v = (c[2] + c[1] * width) + (c[0] * width) * width;
  return RoundToInt(v, steps);
}

// Answers 0 when the curve gives no usable int, which looks the same as a real position 0;
// SlitStepsFor tells the two apart.
int EECorvData::ConvertSlitToSteps(int slit, float width) {
  int steps = 0;
  return SlitStepsFor(slit, width, &steps) ? steps : 0;
}

// Inverts the curve of SlitStepsFor by solving c2 * w * w + c1 * w + (c0 - steps) = 0 for a
// positive width. The local names carry the power, so c2 is array element 0.
float EECorvData::ConvertStepsToSlit(int slit, int steps) {
  const float c2 = slitCurve[slit][0], c1 = slitCurve[slit][1], c0 = slitCurve[slit][2];
  const float c0s = c0 - static_cast<float>(steps);
  // Without a quadratic term the formula below would divide by zero, so the straight line is
  // inverted instead. A constant curve has no inverse and gives 0.
  if (c2 == 0.0f) {
    if (c1 == 0.0f) return 0.0f;
    return (static_cast<float>(steps) - c0) / c1;
  }
  const float discriminant = c1 * c1 - 4.0f * c2 * c0s;
  // When no real width reaches the position the root is not a number, both comparisons below fail
  // and the result is 0.
  const double root = std::sqrt(static_cast<double>(discriminant));
  // This root lies where the curve is rising, so it is preferred. With coefficients 1, 2, 0 and 8
  // steps the discriminant is 36 and the width (-2 + 6) / 2 = 2.
  const double first = (-static_cast<double>(c1) + root) / (2.0 * static_cast<double>(c2));
  if (first > 0) return static_cast<float>(first);
  const double second = (-static_cast<double>(c1) - root) / (2.0 * static_cast<double>(c2));
  if (second > 0) return static_cast<float>(second);
  return 0.0f;
}

// ---------------------------------------------------------------------------
// Stepper engine

unsigned char EECorvData::GetFPGAVersion() {
  unsigned char version = 0;
  // A failed read and the value 255 both become version 0, which callers treat as the older
  // engine.
  if (I2CRead(kCorvellaEngineAddress, kVersionRegister, &version) != kCorvellaBusSuccess) return 0;
  return version == 255 ? 0 : version;
}

// Answers 1 while the motor's group is moving, 0 when it is at rest and -1 when the status could
// not be read.
int EECorvData::EngineMoving(int motor) {
  const bool older = GetFPGAVersion() < kFirstNewerVersion;
  const unsigned char reg = older && usbControl ? kStatusRegisterUsb : kStatusRegister;
  // 28 selects bits 2 to 4 and 3 selects bits 0 and 1, so the answer covers a group of motors, not
  // a single one.
  const unsigned char mask =
      (motor == CORVELLA_MOTOR_SLIT1 || motor == CORVELLA_MOTOR_FLIPPER || motor == CORVELLA_MOTOR_SLIT2) ? 28 : 3;
  if (older) I2CBurstWrite(kCorvellaIOAddress, 1, &reg);
  unsigned char status = 0;
  const unsigned int answer = I2CRead(kCorvellaIOAddress, reg, &status);
  // Paces the polling loops, which have no pause of their own; it also runs after a failed read.
  Delay(kStatusPollMs);
  if (answer != kCorvellaBusSuccess) return -1;
  return (status & mask) != 0 ? 1 : 0;
}

// The time limit counts from construction, so create the watch when the wait begins.
CorvMotorWatch::CorvMotorWatch(EECorvData& data, int motor)
    : mData(data), mMotor(motor), mStartMs(KelvoUtility::LibraryMilliseconds()) {}

int CorvMotorWatch::Poll() {
  const int moving = mData.EngineMoving(mMotor);
  // Counts consecutive failures only; one good answer starts the count again.
  mFailedInARow = moving < 0 ? mFailedInARow + 1 : 0;
  const uint64_t elapsed = KelvoUtility::LibraryMilliseconds() - mStartMs;
  // A motor found at rest never sets the flag, even past the time limit. Once set, Poll does not
  // clear it.
  if (moving != 0 &&
      (mFailedInARow >= EECorvData::kMotorWaitFailedPolls || elapsed >= EECorvData::kMotorWaitLimitMs))
    mRunOut = true;
  return moving;
}

int EECorvData::WaitForMotor(int motor) {
  CorvMotorWatch watch(*this, motor);
  for (;;) {
    // Rest is tested before the limits, so a motor that stops on the last permitted poll still
    // counts as stopped.
    if (watch.Poll() == 0) return 0;
    if (watch.RunOut()) return 1;
  }
}

// Sends a non-negative value as three bytes, lowest first, to consecutive registers: 70000 goes
// out as 0x70, 0x11, 0x01.
void EECorvData::Upload(unsigned char address, int value, unsigned char reg) {
  const int low = value % 65536, high = value / 65536;
  I2CWrite(address, reg, static_cast<unsigned char>(low & 0xFF));
  I2CWrite(address, static_cast<unsigned char>(reg + 1), static_cast<unsigned char>((low >> 8) & 0xFF));
  I2CWrite(address, static_cast<unsigned char>(reg + 2), static_cast<unsigned char>(high & 0xFF));
}

unsigned int EECorvData::I2CRampStepperMove(unsigned char address, int steps, int minDum, int maxDum, int delDum,
                                            bool doubleStep, bool forward, int motor, int* rampCount, int* runCount,
                                            int searchMode) {
  if (GetFPGAVersion() >= kFirstNewerVersion)
    return rampMoveNewer(address, steps, minDum, maxDum, delDum, doubleStep, forward, motor, rampCount, runCount,
                         searchMode);
  return rampMoveOlder(address, steps, minDum, maxDum, delDum, doubleStep, forward, motor, rampCount, runCount,
                       searchMode);
}

namespace {

// The ramp of a move of `counts` (three or more): the start period is raised
// to a whole number of period changes above the shortest, then shortened one
// change per ramp step while the move is long enough. 64-bit arithmetic, as
// the timing values come from the configuration; the engine takes 24 bits.
void Ramp(int counts, int minDum, int64_t& maxDum, int delDum, int& ramp) {
  // Needs maxDum above minDum and a positive delDum. With 100, 1005 and 50 the remainder is 5, so
  // the start period rises to 1050, which is 100 + 19 * 50.
  const int64_t r = (maxDum - minDum) % delDum;
  if (r > 0) maxDum += delDum - r;
  ramp = 1;
  int64_t p = maxDum;
  // Half the move bounds the ramp, leaving room to slow down again: 11 counts allow at most 5 ramp
  // steps.
  while (static_cast<int64_t>(minDum) + delDum < p && (counts - 1) / 2 > ramp) {
    ++ramp;
    p -= delDum;
  }
}

int Load(int64_t value) { return static_cast<int>(value & 0xFFFFFF); }

}  // namespace

unsigned int EECorvData::rampMoveOlder(unsigned char address, int steps, int minDum, int maxDum, int delDum,
                                       bool doubleStep, bool forward, int motor, int* rampCount, int* runCount,
                                       int searchMode) {
  if (steps < 1 || motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 0;
  // The engine is loaded with the change less 3, so a smaller value would load a negative number.
  if (delDum < 3) delDum = 3;
  if (WaitForMotor(motor) != 0) return 0;
  // Double steps cover an even count, so an odd one is made up by a single step first: 7 becomes
  // one single step and then 3 double ones. The recursive call passes doubleStep as false and so
  // goes one level deep.
  if (doubleStep && steps % 2 != 0) {
    const unsigned int single =
        rampMoveOlder(address, 1, minDum, maxDum, delDum, false, forward, motor, rampCount, runCount, searchMode);
    if (WaitForMotor(motor) != 0) return 0;
    if (steps == 1) return single;
    --steps;
  }
  const MotorRegisters& regs = kMotorRegisters[motor];
  writeRegister(address, regs.reset);
  if (motor == CORVELLA_MOTOR_WAVELENGTH && searchMode >= 1 && searchMode <= 4)
    writeRegister(address, kSearchRegisters[0][searchMode - 1]);
  // Only the forward direction is written; a backward move relies on the reset just before.
  if (forward) writeRegister(address, regs.direction);
  if (doubleStep) steps /= 2;
  // The sense of this register is reversed for the wavelength motor: it is written there for
  // double steps and on the other motors for single ones.
  if (doubleStep == (motor == CORVELLA_MOTOR_WAVELENGTH)) writeRegister(address, regs.stepMode);
  int ramp = 1, run = 1;
  int64_t start = maxDum;
  int change = delDum;
  if (steps == 1) {
    writeRegister(address, regs.count + 1);
  } else if (steps == 2) {
    writeRegister(address, regs.count + 2);
  } else {
    if (minDum >= maxDum) {
      // With no room for a ramp the period stays constant: a change of 3 is loaded as 0.
      start = static_cast<int64_t>(minDum) + 3;
      change = 3;
      ramp = 1;
    } else {
      Ramp(steps, minDum, start, delDum, ramp);
    }
    // This engine's run load is one less than the steps left over: 11 steps with a ramp of 5 give
    // 0, as 5 + 5 + 0 + 1 = 11.
    run = steps - 2 * ramp - 1;
    writeRegister(address, regs.count);
  }
  if (rampCount) *rampCount = ramp;
  if (runCount) *runCount = run;
  return loadAndStart(address, motor, {Load(start), change - 3, ramp - 1, run});
}

unsigned int EECorvData::rampMoveNewer(unsigned char address, int steps, int minDum, int maxDum, int delDum,
                                       bool doubleStep, bool forward, int motor, int* rampCount, int* runCount,
                                       int searchMode) {
  if (steps < 1 || motor < 0 || motor >= CORVELLA_MOTOR_COUNT) return 0;
  // A ramp needs a positive period change; without one the engine could not
  // be loaded, so the move is refused before anything is written.
  if (minDum < maxDum && delDum <= 0) return 0;
  // The wavelength motor takes its full count in single steps here, whatever the caller asked for.
  if (motor == CORVELLA_MOTOR_WAVELENGTH) doubleStep = false;
  if (WaitForMotor(motor) != 0) return 0;
  if (doubleStep && steps % 2 != 0) {
    const unsigned int single =
        rampMoveNewer(address, 1, minDum, maxDum, delDum, false, forward, motor, rampCount, runCount, searchMode);
    if (WaitForMotor(motor) != 0) return 0;
    if (steps == 1) return single;
    --steps;
  }
  const MotorRegisters& regs = kMotorRegisters[motor];
  writeRegister(address, regs.reset);
  // A 0 in the table means the motor lacks that mode. It must not be written, because register 0
  // is the version register.
  if (searchMode >= 1 && searchMode <= 4 && kSearchRegisters[motor][searchMode - 1] != 0)
    writeRegister(address, kSearchRegisters[motor][searchMode - 1]);
  if (forward) writeRegister(address, regs.direction);
  if (doubleStep) steps /= 2;
  if (!doubleStep) writeRegister(address, regs.stepMode);
  int ramp = 0, run = 1;
  int64_t start = maxDum;
  int change = delDum;
  if (steps == 1) {
    ramp = 0;
    run = 1;
  } else if (steps == 2) {
    ramp = 1;
    run = 0;
  } else {
    if (minDum >= maxDum) {
      start = minDum;
      change = 0;
      ramp = 1;
    } else {
      Ramp(steps, minDum, start, delDum, ramp);
    }
    // The ramp counts twice, for speeding up and slowing down: 11 steps with a ramp of 5 leave a
    // run of 1. Unlike on the older engine, the loads go out unadjusted.
    run = steps - 2 * ramp;
  }
  if (rampCount) *rampCount = ramp;
  if (runCount) *runCount = run;
  return loadAndStart(address, motor, {Load(start), change, ramp, run});
}

// loads holds the start period, the period change, the ramp count and the run count, in that
// order. With base 21 they fill registers 21 to 32. The start register comes last, as it sets the
// motor going with whatever is loaded, and its write gives the result.
unsigned int EECorvData::loadAndStart(unsigned char address, int motor, const std::array<int, 4>& loads) {
  const MotorRegisters& regs = kMotorRegisters[motor];
  for (int i = 0; i < 4; ++i) Upload(address, loads[i], static_cast<unsigned char>(regs.loadBase + 3 * i));
  return I2CWrite(address, static_cast<unsigned char>(regs.start), 0);
}

void EECorvData::SetControl(TI2CInterface* newBus, bool newUsbControl) {
  // The version query and the handover command must travel over the old bus, so both come before
  // bus is replaced. Newer engines get no command, nor does a call that leaves the kind of control
  // unchanged.
  if (GetFPGAVersion() < kFirstNewerVersion) {
    if (usbControl && !newUsbControl) {
      const unsigned char command[2] = {0x00, 0xC7};
      I2CBurstWrite(kCorvellaIOAddress, 2, command);
    } else if (!usbControl && newUsbControl) {
      const unsigned char command[2] = {0x00, 0xC4};
      I2CBurstWrite(kCorvellaIOAddress, 2, command);
    }
  }
  bus = newBus;
  usbControl = newUsbControl;
}
