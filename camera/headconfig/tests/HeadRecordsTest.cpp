// The small records of the head configuration: inversion delays, the
// temperature rate limits, the gate calibration points and the controller's
// vernier counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GateWidthControl.h"
#include "InversionDelay.h"
#include "SimHeadFixture.h"
#include "TemperatureRateControl.h"

TEST(InversionDelay, FirstCountOfASpeedStaysAndANinthSpeedIsDropped) {
  TInversionDelay table;
  table.StoreInversionDelayForSpeed(1.0f, 2);
  table.StoreInversionDelayForSpeed(3.0f, 4);
  // The second store for 1.0 is ignored instead of replacing the count, so the lookup below gives
  // 2 and not 9; 5.0 was not stored, and an unknown speed reports 0.
  table.StoreInversionDelayForSpeed(1.0f, 9);
  EXPECT_EQ(table.GetNumberOfInversionDelays(1.0f), 2);
  EXPECT_EQ(table.GetNumberOfInversionDelays(3.0f), 4);
  EXPECT_EQ(table.GetNumberOfInversionDelays(5.0f), 0);
  // Speeds 1 and 3 already hold two rows, so the six from 10 to 15 fill the table at eight. The
  // store for 99 is then refused, and reading back 15, the last one accepted, shows that no row
  // was overwritten for it.
  for (int s = 10; s < 16; ++s) table.StoreInversionDelayForSpeed(static_cast<float>(s), s);
  EXPECT_EQ(table.GetNumberOfSpeeds(), 8);
  table.StoreInversionDelayForSpeed(99.0f, 7);
  EXPECT_FALSE(table.isInversionDelayAlreadyStored(99.0f));
  EXPECT_EQ(table.GetNumberOfInversionDelays(15.0f), 15);
}

TEST(InversionDelay, ZeroSpeedCountsAsStoredWhileARowIsFree) {
  TInversionDelay table;
  // In an empty table speed 0 is already reported as stored, so storing it has no effect: the
  // speed count stays 0 and the lookup gives 0, not the 5 passed in.
  EXPECT_TRUE(table.isInversionDelayAlreadyStored(0.0f));
  table.StoreInversionDelayForSpeed(0.0f, 5);
  EXPECT_EQ(table.GetNumberOfSpeeds(), 0);
  EXPECT_EQ(table.GetNumberOfInversionDelays(0.0f), 0);
}

TEST(TemperatureRateControl, ValidateBringsEachLimitIntoItsRange) {
  struct Case {
    uint32_t rate;
    int32_t shutdown;
    uint32_t interval;
    uint32_t rateAfter;
    int32_t shutdownAfter;
    uint32_t intervalAfter;
  } cases[] = {
      {static_cast<uint32_t>(-1), 10, 60, 40, 10, 60},  // a rate read as -1
      {0, 10, 60, 1, 10, 60},
      {41, 10, 60, 40, 10, 60},
      {3, -150, 0, 3, -100, 5},
      {3, 101, 1000, 3, 100, 300},
      {3, 0, 4, 3, 0, 5},
      {1, -100, 5, 1, -100, 5},
  };
  // Validate clamps the rate to 1 to 40, the shutdown to -100 to 100 and the interval to 5 to 300,
  // and returns 0 even when it had to correct a value. The rate is unsigned, so -1 arrives as
  // 4294967295 and ends at 40, not at 1.
  for (const Case& c : cases) {
    TTemperatureRateControl r;
    r.TemperatureRate = c.rate;
    r.TemperatureShutdown = c.shutdown;
    r.TemperatureCheckInterval = c.interval;
    EXPECT_EQ(r.Validate(), 0);
    EXPECT_EQ(r.TemperatureRate, c.rateAfter) << c.rate;
    EXPECT_EQ(r.TemperatureShutdown, c.shutdownAfter) << c.shutdown;
    EXPECT_EQ(r.TemperatureCheckInterval, c.intervalAfter) << c.interval;
  }
  TTemperatureRateControl defaults;
  EXPECT_FALSE(defaults.TempRateControlEnable);
  EXPECT_EQ(defaults.TemperatureRate, 3u);
  EXPECT_EQ(defaults.TemperatureShutdown, 10);
  EXPECT_EQ(defaults.TemperatureCheckInterval, 60u);
}

TEST(GateWidthControl, CountsOutsideTwoToTwentyFiveLeaveTheTablesAndTheFlag) {
  for (uint8_t n : {0, 1, 26, 255}) {
    // The refusal comes from the count and not from the length: 26 points would need 9 + 20 * 26 =
    // 529 of the 1024 bytes. The 0x11 filling would replace the 7.0 below if points were copied.
    // The count itself is still stored as read.
    std::vector<uint8_t> block(1024, 0x11);
    block[1] = n;
    TGateWidthControl gate;
    gate.Tables[0][0] = 7.0f;
    gate.ReadFromBlock(block.data(), block.size(), 30);
    EXPECT_EQ(gate.NumberOfPoints, n);
    EXPECT_EQ(gate.Valid, 0);
    EXPECT_EQ(gate.Tables[0][0], 7.0f);
  }
}

