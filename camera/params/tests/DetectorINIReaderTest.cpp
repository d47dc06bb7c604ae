/*
 * Reads detector INI texts through the real controller of slot 0 and checks what reaches the
 * acquisition settings, the cooling limits and the controller's own flags. A test hands its text
 * to the fixture's Read, which writes the file, points the INI path at it and only then calls
 * ReadINI. The settings and limits belong to the fixture, so a second read in one test starts from
 * what the first one left. The hardware beneath is a simulated PCI card by default, which a test
 * can replace or add a USB camera to. Sleeps are captured through an observer, so that settling
 * pauses can be counted.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ConfigDirectory.h"
#include "KelvoTestFiles.h"
#include "DetectorINIReader.h"
#include "KelvoClock.h"
#include "SimPciDriver.h"
#include "SimulatedCameras.h"
#include "SlotControllerForTest.h"
#include "UsbCamSimApi.h"

namespace {

constexpr unsigned kVendor = 0x136E;
// The pause a head of the EMCCD family takes on a PCI card once the card is
// open.
constexpr uint32_t kSettlingMs = 4000;

// The observer is a plain function without state of its own, so the pauses go to this file-level
// list; SetUp empties it to let a test count only its own.
std::vector<uint32_t> gSleeps;
void RecordSleep(uint32_t ms) { gSleeps.push_back(ms); }

// The card kinds a slot's controller can sit on.
enum class TCard { kClassic, kNewer };

// The detector INI read through the real controller of slot 0: over a
// simulated PCI card of the first generation or a newer one, or over a
// simulated USB camera.
class DetectorINIFile : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body.
    ASSERT_TRUE(sim.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
    sim.reset();
    KelvoUtility::SetSleepObserver(RecordSleep);
    gSleeps.clear();
    // The slash matters: file names are appended to dir by plain concatenation.
    dir = KelvoTest::UniqueDir("detini") + "/";
    UsePciCard(TCard::kClassic);
  }
  void TearDown() override {
    // Controllers go before the cards they were built over; UsePciCard keeps the same order.
    controllers.clear();
    cards.reset();
    sim.reset();
    KelvoUtility::SetSleepObserver(nullptr);
    KelvoUtility::SetTimeScale(1.0);
    // With an error code the removal does not throw, so a failed clean-up cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Slot 0's controller over a new card of the kind at node 0, not yet
  // opened: the reader opens it.
  void UsePciCard(TCard kind) {
    controllers.clear();
    // Emptied first, because a plain assignment would build the new set of cards while the old one
    // still existed.
    cards.reset();
    cards = std::make_unique<simcam::TSimulatedPciCards>();
    pcisim::SimCard& card = cards->Add(0, 0x0D, kind == TCard::kClassic);
    if (kind == TCard::kNewer) card.cardType = 1;
    // The file need not exist yet: SetUp comes through here before Read writes it.
    controllers.push_back(simcam::NewSlotController(0, (dir + "detector.ini").c_str()));
    controller = controllers.back().get();
  }
  // Slot 0's controller over a USB camera; an earlier controller stays.
  void UseUsbCamera() {
    // A fatal assertion leaves only this helper, and controller would then still point at the
    // earlier one.
    ASSERT_GT(sim.add_device(1, kVendor, 5, 0x0100), 0);
    controllers.push_back(simcam::NewSlotController(0, (dir + "detector.ini").c_str()));
    controller = controllers.back().get();
    ASSERT_TRUE(controller->GetUSBDevicePresent());
  }
  int Read(const std::string& text) {
    KelvoTest::WriteFile(dir + "detector.ini", text);
    EXPECT_EQ(SetUpINIPath(dir.c_str()), 20002u);
    return ReadINI(acq, *controller, cooling);
  }
  // The settling pauses taken so far.
  long SettlingPauses() const { return std::count(gSleeps.begin(), gSleeps.end(), kSettlingMs); }
  int OpenNodes() { return cards->World().OpenNodes(); }

  UsbCamSimApi sim;
  std::unique_ptr<simcam::TSimulatedPciCards> cards;
  // Owns the controllers of the test, earlier ones included; the raw pointer below refers to the
  // last one added and dangles once this list is cleared, until it is set again.
  std::vector<simcam::TSlotController> controllers;
  Micro* controller = nullptr;
  std::string dir;
  AcqData acq;
  TCoolingLimits cooling;
};

// Other tests edit this text by searching for exact pieces of it, so changing a line here can
// break their replacements.
const char* kClassicHead =
    "[System]\n"
    "Operation=4\n"
    "Head=DV420\n"
    "Controller=CC010\n"
    "[DV420]\n"
    "Pixel=26.5,24\n"
    "Format=1024x255\n"
    "Type=1\n"
    "DummyPixels=8,7,2,1\n"
    "DataHShiftSpeed=0.125,0.0625,0.125,0.25,0\n"
    "DataVShiftSpeed=16,8,4,0.0000001,2\n"
    "DummyVShiftSpeed=12\n"
    "DummyHShiftSpeed=1\n"
    "TemperatureShutdown=-80\n"
    "TemperatureRate=0\n"
    "IOCResetCompensationTimeMS=7.5\n"
    "[CC010]\n"
    "ReadOutSpeeds=16,8,4,0\n";

}  // namespace

TEST_F(DetectorINIFile, ClassicHeadSpeedsFromTheINI) {
  EXPECT_EQ(Read(kClassicHead), 0);
  EXPECT_STREQ(acq.szHead, "DV420");
  EXPECT_EQ(acq.SystemOperation, 4);
  EXPECT_FLOAT_EQ(acq.pixel_width, 26.5f);
  EXPECT_FLOAT_EQ(acq.pixel_height, 24.0f);
  EXPECT_EQ(acq.no_horizontal_pixels, 1024);
  EXPECT_EQ(acq.no_vertical_pixels, 255);
  EXPECT_EQ(acq.MultiTrackHEnd, 1024);
  EXPECT_EQ(acq.FullImageVEnd, 255);
  EXPECT_EQ(acq.ChipType, 1u);
  EXPECT_EQ(acq.left_dummy_pixels, 7);
  EXPECT_EQ(acq.mHeadDummyPixels[3], 1);
  EXPECT_FALSE(acq.bFalcor);
  EXPECT_TRUE(controller->IsClassicCard());
  EXPECT_EQ(controller->GetFalcor(), 0);
  EXPECT_EQ(OpenNodes(), 1);

  // The head's list gives these as reciprocals: 1/0.0625 = 16, 1/0.125 = 8, 1/0.25 = 4, and the
  // closing 0 is not counted. The controller's 16,8,4 would have given 1/16, 1/8 and 1/4.
  ASSERT_EQ(acq.number_readout_speeds, 3);
  EXPECT_EQ(acq.readout_speed[0], 16.0f);
  EXPECT_EQ(acq.readout_speed[1], 8.0f);
  EXPECT_EQ(acq.readout_speed[2], 4.0f);
  // Entry 1 is 8 = 1/0.125, the speed of the first value in the head's list, which is also the
  // data shift time of 0.125 microseconds.
  EXPECT_EQ(acq.readout_index, 1);
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1.25e-7f);
  // The INI's DummyHShiftSpeed=1 does not show in the result.
  EXPECT_EQ(acq.dummy_h_shift_speed, acq.data_h_shift_speed);
  EXPECT_FLOAT_EQ(acq.data_v_shift_speed, 16e-6f);
  // The leading 16 is the default and not part of the count: 8 and 4 are counted, and the 2 behind
  // the tiny value is not.
  EXPECT_EQ(acq.number_v_readout_speeds, 2);  // the third value is below 1e-6
  EXPECT_FLOAT_EQ(acq.dummy_v_shift_speed, 12e-6f);
  EXPECT_EQ(acq.number_fkv_readout_speeds, 0);
  EXPECT_EQ(acq.FKVerticalShift, acq.data_v_shift_speed);
  EXPECT_EQ(acq.mNumChannels, 1);
  EXPECT_EQ(acq.mADChannels[0].mNumSpeeds, 3);
  EXPECT_EQ(acq.mADChannels[0].mDataHSSpeeds[2], 4.0f);
  EXPECT_EQ(acq.PipeLine[0], 0);  // three controller speeds and no PipeLine key
  EXPECT_STREQ(acq.mMasterFile, "ERROR");
  EXPECT_FLOAT_EQ(AcqTimings::GetGatrixIOCResetCompensation(), 7.5f);

  // Out-of-range values are adjusted: the INI's -80 becomes -50, and the rate of 0 becomes 1.
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -50);
  EXPECT_EQ(acq.mTempRateControl.TemperatureRate, 1u);
  EXPECT_EQ(cooling.highest, 20);
  EXPECT_EQ(cooling.lowest, -100);
  EXPECT_EQ(cooling.reportedHighest, 28);
  EXPECT_EQ(cooling.reportedLowest, -100);
  EXPECT_EQ(SettlingPauses(), 0);
}

TEST_F(DetectorINIFile, ControllerWithFewerSpeedsReplacesTheFirst) {
  std::string text = kClassicHead;
  // The 22 characters are the whole speed entry, so the PipeLine key lands in the controller's
  // section.
  text.replace(text.find("ReadOutSpeeds=16,8,4,0"), 22, "ReadOutSpeeds=2,4,0,0\nPipeLine=1,2,3,4,5,6,7,8");
  text += "[Cooling]\nAir=10,-40,12,-45\n";
  // The head names its cooling entry by key; the four numbers are highest, lowest, reported
  // highest and reported lowest.
  text.replace(text.find("[DV420]\n"), 8, "[DV420]\nCooling=Air\n");
  EXPECT_EQ(Read(text), 0);
  // Two controller speeds against the head's three: the controller's win, as 1/2 and 1/4.
  ASSERT_EQ(acq.number_readout_speeds, 2);
  EXPECT_EQ(acq.readout_speed[0], 0.5f);
  EXPECT_EQ(acq.readout_speed[1], 0.25f);
  EXPECT_EQ(acq.PipeLine[7], 8);
  EXPECT_EQ(cooling.highest, 10);
  EXPECT_EQ(cooling.reportedLowest, -45);
}

TEST_F(DetectorINIFile, NonPositiveShiftTimeIsABadKey) {
  std::string text = kClassicHead;
  text.replace(text.find("0.125,0.0625"), 12, "0,0.0625");
  EXPECT_EQ(Read(text), 1);
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1.6e-5f);
  // With the head's list rejected, the controller's 16 gives 1/16, where the intact text gives 16.
  EXPECT_EQ(acq.readout_speed[0], 1.0f / 16);  // only the controller section set speeds
}

TEST_F(DetectorINIFile, MissingRequiredKeysMarkTheResult) {
  // Pixel, Format and DummyPixels are absent; the result is 1, yet the defaults remain usable
  // below.
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\nController=C\n[H]\nFalcor=0\n"), 1);
  EXPECT_EQ(acq.no_horizontal_pixels, 1024);  // step-1 defaults stay
  EXPECT_EQ(acq.no_vertical_pixels, 256);
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -20);
}

TEST_F(DetectorINIFile, FalcorHeadOnAPCICardSettles) {
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\n[H]\nFalcor=1\nPixel=13,13\nFormat=512,512\nDummyPixels=0,0,0,0\n"), 0);
  EXPECT_TRUE(acq.bFalcor);
  // The fixture's card was set up as a classic one; reading Falcor=1 changes the controller's
  // answer.
  EXPECT_FALSE(controller->IsClassicCard());
  EXPECT_EQ(controller->GetFalcor(), 1);
  ASSERT_FALSE(gSleeps.empty());
  // Other sleeps may come earlier, so only the last is compared.
  EXPECT_EQ(gSleeps.back(), kSettlingMs);
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -50);
  EXPECT_EQ(acq.mNumChannels, 4);  // the head EEPROM fills the channels
}

TEST_F(DetectorINIFile, GatedClassicCameraAndEMRegister) {
  EXPECT_EQ(Read(std::string(kClassicHead) + "[DV420]\n"), 0);  // second section is ignored
  // The first controller and its open card stay, which is why one open node is still expected
  // after the second read.
  UseUsbCamera();
  ASSERT_FALSE(controller->IsClassicCard());
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\n[H]\nPixel=1,1\nFormat=2,2\nDummyPixels=0,0,0,0\n"
                 "Gatrix=1\nPhotonCountingCCD=1\nEMCCDRegisterSize=604\n[System]\nDemoMode=1\n"),
            0);
  EXPECT_EQ(OpenNodes(), 1);  // no card opened for a USB camera
  EXPECT_EQ(acq.Gatrix, 0);         // read on classic cards only
  EXPECT_TRUE(acq.mbEMRegisterPresent);
  EXPECT_EQ(acq.mEMCCDRegisterSize, 604);
  EXPECT_EQ(acq.mBaselineCorrection, 128);
  EXPECT_EQ(acq.PhotonCountingCCD, 1);
}

TEST_F(DetectorINIFile, MissingINIIsAFalcorHead) {
  // Read is bypassed because it would create the file.
  ASSERT_EQ(SetUpINIPath(dir.c_str()), 20002u);
  UsePciCard(TCard::kNewer);
  EXPECT_EQ(ReadINI(acq, *controller, cooling), 1);
  EXPECT_TRUE(acq.bFalcor);
  EXPECT_EQ(acq.PhotonCountingCCD, 1);
  EXPECT_EQ(acq.ChipType, 1u);
  EXPECT_TRUE(controller->GetCorsalind());
  EXPECT_FALSE(controller->IsClassicCard());
  EXPECT_EQ(controller->GetFalcor(), 1);
  EXPECT_EQ(SettlingPauses(), 0);  // the newer card needs no settling
  EXPECT_EQ(cooling.highest, 20);
  EXPECT_EQ(cooling.lowest, -100);
  EXPECT_EQ(cooling.reportedHighest, 28);
  EXPECT_EQ(cooling.reportedLowest, -100);
}

TEST_F(DetectorINIFile, SlowVerticalFactorBelowOneIsTreatedAsAbsent) {
  const struct {
    const char* line;
    int factor;
  } cases[] = {{"SlowVerticalSpeedFactor=0\n", 1}, {"SlowVerticalSpeedFactor=-3\n", 1}, {"SlowVerticalSpeedFactor=4\n", 4}};
  // Each case edits a fresh copy of the text, while the settings and the controller carry over
  // from case to case.
  for (const auto& c : cases) {
    std::string text = kClassicHead;
    text.replace(text.find("[DV420]\n"), 8, std::string("[DV420]\n") + c.line);
    EXPECT_EQ(Read(text), 0) << c.line;
    EXPECT_EQ(acq.FakeSlowVerticalSpeedFactor, c.factor) << c.line;
  }
}
