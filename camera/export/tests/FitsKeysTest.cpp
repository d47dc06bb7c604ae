/*
 * Checks which keys a write puts into the header, and with what values, by setting fields on a
 * handle, writing a file and reading its header back with cfitsio. All tests but the two-pass one
 * write through WriteSmallImage, which sets the rectangle and binning itself, so a test only sends
 * the modes and values it is about. These must be sent before the write. A handle keeps its key
 * record when it is given back and taken again, so each case sends the modes it relies on anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "FitsTestSupport.h"

namespace {

// Gives the handle back in its destructor, so a failed ASSERT, which returns from the test at
// once, does not leave it taken in the pool.
struct TakenKeysHandle {
  FitsStagedHandle* h = stagedgetnextavailablehandle();
  ~TakenKeysHandle() { stagedwritefree(h); }
};

// A small single image whose header is then read back.
std::string WriteSmallImage(FitsStagedHandle* h, const std::string& name) {
  const TKelvoRect rect(1, 4, 8, 1);
  sendrect(h, &rect, &rect);
  sendhorizontalbin(h, 1);
  sendverticalbin(h, 1);
  // More than the 8 x 4 pixels of a plain image, because the callers' modes change the shape that
  // is written from this buffer.
  std::vector<float> pixels(8 * 64, 1.0f);
  const std::string path = KelvoTest::UniquePath(name);
  EXPECT_EQ(writeimage(h, path.c_str(), pixels.data(), kFitsCodeFloat), 0);
  return path;
}

bool Contains(const std::vector<std::string>& keys, const char* key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// Each row gives the modes and the keys that must or must not appear; keys in neither list are not
// checked. Rows 1 and 2 show DELAY depending on the read mode, and trigger 1 in the fourth row
// removes ACT and KCT from a kinetic series.
TEST(FitsKeys, ModesChooseWhichKeysAreWritten) {
  const struct {
    int acqmode, readmode, trigger;
    std::vector<const char*> present, absent;
  } cases[] = {
      {1, 4, 0, {"HBIN", "VBIN", "SUBRECT"}, {"DELAY", "ACT", "KCT", "NUMACC", "NUMKIN", "FKHEIGHT", "FKLENGTH"}},
      {0, 0, 0, {"DELAY", "HBIN", "VBIN", "SUBRECT"}, {"ACT", "NUMACC"}},
      {2, 1, 0, {"ACT", "NUMACC", "NTRACKS", "ROWOFFST"}, {"KCT", "NUMKIN"}},
      {3, 4, 1, {"NUMACC", "NUMKIN"}, {"ACT", "KCT"}},
      {4, 3, 0, {"FKHEIGHT", "FKLENGTH", "VBIN", "CENTRROW"}, {"HBIN", "SUBRECT", "NUMKIN"}},
      {6, 2, 0, {"ACT", "KCT", "RNDTRK_S", "RNDTRK_9"}, {"VBIN", "SUBRECT"}},
  };
  for (const auto& c : cases) {
    TakenKeysHandle t;
    sendacqmode(t.h, c.acqmode);
    sendreadmode(t.h, c.readmode);
    sendtriggermode(t.h, c.trigger);
    // The counts are sent in every case, also where the modes make no use of them, so a missing
    // key is due to the mode and not to an unset value.
    sendnkin(t.h, 2);
    sendnfk(t.h, 2);
    sendntracks(t.h, 2);
    TFitsHeader header(WriteSmallImage(t.h, "modes.fits"));
    // Stops here if the file did not open, since Keywords needs an open file.
    ASSERT_TRUE(header.ok());
    const auto keys = header.Keywords();
    for (const char* key : c.present) EXPECT_TRUE(Contains(keys, key)) << c.acqmode << "/" << c.readmode << " " << key;
    for (const char* key : c.absent) EXPECT_FALSE(Contains(keys, key)) << c.acqmode << "/" << c.readmode << " " << key;
  }
}

TEST(FitsKeys, SecondPassUpdatesInPlaceWithTheSameCards) {
  TakenKeysHandle t;
  const TKelvoRect rect(1, 4, 8, 1);
  sendrect(t.h, &rect, &rect);
  sendreadmode(t.h, 4);
  sendacqmode(t.h, 3);
  sendhorizontalbin(t.h, 1);
  sendverticalbin(t.h, 1);
  sendnkin(t.h, 2);
  sendexposure(t.h, 1.0f);
  const std::string path = KelvoTest::UniquePath("twopass.fits");
  ASSERT_EQ(stagedwritestart(t.h, path.c_str(), kFitsCodeFloat), 0);
  int before = 0, status = 0;
  // Counts the cards once the start has written the header; the end pass must arrive at the same
  // number.
  ffghsp(t.h->file, &before, nullptr, &status);
  std::vector<float> pixels(32, 2.0f);
  ASSERT_EQ(stagedwritenewimage(t.h, pixels.data(), 0), 0);
  // Both images of the series of 2 are written, so the end has no reason to shorten the axis.
  ASSERT_EQ(stagedwritenewimage(t.h, pixels.data(), 1), 0);
  // Changed between start and end: the file must show 4.5, in the card that first held 1.0.
  sendexposure(t.h, 4.5f);
  ASSERT_EQ(stagedwriteend(t.h), 0);

  TFitsHeader header(path);
  EXPECT_EQ(header.CardCount(), before);
  EXPECT_DOUBLE_EQ(header.Real("EXPOSURE"), 4.5);
  const auto keys = header.Keywords();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "EXPOSURE"), 1);
}

TEST(FitsKeys, PhotonCountingKeys) {
  TakenKeysHandle t;
  sendacqmode(t.h, 1);
  sendreadmode(t.h, 4);
  sendPhotonCountingEnabled(t.h, 1);
  // Acquisition mode 1 alone writes no NUMACC, as the table of modes above shows; here photon
  // counting brings the key in. Thresholds are sent with indices 0 to 3 and appear as PTNTHLD1 to
  // PTNTHLD4.
  sendnacc(t.h, 7);
  const float thresholds[] = {100, 200, 300, 400};
  for (int i = 0; i < 4; ++i) sendPhotonCountingThreshold(t.h, i, thresholds[i]);
  TFitsHeader header(WriteSmallImage(t.h, "photon.fits"));
  EXPECT_EQ(header.Integer("NUMACC"), 7);
  EXPECT_DOUBLE_EQ(header.Real("PTNTHLD1"), 100);
  EXPECT_DOUBLE_EQ(header.Real("PTNTHLD4"), 400);
}

// The head model decides whether the key exists, and the amplifier number only picks its text. A
// null text marks a head for which the key must be missing.
TEST(FitsKeys, OutputAmplifierOnlyForHeadsThatHaveTwo) {
  const struct {
    const char* head;
    int amp;
    const char* text;
  } cases[] = {{"DU888_HX5", 0, "Electron Multiplying"}, {"HR4-xyz", 1, "Conventional"}, {"DV887", 0, nullptr}};
  for (const auto& c : cases) {
    TakenKeysHandle t;
    sendacqmode(t.h, 1);
    sendreadmode(t.h, 4);
    sendheadmodel(t.h, c.head);
    sendoutputamp(t.h, c.amp);
    TFitsHeader header(WriteSmallImage(t.h, "amp.fits"));
    if (c.text == nullptr) {
      EXPECT_FALSE(header.Has("OUTPTAMP")) << c.head;
    } else {
      EXPECT_EQ(header.Text("OUTPTAMP"), c.text) << c.head;
    }
  }
}

// The values come out as whole numbers without exponent or decimals, and a step of zero is still
// written. Floats hold whole numbers up to 16777216 exactly, so the texts can be compared digit by
// digit.
TEST(FitsKeys, GatedSystemWritesPicosecondTexts) {
  TakenKeysHandle t;
  sendacqmode(t.h, 1);
  sendreadmode(t.h, 4);
  sendoperation(t.h, 5);
  sendgatewidth(t.h, 1500000.0f);
  sendgatedelay(t.h, 25000.0f);
  sendgatestep(t.h, 0.0f);
  TFitsHeader header(WriteSmallImage(t.h, "gate.fits"));
  EXPECT_EQ(header.Text("GATEWID"), "1500000");
  EXPECT_EQ(header.Text("GATEDLY"), "25000");
  EXPECT_EQ(header.Text("GATESTP"), "0");
}

TEST(FitsKeys, RandomTracksBeyondTenLinesAreNotListed) {
  TakenKeysHandle t;
  std::vector<TKelvoRect> tracks;
  // Track i spans rows 1000 + 20i to 1009 + 20i. A pair such as "1000,1009@" takes 10 characters,
  // so a line of 68 holds six and ten lines hold 60 of the 200 tracks.
  for (int i = 0; i < 200; ++i) tracks.emplace_back(1, 1009 + 20 * i, 8, 1000 + 20 * i);
  for (int i = 0; i < 200; ++i) sendsubrect(t.h, i + 1, &tracks[i]);
  sendacqmode(t.h, 1);
  sendreadmode(t.h, 2);
  sendntracks(t.h, 1);
  TFitsHeader header(WriteSmallImage(t.h, "manytracks.fits"));
  ASSERT_TRUE(header.ok());
  for (int i = 0; i < 10; ++i) {
    const std::string key = "RNDTRK_" + std::to_string(i);
    const std::string line = header.Text(key.c_str());
    EXPECT_FALSE(line.empty()) << key;
    // 68 characters are what a card leaves for a text after the keyword, the equals sign, a space
    // and two quotes.
    EXPECT_LE(line.size(), 68u) << key;
  }
  EXPECT_EQ(header.Text("RNDTRK_0").substr(0, 10), "1000,1009@");
  // The reference keeps the array type, so sizeof is the size of the whole line and the check
  // proves that its terminator lies inside.
  for (const auto& line : t.h->keys.randomTracks) EXPECT_LT(std::strlen(line), sizeof line);
}

TEST(FitsKeys, UserTextBytesOutsidePrintableAsciiBecomeSpaces) {
  TakenKeysHandle t;
  sendacqmode(t.h, 1);
  sendreadmode(t.h, 4);
  // The literal is split after \x7f because the c would otherwise be read as a further hex digit.
  // Tab and \x7f become the two inner spaces; the last two bytes become trailing ones.
  sendusertext(t.h, "a\tb\x7f" "c\xc3\xa9");
  TFitsHeader header(WriteSmallImage(t.h, "usertext.fits"));
  EXPECT_EQ(header.Text("USERTXT1"), "a b c");  // cfitsio drops the trailing spaces
}

TEST(FitsKeys, OneCallWriteLeavesNoTracksForTheNextWrite) {
  TakenKeysHandle t;
  sendacqmode(t.h, 1);
  sendreadmode(t.h, 2);
  sendntracks(t.h, 1);
  const TKelvoRect old(1, 99, 8, 90), fresh(1, 19, 8, 10);
  sendsubrect(t.h, 1, &old);
  WriteSmallImage(t.h, "tracks_first.fits");
  // sendsubrect keeps the rectangle an index already has. Had the first write left track 1 in the
  // record, the second file would list 90,99 instead of 10,19.
  sendsubrect(t.h, 1, &fresh);
  TFitsHeader header(WriteSmallImage(t.h, "tracks_second.fits"));
  EXPECT_EQ(header.Text("RNDTRK_0"), "10,19@");
}
