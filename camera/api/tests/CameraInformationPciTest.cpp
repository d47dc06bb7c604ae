// The versions, capability record and card value of a classic PCI card's
// camera through libkelvo.so, brought up with Initialize on the simulated
// card driver, whose stand-in library the program links: the card answers
// with the words the test gave it, and a slot kept failed after its
// bring-up has no capabilities to give. What only the archives reach is in
// CameraInformationArchiveTest.cpp.
#include <gtest/gtest.h>

#include <string>

#include "CapabilitiesRecordCheck.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

#define INFORMATION_CALLS(X) X(GetHardwareVersion) X(GetSoftwareVersion) X(GetVersionInfo)

class InformationPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(INFORMATION_CALLS)
};

TEST_F(InformationPciTest, DriverWordOfACard) {
  pcisim::SimCard& card = PlugCard();
  card.version = 0x03020507;
  card.hardwareWords[0] = 0x00260001;
  card.hardwareWords[1] = 0x00030004;
  ASSERT_EQ(LoadAndBringUp(ClassicFolder("information_pci")), 20002u) << Log();
  unsigned int v[6] = {};
  ASSERT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 20002u);
  EXPECT_EQ(v[0], 0x26u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2], 3u);
  EXPECT_EQ(v[3], 4u);
  EXPECT_EQ(v[4], 0u) << "the card's reply carries no FPGA word: both halves are 0";
  EXPECT_EQ(v[5], 0u);
  ASSERT_EQ(GetSoftwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 20002u);
  EXPECT_EQ(v[2], 0x07u) << "vxdrev: the driver word's lowest byte";
  EXPECT_EQ(v[3], 0x05u) << "vxdver: its second byte";
  EXPECT_EQ(v[4], 102u);
  EXPECT_EQ(v[5], 2u);
  char text[16] = {};
  EXPECT_EQ(GetVersionInfo(KT_DRIVER_VERSION, text, sizeof text), 20002u);
  EXPECT_STREQ(text, "5.7.0.0");
}

// The record as a C program receives it, decoded by Python's struct module
// from the header's word table; its card value is the card's fastest
// readout.
TEST_F(InformationPciTest, RecordOfACardDecodesAsThePublicLayout) {
  UpClassicCard("information_pci");
  ASSERT_EQ(up, 20002u);
  KelvoCapabilities caps = PoisonedCapabilities(sizeof caps);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  std::string out;
  EXPECT_EQ(CheckCapabilitiesLayout(caps, 4, 1000000, out), 0) << out;
}

TEST_F(InformationPciTest, CardValueOfAPciCamera) {
  UpClassicCard("information_pci");
  ASSERT_EQ(up, 20002u);
  KelvoCapabilities caps = PoisonedCapabilities(sizeof caps);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  EXPECT_EQ(caps.pciCard, 1000000u) << "the card's fastest readout, 1 MHz";
}

// A slot whose bring-up failed after its device came up, kept for
// inspection by the detector INI's debug flag, has the objects a bring-up
// makes whatever the head data: its capabilities among them.
TEST_F(InformationPciTest, FailedSlotKeptForInspectionHasItsCapabilities) {
  UpClassicCard("information_pci");
  KelvoCapabilities caps = PoisonedCapabilities(sizeof caps);
  ASSERT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  ASSERT_EQ(kelvo.ShutDown(), 20002u);
  ASSERT_EQ(BringUp(FailingFolder("information_failed")), 20006u) << Log();
  caps = PoisonedCapabilities(sizeof caps);
  EXPECT_EQ(kelvo.GetCapabilities(&caps), 20002u);
}

}  // namespace
