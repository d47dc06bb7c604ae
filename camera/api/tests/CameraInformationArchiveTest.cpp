// Camera information that only the archives reach: the cut of a head model
// longer than any head text the library builds (its head texts hold at most
// 239 characters) and a slot without a head text, which every camera has
// once it is up; and the search for a file whatever its case, an internal
// routine. The versions, record and card value of a classic card's camera
// and a failed slot's refusal are read through libkelvo.so in
// CameraInformationPciTest.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ActualFilename.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"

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

}  // namespace
