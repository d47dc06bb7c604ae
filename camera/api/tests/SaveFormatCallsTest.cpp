// The FITS, EDF and TIFF saves' bodies on a slot brought up over the
// simulated USB camera, reading the counts a test serves
// (ServedAcquisition.h): the files read back by astropy, fabio, tifffile and
// numpy, the key record, the refusals in each call's order and the failures
// that leave no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AcqData.h"
#include "CallFrame.h"
#include "FitsStagedHandle.h"
#include "InitialisedSlotFixture.h"
#include "KelvoTestFiles.h"
#include "SaveCalls.h"
#include "SaveFormatCalls.h"
#include "SaveImage.h"
#include "ServedAcquisition.h"
#include "TExportTIFF.h"
#include "TNimboImage.h"
#include "kelvo.h"

namespace {

bool Exists(const std::string& path) { return KelvoTest::FileExists(path); }

class SaveFormatCallsTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    acq = Acquisition[0];
  }
  void TearDown() override {
    for (int s = 0; s < kMaxCameraSlots; ++s) CopyToKmfComment(s, nullptr);
    InitialisedSlotTest::TearDown();
    TExportTIFF::SetFileSizeLimit(0);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }

  // An acquisition of width × height pixels in read mode readMode (4 image,
  // 0 full vertical binning: one row of width), images of a kinetic series
  // (1: a single scan), whose counts the sources serve: value(image, pixel).
  template <class Value>
  void Acquire(int width, int height, int images, Value value, int readMode = 4, int mode = 0) {
    acq->readout_mode = readMode;
    acq->mode = mode != 0 ? mode : images > 1 ? 3 : 1;
    acq->number_in_series = images;
    delete[] acq->sub_images;
    acq->sub_images = new TSubImage[1]{{1, height, width, 1, readMode == 0 ? height : 1, 1}};
    acq->no_subimages = 1;
    acq->no_horizontal_pixels = width;
    acq->no_vertical_pixels = height;
    served.pixels = static_cast<uint32_t>(readMode == 0 ? width : width * height);
    served.counts.clear();
    const int stored = acq->mode == 3 ? images : 1;
    for (int i = 0; i < stored; ++i)
      for (uint32_t p = 0; p < served.pixels; ++p) served.counts.push_back(value(i, static_cast<int>(p)));
  }

  // The header image a save of the slot's acquisition builds.
  std::unique_ptr<TNimboImage> Header() {
    TSaveHeader header;
    KELVO_CALL_FRAME(call);
    BuildSaveHeader(call, served, header, false, nullptr);
    return std::move(header.image);
  }

  unsigned int Fits(const std::string& path, int type) {
    KELVO_CALL_FRAME(call);
    return SaveFitsIn(call, served, path.c_str(), type);
  }
  unsigned int Edf(const std::string& path, int mode) {
    KELVO_CALL_FRAME(call);
    return SaveEdfIn(call, served, path.c_str(), mode);
  }
  unsigned int Tiff(const std::string& path, int position, int type, int mode, const char* palette = "") {
    KELVO_CALL_FRAME(call);
    return SaveTiffIn(call, served, path.c_str(), palette, position, type, mode);
  }

  // The served counts as a file for the peer script.
  std::string CountsFile() {
    const std::string path = Path("counts.i32");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(served.counts.data()), served.counts.size() * 4);
    return path;
  }
  int Peer(const std::string& arguments) {
    const std::string command = std::string(KELVO_PYTHON) + " " + FORMAT_SAVES_CHECK + " " + arguments;
    return std::system(command.c_str());
  }

  const std::string dir = KelvoTest::UniqueDir("api_format_save");
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  AcqData* acq = nullptr;
  TServedAcquisition served;
};


TEST_F(SaveFormatCallsTest, FitsAxesFollowReadModeAndSeries) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Acquire(6, 4, c.images, [](int i, int p) { return 100 * i + p - 3; }, c.readMode, c.mode);
    ASSERT_EQ(Fits(Path(c.name), 4), STATUS_SUCCESS);
    EXPECT_EQ(Peer(std::string("fits ") + Path(c.name) + " " + CountsFile() + " " + c.shape + " 4 " + c.keys), 0);
  }
}

