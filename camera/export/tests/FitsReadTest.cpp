/*
 * Writes a kinetic series of random tracks with many keys set, then reads it back in two ways:
 * staged, through a handle that must be started before its keys and images are read, and through
 * the one-call functions that take only a path. Both must agree with each other and with the
 * pattern written. A second test checks the conversion of UTC calendar fields to seconds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FitsStagedHandle.h"
#include "FitsTestPattern.h"
#include "FitsTestSupport.h"

TEST(FitsReadSide, KeysAndImagesComeBackAsWritten) {
  FitsStagedHandle* w = stagedgetnextavailablehandle();
  const TKelvoRect rect(1, 256, 1024, 1), track1(1, 19, 1024, 10), track2(1, 39, 1024, 30);
  sendrect(w, &rect, &track1);
  sendsubrect(w, 1, &track1);
  sendsubrect(w, 2, &track2);
  sendreadmode(w, 2);
  sendacqmode(w, 3);
  sendhorizontalbin(w, 1);
  sendntracks(w, 2);
  sendnkin(w, 3);
  sendexposure(w, 0.25f);
  sendtriggermode(w, 6);
  sendoperation(w, 5);
  sendgatewidth(w, 2000.0f);
  const int version[4] = {2, 104, 30000, 1};
  senddllver(w, version);
  const float calibration[4] = {400.5f, 0.125f, 0, 0};
  sendcalibration(w, calibration);
  sendacqtime(w, 951782400);  // 2000-02-29
  sendusertext(w, "hello FITS");
  sendheadmodel(w, "DH334T");
  TICCDSave iccd;
  iccd.USBGatrix = 1;
  iccd.GateWidth = 987654321;
  iccd.OutDelay[2] = 42;
  sendICCDInfo(w, &iccd);
  const std::string path = KelvoTest::UniquePath("roundtrip.fits");
  ASSERT_EQ(stagedwritestart(w, path.c_str(), kFitsCodeULong), 0);
  // One image is two tracks of 1024 pixels, as rows are not kept apart within a track.
  std::vector<uint32_t> image(2 * 1024);
  for (int n = 0; n < 3; ++n) {
    FillPattern(image.data(), image.size(), n);
    ASSERT_EQ(stagedwritenewimage(w, image.data(), n), 0);
  }
  ASSERT_EQ(stagedwriteend(w), 0);
  stagedwritefree(w);

  FitsStagedHandle* r = stagedgetnextavailablehandle();
  ASSERT_EQ(stagedreadstart(r, path.c_str()), 0);
  ASSERT_EQ(stagedreadkeys(r), 0);
  const TFitsKeyRecord& k = r->keys;
  EXPECT_EQ(k.readmode, 2);
  EXPECT_EQ(k.acqmode, 3);
  EXPECT_EQ(k.triggermode, 6);
  EXPECT_EQ(k.nkin, 3);
  EXPECT_EQ(k.exposure, 0.25f);
  // Both sides round to the same float, 987654336, so the exact comparison holds; the integer
  // field checked below keeps every digit.
  EXPECT_EQ(k.gatewidth, 987654321.0f);  // the intensifier's gate width replaced the key
  EXPECT_EQ(k.rect.right, 1024);
  EXPECT_EQ(std::vector<int>(k.dllver, k.dllver + 4), std::vector<int>(version, version + 4));
  EXPECT_FLOAT_EQ(k.calibration[0], 400.5f);
  EXPECT_FLOAT_EQ(k.calibration[1], 0.125f);
  EXPECT_EQ(k.acqtime, 951782400);
  EXPECT_STREQ(k.usertext, "hello FITS");
  EXPECT_STREQ(k.headmodel, "DH334T");
  ASSERT_EQ(k.subrects.size(), 2u);
  EXPECT_EQ(k.subrects.at(2).bottom, 30);
  EXPECT_EQ(k.subrects.at(2).top, 39);
  EXPECT_EQ(k.ICCDInfo.USBGatrix, 1);
  EXPECT_EQ(k.ICCDInfo.GateWidth, 987654321u);
  EXPECT_EQ(k.ICCDInfo.OutDelay[2], 42u);

  std::vector<float> back(2 * 1024);
  ASSERT_EQ(stagedreadgetimage(r, back.data(), 2), 0);
  // Image numbers start at 0, so 2 is the last of three. Its pattern is made again, and the cast
  // to float rounds each value just as reading into a float buffer does.
  FillPattern(image.data(), image.size(), 2);
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], static_cast<float>(image[i])) << i;
  // One past the last image must give an error status.
  EXPECT_NE(stagedreadgetimage(r, back.data(), 3), 0);
  EXPECT_EQ(stagedreadend(r), 0);
  EXPECT_FALSE(r->active);

  int64_t points = 0;
  ASSERT_EQ(getnumberpoints(path.c_str(), &points), 0);
  EXPECT_EQ(points, 3 * 2 * 1024);
  int cards = 0;
  ASSERT_EQ(getnumberkeys(path.c_str(), &cards), 0);
  EXPECT_GT(cards, 100);
  // One line more than there are cards, because readheader ends the list with an empty line.
  std::vector<char[FITS_HEADER_LINE_LENGTH]> lines(static_cast<size_t>(cards) + 1);
  EXPECT_EQ(readheader(path.c_str(), lines.data(), cards), ARRAY_TOO_BIG);  // no room for the end line
  ASSERT_EQ(readheader(path.c_str(), lines.data(), cards + 1), 0);
  EXPECT_STREQ(lines[0], "SIMPLE = T");
  EXPECT_STREQ(lines[cards], "");
  bool sawHead = false;
  for (int i = 0; i < cards; ++i) sawHead = sawHead || std::string(lines[i]).find("DH334T") != std::string::npos;
  EXPECT_TRUE(sawHead);
  std::vector<float> all(static_cast<size_t>(points));
  EXPECT_NE(readimage(path.c_str(), all.data(), points - 1), 0);  // too small a buffer
  ASSERT_EQ(readimage(path.c_str(), all.data(), points), 0);
  // Image 2 starts at 2 * 2048 in the whole file, so its pixel 5 must equal pixel 5 of the staged
  // read.
  EXPECT_EQ(all[2 * 2048 + 5], back[5]);
}

// The last two rows expect -1 as a sign of refusal: midnight of 1969-12-31 would be -86400 and
// month 13 does not exist. The second row is the day after a leap day.
TEST(FitsReadSide, UtcCalendarToSeconds) {
  const struct {
    int year, month, day, hour;
    time_t seconds;
  } cases[] = {{1970, 1, 1, 0, 0}, {2000, 3, 1, 0, 951868800}, {2024, 12, 31, 23, 1735686000}, {1969, 12, 31, 0, -1},
               {2000, 13, 1, 0, -1}};
  for (const auto& c : cases) {
    struct tm fields = {};
    // struct tm counts years from 1900 and months from 0, while the day of the month starts at 1.
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    EXPECT_EQ(FitsStagedHandle::mktime_utc(&fields), c.seconds) << c.year << "-" << c.month;
  }
}
