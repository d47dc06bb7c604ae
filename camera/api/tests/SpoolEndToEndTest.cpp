// Spooling end to end through libkelvo.so: a series acquired on a camera
// brought up with Initialize is spooled to files by each file method, and
// each file is opened by a reader of its own (astropy, tifffile, numpy, the
// KMF reader library), its pixels compared with the simulator's frames; and
// what each method records shows in the names, sizes, folder metadata and
// FITS pixel types of the files it writes.
#include "LoadedAcquisitionFixture.h"
#include "ktkmfio.h"

namespace {

constexpr unsigned kSpooledSeries = 5;

// A spool method, the reader of its files and what the reader is told.
struct TSpoolMethod {
  const char* what;
  int method;
  enum { kFits, kKmf, kTiff, kImageFiles, kFolders } reader;
  const char* type;  // FITS: the pixel type; numpy's type of a stored pixel
};

class SpoolEndToEndTest : public LoadedAcquisitionTest, public ::testing::WithParamInterface<TSpoolMethod> {};

TEST_P(SpoolEndToEndTest, ASpooledSeriesOpensInItsReaderWithTheCamerasFrames) {
  const TSpoolMethod& m = GetParam();
  BringUp();
  SetSeries(kSpooledSeries);
  std::string stem = File("spool");
  ASSERT_EQ(call.SetSpool(1, m.method, &stem[0], 0), STATUS_SUCCESS);
  Acquire(kSpooledSeries);
  const std::vector<int32_t> frames = Frames(layout, kSpooledSeries);
  const std::string counts = CountsFile(frames);
  const std::string images = std::to_string(kSpooledSeries);
  const std::string shape = images + "," + std::to_string(kRows) + "," + std::to_string(kColumns);
  switch (m.reader) {
    case TSpoolMethod::kFits:
      EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "fits " + stem + ".fits " + counts + " " + shape + " " + m.type), 0);
      break;
    case TSpoolMethod::kTiff:
      EXPECT_EQ(Peer(SPOOLED_FILES_CHECK, "tiff " + stem + ".tif " + counts + " " + shape), 0);
      break;
    case TSpoolMethod::kImageFiles:
      EXPECT_EQ(Peer(SPOOLED_FILES_CHECK, "dat " + stem + " " + counts + " " + m.type + " " + images), 0);
      break;
    case TSpoolMethod::kFolders:
      EXPECT_EQ(Peer(SPOOLED_FILES_CHECK, "folders " + stem + " " + counts + " " + m.type + " " + images), 0);
      break;
    case TSpoolMethod::kKmf: {
      ASSERT_EQ(KTKMF_ReadFromFile((stem + ".kmf").c_str()), KTKMF_SUCCESS);
      std::vector<float> kmf(frames.size());
      ASSERT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, kmf.data(), static_cast<unsigned int>(kmf.size())), KTKMF_SUCCESS);
      KTKMF_CloseFile();
      for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(kmf[i], static_cast<float>(frames[i])) << i;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SpoolEndToEndTest,
    ::testing::Values(TSpoolMethod{"image_files_32", 0, TSpoolMethod::kImageFiles, "int32"},
                      TSpoolMethod{"image_files", 1, TSpoolMethod::kImageFiles, "int32"},
                      TSpoolMethod{"image_files_16", 2, TSpoolMethod::kImageFiles, "uint16"},
                      TSpoolMethod{"folders", 3, TSpoolMethod::kFolders, "int32"},
                      TSpoolMethod{"fits", 5, TSpoolMethod::kFits, "0"},
                      TSpoolMethod{"kmf", 6, TSpoolMethod::kKmf, ""},
                      TSpoolMethod{"tiff", 7, TSpoolMethod::kTiff, ""},
                      TSpoolMethod{"fits_unsigned_32", 9, TSpoolMethod::kFits, "1"},
                      TSpoolMethod{"fits_signed_16", 10, TSpoolMethod::kFits, "2"},
                      TSpoolMethod{"fits_signed_32", 11, TSpoolMethod::kFits, "3"}),
    [](const ::testing::TestParamInfo<TSpoolMethod>& info) { return std::string(info.param.what); });

