// The gated camera EEPROM image: reading and writing the chip byte by byte,
// the calibration table in both layouts, the least-squares fit (judged by
// numpy), and the INI copy.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ConfigParserFiles.h"
#include "GatedEepromFixture.h"
#include "KelvoTestFiles.h"

namespace {

TEST_F(GatedEepromTest, ReadsEveryFieldFromItsOffsetAfterTheWriteProtectPreamble) {
  GatedChip::Complete("2.0").LoadInto(Bus());
  ASSERT_EQ(image.ReadFromEEPROM(), 0);

  // The size check stops the test before the indexing below could run past the log. The order
  // matters: both bursts go to 0x57 before the marker byte at offset 0 of 0x50 is read. In the log
  // 'W' is a burst write and 'r' a single-byte read whose first byte is the offset.
  ASSERT_GE(Transfers().size(), 3u);
  EXPECT_EQ(Transfers()[0], (Transfer{'W', 0x57, {0xFF, 0x02}}));
  EXPECT_EQ(Transfers()[1], (Transfer{'W', 0x57, {0xFF, 0x02, 0x06}}));
  EXPECT_EQ(Transfers()[2], (Transfer{'r', 0x50, {0}}));

  // The manufacture date fills offsets 61 to 80 with 20 characters and no zero byte, and the next
  // text starts at 81. A reader that looked only for a terminator would run on into it.
  struct TextCase {
    EEGatrixData::TextField field;
    const char* expected;
  } texts[] = {
      {EEGatrixData::IdString, "Kelvo Technology"}, {EEGatrixData::SoftwareVersion, "2.0"},
      {EEGatrixData::InstrumentSerial, "SN00427B"},  {EEGatrixData::DateOfManufacture, "12345678901234567890"},
      {EEGatrixData::DateOfChange, "03/04/2019"},    {EEGatrixData::Operator, "RB"},
      {EEGatrixData::HeadPrefix, "HQ9"},             {EEGatrixData::HeadModel, "512"},
      {EEGatrixData::Sensor, "CX"},                  {EEGatrixData::Grade, "B"},
      {EEGatrixData::Features, "FT,UV"},             {EEGatrixData::SensorSerial, "12.34.56"},
      {EEGatrixData::TubeDiameter, "18"},            {EEGatrixData::GateWidth, "S"},
      {EEGatrixData::TubeOption, "07"},              {EEGatrixData::Photocathode, "R"},
      {EEGatrixData::Phosphor, "P46"},               {EEGatrixData::PalVersion, "3.5"},
      {EEGatrixData::GaterVersion, "D"},             {EEGatrixData::DdgVersion, "E"},
      {EEGatrixData::PldVersion, "9"},               {EEGatrixData::Headboard, "H7"},
  };
  for (const auto& c : texts) EXPECT_STREQ(image.Text(c.field), c.expected) << c.field;

  struct ByteCase {
    EEGatrixData::ByteField field;
    int expected;
  } bytes[] = {
      {EEGatrixData::CoolerType, 5}, {EEGatrixData::FrameTransfer, 1}, {EEGatrixData::PhotonCounting, 1},
      {EEGatrixData::SlowReadout, 2}, {EEGatrixData::Nimo, 1},         {EEGatrixData::Tessaline, 1},
      {EEGatrixData::GenII, 0},      {EEGatrixData::Filmless, 1},      {EEGatrixData::DdgPresent, 0},
      {EEGatrixData::DirectGate, 1},
  };
  for (const auto& c : bytes) EXPECT_EQ(image.Byte(c.field), c.expected) << c.field;

  EXPECT_FLOAT_EQ(image.Float(EEGatrixData::PixelWidth), 16.0f);
  EXPECT_FLOAT_EQ(image.Float(EEGatrixData::PixelHeight), 12.5f);
  EXPECT_EQ(image.Int(EEGatrixData::ImageColumns), 512);
  EXPECT_EQ(image.Int(EEGatrixData::ImageRows), 256);
  EXPECT_EQ(image.Int(EEGatrixData::Dummy1), 11);
  EXPECT_EQ(image.Int(EEGatrixData::Dummy4), 14);
  EXPECT_EQ(image.Int(EEGatrixData::RegisterSize), 600);
  EXPECT_EQ(image.Int(EEGatrixData::SlowFactor), 0x0201);
  EXPECT_EQ(Serial(), 427);
  EXPECT_TRUE(image.IsValid());
  EXPECT_TRUE(image.ReadFromChip());
  EXPECT_FALSE(image.LoadedFromFile());
  // No table on this chip: no points, the marker text as read.
  EXPECT_EQ(image.PointCount(), 0);
  // Single-byte reads pause; multi-byte values and texts do not.
  EXPECT_EQ(gByteSleeps, 1 + 1 + 7 + 1 + 1);  // marker, cooler, seven flags, direct gate, NIMO
}

TEST_F(GatedEepromTest, AChipWithoutTheMarkerLeavesTheDefaultsAndStaysInvalid) {
  GatedChip chip;  // all 0xFF
  chip.LoadInto(Bus());
  // A missing '+' is no transfer error, so the answer is still 0; IsValid is what tells a caller
  // that the fields are defaults.
  EXPECT_EQ(image.ReadFromEEPROM(), 0);
  EXPECT_STREQ(image.Text(EEGatrixData::IdString), "Kelvo Technology");
  EXPECT_STREQ(image.Text(EEGatrixData::InstrumentSerial), "1234");
  EXPECT_EQ(image.Int(EEGatrixData::ImageColumns), 1024);
  EXPECT_EQ(image.Int(EEGatrixData::Dummy3), 3);
  EXPECT_EQ(image.Byte(EEGatrixData::CoolerType), 3);
  EXPECT_EQ(image.Byte(EEGatrixData::GenII), 1);
  EXPECT_FLOAT_EQ(image.Float(EEGatrixData::PixelWidth), 13.0f);
  EXPECT_STREQ(image.TableMarker(), "ERROR");
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(Transfers().size(), 3u);
}

TEST_F(GatedEepromTest, TheDirectGateByteIsReadOnlyAboveVersionOneZero) {
  struct Case {
    const char* version;
    bool read;
  } cases[] = {{"1.0", false}, {"0.9", false}, {"1.05", true}, {"2.0", true}};
  for (const auto& c : cases) {
    Micro& bus = FreshHead();
    EEGatrixData gated(&bus, nullptr);
    // The chip holds 1 at offset 248 of block 1 for each version, so a 0 in the image means that
    // the byte was not taken from the chip.
    GatedChip::Complete(c.version).LoadInto(Bus());
    ASSERT_EQ(gated.ReadFromEEPROM(), 0) << c.version;
    bool read248 = false;
    for (const auto& t : Transfers()) read248 |= t.kind == 'r' && t.device == 0x51 && t.bytes[0] == 248;
    EXPECT_EQ(read248, c.read) << c.version;
    EXPECT_EQ(gated.Byte(EEGatrixData::DirectGate), c.read ? 1 : 0) << c.version;
  }
}

TEST_F(GatedEepromTest, FiveFloatTableOfTwentySixPointsSpansBlocksTwoToFour) {
  GatedChip chip = GatedChip::Complete("2.0");
  const auto points = IncreasingPoints(26);
  chip.Table(26, points, true);
  chip.LoadInto(Bus());
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  ASSERT_EQ(image.PointCount(), 26);
  for (int k = 0; k < 26; ++k)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(image.Points(j)[k], points[k][j]) << k << "," << j;

  // The floats' first bytes: 61 in block 2 from offset 11 (the last at 251),
  // 64 in block 3 (0 to 252), 5 in block 4 (0 to 16); nothing beyond.
  std::vector<std::pair<int, int>> starts;
  const auto& log = Transfers();
  // A float is read as four single-byte transfers. The loop records the offset of the first and
  // skips the other three, so it relies on the four being adjacent in the log. Devices below 0x52
  // hold the plain fields.
  for (size_t i = 0; i + 3 < log.size(); ++i) {
    if (log[i].kind != 'r' || log[i].device < 0x52) continue;
    if (log[i].device == 0x52 && log[i].bytes[0] < 11) continue;  // marker and count
    starts.push_back({log[i].device, log[i].bytes[0]});
    i += 3;
  }
  ASSERT_EQ(starts.size(), 130u);
  EXPECT_EQ(starts[0], std::make_pair(0x52, 11));
  // Float 60 sits at 11 + 4 * 60 = 251 and ends at 254. Another would not fit in the block, so
  // float 61 opens the next one and offset 255 is left unused.
  EXPECT_EQ(starts[60], std::make_pair(0x52, 251));
  EXPECT_EQ(starts[61], std::make_pair(0x53, 0));
  EXPECT_EQ(starts[124], std::make_pair(0x53, 252));
  EXPECT_EQ(starts[125], std::make_pair(0x54, 0));
  EXPECT_EQ(starts[129], std::make_pair(0x54, 16));
  EXPECT_FALSE(Touched(0x55));
  EXPECT_STREQ(image.TableMarker(), "OPTICAL");
}

TEST_F(GatedEepromTest, TwoFloatTableFillsTheMeasuresFromXAndTheWidthFromY) {
  // Version 1.05 reads the direct gate byte but keeps the older table.
  GatedChip chip = GatedChip::Complete("1.05");
  // The points carry non-zero values in columns 2 and 4 too, from 100 and 200 up. The two-float
  // table has no room for them, so the image must hold zeros there.
  const auto points = IncreasingPoints(5);
  chip.Table(5, points, false);
  chip.LoadInto(Bus());
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  ASSERT_EQ(image.PointCount(), 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(image.Points(0)[k], points[k][0]);
    EXPECT_EQ(image.Points(1)[k], points[k][1]);
    EXPECT_EQ(image.Points(3)[k], points[k][1]);
    EXPECT_EQ(image.Points(2)[k], 0.0f);
    EXPECT_EQ(image.Points(4)[k], 0.0f);
  }
  ASSERT_EQ(image.Coefficients().size(), 3u);
  EXPECT_NE(image.Coefficients()[2], 0.0);
}

TEST_F(GatedEepromTest, ATableWithABadMarkerOrCountHoldsNoPointsAndReadsNoFurther) {
  // The limit depends on the layout. With five floats, 63 points are 315 floats ending in block 6,
  // and a 64th would reach block 7, the device that takes the preamble. With two floats, a 31st
  // point would start at 251 and run past the end of block 2.
  struct Case {
    const char* version;
    const char* marker;
    int count;
  } cases[] = {
      {"2.0", "OPTICAX", 10}, {"2.0", "OPTICAL", 1},  {"2.0", "OPTICAL", 255}, {"2.0", "OPTICAL", -3},
      {"2.0", "OPTICAL", 64}, {"1.0", "OPTICAL", 31}, {"1.1", "OPTICAL", 40},
  };
  for (const auto& c : cases) {
    Micro& bus = FreshHead();
    EEGatrixData gated(&bus, nullptr);
    GatedChip chip = GatedChip::Complete(c.version);
    // Eight good points are stored whatever count is written, so a refusal can rest only on the
    // marker or the count. Versions compare as text: 1.1 is not greater than itself and keeps the
    // two-float layout.
    chip.Table(c.count, IncreasingPoints(8), std::string(c.version) > "1.1");
    for (int i = 0; i < 7; ++i) chip.Byte(2, i, static_cast<uint8_t>(c.marker[i]));
    chip.LoadInto(Bus());
    EXPECT_EQ(gated.ReadFromEEPROM(), 0) << c.marker << " " << c.count;
    EXPECT_EQ(gated.PointCount(), 0) << c.count;
    EXPECT_STREQ(gated.TableMarker(), c.marker);
    for (const auto& t : Transfers()) {
      if (t.kind != 'r') continue;
      // Offsets 0 to 6 of block 2 hold the marker and 7 to 10 the count, so the first point value
      // is at 11.
      const bool beyondCount = t.device > 0x52 || (t.device == 0x52 && t.bytes[0] >= 11);
      EXPECT_FALSE(beyondCount) << c.version << " " << c.count;
    }
  }
}

TEST_F(GatedEepromTest, AFailedTransferAnswersOneAndKeepsTheValidityFlags) {
  // Transfers that succeed before the failure: the two preamble bursts, the
  // marker byte, 21 bytes of the identity text.
  for (int failAfter : {0, 1, 2, 3, 10, 25}) {
    Micro& bus = FreshHead();
    EEGatrixData gated(&bus, nullptr);
    GatedChip::Complete("2.0").LoadInto(Bus());
    card->transfersLeft = failAfter;
    EXPECT_EQ(gated.ReadFromEEPROM(), 1) << failAfter;
    EXPECT_FALSE(gated.ReadFromChip()) << failAfter;
    EXPECT_FALSE(gated.IsValid()) << failAfter;
  }
  // A failure after the identity text was read leaves it changed.
  Micro& bus = FreshHead();
  EEGatrixData gated(&bus, nullptr);
  GatedChip chip = GatedChip::Complete("2.0");
  chip.Text(0, 1, "Other Maker");
  chip.LoadInto(Bus());
  // Three transfers for the preamble and marker, twelve for the eleven characters and their zero
  // byte, and five more put the failure after this text. Fields are filled as they are read and
  // not rolled back, so after an answer of 1 the image can mix old and new values.
  card->transfersLeft = 3 + 12 + 5;
  EXPECT_EQ(gated.ReadFromEEPROM(), 1);
  EXPECT_STREQ(gated.Text(EEGatrixData::IdString), "Other Maker");
}

TEST_F(GatedEepromTest, CheckPointsDropsThePointsBeforeTheFirstNonIncrease) {
  // The cut falls on the later point of the pair that fails to rise, in p2 or in p4. In the first
  // case p2 stays at 2 between indexes 1 and 2, so indexes 2 to 5 remain: 4 points, starting at
  // width 2. In the second p4 repeats 3 at index 3, which leaves 3 points with p2 starting at 4.
  struct Case {
    std::vector<float> p2, p4;
    int kept;
    float firstKept;
  } cases[] = {
      {{1, 2, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 4, 2},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 3, 5, 6}, 3, 4},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 4, 1},
      {{1, NAN, 3, 4}, {1, 2, 3, 4}, 4, 1},  // comparisons with NaN do not count
  };
  for (const auto& c : cases) {
    const size_t n = c.p2.size();
    std::vector<float> p1(n, 1.0f), p3(n, 0.0f), p5(n, 0.0f);
    EEGatrixData gated(micro, nullptr);
    gated.GetCoefficients(p1.data(), c.p2.data(), p3.data(), c.p4.data(), p5.data(), static_cast<int>(n));
    EXPECT_EQ(gated.PointCount(), c.kept);
    EXPECT_EQ(gated.Points(1).size(), static_cast<size_t>(c.kept));
    EXPECT_EQ(gated.Points(1)[0], c.firstKept);
  }
}

