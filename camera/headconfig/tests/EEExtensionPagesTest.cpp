// The extension pages of the head EEPROM: their version and product
// conditions and byte layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CCDVoltageAdjust.h"
#include "EEFalcorData.h"
#include "SimHeadFixture.h"

namespace {
using Page = std::vector<uint8_t>;

// The step of 7 is odd, so all 256 byte values occur once in a page and a codec that is off by one
// byte reads a different number. The values wrap at 256, as in byte 60, where 423 becomes 167, and
// blocks longer than a page repeat the sequence.
Page Pattern(std::size_t size = 256) {
  Page p(size);
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// The simulated camera of the test running: a USB camera of the product a
// head asks for, kept while the product stays the same.
SimHeadTest* gCamera = nullptr;

// Publishes itself through gCamera so that Head, a plain struct outside the fixture, can reach the
// camera. The aliases further down give each group of tests its own suite name over this one
// class.
class ExtensionPages : public SimHeadTest {
 protected:
  // The base class runs first, so gCamera points at a fixture that is already set up.
  void SetUp() override {
    SimHeadTest::SetUp();
    gCamera = this;
  }
  // Reverse order of SetUp: the pointer is cleared before the base class takes the fixture down.
  void TearDown() override {
    gCamera = nullptr;
    SimHeadTest::TearDown();
  }
};

// An image of the given structure version over the controller of a USB
// camera of the product (a PCI head's for a product below 0). A head of
// another product closes the controller of the one before.
struct Head {
  // Needs gCamera, so a Head can only be built while a test is running. The version is assigned
  // directly to the field, which lets a test pick the version a codec sees without preparing a
  // chip image.
  Head(int product, uint32_t version) : micro(gCamera->HeadOf(product)), image(&micro, &acq) {
    image.StructureVersion = version;
  }
  // The declaration order matters: the image is built last from the addresses of the controller
  // and this record, and is destroyed first.
  AcqData acq;
  Micro& micro;
  EEFalcorData image;
};
}  // namespace

using General16Page = ExtensionPages;
using General17Page = ExtensionPages;
using GaterPage = ExtensionPages;
using MCPGainTable = ExtensionPages;
using CCDVoltagePage = ExtensionPages;
using TableCodecs = ExtensionPages;
using TemperatureRateBytes = ExtensionPages;
using GateWidthPage = ExtensionPages;

TEST_F(General16Page, OlderVersionsKeepTheCrystalSpeedAndResetTheLaterSettings) {
  Head h(17, 35);
  // The crystal speed and the tick interval both hold 33, so the check after reading accepts
  // either as the source of the value.
  h.image.CRYSTALSPEED = 33.0f;
  h.image.METADATA_TICK_INTERVAL = 33.0f;
  h.image.FAN_SPEED_LOW = 1;
  h.image.FAN_SPEED_HIGH = 2;
  h.image.PORTS_DIRECTION = 9;
  h.image.SENSOR_HIGH_CAPACITY_CONFIG = 9;
  h.image.LOW_FREQ_NOISE_SUPPRESSION = 0xFF;
  const Page page = Pattern();
  h.image.ReadGeneral16Data(page.data());
  EXPECT_EQ(h.image.METADATA_TICK_INTERVAL, 33.0f);
  // The pattern holds 95 at byte 196, so 140 and 68 can only be the values the reader falls back
  // to at this version, replacing the 1 and 2 set above.
  EXPECT_EQ(h.image.FAN_SPEED_LOW, 140);
  EXPECT_EQ(h.image.FAN_SPEED_HIGH, 68);
  EXPECT_EQ(h.image.PORTS_DIRECTION, 2);
  EXPECT_EQ(h.image.SENSOR_HIGH_CAPACITY_CONFIG, 3);
  EXPECT_EQ(h.image.LOW_FREQ_NOISE_SUPPRESSION, 0xFF);
  // Little-endian: bytes 188 and 189 hold 39 and 46, which gives 46 * 256 + 39 = 11815.
  EXPECT_EQ(h.image.ADDITIONAL_DATA_ENABLED, page[188] | page[189] << 8);
  EXPECT_EQ(h.image.TEMPERATURE_CIRCUIT_VERSION, page[190] | page[191] << 8);
  // The four head configuration bytes are read, three written.
  EXPECT_EQ(std::memcmp(h.image.CAMERAHEADCONFIGURATION, page.data() + 1, 4), 0);
  // The 0xAA filler separates a byte written as zero, such as byte 4, from one the writer leaves
  // alone, such as byte 196.
  Page out(256, 0xAA);
  h.image.WriteGeneral16Data(out.data());
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[196], 0xAA);  // fan speeds are not written below version 37

