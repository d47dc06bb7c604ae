// The stepper engine's register sequences and status polls, on the
// simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "CorvellaBench.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

// The tests call EECorvData directly through data and compare two records: the register writes in
// the bus log and the moves the simulated engine made of them. Versions 22 and 255 behave as older
// engines, 23 as a newer one.
class EngineTest : public CorvellaBench {
 protected:
  // The old controller is destroyed before the next one is built. A plain assignment would build
  // the new one first and run the old one's destructor last, while both share sim. The log is
  // cleared afterwards so that tests see their own traffic.
  void Use(uint8_t version) {
    controller.reset();
    controller = std::make_unique<spectrosim::SimSpectroController>(sim, version);
    sim.ClearLog();
  }
  // Puts the motor first and drops the ramp and run counts that the call hands back. A started
  // move answers kCorvellaBusSuccess and a refused one 0.
  unsigned int Move(int motor, int steps, int minDum, int maxDum, int delDum, bool doubleStep, bool forward,
                    int searchMode = 0) {
    int ramp = -1, run = -1;
    return data.I2CRampStepperMove(kCorvellaEngineAddress, steps, minDum, maxDum, delDum, doubleStep, forward, motor,
                                   &ramp, &run, searchMode);
  }
  // The four 24-bit loads of the last move at base.
  std::vector<int> Loads(int base) const {
    // A load takes three registers, low byte first: 80000 is 0x013880 and arrives as 0x80, 0x38,
    // 0x01. Later writes replace earlier ones in the array, which leaves the last move's values.
    int bytes[12] = {};
    for (const auto& w : EngineWrites())
      if (w.first >= base && w.first < base + 12) bytes[w.first - base] = w.second;
    std::vector<int> loads;
    for (int i = 0; i < 4; ++i) loads.push_back(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16);
    return loads;
  }
  // The command registers written (loads left out).
  std::vector<int> Commands() const {
    // Loads occupy registers 1 to 12 or 21 to 32, twelve for either bank, and whatever lies
    // outside them counts as a command.
    std::vector<int> regs;
    for (const auto& w : EngineWrites())
      if (!((w.first >= 1 && w.first <= 12) || (w.first >= 21 && w.first <= 32))) regs.push_back(w.first);
    return regs;
  }
};

TEST_F(EngineTest, OlderEngineLoadsTheWorkedExampleRamp) {
  Use(22);
  EXPECT_EQ(Move(1, 100, 40000, 80000, 1000, false, true), kCorvellaBusSuccess);
  Writes expected = {{37, 0}, {34, 0}, {33, 0}, {59, 0}};
  // From 80000 down to 40000 by 1000 takes 40 ramp steps. The older engine gets the change less 3
  // (997), the ramp less 1 (39) and the run less 1: 100 - 2 * 40 - 1 = 19.
  const int loads[4] = {80000, 997, 39, 19};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 3; ++b) expected.emplace_back(21 + 3 * i + b, (loads[i] >> (8 * b)) & 0xFF);
  expected.emplace_back(35, 0);
  EXPECT_EQ(EngineWrites(), expected);
  ASSERT_EQ(controller->Moves().size(), 1u);
  EXPECT_EQ(controller->Moves()[0].steps, 100);
  EXPECT_TRUE(controller->Moves()[0].forward);
}

TEST_F(EngineTest, OlderEngineMakesTheOddStepOfADoubleStepMoveFirst) {
  Use(22);
  EXPECT_EQ(Move(0, 7, 5000, 80000, 1000, true, true), kCorvellaBusSuccess);
  // One single step (count register + 1, no step-mode write), then three
  // double-step counts with the step-mode register 13.
  EXPECT_EQ(Commands(), (std::vector<int>{17, 14, 57, 15, 17, 14, 13, 56, 15}));
  ASSERT_EQ(controller->Moves().size(), 2u);
  EXPECT_EQ(controller->Moves()[0].steps, 1);
  EXPECT_FALSE(controller->Moves()[0].doubleStep);
  EXPECT_EQ(controller->Moves()[1].counts, 3);
  EXPECT_TRUE(controller->Moves()[1].doubleStep);
  // The position is read after the motor has stopped. The model starts at 100000, and 1 + 2 * 3
  // makes the 7 steps.
  EXPECT_EQ(data.WaitForMotor(0), 0);
  EXPECT_EQ(controller->Position(0), 100000 + 7);
}

TEST_F(EngineTest, NewerEngineIgnoresDoubleStepOnTheDrive) {
  Use(23);
  EXPECT_EQ(Move(0, 7, 5000, 80000, 1000, true, false), kCorvellaBusSuccess);
  EXPECT_EQ(Commands(), (std::vector<int>{17, 13, 15}));
  ASSERT_EQ(controller->Moves().size(), 1u);
  EXPECT_EQ(controller->Moves()[0].counts, 7);
  EXPECT_EQ(data.WaitForMotor(0), 0);
  EXPECT_EQ(controller->Position(0), 100000 - 7);
}