// numpy.polyfit(x, y, 2) of the mean widths, reversed: c0, c1, c2.
std::vector<double> NumpyFit(const std::vector<float>& p1, const std::vector<float>& p2, const std::vector<float>& p4) {
  std::ostringstream lists;
  // Nine significant digits are enough to bring a float back exactly when the text is parsed as
  // float32.
  lists.precision(9);
  auto list = [&](const std::vector<float>& v) {
    lists << "[";
    for (float f : v) lists << f << ",";
    lists << "]";
  };
  // Each list becomes float32 first, to get the very values the image was given, and then float64,
  // so the mean and the fit are worked in double precision.
  lists << "y=np.array(";
  list(p1);
  lists << ",dtype=np.float32).astype(np.float64); a=np.array(";
  list(p2);
  lists << ",dtype=np.float32).astype(np.float64); b=np.array(";
  list(p4);
  lists << ",dtype=np.float32).astype(np.float64)";
  // polyfit puts the highest power first, hence the reversal, and %.17g keeps each double exact.
  // The script is passed inside double quotes, so it may use only single quotes itself.
  const std::string script = "import numpy as np; " + lists.str() +
                             "; c=np.polyfit((a+b)/2.0, y, 2)[::-1]; print(' '.join('%.17g' % v for v in c))";
  int status = -1;
  const std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " -c \"" + script + "\"", &status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::vector<double> c(3, 0.0);
  in >> c[0] >> c[1] >> c[2];
  return c;
}

