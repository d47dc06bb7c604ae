// Pre-amplifier gains through libkelvo.so of heads that list their gains,
// dual pre-amp heads and digital pre-amp heads, on simulated USB cameras
// whose head EEPROM gives them their gains, calibration and tables.
#include <cstring>

#include "LoadedReadoutFixture.h"

namespace {

class PreAmpGainTest : public ReadoutTest {
 protected:
  // Where the encoder's pages hold the pre-amp factors (page 2), the first
  // calibration pages of the three gains, the conventional amplifier's
  // calibration page and the digital pre-amp tables (General10).
  static constexpr int kPreAmpFactorsOffset = 157, kCompensationPage = 2, kConventionalCompensationPage = 5,
                       kGeneral10 = 7, kCDSSamplesOffset = 0, kDividersOffset = 8;

  // A camera of the product with one amplifier and one channel of two
  // speeds (3 and 1 MHz), gains 1, 2 and 4 whose calibration is sound, or,
  // when calibrated is false, zero throughout (a gain whose availability
  // rests on its calibration is then unavailable). Not yet brought up.
  void GainHead(int product, bool calibrated = true) {
    if (kelvo.handle == nullptr) {
      ASSERT_NO_FATAL_FAILURE(Plug(product));
    } else {
      ASSERT_NO_FATAL_FAILURE(Replug(product));
    }
    ASSERT_TRUE(GiveAmplifiers(1));
    ASSERT_TRUE(GiveChannels({{3.0f, 1.0f}}));
    const float factors[4] = {1.0f, 2.0f, 4.0f, 4.0f};
    ASSERT_TRUE(camera->PatchEncoderPage(kPage2, kPreAmpFactorsOffset, factors, sizeof factors));
    int32_t words[64];
    int16_t halves[128];
    for (int32_t& w : words) w = calibrated ? 500 : 0;
    for (int16_t& h : halves) h = calibrated ? 500 : 0;
    for (int gain = 0; gain < 3; ++gain)
      ASSERT_TRUE(camera->PatchEncoderPage(kCompensationPage + gain, 0, words, sizeof words));
    ASSERT_TRUE(camera->PatchEncoderPage(kConventionalCompensationPage, 0, halves, sizeof halves));
  }
  int Available(int channel, int amplifier, int index, int pa) {
    int status = -1;
    EXPECT_EQ(readout.IsPreAmpGainAvailable(channel, amplifier, index, pa, &status), STATUS_SUCCESS);
    return status;
  }
};

TEST_F(PreAmpGainTest, ListedGainsTheirTextAndSelection) {
  ASSERT_NO_FATAL_FAILURE(GainHead(kBrevan));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int n = 0;
  ASSERT_EQ(readout.GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(readout.GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 4.0f);
  char text[16];
  ASSERT_EQ(readout.GetPreAmpGainText(2, text, 16), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4x");
  ASSERT_EQ(readout.GetPreAmpGainText(2, text, 2), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4");
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(readout.GetPreAmpGainText(2, text, -1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(readout.GetPreAmpGainText(3, text, 16), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetPreAmpGainText(0, nullptr, 16), STATUS_PARAM2_INVALID);
  EXPECT_EQ(text[0], 'x') << "nothing written when refused";
  ASSERT_EQ(readout.GetPreAmpGainText(2, text, 0), STATUS_SUCCESS);
  EXPECT_EQ(text[0], 'x') << "nothing written into an empty buffer";

  ASSERT_EQ(readout.SetPreAmpGain(0), STATUS_SUCCESS);
  ClearMark();
  EXPECT_EQ(readout.SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "already selected";
  ASSERT_EQ(readout.SetPreAmpGain(1), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare());
  EXPECT_FLOAT_EQ(SavedFloat("PreAmplifierGain"), 2.0f) << "an image is taken with gain 1";
  EXPECT_EQ(readout.SetPreAmpGain(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetPreAmpGain(3, &gain), STATUS_PARAM1_INVALID);
  EXPECT_EQ(readout.GetPreAmpGain(0, nullptr), STATUS_PARAM2_INVALID);
  int index = -1;
  ASSERT_EQ(readout.GetCurrentPreAmpGain(&index, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(readout.GetCurrentPreAmpGain(&index, text, 16), STATUS_SUCCESS);
  EXPECT_STREQ(text, "2x");
  EXPECT_EQ(readout.GetCurrentPreAmpGain(nullptr, text, 16), STATUS_PARAM1_INVALID);
}

TEST_F(PreAmpGainTest, AvailabilityRefusesInTheOrderOfItsParameters) {
  ASSERT_NO_FATAL_FAILURE(GainHead(kBrevan));
  int status = 7;
  EXPECT_EQ(readout.IsPreAmpGainAvailable(0, 0, 0, 0, nullptr), STATUS_PARAM5_INVALID) << "before the slot check";
  EXPECT_EQ(readout.IsPreAmpGainAvailable(0, 0, 0, 0, &status), STATUS_NOT_INITIALISED);
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(Initialise());
  struct Case {
    int channel, amplifier, index, pa;
    unsigned int code;
  };
  for (const Case& c : {Case{1, 0, 0, 0, STATUS_PARAM1_INVALID}, Case{0, 1, 0, 0, STATUS_PARAM2_INVALID},
                        Case{0, 0, 2, 0, STATUS_PARAM3_INVALID}, Case{0, 0, -1, 0, STATUS_PARAM3_INVALID},
                        Case{0, 0, 1, 3, STATUS_PARAM4_INVALID}, Case{0, 0, 1, -1, STATUS_PARAM4_INVALID}}) {
    status = 7;
    EXPECT_EQ(readout.IsPreAmpGainAvailable(c.channel, c.amplifier, c.index, c.pa, &status), c.code)
        << c.channel << c.amplifier << c.index << c.pa;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(Available(0, 0, 1, 2), 1) << "every gain of a head whose calibration is sound";
}

TEST_F(PreAmpGainTest, EveryGainIsAvailableOnMirelaAndUsbGatrixHeads) {
  // The calibration of every gain is zero, which would make each
  // unavailable; channel 1 of a Mirela head has no digital pre-amp. A
  // Mirela head lists two gains.
  for (int product : {kUsbGatrix, kMirela}) {
    ASSERT_NO_FATAL_FAILURE(GainHead(product, false));
    ASSERT_TRUE(GiveChannels({{3.0f, 1.0f}, {10.0f}}));
    ASSERT_NO_FATAL_FAILURE(Initialise());
    const int channel = product == kMirela ? 1 : 0;
    const int gains = product == kMirela ? 2 : 3;
    for (int pa = 0; pa < gains; ++pa) EXPECT_EQ(Available(channel, 0, 0, pa), 1) << product << " gain " << pa;
  }
}

TEST_F(PreAmpGainTest, DualPreAmpHeadOffersThreeCombinedGains) {
  ASSERT_NO_FATAL_FAILURE(GainHead(kCarrowXL));
  // The head's combined gain codes lead its General19 page, the image's
  // seventeenth.
  constexpr std::size_t kGeneral19 = 16 * 256;
  const uint8_t codes[3] = {1, 2, 3};
  ASSERT_GT(camera->Pages().size(), kGeneral19 + sizeof codes);
  std::memcpy(camera->Pages().data() + kGeneral19, codes, sizeof codes);
  ASSERT_TRUE(camera->StorePages());
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int n = 0;
  ASSERT_EQ(readout.GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(readout.GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 3.0f);
  char text[16];
  ASSERT_EQ(readout.GetPreAmpGainText(0, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "Gain 1");
  ClearMark();
  ASSERT_EQ(readout.SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_TRUE(UploadsAtPrepare()) << "a dual pre-amp head sets its combined gain every time";
  ASSERT_EQ(readout.SetPreAmpGain(2), STATUS_SUCCESS);
  int index = -1;
  ASSERT_EQ(readout.GetCurrentPreAmpGain(&index, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(index, 2);
  index = -1;
  ASSERT_EQ(readout.GetCurrentPreAmpGain(&index, text, sizeof text), STATUS_SUCCESS);
  EXPECT_EQ(index, 2);
}

TEST_F(PreAmpGainTest, DigitalPreAmpGainsAreRelativeToTheSmallestAtTheSpeed) {
  ASSERT_NO_FATAL_FAILURE(GainHead(kMirela));
  // Four CDS settings of 4 samples; each group of dividers 8, 4, 2 and
  // none: gains 0.5, 1 and 2 at every speed.
  const uint16_t samples[4] = {4, 4, 4, 4};
  const uint16_t dividers[16] = {8, 4, 2, 0, 8, 4, 2, 0, 8, 4, 2, 0, 8, 4, 2, 0};
  ASSERT_TRUE(camera->PatchEncoderPage(kGeneral10, kCDSSamplesOffset, samples, sizeof samples));
  ASSERT_TRUE(camera->PatchEncoderPage(kGeneral10, kDividersOffset, dividers, sizeof dividers));
  ASSERT_NO_FATAL_FAILURE(Initialise());
  int n = 0;
  ASSERT_EQ(readout.GetNumberPreAmpGains(&n), STATUS_SUCCESS);
  EXPECT_EQ(n, 3);
  float gain = 0.0f;
  ASSERT_EQ(readout.GetPreAmpGain(0, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  ASSERT_EQ(readout.GetPreAmpGain(2, &gain), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(gain, 4.0f);
  char text[16];
  ASSERT_EQ(readout.GetPreAmpGainText(2, text, sizeof text), STATUS_SUCCESS);
  EXPECT_STREQ(text, "4x");
  ASSERT_EQ(readout.SetPreAmpGain(0), STATUS_SUCCESS);
  ClearMark();
  EXPECT_EQ(readout.SetPreAmpGain(0), STATUS_SUCCESS);
  EXPECT_FALSE(UploadsAtPrepare()) << "already selected";
  ASSERT_EQ(readout.SetPreAmpGain(1), STATUS_SUCCESS);
  int index = -1;
  ASSERT_EQ(readout.GetCurrentPreAmpGain(&index, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(UploadsAtPrepare());
}

}  // namespace
