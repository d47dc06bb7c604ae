// Count conversion's sensitivity through libkelvo.so on a classic PCI card's
// camera brought up with Initialize on the simulated card driver, whose
// stand-in library the program links: a classic head keeps no sensitivity
// table.
#include <gtest/gtest.h>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define PROCESSING_PCI_CALLS(X) X(GetSensitivity)

class ProcessingCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(PROCESSING_PCI_CALLS)
};

TEST_F(ProcessingCallsPciTest, AClassicHeadHasNoSensitivity) {
  UpClassicCard("processing_calls_pci");
  float sensitivity = -1.0f;
  EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &sensitivity), STATUS_SUCCESS);
  EXPECT_EQ(sensitivity, 0.0f);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &sensitivity), STATUS_NOT_INITIALISED);
}

}  // namespace