TEST_F(GatedEepromTest, TheFitMatchesNumpyPolyfitOfTheMeanWidths) {
  struct Case {
    double c0, c1, c2;
    int n;
  } cases[] = {{3.0, 0.25, 0.125, 8}, {-1.5, 2.0, -0.05, 20}, {10.0, -0.5, 0.01, 5}};
  for (const auto& c : cases) {
    std::vector<float> p1, p2, p3, p4, p5;
    for (int k = 0; k < c.n; ++k) {
      // The mean of the two widths is ((x - 0.1) + (x + 0.3)) / 2 = x + 0.1, while the curve is
      // evaluated at x. The fit therefore does not return c0, c1 and c2 themselves, and numpy's
      // answer is the reference. Steps of 0.75 keep both widths rising, so no point is dropped.
      const double x = 2.0 + 0.75 * k;
      p2.push_back(static_cast<float>(x - 0.1));
      p4.push_back(static_cast<float>(x + 0.3));
      // Scattered about the curve, so the fit is a real least-squares one.
      const double noise = ((k * 7) % 5 - 2) * 0.03;
      p1.push_back(static_cast<float>(c.c0 + c.c1 * x + c.c2 * x * x + noise));
      p3.push_back(0.0f);
      p5.push_back(0.0f);
    }
    EEGatrixData gated(micro, nullptr);
    ASSERT_EQ(gated.GetCoefficients(p1.data(), p2.data(), p3.data(), p4.data(), p5.data(), c.n), 0);
    const std::vector<double> expected = NumpyFit(p1, p2, p4);
    ASSERT_EQ(gated.Coefficients().size(), 3u);
    // The tolerance is relative, 1e-9 of each expected coefficient, because the three differ
    // widely in size.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(gated.Coefficients()[i], expected[i], 1e-9 * std::fabs(expected[i])) << c.n << " c" << i;
  }
}

