// The base operations of the device transport interface: its fixed answers,
// the settings it records for the transports' threads, the gate fix-up and
// the raw spooling helpers. They run on the transport the real controller of
// a slot makes over a simulated PCI card, whose gated head's delay generator
// notes each integrate-on-chip toggle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AcqData.h"
#include "Device.h"
#include "KelvoTestFiles.h"
#include "SimPciDriver.h"
#include "SlotControllerOnSim.h"
#include "UsbTestFixture.h"
#include "kelvostatus.h"

namespace {

class DeviceTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    card = &world.AddCard(kCamera);
    card->cardType = 7;
    card->StartProgram(0x0D);
    card->head.delayGenerator.enabled = true;
    const std::string ini = KelvoTest::UniqueDir("device_base") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    micro = std::make_unique<TSlotControllerOnSim>(kCamera, ini);
    micro->get()->OpenPCIDriver();
    ASSERT_EQ(micro->get()->VirtualiseInterrupt(false), 20002);
    ASSERT_EQ(gblThreadDetails[kCamera].controller.load(), micro->get());
  }
  void TearDown() override {
    micro.reset();
    gblCirBuffer[kCamera] = CIRBUFFERINFO{};
    UsbTest::TearDown();
  }
  Device& Transport() { return *micro->Transport(); }
  // The version the delay generator's recalibration reads into the
  // controller.
  void GatrixVersion(uint8_t version) {
    card->head.delayGenerator.fpgaVersion = version;
    AcqData acq;
    acq.Gatrix = 1;
    micro->get()->RecalibrateDDG(acq);
    ASSERT_EQ(micro->get()->GetGatrixFPGAVersion(), version);
  }
  std::vector<uint8_t>& Toggles() { return card->head.delayGenerator.toggles; }
  // The register writes (instruction 27) the card carried out on the engine.
  size_t EngineWrites() {
    size_t n = 0;
    for (const auto& in : card->Executed())
      if (in.code == 27 && in.p1 == 0x70) ++n;
    return n;
  }

  static constexpr int kCamera = 3;
  pcisim::SimPciWorld world;
  pcisim::SimCard* card = nullptr;
  std::unique_ptr<TSlotControllerOnSim> micro;
};

// The register the engine takes for a toggle with integrate-on-chip on and
// the internal trigger, below version 101 of the gated head's FPGA.
constexpr uint8_t kToggleOnInternalTrigger = 0x0C;

