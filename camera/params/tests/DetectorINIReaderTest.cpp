#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "AcqData.h"
#include "AcqTimings.h"
#include "ConfigDirectory.h"
#include "KelvoTestFiles.h"
#include "DetectorINIReader.h"
#include "KelvoClock.h"

namespace {

class FakeController : public IDetectorINIController {
public:
  bool GetUSBDevicePresent() override { return usb; }
  void OpenPCIDriver() override { ++opened; }
  bool IsClassicCard() override { return classic; }
  void SetClassicCard(bool c) override { classicSet = c ? 1 : 0; }
  bool GetCorsalind() override { return corsalind; }
  void SetFalcor(int f) override { falcor = f; }

  bool usb = false;
  bool classic = true;
  bool corsalind = false;
  int opened = 0;
  int classicSet = -1;
  int falcor = -1;
};

uint32_t gLastSleep = 0;
void RecordSleep(uint32_t ms) { gLastSleep = ms; }

class DetectorINIFile : public ::testing::Test {
protected:
  void SetUp() override {
    KelvoUtility::SetTimeScale(0.001);
    KelvoUtility::SetSleepObserver(RecordSleep);
    gLastSleep = 0;
    dir = KelvoTest::UniqueDir("detini") + "/";
  }
  void TearDown() override {
    KelvoUtility::SetSleepObserver(nullptr);
    KelvoUtility::SetTimeScale(1.0);
  }
  int Read(const std::string& text) {
    KelvoTest::WriteFile(dir + "detector.ini", text);
    EXPECT_EQ(SetUpINIPath(dir.c_str()), 20002u);
    return ReadINI(acq, controller, cooling);
  }

  std::string dir;
  AcqData acq;
  FakeController controller;
  TCoolingLimits cooling;
};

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
  EXPECT_EQ(controller.classicSet, 1);
  EXPECT_EQ(controller.falcor, 0);
  EXPECT_EQ(controller.opened, 1);

  ASSERT_EQ(acq.number_readout_speeds, 3);
  EXPECT_EQ(acq.readout_speed[0], 16.0f);
  EXPECT_EQ(acq.readout_speed[1], 8.0f);
  EXPECT_EQ(acq.readout_speed[2], 4.0f);
  EXPECT_EQ(acq.readout_index, 1);
  EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1.25e-7f);
  EXPECT_EQ(acq.dummy_h_shift_speed, acq.data_h_shift_speed);
  EXPECT_FLOAT_EQ(acq.data_v_shift_speed, 16e-6f);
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

  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -50);
  EXPECT_EQ(acq.mTempRateControl.TemperatureRate, 1u);
  EXPECT_EQ(cooling.highest, 20);
  EXPECT_EQ(cooling.lowest, -100);
  EXPECT_EQ(cooling.reportedHighest, 28);
  EXPECT_EQ(cooling.reportedLowest, -100);
  EXPECT_EQ(gLastSleep, 0u);
}

TEST_F(DetectorINIFile, ControllerWithFewerSpeedsReplacesTheFirst) {
  std::string text = kClassicHead;
  text.replace(text.find("ReadOutSpeeds=16,8,4,0"), 22, "ReadOutSpeeds=2,4,0,0\nPipeLine=1,2,3,4,5,6,7,8");
  text += "[Cooling]\nAir=10,-40,12,-45\n";
  text.replace(text.find("[DV420]\n"), 8, "[DV420]\nCooling=Air\n");
  EXPECT_EQ(Read(text), 0);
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
  EXPECT_EQ(acq.readout_speed[0], 1.0f / 16);  // only the controller section set speeds
}

TEST_F(DetectorINIFile, MissingRequiredKeysMarkTheResult) {
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\nController=C\n[H]\nFalcor=0\n"), 1);
  EXPECT_EQ(acq.no_horizontal_pixels, 1024);  // step-1 defaults stay
  EXPECT_EQ(acq.no_vertical_pixels, 256);
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -20);
}

TEST_F(DetectorINIFile, FalcorHeadOnAPCICardSettles) {
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\n[H]\nFalcor=1\nPixel=13,13\nFormat=512,512\nDummyPixels=0,0,0,0\n"), 0);
  EXPECT_TRUE(acq.bFalcor);
  EXPECT_EQ(controller.classicSet, 0);
  EXPECT_EQ(controller.falcor, 1);
  EXPECT_EQ(gLastSleep, 4000u);
  EXPECT_EQ(acq.mTempRateControl.TemperatureShutdown, -50);
  EXPECT_EQ(acq.mNumChannels, 4);  // the head EEPROM fills the channels
}

TEST_F(DetectorINIFile, GatedClassicCameraAndEMRegister) {
  EXPECT_EQ(Read(std::string(kClassicHead) + "[DV420]\n"), 0);  // second section is ignored
  controller.usb = true;
  controller.classic = false;
  EXPECT_EQ(Read("[System]\nOperation=4\nHead=H\n[H]\nPixel=1,1\nFormat=2,2\nDummyPixels=0,0,0,0\n"
                 "Gatrix=1\nPhotonCountingCCD=1\nEMCCDRegisterSize=604\n[System]\nDemoMode=1\n"),
            0);
  EXPECT_EQ(controller.opened, 1);  // not opened again for a USB camera
  EXPECT_EQ(acq.Gatrix, 0);         // read on classic cards only
  EXPECT_TRUE(acq.mbEMRegisterPresent);
  EXPECT_EQ(acq.mEMCCDRegisterSize, 604);
  EXPECT_EQ(acq.mBaselineCorrection, 128);
  EXPECT_EQ(acq.PhotonCountingCCD, 1);
}

TEST_F(DetectorINIFile, MissingINIIsAFalcorHead) {
  ASSERT_EQ(SetUpINIPath(dir.c_str()), 20002u);
  controller.corsalind = true;
  EXPECT_EQ(ReadINI(acq, controller, cooling), 1);
  EXPECT_TRUE(acq.bFalcor);
  EXPECT_EQ(acq.PhotonCountingCCD, 1);
  EXPECT_EQ(acq.ChipType, 1u);
  EXPECT_EQ(controller.classicSet, 0);
  EXPECT_EQ(controller.falcor, 1);
  EXPECT_EQ(gLastSleep, 0u);  // the Corsalind card needs no settling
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
  for (const auto& c : cases) {
    std::string text = kClassicHead;
    text.replace(text.find("[DV420]\n"), 8, std::string("[DV420]\n") + c.line);
    EXPECT_EQ(Read(text), 0) << c.line;
    EXPECT_EQ(acq.FakeSlowVerticalSpeedFactor, c.factor) << c.line;
  }
}