TEST_F(GatedEepromTest, FewPointsOrNoPositiveWidthsGiveNoFit) {
  // The same list serves as p2 and p4, so it is also the mean width. A count too small for a fit
  // is no error and answers 0 with zero coefficients; a system that cannot be solved answers -1. A
  // width of 0 counts as not positive.
  struct Case {
    std::vector<float> widths;
    int result;
  } cases[] = {
      {{1, 2, 3}, 0},           // fewer than 4: coefficients 0
      {{-4, -3, -2, -1}, -1},   // every row zero: singular
      {{-3, -2, -1, 0}, -1},
  };
  for (const auto& c : cases) {
    const size_t n = c.widths.size();
    std::vector<float> p1(n, 2.0f), zeros(n, 0.0f);
    EEGatrixData gated(micro, nullptr);
    EXPECT_EQ(gated.GetCoefficients(p1.data(), c.widths.data(), zeros.data(), c.widths.data(), zeros.data(),
                                    static_cast<int>(n)),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(gated.Coefficients(), std::vector<double>(3, 0.0));
    }
  }
  // A singular table on the chip makes the whole read answer -1.
  GatedChip chip = GatedChip::Complete("2.0");
  std::vector<std::array<float, 5>> negative;
  // The widths run from -5 to -1, rising, so all five points pass the check for increase and the
  // fit itself is what fails.
  for (int k = 0; k < 5; ++k) negative.push_back({1.0f, -5.0f + k, 0.0f, -5.0f + k, 0.0f});
  chip.Table(5, negative, true);
  chip.LoadInto(Bus());
  EXPECT_EQ(image.ReadFromEEPROM(), -1);
}

