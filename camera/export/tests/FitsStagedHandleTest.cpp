/*
 * Tests the handle pool, the setters and getters of the key record, and the writing of files in
 * stages or in one call. A staged write takes a handle, sends the geometry and modes, starts the
 * file, writes images by index and ends it; the axes are fixed at the start from what was sent,
 * and the last one is corrected at the end. Most tests begin with SendImageSeries and then
 * override single fields, so the order of these calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "FitsTestPattern.h"
#include "FitsTestSupport.h"

namespace {

// Takes a handle and gives it back at the end of the test.
struct TakenHandle {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  ~TakenHandle() { stagedwritefree(h); }
};


}  // namespace

TEST(FitsHandlePool, HoldsExactly256HandlesAndHandsOutTheLowestFree) {
  std::vector<FitsStagedHandle*> taken;
  for (int i = 0; i < 256; ++i) {
    FitsStagedHandle* h = stagedgetnextavailablehandle();
    ASSERT_NE(h, nullptr) << "handle " << i;
    taken.push_back(h);
  }
  // A set drops duplicates, so 256 entries prove that no handle was given out twice.
  EXPECT_EQ(std::set<FitsStagedHandle*>(taken.begin(), taken.end()).size(), 256u);
  EXPECT_EQ(stagedgetnextavailablehandle(), nullptr);

  // The higher handle is freed first, so the order below can only come from the position in the
  // pool and not from the order of release.
  stagedwritefree(taken[200]);
  stagedwritefree(taken[5]);
  EXPECT_EQ(stagedgetnextavailablehandle(), taken[5]);
  EXPECT_EQ(stagedgetnextavailablehandle(), taken[200]);
  // The pool is shared by the whole process; handles kept here would be missing in later tests.
  for (FitsStagedHandle* h : taken) EXPECT_EQ(stagedwritefree(h), 0);
}

TEST(FitsHandlePool, RetakenHandleKeepsItsKeyRecord) {
  FitsStagedHandle* first = stagedgetnextavailablehandle();
  sendexposure(first, 3.5f);
  sendheadmodel(first, "DU897_BV");
  stagedwritefree(first);

  FitsStagedHandle* again = stagedgetnextavailablehandle();
  // The pool gives out the lowest free handle, so the one just freed comes back. Its fields are
  // not reset, so a new user must send every value that matters.
  ASSERT_EQ(again, first);
  float exposure = 0;
  getexposure(again, &exposure);
  EXPECT_EQ(exposure, 3.5f);
  char head[32];
  getheadmodel(again, head, sizeof head);
  EXPECT_STREQ(head, "DU897_BV");
  stagedwritefree(again);
}

TEST(FitsHandlePool, MaximumImageDataLeavesRoomForTheDefaultKeys) {
  // This is 10773 bytes below the largest int64_t.
  EXPECT_EQ(getmaxsizeimagedata(), 9223372036854765034LL);
}

// Sends 300 characters to each text field and expects it to keep a fixed number, not counting the
// terminator. A null text empties the user text.
TEST(FitsKeyRecord, TextSettersKeepTheFieldBounded) {
  TakenHandle t;
  const std::string longText(300, 'x');
  sendusertext(t.h, longText.c_str());
  char text[400];
  getusertext(t.h, text, sizeof text);
  EXPECT_EQ(std::strlen(text), 272u);
  sendusertext(t.h, nullptr);
  getusertext(t.h, text, sizeof text);
  EXPECT_STREQ(text, "");

  // Pairs each setter with its getter, so one loop checks all four fields against their own
  // limits.
  const struct {
    void (*send)(FitsStagedHandle*, const char*);
    void (*get)(FitsStagedHandle*, char*, size_t);
    size_t kept;
  } fields[] = {{sendheadmodel, getheadmodel, 255},
                {sendPreAmpGainText, getPreAmpGainText, 239},
                {sendSpectrographName, getSpectrographName, 31},
                {sendSpectrographSerial, getSpectrographSerial, 19}};
  for (const auto& f : fields) {
    f.send(t.h, longText.c_str());
    f.get(t.h, text, sizeof text);
    EXPECT_EQ(std::strlen(text), f.kept);
  }
  // A getter never writes past the caller's size.
  char small[5];
  getheadmodel(t.h, small, sizeof small);
  EXPECT_STREQ(small, "xxxx");
}

TEST(FitsKeyRecord, SubImageMapKeepsTheFirstRectangleOfAnIndex) {
  TakenHandle t;
  const TKelvoRect a(1, 19, 1024, 10), b(1, 99, 1024, 90);
  sendsubrect(t.h, 1, &a);
  // The second call for index 1 has no effect; replacing a rectangle is not possible this way.
  sendsubrect(t.h, 1, &b);
  TKelvoRect got;
  ASSERT_TRUE(getsubrect(t.h, 1, &got));
  EXPECT_EQ(got.top, 19);
  EXPECT_FALSE(getsubrect(t.h, 2, &got));
}

TEST(FitsStagedWrite, ImageSeriesHasThreeAxesAndEndsAtTheLastImageWritten) {
  TakenHandle t;
  SendImageSeries(t.h, 10);
  const std::string path = KelvoTest::UniquePath("series.fits");
  ASSERT_EQ(stagedwritestart(t.h, path.c_str(), kFitsCodeUShort), 0);
  int64_t axes[4];
  getaxes(t.h, axes);
  // 1024 x 256 pixels binned 2 x 2 give 512 x 128, which is 65536 pixels per image. The third axis
  // is the announced length of 10 until the end corrects it.
  EXPECT_EQ(axes[0], 512);
  EXPECT_EQ(axes[1], 128);
  EXPECT_EQ(axes[2], 10);
  EXPECT_EQ(t.h->pixelsPerImage, 65536);
  std::vector<uint16_t> image(65536);
  // Only four of the ten images arrive, so the end must set both NAXIS3 and NUMKIN to 4.
  for (int n = 0; n < 4; ++n) {
    FillPattern(image.data(), image.size(), n);
    ASSERT_EQ(stagedwritenewimage(t.h, image.data(), n), 0);
  }
  ASSERT_EQ(stagedwriteend(t.h), 0);
  EXPECT_EQ(t.h->file, nullptr);

  TFitsHeader header(path);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.Integer("NAXIS"), 3);
  EXPECT_EQ(header.Integer("NAXIS3"), 4);
  EXPECT_EQ(header.Integer("NUMKIN"), 4);
  // The data unit holds the four images and its padding, nothing more.
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const long long data = 4LL * 65536 * 2;
  // Four images take 524288 bytes, and 23040 more are allowed for header and padding. All ten
  // would take 1310720, so space left for the missing images would fail this check.
  EXPECT_LT(info.st_size, data + 2 * 2880 * 4);
}

// Spectra and single tracks have no axis for rows, so their second axis counts scans or fast
// kinetics images. Multi-track and image modes put tracks or rows second and the series third.
TEST(FitsStagedWrite, AxesFollowReadAndAcquisitionMode) {
  const struct {
    int readmode, acqmode;
    int64_t nfk;
    std::vector<int64_t> axes;
  } cases[] = {
      {0, 1, 0, {512, 1}},     // spectrum, single scan
      {0, 4, 8, {512, 8}},     // spectrum, fast kinetics
      {3, 1, 0, {512, 1}},     // single track
      {1, 1, 0, {512, 3, 1}},  // multi-track
      {4, 2, 0, {512, 128, 1}},
  };
  for (const auto& c : cases) {
    TakenHandle t;
    // Comes first because it sends modes of its own, which the calls below then replace.
    SendImageSeries(t.h, 1);
    sendreadmode(t.h, c.readmode);
    sendacqmode(t.h, c.acqmode);
    sendnfk(t.h, c.nfk);
    sendntracks(t.h, 3);
    const std::string path = KelvoTest::UniquePath("axes.fits");
    ASSERT_EQ(stagedwritestart(t.h, path.c_str(), kFitsCodeFloat), 0);
    EXPECT_EQ(t.h->axisCount, static_cast<int64_t>(c.axes.size())) << c.readmode << "/" << c.acqmode;
    int64_t axes[4];
    getaxes(t.h, axes);
    // Only the axes in use are compared; the array has room for four.
    for (size_t i = 0; i < c.axes.size(); ++i) EXPECT_EQ(axes[i], c.axes[i]) << c.readmode << " axis " << i;
    // End without images: the last axis shrinks to the image count of 1.
    EXPECT_EQ(stagedwriteend(t.h), 0);
  }
}

TEST(FitsStagedWrite, FastKineticsImagesComeFromOneBuffer) {
  TakenHandle t;
  SendImageSeries(t.h, 1);
  sendreadmode(t.h, 0);
  sendacqmode(t.h, 4);
  sendnfk(t.h, 3);
  const std::string path = KelvoTest::UniquePath("fk.fits");
  ASSERT_EQ(stagedwritestart(t.h, path.c_str(), kFitsCodeLong), 0);
  // Three spectra of 512 pixels lie one after the other and are written by a single call.
  std::vector<int32_t> pixels(512 * 3);
  FillPattern(pixels.data(), pixels.size(), 0);
  ASSERT_EQ(stagedwriteFKimages(t.h, pixels.data()), 0);
  ASSERT_EQ(stagedwriteend(t.h), 0);

  fitsfile* f = nullptr;
  int status = 0;
  ffdkopn(&f, path.c_str(), READONLY, &status);
  std::vector<int32_t> back(pixels.size());
  int anynul = 0;
  // Reads all 1536 pixels from element 1 on, past the library's own read side. cfitsio calls pass
  // an earlier error on through status, so one check after the close covers all three.
  ffgpv(f, TINT, 1, static_cast<LONGLONG>(back.size()), nullptr, back.data(), &anynul, &status);
  ffclos(f, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(back, pixels);
}

TEST(FitsStagedWrite, FailedStartLeavesNoFileAndLaterCallsWriteNothing) {
  TakenHandle t;
  SendImageSeries(t.h, 2);
  // The folder does not exist, so the file cannot be created.
  const std::string path = KelvoTest::UniquePath("missing-folder/x.fits");
  EXPECT_NE(stagedwritestart(t.h, path.c_str(), kFitsCodeUShort), 0);
  EXPECT_EQ(t.h->file, nullptr);
  std::vector<uint16_t> image(65536);
  // Without an open file the staged calls do nothing and return 0, so only the start reports the
  // failure. The one-call functions below open the file themselves and therefore return the error.
  EXPECT_EQ(stagedwritenewimage(t.h, image.data(), 0), 0);
  EXPECT_EQ(stagedwriteFKimages(t.h, image.data()), 0);
  EXPECT_EQ(stagedwriteend(t.h), 0);
  EXPECT_FALSE(KelvoTest::FileExists(path));
  EXPECT_NE(writeimage(t.h, path.c_str(), image.data(), kFitsCodeUShort), 0);
  EXPECT_NE(writespectrum(t.h, path.c_str(), image.data(), kFitsCodeUShort), 0);
}

TEST(FitsStagedWrite, BadInputIsRefusedWithAStatus) {
  TakenHandle t;
  SendImageSeries(t.h, 2);
  std::vector<uint16_t> image(65536);
  const std::string path = KelvoTest::UniquePath("bad.fits");
  EXPECT_NE(stagedwritestart(nullptr, path.c_str(), kFitsCodeUShort), 0);
  EXPECT_NE(stagedwritestart(t.h, nullptr, kFitsCodeUShort), 0);
  EXPECT_NE(writeimage(t.h, path.c_str(), nullptr, kFitsCodeUShort), 0);
  sendhorizontalbin(t.h, 0);  // would divide by zero
  EXPECT_NE(stagedwritestart(t.h, path.c_str(), kFitsCodeUShort), 0);
  EXPECT_NE(writeimage(t.h, path.c_str(), image.data(), kFitsCodeUShort), 0);
  // The input is checked before a file is created, so a refused start leaves nothing on disk.
  EXPECT_FALSE(KelvoTest::FileExists(path));
  // A valid bin lets the start succeed, so that the image calls can be tested on an open file. A
  // refused image does not spoil the file: the end still returns 0.
  sendhorizontalbin(t.h, 2);
  ASSERT_EQ(stagedwritestart(t.h, path.c_str(), kFitsCodeUShort), 0);
  EXPECT_NE(stagedwritenewimage(t.h, nullptr, 0), 0);
  EXPECT_NE(stagedwritenewimage(t.h, image.data(), -1), 0);
  EXPECT_EQ(stagedwriteend(t.h), 0);
}

TEST(FitsStagedWrite, ExistingFileIsReplaced) {
  TakenHandle t;
  SendImageSeries(t.h, 1);
  sendacqmode(t.h, 1);
  const std::string path = KelvoTest::UniquePath("replace.fits");
  {
    // The old content is not FITS, so the write can only succeed by replacing the file and not by
    // opening it.
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a FITS file", f);
    std::fclose(f);
  }
  std::vector<uint16_t> image(65536, 7);
  ASSERT_EQ(writeimage(t.h, path.c_str(), image.data(), kFitsCodeUShort), 0);
  TFitsHeader header(path);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.Integer("NAXIS1"), 512);
}

TEST(FitsStagedWrite, PathIsAPlainFileNameNotCfitsioSyntax) {
  TakenHandle t;
  SendImageSeries(t.h, 1);
  sendacqmode(t.h, 1);
  // In cfitsio's extended file names, brackets after the name select a part of the file. Here they
  // must end up in the name on disk.
  const std::string path = KelvoTest::UniquePath("odd[1].fits");
  std::vector<uint16_t> image(65536, 7);
  ASSERT_EQ(writeimage(t.h, path.c_str(), image.data(), kFitsCodeUShort), 0);
  EXPECT_TRUE(KelvoTest::FileExists(path));
}
