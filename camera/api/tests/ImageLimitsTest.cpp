// The binning and image-width limits on slots brought up over the simulated
// USB cameras: the refusals in their order, the limits of each head family
// and port mode, and the head settings that ask them while the head EEPROM
// is read.
#include <cstdio>

#include "AcqData.h"
#include "InitialisedSlotFixture.h"

namespace {

constexpr int kCarrowXL = 22;

using ImageLimitsTest = InitialisedSlotTest;

TEST_F(ImageLimitsTest, RefusalsInTheirOrder) {
  int value = -7;
  EXPECT_EQ(GetMaximumBinning(4, 0, &value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetMaximumBinning(7, 9, nullptr), STATUS_NOT_INITIALISED) << "the slot first";
  EXPECT_EQ(GetMinimumImageLength(&value), STATUS_NOT_INITIALISED);
  EXPECT_EQ(value, -7) << "untouched";

  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(Initialise(0), STATUS_SUCCESS);
  struct Case {
    int readMode, direction;
    int* out;
    unsigned int expected;
  } const cases[] = {
      {7, 9, nullptr, STATUS_PARAM3_INVALID}, {5, 0, &value, STATUS_PARAM1_INVALID},
      {6, 2, &value, STATUS_PARAM1_INVALID},  {-1, 0, &value, STATUS_PARAM1_INVALID},
      {4, 2, &value, STATUS_PARAM2_INVALID},  {0, -1, &value, STATUS_PARAM2_INVALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMaximumBinning(c.readMode, c.direction, c.out), c.expected) << c.readMode << " " << c.direction;
  }
  EXPECT_EQ(value, -7) << "a refusal writes nothing";
  EXPECT_EQ(GetMinimumImageLength(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(ImageLimitsTest, ChannelHeadsDivideTheWidthByTheChannelsMinimum) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(Initialise(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  acq.no_horizontal_pixels = 1000, acq.no_vertical_pixels = 301;
  acq.readout_index = 0;
  const int channel = acq.readout_channel[0];
  static char head352[] = "DU-352-X";
  static char plainHead[] = "DU-897";
  struct Case {
    int pipeLine;
    char* head;
    int minimum, horizontal;
  } const cases[] = {
      {3, plainHead, 3, 333}, {5, plainHead, 5, 200}, {3, head352, 6, 166}, {0, plainHead, 1, 1000}, {-4, head352, 1, 1000},
  };
  char* const heldHead = acq.szHead;
  for (const Case& c : cases) {
    acq.mADChannels[channel].mPipeLine = c.pipeLine;
    acq.szHead = c.head;
    int minimum = 0, horizontal = 0, vertical = 0;
    EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
    EXPECT_EQ(minimum, c.minimum) << c.pipeLine << " " << c.head;
    for (int readMode = 0; readMode <= 4; ++readMode) {
      EXPECT_EQ(GetMaximumBinning(readMode, 0, &horizontal), STATUS_SUCCESS);
      EXPECT_EQ(horizontal, c.horizontal) << c.pipeLine << " " << c.head << " read mode " << readMode;
      EXPECT_EQ(GetMaximumBinning(readMode, 1, &vertical), STATUS_SUCCESS);
      EXPECT_EQ(vertical, 301);
    }
  }
  acq.szHead = heldHead;

  // A speed index outside the table (none selected yet, or past its end)
  // takes the first channel's minimum.
  acq.mADChannels[0].mPipeLine = 4;
  for (int index : {-1, 64}) {
    acq.readout_index = index;
    int minimum = 0;
    EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
    EXPECT_EQ(minimum, 4) << index;
  }
}

TEST_F(ImageLimitsTest, CarrowXLMinimumAndVerticalLimitFollowThePortMode) {
  ASSERT_TRUE(PlugUsb(kCarrowXL).Ready());
  ASSERT_EQ(Initialise(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  acq.no_vertical_pixels = 1023;
  int minimum = 0, vertical = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 2);
  EXPECT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_EQ(vertical, 1023);
  acq.mPortMode.Set(TPortMode::AllPorts);
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 4);
  EXPECT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_EQ(vertical, 511) << "half of 1023 rows";
  int horizontal = 0;
  EXPECT_EQ(GetMaximumBinning(4, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, acq.no_horizontal_pixels / 4);
}

TEST_F(ImageLimitsTest, ClassicHeadsBinUpTo64Columns) {
  PlugClassicPciCard();
  ASSERT_EQ(Initialise(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  int minimum = 0, horizontal = 0;
  EXPECT_EQ(GetMinimumImageLength(&minimum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(GetMaximumBinning(0, 0, &horizontal), STATUS_SUCCESS);
  EXPECT_EQ(horizontal, 64);
}

TEST_F(ImageLimitsTest, HeadEEPROMReadTakesTheLimitsOfItsSlot) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(Initialise(0), STATUS_SUCCESS);
  const AcqData& acq = *Acquisition[0];
  ASSERT_GT(acq.no_horizontal_pixels, 64) << "a limit the former stand-in could not give";
  int horizontal = 0, vertical = 0;
  ASSERT_EQ(GetMaximumBinning(4, 0, &horizontal), STATUS_SUCCESS);
  ASSERT_EQ(GetMaximumBinning(4, 1, &vertical), STATUS_SUCCESS);
  EXPECT_EQ(acq.mMaxHorizontalBinning, horizontal);
  EXPECT_EQ(acq.mMaxVerticalBinning, vertical);
  EXPECT_EQ(vertical, acq.no_vertical_pixels);
}

}  // namespace