TEST_F(SaveFormatCallsTest, FitsIntegerTypesTruncateAndKeepTheLowBits) {
  // 70000 keeps 4464 in 16 bits; -2 is 65534 unsigned, -2 signed.
  Acquire(4, 2, 1, [](int, int p) { return p == 0 ? 70000 : p == 1 ? -2 : p == 2 ? 123456 : p * 1000 - 3500; });
  const std::string counts = CountsFile();
  for (int type = 0; type <= 4; ++type) {
    const std::string path = Path("type" + std::to_string(type) + ".fits");
    ASSERT_EQ(Fits(path, type), STATUS_SUCCESS) << type;
    EXPECT_EQ(Peer("fits " + path + " " + counts + " 2,4 " + std::to_string(type)), 0) << type;
  }
  EXPECT_EQ(Fits(Path("type5.fits"), 5), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(Exists(Path("type5.fits")));
}

TEST_F(SaveFormatCallsTest, FitsRefusalsAndFailuresLeaveNoFile) {
  Acquire(4, 2, 1, [](int, int p) { return p; });
  EXPECT_EQ(Fits("", 4), STATUS_PARAM1_INVALID) << "an empty name cannot be created";
  EXPECT_EQ(Fits(dir, 4), STATUS_PARAM1_INVALID) << "a directory";
  EXPECT_EQ(Fits(Path("missing/x.fits"), 4), STATUS_PARAM1_INVALID);
  acq->readout_mode = 5;
  EXPECT_EQ(Fits(Path("mode5.fits"), 4), STATUS_PARAM1_INVALID);
  EXPECT_FALSE(Exists(Path("mode5.fits")));
  acq->readout_mode = 4;

  served.failingImage = 1;  // a save before any acquisition: the read fails
  EXPECT_EQ(Fits(Path("none.fits"), 4), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(Edf(Path("none.edf"), 0), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(Tiff(Path("none.tif"), 0, 1, 1), STATUS_MEMORY_OR_FILE_ERROR);
  EXPECT_FALSE(Exists(Path("none.fits")));
  EXPECT_FALSE(Exists(Path("none.edf")));
  EXPECT_FALSE(Exists(Path("none.tif")));
  served.failingImage = 0;

  KELVO_CALL_FRAME(nullPath);
  EXPECT_EQ(SaveFitsIn(nullPath, served, nullptr, 4), STATUS_PARAM1_INVALID);
  ShutDownSlots();
  EXPECT_EQ(Fits(Path("down.fits"), 4), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Edf(Path("down.edf"), 7), STATUS_NOT_INITIALISED);
  EXPECT_EQ(Tiff(Path("down.tif"), 0, 9, 9), STATUS_NOT_INITIALISED);
}

TEST_F(SaveFormatCallsTest, WritesFailingUnderAFileSizeLimitAndTwoFitsSavesUseTheLowestFreeHandle) {
  Acquire(64, 64, 4, [](int i, int p) { return i + p; });
  // The lowest free handle serves every save, and a save's file carries none
  // of the keys an earlier user left in it.
  FitsStagedHandle* probe = stagedgetnextavailablehandle();
  ASSERT_NE(probe, nullptr);
  const TKelvoRect stale(1, 2, 3, 1);
  sendsubrect(probe, 7, &stale);
  sendgatewidth(probe, 99.0f);
  stagedwritefree(probe);
  ASSERT_EQ(Fits(Path("a.fits"), 4), STATUS_SUCCESS);
  ASSERT_EQ(Fits(Path("b.fits"), 4), STATUS_SUCCESS);
  FitsStagedHandle* next = stagedgetnextavailablehandle();
  EXPECT_EQ(next, probe);
  EXPECT_TRUE(next->keys.subrects.empty());
  float width = -1;
  getgatewidth(next, &width);
  EXPECT_EQ(width, 0.0f);
  stagedwritefree(next);

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const unsigned int fits = Fits(Path("big.fits"), 4);
  const unsigned int edf = Edf(Path("big.edf"), 0);
  const unsigned int tiff = Tiff(Path("big.tif"), 0, 1, 1);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(fits, STATUS_PARAM1_INVALID) << "a write that fails after the file was made is no save";
  EXPECT_EQ(edf, STATUS_PARAM1_INVALID);
  EXPECT_EQ(tiff, STATUS_PARAM1_INVALID);
}

TEST_F(SaveFormatCallsTest, FitsKeysCarryTheHeaderAndIRIG) {
  Acquire(6, 4, 2, [](int i, int p) { return 7 * i + p; });
  const std::unique_ptr<TNimboImage> header = Header();
  char exposureText[32];
  std::snprintf(exposureText, sizeof exposureText, "%.9g", static_cast<double>(header->GetExposureTime()));
  CopyToKmfComment(0, std::string(300, 'c').c_str());
  served.irig = {std::vector<unsigned char>(17, 0xAB), std::vector<unsigned char>(17, 0x01)};
  const std::string with = Path("irig.fits");
  ASSERT_EQ(Fits(with, 4), STATUS_SUCCESS);
  FitsStagedHandle* h = stagedgetnextavailablehandle();  // still holding that save's keys
  ASSERT_NE(h, nullptr);
  char irig[kFitsIRIGDataSize + 1] = {};
  getIRIGData(h, irig);
  unsigned char available = 0;
  getIRIGDataAvailable(h, &available);
  EXPECT_EQ(available, 1);
  EXPECT_EQ(std::string(irig, 2), "ab");
  EXPECT_EQ(std::strlen(h->keys.usertext), static_cast<std::size_t>(kFitsUserTextLength));
  float exposure = 0;
  getexposure(h, &exposure);
  EXPECT_EQ(exposure, header->GetExposureTime());
  int64_t nkin = 0;
  getnkin(h, &nkin);
  EXPECT_EQ(nkin, 2);
  stagedwritefree(h);
  EXPECT_EQ(Peer("fits " + with + " " + CountsFile() + " 2,4,6 4 NUMKIN=2 EXPOSURE=" + exposureText), 0);

  served.irig.clear();
  ASSERT_EQ(Fits(Path("noirig.fits"), 4), STATUS_SUCCESS);
  h = stagedgetnextavailablehandle();
  getIRIGDataAvailable(h, &available);
  getIRIGData(h, irig);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(irig[0], '\0');
  stagedwritefree(h);
}


TEST_F(SaveFormatCallsTest, EdfModesAndRefusals) {
  Acquire(5, 3, 3, [](int i, int p) { return 1000 * (i + 1) + p; });
  char exposureText[32];
  std::snprintf(exposureText, sizeof exposureText, "%.9g", static_cast<double>(Header()->GetExposureTime()));
  EXPECT_EQ(Edf(Path("m2.edf"), 2), STATUS_PARAM2_INVALID);
  KELVO_CALL_FRAME(nullPath);
  EXPECT_EQ(SaveEdfIn(nullPath, served, nullptr, 2), STATUS_PARAM1_INVALID) << "the path before the mode";
  ASSERT_EQ(Edf(Path("run.edf"), 1), STATUS_SUCCESS);
  const std::string counts = CountsFile();
  for (int i = 1; i <= 3; ++i) {
    const std::string one = Path("run_000" + std::to_string(i) + ".edf");
    ASSERT_TRUE(Exists(one)) << one;
    const std::vector<int32_t> image(served.counts.begin() + (i - 1) * 15, served.counts.begin() + i * 15);
    std::ofstream(Path("one.i32"), std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 60);
    const std::string keys = "Dim_1=5 Dim_2=3 DataType=Float Image=" + std::to_string(i) + " ExposureTime=" + exposureText;
    EXPECT_EQ(Peer("edf " + one + " " + Path("one.i32") + " 3,5 " + keys), 0);
  }
  EXPECT_EQ(Edf(dir, 0), STATUS_PARAM1_INVALID) << "a directory";
  ASSERT_EQ(Edf(Path("all.edf"), 0), STATUS_SUCCESS);
  EXPECT_EQ(Peer("edf " + Path("all.edf") + " " + counts + " 3,3,5"), 0);
}


TEST_F(SaveFormatCallsTest, TiffPositionsTypesAndPalette) {
  Acquire(8, 4, 3, [](int i, int p) { return 100 * i + 3 * p; });
  EXPECT_EQ(Tiff(Path("p4.tif"), 4, 1, 1), STATUS_PARAM3_INVALID);
  EXPECT_EQ(Tiff(Path("t3.tif"), 0, 3, 1), STATUS_PARAM4_INVALID);
  EXPECT_EQ(Tiff(Path("m2.tif"), 0, 1, 2), STATUS_PARAM5_INVALID);
  ASSERT_EQ(Tiff(Path("all.tif"), 0, 1, 1), STATUS_SUCCESS);
  EXPECT_EQ(Peer("tiff " + Path("all.tif") + " " + CountsFile() + " 3,4,8 16"), 0);
  EXPECT_TRUE(Exists(Path("all.tif")));
  EXPECT_EQ(std::system(("tiffinfo " + Path("all.tif") + " > /dev/null 2>&1").c_str()), 0);

  EXPECT_EQ(Tiff(Path("pal.tif"), 1, 2, 0, (dir + "/no-such-palette").c_str()), STATUS_PARAM2_INVALID);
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
  EXPECT_EQ(Peer("tiff " + Path("grey8.tif") + " - 4,8 8"), 0);
}

TEST_F(SaveFormatCallsTest, TiffSplitsPastTheSizeLimitAndAnswersAFailedExport) {
  Acquire(32, 32, 3, [](int i, int p) { return i + p; });
  TExportTIFF::SetFileSizeLimit(4000);
  ASSERT_EQ(Tiff(Path("split.tif"), 0, 1, 1), STATUS_SUCCESS);
  EXPECT_TRUE(Exists(Path("split.tif")));
  EXPECT_TRUE(Exists(Path("split_X1.tif")));
  // The first file takes two images (always), the third would end past the
  // limit and opens the overflow file; tifffile reads each file's pages as
  // the served images.
  EXPECT_FALSE(Exists(Path("split_X2.tif")));
  const std::vector<int32_t> all = served.counts;
  const std::size_t image = 32 * 32;
  served.counts.assign(all.begin(), all.begin() + 2 * image);
  EXPECT_EQ(Peer("tiff " + Path("split.tif") + " " + CountsFile() + " 2,32,32 16"), 0);
  served.counts.assign(all.begin() + 2 * image, all.end());
  EXPECT_EQ(Peer("tiff " + Path("split_X1.tif") + " " + CountsFile() + " 32,32 16"), 0);
  served.counts = all;
  TExportTIFF::SetFileSizeLimit(0);
  EXPECT_EQ(Tiff(dir, 0, 1, 1), STATUS_PARAM1_INVALID) << "a directory cannot be written";
  EXPECT_EQ(Tiff(Path("missing/x.tif"), 0, 1, 1), STATUS_PARAM1_INVALID);
}

TEST_F(SaveFormatCallsTest, TwoTiffSavesOnTwoThreadsEachWriteTheirOwnSettings) {
  Acquire(16, 8, 2, [](int i, int p) { return 50 * i + p; });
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
    EXPECT_EQ(Peer("tiff " + Path("a" + std::to_string(k) + ".tif") + " - 2,8,16 8"), 0);
    EXPECT_EQ(Peer("tiff " + Path("b" + std::to_string(k) + ".tif") + " - 8,16 16"), 0);
  }
}


TEST_F(SaveFormatCallsTest, OneAcquisitionSavedInEveryFormatGivesTheSameArrays) {
  Acquire(12, 5, 2, [](int i, int p) { return 40000 * i + 17 * p; });
  const std::string counts = CountsFile();
  char exposure[32];
  std::snprintf(exposure, sizeof exposure, "%.9g", static_cast<double>(Header()->GetExposureTime()));
  ASSERT_EQ(Fits(Path("x.fits"), 4), STATUS_SUCCESS);
  ASSERT_EQ(Edf(Path("x.edf"), 0), STATUS_SUCCESS);
  ASSERT_EQ(Tiff(Path("x.tif"), 0, 1, 1), STATUS_SUCCESS);
  // Exposure and series length: FITS keys, EDF keys and the TIFF private
  // tags 0x130C and 0x131A.
  const std::string e = exposure;
  EXPECT_EQ(Peer("fits " + Path("x.fits") + " " + counts + " 2,5,12 4 EXPOSURE=" + e + " NUMKIN=2"), 0);
  EXPECT_EQ(Peer("edf " + Path("x.edf") + " " + counts + " 2,5,12 ExposureTime=" + e), 0);
  EXPECT_EQ(Peer("tiff " + Path("x.tif") + " " + counts + " 2,5,12 16 4876=" + e + " 4890=2"), 0);
}

TEST(SaveToClipBoardTest, IsUnsupportedOnEverySlot) {
  EXPECT_EQ(SaveToClipBoard(nullptr), static_cast<unsigned int>(STATUS_UNSUPPORTED));
  char palette[] = "palette.txt";
  EXPECT_EQ(SaveToClipBoard(palette), static_cast<unsigned int>(STATUS_UNSUPPORTED));
}

}  // namespace