TEST_F(GatedEepromTest, WritingPutsEveryFieldAtItsOffsetAndReadsBackEqual) {
  GatedChip::Complete("2.0").LoadInto(Bus());
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  // Old contents the writer must leave after each terminator.
  GatedChip(0xEE).LoadInto(Bus());
  // One letter puts its zero byte at offset 102, which leaves the old 0xEE at 103 to show that the
  // rest of the 20-byte field is not written.
  std::strcpy(image.Text(EEGatrixData::Operator), "X");
  // The factor covers offsets 38 to 41 as bytes 01 02 03 04, and the slow readout byte shares
  // offset 39. Giving that byte 0x77 shows which of the two is written last: 0x02 on the chip
  // means the factor.
  image.Int(EEGatrixData::SlowFactor) = 0x04030201;
  image.Byte(EEGatrixData::SlowReadout) = 0x77;
  ClearTransfers();
  gByteSleeps = 0;
  ASSERT_EQ(image.WriteToEEPROM(), 0);

  const GatedChip chip = GatedChip::From(Bus());
  // The identity text takes offsets 1 to 16 and its zero byte 17. Offset 80 is the last of the 20
  // manufacture date characters, with the next text following at once at 81.
  struct ByteCase {
    int block, offset, value;
  } bytes[] = {
      {0, 0, '+'},   {0, 1, 'K'},    {0, 17, 0},     {0, 18, 0xEE},  // text, terminator, untouched
      {0, 101, 'X'}, {0, 102, 0},    {0, 103, 0xEE}, {0, 181, 5},
      {0, 80, '0'},  {0, 81, '0'},   // 20 characters: no terminator
      {1, 32, 1},    {1, 33, 1},     {1, 43, 1},     {1, 224, 1},     {1, 225, 0},
      {1, 226, 1},   {1, 227, 0},    {1, 248, 1},    {1, 249, 0xEE},
  };
  for (const auto& b : bytes) EXPECT_EQ(chip.blocks[b.block][b.offset], b.value) << b.block << ":" << b.offset;
  EXPECT_EQ(chip.FloatAt(1, 0), 16.0f);
  EXPECT_EQ(chip.FloatAt(1, 4), 12.5f);
  EXPECT_EQ(chip.WordAt(1, 8), 512u);
  EXPECT_EQ(chip.WordAt(1, 12), 256u);
  EXPECT_EQ(chip.WordAt(1, 28), 14u);
  EXPECT_EQ(chip.WordAt(1, 34), 600u);
  // The slow factor went after the slow readout byte inside it.
  EXPECT_EQ(chip.WordAt(1, 38), 0x04030201u);
  EXPECT_EQ(chip.TextAt(1, 228, 3), std::string("H7\0", 3));
  // No table was written.
  EXPECT_FALSE(Touched(0x52));
  // Every byte pauses, and once more at the end.
  int writes = 0;
  for (const auto& t : Transfers()) writes += t.kind == 'w';
  EXPECT_EQ(gByteSleeps, writes + 1);
  EXPECT_EQ(Serial(), 427);

  // A head holding only the two blocks written.
  Micro& other = FreshHead();
  std::memcpy(Bus().Device(0x50).registers.data(), chip.blocks[0].data(), 256);
  std::memcpy(Bus().Device(0x51).registers.data(), chip.blocks[1].data(), 256);
  EEGatrixData back(&other, nullptr);
  ASSERT_EQ(back.ReadFromEEPROM(), 0);
  EXPECT_EQ(back.Int(EEGatrixData::SlowFactor), 0x04030201);
  // The image still holds 0x77 in memory, while the chip, and so the second image, holds 0x02 from
  // the factor. Without this line the comparison would fail.
  image.Byte(EEGatrixData::SlowReadout) = 0x02;  // what the chip keeps
  EXPECT_TRUE(back == image);
}

