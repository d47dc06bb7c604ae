// Head preparation of the USB families through the real transport and the
// simulated heads: the whole I2C traffic of each family against its golden
// log, what a second preparation with the same settings leaves out, the
// refused edge flag, the test pattern registers and restart as the head holds
// them.
// The golden logs are the simulator's request record of one preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EngineRequests.h"
#include "SlotWithSpeeds.h"
#include "ControllerUnderTest.h"
#include "KelvoTestFiles.h"
#include "PatternGeneratorProbe.h"
#include "PhotonCounting.h"
#include "PreparingController.h"
#include "SlotState.h"
#include "UsbTestFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Log = TransferLog;

using PreparingUsb = Preparing<ControllerUnderTest>;

class PrepareUsbTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ini = KelvoTest::UniqueDir("prepare_usb") + "/detector.ini";
    ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
    PatternGeneratorProbe(patternGenerator[0]).ResetSettings();
    ASSERT_TRUE(LoadReadoutProgram(patternGenerator[0], acq));
  }
  void TearDown() override {
    PatternGeneratorProbe(patternGenerator[0]).ResetSettings();
    patternGenerator[0].ClearPattern();
    fakefiles::Clear();
    UsbTest::TearDown();
  }
  void Plug(unsigned product) { camera = sim.add_device(1, kVendor, product, 0x0100); }
  Bytes Register(unsigned reg, unsigned length) {
    Bytes out(length);
    sim.get_i2c_register(camera, 0, kEngine, reg, out.data(), length);
    return out;
  }
  // Settings of a head with one readout speed on AD channel 0, as the
  // EEPROM conversion would leave them for the family.
  void Settings(const char* model, int eepromVersion) {
    delete[] acq.szHead;
    acq.szHead = new char[std::strlen(model) + 1];
    std::strcpy(acq.szHead, model);
    acq.bFalcor = true;
    acq.bUSBActive = true;
    acq.mEPROMVersion = eepromVersion;
    std::memcpy(acq.mHeadboard, "D0102", 6);
    acq.number_readout_speeds = 1;
    acq.readout_index = 0;
    acq.readout_channel[0] = 0;
    acq.readout_speed[0] = 10.0f;
    std::strcpy(acq.mADChannels[0].mSpeedPrefix, "1A");
    acq.mEdgeChange = 100;
    acq.data_v_shift_speed = 0.0000033f;
    acq.mAmplifier = 1;
    acq.mHighCapacity = 1;
    acq.mSensorHighCapacityConfig = 0x03;
    acq.VertClockAmp = 1;
    acq.mTestPattern.TestPattern = 0;
    delete[] acq.sub_images;
    acq.sub_images = new TSubImage[1]{{1, 1, 512, 512, 1, 1}};
    acq.no_subimages = 1;
  }
  // The head's I2C traffic and the other vendor requests, one line each:
  // "w dd: bytes" for writes, "r dd: rr" for register reads, "b dd n" for
  // block reads, "v rr value index" for anything else (the write status
  // requests left out). A sequencer download (blocks written to the engine
  // each after its register 0x1B was cleared) is one line with its block
  // and byte counts and the sum of its bytes: its content is checked by the
  // sequencer tests.
  Log Traffic() {
    Log out;
    char text[64];
    int blocks = 0, bytes = 0;
    unsigned sum = 0;
    bool downloadNext = false;
    auto endDownload = [&] {
      if (blocks == 0) return;
      std::snprintf(text, sizeof text, "download %d blocks %d bytes sum %X", blocks, bytes, sum);
      out.push_back(text);
      blocks = bytes = 0;
      sum = 0;
    };
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
      if (r.request == 0xB8) continue;
      const bool in = (r.request_type & 0x80) != 0;
      const bool engineWrite = r.request == 0xB1 && !in && (r.index & 0xFF) == kEngine;
      if (engineWrite && downloadNext) {
        downloadNext = false;
        ++blocks;
        bytes += r.length;
        for (int i = 0; i < std::min(r.length, USBSIM_RECORD_DATA); ++i) sum += r.data[i];
        continue;
      }
      if (engineWrite && r.length == 2 && r.data[0] == 0x1B && r.data[1] == 0) {
        downloadNext = true;
        continue;
      }
      endDownload();
      std::string line;
      if (r.request == 0xB1 && !in) {
        std::snprintf(text, sizeof text, "w %02X:", r.index & 0xFF);
        line = text;
        for (int i = 0; i < std::min(r.length, USBSIM_RECORD_DATA); ++i) {
          std::snprintf(text, sizeof text, " %02X", r.data[i]);
          line += text;
        }
      } else if (r.request == 0xB0 && in) {
        std::snprintf(text, sizeof text, "r %02X: %02X", r.index & 0xFF, r.value & 0xFF);
        line = text;
      } else if (r.request == 0xB1 && in) {
        std::snprintf(text, sizeof text, "b %02X %d", r.index & 0xFF, r.length);
        line = text;
      } else {
        std::snprintf(text, sizeof text, "v %02X %04X %04X", r.request, r.value & 0xFFFF, r.index & 0xFFFF);
        line = text;
      }
      out.push_back(line);
    }
    endDownload();
    return out;
  }
  Log Prepare(PreparingUsb& micro) {
    speeds.Use(micro);
    sim.clear_records();
    micro.PrepareFalcor(acq);
    return Traffic();
  }

  std::string ini;
  int camera = 0;
  AcqData acq;
  SlotWithSpeeds speeds{acq, {10.0f}};
};

