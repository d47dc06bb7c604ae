// The metadata calls through libkelvo.so on a classic PCI card's camera
// brought up with Initialize on the simulated card driver: the card keeps no
// metadata, so every call refuses and writes nothing. The calls on a USB
// camera are in MetaDataEndToEndTest.cpp.
#include <gtest/gtest.h>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define METADATA_CALLS(X) X(GetMetaDataInfo) X(GetRelativeImageTimes) X(SetMetaData)

class MetaDataPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(METADATA_CALLS)
};

TEST_F(MetaDataPciTest, APciCardKeepsNoMetaDataAndWritesNothing) {
  UpClassicCard("metadata_pci");
  ASSERT_EQ(up, STATUS_SUCCESS) << Log();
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