TEST_F(GatedEepromTest, VersionOneZeroWritesNoDirectGateAndAFailedWriteAnswersOne) {
  GatedChip::Complete("1.0").LoadInto(Bus());
  ASSERT_EQ(image.ReadFromEEPROM(), 0);
  ClearTransfers();
  ASSERT_EQ(image.WriteToEEPROM(), 0);
  for (const auto& t : Transfers()) EXPECT_FALSE(t.device == 0x51 && t.bytes[0] == 248);

  for (int failAfter : {0, 1, 2, 40}) {
    card->transfersLeft = failAfter;
    EXPECT_EQ(image.WriteToEEPROM(), 1) << failAfter;
  }
}

TEST_F(GatedEepromTest, WriteValuesLaysOutTheTableAndRefusesCountsBeyondItsCapacity) {
  struct Case {
    const char* version;
    int n;
    int result;
  } cases[] = {
      {"2.0", 26, 0}, {"2.0", 63, 0}, {"1.0", 30, 0}, {"1.1", 6, 0},
      {"2.0", 64, 1}, {"1.0", 31, 1}, {"2.0", -1, 1},
  };
  for (const auto& c : cases) {
    Micro& bus = FreshHead();
    EEGatrixData gated(&bus, nullptr);
    GatedChip::Complete(c.version).LoadInto(Bus());
    // The read has to come first: it gives the image its version, and the version picks the layout
    // and its capacity, 63 points with five floats or 30 with two.
    ASSERT_EQ(gated.ReadFromEEPROM(), 0);
    GatedChip(0xEE).LoadInto(Bus());
    ClearTransfers();
    // At least one point is made, so the pointers are real even for the count of -1, and the
    // refusal rests on the count.
    const auto points = IncreasingPoints(c.n > 0 ? c.n : 1);
    std::vector<float> p[5];
    for (const auto& point : points)
      for (int j = 0; j < 5; ++j) p[j].push_back(point[j]);
    EXPECT_EQ(gated.WriteValues(p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(), c.n), c.result)
        << c.version << " " << c.n;
    const GatedChip chip = GatedChip::From(Bus());
    // Writing the table alone sends no preamble, and 63 points end in block 6, so nothing reaches
    // 0x57.
    for (const auto& t : Transfers()) EXPECT_NE(t.device, 0x57);
    // A refused count must be caught before the first transfer, or the table already on the chip
    // would be partly overwritten.
    if (c.result != 0) {
      EXPECT_TRUE(Transfers().empty()) << c.n;
      continue;
    }
    EXPECT_EQ(chip.TextAt(2, 0, 7), "OPTICAL");
    EXPECT_EQ(chip.WordAt(2, 7), static_cast<uint32_t>(c.n));
    const bool fiveFloats = std::string(c.version) > "1.1";
    for (int k = 0; k < c.n; ++k) {
      if (fiveFloats) {
        for (int j = 0; j < 5; ++j) {
          const auto [block, offset] = GatedChip::FiveFloatSlot(k * 5 + j);
          EXPECT_EQ(chip.FloatAt(block, offset), points[k][j]) << k << "," << j;
        }
      } else {
        EXPECT_EQ(chip.FloatAt(2, 11 + 8 * k), points[k][1]);
        EXPECT_EQ(chip.FloatAt(2, 15 + 8 * k), points[k][0]);
      }
    }
    EXPECT_EQ(gated.PointCount(), c.n);
    // Read back through the chip: the same points.
    Micro& again = FreshHead();
    GatedChip whole = GatedChip::Complete(c.version);
    // Blocks 0 and 1 of the written chip are still 0xEE and lack the marker, so the table is set
    // into a complete image. Blocks 2 to 6 are enough for the largest count, 63.
    for (int b = 2; b < 7; ++b) whole.blocks[b] = chip.blocks[b];
    whole.LoadInto(Bus());
    EEGatrixData back(&again, nullptr);
    EXPECT_EQ(back.ReadFromEEPROM(), 0);
    EXPECT_EQ(back.PointCount(), c.n);
    EXPECT_EQ(back.Points(0), gated.Points(0));
  }
}

