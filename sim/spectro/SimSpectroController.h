// The controller of a simulated spectrograph: the stepper engine at device
// 16 and the input/output device at 17, over a mechanical model that keeps
// each motor's true position.
//
// A start moves the motor by the loaded counts (two steps per count in
// double step). The motion advances while the driver polls the motion
// status: each status read moves every running motor by up to StepsPerPoll
// steps, stopping early at the next change of one of its sensors, so the
// sensor reads that follow see every edge at its exact position. A move started with a search mode ends at the first
// step where its sensor takes the mode's level.
//
// Mechanics, in steps of each motor's own coordinates:
// - wavelength drive: a circle of 480000 steps; hole 1 reads 0 on input bit
//   0 over [476500, 478000), hole 2 reads 1 on input bit 1 over
//   [479700, 480000), so the edge of hole 2 is position 0;
// - slits: the home sensor (input bit 0) is set from position 0 upwards;
// - filter wheel: a circle of 4800 steps; the code of position i is read
//   within FilterWindow steps either side of FILTER%dDELTA[i], 0 between;
// - flipper: travels 0 to FlipperTravel; the light goes to port 0 in the
//   upper half.
#ifndef KELVO_SIM_SPECTRO_SIMSPECTROCONTROLLER_H
#define KELVO_SIM_SPECTRO_SIMSPECTROCONTROLLER_H

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "SimSpectroBus.h"

namespace spectrosim {

constexpr int kDriveTurn = 480000;
constexpr int kHole1Begin = 476500, kHole1End = 478000;
constexpr int kHole2Begin = 479700, kHole2End = 480000;
constexpr int kWheelTurn = 4800;

// One started move, as the engine was loaded.
struct EngineMove {
  int motor;
  bool forward;
  long steps;       // motor steps asked (counts times one or two)
  int searchMode;   // 0 none
  long counts;
  bool doubleStep;
};

class SimSpectroController {
 public:
  // version: the engine's version register (22 older, 23 newer, 255 ...).
  explicit SimSpectroController(SimSpectroBus& bus, uint8_t version = 23);
  ~SimSpectroController();
  SimSpectroController(const SimSpectroController&) = delete;
  SimSpectroController& operator=(const SimSpectroController&) = delete;

  // True positions.
  long Position(int motor) const { return mMotors[static_cast<std::size_t>(motor)].position; }
  void SetPosition(int motor, long position) { mMotors[static_cast<std::size_t>(motor)].position = position; }
  bool Moving(int motor) const;
  const std::vector<EngineMove>& Moves() const { return mMoves; }
  void ClearMoves() { mMoves.clear(); }

  // Configuration of the model.
  void SetVersion(uint8_t version) { mVersion = version; }
  void SetStepsPerPoll(long steps) { mStepsPerPoll = steps; }
  // Status reads a motor stays busy after a start, whatever its distance.
  void SetBusyPolls(int polls) { mBusyPolls = polls; }
  void SetFilterCodes(const std::array<uint8_t, 6>& codes, const std::array<int, 6>& deltas);
  void SetFilterWindow(int steps) { mFilterWindow = steps; }
  static constexpr int kFlipperTravel = 80;
  // Presence: each device fitted unless removed.
  void SetFitted(int kind, bool fitted) { mFitted[static_cast<std::size_t>(kind)] = fitted; }
  void SetAccessoryAttached(bool attached) { mAccessoryAttached = attached; }
  void SetAccessoryInput(bool on) { mAccessoryInput = on; }
  int AccessoryOutputs() const { return mAccessoryOutputs; }
  int ShutterRegister() const { return mShutter; }

  // Faults: a status that always reads busy; a register of device 17 whose
  // reads follow a script (one answer per read, the last repeated).
  void StickBusy(bool stuck) { mStuckBusy = stuck; }
  void Script(uint8_t reg, std::vector<uint8_t> answers) { mScripts[reg] = {std::move(answers), 0}; }
  void ClearScripts() { mScripts.clear(); }

 private:
  class Engine;
  class InputOutput;
  struct Motor {
    long position = 0;
    long remaining = 0;
    bool forward = false;
    int searchMode = 0;
    int busyPolls = 0;
  };
  struct Channel {
    bool direction[5] = {};
    bool stepMode[5] = {};
    int searchMode[5] = {};
    int countKind = 0;  // older engine: 0 none, 1 three or more, 2 one, 3 two
    std::array<uint8_t, 12> loads{};
  };
  struct ScriptState {
    std::vector<uint8_t> answers;
    std::size_t next;
  };

  bool older() const { return mVersion < 23 || mVersion == 255; }
  unsigned int engineWrite(uint8_t reg);
  unsigned int ioRead(uint8_t reg, uint8_t* value);
  unsigned int ioWrite(uint8_t reg);
  void start(int motor);
  void advance();
  // Input byte of a motor's command register at its current position.
  uint8_t inputs(int motor) const;
  uint8_t wheelCode() const;
  bool flipperPort0() const { return mMotors[3].position >= kFlipperTravel / 2; }
  // Whether the search of mode m on motor has reached its level.
  bool searchDone(int motor) const;
  long load(const Channel& c, int index) const;

  SimSpectroBus& mBus;
  std::unique_ptr<Engine> mEngine;
  std::unique_ptr<InputOutput> mIO;
  uint8_t mVersion;
  std::array<Motor, 5> mMotors{};
  std::array<Channel, 2> mChannels{};
  std::vector<EngineMove> mMoves;
  long mStepsPerPoll = 100000;
  int mBusyPolls = 1;
  std::array<uint8_t, 6> mCodes{{4, 12, 8, 10, 2, 6}};
  std::array<int, 6> mDeltas{{0, 800, 1600, 2400, 3200, 4000}};
  int mFilterWindow = 160;
  std::array<bool, 5> mFitted{{true, true, true, true, true}};
  bool mAccessoryAttached = true;
  bool mAccessoryInput = false;
  int mAccessoryOutputs = 0;
  int mShutter = 0;
  bool mStuckBusy = false;
  std::map<uint8_t, ScriptState> mScripts;
};

}  // namespace spectrosim

#endif
