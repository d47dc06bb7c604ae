// The metadata calls on a PCI card's slot, which keeps no metadata. The
// simulated card driver takes the place of the driver's device calls inside
// the program, which libkelvo.so cannot reach, so this case links the camera
// archives; the calls' other cases run through libkelvo.so
// (MetaDataEndToEndTest.cpp).
#include <gtest/gtest.h>

#include "InitialisedSlotFixture.h"
#include "kelvo.h"

namespace {

class MetaDataCallsTest : public InitialisedSlotTest {};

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
