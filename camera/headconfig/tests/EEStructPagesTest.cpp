// The base pages of the head EEPROM: defaults, byte layouts by version, and
// decode-then-encode against pages built by an independent Python encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "AcqData.h"
#include "EEFalcorData.h"
#include "KelvoTestFiles.h"
#include "SimHeadFixture.h"

namespace {
using Page = std::vector<uint8_t>;

// Copies six bytes so that the zero after "Kelvo" goes in with it, because ReadPage1 refuses a
// page whose sixth byte is anything else. The other bytes stay zero for each test to fill.
Page Page1(uint8_t version) {
  Page p(256, 0);
  std::memcpy(p.data(), "Kelvo", 6);
  p[10] = version;
  return p;
}

// Runs the independent encoder and answers its pages and its spot values.
struct Encoded {
  std::vector<Page> pages;
  // Values stay as the text the encoder printed; the caller converts the numeric ones.
  std::map<std::string, std::string> facts;
};

// Starts the encoder with an output path, the product, the version and an optional "USB". The
// pages come back through the file, the spot values through the command's printed text. EXPECT
// does not end the function, so after a failed run the result may hold no pages; callers must
// check the page count before indexing.
Encoded Encode(int product, int version, bool usb) {
  const std::string out = KelvoTest::UniqueDir("head_encoder") + "/pages.bin";
  int status = -1;
  const std::string text = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + KELVO_HEAD_ENCODER + " " + out +
                                                     " " + std::to_string(product) + " " + std::to_string(version) +
                                                     (usb ? " USB" : ""),
                                                 &status);
  Encoded e;
  EXPECT_EQ(status, 0) << text;
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only whole pages are taken: 3584 bytes give 14, and a shorter remainder at the end is dropped,
  // which the caller's page count can then show.
  for (std::size_t at = 0; at + 256 <= bytes.size(); at += 256) e.pages.emplace_back(bytes.begin() + at, bytes.begin() + at + 256);
  std::size_t start = 0;
  // Splits the text into lines and each line at its first '=', so a value may itself contain one.
  // Lines without '=' are skipped. A last line without a newline is still stored before the break.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) e.facts[line.substr(0, eq)] = line.substr(eq + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return e;
}
}  // namespace

// These values matter beyond a fresh image: a field that a page's version does not carry keeps its
// default after the read, as the version cases below expect for FITTEMP (-50) and CRYSTALSPEED
// (25).
TEST(EEStructDefaults, AsTheImageStartsBeforeAnyRead) {
  EEStruct s;
  EXPECT_EQ(s.COOLERTYPE, 2);
  EXPECT_EQ(s.IMAGEAREA[0], 512);
  EXPECT_EQ(s.IMAGEAREA[1], 512);
  EXPECT_EQ(s.FTROWS, 528);
  EXPECT_EQ(s.EMPIXELS, 552);
  EXPECT_EQ(s.FITTEMP, -50);
  EXPECT_EQ(s.MIN_TEMP, -60);
  EXPECT_EQ(s.MAX_TEMP, -20);
  EXPECT_EQ(s.LOW_FREQ_NOISE_SUPPRESSION, 0xFF);
  for (uint16_t column : s.DEFECT_CORRECTION) EXPECT_EQ(column, 65535);
  EXPECT_EQ(s.EMCOEFF[15][4], -1.0f);
  EXPECT_EQ(s.COMPRANGE[2][3][7], 1000);
  EXPECT_EQ(s.HROFFSET_ADC2[2][3][7], 1000);
  EXPECT_EQ(s.CLAMP[1][3][3], 255);
  EXPECT_STREQ(s.CHPATTERN[3], "PAT");
  EXPECT_STREQ(s.MASTERFILE, "master.txt");
  EXPECT_STREQ(s.CHTYPE[1], "A");
  EXPECT_EQ(s.CHPIPE[1], 3);
  EXPECT_EQ(s.SWVER, 0x024A0000u);
  // Compared with the other field and not with a number, because the two must agree; the page 1
  // cases check that they still do after a read.
  EXPECT_EQ(s.METADATA_TICK_INTERVAL, s.CRYSTALSPEED);
  EXPECT_EQ(s.AVAILABLESPEED[7], 1);
  EXPECT_EQ(s.AVAILABLESPEED[8], 0);
  EXPECT_EQ(s.TEMP_TRIP_LOW, 62272);
  EXPECT_EQ(s.AUTO_EM_GAIN_WINDOW, 1000);
  EXPECT_EQ(s.mCCDVoltageAdjust, nullptr);
}

