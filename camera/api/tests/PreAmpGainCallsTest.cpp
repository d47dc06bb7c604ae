// Pre-amplifier gains of classic, dual pre-amp and digital pre-amp heads on
// simulated cameras.
#include <cstring>

#include "Micro.h"
#include "ReadoutFixture.h"

namespace {

class PreAmpGainTest : public ReadoutTest {
 protected:
  // A head of the product with one channel of two speeds, classic gains
  // 1, 2 and 4.
  AcqData& GainHead(int product, bool classic) {
    AcqData& acq = Head(product);
    GiveChannels(acq, {{3.0f, 1.0f}}, 1);
    acq.bFalcor = !classic;
    acq.mNumberPreAmpGains = 3;
    acq.mPreAmpGain[0] = 1.0f;
    acq.mPreAmpGain[1] = 2.0f;
    acq.mPreAmpGain[2] = 4.0f;
    acq.mPreAmpGainIndex = 0;
    return acq;
  }
  static int Available(int channel, int amplifier, int index, int pa) {
    int status = -1;
    EXPECT_EQ(IsPreAmpGainAvailable(channel, amplifier, index, pa, &status), STATUS_SUCCESS);
    return status;
  }
};

TEST_F(PreAmpGainTest, ClassicGainsTheirTextAndSelection) {
  AcqData& acq = GainHead(kBrevan, true);
  int n = 0;
  ASSERT_EQ(GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 4.0f);
  char text[16];
  ASSERT_EQ(GetPreAmpGainText(2, text, 16), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4x");
  ASSERT_EQ(GetPreAmpGainText(2, text, 2), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4");
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetPreAmpGainText(2, text, -1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(GetPreAmpGainText(3, text, 16), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetPreAmpGainText(0, nullptr, 16), STATUS_PARAM2_INVALID);
  EXPECT_EQ(text[0], 'x') << "nothing written when refused";
  ASSERT_EQ(GetPreAmpGainText(2, text, 0), STATUS_SUCCESS);
  EXPECT_EQ(text[0], 'x') << "nothing written into an empty buffer";

  ClearMark();
  EXPECT_EQ(SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 0) << "already selected";
  ASSERT_EQ(SetPreAmpGain(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.mPreAmpGainIndex, 1);
  EXPECT_EQ(Mark(), 1);
  EXPECT_EQ(SetPreAmpGain(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetPreAmpGain(3, &gain), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetPreAmpGain(0, nullptr), STATUS_PARAM2_INVALID);
  int index = -1;
  ASSERT_EQ(GetCurrentPreAmpGain(&index, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(GetCurrentPreAmpGain(&index, text, 16), STATUS_SUCCESS);
  EXPECT_STREQ(text, "2x");
  EXPECT_EQ(GetCurrentPreAmpGain(nullptr, text, 16), STATUS_PARAM1_INVALID);
}

TEST_F(PreAmpGainTest, AvailabilityRefusesInTheOrderOfItsParameters) {
  int status = 7;
  EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, nullptr), STATUS_PARAM5_INVALID) << "before the slot check";
  EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, &status), STATUS_NOT_INITIALISED);
  EXPECT_EQ(status, 0);
  GainHead(kBrevan, true);
  struct Case {
    int channel, amplifier, index, pa;
    unsigned int code;
  };
  for (const Case& c : {Case{1, 0, 0, 0, STATUS_PARAM1_INVALID}, Case{0, 1, 0, 0, STATUS_PARAM2_INVALID},
                        Case{0, 0, 2, 0, STATUS_PARAM3_INVALID}, Case{0, 0, -1, 0, STATUS_PARAM3_INVALID},
                        Case{0, 0, 1, 3, STATUS_PARAM4_INVALID}, Case{0, 0, 1, -1, STATUS_PARAM4_INVALID}}) {
    status = 7;
    EXPECT_EQ(IsPreAmpGainAvailable(c.channel, c.amplifier, c.index, c.pa, &status), c.code)
        << c.channel << c.amplifier << c.index << c.pa;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(Available(0, 0, 1, 2), 1) << "every gain of a classic head";
}

TEST_F(PreAmpGainTest, EveryGainIsAvailableOnMirelaAndUsbGatrixHeads) {
  // Channel 1 of a Mirela head has no digital pre-amp.
  for (int product : {kUsbGatrix, kMirela}) {
    AcqData& acq = GainHead(product, false);
    GiveChannels(acq, {{3.0f, 1.0f}, {10.0f}}, 1);
    const int channel = product == kMirela ? 1 : 0;
    acq.mPreAmpGain[1] = acq.mPreAmpGain[0];  // would fail the calibration rule
    for (int pa = 0; pa < 3; ++pa) EXPECT_EQ(Available(channel, 0, 0, pa), 1) << product << " gain " << pa;
    ShutDownSlots();
    usb.clear();
  }
}

TEST_F(PreAmpGainTest, DualPreAmpHeadOffersThreeCombinedGains) {
  AcqData& acq = GainHead(kCarrowXL, false);
  const uint8_t codes[3] = {1, 2, 3};
  std::memcpy(acq.mDualPreAmpGainCodes[0][0], codes, sizeof codes);
  int n = 0;
  ASSERT_EQ(GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 3.0f);
  char text[16];
  ASSERT_EQ(GetPreAmpGainText(0, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Gain 1");
  ClearMark();
  ASSERT_EQ(SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 1) << "a dual pre-amp head sets its combined gain every time";
  ClearMark();
  ASSERT_EQ(SetPreAmpGain(2), STATUS_SUCCESS);
  EXPECT_EQ(acq.mAnaloguePreAmpGainIndex, 2u);
  int index = -1;
  ASSERT_EQ(GetCurrentPreAmpGain(&index, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(index, 2);
}

TEST_F(PreAmpGainTest, DigitalPreAmpGainsAreRelativeToTheSmallestAtTheSpeed) {
  AcqData& acq = GainHead(kMirela, false);
  acq.mEPROMVersion = 20;
  // Four CDS settings of 4 samples; each group of dividers 8, 4, 2 and
  // none: gains 0.5, 1 and 2 at every speed.
  unsigned short samples[4] = {4, 4, 4, 4};
  unsigned short dividers[16] = {8, 4, 2, 0, 8, 4, 2, 0, 8, 4, 2, 0, 8, 4, 2, 0};
  SlotController(0)->AdjustCDSSamples(samples, &acq);
  SlotController(0)->AdjustPAGDivider(dividers, &acq);
  int n = 0;
  ASSERT_EQ(GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(GetPreAmpGain(0, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  ASSERT_EQ(GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 4.0f);
  char text[16];
  ASSERT_EQ(GetPreAmpGainText(2, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4x");
  ClearMark();
  ASSERT_EQ(SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_EQ(Mark(), 0) << "already selected";
  ASSERT_EQ(SetPreAmpGain(1), STATUS_SUCCESS);
  EXPECT_EQ(acq.muiDigitalPreAmpIndex, 1u);
  EXPECT_EQ(Mark(), 1);
}

}  // namespace