class GatedEepromFileTest : public GatedEepromTest {
 protected:
  void SetUp() override {
    GatedEepromTest::SetUp();
    dir = KelvoTest::UniqueDir("gated_ini");
  }
  void WriteIni(const std::string& name, const std::string& sections) {
    ConfigParserFiles::Write(dir + "/" + name, sections);
  }
  std::string dir;
};

TEST_F(GatedEepromFileTest, ReadsTheIniCopyWithItsDefaultsAndCompletesThePath) {
  WriteIni("head.ini",
           "{'General': {'COMMADD': '12', 'SVERNO': '2.0', "
           "'OPERATOR': 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'}, "
           "'CCD': {'COOLER': '4', 'FORMAT1': '2048', 'PIXELSIZE2': '6.5', 'DUMMIES3': '7', 'SLOWFACTOR': '3'}, "
           "'ICCD': {'GENII': '1', 'PHOSPHOR': 'P20', 'DirectGate': '1'}, "
           "'OPTICAL': {'Points': '6', '1': '1,1,0,1,0', '2': '2,2,0,2.5,0', '3': '', '4': '3,3,0,3.5,0', "
           "'5': '4,4,0,4.5', '6': '5,5,1,5.5,1'}}");
  // Keys absent from the file get the reader's own defaults, not the ones a new image starts with:
  // the serial becomes QT117 instead of 1234, and missing numbers become 0.
  ASSERT_EQ(image.ReadFromFile((dir + "/head").c_str()), 0);
  EXPECT_EQ(std::string(image.FilePath()), dir + "/head.ini");
  EXPECT_TRUE(image.LoadedFromFile());
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.Marker(), '+');
  EXPECT_STREQ(image.Text(EEGatrixData::Operator), "ABCDEFGHIJKLMNOPQRST");  // cut at 20
  EXPECT_STREQ(image.Text(EEGatrixData::InstrumentSerial), "QT117");           // the reader's default
  EXPECT_STREQ(image.Text(EEGatrixData::Phosphor), "P20");
  EXPECT_EQ(image.Byte(EEGatrixData::CoolerType), 4);
  EXPECT_EQ(image.Byte(EEGatrixData::DdgPresent), 0);  // numbers default to 0
  EXPECT_EQ(image.Byte(EEGatrixData::GenII), 1);
  EXPECT_EQ(image.Int(EEGatrixData::ImageColumns), 2048);
  EXPECT_EQ(image.Int(EEGatrixData::ImageRows), 0);
  EXPECT_EQ(image.Int(EEGatrixData::Dummy3), 7);
  EXPECT_EQ(image.Int(EEGatrixData::SlowFactor), 3);
  EXPECT_FLOAT_EQ(image.Float(EEGatrixData::PixelHeight), 6.5f);
  // Key 3 is empty and skipped; key 5 misses its last value (0).
  ASSERT_EQ(image.PointCount(), 5);
  // Six points are announced but five are held, closed up without a gap. The values under a key go
  // from p1 to p5, so these widths come from the second value and the next line's from the fourth.
  EXPECT_EQ(image.Points(1), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(image.Points(3), (std::vector<float>{1, 2.5f, 3.5f, 4.5f, 5.5f}));
  EXPECT_EQ(image.Points(4), (std::vector<float>{0, 0, 0, 0, 1}));
}

