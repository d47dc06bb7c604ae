// The exact bytes of the files each format spooler writes, for a few
// representative series: split into several files, a missed image, 16- and
// 32-bit pixels. A change to the writers underneath must leave every file as
// it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "FitsSpooler.h"
#include "FitsStagedHandle.h"
#include "FormatSpoolTestSupport.h"
#include "KelvoFileDigest.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "SpoolerControl.h"
#include "TiffSpooler.h"

namespace {

// The spooled files name themselves (the multi-channel header holds its
// file's name), so every series is written under a fixed relative stem in a
// folder of its own.
class SpoolGoldenBytes : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is kept in mHome before the
  // change and TearDown goes back to it.
  void SetUp() override {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    mHome = here;
    ASSERT_EQ(chdir(KelvoTest::UniqueDir(::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(mHome.c_str()), 0); }

  static void Expect(const KelvoTest::FileDigests& expected) {
    EXPECT_EQ(KelvoTest::DigestMismatches("", expected), "");
  }

  // The caller names T and S is deduced. The default for skipped, UINT_MAX, matches no index
  // because i stays below images. A refused image ends only this helper, before Finalise; the
  // calling test still goes on to compare digests.
  template <typename T, typename S>
  static void SpoolAll(S& spooler, unsigned int images, std::size_t pixels, unsigned int skipped = UINT_MAX) {
    for (unsigned int i = 0; i < images; ++i) {
      if (i == skipped) continue;
      auto image = FormatSpoolTest::Image<T>(i, pixels);
      ASSERT_TRUE(spooler.Spool(i, image.data(), static_cast<unsigned int>(pixels))) << i;
    }
    spooler.Finalise();
  }

 private:
  std::string mHome;
};

// Images 0-2, 3-5 and 6-7 go to separate files. A block takes 525562 bytes, so a full file has 8 +
// 3 * 525562 = 1576694 bytes and the last 8 + 2 * 525562 = 1051132. The second file is full length
// although image 4 was missed.
TEST_F(SpoolGoldenBytes, TiffSeriesSplitWithAMissedImage) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(512, 512, 8);
  TTiffSpooler<unsigned short> spooler("grey", keys, 2, true);
  ASSERT_TRUE(spooler.Initialize());
  ASSERT_EQ(spooler.GetImagesPerFile(), 3u);
  SpoolAll<unsigned short>(spooler, 8, 512 * 512, 4);
  Expect({{"grey.tif", "1576694 14d6948017e7d3ef"}, {"grey_X2.tif", "1576694 87031397cb9833ef"}, {"grey_X3.tif", "1051132 b86d8416b365ae14"}});
}

// Pixels are stored in 16 bits: 8 + 234 + 3 * 8 + 16 bytes come before 37 * 9 * 2 = 666 bytes of
// pixels, 948 in all.
TEST_F(SpoolGoldenBytes, TiffOneFilePerImageOf32BitPixels) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(37, 9, 3, 5);
  keys.mVShiftSpeed = -1.75f;
  TTiffSpooler<unsigned int> spooler("single", keys, 2048, false);
  ASSERT_TRUE(spooler.Initialize());
  SpoolAll<unsigned int>(spooler, 3, 37 * 9);
  Expect({{"single_000000000.tif", "948 f8644d04856f41a7"}, {"single_000000001.tif", "948 dfbeb881afe9fe13"}, {"single_000000002.tif", "948 d71272e7a6b3c3bf"}});
}

// The missed image 3 would open the second file, which still has room for three images of 262144
// bytes.
TEST_F(SpoolGoldenBytes, KmfSeriesSplitWithAGap) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(256, 256, 8);
  std::strcpy(keys.mUserText, "golden run");
  TKmfSpooler<unsigned int> spooler("multi", keys, 2);
  ASSERT_TRUE(spooler.Initialize());
  ASSERT_EQ(spooler.GetImagesPerFile(), 3u);
  SpoolAll<unsigned int>(spooler, 8, 256 * 256, 3);
  Expect({{"multi.kmf", "790240 36d9e2d01f7950c1"}, {"multi_X2.kmf", "790244 d32bb0bbc21450f3"}, {"multi_X3.kmf", "528089 498e5c011c1605da"}});
}

TEST_F(SpoolGoldenBytes, FitsControlSeriesAndSplitSpooler) {
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(40, 30, 4, 3);
  keys.mNumberAccumulations = 2;
  keys.mGain = 7;
  keys.mSerial = 4321;
  TFitsSpoolerControl<unsigned short> control("ctl", 0, 40 * 30, keys);
  ASSERT_EQ(control.Initialize(), 0u);
  SpoolAll<unsigned short>(*control.GetSpooler(), 4, 40 * 30);

  FitsStagedHandle* handle = stagedgetnextavailablehandle();
  ASSERT_NE(handle, nullptr);
  // The reset must come before the send calls, or it would undo the values they set.
  handle->ResetKeyValuesToDefault();
  const TKelvoRect rect(1, 2, 3, 1);
  sendrect(handle, &rect, &rect);
  sendreadmode(handle, 4);
  sendacqmode(handle, 3);
  sendnkin(handle, 25);
  sendheadmodel(handle, "KH-GOLD");
  TFitsSpooler<unsigned int> spooler(handle, 6, "cube.fits", 3, 10, kFitsCodeLong);
  ASSERT_TRUE(spooler.Initialize());
  SpoolAll<unsigned int>(spooler, 25, 6, 12);
  // FITS files are padded to blocks of 2880 bytes, so all three cube files have 4 * 2880 = 11520
  // bytes whatever their number of images; only the digest tells them apart.
  Expect({{"ctl.fits", "20160 3706f258a2e5fcde"}, {"cube.fits", "11520 a335cf1c9240fcce"}, {"cube_X2.fits", "11520 398c6ebc2d1c6749"}, {"cube_X3.fits", "11520 629b70dbdcf08781"}});
}

}  // namespace
