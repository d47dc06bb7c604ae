// The controller builds its temperature circuit from the version the head
// EEPROM declares: the real controller with the head's EEPROM behind its bus.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AcqData.h"
#include "HeadTestMicro.h"
#include "NeutralPendingMicro.h"
#include "SlotState.h"
#include "kelvostatus.h"

namespace {

using HeadController = THeadChips<NeutralPendingMicro>;

// A head image of structure version 35 in a 24LC256 chip whose general page
// declares temperature circuit version `version`.
void PutImage(HeadController& micro, uint16_t version) {
  std::memcpy(micro.lc256.data(), "Kelvo", 6);
  micro.lc256[10] = 35;
  const size_t general = 12 * 256;
  micro.lc256[general + 190] = static_cast<uint8_t>(version & 0xFF);
  micro.lc256[general + 191] = static_cast<uint8_t>(version >> 8);
}

class TemperatureCircuitVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    headstandins::Reset();
    ResetSlotStateForTest();
    Acquisition[0] = &acq;
    acq.mTemperatureCircuitMaxVersion = 0;
  }
  void TearDown() override { ResetSlotStateForTest(); }
  AcqData acq;
};

TEST_F(TemperatureCircuitVersion, VersionIsRecordedAndOnlyKnownVersionsAreBuilt) {
  struct Case {
    uint16_t version;
    unsigned int result;
  };
  for (const Case c : {Case{0, 20002u}, Case{2, static_cast<unsigned int>(STATUS_UNSUPPORTED)}}) {
    HeadController micro(-1, HeadController::Chip::LC256);
    PutImage(micro, c.version);
    EXPECT_EQ(micro.ConstructTemperatureCircuitObjects(), c.result) << c.version;
    EXPECT_EQ(acq.mTemperatureCircuitVersion, c.version);
    EXPECT_EQ(acq.mTemperatureCircuitMaxVersion, 1);
    EXPECT_EQ(micro.GetTemperatureDevice(), nullptr);
  }
}

}  // namespace
