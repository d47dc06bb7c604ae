// What of the FITS and TIFF saves no exported call reaches: which of the
// FITS writer's staged key handles a save takes and the keys it holds
// afterwards, and the TIFF writer's file-size limit, on a slot brought up
// over the simulated USB camera, reading the counts a test serves
// (ServedAcquisition.h); tifffile and numpy read the files back. The saves'
// other cases run through libkelvo.so (SaveFormatCallsEndToEndTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

  unsigned int Fits(const std::string& path, int type) {
    KELVO_CALL_FRAME(call);
    return SaveFitsIn(call, served, path.c_str(), type);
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

TEST_F(SaveFormatCallsTest, TwoFitsSavesUseTheLowestFreeHandleAndNoKeyAnEarlierUserLeft) {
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

}  // namespace