TEST(EEStructPage1, IdentityMustBeKelvoFollowedByAZeroByte) {
  struct Case {
    // Seven bytes hold "KelvoX" with its terminator, of which the test copies six. "Kelv" is
    // padded with zeros, so its fifth byte differs from the identity; "KelvoX" fails only on the
    // sixth.
    const char bytes[7];
    int result;
  } cases[] = {{"Kelvo", 0}, {"KelvoX", 1}, {"kelvo", 1}, {"Kelv", 1}};
  for (const Case& c : cases) {
    Page p = Page1(20);
    std::memcpy(p.data(), c.bytes, 6);
    p[EEOffset::SERIALNO] = '7';
    EEStruct s;
    EXPECT_EQ(s.ReadPage1(p.data()), c.result) << c.bytes;
    EXPECT_EQ(std::string(s.IDSTRING), std::string(c.bytes));
    // A refused page copies nothing but the identity.
    EXPECT_EQ(s.SERIALNO[0], c.result == 0 ? '7' : '\0');
    EXPECT_EQ(s.StructureVersion, c.result == 0 ? 20u : 0u);
  }
}

TEST(EEStructPage1, VersionRulesOfTheConditionalFields) {
  struct Case {
    uint8_t version;
    // The stored byte is the offset plus 128: 0x80 reads as 0, and 0x7E (126) as -2.
    int8_t offset1;        // from byte 114
    uint8_t manufacturer;  // byte 255
    int fitTemp;
    float crystal;
    int pageSize;
  } cases[] = {
      {6, 0, 0, -50, 25.0f, 255},    // no crystal speed, no offsets
      {10, 0, 0, -50, 30.0f, 255},   // crystal from 7, offsets from 11
      {14, -2, 0, -20, 30.0f, 255},  // fit temperature from 14
      {15, -2, 0, -20, 30.0f, 256},
      {17, -2, 0, -20, 30.0f, 256},
      {18, -2, 0x5C, -20, 30.0f, 256},
  };
  for (const Case& c : cases) {
    Page p = Page1(c.version);
    const float crystal = 30.0f;
    // 30 differs from the default 25, so the version 6 case can tell a skipped field from one that
    // was read.
    std::memcpy(p.data() + EEOffset::CRYSTALSPEED, &crystal, 4);
    p[EEOffset::TEMPOFFSETS] = 0x80;
    p[EEOffset::TEMPOFFSETS + 1] = 0x7E;
    // Stored as 0xEC, which has to be read back as a signed byte to give -20.
    p[EEOffset::FITTEMP] = static_cast<uint8_t>(-20);
    p[EEOffset::CCD_MANUFACTURER] = 0x5C;
    EEStruct s;
    ASSERT_EQ(s.ReadPage1(p.data()), 0);
    EXPECT_EQ(s.TEMPOFFSETS[0], 0) << int(c.version);
    EXPECT_EQ(s.TEMPOFFSETS[1], c.offset1) << int(c.version);
    EXPECT_EQ(s.CCD_MANUFACTURER, c.manufacturer) << int(c.version);
    EXPECT_EQ(s.FITTEMP, c.fitTemp) << int(c.version);
    EXPECT_EQ(s.CRYSTALSPEED, c.crystal) << int(c.version);
    EXPECT_EQ(s.METADATA_TICK_INTERVAL, c.crystal) << int(c.version);
    EXPECT_EQ(EEStruct::PageSizeForVersion(c.version), c.pageSize);
    Page back(256, 0);
    s.WritePage1(back.data());
    // Up to version 10 the writer must leave the byte alone: encoding the unread offset 0 would
    // give 0x80, not the 0 expected here.
    EXPECT_EQ(back[EEOffset::TEMPOFFSETS + 1], c.version > 10 ? 0x7E : 0) << int(c.version);
  }
}

TEST(EEStructPage1, HeadboardTextMovesToTheSystemConfigurationFromVersion24) {
  for (uint8_t version : {23, 24}) {
    Page p = Page1(version);
    std::memcpy(p.data() + EEOffset::HDVERSION, "ABCDE", 5);
    EEStruct s;
    s.ReadPage1(p.data());
    EXPECT_STREQ(s.HDVERSION_OLD, version < 24 ? "ABCDE" : "");
    // From version 24 only the first two of the five characters arrive, and the older field stays
    // empty.
    EXPECT_STREQ(s.HDVERSION, version < 24 ? "" : "AB");
  }
}

