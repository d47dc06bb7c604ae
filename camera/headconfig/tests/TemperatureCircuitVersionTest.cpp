// The controller builds its temperature circuit from the version the head
// EEPROM declares: the real controller with the head's EEPROM behind its bus.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AcqData.h"
#include "SimHeadFixture.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

// A head image of structure version 35 in the 24LC256 chip of a PCI head
// whose general page declares temperature circuit version `version`.
void PutImage(usbsim::SimI2CDevice& lc256, uint16_t version) {
  std::memcpy(lc256.eeprom.data(), "Kelvo", 6);
  lc256.eeprom[10] = 35;
  const size_t general = 12 * 256;
  lc256.eeprom[general + 190] = static_cast<uint8_t>(version & 0xFF);
  lc256.eeprom[general + 191] = static_cast<uint8_t>(version >> 8);
}

class TemperatureCircuitVersion : public SimHeadTest {
 protected:
  void SetUp() override {
    SimHeadTest::SetUp();
    ResetSlotStateForTest();
    Acquisition[0] = &acq;
    acq.mTemperatureCircuitMaxVersion = 0;
  }
  void TearDown() override {
    SimHeadTest::TearDown();
    ResetSlotStateForTest();
  }
  AcqData acq;
};

TEST_F(TemperatureCircuitVersion, VersionIsRecordedAndOnlyKnownVersionsAreBuilt) {
  struct Case {
    uint16_t version;
    unsigned int result;
  };
  for (const Case c : {Case{0, 20002u}, Case{2, static_cast<unsigned int>(STATUS_UNSUPPORTED)}}) {
    Micro& micro = OpenPci();
    FitPciChip(TPciChip::LC256);
    PutImage(card->head.Device(0x51), c.version);
    EXPECT_EQ(micro.ConstructTemperatureCircuitObjects(), c.result) << c.version;
    EXPECT_EQ(acq.mTemperatureCircuitVersion, c.version);
    EXPECT_EQ(acq.mTemperatureCircuitMaxVersion, 1);
    EXPECT_EQ(micro.GetTemperatureDevice(), nullptr);
  }
}

}  // namespace
