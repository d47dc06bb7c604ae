// Gain, CDS and pre-amp tuning over a simulated USB camera: what reaches
// the head's engine FPGA and DACs for each family and readout.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "EngineRequests.h"
#include "GainFixture.h"
#include "KelvoGeometry.h"

namespace {


// A 12-bit gain is written inverted, high byte first: 0 becomes 4095 - 0 = 0x0FFF and goes out as
// 0x0F, 0xFF. The 8-bit DAC takes 200 as it is. Each width refuses the first value past its range,
// 4096 or 256, without sending anything, and without USB gating even a gain of 1 is refused, with
// 20130.
TEST_F(GainTest, TwelveBitMCPGainOfAUSBICCDIsInvertedAndRangeChecked) {
  UseProduct(9);
  micro->m_usbGatingPresent = true;
  // From revision D the head carries the 12-bit DAC.
  micro->SetHeadTexts("USB ICCD", "D1");
  micro->m_mcpGainDacDevice = 0x60;
  EXPECT_EQ(micro->SetGain(0), 20002u);
  EXPECT_EQ(Writes(0x60), (std::vector<Bytes>{{0x0F, 0xFF}}));
  sim.clear_records();
  for (int bad : {4096, -1}) EXPECT_EQ(micro->SetGain(bad), 20066u) << bad;
  EXPECT_TRUE(Writes(0x60).empty());
  // Eight-bit DACs take register 0x40 unless the DAC is the classic one.
  micro->SetHeadTexts("USB ICCD", "C1");
  micro->m_mcpGainDacDevice = 0x48;
  EXPECT_EQ(micro->SetGain(256), 20066u);
  EXPECT_EQ(micro->SetGain(200), 20002u);
  EXPECT_EQ(Writes(0x48), (std::vector<Bytes>{{0x40, 200}}));
  micro->m_usbGatingPresent = false;
  EXPECT_EQ(micro->SetGain(1), 20130u);
}

// The expected bytes follow the control byte 0x24, whose two-bit fields from the low end are 0, 1,
// 2, 0. The field lands in the top two bits above a constant 0x28: field 1 gives 0x40 + 0x28 =
// 0x68, field 2 gives 0x80 + 0x28 = 0xA8. The first generation takes field 1 for 1.0 and field 2
// for the other speeds here; the second uses the four fields in order of speed.
TEST_F(GainTest, BrevanCDSRegisterFollowsTheSpeedOfChannelOne) {
  UseProduct(5);
  acq->readout_channel[0] = 1;
  struct Case {
    float speed;
    unsigned testPattern;
    int expected;  // -1: nothing written
  } cases[] = {{1.0f, 0, 0x68}, {3.0f, 0, 0xA8}, {0.05f, 0, 0xA8}, {1.0f, 1, -1}};
  for (const Case& c : cases) {
    sim.clear_records();
    acq->readout_speed[0] = c.speed;
    acq->mTestPattern.TestPattern = c.testPattern;
    micro->AdjustCDSRegister(0x24, acq.get());
    const std::vector<Bytes> expected =
        c.expected < 0 ? std::vector<Bytes>{} : std::vector<Bytes>{{0x8A, static_cast<uint8_t>(c.expected)}};
    EXPECT_EQ(Writes(kEngine), expected) << c.speed;
  }
  // Channel 0 of a first-generation head keeps its CDS setting.
  sim.clear_records();
  acq->mTestPattern.TestPattern = 0;
  acq->readout_channel[0] = 0;
  micro->AdjustCDSRegister(0x24, acq.get());
  EXPECT_TRUE(Writes(kEngine).empty());
  // Second generation: four speed classes on either channel.
  acq->SetIsV2Brevan(1);
  for (auto [speed, value] : {std::pair<float, int>{0.05f, 0x28}, {1.0f, 0x68}, {3.0f, 0xA8}, {5.0f, 0x28}}) {
    sim.clear_records();
    acq->readout_speed[0] = speed;
    micro->AdjustCDSRegister(static_cast<char>(0x24), acq.get());
    EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x8A, static_cast<uint8_t>(value)}})) << speed;
  }
}