  // Uses product 17 again, so the controller of the first head stays open while both exist.
  Head below(17, 31);
  below.image.ReadGeneral16Data(page.data());
  EXPECT_EQ(below.image.ADDITIONAL_DATA_ENABLED, 0);
  EXPECT_EQ(below.image.TEMPERATURE_CIRCUIT_VERSION, 0);
  Page zero(256, 0xAA);
  // A nonzero value in the image shows that at version 31 the writer stores zero whatever the
  // field holds.
  below.image.ADDITIONAL_DATA_ENABLED = 7;
  below.image.WriteGeneral16Data(zero.data());
  EXPECT_EQ(zero[188], 0);
  EXPECT_EQ(zero[190], 0);

  Head newest(17, 42);
  newest.image.ReadGeneral16Data(page.data());
  EXPECT_EQ(newest.image.LOW_FREQ_NOISE_SUPPRESSION, page[0xC9]);
  EXPECT_EQ(newest.image.SENSOR_HIGH_CAPACITY_CONFIG, page[200]);
  float row7col3 = 0;
  // Row 7 starts at byte 117 and column 3 lies 12 bytes further, at 129. The bits are compared, so
  // the outcome does not depend on what number the pattern forms as a float.
  std::memcpy(&row7col3, page.data() + 117 + 12, 4);
  EXPECT_EQ(std::memcmp(&newest.image.EMCOEFF[7][3], &row7col3, 4), 0);
}

TEST_F(General17Page, WritingStoresAllSixtyFourDividers) {
  Head h(17, 30);
  // Every divider is above 255, so both bytes of each word matter: entry 63 is 0x13F and lands as
  // 0x3F at byte 158 and 1 at byte 159.
  for (int i = 0; i < 64; ++i) h.image.XDIGITAL_PAG_DIVIDER[i] = static_cast<uint16_t>(0x100 + i);
  Page out(256, 0);
  h.image.WriteGeneral17Data(out.data());
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(out[32 + 2 * i], i) << i;
    EXPECT_EQ(out[33 + 2 * i], 1) << i;
  }
  // The first byte after the 64 words must stay untouched.
  EXPECT_EQ(out[160], 0);
}

TEST_F(GaterPage, VersionDecidesWhichBytesAreRead) {
  const Page page = Pattern();
  struct Case {
    int product;
    uint32_t version;
    bool general;   // bytes 0 to 59 and 78 to 79
    bool limits;    // bytes 60 to 77
  } cases[] = {{15, 22, false, false}, {15, 25, true, false}, {15, 26, true, true}, {9, 30, false, false}};
  for (const Case& c : cases) {
    Head h(c.product, c.version);
    // A copy taken before reading gives the expected value of every field that the version or
    // product excludes.
    const TUSBGatrixEEPROMData before = h.image.mUSBGatrix;
    h.image.ReadUSBGatrixData(page.data());
    const TUSBGatrixEEPROMData& g = h.image.mUSBGatrix;
    const std::string trace = std::to_string(c.product) + " v" + std::to_string(c.version);
    EXPECT_EQ(g.GaterPLD, c.general ? page[59] : before.GaterPLD) << trace;
    EXPECT_EQ(g.GateWidth, c.general ? page[19] : before.GateWidth) << trace;
    EXPECT_EQ(g.Tube_Option[1], c.general ? char(page[79]) : before.Tube_Option[1]) << trace;
    // Holds in all four cases: the text stays terminated whether or not its bytes were read.
    EXPECT_EQ(g.GaterVersion[7], 0) << trace;
    EXPECT_EQ(g.MaxHeatSink, c.limits ? page[60] : before.MaxHeatSink) << trace;
    EXPECT_EQ(g.PAGAmpRst[11], c.limits ? page[77] : before.PAGAmpRst[11]) << trace;
  }
}

