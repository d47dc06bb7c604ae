// Headers from elsewhere: values no writer of ours produces must cost one key
// (or refuse the file) and never the process, undefined arithmetic or time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "FitsTestSupport.h"

namespace {

// A FITS header card is exactly 80 bytes, so longer text is cut and shorter text padded with
// spaces. Cards joined end to end then stay aligned whatever a test passes in.
std::string Card(const std::string& text) {
  std::string card = text.substr(0, 80);
  card.resize(80, ' ');
  return card;
}

// A primary header of the given cards over a one-block 8-bit image; axes
// lists the NAXISn values.
std::string WriteRawFits(const std::string& name, const std::vector<std::string>& axes,
                         const std::vector<std::string>& cards) {
  // The required keys use the fixed format, whose value ends in column 30: nine characters, twenty
  // spaces, then T or 8. The padding of NAXIS below reaches the same column for any number of
  // digits.
  std::string header = Card("SIMPLE  =                    T") + Card("BITPIX  =                    8");
  header += Card("NAXIS   = " + std::string(20 - std::to_string(axes.size()).size(), ' ') + std::to_string(axes.size()));
  for (size_t i = 0; i < axes.size(); ++i) {
    char card[81];
    // The axis stays text from the test to the card, so no conversion here limits the values a
    // test can try.
    std::snprintf(card, sizeof card, "NAXIS%zu  = %20s", i + 1, axes[i].c_str());
    header += Card(card);
  }
  for (const auto& c : cards) header += Card(c);
  header += Card("END");
  // Rounds the header up to whole 2880-byte blocks. Five cards are 400 bytes, (400 + 2879) / 2880
  // is 1, and the header becomes 2880 bytes; an exact multiple does not grow.
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  const std::string path = KelvoTest::UniquePath(name);
  // One block of zeros follows whatever size the axes claim, so huge axes cost no disk space.
  EXPECT_TRUE(KelvoTest::WriteFile(path, header + std::string(2880, '\0')));
  return path;
}

// The keys of a one-pixel file holding the given cards.
TFitsKeyRecord ReadKeys(const std::vector<std::string>& cards, int* status) {
  const std::string path = WriteRawFits("keys.fits", {"1"}, cards);
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  TFitsKeyRecord keys;
  *status = stagedreadstart(h, path.c_str());
  // Keys are read only after a successful start. The record is copied out before stagedreadend, so
  // the result does not depend on the handle any more.
  if (*status == 0) *status = stagedreadkeys(h);
  keys = h->keys;
  stagedreadend(h);
  return keys;
}

// Days from 1970-01-01 to a proleptic Gregorian date, counted by 400-year eras.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, which puts the leap day last: January and February belong to
  // the year before.
  y -= m <= 2;
  // C++ division truncates toward zero, so negative years are shifted first to round down. Year -1
  // gives era -1 and year 399 of that era, which keeps yearOfEra within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // March is month 0 here and February month 11. For 1 April the month is 1 and (153 + 2) / 5
  // gives 31, the days of March.
  const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 1970-01-01
  // the era is 4 and dayOfEra 135080, so 584388 + 135080 - 719468 is 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

TEST(FitsHostileHeader, IntegerKeysConvertLikeCfitsioAndABadOneCostsOnlyThatKey) {
  const struct {
    const char* value;
    int64_t expected;  // -1 leaves the default series length of 1
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+9223372036854775807", INT64_MAX},
      {"3.9", 3},
      {"1.5D2", 150},
      {"'12'", 12},
      {"T", 1},
      {"123456789012345678901234567890", -1},  // cfitsio itself aborts on this one
      {"-123456789012345678901234567890", -1},
      {"9223372036854775808", -1},
      {"1E30", -1},
      {"'abc'", -1},
      {"(1,2)", -1},
  };
  for (const auto& c : cases) {
    int status = 0;
    char card[81];
    // The width of 20 is a minimum: a value of 30 digits is not cut but pushes the comment to the
    // right, and the card still stays below 80 characters.
    std::snprintf(card, sizeof card, "NUMKIN  = %20s / Series length", c.value);
    const TFitsKeyRecord keys = ReadKeys({card, "EXPOSURE=                 0.25"}, &status);
    EXPECT_EQ(status, 0) << c.value;
    // A value that does not convert must leave the default of 1, while -7 converts and must arrive
    // as -7.
    EXPECT_EQ(keys.nkin, c.expected == -1 ? 1 : c.expected) << c.value;
    EXPECT_EQ(keys.exposure, 0.25f) << c.value;  // the keys after a bad one still read
  }
}

// 1E300 exceeds the range of float and leaves exposure at 0. The 30-digit integer is too big for
// int64 but well inside float's range, so it is taken, rounded. Text that is no number leaves the
// default.
TEST(FitsHostileHeader, RealKeysOutsideTheirTypeAreIgnored) {
  int status = 0;
  const TFitsKeyRecord keys =
      ReadKeys({"EXPOSURE=                1E300", "TEMP    = 123456789012345678901234567890", "READTIME=             'abc'"},
               &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(keys.exposure, 0.0f);
  EXPECT_FLOAT_EQ(keys.temperature, 1.2345679e29f);
  EXPECT_EQ(keys.readouttime, TFitsKeyRecord().readouttime);
}

// A year or month out of range rejects the date and leaves the default time. Day, hour, minute and
// second are not limited but simply added: day 2147483647 of January 2000 lies 2147483646 days
// after the first.
TEST(FitsHostileHeader, ExtremeDateFieldsReadInConstantTimeWithoutOverflow) {
  const int64_t day = 86400;
  const struct {
    const char* date;
    bool accepted;
    int64_t seconds;
  } cases[] = {
      {"2147483647-01-01T00:00:00", true, DaysFromCivil(2147483647, 1, 1) * day},
      {"2147483647-12-31T23:59:59", true, DaysFromCivil(2147483647, 12, 31) * day + day - 1},
      {"-2147483648-01-01T00:00:00", false, 0},
      {"2000-2147483647-01T00:00:00", false, 0},
      {"2000--2147483648-01T00:00:00", false, 0},
      {"2000-01-2147483647T00:00:00", true, (DaysFromCivil(2000, 1, 1) + 2147483646) * day},
      {"2000-01--2147483648T00:00:00", true, (DaysFromCivil(2000, 1, 1) - 2147483649LL) * day},
      {"1970-01-01T2147483647:2147483647:2147483647", true, (2147483647LL * 60 + 2147483647LL) * 60 + 2147483647LL},
      {"2147483647-12-2147483647T2147483647:2147483647:2147483647", true,
       ((((DaysFromCivil(2147483647, 12, 1) + 2147483646) * 24 + 2147483647LL) * 60 + 2147483647LL) * 60 +
        2147483647LL)},
  };
  for (const auto& c : cases) {
    int status = 0;
    // Even the longest date, 57 characters, fits one card with its keyword and quotes, so Card
    // cuts nothing off.
    const std::string card = std::string("DATE    = '") + c.date + "'";
    const TFitsKeyRecord keys = ReadKeys({card}, &status);
    EXPECT_EQ(status, 0) << c.date;
    EXPECT_EQ(static_cast<int64_t>(keys.acqtime), c.accepted ? c.seconds : int64_t{TFitsKeyRecord().acqtime})
        << c.date;
  }
}

// The first product is 2^64 and the second just below it, both beyond int64_t, so a plain
// multiplication would overflow.
TEST(FitsHostileHeader, AxesWhosePixelCountOverflowsRefuseTheFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"4294967296", "4294967296"},
      {"9223372036854775807", "2"},
      {"4294967296", "4294967296", "0"},  // no images, but one image's pixels still do not count
  };
  for (const auto& axes : cases) {
    const std::string path = WriteRawFits("axes.fits", axes, {});
    FitsStagedHandle* h = stagedgetnextavailablehandle();
    EXPECT_EQ(stagedreadstart(h, path.c_str()), BAD_NAXIS) << axes[0];
    stagedreadend(h);
    int64_t points = -1;
    // The last case separates two counts. Its total is zero because of the empty third axis, so
    // getnumberpoints succeeds, while stagedreadstart needs the pixels of one image, 2^32 times
    // 2^32, and must refuse.
    const int expected = axes.back() == "0" ? 0 : BAD_NAXIS;
    EXPECT_EQ(getnumberpoints(path.c_str(), &points), expected) << axes[0];
    float pixel = 0;
    // A buffer of one pixel is enough in the case without images, as nothing has to be copied.
    EXPECT_EQ(readimage(path.c_str(), &pixel, 1), expected == 0 ? 0 : BAD_NAXIS) << axes[0];
  }
}

