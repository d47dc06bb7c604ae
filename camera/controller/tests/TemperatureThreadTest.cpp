// The temperature thread: its cycle against the simulated heads of USB
// cameras and of the card, and the
// thread itself started and stopped the way a slot's bring-up and shut-down
// do it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "CameraCapabilities.h"
#include "TemperatureFixture.h"
#include "TemperatureThread.h"

namespace {

class TemperatureThreadTest : public TemperatureTest {
 protected:
  void TearDown() override {
    for (int s = 0; s < 2; ++s) {
      delete gblpCameraCaps[s];
      gblpCameraCaps[s] = nullptr;
    }
    TemperatureTest::TearDown();
  }
  // A 16-bit head (Falcor Ultra, vacuum cooled) whose sensor reads to
  // 0.01 degrees, cooling towards target.
  CoolingController& SixteenBitHead(int slot, int target) {
    CoolingController& micro = OpenCamera(slot, 17, {0.01, -100.0});
    micro.SetTemperatureControl(0.01f, -100.0f, 0.01f, -100.0f);
    micro.SetTemperatureRange(20, -100);
    CoolerOn(slot, target);
    return micro;
  }
  void CoolerOn(int slot, int target) {
    acq[slot].set_temperature = target;
    mTemperature[slot].coolerOn = 1;
    micros[slot]->SetTemperatureStatusCode(STATUS_TEMP_NOT_REACHED);
  }
  int Status(int slot) { return micros[slot]->GetTemperatureStatusCode(); }
  // Set-point writes the camera's head took.
  size_t SetPointWrites(int slot = 0) { return static_cast<size_t>(std::max(0, sim.set_point_writes(camera[slot], nullptr))); }
  // One cycle with the camera's head at degrees.
  int CycleAt(int slot, double degrees) {
    sim.set_temperature(camera[slot], degrees);
    TemperatureThreadCycle(slot);
    return Status(slot);
  }
};

TEST_F(TemperatureThreadTest, StatusGoesFromNotReachedThroughNotStableToStableAndDrifted) {
  SixteenBitHead(0, -60);
  KelvoUtility::TManualTimeScope manual;
  EXPECT_EQ(CycleAt(0, -50.0), STATUS_TEMP_NOT_REACHED);
  EXPECT_EQ(CycleAt(0, -58.0), STATUS_TEMP_NOT_STABLE) << "first reading within 2.5 degrees";
  for (int cycle = 2; cycle < 24; ++cycle) ASSERT_EQ(CycleAt(0, -59.0), STATUS_TEMP_NOT_STABLE) << cycle;
  EXPECT_EQ(CycleAt(0, -59.0), STATUS_TEMP_STABLE) << "the 24th in-tolerance cycle";
  EXPECT_EQ(CycleAt(0, -59.5), STATUS_TEMP_STABLE);
  EXPECT_EQ(CycleAt(0, -55.0), STATUS_TEMP_DRIFTED);
  EXPECT_EQ(TemperatureCount[0], 0);
  EXPECT_EQ(CycleAt(0, -59.0), STATUS_TEMP_DRIFTED) << "drifted stays until stable again";
  EXPECT_EQ(TemperatureCount[0], 1);
  for (int cycle = 2; cycle < 24; ++cycle) ASSERT_EQ(CycleAt(0, -59.0), STATUS_TEMP_DRIFTED) << cycle;
  EXPECT_EQ(CycleAt(0, -59.0), STATUS_TEMP_STABLE);
}

TEST_F(TemperatureThreadTest, CameraTypeSevenIsStableOnTheSecondCycle) {
  CoolingController& micro = OpenCamera(0, 7);
  // Tovi head: the 8-bit sensor converts as -(code - 153.56) / 3.4222.
  sim.set_thermal_dac8(camera[0], -1.0 / 3.4222, 153.56 / 3.4222);
  gblpCameraCaps[0] = new TCameraCapabilities(&micro, &acq[0]);
  ASSERT_EQ(gblpCameraCaps[0]->GetCameraType(), 7);
  micro.SetTemperatureRange(25, -20);
  CoolerOn(0, -15);
  EXPECT_EQ(CycleAt(0, -15.0), STATUS_TEMP_NOT_STABLE);
  EXPECT_EQ(CycleAt(0, -15.0), STATUS_TEMP_STABLE);
}

TEST_F(TemperatureThreadTest, EachSlotIsJudgedByItsOwnCooling) {
  // Slot 0 is vacuum cooled and far from its target; slot 1 (a Tovi R
  // "MONO" head) is not vacuum cooled and judged by steady readings.
  SixteenBitHead(0, -60);
  CoolingController& mono = OpenCamera(1, 8);
  mono.m_toviR = true;
  mono.SetHeadModel("MONO");
  ASSERT_FALSE(mono.IsVacuumCooling());
  mono.SetTemperatureRange(20, -40);
  CoolerOn(1, -30);
  KelvoUtility::TManualTimeScope manual;
  sim.set_thermal_dac8(camera[1], -0.5, 40.0);

  // The application works with the other camera meanwhile: a thread that
  // asked about the current slot would judge each head by the other's
  // cooling.
  for (int cycle = 0; cycle < 30; ++cycle) {
    PCICardNum = 1;
    CycleAt(0, -50.0);
    PCICardNum = 0;
    CycleAt(1, 0.0);
  }
  EXPECT_EQ(Status(0), STATUS_TEMP_NOT_REACHED) << "10 degrees from the target with tolerance 2.5";
  EXPECT_EQ(Status(1), STATUS_TEMP_STABLE) << "steady readings within 1.5 degrees of each other";
}

TEST_F(TemperatureThreadTest, RealTimeViewTightensTheTolerance) {
  SixteenBitHead(0, -60);
  KelvoUtility::TManualTimeScope manual;
  WriteIni("Debug=16\n");  // the real-time temperature view
  for (int cycle = 0; cycle < 30; ++cycle) CycleAt(0, -59.99);
  EXPECT_EQ(Status(0), STATUS_TEMP_NOT_REACHED) << "0.01 degrees off is outside 0.0001";
}

TEST_F(TemperatureThreadTest, SlotThatIsNotIdleIsNotRead) {
  OpenCamera(0, 17);
  CoolerOn(0, -60);
  for (int state : {kSlotAcquiring, kSlotInitialisingOrFailed, kSlotNotInitialised}) {
    mMicroStatus[0] = state;
    const unsigned before = sim.record_count();
    TemperatureThreadCycle(0);
    EXPECT_EQ(sim.record_count(), before) << "state " << state;
    EXPECT_EQ(Status(0), STATUS_TEMP_NOT_REACHED);
  }
}

TEST_F(TemperatureThreadTest, RateControlResendsAMissedSetPointOncePerCheckInterval) {
  CoolingController& micro = SixteenBitHead(0, -60);
  KelvoUtility::TManualTimeScope manual;
  acq[0].mTempRateControl.TempRateControlEnable = true;
  acq[0].mTempRateControl.TemperatureCheckInterval = 60;
  micro.SetTemperatureRate(4.0f, 10, true);
  // Set points as 16-bit codes: (degrees + 100) / 0.01.
  std::vector<int> resentOn;
  for (int cycle = 1; cycle <= 26; ++cycle) {
    const size_t before = SetPointWrites();
    CycleAt(0, -20.0);
    if (SetPointWrites() != before) resentOn.push_back(cycle);
  }
  EXPECT_EQ(resentOn, (std::vector<int>{13, 26}));
  EXPECT_EQ(SetPointCodes(), (std::vector<long>{7600, 7600})) << "-60 asked, -24 taken: one rate step from -20";

  size_t before = SetPointWrites();
  CycleAt(0, -59.0);
  const std::vector<long> codes = SetPointCodes();
  EXPECT_EQ(std::vector<long>(codes.begin() + static_cast<long>(before), codes.end()), (std::vector<long>{4000}))
      << "reached: -60 sent at once";
  EXPECT_EQ(gblTemperatureResendCount[0], 0u);

  acq[0].mTempRateControl.TempRateControlEnable = false;
  before = SetPointWrites();
  for (int cycle = 0; cycle < 30; ++cycle) CycleAt(0, cycle % 2 == 0 ? -20.0 : -59.0);
  EXPECT_EQ(SetPointWrites(), before) << "without rate control the thread writes no set point";
}

TEST_F(TemperatureThreadTest, CoolerOffCyclesStopAtShutdownPlusRate) {
  SixteenBitHead(0, -60);
  KelvoUtility::TManualTimeScope manual;
  mTemperature[0].coolerOn = 0;
  acq[0].mTempRateControl.TemperatureShutdown = 10;
  acq[0].mTempRateControl.TemperatureRate = 4;
  CycleAt(0, 13.0);
  EXPECT_EQ(gblTemperatureResendCount[0], 1u) << "below 14: the cycle goes on to the set-point step";
  CycleAt(0, 14.0);
  EXPECT_EQ(gblTemperatureResendCount[0], 1u) << "at 14 the cycle ends early";

  // A negative shutdown temperature still stops the cycles.
  acq[0].mTempRateControl.TemperatureShutdown = -30;
  CycleAt(0, -20.0);
  EXPECT_EQ(gblTemperatureResendCount[0], 1u);
}

TEST_F(TemperatureThreadTest, ThreadKeepsTheStatusAndStopsThroughItsEvent) {
  CoolingController& micro = SixteenBitHead(0, -60);
  sim.set_temperature(camera[0], -59.0);
  const double scale = KelvoUtility::GetTimeScale();
  KelvoUtility::SetTimeScale(0.001);  // 5 ms cycles
  StartTemperatureThread(0);
  ASSERT_NE(gblTempThreads[0], nullptr);
  int status = 0;
  for (int i = 0; i < 20000 && status != STATUS_TEMP_STABLE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KelvoUtility::TAutoKelvoCriticalSection lock(globalMutex);
    status = micro.GetTemperatureStatusCode();
  }
  EXPECT_EQ(status, STATUS_TEMP_STABLE);

  StopTemperatureThread(0);
  KelvoUtility::SetTimeScale(scale);
  EXPECT_EQ(gblTempThreads[0], nullptr);
  EXPECT_EQ(mTerminateTemperatureThreadEvent[0], nullptr);
  StopTemperatureThread(0);  // nothing happens twice

  // Its 5 s wait now lasts longer than any test run: only the event can end
  // it.
  KelvoUtility::SetTimeScale(1000.0);
  StartTemperatureThread(0);
  ASSERT_NE(gblTempThreads[0], nullptr);
  StopTemperatureThread(0);
  KelvoUtility::SetTimeScale(scale);
  EXPECT_EQ(gblTempThreads[0], nullptr);
}

TEST_F(TemperatureThreadTest, ClassicCardGetsNoThread) {
  Card(0, false);
  Open(0);
  StartTemperatureThread(0);
  EXPECT_EQ(gblTempThreads[0], nullptr);
  EXPECT_NE(mTerminateTemperatureThreadEvent[0], nullptr);
  StopTemperatureThread(0);
  EXPECT_EQ(mTerminateTemperatureThreadEvent[0], nullptr);
}

}  // namespace
