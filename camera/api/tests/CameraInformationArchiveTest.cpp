// Camera information and capabilities that only the archives reach: the cut
// of a head model longer than any head text the library builds, the search
// for a file whatever its case (an internal routine), and the capability
// record of a PCI card's slot still being brought up. The versions, record
// and card value of the card's camera are read through libkelvo.so in
// CameraInformationPciTest.cpp.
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

// A slot still being brought up, without its capability object yet: no
// exported call leaves a slot in that state, so it is set here directly.
TEST_F(CapabilitiesTest, SlotStillBeingBroughtUpIsNotResponding) {
  PlugClassicPciCard();
  ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  KelvoCapabilities caps = Poisoned(sizeof caps);
  ASSERT_EQ(GetCapabilities(&caps), STATUS_SUCCESS);
  TCameraCapabilities* object = gblpCameraCaps[0];
  gblpCameraCaps[0] = nullptr;
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(GetCapabilities(&caps), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
  gblpCameraCaps[0] = object;
}

}  // namespace
