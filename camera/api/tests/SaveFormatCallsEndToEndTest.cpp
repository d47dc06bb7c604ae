// The FITS, EDF and TIFF saves end to end through libkelvo.so, on series the
// simulated camera sends with counts each case chooses: the files read back
// by astropy, fabio, tifffile, tiffinfo and numpy, the refusals in each
// call's order, and two TIFF saves on two threads. The saves of a read that
// fails and of a file that cannot be finished are in SavesEndToEndTest.cpp
// and SaveFailuresEndToEndTest.cpp.
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadedSaveFixture.h"

namespace {

class SaveFormatCallsEndToEndTest : public LoadedSaveTest {
 protected:
  unsigned int Fits(const std::string& path, int type) {
    std::string p = path;
    return call.SaveAsFITS(&p[0], type);
  }
  unsigned int Edf(const std::string& path, int mode) {
    std::string p = path;
    return call.SaveAsEDF(&p[0], mode);
  }
  unsigned int Tiff(const std::string& path, int position, int type, int mode, const char* palette = "") {
    std::string p = path, c = palette != nullptr ? palette : "";
    return call.SaveAsTiffEx(&p[0], palette != nullptr ? &c[0] : nullptr, position, type, mode);
  }
  int Check(const std::string& arguments) { return Peer(FORMAT_SAVES_CHECK, arguments); }
  // Whether the condition, a Python expression over the FITS file's primary
  // header h as astropy reads it, holds: 0 when it does.
  static int FitsHeader(const std::string& path, const std::string& condition) {
    return std::system((std::string(KELVO_PYTHON) +
                        " -c \"import sys; from astropy.io import fits; h = fits.getheader(sys.argv[1]); "
                        "sys.exit(0 if (" + condition + ") else 1)\" " + path)
                           .c_str());
  }
};

// 6 x 4 pixels in image mode, a row in full vertical binning; a series of ten,
// a single scan, and a run till abort stopped after three images.
TEST_F(SaveFormatCallsEndToEndTest, FitsAxesFollowReadModeAndSeries) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  struct Case {
    const char* name;
    int readMode, images, mode;
    const char* shape;  // as astropy gives it
    const char* keys;
  } const cases[] = {
      {"image_series.fits", 4, 10, 3, "10,4,6", "NAXIS=3 NAXIS3=10 NUMKIN=10"},
      {"fvb_series.fits", 0, 10, 3, "10,6", "NAXIS=2 NAXIS2=10"},
      {"fvb_single.fits", 0, 1, 1, "6", "NAXIS=1"},
      {"image_single.fits", 4, 1, 1, "4,6", "NAXIS=2"},
      {"till_abort.fits", 4, 3, 5, "4,6", "NAXIS=2"},
  };
  // Full vertical binning reads the sensor's every column.
  int sensorColumns = 0, sensorRows = 0;
  ASSERT_EQ(save.GetDetector(&sensorColumns, &sensorRows), STATUS_SUCCESS);
  const auto value = [](int i, int p) { return 100 * i + p - 3; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned rows = c.readMode == 0 ? 1 : 4;
    const unsigned columns = c.readMode == 0 ? static_cast<unsigned>(sensorColumns) : 6;
    std::string shape = c.shape;
    if (c.readMode == 0) shape.replace(shape.size() - 1, 1, std::to_string(columns));
    ASSERT_EQ(call.SetReadMode(c.readMode), STATUS_SUCCESS);
    ASSERT_EQ(call.SetImage(1, 1, 1, 6, 1, 4), STATUS_SUCCESS);
    ASSERT_EQ(call.SetAcquisitionMode(c.mode), STATUS_SUCCESS);
    ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
    if (c.mode == 3) {
      ASSERT_EQ(call.SetNumberKinetics(c.images), STATUS_SUCCESS);
      ASSERT_EQ(call.SetNumberAccumulations(1), STATUS_SUCCESS);
    }
    ASSERT_NO_FATAL_FAILURE(SendCounts(columns, rows, static_cast<unsigned>(c.images), value));
    if (c.mode == 5) {
      ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
      // A run till abort saves only the first image of the series.
      counts.resize(columns * rows);
    }
    ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
    ASSERT_EQ(Fits(Path(c.name), 4), STATUS_SUCCESS) << Log();
    EXPECT_EQ(Check(std::string("fits ") + Path(c.name) + " " + CountsFile() + " " + shape + " 4 " + c.keys), 0);
  }
}

