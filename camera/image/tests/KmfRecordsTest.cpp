/*
 * Pins the exact text, bytes and defaults of the library's stored records: the XML footer, IRIG
 * time codes, axis calibration, acquisition header and complete image. Most checks write an object
 * to a string stream or XML text, read that into a fresh object and compare field by field, while
 * hand-built records stand in for older versions that the present writer no longer produces.
 * Helpers for time codes and old headers lay out their data independently of the library, so a
 * matching slip in its reader and writer cannot hide. Each test builds its own objects; the static
 * default pixel length is the one piece of shared state that is set here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include <memory>

#include "TCalibImage.h"
#include "TIRIGDataHandler.h"
#include "TKmfDataXML.h"
#include "TNimboImage.h"

namespace {

// Streams the record through its own operator<< into memory. The result can contain zero bytes,
// because some records hold raw byte codes, so a comparison with a literal needs an explicit
// length.
template <typename T>
std::string Written(T& record) {
  std::ostringstream os;
  os << record;
  return os.str();
}

// One sub-image on a 1024 by 256 sensor, its fields being left, top, right, bottom, vertical bin
// and horizontal bin. A vertical bin of 256 gives a single row per image and a bin of 1 gives 256
// rows; a left edge other than 1 makes the area narrower than the sensor.
TNimboImage FullSensorImage(int images, int verticalBin, int left = 1) {
  TSubImage sub{left, 256, 1024, 1, verticalBin, 1};
  return TNimboImage(TKelvoRect(1, 256, 1024, 1), 1, &sub, images, false, true, DataStore::PixelFloat);
}

}  // namespace

// ---- XML footer document ----

TEST(KmfDataXML, ValuesRoundTripAtTheSameNodeAndMissingOnesGiveDefaults) {
  // An absent or empty element gives the caller's default, but text that is present and not
  // numeric does not: "12abc" reads as its leading 12, and "a<b&c" reads as 0 although the default
  // is -1.
  TKmfDataXML xml;
  xml.AddChildNode("Entry");
  xml.SetData("mSec", 250);
  xml.SetData("F", 0.1f);
  xml.SetData("D", 1e-12);
  xml.SetData("B", true);
  // Only the lower-case spelling counts as true. This value is present, so it reads as false even
  // though the caller's default is true.
  xml.SetData("Caps", "True");
  xml.SetData("Text", "a<b&c");
  xml.SetData("Junk", "12abc");
  xml.SetData("Empty", "");
  EXPECT_EQ(xml.GetIntData("mSec", 0), 250);
  EXPECT_EQ(xml.GetIntData("absent", -1), -1);
  EXPECT_EQ(xml.GetIntData("Junk", -1), 12);
  EXPECT_EQ(xml.GetIntData("Text", -1), 0) << "no leading number reads 0";
  EXPECT_EQ(xml.GetIntData("Empty", -7), -7);
  EXPECT_FLOAT_EQ(xml.GetFloatData("F", 0), 0.1f);
  EXPECT_DOUBLE_EQ(xml.GetDoubleData("D", 0), 1e-12);
  EXPECT_TRUE(xml.GetBoolData("B", false));
  EXPECT_FALSE(xml.GetBoolData("Caps", true));
  EXPECT_TRUE(xml.GetBoolData("absent", true));
  EXPECT_STREQ(xml.GetStringData("Text", ""), "a<b&c");

  const std::string text = xml.Text();
  // A float has to be written with the digits it needs as a float. Widened to double first, 0.1f
  // would come out as 0.10000000149 and the text would no longer match.
  EXPECT_NE(text.find("<F>0.1</F>"), std::string::npos) << text;
  EXPECT_NE(text.find("<D>1e-12</D>"), std::string::npos) << text;
  EXPECT_NE(text.find("<B>true</B>"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact form";
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>", 0), 0u) << text;
}

TEST(KmfDataXML, NodeStackNavigation) {
  // Builds A with two children named B, the first empty and the second holding v. PopNode between
  // them returns to A; without it the second B would become a child of the first.
  TKmfDataXML xml;
  xml.AddChildNode("A");
  xml.AddChildNode("B");
  xml.PopNode();
  xml.AddChildNode("B");
  xml.SetData("v", 2);
  xml.GotoRootLevel();
  EXPECT_EQ(xml.getStackHeadIndex(), 0);

  TKmfDataXML back(xml.Text().c_str());
  ASSERT_TRUE(back.SetFirstChildNode("A"));
  // A failed search must leave the current node alone, since the next search for B still starts
  // from A.
  EXPECT_FALSE(back.SetFirstChildNode("missing"));
  ASSERT_TRUE(back.SetFirstChildNode("B"));
  EXPECT_STREQ(back.GetNodeValue(), "B");
  // The first B has no v, so the default comes back. This tells the two equally named siblings
  // apart.
  EXPECT_EQ(back.GetIntData("v", 0), 0);
  ASSERT_TRUE(back.SetNextSiblingNode("B"));
  EXPECT_EQ(back.GetIntData("v", 0), 2);
  // There is no third B, and the failed step keeps the current position. Moving to a sibling
  // replaces the node on the stack and does not push one, so a single PopNode gets back to A.
  EXPECT_FALSE(back.SetNextSiblingNode("B"));
  back.PopNode();
  EXPECT_STREQ(back.GetNodeValue(), "A");
}

TEST(KmfDataXML, MalformedTextReadsDefaults) {
  // Covers empty text, a cut closing tag, plain prose and elements left unclosed. The value asked
  // for occurs in none of them, so whatever the parser salvages, navigation and reading must end
  // in the default.
  for (const char* text : {"", "<a><b>1</b", "not xml at all", "<Signals><Signal><mSec>5</mSec>"}) {
    TKmfDataXML xml(text);
    if (xml.SetFirstChildNode("Signals")) xml.SetFirstChildNode("Signal");
    EXPECT_EQ(xml.GetIntData("nothing", 42), 42) << text;
  }
}

// ---- IRIG ----

TEST(IRIGDataHandler, HexTextOfTwoFrames) {
  // Each frame is written as 17 hex values, the 16 code bytes and a further 0, each followed by a
  // comma, with a bar closing the frame. Digits are lower case without padding, so byte 16 appears
  // as "10".
  TIRIGDataHandler irig;
  irig.SetSeriesLength(2);
  unsigned char code[16];
  for (int i = 0; i < 16; ++i) code[i] = static_cast<unsigned char>(i + 1);
  // Only the second frame is set, so the first shows how an unset frame is written: as zeros, not
  // left out.
  irig.SetIRIGData(1, code);
  const std::string expected = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,|1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10,0,|";
  EXPECT_EQ(irig.GetAllIRIGDataAsHex(), expected);
  EXPECT_STREQ(irig.GetFrameIRIGDataAsHex(1), "1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10,0,|");
  // Frames count from 0, so with two frames both -1 and 2 lie just outside and give an empty
  // string, not a null pointer.
  for (int frame : {-1, 2}) EXPECT_STREQ(irig.GetFrameIRIGDataAsHex(frame), "") << frame;
  TIRIGDataHandler empty;
  EXPECT_STREQ(empty.GetAllIRIGDataAsHex(), "");
  EXPECT_STREQ(empty.GetFrameIRIGDataAsHex(0), "");

  TIRIGDataHandler one;
  one.SetSeriesLength(1);
  // The text holds two frames but the series holds one. The temporary string lives until the end
  // of the statement, so its c_str() stays valid during the call.
  one.SetAllIRIGDataAsHex(("ff,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,|" + std::string("1,2|")).c_str());
  EXPECT_EQ(one.GetIRIGData(0).data[0], 0xFF);
  EXPECT_EQ(one.GetIRIGData(0).data[1], 1);
  EXPECT_EQ(one.GetIRIGData(1).data[0], 0) << "frames beyond the series are dropped";
}

namespace {

// An IRIG-B code of a time of year: binary-coded decimal digits at their bit
// positions (bits numbered from 0, least significant bit of byte 0 first).
TIRIGDataArray IRIGCode(int year, int dayOfYear, int hours, int minutes, int seconds, int hundredths) {
  // The code has to start as all zeros, because put only sets bits and never clears them.
  TIRIGDataArray code;
  // Walks the weights from the largest down and takes each one that still fits. For 59 seconds
  // that is 40, 10, 8 and 1, which sets bits 8, 6, 4 and 1, so byte 0 becomes 0x52 and byte 1
  // becomes 0x01.
  auto put = [&code](int value, std::initializer_list<int> positions) {
    static const int kWeights[] = {1, 2, 4, 8, 10, 20, 40, 80, 100, 200};
    std::vector<int> bits(positions);
    for (int i = static_cast<int>(bits.size()) - 1; i >= 0; --i)
      if (value >= kWeights[i]) {
        code.data[bits[i] / 8] |= static_cast<unsigned char>(1 << (bits[i] % 8));
        value -= kWeights[i];
      }
  };
  // The jumps in each list, such as bit 5 here, separate one decimal digit from the next. The
  // lists must stay in order of rising weight, because put pairs them with kWeights by index.
  put(seconds, {1, 2, 3, 4, 6, 7, 8});
  put(minutes, {10, 11, 12, 13, 15, 16, 17});
  put(hours, {20, 21, 22, 23, 25, 26});
  put(dayOfYear, {30, 31, 32, 33, 35, 36, 37, 38, 40, 41});
  // The year is kept as two decimal digits counted from 2000, which limits this helper to 2000
  // through 2099.
  put(year - 2000, {50, 51, 52, 53, 55, 56, 57, 58});
  // Unlike the other fields, the hundredths are plain binary, and they straddle two bytes. 99 is
  // 0x63, so the 3 goes into the upper half of byte 12 and the 6 into the lower half of byte 13.
  code.data[12] = static_cast<unsigned char>(code.data[12] | ((hundredths & 0x0F) << 4));
  code.data[13] = static_cast<unsigned char>(code.data[13] | (hundredths >> 4));
  return code;
}

}  // namespace

// Codes run to 2099, past the end of a 32-bit time_t: the weekday must not
// depend on it.
TEST(IRIGDataHandler, DecodedTimeCarriesTheRightWeekdayOverTheWholeCentury) {
  struct Case {
    int year, day, hours, minutes, seconds, hundredths;
    const char* text;
  };
  // The rows take a leap day, the day after a signed 32-bit time runs out, a late date in a common
  // year (day 185 of 2099 is 4 July) and day 366 of a leap year. A one-digit day is padded with a
  // space, and hundredths are shown as milliseconds, so 12 becomes .120.
  const Case cases[] = {
      {2024, 60, 23, 59, 59, 99, "Thu Feb 29 23:59:59.990 2024\n"},
      {2038, 20, 12, 0, 0, 0, "Wed Jan 20 12:00:00.000 2038\n"},
      {2099, 185, 4, 5, 6, 12, "Sat Jul  4 04:05:06.120 2099\n"},
      {2000, 366, 7, 8, 9, 50, "Sun Dec 31 07:08:09.500 2000\n"},
  };
  for (const Case& c : cases) {
    TIRIGDataHandler irig;
    irig.SetSeriesLength(1);
    const TIRIGDataArray code = IRIGCode(c.year, c.day, c.hours, c.minutes, c.seconds, c.hundredths);
    irig.SetIRIGData(0, code.data);
    // The question mark shows up if the call leaves the buffer untouched. The decoded text takes
    // 29 characters with its line feed, plus the terminator, so 32 bytes are enough.
    char text[32] = "?";
    irig.GetTranslatedIRIGData(text, 0);
    EXPECT_STREQ(text, c.text) << c.year;
  }
  // An all-zero code carries day 0, which is no day of the year. The expected answer is an empty
  // string written over the question mark.
  TIRIGDataHandler zero;
  zero.SetSeriesLength(1);
  char text[32] = "?";
  zero.GetTranslatedIRIGData(text, 0);
  EXPECT_STREQ(text, "");
}

TEST(IRIGDataHandler, ParsingKeepsSixteenValuesAndTurnsNonHexIntoZero) {
  TIRIGDataHandler irig;
  irig.SetSeriesLength(2);
  // The first frame lists 18 values and the last two are dropped. In the second, the empty field
  // between the commas takes no slot, so g1 lands at index 1 and 1ff at index 2.
  irig.SetAllIRIGDataAsHex("1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10,11,12,|zz,,g1,1ff,|");
  const TIRIGDataArray first = irig.GetIRIGData(0);
  EXPECT_EQ(first.data[15], 0x10);
  const TIRIGDataArray second = irig.GetIRIGData(1);
  EXPECT_EQ(second.data[0], 0) << "zz";
  EXPECT_EQ(second.data[1], 0) << "g1";
  EXPECT_EQ(second.data[2], 0xFF) << "low 8 bits of 1ff";
}

TEST(IRIGDataHandler, SeriesLengthKeepsCodesOnlyWhenUnchanged) {
  TIRIGDataHandler irig;
  irig.SetSeriesLength(3);
  unsigned char code[16] = {7};
  irig.SetIRIGData(2, code);
  irig.SetIRIGData(3, code);  // out of range: ignored
  // Setting the same length again must keep the codes. Any real change clears them, even growth
  // from 3 to 4, as the next check on frame 2 shows.
  irig.SetSeriesLength(3);
  EXPECT_EQ(irig.GetIRIGData(2).data[0], 7);
  irig.SetSeriesLength(4);
  EXPECT_EQ(irig.GetIRIGData(2).data[0], 0);
  // A negative length is stored as given and leaves frame 0 out of range.
  irig.SetSeriesLength(-1);
  EXPECT_EQ(irig.GetSeriesLength(), -1);
  EXPECT_FALSE(irig.isInRange(0));
}

TEST(IRIGDataHandler, TranslatesTheTimeOfYear) {
  // 12:34:56 on day 60 of 2024 (29 February, a leap year), fraction 12.
  unsigned char code[16] = {};
  auto set = [&](int bit) { code[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8)); };
  // Binary-coded decimal: the bits weigh 1, 2, 4, 8, 10, 20, ... in order.
  auto bcd = [&](int value, std::initializer_list<int> bits) {
    // The same weighing as in IRIGCode, but on a bare byte array: 56 splits into 40, 10, 4 and 2,
    // which sets bits 8, 6, 3 and 2.
    static const int kWeights[] = {1, 2, 4, 8, 10, 20, 40, 80, 100, 200};
    const std::vector<int> list(bits);
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
      if (value >= kWeights[i]) {
        set(list[static_cast<std::size_t>(i)]);
        value -= kWeights[i];
      }
    }
  };
  bcd(56, {1, 2, 3, 4, 6, 7, 8});
  bcd(34, {10, 11, 12, 13, 15, 16, 17});
  bcd(12, {20, 21, 22, 23, 25, 26});
  // The day of the year needs three decimal digits, hence the two extra positions for 100 and 200.
  // Day 60 is 40 plus 20, so only bits 37 and 36 are set.
  bcd(60, {30, 31, 32, 33, 35, 36, 37, 38, 40, 41});
  bcd(24, {50, 51, 52, 53, 55, 56, 57, 58});
  // Bits 100 to 107 hold the hundredths: 12 gives 120 ms.
  code[12] = static_cast<unsigned char>(12 << 4);
  TIRIGDataHandler irig;
  irig.SetSeriesLength(1);
  irig.SetIRIGData(0, code);
  char text[32] = "unchanged";
  irig.GetTranslatedIRIGData(text, 0);
  EXPECT_STREQ(text, "Thu Feb 29 12:34:56.120 2024\n");

  // The day is passed in as day of the year and comes back as day of the month, with months
  // counted from 1. In 2023 January and February have 59 days, so day 60 is 1 March, where the
  // leap year above gave 29 February.
  int day = 60, month = 0;
  TIRIGDataHandler::DaysToMonths(&day, &month, 2023);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(day, 1);
}

// ---- Calibration ----

TEST(CalibImage, NewImageIsTheIdentityCalibration) {
  // The image covers columns 10 to 20 and rows 1 to 4. Calibration works on sensor coordinates, so
  // the identity maps column 10 to 10 and not to 1.
  TSubImage sub{10, 4, 20, 1, 1, 1};
  TCalibImage image(TKelvoRect(10, 4, 20, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  // Passing -1 asks for the text of the image's current type.
  EXPECT_STREQ(image.GetXTypeText(-1), "Pixel number");
  EXPECT_STREQ(image.GetYTypeText(-1), "Counts");
  EXPECT_DOUBLE_EQ(image.GetXCal(10.0f), 10.0);
  EXPECT_DOUBLE_EQ(image.GetXCal(9.0f), 0.0) << "left of the image";
  EXPECT_FLOAT_EQ(image.GetZCal(3.0f), 3.0f);
  // Row 5 is above the top row 4. Positions outside the image give 0 in both directions, from
  // pixel to value and from value to pixel.
  EXPECT_FLOAT_EQ(image.GetZCal(5.0f), 0.0f);
  EXPECT_EQ(image.GetXPixel(15.0f), 15);
  EXPECT_EQ(image.GetXPixel(15.4f), 15);
  EXPECT_EQ(image.GetXPixel(15.6f), 16);
  EXPECT_EQ(image.GetXPixel(30.0f), 0);
  EXPECT_EQ(image.GetZPixel(2.0f), 2);
}

TEST(CalibImage, RamanShiftAndPhotonEnergyConversions) {
  TSubImage sub{1, 1, 1024, 1, 1, 1};
  TCalibImage image(TKelvoRect(1, 1, 1024, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  // With only the constant term set, every pixel sits at 550 nm. The shift against 532 nm is then
  // 18 / 0.02926, about 615.2 per cm, whichever column is asked for.
  image.SetXCalConstants(550.0, 0.0, 0.0, 0.0);
  image.SetXType(TCalibImage::RamanShift, nullptr);
  image.SetRayleighWavelength(532.0f);
  EXPECT_NEAR(image.GetXCal(100.0f), (550.0 - 532.0) / (550.0 * 532.0 * 1e-7), 0.05);
  image.SetRayleighWavelength(0.0f);
  EXPECT_DOUBLE_EQ(image.GetXCal(100.0f), 550.0) << "unconvertible keeps the polynomial";

  // Type 2 is wavelength, with unit 0 for nm, 2 for wavenumbers and 3 for eV. The energy is about
  // 1239.84 / 500 = 2.4797 eV, and the wavenumber two lines on is 1e7 / 500 = 20000 per cm.
  EXPECT_NEAR(TCalibImage::Convert(500.0f, 2, 0, 2, 3, 0.0f), 2.4797, 1e-4);
  EXPECT_NEAR(TCalibImage::Convert(2.4797f, 2, 3, 2, 0, 0.0f), 500.0, 0.01);
  EXPECT_NEAR(TCalibImage::Convert(500.0f, 2, 0, 2, 2, 0.0f), 20000.0, 0.01);
  EXPECT_FLOAT_EQ(TCalibImage::Convert(500.0f, 2, 0, 4, 0, 0.0f), 500.0f) << "wavelength to position";
  EXPECT_FLOAT_EQ(TCalibImage::Convert(2.0f, 4, 1, 4, 0, 0.0f), 2000.0f) << "mm to um";
  EXPECT_FLOAT_EQ(TCalibImage::Convert(1500.0f, 5, 0, 5, 1, 0.0f), 1.5f) << "ms to s";
  // The helpers return -1 for input they cannot convert, here a negative wavelength and below an
  // unknown length unit.
  EXPECT_FLOAT_EQ(TCalibImage::ToNM(-5.0f, 2, 0, 0.0f), -1.0f);
  // A Raman shift of zero is the Rayleigh line itself, so the result is the laser wavelength.
  EXPECT_FLOAT_EQ(TCalibImage::ToNM(0.0f, 3, 0, 532.0f), 532.0f);
  EXPECT_FLOAT_EQ(TCalibImage::ToUM(1.0f, 4, 5), -1.0f);
  EXPECT_FLOAT_EQ(TCalibImage::ToSec(250.0f, 5, 0), 0.25f);
}

TEST(CalibImage, TypeSettersAndTexts) {
  TCalibImage image;
  // 40 is not a valid type, so the setter falls back to 1, Counts, and does not keep the number.
  image.SetYType(40, nullptr);
  EXPECT_EQ(image.GetYType(), 1);
  EXPECT_STREQ(image.GetYTypeText(-1), "Counts");
  image.SetXType(0, "My axis");
  // An empty text leaves the earlier user text in place. The invalid type 255 further down behaves
  // differently: it selects type 0 and replaces the text with the standard one, ignoring the text
  // passed in.
  image.SetXType(0, "");
  EXPECT_STREQ(image.GetXTypeText(-1), "My axis");
  image.SetXType(255, "ignored");
  EXPECT_EQ(image.GetXType(), 0);
  EXPECT_STREQ(image.GetXTypeText(-1), "User type");
  image.SetYType(29, nullptr);
  EXPECT_STREQ(image.GetYUnitText(), "");
  // The same unit number means different things under different types. The texts begin with a
  // space so they can follow a number directly.
  EXPECT_STREQ(TCalibImage::GetValidXUnitText(2, 3), " eV");
  EXPECT_STREQ(TCalibImage::GetValidXUnitText(4, 4), " in");
  // An unknown time unit falls back to ms, whereas Raman shift has no unit 1 and gives a null
  // pointer that callers have to check.
  EXPECT_STREQ(TCalibImage::GetValidXUnitText(5, 255), " ms");
  EXPECT_EQ(TCalibImage::GetValidXUnitText(3, 1), nullptr);
  EXPECT_EQ(TCalibImage::GetValidXTypeText(7), nullptr);
  EXPECT_STREQ(TCalibImage::GetValidYUnits(13), " uW/cm2/sr/nm");
}

TEST(CalibImage, RecordKeepsRawCodesCoefficientsAndTexts) {
  TSubImage sub{1, 2, 3, 1, 1, 1};
  TCalibImage image(TKelvoRect(1, 2, 3, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  image.SetXType(2, nullptr);
  image.SetXUnit(3);
  image.SetYType(10, nullptr);  // a line feed as a raw byte
  // A line feed inside the text means the reader cannot take the end of the line as the end of the
  // text; it has to go by the stored length.
  image.SetZType(0, "Height\nmm");
  image.SetXCalConstants(400.123456789012, 0.5, 1e-5, -2e-9);
  image.SetYCalConstants(1.5f, 2.0f, 0.0f, 0.25f);
  image.SetRayleighWavelength(532.5f);
  image.SetPixelLength(1.6e-5f);
  image.SetXInWavelength(0);
  for (int i = 0; i < 6; ++i) image.ObtainWriteImagePtr(1)[i] = static_cast<float>(i);

  const std::string record = Written(image);
  // 65540 is 1 * 65536 + 4, version 1.4. The six codes follow as single raw bytes, and the length
  // of 18 is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(record.rfind(std::string("65540 \x02 \x03 \n \x00 \x00 \x00\n", 18), 0), 0u);
  TCalibImage back;
  std::istringstream is(record);
  is >> back;
  ASSERT_TRUE(is);
  EXPECT_EQ(back.GetXType(), 2);
  EXPECT_EQ(back.GetXUnit(), 3);
  EXPECT_EQ(back.GetYType(), 10);
  EXPECT_STREQ(back.GetYTypeText(-1), "Log(10)");
  EXPECT_STREQ(back.GetZTypeText(-1), "Height\nmm");
  EXPECT_DOUBLE_EQ(back.GetXCalConstant(0), 400.123456789012);
  EXPECT_DOUBLE_EQ(back.GetXCalConstant(3), -2e-9);
  EXPECT_FLOAT_EQ(back.GetYCalConstant(3), 0.25f);
  EXPECT_FLOAT_EQ(back.GetRayleighWavelength(), 532.5f);
  EXPECT_FLOAT_EQ(back.GetPixelLength(), 1.6e-5f);
  EXPECT_EQ(back.GetXInWavelength(), 0);
  EXPECT_FLOAT_EQ(back.GetValue(3, 2, 1), 5.0f);
}

TEST(CalibImage, OlderRecordsTakeDefaultsAndDeriveTheWavelengthFlag) {
  struct Case {
    const char* name;
    std::string record;
    int flag;
    float rayleigh;
  };
  // 65538 and 65539 are versions 1.2 and 1.3. Both have X type 2, wavelength, but the unit is nm
  // in the first and um in the second, and the wavelength flag is expected to be 1 only for nm.
  const std::string codes12 = std::string("65538 \x02 \x00 \x01 \x00 \x01 \x00\n", 18);
  const std::string codes13 = std::string("65539 \x02 \x01 \x01 \x00 \x01 \x00\n", 18);
  const std::string coefficients = "1 2 3 4\n0 1 0 0\n0 1 0 0\n";
  const Case cases[] = {
      {"1.2 wavelength nm", codes12 + coefficients + "0\n0\n0\n", 1, 0.0f},
      {"1.3 wavelength um", codes13 + coefficients + "532\n1e-05\n1e-05\n0\n0\n0\n", 0, 532.0f},
  };
  for (const Case& c : cases) {
    // The default must be set before the record is read, because version 1.2 stores no pixel
    // length and takes this value.
    TCalibImageData::mDefaultPixelLength = 2.7e-5f;
    TCalibImage image;
    // A value the records do not contain, so the check shows that a 1.2 record resets the Rayleigh
    // wavelength to 0 and does not leave the old one.
    image.SetRayleighWavelength(99.0f);
    std::istringstream is(c.record);
    is >> static_cast<TCalibImageData&>(image);
    ASSERT_TRUE(is) << c.name;
    EXPECT_EQ(image.GetXInWavelength(), c.flag) << c.name;
    EXPECT_FLOAT_EQ(image.GetRayleighWavelength(), c.rayleigh) << c.name;
    // Stored text lengths of 0 leave no text at all, so the result is null and not the standard
    // name of type 2.
    EXPECT_EQ(image.GetXTypeText(-1), nullptr) << c.name;
  }
  TCalibImage old;
  std::istringstream is(cases[0].record);
  is >> static_cast<TCalibImageData&>(old);
  EXPECT_FLOAT_EQ(old.GetPixelLength(), 2.7e-5f);
}

TEST(CalibImage, TypeTextLengthsAreCheckedBeforeAnyAllocation) {
  // A complete version 1.4 calibration up to the point where the length of the first axis text is
  // due.
  const std::string head = std::string("65540 \x01 \x00 \x01 \x00 \x01 \x00\n", 18) +
                           "0 1 0 0\n0 1 0 0\n0 1 0 0\n0\n2.7e-05\n2.7e-05\n1\n";
  // One length is negative and the others claim more than the five bytes that follow. The last
  // three differ in size: beyond 32 bits, beyond 16 bits, and small but still too long.
  for (const char* length : {"-1", "99999999999", "70000", "50"}) {
    TCalibImage image;
    std::istringstream is(head + length + "\nshort");
    is >> static_cast<TCalibImageData&>(image);
    EXPECT_FALSE(is) << length;
  }
}

// ---- Acquisition header ----

TEST(NimboImageData, FreshHeaderBeginsWithVersionTypeActiveVersionAndTime) {
  TNimboImageData header;
  // A fixed time makes the start of the record predictable. 65567 is 1 * 65536 + 31, version 1.31.
  header.SetTime(1700000000);
  const std::string record = Written(header);
  EXPECT_EQ(record.rfind("65567 0 0 1 1700000000 -999 ", 0), 0u) << record.substr(0, 40);
}

TEST(NimboImageData, EveryStreamFieldRoundTrips) {
  TNimboImageData h;
  h.SetType(3);
  // The time is signed in the record, so a moment before 1970 has to survive.
  h.SetTime(-5);
  h.SetTemperature(-60.5f);
  // 32, 10, 13 and 9 are the codes of space, line feed, carriage return and tab. These fields are
  // stored as single raw bytes, and a reader that skips white space would lose them and shift
  // everything after. 255 checks that the byte is read back unsigned.
  h.SetHead(32);
  h.SetStoreType(10);
  h.SetDataType(255);
  h.SetMode(13);
  h.SetTriggerSource(9);
  h.SetExposureTime(0.125f);
  h.SetNoIntegrations(4);
  h.SetSync(0);
  h.SetKineticCycleTime(1.6e-5f);
  h.SetGain(7);
  h.SetGateStep(2.5f);
  h.SetReadPattern(4);
  h.SetShutterDelay(32);
  h.SetCentreRow(128);
  h.SetFlipX(1);
  h.SetFreq(1000.0f);
  h.SetVShiftSpeed(3.3e-6f);
  h.SetPreAmpGain(4.0f);
  h.SetSerial(12345);
  h.SetFrameTransferAcqMode(0);
  h.SetUnstabilizedTemperature(-20.0f);
  h.SetSWVersion(9);
  h.SetGateMode(2);
  h.SetSWVersionEx(1, 2, 3, 4);
  h.SetSINumberSubframes(3);
  h.SetBaseline(100);
  h.SetSensitivity(4.5f);
  h.SetThreshold(1.25f);
  h.SetNoThresholds(2);
  h.SetPhotonCountingThreshold(3, 99.0f);
  h.SetAveragingFactor(5);
  h.SetFrameCount(6);
  h.SetHeadModel("DU940P_BV");
  // The space in the name would cut it short if it were read as a plain word.
  h.SetFilename("C:\\data\\run 1.kmf");
  h.SetDetectorFormatX(2048);
  h.SetDetectorFormatZ(512);
  h.SetElectronicShutteringMode(1);
  h.GetUserText().SetText("hello", 5);
  h.GetShutter().SetClosingTime(20.0f);
  h.GetCorvellaSave().IsActive = 1;
  h.GetSpectrographSave().Setting3 = 5.0f;
  h.GetICCDSave().GateDelay = 77;
  h.GetCropSave().SetCropXStart(9);

  TNimboImageData back;
  std::istringstream is(Written(h));
  is >> back;
  ASSERT_TRUE(is);
  EXPECT_EQ(back.GetType(), 3u);
  EXPECT_EQ(back.GetTime(), -5);
  EXPECT_EQ(back.GetHead(), 32);
  EXPECT_EQ(back.GetStoreType(), 10);
  EXPECT_EQ(back.GetDataType(), 255);
  EXPECT_EQ(back.GetTriggerSource(), 9);
  EXPECT_EQ(back.GetSync(), 0);
  EXPECT_EQ(back.GetShutterDelay(), 32);
  EXPECT_FLOAT_EQ(back.GetKineticCycleTime(), 1.6e-5f);
  EXPECT_EQ(back.GetGain(), 7);
  EXPECT_FLOAT_EQ(back.GetGateStep(), 2.5f);
  EXPECT_EQ(back.GetCentreRow(), 128);
  EXPECT_EQ(back.GetFlipX(), 1);
  EXPECT_FLOAT_EQ(back.GetVShiftSpeed(), 3.3e-6f);
  EXPECT_EQ(back.GetSerial(), 12345);
  EXPECT_EQ(back.GetFrameTransferAcqMode(), 0);
  EXPECT_EQ(back.GetGateMode(), 2);
  // The four version parts are written into the caller's array, which needs room for all of them.
  unsigned int versions[4];
  back.GetSWVersionEx(versions);
  EXPECT_EQ(versions[3], 4u);
  EXPECT_EQ(back.GetSINumberSubframes(), 3);
  EXPECT_EQ(back.GetBaseline(), 100);
  EXPECT_FLOAT_EQ(back.GetPhotonCountingThreshold(3), 99.0f);
  EXPECT_EQ(back.GetAveragingFactor(), 5);
  EXPECT_EQ(back.GetFrameCount(), 6);
  char text[TNimboImageData::cmTextLength];
  back.GetHeadModel(text);
  EXPECT_STREQ(text, "DU940P_BV");
  back.GetFilename(text);
  EXPECT_STREQ(text, "C:\\data\\run 1.kmf");
  EXPECT_EQ(back.Getdetector_format_x(), 2048);
  EXPECT_EQ(back.Getdetector_format_z(), 512);
  EXPECT_EQ(back.GetElectronicShutteringMode(), 1);
  EXPECT_STREQ(back.GetUserText().GetBuffer(), "hello");
  EXPECT_FLOAT_EQ(back.GetShutter().GetClosingTime(), 20.0f);
  EXPECT_EQ(back.GetCorvellaSave().IsActive, 1);
  EXPECT_FLOAT_EQ(back.GetSpectrographSave().Setting3, 5.0f);
  EXPECT_EQ(back.GetICCDSave().GateDelay, 77u);
  EXPECT_EQ(back.GetCropSave().GetCropXStart(), 9);
  EXPECT_EQ(back.GetNimboVersionLow(), 31u);
}

namespace {

// A header record of an older version, written field by field as that
// version's writer did.
std::string OldHeader(std::uint32_t minor, const std::string& headModel = "42") {
  std::ostringstream os;
  // Each block below is written only if the version already had it. Blocks stand in record order
  // and not in version order, which is why versions 3, 4 and 5 come after 28.
  auto since = [&](std::uint32_t n) { return minor >= n; };
  os << ((1u << 16) | minor) << " 0 0 1 1600000000 -50";
  // Head, store type, data type, mode and trigger source are raw bytes; only the mode, 3, is
  // checked later.
  os << ' ' << char(1) << ' ' << char(0) << ' ' << char(0) << ' ' << char(3) << ' ' << char(0);
  os << " 0 0.5 0 0 2";          // trigger level .. no integrations
  os << ' ' << char(0);          // sync
  os << " 1 2e-06 1024 0 9 0 0";  // kinetic .. gate width (gain 9)
  if (since(6)) os << " 3";
  os << " 0 0";  // track height, reserved
  os << ' ' << char(4) << ' ' << char(0);
  if (since(7)) os << " 5 6 7";
  if (since(8)) os << " 1 1 0 0 0 0 0 50";
  if (since(9)) os << " 2 4e-06";
  if (since(10)) os << " 1 2";
  if (since(11)) os << " 777";
  if (since(13)) os << " 1";
  if (since(14)) os << " 0";
  if (since(15)) os << " -30 1";
  if (since(16)) os << " 8";
  if (since(17)) os << " 300";
  if (since(18)) os << " 100";
  if (since(19)) os << " 5";
  if (since(20)) os << " 1";
  if (since(21)) os << " 1 2 3 4";
  if (since(23)) os << " 0 1";
  if (since(24)) os << " 500";
  if (since(25)) os << " 1 1 2 500";
  if (since(26)) os << " 1 3";
  if (since(27)) os << " 1 1 10 0 0 0";
  if (since(28)) os << " 1 2 3";
  // From version 5 the head model has its length in front and may contain spaces. Versions 3 and 4
  // wrote a bare word, and before that neither the model nor the detector size was stored.
  if (since(5)) {
    os << ' ' << headModel.size() << '\n' << headModel << " \n 1024 255";
  } else if (since(3)) {
    os << ' ' << headModel << " 1024 255";
  }
  os << " 4\nname \n";
  // The nested records come from the library's present writers, apart from the shutter and crop
  // records, which are spelled out as text with their own version number in front.
  os << TUserText("old", 3) << '\n';
  if (since(4)) os << "65538 " << char(1) << ' ' << char(1) << ' ' << char(2) << ' ' << char(0) << " 15 16\n";
  if (since(12)) os << TCorvellaSave() << '\n';
  if (since(22)) os << TSpectrographSave() << '\n';
  if (since(29)) os << TICCDSave() << '\n';
  if (since(30)) os << "2\n";
  if (since(31)) os << "65538 1 100 100 10 10 1 1 3 4\n";
  // A marker behind the record: if the reader takes a field too many or too few, the next word is
  // no longer END.
  os << "END";
  return os.str();
}

}  // namespace

TEST(NimboImageData, OlderRecordsReadOnlyTheirFieldsAndGiveLaterOnesDefaults) {
  for (std::uint32_t minor : {0u, 2u, 3u, 4u, 5u, 7u, 8u, 12u, 20u, 28u, 29u, 30u, 31u}) {
    SCOPED_TRACE(minor);
    TNimboImageData h;
    // Set beforehand to show that nested records absent from an older version are left as they
    // were, while plain fields go to their defaults.
    h.GetCropSave().SetCropXStart(77);
    h.GetShutter().SetClosingTime(1.0f);
    std::istringstream is(OldHeader(minor));
    is >> h;
    ASSERT_TRUE(is);
    std::string end;
    is >> end;
    EXPECT_EQ(end, "END") << "the record ends where its version says";
    EXPECT_EQ(h.GetMode(), 3);
    EXPECT_EQ(h.GetReadPattern(), 4);
    // The gain of 9 stands in every record written here, but it is honoured only from version 8;
    // earlier ones must report 0.
    EXPECT_EQ(h.GetGain(), minor >= 8 ? 9 : 0);
    EXPECT_EQ(h.GetFlipX(), minor >= 8 ? 1 : 0);
    EXPECT_FLOAT_EQ(h.GetFreq(), minor >= 8 ? 50.0f : 0.0f);
    EXPECT_EQ(h.GetCentreRow(), minor >= 7 ? 5 : 0);
    EXPECT_FLOAT_EQ(h.GetVShiftSpeed(), minor >= 9 ? 4e-6f : 1.6e-5f);
    EXPECT_EQ(h.GetFrameTransferAcqMode(), minor >= 14 ? 0 : 1);
    EXPECT_EQ(h.GetGateMode(), minor >= 20 ? 1 : -1);
    EXPECT_EQ(h.GetAveragingFactor(), minor >= 28 ? 2 : 1);
    EXPECT_EQ(h.GetElectronicShutteringMode(), minor >= 30 ? 2 : -1);
    EXPECT_EQ(h.GetCropSave().GetCropXStart(), minor >= 31 ? 3 : 77);
    EXPECT_FLOAT_EQ(h.GetShutter().GetClosingTime(), minor >= 4 ? 15.0f : 1.0f);
    char model[TNimboImageData::cmTextLength];
    h.GetHeadModel(model);
    EXPECT_STREQ(model, minor >= 3 ? "42" : "Unknown");
    EXPECT_EQ(h.Getdetector_format_x(), 1024);
    EXPECT_EQ(h.Getdetector_format_z(), minor >= 3 ? 255 : 256);
    EXPECT_STREQ(h.GetUserText().GetBuffer(), "old");
  }
}

TEST(NimboImageData, LaterMinorVersionIsMarkedActiveAndLeftUnread) {
  TNimboImageData h;
  h.SetType(5);
  // 65568 is version 1.32, one beyond the newest known. Only the version number is consumed, so
  // the next read returns the 1 behind it and the type set above stays.
  std::istringstream is("65568 1 2 3");
  is >> h;
  EXPECT_EQ(h.GetActive(), 1u);
  EXPECT_EQ(h.GetType(), 5u);
  int next = 0;
  is >> next;
  EXPECT_EQ(next, 1);
}

TEST(NimboImageData, HeaderTextLengthsBeyondTheFieldAreRefused) {
  const std::string good = OldHeader(31, "Model");
  // The last value is 2 to the power 32 plus 1. Cut to 32 bits it would become a harmless-looking
  // 1, so the range has to be checked on the full number.
  for (const char* bad : {"272", "-1", "4294967297"}) {
    std::string record = good;
    // Replaces the two characters " 5", the length in front of the head model, and leaves the rest
    // of the record valid, so a failure can only come from the length.
    record.replace(record.find(" 5\nModel"), 2, std::string(" ") + bad);
    TNimboImageData h;
    std::istringstream is(record);
    is >> h;
    EXPECT_FALSE(is) << bad;
  }
}

TEST(NimboImageData, XMLElementCarriesTheFieldsTheRecordDoesNot) {
  TNimboImageData h;
  // The text is longer than the field on purpose: 99 of the 150 characters come back.
  h.SetPreAmpGainText(std::string(150, 'g').c_str());
  h.SetMilliseconds(250);
  h.GetSpectrographSave().IsActive = 1;
  std::strcpy(h.GetSpectrographSave().Serial, "SR-1234");
  h.GetSpectrographSave().DirectIrisPosition = 40;
  TKmfDataXML xml;
  h.BuildXMLDataStructure(xml);

  TKmfDataXML parsed(xml.Text().c_str());
  TNimboImageData back;
  // This header gets only the XML and no stream record, so the spectrograph is marked active by
  // hand before its values are read.
  back.GetSpectrographSave().IsActive = 1;
  ASSERT_EQ(back.ReadXMLDataStructure(parsed), 1);
  EXPECT_EQ(std::string(back.GetPreAmpGainText()), std::string(99, 'g'));
  EXPECT_EQ(back.GetMilliseconds(), 250);
  EXPECT_STREQ(back.GetSpectrographSave().Serial, "SR-1234");
  EXPECT_EQ(back.GetSpectrographSave().DirectIrisPosition, 40);
  EXPECT_EQ(back.GetSpectrographSave().SideIrisPosition, -1);

  TKmfDataXML empty;
  TNimboImageData untouched;
  untouched.SetMilliseconds(9);
  // Without the element the call returns 0 and changes nothing, so values set earlier stay.
  EXPECT_EQ(untouched.ReadXMLDataStructure(empty), 0);
  EXPECT_EQ(untouched.GetMilliseconds(), 9);
}

// ---- Complete image ----

TEST(NimboImage, ReadPatternAndModeFollowTheGeometry) {
  // The pattern is derived from the area and binning: 0 for the full sensor binned to one row, 4
  // for full images, 1 for several tracks, 3 for a single one, and 2 for an area that is not full
  // width. The mode is 0 for one image and 3 for a series.
  EXPECT_EQ(FullSensorImage(1, 256).GetReadPattern(), 0);
  EXPECT_EQ(FullSensorImage(1, 256).GetMode(), 0);
  EXPECT_EQ(FullSensorImage(10, 256).GetMode(), 3);
  EXPECT_EQ(FullSensorImage(1, 1).GetReadPattern(), 4);
  EXPECT_EQ(FullSensorImage(1, 256, 2).GetReadPattern(), 2);
  EXPECT_EQ(FullSensorImage(1, 1, 2).GetReadPattern(), 2);
  // Rows 1 to 10 and 21 to 30, each binned by 10 into one row, make two separate tracks.
  TSubImage two[2] = {{1, 10, 1024, 1, 10, 1}, {1, 30, 1024, 21, 10, 1}};
  TNimboImage tracks(TKelvoRect(1, 256, 1024, 1), 2, two, 1, false, true, DataStore::PixelFloat);
  EXPECT_EQ(tracks.GetReadPattern(), 1);
  TSubImage single{1, 20, 1024, 11, 10, 1};
  TNimboImage track(TKelvoRect(1, 256, 1024, 1), 1, &single, 1, false, true, DataStore::PixelFloat);
  EXPECT_EQ(track.GetReadPattern(), 3);
  EXPECT_EQ(TNimboImage().GetReadPattern(), 4);
  // The detector size comes from the sensor rectangle and not from the track, which covers just
  // ten rows.
  EXPECT_EQ(track.Getdetector_format_x(), 1024);
  EXPECT_EQ(track.Getdetector_format_z(), 256);
}

TEST(NimboImage, RecordRoundTripRestoresHeaderCalibrationGeometryAndFrames) {
  // 8 columns and 4 rows binned in pairs give 16 pixels per image. Each pixel holds 100 times the
  // image number plus its index, so the last pixel of image 3 is 315 and a swapped frame would
  // show.
  TSubImage sub{1, 4, 8, 1, 2, 1};
  TNimboImage image(TKelvoRect(1, 4, 8, 1), 1, &sub, 3, false, true, DataStore::PixelFloat);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    float* pixels = image.ObtainWriteImagePtr(i);
    for (int k = 0; k < 16; ++k) pixels[k] = static_cast<float>(i * 100 + k);
  }
  image.SetExposureTime(0.5f);
  image.SetHeadModel("KX-512 test head");
  image.SetXType(2, nullptr);
  image.SetXCalConstants(300, 0.25, 0, 0);
  image.SetImageTime(2, 1000);

  std::stringstream stream;
  stream << image;
  TNimboImage back;
  stream >> back;
  ASSERT_TRUE(stream);
  EXPECT_FLOAT_EQ(back.GetExposureTime(), 0.5f);
  char model[TNimboImageData::cmTextLength];
  back.GetHeadModel(model);
  EXPECT_STREQ(model, "KX-512 test head");
  EXPECT_EQ(back.GetXType(), 2);
  EXPECT_DOUBLE_EQ(back.GetXCalConstant(1), 0.25);
  EXPECT_EQ(back.GetSeriesLength(), 3);
  // No IRIG codes were set, yet the restored handler must have one slot per image.
  EXPECT_EQ(back.GetIRIGData().GetSeriesLength(), 3);
  EXPECT_TRUE(back.Equal(image));
  EXPECT_EQ(back.GetImageTime(2), 1000);
  EXPECT_FLOAT_EQ(back.ObtainReadImagePtr(3)[15], 315.0f);
}

TEST(NimboImage, XMLEntryWithoutTheImageElementKeepsIRIGAndReadsCalibration) {
  TNimboImage image = FullSensorImage(2, 256);
  image.GetIRIGData().SetSeriesLength(2);
  image.GetIRIGData().SetIRIGAvailablity(true);
  image.SetKelvoImagePortReadoutMode(3);
  TKmfDataXML xml;
  image.BuildXMLDataStructure(xml);
  const std::string text = xml.Text();
  EXPECT_NE(text.find("<TNimboImage><IRIGAvailable>1</IRIGAvailable><IRIGData>0,"), std::string::npos) << text;
  EXPECT_NE(text.find("<TCalibImage><TCalibImageData /><TKelvoImage><TKelvoImageData><ImageFormat>0</ImageFormat>"
                      "<ReadoutPort>3</ReadoutPort>"),
            std::string::npos)
      << text;

  // Cuts out the whole element, closing tag included, to get an entry without it. The flag is set
  // on the target beforehand because a missing element must not clear it.
  std::string stripped = text;
  const std::size_t from = stripped.find("<TNimboImage>");
  const std::size_t to = stripped.find("</TNimboImage>") + std::strlen("</TNimboImage>");
  stripped.erase(from, to - from);
  TKmfDataXML parsed(stripped.c_str());
  TNimboImage back = FullSensorImage(2, 256);
  back.GetIRIGData().SetIRIGAvailablity(true);
  back.ReadXMLDataStructure(parsed);
  EXPECT_TRUE(back.GetIRIGData().GetIRIGAvailablity());
  EXPECT_EQ(back.GetKelvoImagePortReadoutMode(), 3);
}

TEST(NimboImage, MergeAndTrimBuildNewImages) {
  // Three images of 4 columns and 2 rows, with pixels of 10 times the image number plus the index.
  TSubImage sub{1, 2, 4, 1, 1, 1};
  TNimboImage series(TKelvoRect(1, 2, 4, 1), 1, &sub, 3, false, true, DataStore::PixelFloat);
  for (std::uint32_t i = 1; i <= 3; ++i)
    for (int k = 0; k < 8; ++k) series.ObtainWriteImagePtr(i)[k] = static_cast<float>(i * 10 + k);
  series.SetExposureTime(2.0f);
  // The caller owns the returned image, hence the unique_ptr. The rows are stacked in series
  // order: 3 times 2 rows gives a top of 6, and the far corner is the last pixel of image 3, 37.
  std::unique_ptr<TNimboImage> merged(series.MergeSpectraToImage());
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->GetSeriesLength(), 1);
  EXPECT_EQ(merged->GetImageFormat().top, 6);
  EXPECT_FLOAT_EQ(merged->GetValue(1, 1, 1), 10.0f);
  EXPECT_FLOAT_EQ(merged->GetValue(4, 6, 1), 37.0f);
  EXPECT_FLOAT_EQ(merged->GetExposureTime(), 2.0f);

  std::unique_ptr<TNimboImage> trimmed(series.Trim(2));
  ASSERT_TRUE(trimmed);
  // Trimming keeps the sensor coordinates: columns 2 and 3 remain and are still called 2 and 3, so
  // the same position names the same pixel in both images, here 21. A width of 0 gives a null
  // pointer.
  EXPECT_EQ(trimmed->GetImageFormat().left, 2);
  EXPECT_EQ(trimmed->GetImageFormat().right, 3);
  EXPECT_FLOAT_EQ(trimmed->GetValue(2, 1, 2), series.GetValue(2, 1, 2));
  EXPECT_EQ(series.Trim(0), nullptr);
}
