// The metadata calls on slots brought up over the simulated cameras: their
// refusals in order, a PCI card that keeps no metadata, and the switch.
#include <gtest/gtest.h>

#include "InitialisedSlotFixture.h"
#include "kelvo.h"

namespace {

class MetaDataCallsTest : public InitialisedSlotTest {};

TEST_F(MetaDataCallsTest, NeverInitialisedSlotAnswersTheSwitchOffAndRefusesTheQueries) {
  EXPECT_EQ(GetMSTimingsEnabled(), 0);
  SYSTEMTIME start{};
  float fromStart = 0.0f;
  unsigned long long times[1] = {};
  EXPECT_EQ(GetMetaDataInfo(&start, &fromStart, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GetRelativeImageTimes(1, 1, times, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(SetMetaData(1), STATUS_NOT_INITIALISED);
}

TEST_F(MetaDataCallsTest, RefusalsByPositionWriteNothing) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  struct Case {
    unsigned int first, last;
    bool array;
    unsigned int size, expected;
  } const cases[] = {
      {0, 0, true, 1, STATUS_PARAM1_INVALID},  {3, 2, true, 0, STATUS_PARAM2_INVALID},
      {1, 1, false, 1, STATUS_PARAM3_INVALID}, {1, 4, true, 3, STATUS_PARAM4_INVALID},
      {1, 4, true, 5, STATUS_PARAM4_INVALID},
  };
  for (const Case& c : cases) {
    unsigned long long times[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(GetRelativeImageTimes(c.first, c.last, c.array ? times : nullptr, c.size), c.expected)
        << c.first << ".." << c.last << " size " << c.size;
    for (unsigned long long t : times) EXPECT_EQ(t, 7u);
  }
  SYSTEMTIME start{};
  float fromStart = 0.0f;
  EXPECT_EQ(GetMetaDataInfo(nullptr, &fromStart, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetMetaDataInfo(&start, nullptr, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetMetaData(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetMetaData(-1), STATUS_PARAM1_INVALID);
}

TEST_F(MetaDataCallsTest, TheSwitchIsTheControllers) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  EXPECT_EQ(SetMetaData(1), STATUS_SUCCESS);
  EXPECT_EQ(GetMSTimingsEnabled(), 1);
  EXPECT_EQ(SetMetaData(0), STATUS_SUCCESS);
  EXPECT_EQ(GetMSTimingsEnabled(), 0);
}

TEST_F(MetaDataCallsTest, APciCardKeepsNoMetaDataAndWritesNothing) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  SYSTEMTIME start{};
  start.wYear = 1234;
  float fromStart = 5.0f;
  EXPECT_EQ(GetMetaDataInfo(&start, &fromStart, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(start.wYear, 1234);
  EXPECT_EQ(fromStart, 5.0f);
  unsigned long long times[2] = {9, 9};
  EXPECT_EQ(GetRelativeImageTimes(1, 2, times, 2), STATUS_UNAVAILABLE);
  EXPECT_EQ(times[0], 9u);
  EXPECT_EQ(times[1], 9u);
  EXPECT_EQ(SetMetaData(1), STATUS_UNAVAILABLE) << "the card lacks the metadata capability";
}

}  // namespace