TEST_F(SaveFormatCallsEndToEndTest, FitsIntegerTypesTruncateAndKeepTheLowBits) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  // 70000 keeps 4464 in 16 bits; -2 is 65534 unsigned, -2 signed.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(
      4, 2, 1, [](int, int p) { return p == 0 ? 70000 : p == 1 ? -2 : p == 2 ? 123456 : p * 1000 - 3500; }));
  const std::string countsFile = CountsFile();
  for (int type = 0; type <= 4; ++type) {
    const std::string path = Path("type" + std::to_string(type) + ".fits");
    ASSERT_EQ(Fits(path, type), STATUS_SUCCESS) << type;
    EXPECT_EQ(Check("fits " + path + " " + countsFile + " 2,4 " + std::to_string(type)), 0) << type;
  }
  EXPECT_EQ(Fits(Path("type5.fits"), 5), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(KelvoTest::FileExists(Path("type5.fits")));
}

// An empty name, a folder, a missing folder and a read that fails are in
// SavesEndToEndTest.cpp and SaveFailuresEndToEndTest.cpp.
TEST_F(SaveFormatCallsEndToEndTest, AReadModeFitsCannotLayOutANullPathAndAShutSlotAreRefused) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(4, 2, 1, [](int, int p) { return p; }));
  ASSERT_EQ(call.SetReadMode(5), STATUS_SUCCESS);
  EXPECT_EQ(Fits(Path("mode5.fits"), 4), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(KelvoTest::FileExists(Path("mode5.fits")));
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  EXPECT_EQ(call.SaveAsFITS(nullptr, 4), STATUS_PARAM1_INVALID);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  EXPECT_EQ(Fits(Path("down.fits"), 4), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Edf(Path("down.edf"), 7), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Tiff(Path("down.tif"), 0, 9, 9), STATUS_NOT_INITIALISED);
}

// Files that outgrow a 20000-byte limit after their headers; a limit below
// every header is in SaveFailuresEndToEndTest.cpp.
TEST_F(SaveFormatCallsEndToEndTest, WritesFailingPastTheHeaderUnderAFileSizeLimitAreNoSave) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(64, 64, 4, [](int i, int p) { return i + p; }));
  const std::vector<unsigned int> answers = UnderFileSizeLimit(20000, {
      [&] { return Fits(Path("big.fits"), 4); },
      [&] { return Edf(Path("big.edf"), 0); },
      [&] { return Tiff(Path("big.tif"), 0, 1, 1); },
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], STATUS_PARAM1_INVALID) << "a write that fails after the file was made is no save";
  EXPECT_EQ(answers[1], STATUS_PARAM1_INVALID);
  EXPECT_EQ(answers[2], STATUS_PARAM1_INVALID);
}

// The Carrow XL decodes an IRIG input: each frame's metadata packet carries
// its time code. The working comment is longer than the FITS user text.
TEST_F(SaveFormatCallsEndToEndTest, FitsKeysCarryTheHeaderAndIRIG) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  std::string kmf = Path("comment.kmf"), comment(300, 'c');
  const std::vector<unsigned char> first(16, 0xAB), second(16, 0x01);
  camera->Sim().set_frame_irig(camera->Device(), 1, first.data(), 16);
  camera->Sim().set_frame_irig(camera->Device(), 2, second.data(), 16);
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(6, 4, 2, [](int i, int p) { return 7 * i + p; }));
  ASSERT_EQ(save.SaveAsCommentedKmf(&kmf[0], &comment[0]), STATUS_SUCCESS);
  const std::string with = Path("irig.fits");
  ASSERT_EQ(Fits(with, 4), STATUS_SUCCESS);
  EXPECT_EQ(Check("fits " + with + " " + CountsFile() + " 2,4,6 4 NUMKIN=2 EXPOSURE=" + ExposureText() +
                  " IRIGDATAAVAILABLE=1"),
            0);
  // The first frame's code as text, and the comment cut to the user text's
  // 272 characters.
  EXPECT_EQ(FitsHeader(with, "h['IRIGDATA'][:2] == 'ab' and "
                             "len(''.join(h['USERTXT%d' % k] for k in range(1, 5))) == 272"),
            0);
}