struct Family {
  const char* name;
  unsigned product;
  const char* model;
  int eepromVersion;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class PrepareFamilyTest : public PrepareUsbTest, public ::testing::WithParamInterface<Family> {};

TEST_P(PrepareFamilyTest, TrafficMatchesTheGoldenLogAndRepeatsOnlyWhatCachesDoNotHold) {
  const Family& f = GetParam();
  Plug(f.product);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 1;
  Settings(f.model, f.eepromVersion);

  const Log first = Prepare(micro);
  ExpectGolden(first, std::string("prepare_") + f.name);

  // The same settings again: the first preparation's soft-trigger check and
  // whatever the register caches already hold are not sent again, and
  // nothing is sent that the first did not send.
  const Log second = Prepare(micro);
  ExpectGolden(second, std::string("prepare_") + f.name + "_again");
  EXPECT_TRUE(InOrder(first, second)) << "a second preparation sends nothing new";
  EXPECT_TRUE(Has(first, "w 70: F7 63")) << "the soft-trigger check tries the exposure register";
  EXPECT_FALSE(Has(second, "w 70: F7 63")) << "the soft-trigger check runs once";
  EXPECT_FALSE(Has(second, "download")) << "an unchanged timing program is not sent again";
}

INSTANTIATE_TEST_SUITE_P(Families, PrepareFamilyTest,
                         ::testing::Values(Family{"usb_gatrix", 0x0F, "DH312T-25F-03", 30},
                                           Family{"falcor_ultra", 0x11, "DU888_BV", 40},
                                           Family{"carrow_xl", 0x16, "XL3150", 45},
                                           Family{"carrow_lr", 0x1A, "LR4000", 42},
                                           Family{"brevan", 0x05, "DU897_BV", 20}),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST_F(PrepareUsbTest, TestPatternRegistersHoldWhatThePreparationWrote) {
  Plug(0x11);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 0;
  acq.mTestPattern.TestPattern = 0x0102;
  micro.PrepareFalcor(acq);
  EXPECT_EQ(Register(0xFA, 1), Bytes{0x02});
  EXPECT_EQ(Register(0x6D, 1), Bytes{0x00});
}

TEST_F(PrepareUsbTest, RefusedEdgeFlagSkipsTheAnalogueSettings) {
  Plug(0x11);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 1;
  Settings("DU888_BV", 40);
  const Log taken = Prepare(micro);
  ASSERT_TRUE(Has(taken, "w 70: 2E 01")) << "output amplifier";

  sim.refuse_i2c_register(camera, 0, kEngine, 0x2F, 1);
  const Log refused = Prepare(micro);
  EXPECT_TRUE(Has(refused, "w 70: 2F"));
  EXPECT_FALSE(Has(refused, "w 70: 2E")) << "no output amplifier";
  EXPECT_TRUE(InOrder(taken, refused));
  EXPECT_LT(refused.size(), taken.size());
}

TEST_F(PrepareUsbTest, PellanTypeTestPatternRestartIsOnePulse) {
  Plug(0x0F);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 1;
  Settings("DH312T-25F-03", 30);
  acq.mTestPattern.TestPattern = 3;
  acq.mTestPattern.ResetTestPattern = 1;
  micro.PrepareFalcor(acq);
  EXPECT_EQ(sim.test_pattern_restarts(camera), 1);
  EXPECT_EQ(Register(0xFA, 1), Bytes{0x03});
  EXPECT_EQ(Register(0x80, 1)[0] & 0x08, 0) << "bit 3 left cleared";
  micro.PrepareFalcor(acq);
  EXPECT_EQ(sim.test_pattern_restarts(camera), 1) << "the request was taken";
}

TEST_F(PrepareUsbTest, PhotonCountingRampBoundsAreSixteenBitRegisters) {
  Plug(0x0F);
  PreparingUsb micro(ini, 0);
  TGenericPhotonCounting counting(nullptr, nullptr);
  counting.SetEnabled(true);
  acq.SetPhotonCountingInstance(&counting);
  acq.mTestPattern.PhotonCountingTestPattern = 5;
  acq.mTestPattern.PhotonCountingRangeLow = 0x0123;
  acq.mTestPattern.PhotonCountingRangeHigh = 0xFEDC;
  micro.PrepareUSBGatrix(acq);
  acq.SetPhotonCountingInstance(nullptr);
  EXPECT_EQ(Register(0x6B, 2), (Bytes{0x23, 0x01}));
  EXPECT_EQ(Register(0x6C, 2), (Bytes{0xDC, 0xFE}));
  EXPECT_EQ(Register(0x6D, 1), Bytes{0x05});
  EXPECT_EQ(Register(0xFA, 1), Bytes{0x00});
}

TEST_F(PrepareUsbTest, SoftTriggerCheckOfTheFirstPreparationDecidesTheTriggerModes) {
  // A head whose engine has the exposure registers and whose master file has
  // both soft-trigger sections.
  Plug(0x11);
  ASSERT_TRUE(LoadReadoutProgram(patternGenerator[0], acq, true));
  const uint8_t major = 9, minor = 0x80;
  sim.set_i2c_register(camera, 0, kEngine, 0x00, &major, 1);
  sim.set_i2c_register(camera, 0, kEngine, 0xFF, &minor, 1);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 1;
  Settings("DU888_BV", 40);
  micro.PrepareFalcor(acq);
  EXPECT_EQ(acq.GetHardwareContinuousMode(), 4);
  EXPECT_TRUE(acq.GetHardwareFPGATavrenCompatible());
  EXPECT_TRUE(acq.mbBroltAvailable);
  EXPECT_TRUE(acq.mbFPGAExtTrigFTAvailable) << "a first-release head from engine 9.128";
  EXPECT_EQ(Register(0xF7, 1), Bytes{0x00}) << "the test byte is not left behind";

  // A run till abort with an external trigger then writes the exposure ring.
  acq.mode = 5;
  acq.trigger_source = 1;
  acq.readout_mode = 4;
  acq.mRingExposureTimes[0] = 0.02f;
  acq.mNumberRingExposureTimes = 1;
  const Log log = Prepare(micro);
  EXPECT_TRUE(Has(log, "w 70: 3C 01"));
  EXPECT_FALSE(Has(log, "w 70: F4 00")) << "the exposure registers are not cleared";
  EXPECT_NE(Register(0xF7, 4), (Bytes{0, 0, 0, 0})) << "the ring exposure is in the head";
}

TEST_F(PrepareUsbTest, SensorCapacityOfACarrowXL) {
  Plug(0x16);
  PreparingUsb micro(ini, 0);
  micro.m_falcorGeneration = 1;
  Settings("XL3150", 45);
  acq.mSensorHighCapacityConfig = 0x06;
  micro.PrepareFalcor(acq);
  EXPECT_EQ(Register(0xC4, 1), Bytes{0x06});
  acq.mAmplifier = 0;
  micro.PrepareFalcor(acq);
  EXPECT_EQ(Register(0xC4, 1), Bytes{0x00});
}

}  // namespace