TEST_F(GatedEepromFileTest, TheOlderVersionReadsWidthPairsAndAMissingFileChangesNothing) {
  WriteIni("old.ini",
           "{'General': {'SVERNO': '1.0'}, 'OPTICAL': {'Points': '4', '1': '1,10', '2': '2,20', '3': '3,35', "
           "'4': '4,52'}}");
  ASSERT_EQ(image.ReadFromFile((dir + "/old.ini").c_str()), 0);
  // A pair holds the width first and the measure second: 1,10 gives 1 in Points(1) and Points(3)
  // and 10 in Points(0).
  EXPECT_EQ(image.Points(0), (std::vector<float>{10, 20, 35, 52}));
  EXPECT_EQ(image.Points(1), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(image.Points(3), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(image.Points(2), (std::vector<float>(4, 0.0f)));

  EEGatrixData fresh(micro, nullptr);
  EXPECT_EQ(fresh.ReadFromFile((dir + "/absent.ini").c_str()), 1);
  EXPECT_EQ(fresh.ReadFromFile(nullptr), 1);
  EXPECT_FALSE(fresh.IsValid());
  EXPECT_STREQ(fresh.Text(EEGatrixData::InstrumentSerial), "1234");
}

TEST_F(GatedEepromFileTest, WriteToFileAnswersZeroAndLeavesNoFile) {
  const std::string path = dir + "/copy.ini";
  EXPECT_EQ(image.WriteToFile(path.c_str()), 0);
  EXPECT_FALSE(KelvoTest::FileExists(path));
}

TEST_F(GatedEepromTest, EqualityIgnoresTextCaseAndTheCalibration) {
  EEGatrixData other(micro, nullptr);
  EXPECT_TRUE(image == other);
  std::strcpy(other.Text(EEGatrixData::Phosphor), "p43");
  // Four points are enough for a fit, so this gives the second image points and coefficients the
  // first lacks, and the two must still compare equal.
  const float p[4] = {1, 2, 3, 4};
  other.GetCoefficients(p, p, p, p, p, 4);
  EXPECT_TRUE(image == other);
  other.Byte(EEGatrixData::Filmless) = 1;
  EXPECT_FALSE(image == other);
  EEGatrixData third(micro, nullptr);
  third.Float(EEGatrixData::PixelHeight) = 13.5f;
  EXPECT_FALSE(image == third);
}

}  // namespace