// A camera that decodes no IRIG input: its FITS files state no IRIG data.
TEST_F(SaveFormatCallsEndToEndTest, FitsOfACameraWithoutIRIGStateNoIRIGData) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(6, 4, 2, [](int i, int p) { return 7 * i + p; }));
  const std::string without = Path("noirig.fits");
  ASSERT_EQ(Fits(without, 4), STATUS_SUCCESS);
  EXPECT_EQ(FitsHeader(without, "h['IRIGDATAAVAILABLE'] == 0"), 0);
  EXPECT_EQ(FitsHeader(without, "h['IRIGDATA'] == ''"), 0);
}

TEST_F(SaveFormatCallsEndToEndTest, EdfModesAndRefusals) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(5, 3, 3, [](int i, int p) { return 1000 * (i + 1) + p; }));
  const std::string exposure = ExposureText();
  EXPECT_EQ(Edf(Path("m2.edf"), 2), STATUS_PARAM2_INVALID);
  EXPECT_EQ(call.SaveAsEDF(nullptr, 2), STATUS_PARAM1_INVALID) << "the path before the mode";
  ASSERT_EQ(Edf(Path("run.edf"), 1), STATUS_SUCCESS);
  const std::vector<int32_t> all = counts;
  const std::string countsFile = CountsFile();
  for (int i = 1; i <= 3; ++i) {
    const std::string one = Path("run_000" + std::to_string(i) + ".edf");
    ASSERT_TRUE(KelvoTest::FileExists(one)) << one;
    const std::vector<int32_t> image(all.begin() + (i - 1) * 15, all.begin() + i * 15);
    const std::string imageFile = LoadedAcquisitionTest::CountsFile(image, "one.i32");
    const std::string keys = "Dim_1=5 Dim_2=3 DataType=Float Image=" + std::to_string(i) + " ExposureTime=" + exposure;
    EXPECT_EQ(Check("edf " + one + " " + imageFile + " 3,5 " + keys), 0);
  }
  EXPECT_EQ(Edf(files, 0), STATUS_PARAM1_INVALID) << "a directory";
  ASSERT_EQ(Edf(Path("all.edf"), 0), STATUS_SUCCESS);
  EXPECT_EQ(Check("edf " + Path("all.edf") + " " + countsFile + " 3,3,5"), 0);
}