TEST_F(EngineTest, EqualPeriodsLoadAFlatRampOnBothEngines) {
  const struct {
    uint8_t version;
    // Ten steps become a ramp of one up, one down and eight between. The newer engine loads 1 and
    // 8 as they are; the older ones load 0 and 7, one less each, and a start period 3 higher.
    std::vector<int> loads;
  } cases[] = {{22, {5003, 0, 0, 7}}, {23, {5000, 0, 1, 8}}, {255, {5003, 0, 0, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    Use(c.version);
    EXPECT_EQ(Move(1, 10, 5000, 5000, 1000, false, true), kCorvellaBusSuccess);
    EXPECT_EQ(Loads(21), c.loads);
    EXPECT_EQ(controller->Moves().back().steps, 10) << "the model moved what was loaded";
  }
}

TEST_F(EngineTest, ShortMovesLoadOneOrTwoCounts) {
  const struct {
    uint8_t version;
    int steps;
    int countRegister;  // 0: none written
    // The older engine loads the same four values for one and two steps and tells them apart by
    // count register 60 or 61. The newer one needs no such register: ramp 0 with run 1 is one
    // step, ramp 1 with run 0 is two.
    std::vector<int> loads;
  } cases[] = {{22, 1, 60, {80000, 997, 0, 1}}, {22, 2, 61, {80000, 997, 0, 1}},
               {23, 1, 0, {80000, 1000, 0, 1}}, {23, 2, 0, {80000, 1000, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.version) << " " << c.steps);
    Use(c.version);
    EXPECT_EQ(Move(1, c.steps, 40000, 80000, 1000, false, true), kCorvellaBusSuccess);
    EXPECT_EQ(Loads(21), c.loads);
    // Commands() returns a new vector on each call, so the copy is kept: begin and end must belong
    // to the same one.
    const std::vector<int> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), c.countRegister), c.countRegister ? 1 : 0);
    EXPECT_EQ(controller->Moves().back().steps, c.steps);
  }
}

TEST_F(EngineTest, StartPeriodIsRaisedToAWholeNumberOfChanges) {
  for (uint8_t version : {22, 23}) {
    Use(version);
    // From 40000 to 80500 is 40.5 changes of 1000. Rounded up to 41 they give a start of 40000 +
    // 41 * 1000 = 81000, and the move still covers 100 steps.
    EXPECT_EQ(Move(1, 100, 40000, 80500, 1000, false, true), kCorvellaBusSuccess);
    EXPECT_EQ(Loads(21)[0], 81000);
    EXPECT_EQ(controller->Moves().back().steps, 100);
  }
}

TEST_F(EngineTest, MovesTheEngineCannotRunWriteNothing) {
  Use(23);
  // No period change on a ramp would divide by zero in the engine.
  EXPECT_EQ(Move(1, 100, 40000, 80000, 0, false, true), 0u);
  EXPECT_EQ(Move(1, 100, 40000, 80000, -5, false, true), 0u);
  EXPECT_EQ(Move(1, 0, 40000, 80000, 1000, false, true), 0u);
  EXPECT_EQ(Move(5, 10, 40000, 80000, 1000, false, true), 0u);
  EXPECT_TRUE(EngineWrites().empty());
  // Equal periods need no change; the older engine raises the change to 3.
  EXPECT_EQ(Move(1, 100, 40000, 40000, 0, false, true), kCorvellaBusSuccess);
  Use(22);
  EXPECT_EQ(Move(1, 100, 40000, 80000, 0, false, true), kCorvellaBusSuccess);
  // The raised change of 3 loses 3 when it is loaded, as 1000 does to become 997, so register 24
  // onwards holds 0.
  EXPECT_EQ(Loads(21)[1], 0);
}

TEST_F(EngineTest, SearchModesAreWrittenWhereTheEngineHasThem) {
  Use(22);
  Move(1, 100, 40000, 80000, 1000, false, true, 1);
  const std::vector<int> older = Commands();
  EXPECT_EQ(std::count(older.begin(), older.end(), 79), 0) << "older engines search with the drive only";
  Use(23);
  Move(1, 100, 40000, 80000, 1000, false, true, 1);
  // The search register comes directly after the first command and so before the start of the
  // move.
  EXPECT_EQ(Commands()[1], 79);
}

// A status register that reads a fixed byte, and an engine of a given
// version.
class FixedDevice : public spectrosim::SimSpectroDevice {
 public:
  // Writes are accepted and dropped, and reads give mValue whatever the register. A test can
  // change mValue while the device stays attached.
  explicit FixedDevice(uint8_t value) : mValue(value) {}
  unsigned int Write(uint8_t, uint8_t) override { return kCorvellaBusSuccess; }
  unsigned int Read(uint8_t, uint8_t* value) override {
    *value = mValue;
    return kCorvellaBusSuccess;
  }
  unsigned int BurstWrite(long, const uint8_t*) override { return kCorvellaBusSuccess; }
  uint8_t mValue;
};

