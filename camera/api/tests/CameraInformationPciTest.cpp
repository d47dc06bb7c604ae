// Camera information and capabilities that only the archives reach: the
// versions and card value of a classic PCI card's camera (its simulated
// driver replaces the driver's system calls inside the program), the cut of
// a head model longer than any head text the library builds, and the search
// for a file whatever its case.
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ActualFilename.h"
#include "CameraCapabilities.h"
#include "CapabilitiesRecordCheck.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"
#include "Micro.h"

namespace {

using InformationTest = InitialisedSlotTest;

// The library builds head texts of at most a few dozen bytes; a longer one
// is put in place to show that GetHeadModel writes no more than it promises.
TEST_F(InformationTest, HeadModelIsCutToTheBufferItPromises) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  AcqData& acq = *Acquisition[0];
  delete[] acq.szHead;
  const std::string model(300, 'M');
  acq.szHead = new char[model.size() + 1];
  std::memcpy(acq.szHead, model.c_str(), model.size() + 1);
  std::vector<char> name(400, 'z');
  ASSERT_EQ(GetHeadModel(name.data()), STATUS_SUCCESS);
  EXPECT_EQ(std::strlen(name.data()), 239u);
  EXPECT_EQ(name[240], 'z') << "nothing past 240 bytes";
  delete[] acq.szHead;
  acq.szHead = nullptr;
  EXPECT_EQ(GetHeadModel(name.data()), STATUS_SUCCESS);
  EXPECT_STREQ(name.data(), "");
}

TEST_F(InformationTest, DriverWordOfACard) {
  pcisim::SimCard& card = PlugClassicPciCard();
  card.version = 0x03020507;
  card.hardwareWords[0] = 0x00260001;
  card.hardwareWords[1] = 0x00030004;
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  unsigned int v[6] = {};
  ASSERT_EQ(GetHardwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[0], 0x26u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2], 3u);
  EXPECT_EQ(v[3], 4u);
  EXPECT_EQ(v[4], 0u) << "the card's reply carries no FPGA word: both halves are 0";
  EXPECT_EQ(v[5], 0u);
  ASSERT_EQ(GetSoftwareVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), STATUS_SUCCESS);
  EXPECT_EQ(v[2], 0x07u) << "vxdrev: the driver word's lowest byte";
  EXPECT_EQ(v[3], 0x05u) << "vxdver: its second byte";
  EXPECT_EQ(v[4], 102u);
  EXPECT_EQ(v[5], 2u);
  char text[16] = {};
  EXPECT_EQ(GetVersionInfo(KT_DRIVER_VERSION, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "5.7.0.0");
}

TEST_F(InformationTest, ActualFilenameFindsTheEntryWhateverItsCase) {
  const std::string dir = KelvoTest::UniqueDir("actual_name");
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/DETECTOR.INI", "[System]\n"));
  char found[32] = {};
  EXPECT_EQ(GetActualFilename(dir.c_str(), "detector.ini", found, sizeof found), 1);
  EXPECT_STREQ(found, "DETECTOR.INI");
  EXPECT_EQ(GetActualFilename("", "detector.ini", found, sizeof found), 0);
}

class CapabilitiesTest : public InitialisedSlotTest {
 protected:
  static KelvoCapabilities Poisoned(kelvou32 size) { return PoisonedCapabilities(size); }
};

// The record as a C program receives it, decoded by Python's struct module
// from the header's word table.
TEST_F(CapabilitiesTest, RecordOfACardDecodesAsThePublicLayout) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  KelvoCapabilities caps = Poisoned(sizeof caps);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  std::string out;
  EXPECT_EQ(CheckCapabilitiesLayout(caps, 4, 1000000, out), 0) << out;
}

TEST_F(CapabilitiesTest, CardValueOfAPciCameraAndAnUnmappedType) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  KelvoCapabilities caps = Poisoned(sizeof caps);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.pciCard, 1000000u) << "the card's fastest readout, 1 MHz";
  // Still being brought up, without its capability object yet.
  TCameraCapabilities* object = gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetCapabilities(&caps), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  gblpCameraCaps[0] = object;
}

}  // namespace