// Page 2 is decoded by what page 1 left in the same object, its version and device name, so page 1
// has to be read first. Below version 5 the stored master name is ignored: D3150 gets its own file
// and D0001 keeps the default. Below version 4 the one old pattern name serves the channels
// checked here.
TEST(EEStructPage2, MasterFileAndPatternNamesByVersion) {
  struct Case {
    uint8_t version;
    const char* device;
    const char* master;
    const char* pattern0;
  } cases[] = {
      {3, "D3150", "master3150.txt", "OLDPAT"},
      {4, "D3150", "master3150.txt", "NEWPT1"},
      {5, "D3150", "stored.txt", "NEWPT1"},
      {5, "D0001", "stored.txt", "NEWPT1"},
      {4, "D0001", "master.txt", "NEWPT1"},
  };
  for (const Case& c : cases) {
    EEStruct s;
    Page p1 = Page1(c.version);
    std::memcpy(p1.data() + EEOffset::DEVICE, c.device, 5);
    ASSERT_EQ(s.ReadPage1(p1.data()), 0);
    Page p2(256, 0);
    std::memcpy(p2.data() + EEOffset::PATTERN, "OLDPAT", 6);
    // The name fills its six bytes with no terminator and the 0xFF bytes follow directly, so the
    // reader has to end the string itself.
    std::memcpy(p2.data() + EEOffset::CH1PATTERN, "NEWPT1", 6);
    std::memset(p2.data() + EEOffset::CH1PATTERN + 6, 0xFF, 6);  // an erased name
    std::memcpy(p2.data() + EEOffset::MASTERFILE, "stored.txt", 10);
    s.ReadPage2(p2.data());
    EXPECT_STREQ(s.MASTERFILE, c.master) << int(c.version) << c.device;
    EXPECT_STREQ(s.CHPATTERN[0], c.pattern0) << int(c.version);
    EXPECT_STREQ(s.CHPATTERN[1], c.version < 4 ? "OLDPAT" : "") << int(c.version);
  }
}

TEST(EEStructCompensation, FalcorUltraFillsChannelZeroWithEightSpeedsAndLeavesHRRanges) {
  EEStruct s;
  Page comp(256, 0), hr(256, 0);
  // Each value is 100 plus its index in the page, so an expected value tells where it was read:
  // 124 + i means entries 24 to 31.
  for (int i = 0; i < 64; ++i) {
    const int32_t value = 100 + i;
    std::memcpy(comp.data() + 4 * i, &value, 4);
  }
  for (int i = 0; i < 48; ++i) {
    const uint16_t value = static_cast<uint16_t>(500 + i);
    std::memcpy(hr.data() + 2 * i, &value, 2);
  }
  s.ReadCompensation(comp.data(), 1, 17);
  s.ReadHRCompensation(hr.data(), 17);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.COMPNORMAL[1][0][i], 100 + i);
    EXPECT_EQ(s.COMPMIN[1][0][i], 108 + i);
    EXPECT_EQ(s.COMPRANGE[1][0][i], 124 + i);
    EXPECT_EQ(s.NORMAL_ADC2[1][0][i], 132 + i);
    EXPECT_EQ(s.RANGE_ADC2[1][0][i], 156 + i);
    // Eight entries per gain: gain 2 starts at 2 * 8 = 16, hence 516, and the second ADC's values
    // follow the three gains at entry 24, hence 524.
    EXPECT_EQ(s.HROFFSET[2][0][i], 516 + i);
    EXPECT_EQ(s.HROFFSET_ADC2[0][0][i], 524 + i);
  }
  EXPECT_EQ(s.COMPNORMAL[1][1][0], 1000);  // other channels untouched
  EXPECT_EQ(s.COMPNORMAL[0][0][0], 1000);  // other gains untouched
  for (int sgain = 0; sgain < 3; ++sgain)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.HRRANGE[sgain][0][i], 1000);
  // The four-channel layout of the same page for any other product.
  EEStruct four;
  // Here a channel takes 16 entries, so channel 2, speed 3 is entry 2 * 16 + 3 = 35. Only four
  // speeds per channel are filled: speed 4 keeps 1000 although entry 4 holds 104.
  four.ReadCompensation(comp.data(), 1, 12);
  EXPECT_EQ(four.COMPNORMAL[1][2][3], 100 + 32 + 3);
  EXPECT_EQ(four.COMPMAX[1][3][0], 100 + 48 + 8);
  EXPECT_EQ(four.COMPNORMAL[1][0][4], 1000);
}

// The image of a USB camera of the product, or of a PCI head.
using EEStructPages = SimHeadTest;

