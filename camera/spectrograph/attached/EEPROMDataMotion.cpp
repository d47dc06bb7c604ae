// The attached spectrograph's control chip: firmware version, busy status
// and the ramped moves of its two generations.
#include <cstdlib>

#include "CameraController.h"
#include "EEPROMData.h"
#include "KelvoClock.h"
#include "kelvostatus.h"

namespace {

// Turns a requested number of motor steps into a start delay, a delay step, a ramp length and a
// steady remainder, and writes them to the motor's registers. A move waits until the motor reports
// idle, checks the limit switches for motor 0, works out the ramp, uploads it and writes the start
// register last. The firmware version picks one of two register conventions and also decides how
// the busy status is asked for. Neither move routine waits for the last move it starts, so a
// caller that needs its end calls WaitIdle.
constexpr float kStatusPollMs = 10.0f;
constexpr unsigned char kLimitRegister = 1;
constexpr unsigned char kLimitClearRegister = 16;
// The chip's idle single-step ramp value of the first generation.
constexpr int kSingleStepRamp = 0xFFFFF1;

// block is the first of twelve registers that take four 3-byte values, so motor 1 uses 21 to 32.
struct MotorRegisters {
  int clear, halve, direction, block, start;
};
// Indexed by the motor number, which is why both move routines first reject anything outside 0..4.
// Motors 0 and 2 share block 1, and motors 1, 3 and 4 share block 21.
constexpr MotorRegisters kMotor[5] = {
    {17, 13, 14, 1, 15}, {37, 33, 34, 21, 35}, {17, 18, 19, 1, 20}, {37, 38, 47, 21, 48}, {37, 62, 63, 21, 49}};

// Apart from the first generation's single step, a move of n steps splits into n = 2 * ramp +
// remaining.
struct Ramp {
  int64_t start, step, ramp, remaining;
};

// Rounds start up to minimum plus a multiple of step, then lengthens the
// ramp while the delay can still fall by a step and the move has room for
// both slopes.
void BuildRamp(Ramp& r, int64_t minimum) {
  const int64_t limitStart = r.start;
  if (r.step > 0) {
    // With start 1000, minimum 400 and step 250, over is 100 and start becomes 1150, from which
    // three steps of 250 land exactly on 400.
    const int64_t over = (r.start - minimum) % r.step;
    if (over != 0) r.start += r.step - over;
  }
  int64_t limit = limitStart;
  // Counts down from the unrounded start: 1000, 750, 500 gives ramp 3 in the same example if the
  // move is long enough. The second condition keeps 2 * ramp below the step count, so at least one
  // steady step remains; 6 steps give ramp 2 and remainder 2.
  while (r.step + minimum < limit && (r.remaining - 1) / 2 > r.ramp) {
    ++r.ramp;
    limit -= r.step;
  }
  r.remaining -= 2 * r.ramp;
}

}  // namespace

int EEPROMData::GetFPGAVersion() {
  // Written as a negation so that a NaN version also yields 0, without any transfer.
  if (!(structureVersion > 3.0f)) return 0;
  unsigned char version = 0;
  if (Read(VRMBus::kControlChip, VRMBus::kFirmwareRegister, &version) != STATUS_SUCCESS || version > 254) return 0;
  return version;
}

int EEPROMData::EngineMoving(int motor) {
  const int firmware = GetFPGAVersion();
  // Older firmware is first sent the number of the busy register, then read.
  if (firmware < 2) {
    const unsigned char request = VRMBus::kBusyRegister;
    BurstWrite(VRMBus::kStatusDevice, 1, &request);
  }
  unsigned char status = 0;
  const unsigned int answer = Read(VRMBus::kStatusDevice, VRMBus::kBusyRegister, &status);
  // Paces the polling loop in WaitIdle, and runs after a failed read too.
  Delay(kStatusPollMs);
  if (answer != STATUS_SUCCESS) return -1;
  const bool apertureLike = motor == 1 || motor == 3 || motor == 4;
  // A status of 16 means moving for motor 1 on firmware 1 (mask 28), but idle on firmware 2 (mask
  // 2).
  const unsigned char mask = apertureLike ? (firmware < 2 ? 28 : 2) : 1;
  return (status & mask) != 0 ? 1 : 0;
}

int EEPROMData::WaitIdle(int motor) {
  const uint64_t startMs = KelvoUtility::LibraryMilliseconds();
  int failedInARow = 0;
  for (;;) {
    const int moving = EngineMoving(motor);
    if (moving == 0) return 0;
    // One readable answer resets the count, so only an unbroken run of failures ends the wait
    // early.
    failedInARow = moving < 0 ? failedInARow + 1 : 0;
    if (failedInARow >= kBusyWaitFailedPolls || KelvoUtility::LibraryMilliseconds() - startMs >= kBusyWaitLimitMs)
      return 1;
  }
}

void EEPROMData::Upload(unsigned char device, int64_t value, unsigned char reg) {
  // Splits the value into three bytes, lowest first: 70000 goes out as 112, 17, 1.
  const int64_t low = value % 256, word = value % 65536;
  Write(device, reg, static_cast<unsigned char>(low));
  Write(device, static_cast<unsigned char>(reg + 1), static_cast<unsigned char>((word - low) / 256));
  Write(device, static_cast<unsigned char>(reg + 2), static_cast<unsigned char>((value - word) / 65536));
}