TEST_F(GainTest, CDSRegisterOfAReadoutPastTheTablesWritesNothing) {
  UseProduct(13);
  // Readout indices start at 0, so this is the first one past the tables. The methods must notice
  // it before they use it as an array index.
  acq->readout_index = AcqData::kMaxReadoutSpeeds;
  micro->AdjustCDSRegister(0x24, acq.get());
  micro->SetBrevanTypeFilters(*acq);
  micro->SetMirelaTypeFilters(*acq);
  // Only the first-generation filters' clearing of both bits.
  EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x2B, 0}, {0x2C, 0}}));
  // The control byte shifts as a signed byte: 0x84 >> 2 is 0xE1.
  acq->readout_index = 1;
  micro->AdjustCDSRegister(static_cast<char>(0x84), acq.get());
  EXPECT_EQ(Writes(kEngine).back(), (Bytes{0x8A, 0x40}));
}

TEST_F(GainTest, CarrowXLIndicesFollowTheBitDepthAndAmplifier) {
  UseProduct(22);
  micro->m_headEPROMVersion = 41;
  acq->readout_index = 1;
  acq->mBitsPerPixel = 18;
  acq->mEPROMVersion = 15;
  EXPECT_EQ(micro->getAnalogPAGOffsetIndex(acq.get()), 5);
  EXPECT_EQ(micro->getDigitalPAGOffsetIndex(acq.get()), 5);
  acq->mAmplifier = 1;
  EXPECT_EQ(micro->getDigitalPAGOffsetIndex(acq.get()), 37);
  unsigned short dividers[64] = {};
  // Entry k holds k in both bytes, so the bytes written name the entry that was chosen: entry 5 is
  // 0x0505. AdjustPAGDivider also keeps the table, which GetPAGDividers then reads.
  for (int k = 0; k < 64; ++k) dividers[k] = static_cast<unsigned short>(0x100 * k + k);
  micro->AdjustPAGDivider(dividers, acq.get());
  EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x9D, 0x05}, {0x9E, 0x05}}));
  unsigned int value = 0;
  micro->GetPAGDividers(&value, 5);
  EXPECT_EQ(value, 0x505u);
}

// Each setting goes out twice, once for each ADC: the sample word 0x1234 low byte first to 0x9B
// and 0x9C, then to 0x9F and 0xA0; the offset -2 as the 16-bit 0xFFFE to 0x8B and 0x94; the CDS
// byte to 0x8A and 0x8C.
TEST_F(GainTest, SecondADCOfAFalcorUltraTakesTheSameSettings) {
  UseProduct(18);
  acq->mEPROMVersion = 15;
  acq->readout_index = 2;
  unsigned short samples[16] = {0, 0, 0x1234};
  micro->AdjustCDSSamples(samples, acq.get());
  micro->writeDigitalPAGOffsetToFPGA(-2);
  micro->AdjustCDSRegister(0x01, acq.get());
  const std::vector<Bytes> expected = {{0x9B, 0x34}, {0x9C, 0x12}, {0x9F, 0x34}, {0xA0, 0x12},
                                       {0x8B, 0xFE, 0xFF}, {0x94, 0xFE, 0xFF}, {0x8A, 0x40}, {0x8C, 0x40}};
  EXPECT_EQ(Writes(kEngine), expected);
  uint8_t offset[2] = {};
  sim.get_i2c_register(camera, 0, kEngine, 0x94, offset, 2);
  EXPECT_EQ(offset[0], 0xFE);
  EXPECT_EQ(offset[1], 0xFF);
  int n = 0;
  micro->GetNumberCDSSamples(&n);
  EXPECT_EQ(n, 16);
  micro->GetNumberPAGDividers(&n);
  EXPECT_EQ(n, 64);
}