TEST_F(SaveFormatCallsEndToEndTest, TiffPositionsTypesAndPalette) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(8, 4, 3, [](int i, int p) { return 100 * i + 3 * p; }));
  EXPECT_EQ(Tiff(Path("p4.tif"), 4, 1, 1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(Tiff(Path("t3.tif"), 0, 3, 1), STATUS_PARAM4_INVALID);
  EXPECT_EQ(Tiff(Path("m2.tif"), 0, 1, 2), STATUS_PARAM5_INVALID);
  ASSERT_EQ(Tiff(Path("all.tif"), 0, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(Check("tiff " + Path("all.tif") + " " + CountsFile() + " 3,4,8 16"), 0);
  EXPECT_TRUE(KelvoTest::FileExists(Path("all.tif")));
  EXPECT_EQ(std::system(("tiffinfo " + Path("all.tif") + " > /dev/null 2>&1").c_str()), 0);

  EXPECT_EQ(Tiff(Path("pal.tif"), 1, 2, 0, (files + "/no-such-palette").c_str()), STATUS_PARAM2_INVALID);
  EXPECT_EQ(Tiff(Path("pal.tif"), 1, 2, 0, nullptr), STATUS_PARAM2_INVALID);
  std::ofstream palette(Path("pal.txt"));
  for (int i = 0; i < 16; ++i) palette << 255 << ' ' << i << ' ' << 0 << '\n';
  palette.close();
  ASSERT_EQ(Tiff(Path("pal.tif"), 1, 2, 0, Path("pal.txt").c_str()), STATUS_SUCCESS);
  EXPECT_EQ(std::system((std::string(KELVO_PYTHON) + " -c \"import tifffile,sys; m=tifffile.TiffFile(sys.argv[1])"
                         ".pages[0].colormap; sys.exit(0 if m.shape[1]==256 and all(m[0][i]>>8==(255 if i<16 else i)"
                         " and m[1][i]>>8==i for i in range(256)) else 1)\" " + Path("pal.tif"))
                            .c_str()),
            0);
  ASSERT_EQ(Tiff(Path("grey8.tif"), 2, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(Check("tiff " + Path("grey8.tif") + " - 4,8 8"), 0);
}

TEST_F(SaveFormatCallsEndToEndTest, TwoTiffSavesOnTwoThreadsEachWriteTheirOwnSettings) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(16, 8, 2, [](int i, int p) { return 50 * i + p; }));
  unsigned int results[2] = {0, 0};
  std::thread grey8([&] {
    for (int k = 0; k < 4; ++k) results[0] |= Tiff(Path("a" + std::to_string(k) + ".tif"), 0, 0, 0) ^ STATUS_SUCCESS;
  });
  std::thread grey16([&] {
    for (int k = 0; k < 4; ++k) results[1] |= Tiff(Path("b" + std::to_string(k) + ".tif"), 1, 1, 1) ^ STATUS_SUCCESS;
  });
  grey8.join();
  grey16.join();
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Check("tiff " + Path("a" + std::to_string(k) + ".tif") + " - 2,8,16 8"), 0);
    EXPECT_EQ(Check("tiff " + Path("b" + std::to_string(k) + ".tif") + " - 8,16 16"), 0);
  }
}

TEST_F(SaveFormatCallsEndToEndTest, OneAcquisitionSavedInEveryFormatGivesTheSameArrays) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(12, 5, 2, [](int i, int p) { return 40000 * i + 17 * p; }));
  const std::string countsFile = CountsFile();
  const std::string e = ExposureText();
  ASSERT_EQ(Fits(Path("x.fits"), 4), STATUS_SUCCESS);
  ASSERT_EQ(Edf(Path("x.edf"), 0), STATUS_SUCCESS);
  ASSERT_EQ(Tiff(Path("x.tif"), 0, 1, 1), STATUS_SUCCESS);
  // Exposure and series length: FITS keys, EDF keys and the TIFF private
  // tags 0x130C and 0x131A.
  EXPECT_EQ(Check("fits " + Path("x.fits") + " " + countsFile + " 2,5,12 4 EXPOSURE=" + e + " NUMKIN=2"), 0);
  EXPECT_EQ(Check("edf " + Path("x.edf") + " " + countsFile + " 2,5,12 ExposureTime=" + e), 0);
  EXPECT_EQ(Check("tiff " + Path("x.tif") + " " + countsFile + " 2,5,12 16 4876=" + e + " 4890=2"), 0);
}

TEST_F(SaveFormatCallsEndToEndTest, SaveToClipBoardIsUnsupportedOnEverySlot) {
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(call.Resolve(kelvo.handle));
  EXPECT_EQ(call.SaveToClipBoard(nullptr), static_cast<unsigned int>(STATUS_UNSUPPORTED));
  char palette[] = "palette.txt";
  EXPECT_EQ(call.SaveToClipBoard(palette), static_cast<unsigned int>(STATUS_UNSUPPORTED));
}

}  // namespace
