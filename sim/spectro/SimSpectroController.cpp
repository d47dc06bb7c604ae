/*
 * Writes to the engine address set up and start five motors, and reads at the input/output address
 * report where they are. Direction, step mode and search settings are gathered per channel, then
 * start copies them into the motor and records the move. The motor steps when a status register is
 * read, a limited number of steps per read, so a caller has to keep polling for a move to finish.
 * Sensor reads are computed from the positions those polls leave behind.
 */
#include "SimSpectroController.h"

#include <algorithm>
#include <cstdlib>

namespace spectrosim {

namespace {

struct Registers {
  int reset, stepMode, direction, loadBase, start;
};
// Motors 0 and 2 share the reset and load registers of channel 0, and motors 1, 3 and 4 those of
// channel 1; step mode, direction and start are separate for each motor.
constexpr Registers kRegisters[5] = {
    {17, 13, 14, 1, 15}, {37, 33, 34, 21, 35}, {17, 18, 19, 1, 20}, {37, 38, 47, 21, 48}, {37, 62, 63, 21, 49}};
constexpr int kSearchRegisters[5][4] = {{66, 68, 70, 72}, {79, 80, 0, 0}, {73, 0, 0, 0}, {81, 82, 0, 0}, {83, 84, 0, 0}};
constexpr int kChannelOf[5] = {0, 1, 0, 1, 1};
constexpr int kCountRegister[2] = {56, 59};
constexpr uint8_t kStop = 16;
constexpr uint8_t kStatus = 195, kStatusUsb = 196;
// Status bits of the motors: channel A in the low two, channel B above.
constexpr uint8_t kStatusBit[5] = {1, 4, 2, 8, 16};

long Wrap(long value, long turn) {
  long r = value % turn;
  return r < 0 ? r + turn : r;
}

}  // namespace

class SimSpectroController::Engine : public SimSpectroDevice {
 public:
  explicit Engine(SimSpectroController& c) : mC(c) {}
  unsigned int Write(uint8_t reg, uint8_t value) override {
    // The register number is the command, except for the count loads.
    for (int ch = 0; ch < 2; ++ch) {
      const int base = ch == 0 ? 1 : 21;
      if (reg >= base && reg < base + 12) {
        mC.mChannels[static_cast<std::size_t>(ch)].loads[static_cast<std::size_t>(reg - base)] = value;
        return kCorvellaBusSuccess;
      }
    }
    return mC.engineWrite(reg);
  }
  unsigned int Read(uint8_t reg, uint8_t* value) override {
    *value = reg == 0 ? mC.mVersion : 0;
    return kCorvellaBusSuccess;
  }

 private:
  SimSpectroController& mC;
};

class SimSpectroController::InputOutput : public SimSpectroDevice {
 public:
  explicit InputOutput(SimSpectroController& c) : mC(c) {}
  unsigned int Write(uint8_t reg, uint8_t) override { return mC.ioWrite(reg); }
  unsigned int Read(uint8_t reg, uint8_t* value) override { return mC.ioRead(reg, value); }
  // Older engines: a register number as one byte, a command byte twice.
  unsigned int BurstWrite(long count, const uint8_t* data) override {
    if (count == 1) return mC.ioWrite(data[0]);
    if (count == 2) return kCorvellaBusSuccess;
    return kNoDevice;
  }