TEST_F(GainTest, DigitalOffsetIsWrittenOnceWhileUnchangedAndRetriedAfterAFailure) {
  UseProduct(5);
  acq->readout_index = 0;
  short table[64] = {};
  table[0] = 0x0102;
  micro->AdjustDigitalPAGOffset(table, acq.get());
  micro->AdjustDigitalPAGOffset(table, acq.get());
  EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x8B, 0x02, 0x01}}));
  // A write the head refused is sent again by the next call.
  table[0] = 7;
  // One refusal, three calls: the first is refused but still recorded, the second sends the 7
  // again, the third finds it accepted and sends nothing. That makes two writes; remembering the
  // value before the head took it would leave one.
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  sim.clear_records();
  micro->AdjustDigitalPAGOffset(table, acq.get());
  micro->AdjustDigitalPAGOffset(table, acq.get());
  micro->AdjustDigitalPAGOffset(table, acq.get());
  EXPECT_EQ(Writes(kEngine).size(), 2u);
}

// The first toggle write to 0xFA is refused, yet 0x8A is still written. The second call repeats
// the toggle because the failure was not cached, and the third leaves it out. The write to 0x8A is
// not cached and appears in all three calls.
TEST_F(GainTest, MirelaToggleIsCachedOnlyWhenTheHeadTookIt) {
  UseProduct(14);
  acq->readout_channel[0] = 1;
  sim.set_i2c_nak(camera, 0, kEngine, 1);
  micro->AdjustCDSRegister(0x00, acq.get());
  micro->AdjustCDSRegister(0x00, acq.get());
  micro->AdjustCDSRegister(0x00, acq.get());
  const std::vector<Bytes> expected = {{0xFA, 3}, {0x8A, 0xFF}, {0xFA, 3}, {0x8A, 0xFF}, {0x8A, 0xFF}};
  EXPECT_EQ(Writes(kEngine), expected);
}

// What matters is whether the gains differ, not which index is selected: index 2 stays unwritten
// with three gains of 1.0 and goes to both select registers once one gain is 4.0.
TEST_F(GainTest, PreAmpSelectsAreLeftAloneWhenTheGainsAreEqual) {
  UseProduct(5);
  acq->mPreAmpGain[0] = acq->mPreAmpGain[1] = acq->mPreAmpGain[2] = 1.0f;
  acq->mPreAmpGainIndex = 2;
  micro->AdjustPAGRegisters(acq.get());
  EXPECT_TRUE(Writes(kEngine).empty());
  acq->mPreAmpGain[2] = 4.0f;
  micro->AdjustPAGRegisters(acq.get());
  EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x37, 2}, {0x3A, 2}}));
  EXPECT_EQ(Engine(0x37), 2);
}

// Both getters must answer the four samples here, although the dividers passed in are all zero.
// The 99 shows that an index past the end, 4 for the samples and 16 for the dividers, writes
// nothing; a null target has to be tolerated as well.
TEST_F(GainTest, StoredTablesAnswerTheirCountsOnly) {
  UseProduct(5);
  unsigned short samples[4] = {11, 12, 13, 14};
  unsigned short dividers[64] = {};
  unsigned char offsets[16] = {}, binOffsets[16] = {};
  short digital[64] = {}, binDigital[64] = {};
  micro->SetCDSControl(0x10, samples, dividers, offsets, binOffsets, digital, binDigital);
  for (unsigned k = 0; k < 4; ++k) {
    unsigned int value = 0;
    micro->GetPAGDividers(&value, k);
    EXPECT_EQ(value, samples[k]);
    micro->GetCDSSamples(&value, k);
    EXPECT_EQ(value, samples[k]);
  }
  unsigned int untouched = 99;
  micro->GetCDSSamples(&untouched, 4);
  micro->GetPAGDividers(&untouched, 16);
  micro->GetCDSSamples(nullptr, 0);
  EXPECT_EQ(untouched, 99u);
}

TEST_F(GainTest, CropModeOutsideImageReadoutRestoresTheSensorSize) {
  UseProduct(14);
  EXPECT_TRUE(micro->TestCropModeSupported(nullptr));
  acq->no_horizontal_pixels = 1024;
  acq->no_vertical_pixels = 256;
  // This first call has crop mode off and the full 1024 by 256 in place, the size the last call
  // must bring back. The limits are inclusive and start at 1, so 1 to 100 is 100 pixels wide.
  micro->SetupCropMode(*acq);
  acq->crop.SetCropModeEnabled(true);
  acq->crop.SetCropXStart(1);
  acq->crop.SetCropXEnd(100);
  acq->crop.SetCropYStart(1);
  acq->crop.SetCropYEnd(50);
  acq->readout_mode = 4;
  micro->SetupCropMode(*acq);
  EXPECT_EQ(acq->no_horizontal_pixels, 100);
  EXPECT_EQ(acq->no_vertical_pixels, 50);
  acq->readout_mode = 5;
  acq->mode = 1;
  micro->SetupCropMode(*acq);
  EXPECT_EQ(acq->no_horizontal_pixels, 1024);
  EXPECT_EQ(acq->no_vertical_pixels, 256);
}