TEST_F(EngineTest, StatusRegisterAndMaskFollowTheEngineAndMotor) {
  FixedDevice engine(22), status(0);
  sim.Attach(kCorvellaEngineAddress, &engine);
  sim.Attach(kCorvellaIOAddress, &status);
  // Register 196 is used when USB control meets an older engine, 255 included; the other
  // combinations read 195.
  const struct {
    uint8_t version;
    bool usb;
    int reg;
  } registers[] = {{22, false, 195}, {22, true, 196}, {23, true, 195}, {255, true, 196}};
  for (const auto& r : registers) {
    engine.mValue = r.version;
    data.usbControl = r.usb;
    sim.ClearLog();
    data.EngineMoving(0);
    ASSERT_FALSE(sim.Log().empty());
    EXPECT_EQ(sim.Log().back().reg, r.reg) << int(r.version) << r.usb;
  }
  // The bits do not follow the motor numbers: 0x02 belongs to motor 2 and 0x04 to motor 1, so 0x03
  // leaves motor 1 idle. The rows with 0x20 and 0xE0 show that the upper three bits do not count
  // as motion.
  const struct {
    uint8_t status;
    int motor;
    int moving;
  } masks[] = {{0x01, 0, 1}, {0x02, 2, 1}, {0x03, 1, 0}, {0x04, 1, 1}, {0x08, 3, 1},
               {0x10, 4, 1}, {0x1C, 0, 0}, {0x1C, 2, 0}, {0x20, 4, 0}, {0xE0, 0, 0}};
  for (const auto& m : masks) {
    status.mValue = m.status;
    EXPECT_EQ(data.EngineMoving(m.motor), m.moving) << int(m.status) << " motor " << m.motor;
  }
}

TEST_F(EngineTest, WaitsForAMotorEndWhenTheStatusNeverClears) {
  Use(23);
  controller->StickBusy(true);
  Pauses().clear();
  EXPECT_EQ(data.WaitForMotor(1), 1);
  // Ten-millisecond polls until 600 s of library time have passed.
  const uint64_t waited = std::accumulate(Pauses().begin(), Pauses().end(), uint64_t{0});
  // The recorded pauses stand in for the clock. The wait may overshoot its limit by one poll of 10
  // ms at most.
  EXPECT_GE(waited, EECorvData::kMotorWaitLimitMs);
  EXPECT_LE(waited, EECorvData::kMotorWaitLimitMs + 10);
  controller->StickBusy(false);
  // Failed status reads have a limit of their own, counted in polls, so a dead bus ends the wait
  // without running out the full time.
  sim.FailDevice(kCorvellaIOAddress, 20099);
  sim.ClearLog();
  EXPECT_EQ(data.WaitForMotor(1), 1);
  long statusReads = 0;
  for (const auto& t : sim.Log()) statusReads += t.kind == spectrosim::TransferKind::Read && t.address == 17;
  EXPECT_EQ(statusReads, EECorvData::kMotorWaitFailedPolls);
  // A move that cannot wait for its motor starts nothing.
  EXPECT_EQ(Move(1, 10, 40000, 80000, 1000, false, true), 0u);
  sim.ClearFaults();
  EXPECT_EQ(data.WaitForMotor(1), 0);
}

TEST_F(EngineTest, UploadSplitsNegativeValuesBySignedQuotient) {
  Use(23);
  data.Upload(16, 0x123456, 1);
  EXPECT_EQ(EngineWrites(), (Writes{{1, 0x56}, {2, 0x34}, {3, 0x12}}));
  sim.ClearLog();
  data.Upload(16, -1, 1);
  // -1 % 65536 = -1 (bytes 0xFF 0xFF), -1 / 65536 = 0.
  EXPECT_EQ(EngineWrites(), (Writes{{1, 0xFF}, {2, 0xFF}, {3, 0x00}}));
}

TEST_F(EngineTest, SwitchingControlTellsAnOlderController) {
  Use(22);
  // The second bus object works on the same sim, so traffic through either lands in one log.
  spectrosim::SimSpectroI2C other(sim);
  data.SetControl(&other, true);
  EXPECT_EQ(data.bus, &other);
  EXPECT_TRUE(data.usbControl);
  ASSERT_FALSE(sim.Log().empty());
  EXPECT_EQ(sim.Log().back().kind, spectrosim::TransferKind::BurstWrite);
  EXPECT_EQ(sim.Log().back().count, 2);
  sim.ClearLog();
  Use(23);
  // The newer engine is told nothing. This also points data back at the bench's bus before other
  // goes out of scope.
  data.SetControl(&i2c, false);
  for (const auto& t : sim.Log()) EXPECT_NE(t.kind, spectrosim::TransferKind::BurstWrite);
}

}  // namespace
