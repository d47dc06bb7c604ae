/*
 * Saves images as EDF files, loads them back and checks that geometry, times, pixels and header
 * fields survive; then gives the loader damaged or unreadable input and checks its result codes. A
 * round trip runs from an image built in memory through SaveEDF to a file, and through LoadEDF to
 * a second image that the caller owns. The header test goes round once more, saving the loaded
 * image and comparing the two files key by key. Images and sub-images are numbered from 1
 * throughout.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "TEDFFileManager.h"

namespace {

// Writes by length in binary mode, so zero bytes in pixel data and line ends reach the disk
// unchanged. The stream closes on return, which flushes the file before a test loads it.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes ownership of the image the loader hands out; after a failure the returned pointer is null.
// The load's code goes to result, which callers preset to 1 so that 0 has to come from the loader.
std::unique_ptr<TNimboImage> Load(const std::string& path, int& result) {
  TNimboImage* loaded = nullptr;
  result = TEDFFileManager::LoadEDF(&loaded, path.c_str());
  return std::unique_ptr<TNimboImage>(loaded);
}

// Values a block of sub-image s carries: what SaveEDF writes of it.
std::size_t BlockValues(const TNimboImage& image, std::uint32_t s) {
  // Sizes are in binned pixels and the division drops an incomplete bin: columns 1 to 5 with a
  // binning of 2 give 5 / 2 = 2.
  const TSubImage sub = image.GetSubimageFormat(s);
  const int w = (sub.right - sub.left + 1) / sub.horizontal_bin;
  const int h = (sub.top - sub.bottom + 1) / sub.vertical_bin;
  // Just read pattern 4 with at least two columns and two rows counts as a full image. Anything
  // else is a single line of values: its height when it is one column wide, otherwise its width.
  if (image.GetReadPattern() == 4 && w >= 2 && h >= 2) return static_cast<std::size_t>(w) * h;
  return static_cast<std::size_t>(w == 1 ? h : w);
}

// Geometry, image times and every written pixel of image `from` of the
// original against image `to` of the loaded image.
void ExpectSamePixels(TNimboImage& original, std::uint32_t from, TNimboImage& loaded, std::uint32_t to) {
  // The ASSERT checks end only this helper, not the calling test. The counts must agree first,
  // because the loop below indexes both images by the original's sub-image numbers.
  ASSERT_EQ(loaded.GetNumberSubimages(), original.GetNumberSubimages());
  EXPECT_EQ(loaded.GetImageTime(to), original.GetImageTime(from));
  for (std::uint32_t s = 1; s <= static_cast<std::uint32_t>(original.GetNumberSubimages()); ++s) {
    // Formats are compared before pixels because the pixel loop takes its length from the original
    // alone; a loaded sub-image of another size would be read with the wrong bounds.
    ASSERT_EQ(loaded.GetSubimageFormat(s), original.GetSubimageFormat(s));
    const float* want = original.ObtainReadSubImagePtr(s, from);
    const float* got = loaded.ObtainReadSubImagePtr(s, to);
    ASSERT_NE(got, nullptr);
    for (std::size_t n = 0; n < BlockValues(original, s); ++n)
      ASSERT_EQ(got[n], want[n]) << "sub-image " << s << " value " << n;
    // Each pointer obtained above is given back before the next sub-image is requested.
    original.ReleaseImagePtr(from);
    loaded.ReleaseImagePtr(to);
  }
}

TEST(EdfReader, ModeZeroGivesBackGeometryTimesAndPixels) {
  // One row of the table: the detector area, the sub-images read from it and the read pattern,
  // which decides how many values each block holds.
  struct Case {
    const char* name;
    TKelvoRect rect;
    std::vector<TSubImage> subs;
    unsigned char readPattern;
  };
  // The shapes cover each branch of BlockValues: a full image, single rows from vertical binning,
  // and a single column of 100 values under pattern 4. In the last case the second sub-image is 5
  // x 5 pixels binned by 2 both ways, so it keeps 2 x 2 values and drops the odd row and column.
  const Case cases[] = {
      {"image", TKelvoRect(1, 6, 8, 1), {TSubImage{1, 6, 8, 1, 1, 1}}, 4},
      {"spectrum", TKelvoRect(1, 256, 1024, 1), {TSubImage{1, 256, 1024, 1, 256, 1}}, 0},
      {"column", TKelvoRect(1, 100, 1, 1), {TSubImage{1, 100, 1, 1, 1, 1}}, 4},
      {"tracks", TKelvoRect(1, 20, 8, 1), {TSubImage{1, 4, 8, 1, 4, 1}, TSubImage{1, 20, 8, 11, 10, 1}}, 1},
      {"binned and odd", TKelvoRect(1, 25, 8, 1),
       {TSubImage{1, 20, 8, 11, 2, 2}, TSubImage{1, 25, 5, 21, 2, 2}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeExportImage(c.rect, c.subs, 3);
    // Set before saving, since the pattern belongs to what is written and BlockValues reads it
    // again when the pixels are compared.
    image->SetReadPattern(c.readPattern);
    // Times of 107, 207 and 307 differ for each image, so images loaded in the wrong order would
    // be noticed.
    for (std::uint32_t k = 1; k <= 3; ++k) image->SetImageTime(k, 100 * k + 7);
    const std::string path = KelvoTest::UniquePath(std::string("rt_") + c.name + ".edf");
    // Save mode 0 puts the whole series into one file, which is why a single load must return all
    // three images.
    ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
    int result = 1;
    auto loaded = Load(path, result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSeriesLength(), 3);
    EXPECT_EQ(loaded->GetImageFormat().left, c.rect.left);
    EXPECT_EQ(loaded->GetImageFormat().top, c.rect.top);
    EXPECT_EQ(loaded->GetImageFormat().right, c.rect.right);
    EXPECT_EQ(loaded->GetImageFormat().bottom, c.rect.bottom);
    EXPECT_EQ(loaded->GetReadPattern(), c.readPattern);
    for (std::uint32_t k = 1; k <= 3; ++k) ExpectSamePixels(*image, k, *loaded, k);
  }
}

// Save mode 1 writes one file per image, named by PerImageFileName. Each file loads as a series of
// length 1, so image k of the original is compared with image 1 of the loaded one.
TEST(EdfReader, ModeOneFileGivesBackItsOneImage) {
  auto image = MakeExportImage(TKelvoRect(1, 4, 6, 1), {TSubImage{1, 2, 6, 1, 1, 1}, TSubImage{1, 4, 6, 3, 1, 2}}, 2);
  image->SetReadPattern(4);
  image->SetImageTime(1, 11);
  // Above 2147483647, so the time survives only if it is written and parsed as an unsigned number.
  image->SetImageTime(2, 4000000000u);
  const std::string path = KelvoTest::UniquePath("rt_mode1.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 1), 0);
  for (std::uint32_t k = 1; k <= 2; ++k) {
    int result = 1;
    auto loaded = Load(TEDFFileManager::PerImageFileName(path, static_cast<int>(k)), result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSeriesLength(), 1);
    ExpectSamePixels(*image, k, *loaded, 1);
  }
}

// Every field an EDF header carries, each set to a value of its own.
void SetEveryHeaderField(TNimboImage& x) {
  x.SetType(7);
  x.SetActive(1);
  x.SetVersion(5);
  x.SetTime(1700000000);
  x.SetMilliseconds(123);
  x.SetTemperature(-60.5f);
  x.SetHead(3);
  x.SetStoreType(200);
  x.SetDataType(17);
  x.SetMode(6);
  x.SetTriggerSource(9);
  x.SetTriggerLevel(2.5f);
  x.SetExposureTime(0.25f);
  x.SetDelay(0.125f);
  x.SetIntegrationCycleTime(1.75f);
  x.SetNoIntegrations(12);
  x.SetSync(4);
  x.SetKineticCycleTime(0.5f);
  x.SetPixelReadoutTime(1.5e-7f);
  // A negative value, like the row offset below, shows that the sign survives the text form.
  x.SetNoPoints(-7);
  x.SetFastTrackHeight(11);
  x.SetGain(200);
  x.SetGateDelay(5.5f);
  x.SetGateWidth(6.5f);
  x.SetGateStep(7.5f);
  x.SetTrackHeight(13);
  x.SetReadPattern(3);
  x.SetShutterDelay(14);
  x.SetCentreRow(15);
  x.SetRowOffset(-16);
  x.SetOperation(17);
  x.SetFlipX(2);
  x.SetFlipY(1);
  x.SetClock(19);
  x.SetAClock(20);
  x.SetMCP(21);
  x.SetInsertionDelay(22);
  x.SetIOC(23);
  x.SetFreq(24.25f);
  x.SetVertClockAmp(25);
  x.SetVShiftSpeed(3.3e-6f);
  x.SetOutputAmp(26);
  x.SetPreAmpGain(2.0f);
  x.SetSerial(28);
  x.SetNumPulses(29);
  x.SetFrameTransferAcqMode(30);
  x.SetHeadModel("DU897 BV");
  x.SetFilename("/data/run 1.kmf");
  // The semicolon inside the text matters because header values end with one: a loader that
  // stopped at the first would return just "first".
  x.GetUserText().SetText("first; second", 13);
  x.SetSWVersionEx(4, 26, 0, 0);
  x.SetUnstabilizedTemperature(-12.75f);
  x.SetElectronicShutteringMode(31);
  x.SetPreAmpGainText("Gain 2");
  x.SetPIVEnable(1);
  x.SetExtendedDynamicRange(33);
  x.SetDataStartOffset(4096);
  x.SetImageTime(1, 107);

  x.SetXType(2, nullptr);
  x.SetXUnit(1);
  x.SetYType(4, nullptr);
  x.SetYUnit(5);
  x.SetZType(3, nullptr);
  // The constants differ from one another, so swapped coefficients would be noticed; 0.001 has no
  // exact binary form and also tests how many digits are written.
  x.SetXCalConstants(100.0, 0.5, 0.001, -2.0);
  x.SetYCalConstants(1.5f, 2.5f, 3.5f, 4.5f);
  x.SetZCalConstants(5.5f, 6.5f, -7.5f, 8.5f);
  x.SetRayleighWavelength(532.0f);
  x.SetPixelLength(16.0f);
  x.SetPixelHeight(17.0f);

  TShutter& s = x.GetShutter();
  s.SetType(3);
  s.SetMode(2);
  s.SetCustomBgMode(5);
  s.SetCustomMode(6);
  s.SetClosingTime(10.0f);
  s.SetOpeningTime(11.5f);

  // The reference points into the image, so these assignments change its header directly.
  TCorvellaSave& c = x.GetCorvellaSave();
  c.IsActive = 1;
  c.WavePresent = 2;
  c.Wave = 500.5f;
  c.GratPresent = 3;
  c.GratIndex = 4;
  c.GratLines = 600.0f;
  std::snprintf(c.GratBlaze, sizeof c.GratBlaze, "500nm");
  // Slots 0 and 2 are filled with different values, so a slit stored under the wrong index shows
  // up.
  c.SlitPresent[0] = 10;
  c.SlitWidth[0] = 20.5f;
  c.FlipperPresent[0] = 40;
  c.FlipperPort[0] = 50;
  c.FilterPresent = 5;
  c.FilterIndex = 6;
  std::snprintf(c.FilterString, sizeof c.FilterString, "ND 1.0");
  c.AccessoryPresent = 7;
  for (int port = 0; port < 4; ++port) c.PortState[port] = 30 + port;
  c.SlitPresent[2] = 12;
  c.SlitWidth[2] = 12.5f;
  std::snprintf(c.Serial, sizeof c.Serial, "SR-0123");

  TSpectrographSave& sp = x.GetSpectrographSave();
  sp.DirectIrisPresent = 1;
  sp.DirectIrisPosition = 2;
  sp.SideIrisPresent = 3;
  sp.SideIrisPosition = 40;

  TICCDSave& i = x.GetICCDSave();
  i.USBGatrix = 1;
  i.GateMode = 2;
  i.MCPGain = 4000000000u;
  i.InsertionDelay = 3;
  i.Tessaline = 4;
  i.GateDelay = 1000000;
  // Too large for a signed 64-bit integer and not representable exactly as a double, so the value
  // comes back only through an unsigned 64-bit path.
  i.GateWidth = 0xFFFFFFFFFFFFFFF0ULL;
  i.IOC = 5;
  i.IOCPulses = 4100000000u;
  i.IOCPeriod = 123456789012ULL;
  for (int k = 0; k < TICCDSave::cmOutputs; ++k) {
    i.OutEnabled[k] = 60 + k;
    i.OutPolarity[k] = 70 + k;
    // Gives 4999999998, 4999999999 and 5000000000 for the first three outputs, all beyond 32 bits
    // and one apart, so truncated or exchanged entries are caught.
    i.OutDelay[k] = 5000000000ULL - 2 + static_cast<std::uint64_t>(k);
    i.OutWidth[k] = 90000000000ULL + static_cast<std::uint64_t>(k);
  }
  i.DelayStepMode = 8;
  i.DelayStepCoeff1 = 2.5;
  i.DelayStepCoeff2 = -3.25;
  i.WidthStepMode = 9;
  i.WidthStepCoeff1 = 1.125;
  i.WidthStepCoeff2 = 0.0625;
}

// Everything of an image's header that an EDF file can carry, line by line:
// the header and calibration records exactly (floats to the last bit; the
// user text without its padding), and the fields kept beside them.
std::vector<std::string> HeaderFields(TNimboImage& x) {
  std::ostringstream out;
  // Nine significant digits are enough to tell any two different 32-bit floats apart, so equal
  // text means equal values.
  out.precision(9);
  // The casts select the stream operator of each base record, so header and calibration data are
  // printed in turn.
  out << static_cast<TNimboImageData&>(x) << static_cast<TCalibImageData&>(x);
  out << "PreAmpGainText " << x.GetPreAmpGainText() << "\nPIVEnable " << x.GetPIVEnable()
      << "\nExtendedDynamicRange " << x.GetExtendedDynamicRange() << "\nDataStartOffset " << x.GetDataStartOffset()
      << "\nImageTime " << x.GetImageTime(1) << "\n";
  std::string text = out.str();
  // Zero bytes printed with the padded text would make two equal texts differ, so they go before
  // the split into lines.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  std::istringstream lines(text);
  std::vector<std::string> fields;
  for (std::string line; std::getline(lines, line);) fields.push_back(line);
  return fields;
}

// The "key = value" lines of the file's first header block by key; a key
// written twice is listed under "twice".
std::map<std::string, std::string> KeyLines(const std::string& path, std::vector<std::string>& twice) {
  const std::vector<unsigned char> raw = KelvoTest::ReadBytes(path);
  const std::string bytes(raw.begin(), raw.end());
  // Stops at the first closing brace that stands on its own line, so pixel data and later blocks
  // are not searched for keys. If there is none, the whole file is taken.
  std::istringstream header(bytes.substr(0, bytes.find("\n}\n")));
  std::map<std::string, std::string> lines;
  for (std::string line; std::getline(header, line);) {
    // Lines with no equals sign after a space, such as a lone brace, are not keys. The second
    // search also accepts a line that ends right after the sign because its value is empty.
    if (line.find(" = ") == std::string::npos && line.find(" =") == std::string::npos) continue;
    const std::string key = line.substr(0, line.find(' '));
    // The whole line is stored, so later comparisons cover the formatting as well as the value.
    // emplace keeps the first line for a key and reports a repeat, which goes into the caller's
    // list.
    if (!lines.emplace(key, line).second) twice.push_back(key);
  }
  return lines;
}

// The writer and the loader share the keys: each key the writer emits, the
// loader takes back into the field it came from. Every field is set apart
// from its default, so a key the loader skips shows as a line that changes
// when the loaded image is written again, and a key the writer skips as a
// field that comes back with its default.
TEST(EdfReader, EveryHeaderKeyComesBackIntoItsField) {
  auto image = MakeFullImage(8, 4, 1);
  SetEveryHeaderField(*image);
  const std::string path = KelvoTest::UniquePath("rt_header.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
  int result = 1;
  auto loaded = Load(path, result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(loaded, nullptr);
  // Both images are turned into lines by the same function, so the first check needs no list of
  // fields: any difference appears as one numbered line.
  const std::vector<std::string> want = HeaderFields(*image);
  const std::vector<std::string> got = HeaderFields(*loaded);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t n = 0; n < want.size(); ++n) EXPECT_EQ(got[n], want[n]) << "record line " << n;

  // These checks go through the getters, so they do not depend on which fields the stream
  // operators print.
  TNimboImage& y = *loaded;
  EXPECT_EQ(y.GetDataStartOffset(), 4096);
  EXPECT_EQ(y.GetTime(), 1700000000);
  EXPECT_EQ(y.GetMilliseconds(), 123);
  EXPECT_EQ(y.GetTemperature(), -60.5f);
  EXPECT_EQ(y.GetHead(), 3);
  EXPECT_EQ(y.GetExposureTime(), 0.25f);
  EXPECT_EQ(y.GetKineticCycleTime(), 0.5f);
  EXPECT_EQ(y.GetNoIntegrations(), 12);
  EXPECT_EQ(y.GetGain(), 200);
  EXPECT_EQ(y.GetFlipY(), 1);
  EXPECT_NEAR(y.GetVShiftSpeed(), 3.3e-6f, 1e-9f);
  EXPECT_EQ(y.GetPreAmpGain(), 2.0f);
  char text[TNimboImageData::cmTextLength];
  y.GetHeadModel(text);
  EXPECT_STREQ(text, "DU897 BV");
  y.GetFilename(text);
  EXPECT_STREQ(text, "/data/run 1.kmf");
  EXPECT_STREQ(y.GetPreAmpGainText(), "Gain 2");
  EXPECT_STREQ(y.GetUserText().GetBuffer(), "first; second");
  unsigned int version[4];
  y.GetSWVersionEx(version);
  EXPECT_EQ(version[0], 4u);
  EXPECT_EQ(version[1], 26u);
  EXPECT_EQ(y.GetPIVEnable(), 1);
  EXPECT_EQ(y.GetXType(), 2);
  EXPECT_EQ(y.GetXUnit(), 1);
  EXPECT_DOUBLE_EQ(y.GetXCalConstant(1), 0.5);
  EXPECT_DOUBLE_EQ(y.GetXCalConstant(2), 0.001);
  EXPECT_EQ(y.GetRayleighWavelength(), 532.0f);
  EXPECT_EQ(y.GetPixelLength(), 16.0f);
  EXPECT_EQ(y.GetShutter().GetMode(), 2);
  EXPECT_EQ(y.GetShutter().GetClosingTime(), 10.0f);
  EXPECT_EQ(y.GetCorvellaSave().Wave, 500.5f);
  EXPECT_STREQ(y.GetCorvellaSave().GratBlaze, "500nm");
  EXPECT_STREQ(y.GetCorvellaSave().Serial, "SR-0123");
  EXPECT_EQ(y.GetCorvellaSave().SlitWidth[2], 12.5f);
  EXPECT_EQ(y.GetCorvellaSave().PortState[3], 33);
  EXPECT_EQ(y.GetSpectrographSave().SideIrisPosition, 40);
  EXPECT_EQ(y.GetICCDSave().GateDelay, 1000000u);
  EXPECT_EQ(y.GetICCDSave().GateWidth, 0xFFFFFFFFFFFFFFF0ULL);
  EXPECT_EQ(y.GetICCDSave().MCPGain, 4000000000u);
  // Index 2 was set to 5000000000 - 2 + 2.
  EXPECT_EQ(y.GetICCDSave().OutDelay[2], 5000000000ULL);
  EXPECT_EQ(y.GetICCDSave().DelayStepCoeff1, 2.5);

  // Saving the loaded image again shows what the loader kept: a key it ignored falls back to its
  // default in this second file.
  const std::string again = KelvoTest::UniquePath("rt_header_again.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(loaded.get(), again.c_str(), 0), 0);
  // An untouched image of the same size supplies the default line of each key, which the loop
  // below uses to prove that the test values really differ.
  auto plain = MakeFullImage(8, 4, 1);
  const std::string plainPath = KelvoTest::UniquePath("rt_header_plain.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(plain.get(), plainPath.c_str(), 0), 0);
  // One list is passed to all three calls and collects repeated keys from each file.
  std::vector<std::string> twice;
  const auto written = KeyLines(path, twice);
  const auto rewritten = KeyLines(again, twice);
  const auto defaults = KeyLines(plainPath, twice);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(twice.empty()) << "written twice: " << twice.front();
  // The block's own keys: its format, place, size and geometry, which come
  // back through the geometry the other tests check, and the wall clock.
  const std::set<std::string> blockKeys = {
      "HeaderID",    "VersionNumber", "ByteOrder",    "DataType",        "Dim_1",            "Dim_2",
      "Size",        "Compression",   "Date",         "Time",            "ImageType",        "Image",
      "DetectorName", "EDFSaveMode",  "ProposalNumber", "ImageFormat",   "NumberImages",     "NumberSubImages",
      "ImageTotalLength", "ImageLength", "SubImageFormat", "VerticalBinning", "HorizontalBinning"};
  for (const auto& [key, line] : written) {
    if (blockKeys.count(key) != 0) continue;
    // A value equal to its default would let the comparison below pass even if the loader ignored
    // the key. A key that the plain file lacks compares as an empty string and therefore counts as
    // different.
    EXPECT_NE(defaults.count(key) != 0 ? defaults.at(key) : "", line)
        << key << " keeps its default here: give its field a value of its own";
    // A key absent from the second file is replaced by a marker text, so it fails here with its
    // name instead of throwing from at().
    EXPECT_EQ(rewritten.count(key) != 0 ? rewritten.at(key) : "<missing>", line) << key << " is not read back";
  }
}

// The image is given 1000 characters, and exactly the first 240 must come back; the excess is cut
// without making the save or the load fail.
TEST(EdfReader, UserTextKeepsAtMost240Characters) {
  auto image = MakeFullImage(4, 4, 1);
  const std::string longText(1000, 'u');
  image->GetUserText().SetText(longText.c_str(), static_cast<unsigned int>(longText.size()));
  const std::string path = KelvoTest::UniquePath("rt_usertext.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
  int result = 1;
  auto loaded = Load(path, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(std::string(loaded->GetUserText().GetBuffer()), longText.substr(0, 240));
}

// Damaged copies of a good two-image file of one 4 x 3 sub-image (Size 48).
TEST(EdfReader, DamagedFilesFailWithNothingBuilt) {
  auto image = MakeExportImage(TKelvoRect(1, 3, 4, 1), {TSubImage{1, 3, 4, 1, 1, 1}}, 2);
  image->SetReadPattern(4);
  const std::string good = KelvoTest::UniquePath("good.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), good.c_str(), 0), 0);
  const std::vector<unsigned char> raw = KelvoTest::ReadBytes(good);
  const std::string bytes(raw.begin(), raw.end());

  // One text replacement. The occurrence number lets a case damage only the second image's header,
  // or with 0 change all blocks alike so that they still agree with each other.
  struct Edit {
    std::string from;
    std::string to;
    int occurrence;  // 1-based; 0 replaces every one
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    // Applied after the edits; 0 leaves the length alone.
    long cut;  // keep this many bytes (negative: drop that many from the end)
    int result;
  };
  // These strings must match the writer's padding to the character, or the search in the loop
  // below finds nothing.
  const std::string size = "Size                      = 48 ;";
  const std::string format = "SubImageFormat            = 1 3 4 1;";
  const std::string images = "NumberImages              = 2 ;";
  const std::string subs = "NumberSubImages           = 1 ;";
  // Code -2 is expected where Size is missing or does not fit the block, and -3 for structural
  // damage and short data. In the tall case all blocks claim 60000 rows but a Size of 16, one row
  // of four 4-byte values, so the contradiction lies within each block and not between them. The
  // widest extents give 2147483647 + 2147483648 + 1 = 4294967296 columns, which 32-bit arithmetic
  // would wrap to 0.
  const Case cases[] = {
      {"header cut short", {}, 600, -3},
      {"data cut short", {}, -5, -3},
      {"second image missing", {}, static_cast<long>(bytes.size() / 2), -3},
      {"no closing brace", {{"\n}\n", "\n]\n", 1}}, 0, -3},
      {"missing Size", {{"\nSize ", "\nSizz ", 1}}, 0, -2},
      {"missing Size in second image", {{"\nSize ", "\nSizz ", 2}}, 0, -2},
      {"Size not matching the block", {{size, "Size                      = 44 ;", 1}}, 0, -2},
      {"Size beyond the file", {{size, "Size                      = 4800000000000 ;", 1}}, 0, -2},
      {"Size negative", {{size, "Size                      = -48 ;", 1}}, 0, -2},
      {"Size changes in second image", {{size, "Size                      = 12 ;", 2}}, 0, -2},
      {"tall sub-image behind a one-row Size",
       {{format, "SubImageFormat            = 1 60000 4 1;", 0}, {size, "Size                      = 16 ;", 0}}, 0,
       -2},
      {"huge image count", {{images, "NumberImages              = 2000000000 ;", 1}}, 0, -3},
      {"image count past 64 bits", {{images, "NumberImages              = 99999999999999999999 ;", 1}}, 0, -3},
      {"more images than blocks", {{images, "NumberImages              = 3 ;", 1}}, 0, -3},
      {"huge sub-image count", {{subs, "NumberSubImages           = 1000000 ;", 1}}, 0, -3},
      {"more sub-images than blocks", {{subs, "NumberSubImages           = 3 ;", 1}}, 0, -3},
      {"no sub-images", {{subs, "NumberSubImages           = 0 ;", 1}}, 0, -3},
      {"count not a number", {{images, "NumberImages              = two ;", 1}}, 0, -3},
      {"missing save mode", {{"\nEDFSaveMode ", "\nEDFSaveMod_ ", 1}}, 0, -3},
      {"unknown save mode", {{"EDFSaveMode               = 0 ;", "EDFSaveMode               = 2 ;", 1}}, 0, -3},
      {"missing image format", {{"\nImageFormat ", "\nImageFormaX ", 1}}, 0, -3},
      {"missing sub-image format", {{"\nSubImageFormat ", "\nSubImageFormaX ", 1}}, 0, -3},
      {"missing binning", {{"\nHorizontalBinning ", "\nHorizontalBinnin_ ", 1}}, 0, -3},
      {"binning zero", {{"VerticalBinning           = 1 ;", "VerticalBinning           = 0 ;", 1}}, 0, -3},
      {"extents past 32 bits",
       {{format, "SubImageFormat            = -2147483648 2147483647 2147483647 -2147483648;", 1}}, 0, -3},
      {"more pixels than the image model counts",
       {{format, "SubImageFormat            = 1 100000 100000 1;", 1}}, 0, -3},
      {"sub-image changes in second image", {{format, "SubImageFormat            = 1 3 4 2;", 2}}, 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the good bytes, so damage does not add up from case to
    // case.
    std::string damaged = bytes;
    for (const Edit& e : c.edits) {
      std::size_t at = 0;
      int seen = 0;
      bool done = false;
      while ((at = damaged.find(e.from, at)) != std::string::npos) {
        // The count advances only for numbered edits, because a 0 ends the test before the
        // increment.
        if (e.occurrence == 0 || ++seen == e.occurrence) {
          damaged.replace(at, e.from.size(), e.to);
          done = true;
          if (e.occurrence != 0) break;
        }
        // After a replacement the search resumes behind the new text, so inserted text is not
        // matched again; after a skipped match it resumes behind the old text.
        at += e.occurrence == 0 ? e.to.size() : e.from.size();
      }
      // Without this check, an edit that matched nothing would leave the file undamaged and the
      // case would test something other than its name says.
      ASSERT_TRUE(done) << e.from;
    }
    if (c.cut > 0) damaged.resize(static_cast<std::size_t>(c.cut));
    if (c.cut < 0) damaged.resize(damaged.size() - static_cast<std::size_t>(-c.cut));
    const std::string path = KelvoTest::UniquePath("damaged.edf");
    WriteWholeFile(path, damaged);
    // The pointer starts out non-null, so finding null afterwards shows that the loader cleared it
    // and did not merely leave it untouched.
    TNimboImage placeholder;
    TNimboImage* loaded = &placeholder;
    EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, path.c_str()), c.result);
    EXPECT_EQ(loaded, nullptr);
  }
}

TEST(EdfReader, UnreadableInputs) {
  const std::string endless = KelvoTest::UniquePath("endless.edf");
  // An opening brace followed by 307200 characters with no closing one, so the header never ends.
  WriteWholeFile(endless, "{\n" + std::string(300 * 1024, 'a'));
  const std::string text = KelvoTest::UniquePath("text.edf");
  WriteWholeFile(text, "hello\n");
  const std::string empty = KelvoTest::UniquePath("empty.edf");
  WriteWholeFile(empty, "");
  const std::string dir = KelvoTest::UniquePath("edf.dir");
  // A path that exists but is no regular file; it must give the same -1 as an absent file.
  mkdir(dir.c_str(), 0755);
  TNimboImage* loaded = nullptr;
  // Code -3 means that the file was read but is not a usable EDF file, and -1 that no file could
  // be read at all, which includes a null path.
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, endless.c_str()), -3);
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, text.c_str()), -3);
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, empty.c_str()), -3);
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, KelvoTest::UniquePath("absent.edf").c_str()), -1);
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, dir.c_str()), -1);
  EXPECT_EQ(TEDFFileManager::LoadEDF(&loaded, nullptr), -1);
  EXPECT_EQ(loaded, nullptr);
  // A null output pointer is answered with -3 and must not be dereferenced, even though the path
  // names an existing file.
  EXPECT_EQ(TEDFFileManager::LoadEDF(nullptr, text.c_str()), -3);
}

}  // namespace