// The pages go straight to the decoders and not through the simulated chip; the camera is there
// because the image is built on a controller. Comparing bytes shows that nothing is lost, but a
// reader and writer that share a wrong offset could still agree, so the encoder's spot values are
// checked against the decoded fields too.
TEST_F(EEStructPages, DecodeThenEncodeReproducesTheIndependentEncoder) {
  struct Case {
    int product;
    int version;
    bool usb;
  } cases[] = {{12, 3, false}, {12, 14, false}, {12, 24, true}, {17, 36, true}, {15, 25, true},
               {15, 30, true}, {15, 31, true},  {22, 42, true},  {9, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " v" + std::to_string(c.version));
    const Encoded enc = Encode(c.product, c.version, c.usb);
    // Must end the test on failure, since pages up to index 13 are used below without a further
    // check.
    ASSERT_EQ(enc.pages.size(), 14u);
    AcqData acq;
    Micro& micro = c.usb ? OpenUsb(c.product) : OpenPci();
    EEFalcorData image(&micro, &acq);
    // Read first, because the later pages are laid out by the version it stores.
    ASSERT_EQ(image.ReadPage1(enc.pages[0].data()), 0);
    image.ReadPage2(enc.pages[1].data());
    for (int k = 0; k < 3; ++k) image.ReadCompensation(enc.pages[2 + k].data(), k, c.product);
    image.ReadHRCompensation(enc.pages[5].data(), c.product);
    image.ReadAFE(enc.pages[6].data());
    image.ReadGeneral10Data(enc.pages[7].data());
    // Shares page 7 with the general data read just before. On the way back both writers fill
    // out[7], so neither may clear the other's bytes.
    image.ReadTempRateControl(enc.pages[7].data());
    image.ReadGeneral16Data(enc.pages[8].data());
    image.ReadGeneral17Data(enc.pages[9].data());
    image.ReadGeneral18Data(enc.pages[10].data());
    image.ReadUSBGatrixData(enc.pages[11].data());
    // The gate width data runs over two pages, and its reader takes them as one block of 512
    // bytes.
    std::vector<uint8_t> gate(enc.pages[12]);
    gate.insert(gate.end(), enc.pages[13].begin(), enc.pages[13].end());
    image.ReadGateWidthData(gate.data(), gate.size());

    // Starts from zeros, so a byte that no writer sets matches only where the encoder also left
    // zero.
    std::vector<Page> out(14, Page(256, 0));
    image.WritePage1(out[0].data());
    image.WritePage2(out[1].data());
    for (int k = 0; k < 3; ++k) image.WriteCompensation(out[2 + k].data(), k, c.product);
    image.WriteHRCompensation(out[5].data(), c.product);
    image.WriteAFE(out[6].data());
    image.WriteGeneral10Data(out[7].data());
    image.WriteTempRateControl(out[7].data());
    image.WriteGeneral16Data(out[8].data());
    image.WriteGeneral17Data(out[9].data());
    image.WriteGeneral18Data(out[10].data());
    image.WriteUSBGatrixData(out[11].data());
    std::vector<uint8_t> gateOut(512, 0);
    image.WriteGateWidthData(gateOut.data(), gateOut.size());
    std::copy(gateOut.begin(), gateOut.begin() + 256, out[12].begin());
    std::copy(gateOut.begin() + 256, gateOut.end(), out[13].begin());
    for (int p = 0; p < 14; ++p)
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(out[p][b], enc.pages[p][b]) << "page " << p << " byte " << b;

    // Facts read with at() are required for each case, and a missing one throws and fails the
    // test. Those behind count() are checked only when the encoder printed them.
    const auto& f = enc.facts;
    EXPECT_EQ(std::string(image.SERIALNO), f.at("serial"));
    EXPECT_EQ(image.GetCoolingType(), std::stoi(f.at("cooler")));
    EXPECT_EQ(image.DINUMBER, std::stoi(f.at("dinumber")));
    EXPECT_EQ(image.IMAGEAREA[0], std::stoi(f.at("columns")));
    EXPECT_EQ(image.SENSOROUTPUTS, std::stoi(f.at("outputs")));
    EXPECT_EQ(image.GetMinTemp(), std::stoi(f.at("min_temp")));
    if (f.count("offset1")) {
      EXPECT_EQ(image.GetTempOffset(), std::stoi(f.at("offset1")));
    }
    if (f.count("crystal")) {
      EXPECT_FLOAT_EQ(image.CRYSTALSPEED, std::stof(f.at("crystal")));
    }
    if (f.count("master")) {
      EXPECT_EQ(std::string(image.MASTERFILE), f.at("master"));
    }
    // Gain 2 comes from page 4. Channel 0, speed 1 is entry 1 in both the eight-speed and the
    // four-channel layout, so one fact serves every product.
    EXPECT_EQ(image.COMPNORMAL[2][0][1], std::stoi(f.at("normal_2_0_1")));
    if (f.count("rate_shutdown")) {
      EXPECT_TRUE(image.mTempRateControl.TempRateControlEnable);
      EXPECT_EQ(image.mTempRateControl.TemperatureShutdown, std::stoi(f.at("rate_shutdown")));
    }
    if (f.count("gate_points")) {
      EXPECT_EQ(image.mGateWidthControl.NumberOfPoints, std::stoul(f.at("gate_points")));
      EXPECT_EQ(image.mGateWidthControl.Valid, 1);
    }
  }
}