class RamDiskSpoolTest : public LoadedAcquisitionTest {};

// Method 4 holds the series in memory: retrieval delivers it, no file is
// written under the stem.
TEST_F(RamDiskSpoolTest, TheSeriesIsHeldInMemory) {
  BringUp();
  SetSeries(kSpooledSeries);
  std::string stem = File("spool");
  ASSERT_EQ(call.SetSpool(1, 4, &stem[0], 0), STATUS_SUCCESS);
  Acquire(kSpooledSeries);
  std::vector<int32_t> all(kSpooledSeries * kPixels);
  ASSERT_EQ(call.GetAcquiredData(all.data(), kSpooledSeries * kPixels), STATUS_SUCCESS);
  EXPECT_EQ(all, Frames(layout, kSpooledSeries));
  EXPECT_TRUE(std::filesystem::is_empty(files));
}

class SpoolMethodFilesTest : public LoadedAcquisitionTest {
 protected:
  // The value of a key line ("KEY = value") in a text, "" without one.
  static std::string Value(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = text.find_first_not_of(" =", at + key.size());
    const std::size_t end = text.find_first_of(" /\n", start);
    return text.substr(start, end - start);
  }
};

// Each method spools the next series after it was chosen, under the stem:
// numbered image files, a folder of multi-image files with its metadata
// (ten files a directory, compressed for method 8), nothing on disk for the
// memory method, or a FITS file of the pixel type the method names. Method
// 2's numbered files hold 16-bit pixels, method 0's 32-bit ones.
TEST_F(SpoolMethodFilesTest, EachMethodWritesItsOwnFilesUnderTheStem) {
  BringUp();
  SetSeries(3);
  const std::vector<std::string> numbered = {"0000000000.dat", "0000000001.dat", "0000000002.dat"};
  const std::vector<std::string> folder = {"/Header.dat", "/SpoolDirectory0/SpoolData0.dat",
                                           "/SpoolDirectory0/SpoolData1.dat", "/acquisitionmetadata.ini"};
  struct Case {
    int method;
    std::vector<std::string> files;
    const char* compression;  // the folder's metadata, "" for no folder
    const char* bitpix;       // the FITS pixel type, "" for no FITS file
    const char* bzero;
    std::uintmax_t imageBytes;  // a numbered file's size, 0 for none
  };
  const Case cases[] = {{0, numbered, "", "", "", kPixels * 4},    {2, numbered, "", "", "", kPixels * 2},
                        {3, folder, "false", "", "", 0},           {4, {}, "", "", "", 0},
                        {8, folder, "true", "", "", 0},            {9, {".fits"}, "", "32", "2147483648", 0},
                        {12, {".fits"}, "", "-32", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string stem = File("method" + std::to_string(c.method));
    ASSERT_EQ(call.SetSpool(1, c.method, &stem[0], 0), STATUS_SUCCESS);
    Acquire(3);
    EXPECT_EQ(SpooledUnder(stem), c.files);
    if (c.imageBytes != 0) {
      EXPECT_EQ(std::filesystem::file_size(stem + numbered[0]), c.imageBytes);
    }
    if (*c.compression != '\0') {
      const std::string metadata = KelvoTest::ReadFile(stem + "/acquisitionmetadata.ini");
      EXPECT_EQ(Value(metadata, "ImageCompression"), c.compression);
      EXPECT_EQ(Value(metadata, "FilesPerDir"), "10");
    }
    if (*c.bitpix != '\0') {
      const std::string header = KelvoTest::ReadFile(stem + ".fits").substr(0, 2880);
      EXPECT_EQ(Value(header, "BITPIX"), c.bitpix);
      EXPECT_EQ(Value(header, "BZERO"), c.bzero);
    }
  }
}

}  // namespace