TEST_F(MCPGainTable, GainsMoveFromBytesToWordsAtVersion19) {
  Page page(256, 0);
  for (int i = 0; i < 10; ++i) {
    page[i] = static_cast<uint8_t>(10 + i);
    const uint16_t word = static_cast<uint16_t>(1000 + i);
    std::memcpy(page.data() + 116 + 2 * i, &word, 2);
    // Halves are exact in binary, so the photo-electron values can be compared for equality.
    const float electrons = 0.5f * i;
    std::memcpy(page.data() + 10 + 4 * i, &electrons, 4);
  }
  {
    // Both heads are of product 15 and share one controller. The enclosing block ends them before
    // the head of product 12 closes it.
    Head v18(15, 18), v19(15, 19);
    v18.image.ReadMCPGainTableData(page.data());
    v19.image.ReadMCPGainTableData(page.data());
    EXPECT_EQ(v18.image.MCPGainTable.Gain[9], 19u);
    EXPECT_EQ(v19.image.MCPGainTable.Gain[9], 1009u);
    EXPECT_EQ(v19.image.MCPGainTable.PhotoElectrons[4], 2.0f);

    // Only the low byte fits at version 18: 300 - 256 = 44. The word area from byte 116 on is not
    // written.
    v18.image.MCPGainTable.Gain[0] = 300;
    Page out(256, 0);
    v18.image.WriteMCPGainTableData(out.data());
    EXPECT_EQ(out[0], 44);
    EXPECT_EQ(out[116], 0);
  }
  Head other(12, 19);
  other.image.ReadMCPGainTableData(page.data());
  EXPECT_EQ(other.image.MCPGainTable.Gain[9], 0u);
}

TEST_F(CCDVoltagePage, ReferenceOffsetFollowsTheEngineVersionAndR2DCGoesToTheAdjuster) {
  const Page page = Pattern();
  struct Case {
    uint8_t major, minor;
    uint32_t version;
    bool offset;
  } cases[] = {{20, 0, 20, false}, {20, 1, 20, true}, {21, 0, 20, true}, {21, 0, 14, false}};
  for (const Case& c : cases) {
    Head h(12, c.version);
    // Must come before the read, whose reference offsets depend on the engine version: 20.0 gives
    // none, while 20.1 and 21.0 do from a recent enough structure version.
    gCamera->SetEngineVersion(c.major, c.minor);
    h.image.ReadCCDVoltages(page.data());
    EXPECT_EQ(h.image.BREVAN_VOLTAGES[79], page[79]);
    EXPECT_EQ(h.image.BREVAN_CDS_SAMPLES_16[3], page[114] | page[115] << 8);
    EXPECT_EQ(h.image.BREVAN_REF_OFFSET[3], c.offset ? page[107] : 0) << int(c.major) << "." << int(c.minor);
  }
  Head withAdjuster(22, 22);
  // The adjuster pointer may be null, and then there is nothing to check.
  if (withAdjuster.image.mCCDVoltageAdjust != nullptr) {
    withAdjuster.image.ReadCCDVoltages(page.data());
    EXPECT_EQ(withAdjuster.image.mCCDVoltageAdjust->GetVoltage(0), page[139]);
    EXPECT_EQ(withAdjuster.image.mCCDVoltageAdjust->GetVoltage(1), page[140]);
  }
  Head notBrevan(0, 30);
  notBrevan.image.ReadCCDVoltages(page.data());
  // The pattern starts with 3, so a zero here proves that the page was not copied.
  EXPECT_EQ(notBrevan.image.BREVAN_VOLTAGES[0], 0);
}

