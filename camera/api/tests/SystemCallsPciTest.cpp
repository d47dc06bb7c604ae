// The hardware information of a classic PCI card's camera through
// libkelvo.so on the simulated card driver's stand-in: its link word, its
// card model, its DMA addresses and interrupt, and no USB details.
#include <gtest/gtest.h>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define PCI_SYSTEM_CALLS(X)                                                                                     \
  X(GetCameraInformation) X(GetUSBDeviceDetails) X(GetControllerCardModel) X(GetPhysicalDMAAddress)             \
  X(GetVirtualDMAAddress) X(GetIRQ)

class SystemCallsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(PCI_SYSTEM_CALLS)
};

TEST_F(SystemCallsPciTest, PciCardLocationDmaInterruptAndModel) {
  UpClassicCard("system_calls_pci");
  ASSERT_EQ(up, STATUS_SUCCESS);
  kelvo32 word = -1;
  EXPECT_EQ(GetCameraInformation(0, &word), STATUS_SUCCESS);
  EXPECT_EQ(word, 0);
  unsigned short details[4] = {};
  EXPECT_EQ(GetUSBDeviceDetails(&details[0], &details[1], &details[2], &details[3]), STATUS_UNSUPPORTED);
  char model[13];
  EXPECT_EQ(GetControllerCardModel(model), STATUS_SUCCESS);
  EXPECT_STREQ(model, "CC-010");
  kelvou32 a = 0, b = 0;
  EXPECT_EQ(GetPhysicalDMAAddress(&a, &b), STATUS_SUCCESS);
  EXPECT_EQ(GetPhysicalDMAAddress(&a, nullptr), STATUS_PARAM2_INVALID);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(GetVirtualDMAAddress(&first, &second), STATUS_SUCCESS);
  int irq = -1;
  EXPECT_EQ(GetIRQ(&irq), STATUS_SUCCESS);
  EXPECT_EQ(GetIRQ(nullptr), STATUS_PARAM1_INVALID);
}

}  // namespace