// The range counts points, so the step is (300 - 100) / (21 - 1) = 10. Binning adds the entry of
// bin, 200 + 5 = 205. Unlike in AdjustDigitalPAGOffset, an unchanged value is written again, as
// the second identical call shows.
TEST_F(GainTest, DynamicOffsetFollowsTheGainAndSkipsARangeWithoutSteps) {
  UseProduct(5);
  acq->mNumAmplifiers = 2;  // output 0 is the EM output
  acq->mEMGainActive = 1;
  acq->Gain = 11;
  acq->mEMGainMode = 0;
  TSubImage image{1, 1, 512, 512, 1, 1};
  acq->sub_images = &image;
  short offsets[64] = {}, minimum[64] = {}, maximum[64] = {}, range[64] = {}, bin[64] = {};
  offsets[0] = 500;
  minimum[0] = 100;
  maximum[0] = 300;
  range[0] = 21;  // step 10: gain 11 gives 100 + 10 x 10
  bin[0] = 5;
  micro->AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, bin, acq.get());
  micro->AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, bin, acq.get());
  image.horizontal_bin = 2;
  micro->AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, bin, acq.get());
  const std::vector<Bytes> expected = {{0x8B, 200, 0}, {0x8B, 200, 0}, {0x8B, 205, 0}};
  EXPECT_EQ(Writes(kEngine), expected);
  // A single point leaves no interval, and the step would divide by 1 - 1 = 0. Zero and negative
  // counts have to be skipped in the same way.
  for (short steps : {1, 0, -4}) {
    sim.clear_records();
    range[0] = steps;
    micro->AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, bin, acq.get());
    EXPECT_TRUE(Writes(kEngine).empty()) << steps;
  }
  // Without EM gain the table's offset goes to the head.
  sim.clear_records();
  // The image is still binned by 2, so the offset is 500 + 5 = 505, or 0x01F9, low byte first.
  acq->mEMGainActive = 0;
  micro->AdjustDigitalPAGDynamicOffset(offsets, minimum, maximum, range, bin, acq.get());
  EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x8B, 0xF9, 0x01}}));
  // image is a local and acq outlives this body, so the pointer must not stay behind.
  acq->sub_images = nullptr;
}

}  // namespace

namespace {

// Speed 3.0 is index 2 of the four. Word 2 holds 2, so bit 0 clears 0x2B and bit 1 sets 0x2C. With
// amplifier 1 the word is 4 + 2 = 6, which holds 1 and gives the reverse. Mirela puts bit 0 of
// word 2 into 0x2B and bit 0 of word 6 into 0x2C.
TEST_F(GainTest, SpeedFiltersFollowTheSpeedIndexOfTheChannel) {
  std::strcpy(acq->mADChannels[0].mCodeFile, "head_2E.pat");  // speeds 10, 5, 3, 1
  acq->mADChannels[0].mNumSpeeds = 4;
  acq->readout_speed[0] = 3.0f;
  int* filters = acq->mADChannels[0].mFilter;
  filters[2] = 2;
  filters[6] = 1;
  // Second generation: both bits of the speed's filter word, the conventional
  // output's words after the channel's speeds.
  acq->SetIsV2Brevan(1);
  acq->mEPROMVersion = 2;
  micro->SetBrevanTypeFilters(*acq);
  acq->mAmplifier = 1;
  micro->SetBrevanTypeFilters(*acq);
  // Mirela: bit 0 of both words.
  micro->SetMirelaTypeFilters(*acq);
  std::vector<Bytes> expected = {{0x2B, 0}, {0x2C, 1}, {0x2B, 1}, {0x2C, 0}, {0x2B, 0}, {0x2C, 1}};
  EXPECT_EQ(Writes(kEngine), expected);
  // A structure version without filter words, and the first generation,
  // which filters the 1 MHz speed only.
  sim.clear_records();
  acq->mEPROMVersion = 1;
  micro->SetBrevanTypeFilters(*acq);
  acq->SetIsV2Brevan(0);
  acq->readout_speed[0] = 1.0f;
  micro->SetBrevanTypeFilters(*acq);
  expected = {{0x2B, 0}, {0x2C, 0}, {0x2C, 1}};
  EXPECT_EQ(Writes(kEngine), expected);
}

// The qualified call runs Micro's own upload even if the controller class overrides it. Generation
// 1 is what makes the head count as one with an engine FPGA here.
TEST_F(GainTest, PatternFileUploadStopsTheEngineOnEngineFPGAHeadsOnly) {
  micro->Micro::UploadPatternFiles(*acq);
  EXPECT_TRUE(Writes(kEngine).empty());
  micro->m_falcorGeneration = 1;
  micro->Micro::UploadPatternFiles(*acq);
  const std::vector<Bytes> writes = Writes(kEngine);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes.front(), (Bytes{0x23, 0}));
  EXPECT_EQ(writes.back(), (Bytes{0x23, 1}));
}

}  // namespace

