// The fast-kinetics calls through libkelvo.so on a classic PCI card's camera
// brought up with Initialize on the simulated card driver, whose stand-in
// library the program links: a head of 512 rows with 512 storage rows, which
// keeps the band to half the sensor and shifts its frames at the speeds its
// configuration names; the band, exposure and shift time taken reach the card
// with the acquisition parameters of the next preparation. The binning the
// band is recorded with, which the card is not sent, and the marks for upload
// the calls leave, which a classic head's preparation never shows, are in
// FastKineticsPciStateTest.cpp on the archives.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

#define FAST_KINETICS_CALLS(X)                                                                               \
  X(SetFastKinetics) X(SetFastKineticsEx) X(GetNumberFKVShiftSpeeds) X(GetFKVShiftSpeed) X(SetFKVShiftSpeed) \
  X(GetFKExposureTime) X(SetAcquisitionMode) X(PrepareAcquisition) X(GetBitDepth)

class ClassicFastKineticsPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(FAST_KINETICS_CALLS)

  // The classic head as a sensor of 512 rows with 512 storage rows, its
  // fast-kinetics shift starting at 16 us with speeds of 33.7 and 16 us.
  unsigned int ClassicHeadUp() {
    return BringUp(ClassicPciFolder("fast_kinetics_pci", "Operation=4\nHead=DV437\nController=CC-010\n", "DV437",
                                    "CodeFile=full.out\nFormat=1024,512\nPhotonCountingCCD=1\nFTStorageRows=512\n"
                                    "FKVShiftSpeed=16,33.7,16\n",
                                    {"pciifpga.rbf", "pciifpga_66.rbf"}));
  }
  // Words of the acquisition parameters a preparation sends the card.
  static constexpr std::size_t kFKRowsWord = 16, kFKTracksWord = 17, kFKShiftWord = 26;
  // The classic head up in fast kinetics with a band of 100 rows and 5
  // tracks read in full vertical binning.
  void FastKineticsBandUp() {
    PlugCard();
    LoadWithTheCards();
    ASSERT_EQ(ClassicHeadUp(), STATUS_SUCCESS) << Log();
    ASSERT_EQ(SetFastKinetics(100, 5, 0.25f, 0, 1, 1), STATUS_SUCCESS);
    ASSERT_EQ(SetAcquisitionMode(4), STATUS_SUCCESS);
  }
};

TEST_F(ClassicFastKineticsPciTest, ClassicHeadLimits) {
  PlugCard();
  LoadWithTheCards();
  ASSERT_EQ(ClassicHeadUp(), STATUS_SUCCESS) << Log();
  const struct {
    int rows, series;
    float time;
    int mode, hbin, vbin;
    unsigned int code;
  } cases[] = {
      {256, 1, 0.1f, 4, 1, 1, STATUS_SUCCESS},        {256, 0, 0.1f, 4, 1, 1, STATUS_SUCCESS},
      {257, 1, 0.1f, 4, 1, 1, STATUS_PARAM1_INVALID}, {0, 1, 0.1f, 4, 1, 1, STATUS_PARAM1_INVALID},
      {256, 2, 0.1f, 4, 1, 1, STATUS_PARAM2_INVALID}, {100, 5, 0.1f, 4, 1, 1, STATUS_SUCCESS},
      {100, 6, 0.1f, 4, 1, 1, STATUS_PARAM2_INVALID}, {256, 1, 0.0f, 4, 1, 1, STATUS_PARAM3_INVALID},
      {256, 1, std::numeric_limits<float>::quiet_NaN(), 4, 1, 1, STATUS_PARAM3_INVALID},
      {256, 1, 0.1f, 3, 1, 1, STATUS_PARAM4_INVALID}, {256, 1, 0.1f, 4, 2, 1, STATUS_PARAM5_INVALID},
      {256, 1, 0.1f, 4, 1, 2, STATUS_PARAM6_INVALID},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetFastKinetics(c.rows, c.series, c.time, c.mode, c.hbin, c.vbin), c.code)
        << c.rows << " rows, series " << c.series;
  EXPECT_EQ(SetFastKineticsEx(10, 1, 0.1f, 4, 1, 1, 1), STATUS_PARAM7_INVALID) << "no offset on a classic head";
}

TEST_F(ClassicFastKineticsPciTest, ShiftSpeedsAndExposure) {
  PlugCard();
  LoadWithTheCards();
  int number = 0;
  EXPECT_EQ(GetNumberFKVShiftSpeeds(nullptr), STATUS_PARAM1_INVALID) << "even uninitialised";
  EXPECT_EQ(GetNumberFKVShiftSpeeds(&number), STATUS_NOT_INITIALISED);
  ASSERT_EQ(ClassicHeadUp(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(GetNumberFKVShiftSpeeds(&number), STATUS_SUCCESS);
  EXPECT_EQ(number, 2);
  int whole = 7;
  EXPECT_EQ(GetFKVShiftSpeed(0, &whole), STATUS_SUCCESS);
  EXPECT_EQ(whole, 33) << "truncated";
  EXPECT_EQ(GetFKVShiftSpeed(2, &whole), STATUS_PARAM1_INVALID);
  EXPECT_EQ(whole, 33) << "a refusal leaves the value";
  EXPECT_EQ(GetFKVShiftSpeed(0, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(SetFKVShiftSpeed(2), STATUS_PARAM1_INVALID);

  float time = 0;
  ASSERT_EQ(SetAcquisitionMode(1), STATUS_SUCCESS);
  EXPECT_EQ(GetFKExposureTime(&time), STATUS_INVALID_MODE) << "single scan";
  EXPECT_EQ(GetFKExposureTime(nullptr), STATUS_PARAM1_INVALID);
}

// The band and exposure taken reach the card with the next preparation.
TEST_F(ClassicFastKineticsPciTest, BandAndExposureReachTheCard) {
  ASSERT_NO_FATAL_FAILURE(FastKineticsBandUp());
  int depth = 0;
  EXPECT_EQ(GetBitDepth(7, &depth), STATUS_SUCCESS) << "a classic head answers for any channel";
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(ParameterSent(*card, kFKRowsWord), 100);
  EXPECT_EQ(ParameterSent(*card, kFKTracksWord), 5);
  float time = 0.0f;
  EXPECT_EQ(GetFKExposureTime(&time), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(time, 0.25f);
}

// The shift time a speed stands for reaches the card with the next
// preparation, in whole microseconds rounded.
TEST_F(ClassicFastKineticsPciTest, ShiftTimeOfTheSpeedReachesTheCard) {
  ASSERT_NO_FATAL_FAILURE(FastKineticsBandUp());
  ASSERT_EQ(SetFKVShiftSpeed(1), STATUS_SUCCESS);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(ParameterSent(*card, kFKShiftWord), 16);
  EXPECT_EQ(SetFKVShiftSpeed(0), STATUS_SUCCESS);
  ASSERT_EQ(PrepareAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(ParameterSent(*card, kFKShiftWord), 34) << "33.7 us";
}

}  // namespace
