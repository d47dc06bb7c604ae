// Numbered property access to the gated camera EEPROM image.
#include <cstring>

#include "GatedEepromFixture.h"
#include "GatrixEEPROMPropertyWrapper.h"

namespace {

// The image already holds a version 2.0 chip with a six-point table when a test body starts. The
// base constructor binds the image member before the facade's initializer runs, so its address can
// be taken there.
class GatedPropertyTest : public GatedEepromTest {
 protected:
  void SetUp() override {
    GatedEepromTest::SetUp();
    GatedChip chip = GatedChip::Complete("2.0");
    // Version 2.0 needs the five-float layout, so the flag must agree with the version text. Six
    // points make 30 floats, the last at 11 + 4 * 29 = 127, all within block 2.
    chip.Table(6, IncreasingPoints(6), true);
    chip.LoadInto(Bus());
    ASSERT_EQ(image.ReadFromEEPROM(), 0);
  }
  TGatrixEEPROMPropertyWrapper facade{&image};
};

// Built on the plain fixture, where nothing has been read. The loop takes in 0 and 47, which a
// valid image answers with 1, so the validity check has to come before the identifier check.
TEST_F(GatedEepromTest, AFreshImageAnswersTwoForEveryIdentifier) {
  TGatrixEEPROMPropertyWrapper facade(&image);
  unsigned char buffer[256] = {};
  for (int id = 0; id <= 47; ++id) {
    EXPECT_EQ(facade.Read(id, buffer), 2) << id;
    EXPECT_EQ(facade.Write(id, buffer), 2) << id;
  }
  int major = -1, minor = -1;
  EXPECT_EQ(facade.Version(&major, &minor), 2);
  EXPECT_EQ(facade.GetEEPROMPointer(), &image);
}

TEST_F(GatedPropertyTest, IdentifiersOutsideOneToFortySixOrNoBufferAnswerOne) {
  unsigned char buffer[64] = {};
  for (int id : {0, 47, -1, 1000}) {
    EXPECT_EQ(facade.Read(id, buffer), 1) << id;
    EXPECT_EQ(facade.Write(id, buffer), 1) << id;
  }
  EXPECT_EQ(facade.Read(2, nullptr), 1);
}

TEST_F(GatedPropertyTest, EachIdentifierReadsItsField) {
  struct TextCase {
    int id;
    const char* expected;
  } texts[] = {{2, "Kelvo Technology"}, {3, "2.0"}, {4, "SN00427B"}, {5, "12345678901234567890"},
               {6, "03/04/2019"},       {7, "RB"},  {8, "HQ9"},      {9, "512"},
               {10, "CX"},              {12, "B"},  {13, "FT,UV"},   {14, "12.34.56"},
               {24, "18"},              {25, "S"},  {26, "07"},      {27, "R"},
               {28, "P46"},             {29, "3.5"}, {30, "D"},      {31, "E"},
               {32, "9"},               {37, "H7"}, {39, "OPTICAL"}};
  for (const auto& c : texts) {
    // Room for 20 characters and a terminator, which identifier 5 uses in full. With the 'z' fill,
    // a text copied without its zero byte would fail the comparison.
    char text[21];
    std::memset(text, 'z', sizeof text);
    ASSERT_EQ(facade.Read(c.id, text), 0) << c.id;
    EXPECT_STREQ(text, c.expected) << c.id;
  }
  // Identifier 22 answers 2 because its byte lies inside the slow factor: 0x0201 is stored low
  // byte first from offset 38, which puts 0x02 at offset 39.
  struct ByteCase {
    int id;
    uint8_t expected;
  } bytes[] = {{1, '+'}, {11, 5}, {18, 1}, {19, 1}, {22, 2}, {23, 1}, {33, 1}, {34, 0}, {35, 1}, {36, 0}, {38, 1}};
  for (const auto& c : bytes) {
    uint8_t value[2] = {0xAA, 0xAA};
    ASSERT_EQ(facade.Read(c.id, value), 0) << c.id;
    EXPECT_EQ(value[0], c.expected) << c.id;
    EXPECT_EQ(value[1], 0xAA) << c.id;  // one byte only
  }
  float sizes[2];
  ASSERT_EQ(facade.Read(15, sizes), 0);
  EXPECT_EQ(sizes[0], 16.0f);
  EXPECT_EQ(sizes[1], 12.5f);
  int32_t words[4];
  ASSERT_EQ(facade.Read(16, words), 0);
  EXPECT_EQ(words[0], 512);
  EXPECT_EQ(words[1], 256);
  ASSERT_EQ(facade.Read(17, words), 0);
  EXPECT_EQ(words[0], 11);
  EXPECT_EQ(words[3], 14);
  int32_t word = 0;
  ASSERT_EQ(facade.Read(20, &word), 0);
  EXPECT_EQ(word, 600);
  ASSERT_EQ(facade.Read(21, &word), 0);
  EXPECT_EQ(word, 0x0201);
  ASSERT_EQ(facade.Read(40, &word), 0);
  EXPECT_EQ(word, 6);
  const auto points = IncreasingPoints(6);
  for (int id = 41; id <= 45; ++id) {
    // One slot more than the six points, holding a value no column contains, shows a write past
    // the count. Identifiers 41 to 45 map to columns 0 to 4 of a point.
    float values[7];
    values[6] = -7.0f;
    ASSERT_EQ(facade.Read(id, values), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(values[k], points[k][id - 41]) << id;
    EXPECT_EQ(values[6], -7.0f);  // as many as the count
  }
  double coefficients[3];
  ASSERT_EQ(facade.Read(46, coefficients), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(coefficients[i], image.Coefficients()[i]);
}

TEST_F(GatedPropertyTest, WritesChangeTheImageOnlyAndCutLongTexts) {
  ClearTransfers();
  EXPECT_EQ(facade.Write(28, "P47"), 0);
  EXPECT_STREQ(image.Text(EEGatrixData::Phosphor), "P47");
  EXPECT_EQ(facade.Write(7, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);
  EXPECT_STREQ(image.Text(EEGatrixData::Operator), "ABCDEFGHIJKLMNOPQRST");
  const uint8_t one = 1;
  EXPECT_EQ(facade.Write(34, &one), 0);
  EXPECT_EQ(image.Byte(EEGatrixData::GenII), 1);
  const float sizes[2] = {8.0f, 9.0f};
  EXPECT_EQ(facade.Write(15, sizes), 0);
  EXPECT_EQ(image.Float(EEGatrixData::PixelHeight), 9.0f);
  EXPECT_TRUE(Transfers().empty());
}

TEST_F(GatedPropertyTest, VersionSplitsTheVersionTextAtThePoint) {
  struct Case {
    const char* text;
    int major, minor;
  } cases[] = {{"1.0", 1, 0}, {"2", 2, 0}, {"1.05", 1, 5}, {"3.12", 3, 12}};
  for (const auto& c : cases) {
    // The part after the point is taken as a whole number, not a fraction: 1.05 gives minor 5, and
    // a text without a point gives minor 0.
    std::strcpy(image.Text(EEGatrixData::SoftwareVersion), c.text);
    int major = -1, minor = -1;
    ASSERT_EQ(facade.Version(&major, &minor), 0) << c.text;
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

TEST_F(GatedPropertyTest, ACountWrittenResizesThePointsWithoutARefitUntilFlush) {
  const std::vector<double> fitted = image.Coefficients();
  // Four is below the six points held, so the tail is cut while the coefficients stay those of the
  // six-point fit.
  int32_t count = 4;
  ASSERT_EQ(facade.Write(40, &count), 0);
  EXPECT_EQ(image.PointCount(), 4);
  EXPECT_EQ(image.Coefficients(), fitted);
  count = 8;  // above the points held: the new points read as 0
  ASSERT_EQ(facade.Write(40, &count), 0);
  float values[8];
  ASSERT_EQ(facade.Read(42, values), 0);
  EXPECT_EQ(values[3], IncreasingPoints(6)[3][1]);
  EXPECT_EQ(values[6], 0.0f);
  EXPECT_EQ(values[7], 0.0f);
  for (int32_t bad : {-1, 255}) {
    EXPECT_EQ(facade.Write(40, &bad), 1);
    EXPECT_EQ(image.PointCount(), 8);
  }

  // Flush writes the image, then the table with its refit.
  count = 5;
  ASSERT_EQ(facade.Write(40, &count), 0);
  // Widths that rise strictly keep all five points through the check made before the fit, and five
  // is enough for a fit. Identifiers 42 and 44 get the same widths, so their mean equals them.
  const float widths[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  const float gates[5] = {2.0f, 3.0f, 5.0f, 8.0f, 12.0f};
  ASSERT_EQ(facade.Write(42, widths), 0);
  ASSERT_EQ(facade.Write(44, widths), 0);
  ASSERT_EQ(facade.Write(41, gates), 0);
  ClearTransfers();
  EXPECT_EQ(facade.Flush(), 0);
  EXPECT_EQ(image.PointCount(), 5);
  EXPECT_NE(image.Coefficients(), fitted);
  const GatedChip chip = GatedChip::From(Bus());
  EXPECT_EQ(chip.WordAt(2, 7), 5u);
  EXPECT_EQ(chip.FloatAt(2, 11), 2.0f);   // p1 of the first point
  EXPECT_EQ(chip.FloatAt(2, 15), 1.0f);   // p2
  EXPECT_EQ(chip.blocks[0][0], '+');
  EXPECT_EQ(Count('W', 0x57), 2);  // the image's preamble; the table has none

  // The two preamble bursts use up part of the five, so the failure falls early in the image write
  // and reaches the caller as 1.
  card->transfersLeft = 5;
  EXPECT_EQ(facade.Flush(), 1);
}

}  // namespace