bool EEPROMData::LimitRefuses(unsigned char device, bool direction) {
  unsigned char limits = 0;
  Read(VRMBus::kStatusDevice, kLimitRegister, &limits);
  const bool limitA = (limits & 4) != 0, limitB = (limits & 8) != 0;
  WriteRegister(device, kLimitClearRegister);
  // At limit B only a forward move may start, at limit A only a backward one.
  return limitB ? !direction : (limitA && direction);
}

unsigned int EEPROMData::I2CRampStepperMove(unsigned char device, int64_t steps, int64_t minimum, int64_t start,
                                            int64_t step, bool halve, bool direction, int motor, int* ramp,
                                            int* rest, int stop) {
  if (GetFPGAVersion() > 1)
    return i2CRampStepperMoveFPGA2(device, steps, minimum, start, step, halve, direction, motor, ramp, rest, stop);
  return i2CRampStepperMovePreFPGA2(device, steps, minimum, start, step, halve, direction, motor, ramp, rest, stop);
}

unsigned int EEPROMData::i2CRampStepperMovePreFPGA2(unsigned char device, int64_t steps, int64_t minimum,
                                                    int64_t start, int64_t step, bool halve, bool direction,
                                                    int motor, int* ramp, int* rest, int stop) {
  if (steps < 1 || motor < 0 || motor > 4) return 0;
  // The upload below sends step - 3, which must not become negative.
  if (step < 3) step = 3;
  if (WaitIdle(motor) != 0) return 1;
  if (motor == 0 && LimitRefuses(device, direction)) return STATUS_GATE_TIMING_ERROR;
  // Half of an odd count is not whole, so one step is made on its own first: 7 steps become a
  // single step and then a halved move of 3.
  if (halve && (steps & 1) != 0) {
    const unsigned int single =
        i2CRampStepperMovePreFPGA2(device, 1, minimum, start, step, false, direction, motor, ramp, rest, stop);
    if (WaitIdle(motor) != 0) return 1;
    if (steps == 1) return single;
    --steps;
  }
  const MotorRegisters& m = kMotor[motor];
  WriteRegister(device, m.clear);
  if (motor == 0 && stop >= 1 && stop <= 4) WriteRegister(VRMBus::kControlChip, 64 + 2 * stop);
  if (direction) WriteRegister(device, m.direction);
  if (halve) steps /= 2;
  if (motor == 1 && stop >= 1 && stop <= 4) WriteRegister(VRMBus::kControlChip, 65 + 2 * stop);
  if (halve) WriteRegister(device, m.halve);

  Ramp r{start, step, 1, steps};
  if (r.remaining == 1) {
    r = Ramp{0, 3, kSingleStepRamp, 0};
  } else if (r.remaining == 2) {
    r.remaining = 0, r.ramp = 1, r.step = 3;
  } else if (minimum >= start) {
    r.start = minimum + 3, r.step = 3;
    r.remaining -= 2 * r.ramp;
  } else {
    BuildRamp(r, minimum);
  }
  if (ramp != nullptr) *ramp = static_cast<int>(r.ramp);
  if (rest != nullptr) *rest = static_cast<int>(r.remaining);
  Upload(device, r.start, static_cast<unsigned char>(m.block));
  Upload(device, r.step - 3, static_cast<unsigned char>(m.block + 3));
  // This generation takes the step less 3 and the ramp less 1, unlike the second one, which gets
  // both unchanged.
  Upload(device, r.ramp - 1, static_cast<unsigned char>(m.block + 6));
  Upload(device, r.remaining, static_cast<unsigned char>(m.block + 9));
  return Write(device, static_cast<unsigned char>(m.start), 0);
}

unsigned int EEPROMData::i2CRampStepperMoveFPGA2(unsigned char device, int64_t steps, int64_t minimum,
                                                 int64_t start, int64_t step, bool halve, bool direction, int motor,
                                                 int* ramp, int* rest, int stop) {
  (void)halve;  // the second generation steps whole steps only
  if (steps < 1 || motor < 0 || motor > 4) return 0;
  if (WaitIdle(motor) != 0) return 1;
  if (motor == 0 && LimitRefuses(device, direction)) return STATUS_GATE_TIMING_ERROR;
  const MotorRegisters& m = kMotor[motor];
  WriteRegister(device, m.clear);
  if (stop >= 1 && stop <= 4) {
    if (motor == 0) WriteRegister(VRMBus::kControlChip, 64 + 2 * stop);
    if (motor == 1) WriteRegister(VRMBus::kControlChip, 65 + 2 * stop);
  }
  Ramp r{start, step, 1, steps};
  if (r.remaining == 1) {
    r.ramp = 0, r.remaining = 1;
  } else if (r.remaining == 2) {
    r.remaining = 0, r.ramp = 1;
  } else if (minimum >= start) {
    // No room to speed up: the move runs at the minimum delay throughout, with a delay step of 0
    // and a ramp of 1.
    r.start = minimum, r.step = 0;
    r.remaining -= 2 * r.ramp;
  } else {
    BuildRamp(r, minimum);
  }
  if (ramp != nullptr) *ramp = static_cast<int>(r.ramp);
  if (rest != nullptr) *rest = static_cast<int>(r.remaining);
  Upload(device, r.start, static_cast<unsigned char>(m.block));
  Upload(device, r.step, static_cast<unsigned char>(m.block + 3));
  Upload(device, r.ramp, static_cast<unsigned char>(m.block + 6));
  Upload(device, r.remaining, static_cast<unsigned char>(m.block + 9));
  WriteRegister(device, m.halve);
  if (direction) WriteRegister(device, m.direction);
  // Must come last, once the ramp values and the direction are in place.
  return Write(device, static_cast<unsigned char>(m.start), 0);
}