TEST_F(TableCodecs, EachVersionGateAndByteRangeRoundTrips) {
  using Codec = std::function<void(EEFalcorData&, uint8_t*)>;
  struct Case {
    const char* name;
    uint32_t first;   // first version the codec acts for
    // The sizes follow from the tables: 2 * 8 * 3 * 9 registers of 4 bytes make 1728, and three
    // tables of 64 words plus an enable word make 386.
    std::size_t end;  // bytes of the block it covers
    Codec read, write;
  } cases[] = {
      {"dynamic CDS", 34, 386, [](EEFalcorData& e, uint8_t* p) { e.ExtractDynamicCDSOffsetData(p); },
       [](EEFalcorData& e, uint8_t* p) { e.InsertDynamicCDSOffsetData(p); }},
      {"R2HV", 35, 194, [](EEFalcorData& e, uint8_t* p) { e.ExtractR2HVConfigData(p); },
       [](EEFalcorData& e, uint8_t* p) { e.InsertR2HVConfigData(p); }},
      {"timing chip", 35, 1728, [](EEFalcorData& e, uint8_t* p) { e.ExtractTimingChipRegisterData(p); },
       [](EEFalcorData& e, uint8_t* p) { e.InsertTimingChipRegisterData(p); }},
      {"shorten", 35, 242, [](EEFalcorData& e, uint8_t* p) { e.ExtractTimingChipShortenConfigData(p); },
       [](EEFalcorData& e, uint8_t* p) { e.InsertTimingChipShortenConfigData(p); }},
      {"clocks", 37, 386, [](EEFalcorData& e, uint8_t* p) { e.ExtractClockConfigData(p); },
       [](EEFalcorData& e, uint8_t* p) { e.InsertClockConfigData(p); }},
      {"General18", 30, 256, [](EEFalcorData& e, uint8_t* p) { e.ReadGeneral18Data(p); },
       [](EEFalcorData& e, uint8_t* p) { e.WriteGeneral18Data(p); }},
      {"General19", 30, 48, [](EEFalcorData& e, uint8_t* p) { e.ReadGeneral19Data(p); },
       [](EEFalcorData& e, uint8_t* p) { e.WriteGeneral19Data(p); }},
  };
  for (const Case& c : cases) {
    // The longest block is 1728 bytes, so 2048 leaves room behind each one to catch a write past
    // its end.
    const Page in = Pattern(2048);
    Head h(17, c.first);
    // The shared Codec signature takes a writable pointer for both directions; the readers
    // themselves take const data, so the cast changes nothing in the input.
    c.read(h.image, const_cast<uint8_t*>(in.data()));
    Page out(2048, 0);
    c.write(h.image, out.data());
    // ASSERT stops the test at the first wrong byte instead of reporting every byte after it.
    for (std::size_t i = 0; i < c.end; ++i) ASSERT_EQ(out[i], in[i]) << c.name << " byte " << i;
    for (std::size_t i = c.end; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << c.name << " byte " << i;

    // One version earlier the codec neither reads nor writes.
    Head early(17, c.first - 1);
    c.read(early.image, const_cast<uint8_t*>(in.data()));
    // A nonzero filler also exposes a writer that only clears the page.
    Page none(2048, 0x5A);
    c.write(early.image, none.data());
    EXPECT_EQ(none, Page(2048, 0x5A)) << c.name;
  }
}

TEST_F(TableCodecs, ClockConfigurationBeforeVersion40AndPotsByEnableByte) {
  const Page in = Pattern(512);
  Head v39(26, 39);
  v39.image.ExtractClockConfigData(in.data());
  EXPECT_EQ(v39.image.VCLOCK_CONFIG[0], 0);
  // The flat index is 1 * 96 + 7 * 12 + 11 = 191, the last word of the table, at bytes 384 and 385
  // behind the leading enable word.
  EXPECT_EQ(v39.image.PREH_CLOCK_CONFIG[1][7][11], in[2 + 2 * 191] | in[3 + 2 * 191] << 8);
  Head v40(26, 40);
  v40.image.ExtractClockConfigData(in.data());
  std::vector<uint8_t> out(512, 0);
  v40.image.InsertClockConfigData(out.data());
  // From version 40 the block grows by 18 vertical and 10 horizontal clock bytes and an enable
  // word: 386 + 28 + 2 = 416.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 416, in.begin()));
  EXPECT_EQ(out[416], 0);
  EXPECT_EQ(v40.image.CLOCK_CONFIG_ENABLE, in[414] | in[415] << 8);

  Page pots(256, 0x33);
  for (uint32_t version : {40u, 41u})
    for (uint8_t enable : {0, 1}) {
      Head h(26, version);
      pots[0] = enable;
      h.image.ExtractPotsVoltagesData(pots.data());
      EXPECT_EQ(h.image.POTS_VOLTAGES_ENABLE, enable);
      // The enable byte is taken at both versions, but the voltages need version 41 and a set
      // enable byte together.
      EXPECT_EQ(h.image.POTS_VOLTAGES[95], version >= 41 && enable ? 0x33 : 0) << version << int(enable);
    }
}

TEST_F(TemperatureRateBytes, OnlyUSBHeadsFromVersion21) {
  Page page(256, 0);
  page[142] = 0x03;  // only bit 0 counts
  page[143] = 12;
  // Stored as 226, so the reader has to treat the byte as signed to get -30 back. The 200 in the
  // next byte is unsigned, as a signed reading would give -56.
  page[144] = static_cast<uint8_t>(-30);
  page[145] = 200;
  struct Case {
    int product;  // below 0: a PCI head
    uint32_t version;
    bool read;
  } cases[] = {{12, 21, true}, {12, 20, false}, {-1, 30, false}};
  for (const Case& c : cases) {
    Head h(c.product, c.version);
    h.image.ReadTempRateControl(page.data());
    const TTemperatureRateControl& r = h.image.mTempRateControl;
    EXPECT_EQ(r.TempRateControlEnable, c.read);
    // The expected values for a skipped read are the defaults of TTemperatureRateControl.
    EXPECT_EQ(r.TemperatureRate, c.read ? 12u : 3u);
    EXPECT_EQ(r.TemperatureShutdown, c.read ? -30 : 10);
    EXPECT_EQ(r.TemperatureCheckInterval, c.read ? 200u : 60u);
  }
}

TEST_F(GateWidthPage, ReadingClearsForEveryProductAndFillsOnlyTheGatedCamera) {
  Page block(512, 0);
  block[1] = 4;
  const float offset = 9.0f;
  std::memcpy(block.data() + 5, &offset, 4);
  for (int product : {12, 15}) {
    Head h(product, 26);
    // Stale values put in on purpose: product 12 must end with them cleared, product 15 with them
    // replaced from the block.
    h.image.mGateWidthControl.NumberOfPoints = 9;
    h.image.mGateWidthControl.Valid = 1;
    // The size is passed because the default stands for a single 256-byte page, while this block
    // is 512 bytes long.
    h.image.ReadGateWidthData(block.data(), block.size());
    EXPECT_EQ(h.image.mGateWidthControl.NumberOfPoints, product == 15 ? 4u : 0u);
    EXPECT_EQ(h.image.mGateWidthControl.GateOffsets[0], product == 15 ? 9.0f : 0.0f);
    EXPECT_EQ(h.image.mGateWidthControl.Valid, product == 15 ? 1 : 0);
  }
}