 private:
  SimSpectroController& mC;
};

SimSpectroController::SimSpectroController(SimSpectroBus& bus, uint8_t version)
    : mBus(bus), mEngine(new Engine(*this)), mIO(new InputOutput(*this)), mVersion(version) {
  mMotors[0].position = 100000;
  mMotors[1].position = 300;
  mMotors[2].position = 800;
  mMotors[3].position = kFlipperTravel;
  mMotors[4].position = 300;
  mBus.Attach(kCorvellaEngineAddress, mEngine.get());
  mBus.Attach(kCorvellaIOAddress, mIO.get());
}

// The bus holds plain pointers to the two devices, so it must outlive the controller and let go of
// them here.
SimSpectroController::~SimSpectroController() {
  mBus.Detach(kCorvellaEngineAddress);
  mBus.Detach(kCorvellaIOAddress);
}

void SimSpectroController::SetFilterCodes(const std::array<uint8_t, 6>& codes, const std::array<int, 6>& deltas) {
  mCodes = codes;
  mDeltas = deltas;
}

bool SimSpectroController::Moving(int motor) const {
  const Motor& m = mMotors[static_cast<std::size_t>(motor)];
  return m.remaining > 0 || m.busyPolls > 0;
}

long SimSpectroController::load(const Channel& c, int index) const {
  const std::size_t at = static_cast<std::size_t>(index) * 3;
  return static_cast<long>(c.loads[at]) | static_cast<long>(c.loads[at + 1]) << 8 |
         static_cast<long>(c.loads[at + 2]) << 16;
}

unsigned int SimSpectroController::engineWrite(uint8_t reg) {
  if (reg == kStop) {
    // A stopped motor keeps its busy polls, so the status may stay busy for a few reads more.
    for (Motor& m : mMotors) m.remaining = 0;
    return kCorvellaBusSuccess;
  }
  if (reg == 64 || reg == 65) {
    mShutter = reg;
    return kCorvellaBusSuccess;
  }
  for (int ch = 0; ch < 2; ++ch) {
    Channel& c = mChannels[static_cast<std::size_t>(ch)];
    if (reg >= kCountRegister[ch] && reg <= kCountRegister[ch] + 2) {
      c.countKind = reg - kCountRegister[ch] + 1;
      return kCorvellaBusSuccess;
    }
  }
  for (int motor = 0; motor < 5; ++motor) {
    const Registers& r = kRegisters[motor];
    Channel& c = mChannels[static_cast<std::size_t>(kChannelOf[motor])];
    if (reg == r.reset) {
      // A reset clears the settings of the whole channel, so it must come before those of the next
      // move. The loaded counts stay, and a running move goes on with the settings start copied.
      for (int m = 0; m < 5; ++m) {
        c.direction[m] = false;
        c.stepMode[m] = false;
        c.searchMode[m] = 0;
      }
      c.countKind = 0;
      return kCorvellaBusSuccess;
    }
    if (reg == r.stepMode) {
      c.stepMode[motor] = true;
      return kCorvellaBusSuccess;
    }
    if (reg == r.direction) {
      c.direction[motor] = true;
      return kCorvellaBusSuccess;
    }
    if (reg == r.start) {
      start(motor);
      return kCorvellaBusSuccess;
    }
    for (int mode = 0; mode < 4; ++mode)
      if (kSearchRegisters[motor][mode] == reg) {
        c.searchMode[motor] = mode + 1;
        return kCorvellaBusSuccess;
      }
  }
  return kCorvellaBusSuccess;
}

void SimSpectroController::start(int motor) {
  Channel& c = mChannels[static_cast<std::size_t>(kChannelOf[motor])];
  const bool written = c.stepMode[motor];
  // The step mode register has opposite effects: on older engines writing it doubles the steps of
  // motor 0, while for the other motors, and for all motors on newer engines, leaving it unwritten
  // doubles them.
  const bool doubleStep = older() ? (motor == 0 ? written : !written) : !written;
  long counts;
  // With loads of 10 and 100, a newer engine counts 2 * 10 + 100 = 120 and an older one 2 * 11 +
  // 100 + 1 = 123, unless the count kind asks for just 1 or 2.
  if (older()) {
    if (c.countKind == 2)
      counts = 1;
    else if (c.countKind == 3)
      counts = 2;
    else
      counts = 2 * (load(c, 2) + 1) + load(c, 3) + 1;
  } else {
    counts = 2 * load(c, 2) + load(c, 3);
  }
  Motor& m = mMotors[static_cast<std::size_t>(motor)];
  m.remaining = counts * (doubleStep ? 2 : 1);
  m.forward = c.direction[motor];
  m.searchMode = c.searchMode[motor];
  m.busyPolls = mBusyPolls;
  mMoves.push_back({motor, m.forward, m.remaining, m.searchMode, counts, doubleStep});
}

uint8_t SimSpectroController::wheelCode() const {
  if (!mFitted[2]) return 1;
  const long w = Wrap(mMotors[2].position, kWheelTurn);
  for (std::size_t i = 0; i < 6; ++i) {
    long d = Wrap(w - (mDeltas[i] - mDeltas[0]), kWheelTurn);
    // Distances from half a turn on become negative, so a wheel just short of a filter matches
    // too: with a window of 5, d = -3 gives that filter's code. The window takes -5 but not 5.
    if (d >= kWheelTurn / 2) d -= kWheelTurn;
    if (d >= -mFilterWindow && d < mFilterWindow) return mCodes[i];
  }
  return 0;
}

uint8_t SimSpectroController::inputs(int motor) const {
  switch (motor) {
    case 0: {
      const long p = Wrap(mMotors[0].position, kDriveTurn);
      uint8_t bits = 0;
      // The two holes have opposite polarity: bit 0 drops to 0 inside the first, bit 1 rises to 1
      // inside the second.
      if (!(p >= kHole1Begin && p < kHole1End)) bits |= 1;
      if (p >= kHole2Begin && p < kHole2End) bits |= 2;
      if (!mFitted[0]) bits |= 4;
      return bits;
    }
    case 1:
    case 4: {
      uint8_t bits = mMotors[static_cast<std::size_t>(motor)].position >= 0 ? 1 : 0;
      if (!mFitted[static_cast<std::size_t>(motor)]) bits |= 2;
      return bits;
    }
    case 2:
      return wheelCode();
    default: {
      uint8_t bits = flipperPort0() ? 0 : 1;
      if (!mFitted[3]) bits |= 2;
      return bits;
    }
  }
}

bool SimSpectroController::searchDone(int motor) const {
  const int mode = mMotors[static_cast<std::size_t>(motor)].searchMode;
  const uint8_t in = inputs(motor);
  if (motor == 0) {
    switch (mode) {
      case 1: return (in & 1) == 0;
      case 2: return (in & 1) != 0;
      case 3: return (in & 2) != 0;
      case 4: return (in & 2) == 0;
      default: return false;
    }
  }
  if (motor == 2) return mode == 1 && in == mCodes[0];
  // Mode 1 ends with the bit set, any other non-zero mode with it clear.
  if (motor == 1 || motor == 4) return (mode == 1) == ((in & 1) != 0) && mode != 0;
  return false;
}

void SimSpectroController::advance() {
  for (int motor = 0; motor < 5; ++motor) {
    Motor& m = mMotors[static_cast<std::size_t>(motor)];
    for (long n = 0; n < mStepsPerPoll && m.remaining > 0; ++n) {
      const uint8_t before = inputs(motor);
      m.position += m.forward ? 1 : -1;
      if (motor == 3) {
        // The flipper stays at its end stop while the count still runs down, so an overlong move
        // ends normally.
        if (m.position > kFlipperTravel) m.position = kFlipperTravel;
        if (m.position < 0) m.position = 0;
      }
      --m.remaining;
      if (m.searchMode != 0 && searchDone(motor)) {
        m.remaining = 0;
        break;
      }
      // The rest of the steps wait for the next poll, so that a caller reading the sensor between
      // polls sees each change and cannot miss a narrow hole.
      if (inputs(motor) != before) break;
    }
  }
}

unsigned int SimSpectroController::ioWrite(uint8_t reg) {
  if (reg >= 0x20 && reg < 0x40) mAccessoryOutputs = reg - 0x20;
  return kCorvellaBusSuccess;
}

unsigned int SimSpectroController::ioRead(uint8_t reg, uint8_t* value) {
  if (reg == kStatus || reg == kStatusUsb) {
    advance();
    uint8_t status = 0;
    for (int motor = 0; motor < 5; ++motor) {
      Motor& m = mMotors[static_cast<std::size_t>(motor)];
      // The bit is taken before the countdown: with 2 busy polls, the read that ends the move and
      // the next one report busy, and the third is idle.
      if (m.remaining > 0 || m.busyPolls > 0) status |= kStatusBit[motor];
      if (m.remaining == 0 && m.busyPolls > 0) --m.busyPolls;
    }
    *value = mStuckBusy ? 0x1F : status;
    return kCorvellaBusSuccess;
  }
  auto script = mScripts.find(reg);
  // Scripted answers replace the sensors for this register, and the last one repeats: a script of
  // 1, 0 reads as 1, 0, 0. The status registers are served above and ignore scripts.
  if (script != mScripts.end() && !script->second.answers.empty()) {
    ScriptState& s = script->second;
    *value = s.answers[std::min(s.next, s.answers.size() - 1)];
    ++s.next;
    return kCorvellaBusSuccess;
  }
  if (reg <= 1) {
    *value = inputs(0);
  } else if (reg == 0x80 || reg == 0x81) {
    *value = inputs(1);
  } else if (reg == 0xA0 || reg == 0xA1) {
    *value = inputs(4);
  } else if (reg == 0x40) {
    *value = wheelCode();
  } else if (reg == 0x60) {
    *value = inputs(3);
  } else if (reg >= 0x20 && reg < 0x40) {
    *value = static_cast<uint8_t>((mAccessoryInput ? 4 : 0) | (mAccessoryAttached ? 0 : 8));
  } else {
    *value = 0;
  }
  return kCorvellaBusSuccess;
}

}  // namespace spectrosim