namespace {

// Readout index 1 picks 0x22 or 0x0304. A first-generation head, or engine 20, takes the 8-bit
// sample in 0x8C. Engine 21 takes the low byte in 0xA1 and the high byte in 0xA0: version 16 sends
// 0x04 and 0x03 from the 16-bit table, version 15 sends 0x22 and 0 from the 8-bit one.
TEST_F(GainTest, BrevanCDSSamplesGoWhereTheEngineVersionTakesThem) {
  UseProduct(5);
  char samples[4] = {0x11, 0x22, 0x33, 0x44};
  unsigned short samples16[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  acq->readout_index = 1;
  acq->mEPROMVersion = 13;
  micro->AdjustBrevanTypeCDSSamples(samples, acq.get(), samples16);
  EXPECT_TRUE(Writes(kEngine).empty());
  acq->mEPROMVersion = 16;
  micro->AdjustBrevanTypeCDSSamples(samples, acq.get(), samples16);
  acq->SetIsV2Brevan(1);
  struct Case {
    uint8_t engine;
    int version;
    std::vector<Bytes> writes;
  } cases[] = {{21, 16, {{0xA1, 0x04}, {0xA0, 0x03}}}, {21, 15, {{0xA1, 0x22}, {0xA0, 0x00}}}, {20, 16, {{0x8C, 0x22}}}};
  std::vector<Bytes> expected = {{0x8C, 0x22}};
  for (const Case& c : cases) {
    sim.set_i2c_register(camera, 0, kEngine, 0x00, &c.engine, 1);
    acq->mEPROMVersion = c.version;
    micro->AdjustBrevanTypeCDSSamples(samples, acq.get(), samples16);
    expected.insert(expected.end(), c.writes.begin(), c.writes.end());
  }
  EXPECT_EQ(Writes(kEngine), expected);
}

// A speed of 5.0 falls into the third class on the first generation and into the fourth on the
// second, so the same table gives 30 or 40.
TEST_F(GainTest, BrevanReferenceOffsetByItsSpeedClass) {
  UseProduct(5);
  char offsets[4] = {10, 20, 30, 40};
  acq->number_readout_speeds = 4;
  for (auto [v2, speed, value] : {std::tuple<int, float, int>{0, 0.05f, 10}, {0, 1.0f, 20}, {0, 5.0f, 30},
                                  {1, 3.0f, 30}, {1, 5.0f, 40}}) {
    sim.clear_records();
    acq->SetIsV2Brevan(v2);
    acq->readout_speed[0] = speed;
    micro->AdjustBrevanTypeReferenceOffset(offsets, acq.get());
    EXPECT_EQ(Writes(kEngine), (std::vector<Bytes>{{0x8B, static_cast<uint8_t>(value)}})) << v2 << " " << speed;
  }
}

}  // namespace
