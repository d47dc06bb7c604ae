/*
 * Saves images with known pixels as EDF files and parses the bytes again with a small reader of
 * its own. Blocks cuts a file into headers and data offsets, Key takes one value out of a header
 * and FloatAt one pixel, which the tests compare with ExportPattern. The padding and naming cases
 * call their helper directly; the others go through SaveEDF, whose last argument selects one file
 * for the whole series (0) or one file for each image (1).
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "TEDFFileManager.h"

namespace {

// One header block of an EDF file: its text and where its data start.
struct EdfBlock {
  std::string header;
  // Counted from the start of the file, not of the block, so that FloatAt can use it as it is.
  std::size_t dataStart = 0;
};

// Splits the file at each "{" ... "\n}\n" header; data follow the header.
std::vector<EdfBlock> Blocks(const std::vector<unsigned char>& bytes) {
  std::vector<EdfBlock> blocks;
  std::size_t at = 0;
  // A file that does not open with a brace gives an empty list, and a header without its closing
  // line ends the scan, so callers check the block count before they index.
  while (at < bytes.size() && bytes[at] == '{') {
    // The search runs on a copy that begins at this block, so the offsets found in it are relative
    // and the block's own position is added back for dataStart.
    const std::string rest(bytes.begin() + static_cast<long>(at), bytes.end());
    const std::size_t close = rest.find("\n}\n");
    if (close == std::string::npos) break;
    EdfBlock block{rest.substr(0, close + 3), at + close + 3};
    // The newline in front and the space behind keep a longer key that contains this word from
    // matching.
    const std::size_t sizeAt = block.header.find("\nSize ");
    const long size = std::atol(block.header.c_str() + block.header.find('=', sizeAt) + 1);
    blocks.push_back(block);
    // The data are skipped by the length given in the header and not searched, so pixel bytes that
    // happen to look like a brace do not start a block.
    at = block.dataStart + static_cast<std::size_t>(size);
    // A newline may follow the data; it is stepped over only when present, because the next header
    // has to begin at its brace.
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return blocks;
}

// Takes the text between the equals sign and the next semicolon and drops trailing spaces. An
// absent key gives a marker text instead of a failure, which lets the tests assert absence too.
// The key is matched literally from the start of a line, so names with brackets such as
// ICCDddgOutDelay[2] work.
std::string Key(const std::string& header, const std::string& key) {
  const std::size_t at = header.find("\n" + key + " ");
  if (at == std::string::npos) return "<missing>";
  const std::size_t eq = header.find("= ", at);
  std::size_t end = header.find(';', eq);
  while (end > eq + 2 && header[end - 1] == ' ') --end;
  return header.substr(eq + 2, end - eq - 2);
}

// Copies the bytes because the offset need not be aligned for a float. The file is taken to be in
// the byte order of the host.
float FloatAt(const std::vector<unsigned char>& bytes, std::size_t at) {
  float f;
  std::memcpy(&f, &bytes[at], 4);
  return f;
}

TEST(EdfWriter, FullImageBlockHasTwoDimensionsAndItsPixels) {
  auto image = MakeFullImage(512, 512, 1);
  image->SetReadPattern(4);
  const std::string path = KelvoTest::UniquePath("full.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
  const auto bytes = KelvoTest::ReadBytes(path);
  const auto blocks = Blocks(bytes);
  ASSERT_EQ(blocks.size(), 1u);
  const std::string& h = blocks[0].header;
  EXPECT_EQ(Key(h, "Dim_1"), "512");
  EXPECT_EQ(Key(h, "Dim_2"), "512");
  EXPECT_EQ(Key(h, "Size"), "1048576");
  EXPECT_EQ(Key(h, "ImageType"), "RawData");
  EXPECT_EQ(Key(h, "HeaderID"), "EH:000001:000000:000000");
  EXPECT_EQ(Key(h, "DataType"), "Float");
  EXPECT_EQ(blocks[0].dataStart % 1024, 0u);
  EXPECT_EQ(h.substr(h.size() - 3), "\n}\n");
  // Header, 512 x 512 floats of 4 bytes each and one closing newline account for the whole file.
  ASSERT_EQ(bytes.size(), blocks[0].dataStart + 1048576 + 1);
  // The first two pixels, the last of the first row and the last of the image. For the last one
  // the pattern is (262143 * 37 + 1000) % 50000 = 291.
  for (std::uint32_t n : {0u, 1u, 511u, 262143u})
    EXPECT_EQ(FloatAt(bytes, blocks[0].dataStart + 4 * n), ExportPattern(n, 1)) << n;
}

TEST(EdfWriter, OneDimensionalBlocks) {
  struct Case {
    TKelvoRect rect;
    TSubImage sub;
    unsigned char readPattern;
    const char* dim1;
    const char* size;
  };
  // A single row, a single column and a taller area under read pattern 1 are each expected as one
  // line without a second dimension. The size is four bytes for each value of that line: 1024
  // gives 4096, 100 gives 400 and 16 gives 64.
  const Case cases[] = {
      {TKelvoRect(1, 1, 1024, 1), TSubImage{1, 1, 1024, 1, 1, 1}, 0, "1024", "4096"},   // spectrum
      {TKelvoRect(1, 100, 1, 1), TSubImage{1, 100, 1, 1, 1, 1}, 3, "100", "400"},       // one pixel wide
      {TKelvoRect(1, 8, 16, 1), TSubImage{1, 8, 16, 1, 1, 1}, 1, "16", "64"},           // not image mode
  };
  for (const Case& c : cases) {
    auto image = MakeExportImage(c.rect, {c.sub}, 1);
    image->SetReadPattern(c.readPattern);
    const std::string path = KelvoTest::UniquePath("line.edf");
    ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
    const auto blocks = Blocks(KelvoTest::ReadBytes(path));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(Key(blocks[0].header, "Dim_1"), c.dim1);
    EXPECT_EQ(Key(blocks[0].header, "Dim_2"), "<missing>");
    EXPECT_EQ(Key(blocks[0].header, "Size"), c.size);
    EXPECT_EQ(Key(blocks[0].header, "ImageType"), "<missing>");
  }
}

TEST(EdfWriter, PaddingClosesTheHeaderOnAPageBoundary) {
  struct Case {
    long position;
    long spaces;
  };
  // The closing newline, brace and newline must end on a multiple of 1024. From 1021 they just fit
  // with no space before them; from 1022 only two bytes are left on the page, so 1023 spaces carry
  // the end to 2048.
  for (const Case c : {Case{1022, 1023}, Case{1024, 1021}, Case{1021, 0}, Case{2047, 1022}, Case{100, 921}}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::string text(static_cast<std::size_t>(c.position), 'x');
    std::fputs(text.c_str(), f);
    ASSERT_TRUE(TEDFFileManager::PadHeader(f));
    const long end = std::ftell(f);
    EXPECT_EQ(end % 1024, 0) << c.position;
    EXPECT_EQ(end - c.position - 3, c.spaces) << c.position;
    std::fclose(f);
  }
}

TEST(EdfWriter, ModeZeroNumbersEveryBlockOfTheSeries) {
  // Three images of two sub-images make six blocks. The first sub-image stores 8 x 4 = 32 values,
  // the second 4 x 5 = 20 after binning.
  auto image = MakeExportImage(TKelvoRect(1, 20, 8, 1),
                               {TSubImage{1, 4, 8, 1, 1, 1}, TSubImage{1, 20, 8, 11, 2, 2}}, 3);
  image->SetReadPattern(4);
  // A line break separates the keys of a header, so the one in this text must not get there; it is
  // expected back as a space.
  image->GetUserText().SetText("two\nlines", 9);
  const std::string path = KelvoTest::UniquePath("series.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
  const auto bytes = KelvoTest::ReadBytes(path);
  const auto blocks = Blocks(bytes);
  ASSERT_EQ(blocks.size(), 6u);
  for (std::size_t b = 0; b < 6; ++b) {
    char id[32];
    // Block numbers run from 1 through the whole file, while the image number moves on every
    // second block: b = 3 is block 4 and belongs to image 2.
    std::snprintf(id, sizeof id, "EH:%06zu:000000:000000", b + 1);
    EXPECT_EQ(Key(blocks[b].header, "HeaderID"), id);
    EXPECT_EQ(Key(blocks[b].header, "Image"), std::to_string(b / 2 + 1));
    EXPECT_EQ(Key(blocks[b].header, "NumberImages"), "3");
    EXPECT_EQ(Key(blocks[b].header, "UserText"), "two lines");
  }
  // Second sub-image: 8 x 10 rows binned 2 x 2, stored after the first's 32.
  EXPECT_EQ(Key(blocks[3].header, "Dim_1"), "4");
  EXPECT_EQ(Key(blocks[3].header, "Dim_2"), "5");
  EXPECT_EQ(Key(blocks[3].header, "SubImageFormat"), "1 20 8 11");
  // Value 32 in the frame of image 2 is 32 * 37 + 2000 = 3184.
  EXPECT_EQ(FloatAt(bytes, blocks[3].dataStart), ExportPattern(32, 2));
  // Block index 2 is the first sub-image of the same image; four bytes in lies value 1, which is
  // 37 + 2000 = 2037.
  EXPECT_EQ(FloatAt(bytes, blocks[2].dataStart + 4), ExportPattern(1, 2));
}

TEST(EdfWriter, ModeOneWritesOneFilePerImage) {
  // Both sub-images are 4 x 2, so the second one starts at value 8 of the frame.
  auto image = MakeExportImage(TKelvoRect(1, 4, 4, 1), {TSubImage{1, 2, 4, 1, 1, 1}, TSubImage{1, 4, 4, 3, 1, 1}}, 3);
  image->SetReadPattern(4);
  const std::string path = KelvoTest::UniquePath("run.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 1), 0);
  for (int k = 1; k <= 3; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "run_%04d.edf", k);
    // Relies on UniquePath giving the same prefix to every name within a test, so that this name
    // meets the one the writer derives from run.edf.
    const auto bytes = KelvoTest::ReadBytes(KelvoTest::UniquePath(name));
    const auto blocks = Blocks(bytes);
    ASSERT_EQ(blocks.size(), 2u) << name;
    // Block numbers start at 1 again in each file, and NumberImages counts the images of the file,
    // not of the series.
    EXPECT_EQ(Key(blocks[0].header, "HeaderID"), "EH:000001:000000:000000");
    EXPECT_EQ(Key(blocks[1].header, "HeaderID"), "EH:000002:000000:000000");
    EXPECT_EQ(Key(blocks[1].header, "NumberImages"), "1");
    EXPECT_EQ(Key(blocks[1].header, "EDFSaveMode"), "1");
    // The pattern gives 296 + 1000 * k, so 1296, 2296 and 3296 show that each file holds its own
    // image.
    EXPECT_EQ(FloatAt(bytes, blocks[1].dataStart), ExportPattern(8, static_cast<std::uint32_t>(k)));
  }
  EXPECT_FALSE(KelvoTest::FileExists(KelvoTest::UniquePath("run_0004.edf")));
}

TEST(EdfWriter, PerImageNamesComeFromTheFileNameOnly) {
  EXPECT_EQ(TEDFFileManager::PerImageFileName("run.edf", 1), "run_0001.edf");
  EXPECT_EQ(TEDFFileManager::PerImageFileName("data", 12), "data_0012.edf");
  // The dot in a.b belongs to a directory, so this name counts as having no extension and gets the
  // default one. In the next case only the last dot of the file name starts the extension.
  EXPECT_EQ(TEDFFileManager::PerImageFileName("/runs/a.b/data", 1), "/runs/a.b/data_0001.edf");
  EXPECT_EQ(TEDFFileManager::PerImageFileName("/runs/a.b/x.y.edf", 2), "/runs/a.b/x.y_0002.edf");
}

TEST(EdfWriter, ModeOneWritesIntoADirectoryWhoseNameHasADot) {
  const std::string dir = KelvoTest::UniquePath("dir.d");
  mkdir(dir.c_str(), 0755);
  auto image = MakeFullImage(4, 4, 2);
  // A cut at the last dot of the whole path would split the directory name here and miss the
  // directory made above.
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), (dir + "/data").c_str(), 1), 0);
  EXPECT_TRUE(KelvoTest::FileExists(dir + "/data_0001.edf"));
  EXPECT_TRUE(KelvoTest::FileExists(dir + "/data_0002.edf"));
}

TEST(EdfWriter, FailuresAreReported) {
  auto image = MakeFullImage(64, 64, 2);
  // The parent directories do not exist, so the file cannot be created in either mode.
  const std::string missing = KelvoTest::UniquePath("no/such/dir/x.edf");
  EXPECT_EQ(TEDFFileManager::SaveEDF(image.get(), missing.c_str(), 0), -1);
  EXPECT_EQ(TEDFFileManager::SaveEDF(image.get(), missing.c_str(), 1), -1);
  // A full device takes the header into its buffer but not the data.
  if (KelvoTest::FileExists("/dev/full")) {
    EXPECT_EQ(TEDFFileManager::SaveEDF(image.get(), "/dev/full", 0), -1);
  }
  EXPECT_EQ(TEDFFileManager::SaveEDF(nullptr, KelvoTest::UniquePath("null.edf").c_str(), 0), -1);
  // A header-only image has no pixels to give.
  TNimboImage empty(TKelvoRect(1, 4, 4, 1), 1, std::vector<TSubImage>{TSubImage{1, 4, 4, 1, 1, 1}}.data(), 1,
                    false, false, DataStore::PixelFloat);
  // The image was built with false where MakeExportImage passes true, and nothing was written into
  // it.
  EXPECT_EQ(TEDFFileManager::SaveEDF(&empty, KelvoTest::UniquePath("empty.edf").c_str(), 0), -1);
}

TEST(EdfWriter, HeaderCarriesTheRecordsUnderTheCLocale) {
  auto image = MakeFullImage(8, 8, 1);
  image->SetExposureTime(0.25f);
  image->SetSWVersionEx(4, 26, 0, 0);
  image->SetHeadModel("DU897");
  image->SetPreAmpGainText("Gain 2");
  image->GetICCDSave().GateDelay = 1000000;
  // Larger than 4294967295, so it comes out whole only when formatted in 64 bits.
  image->GetICCDSave().OutDelay[2] = 5000000000ULL;
  image->GetCorvellaSave().SlitWidth[2] = 12.5f;
  // Where this locale is installed the decimal separator is a comma, and a writer that followed it
  // would give 0,250000 instead of the 0.250000 expected below.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const std::string path = KelvoTest::UniquePath("keys.edf");
  ASSERT_EQ(TEDFFileManager::SaveEDF(image.get(), path.c_str(), 0), 0);
  // The locale belongs to the whole process, so it is set back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  const auto blocks = Blocks(KelvoTest::ReadBytes(path));
  ASSERT_EQ(blocks.size(), 1u);
  const std::string& h = blocks[0].header;
  EXPECT_EQ(Key(h, "ExposureTime"), "0.250000");
  EXPECT_EQ(Key(h, "SWVersion"), "4.26.0.0");
  EXPECT_EQ(Key(h, "HeadModel"), "DU897");
  EXPECT_EQ(Key(h, "PreAmpGainText"), "Gain 2");
  EXPECT_EQ(Key(h, "ICCDgateDelay"), "1000000");
  EXPECT_EQ(Key(h, "ICCDddgOutDelay[2]"), "5000000000");
  EXPECT_EQ(Key(h, "CorvellaOutputSlitWidth"), "12.500000");
  EXPECT_EQ(Key(h, "HeaderLength"), "0");
  // A blank line sets off a section of the header, both before a key and before a title line that
  // starts with a semicolon.
  EXPECT_NE(h.find("\n\nHeaderLength"), std::string::npos);
  EXPECT_NE(h.find("\n\n;Informations on Image and Camera\n"), std::string::npos);
}

}  // namespace