TEST_F(DeviceTest, BaseAnswersAreFixed) {
  Device& d = Transport();
  unsigned int mib = 0;
  // The card's transport answers these itself: the base's own answers are
  // called by name.
  EXPECT_EQ(d.Device::GetCircularBufferSize(&mib), STATUS_SUCCESS);
  EXPECT_EQ(mib, 48u);

  struct Case {
    const char* what;
    unsigned int result;
    unsigned int expected;
  };
  void* a = &mib;
  void* b = &mib;
  int irq = 5;
  bool on = true;
  float temperature = -20.0f;
  unsigned int esd = 9;
  const Case cases[] = {
      {"WaitProcessMessage", d.WaitProcessMessage(), STATUS_SUCCESS},
      {"ReConnect", d.ReConnect(), STATUS_SUCCESS},
      {"GetMSTimingsData", static_cast<unsigned int>(d.GetMSTimingsData(nullptr, nullptr, 0)), 1},
      {"GetESDEventStatus", d.GetESDEventStatus(&esd), STATUS_SUCCESS},
      {"GetVirtualDMAAddress", d.Device::GetVirtualDMAAddress(a, b), STATUS_DEVICE_REQUEST_FAILED},
      {"GetIRQ", d.Device::GetIRQ(irq), STATUS_DEVICE_REQUEST_FAILED},
      {"SetAutoCooling", d.SetAutoCooling(true, -40.0f), STATUS_SUCCESS},
      {"GetAutoCooling", d.GetAutoCooling(on, temperature), STATUS_SUCCESS},
      {"IsModeSupported(0)", d.Device::IsModeSupported(Device::eModeStandard), 0},
      {"IsModeSupported(1)", d.Device::IsModeSupported(Device::eModeAlternate), 0},
      {"GetCardType", static_cast<unsigned int>(d.GetCardType()), 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(esd, 0u);
  EXPECT_EQ(irq, 5);
  EXPECT_TRUE(on);
  EXPECT_FLOAT_EQ(temperature, -20.0f);
  EXPECT_EQ(d.GetDriverMessageThreadHandle(), pthread_t{});

  unsigned short vendor = 1, product = 2, firmware = 3, serial = 4;
  EXPECT_EQ(d.GetDeviceDetails(&vendor, &product, &firmware, &serial), STATUS_SUCCESS);
  EXPECT_EQ(vendor + product + firmware + serial, 10);
}

TEST_F(DeviceTest, NanosecondGateTimesAfterPicosecondOnesClearThePicosecondFlag) {
  Device& d = Transport();
  THREADINFO& record = gblThreadDetails[kCamera];
  EXPECT_EQ(d.SetGater(1500.0, 2500.0, true, false), STATUS_SUCCESS);
  EXPECT_EQ(record.gateTimesInPs, 1);
  EXPECT_EQ(record.iocEnabled, 1);
  EXPECT_EQ(record.opticalWidthEnabled, 0);
  EXPECT_DOUBLE_EQ(record.CurrentGateDelayPs(), 1500.0);

  EXPECT_EQ(d.SetGater(7, 8, 9), STATUS_SUCCESS);
  EXPECT_EQ(record.gateTimesInPs, 0);
  EXPECT_EQ(record.gateSecondNs, 8);
  EXPECT_DOUBLE_EQ(record.CurrentGateDelayPs(), 7000.0);
  EXPECT_DOUBLE_EQ(record.CurrentGateWidthPs(), 9000.0);
  EXPECT_DOUBLE_EQ(record.gateDelayPs, 1500.0);  // the picosecond copy stays
}

TEST_F(DeviceTest, RecordingSettersFillTheSlotsThreadRecord) {
  Device& d = Transport();
  THREADINFO& record = gblThreadDetails[kCamera];
  EXPECT_EQ(d.SetGaterGpib(2, 12, 3), STATUS_SUCCESS);
  EXPECT_EQ(d.SetTrigger(1), STATUS_SUCCESS);
  EXPECT_EQ(d.SetAveragingFilterMode(1), STATUS_SUCCESS);
  EXPECT_EQ(d.SetVariableStep(2, 0.5, 3.0), STATUS_SUCCESS);
  EXPECT_EQ(record.gaterBoard, 2);
  EXPECT_EQ(record.gaterAddress, 12);
  EXPECT_EQ(record.gaterType, 3);
  EXPECT_EQ(record.trigger, 1);
  EXPECT_EQ(record.averagingFilterMode, 1);
  EXPECT_EQ(record.variableStepMode, 2);
  EXPECT_DOUBLE_EQ(record.variableStepCoefficients[0], 0.5);
  EXPECT_DOUBLE_EQ(record.variableStepCoefficients[1], 3.0);
  EXPECT_EQ(gblThreadDetails[kCamera + 1].gaterType, 0);  // other slots untouched
  record.trigger = 0;
  record.gaterType = 0;
}

TEST_F(DeviceTest, GateFixUpTogglesIntegrateOnChipOnlyForTheDelayGeneratorCase) {
  THREADINFO& record = gblThreadDetails[kCamera];
  struct Case {
    uint8_t fpga;
    int gaterType, seriesLength, trigger;
    unsigned int count;
    bool toggles;
  };
  const Case cases[] = {
      {100, 3, 10, 0, 4, true},    // DDG, series not complete, internal trigger
      {101, 3, 10, 0, 4, false},   // this FPGA gates without the fix-up
      {100, 0, 10, 0, 4, false},   // other gater
      {100, 3, 10, 0, 10, false},  // series complete
      {100, 3, 10, 1, 4, false},   // external trigger
  };
  for (const Case& c : cases) {
    GatrixVersion(c.fpga);
    Toggles().clear();
    record.gaterType = c.gaterType;
    record.seriesLength = c.seriesLength;
    record.trigger = c.trigger;
    record.iocEnabled = 1;
    timeCriticalGatrixFunction(kCamera, c.count);
    ASSERT_EQ(Toggles().size(), c.toggles ? 1u : 0u) << int(c.fpga) << " " << c.gaterType << " " << c.count;
    if (c.toggles) {
      EXPECT_EQ(Toggles()[0], kToggleOnInternalTrigger);
    }
  }
  timeCriticalGatrixFunction(-1, 0);  // not a slot: nothing happens
  timeCriticalGatrixFunction(kMaxCameraSlots, 0);
  record.trigger = 0;
  record.seriesLength = 0;
  record.gaterType = 0;
}

// The record is written by the controller's setters while a transport's
// thread reads it; the fix-up must act on the values it tested.
TEST_F(DeviceTest, TheGateFixUpReadsTheRecordWhileSettersWriteIt) {
  Device& d = Transport();
  THREADINFO& record = gblThreadDetails[kCamera];
  GatrixVersion(100);
  Toggles().clear();
  const size_t before = EngineWrites();
  record.seriesLength = 10;
  ASSERT_EQ(d.SetGaterGpib(0, 1, 3), STATUS_SUCCESS);
  ASSERT_EQ(d.SetGater(1500.0, 2500.0, true, false), STATUS_SUCCESS);
  std::atomic<bool> stop{false};
  int unknownDelays = 0;
  std::thread signals([&] {
    for (unsigned int count = 0; !stop; ++count) {
      timeCriticalGatrixFunction(kCamera, count % 4);
      const double delay = record.CurrentGateDelayPs();
      if (delay != 1500.0 && delay != 7000.0) ++unknownDelays;
    }
  });
  // Integrate-on-chip stays on, so the register of each toggle tells the
  // trigger it was given: 0x0C the internal one, 0x0D an external one.
  for (int i = 0; i < 20000; ++i) {
    d.SetTrigger(i % 2);
    if (i % 3 == 0)
      d.SetGater(7, 8, 9);
    else
      d.SetGater(1500.0, 2500.0, true, false);
  }
  stop = true;
  signals.join();
  EXPECT_EQ(EngineWrites() - before, Toggles().size()) << "the fix-up writes nothing but toggles";
  for (uint8_t toggle : Toggles()) {
    ASSERT_EQ(toggle, kToggleOnInternalTrigger) << "toggled for an external trigger";
  }
  EXPECT_EQ(unknownDelays, 0);
  record.trigger = 0;
  record.seriesLength = 0;
  record.gaterType = 0;
}

std::string TempStem() { return KelvoTest::UniquePath("spool_"); }

using KelvoTest::ReadFile;

TEST_F(DeviceTest, RawSpoolFilesHoldEachImageUnderItsNumber) {
  std::string stem = TempStem();
  std::vector<unsigned int> ring(3 * 4);
  for (unsigned int i = 0; i < ring.size(); ++i) ring[i] = 0x01020304u * (i + 1);
  // The transport's image event stays with the transport, which deletes it.
  KelvoUtility::TKelvoEvent* imageEvent = gblCirBuffer[kCamera].imageEvent;
  gblCirBuffer[kCamera] = CIRBUFFERINFO{nullptr, nullptr, ring.data(), 3, 4, nullptr, 0, 0, nullptr};
  gblCirBuffer[kCamera].imageEvent = imageEvent;
  SPOOLINFO& spool = gblSpool[kCamera];
  spool = SPOOLINFO{};
  stem.copy(spool.stem, kSpoolStemLength - 1);
  spool.pixelType = 1;
  gblThreadDetails[kCamera].imagesDone = 4;  // one more than the ring holds

  EXPECT_EQ(SpoolToDisk(kCamera), STATUS_SUCCESS);
  EXPECT_EQ(spool.imagesSaved, 4u);
  EXPECT_EQ(spool.overflow, 1);
  std::string second = ReadFile(stem + "0000000002.dat");
  ASSERT_EQ(second.size(), 16u);
  EXPECT_EQ(0, std::memcmp(second.data(), ring.data() + 4, 16));
  std::string fourth = ReadFile(stem + "0000000004.dat");  // ring slot 0 again
  EXPECT_EQ(0, std::memcmp(fourth.data(), ring.data(), 16));
  for (int n = 1; n <= 4; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%010d", n);
    std::remove((stem + name + ".dat").c_str());
  }

  unsigned short words[3] = {1, 2, 3};
  EXPECT_EQ(RunAndSaveMultiMapFile(stem.c_str(), 7, 3, reinterpret_cast<unsigned int*>(words), 1, 0), STATUS_SUCCESS);
  EXPECT_EQ(ReadFile(stem + "0000000007.dat").size(), 6u);
  std::remove((stem + "0000000007.dat").c_str());
  gblThreadDetails[kCamera].imagesDone = 0;
}

TEST_F(DeviceTest, ASpoolFileThatCannotBeWrittenIsReportedAsAFailure) {
  unsigned int pixel = 1;
  EXPECT_EQ(RunAndSaveMultiMapFile("/nonexistent-folder/spool", 1, 1, &pixel, 1, 1), STATUS_GENERAL_ERROR);
}

}  // namespace