TEST(FitsHostileHeader, LogicalKeyHoldingAHugeNumberCostsOnlyThatKey) {
  int status = 0;
  const TFitsKeyRecord keys =
      ReadKeys({"BLCLAMP = 123456789012345678901234567890", "EXPOSURE=                 0.25"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(keys.exposure, 0.25f);
}

TEST(FitsHostileHeader, RandomTrackPairsWithoutTheirClosingMarkReadWithinTheCard) {
  // A pair that is not closed by '@' once left the scan's step unset and sent
  // it past the card's text.
  int status = 0;
  const TFitsKeyRecord keys = ReadKeys({"READMODE= 'Multi-Track (User defined)'", "RNDTRK_S=                    1",
                                        "RNDTRK_E=                    8", "RNDTRK_0= '1000000,1000009@1000010,1000019'",
                                        "RNDTRK_1= '5,6'", "RNDTRK_2= '7,8@x9,10@'"},
                                       &status);
  EXPECT_EQ(status, 0);
  // An open pair at the end of a card still counts, as 5,6 shows. In the third card the scan ends
  // at the x, so 7,8 is kept and 9,10 is not.
  const int rows[][2] = {{1000000, 1000009}, {1000010, 1000019}, {5, 6}, {7, 8}};
  ASSERT_EQ(keys.subrects.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Track indices start at 1 and run on across the cards. Left and right come from RNDTRK_S and
    // RNDTRK_E and are the same for every track.
    const TKelvoRect& track = keys.subrects.at(i + 1);
    EXPECT_EQ(track.bottom, rows[i][0]) << i;
    EXPECT_EQ(track.top, rows[i][1]) << i;
    EXPECT_EQ(track.left, 1) << i;
    EXPECT_EQ(track.right, 8) << i;
  }
}