TEST(GateWidthControl, TwentyFivePointsOfTheFiveColumnLayoutTake509Bytes) {
  std::vector<uint8_t> block(509, 0);
  block[1] = 25;
  for (int p = 0; p < 25; ++p)
    for (int k = 0; k < 5; ++k) {
      // Point p starts at byte 9 + 20 * p and column k goes to table k, so the value names its own
      // place: 244 is point 24, column 4.
      const float value = p * 10.0f + k;
      std::memcpy(block.data() + 9 + 20 * p + 4 * k, &value, 4);
    }
  TGateWidthControl gate;
  gate.ReadFromBlock(block.data(), block.size(), 30);
  EXPECT_EQ(gate.Valid, 1);
  EXPECT_EQ(gate.Tables[4][24], 244.0f);
  EXPECT_EQ(gate.Tables[2][3], 32.0f);
  // One byte short: the points are not read and the flag stays clear.
  TGateWidthControl shorter;
  shorter.ReadFromBlock(block.data(), 508, 30);
  EXPECT_EQ(shorter.Valid, 0);
  EXPECT_EQ(TGateWidthControl::BlockLength(25, 30), 509u);
  EXPECT_EQ(TGateWidthControl::BlockLength(14, 31), 17u + 16u * 14u);
}

TEST(GateWidthControl, FourColumnLayoutFillsTablesZeroFiveSixSevenAndRoundTrips) {
  std::vector<uint8_t> block(256, 0);
  block[1] = 3;
  const float offsets[3] = {1.5f, 2.5f, 3.5f};
  std::memcpy(block.data() + 5, offsets, 12);
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 4; ++k) {
      // With layout 31 the points start at byte 17, after three 4-byte offsets at byte 5. Column k
      // = 1 lands in table 5, so point 2 gives 2.25 there; quarters are exact in a float, which
      // allows plain equality.
      const float value = p + 0.25f * k;
      std::memcpy(block.data() + 17 + 16 * p + 4 * k, &value, 4);
    }
  TGateWidthControl gate;
  gate.ReadFromBlock(block.data(), block.size(), 31);
  EXPECT_EQ(gate.GateOffsets[2], 3.5f);
  EXPECT_EQ(gate.Tables[0][2], 2.0f);
  EXPECT_EQ(gate.Tables[5][2], 2.25f);
  EXPECT_EQ(gate.Tables[7][1], 1.75f);
  std::vector<uint8_t> again(256, 0);
  gate.WriteToBlock(again.data(), again.size(), 31);
  EXPECT_EQ(again, block);
}

// The controller's own vernier rules, on the controller of an engine-FPGA
// head of the given product: a USB camera, or a PCI card (product -1), whose
// 'j' and 'k' channels have their own count.
using Verniers = SimHeadTest;

TEST_F(Verniers, CountsAndEntryBytesFollowTheFamily) {
  struct Case {
    int product;
    char type;
    int version;
    int count;
    bool perGain;
    int total;
  } cases[] = {
      {-1, 'A', 20, 43, false, 43}, {-1, 'j', 10, 14, true, 43}, {-1, 'J', 9, 14, false, 43},
      {7, 'A', 20, 14, true, 43},   {5, 'A', 20, 12, true, 43},  {12, 'A', 20, 12, true, 43},
      {13, 'A', 20, 12, false, 43}, {15, 'A', 20, 16, false, 43}, {14, 'A', 20, 18, false, 43},
      {17, 'A', 20, 21, true, 63},  {21, 'A', 20, 21, false, 43}, {22, 'A', 20, 27, false, 43},
      {26, 'A', 41, 27, false, 43}, {26, 'A', 42, 21, true, 63},
  };
  for (const Case& c : cases) {
    Micro& micro = c.product < 0 ? OpenPci() : OpenUsb(c.product);
    micro.SetHeadEPROMVersion(c.version);
    int count = -1, total = -1;
    // Starting from the opposite of the expected flag, and from -1 for the counts, makes an output
    // that is left unwritten fail.
    bool perGain = !c.perGain;
    micro.GetNumberVerniers(c.type, c.version, &count, &perGain);
    micro.GetTotalNumberVerniers(&total);
    EXPECT_EQ(count, c.count) << c.product << c.type << c.version;
    EXPECT_EQ(perGain, c.perGain) << c.product << c.type << c.version;
    EXPECT_EQ(total, c.total) << c.product << c.version;
  }
  Micro& older = OpenPci(0);
  // Here both outputs must be overwritten, with 0 and false, for a controller without verniers of
  // its own.
  int count = -1;
  bool perGain = true;
  older.GetNumberVerniers('j', 20, &count, &perGain);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(perGain);
  older.GetTotalNumberVerniers(nullptr);  // ignored
}
