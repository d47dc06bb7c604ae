// Image retrieval through the controller from the real acquisition memory
// behind the simulated PCI card: index and length arithmetic, the pixel
// widths, the flip and rotation it picks, column repair, the newest image,
// and the small engine-FPGA helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AcqData.h"
#include "AcquisitionFixture.h"
#include "DudColumnCorrector.h"
#include "KelvoTestFiles.h"

namespace {

using Image = std::vector<uint32_t>;

// The picture as the caller should see it, written from the convention of
// the flip and rotate routines (row 0 is the bottom row of the picture):
// turned first, a quarter clockwise (1) or anticlockwise (2), then mirrored
// across its own width (hflip) and height (vflip).
Image Expected(const Image& a, int w, int h, int hflip, int vflip, int rotate) {
  // With the 5 by 3 picture 1 to 15, a clockwise turn reads the last column from the bottom up, so
  // its bottom row becomes 5, 10, 15. The anticlockwise turn reads the first column from the top
  // down and gives 11, 6, 1.
  Image turned(a.size());
  int tw = w, th = h;
  if (rotate == 0) {
    turned = a;
  } else {
    // A quarter turn swaps width and height, and everything below has to work with the swapped
    // pair, because the flips mirror the turned picture and not the stored one.
    tw = h;
    th = w;
    for (int i = 0; i < th; ++i)
      for (int j = 0; j < tw; ++j)
        turned[static_cast<size_t>(i * tw + j)] =
            rotate == 1 ? a[static_cast<size_t>(j * w + (w - 1 - i))] : a[static_cast<size_t>((h - 1 - j) * w + i)];
  }
  // The flips need a second buffer. They pick their source by mirrored row and column, and writing
  // in place would overwrite pixels still to be read.
  Image out(a.size());
  for (int r = 0; r < th; ++r)
    for (int c = 0; c < tw; ++c)
      out[static_cast<size_t>(r * tw + c)] =
          turned[static_cast<size_t>((vflip ? th - 1 - r : r) * tw + (hflip ? tw - 1 - c : c))];
  return out;
}

// The marker fits in sixteen bits, so the narrow and the wide destinations can both be filled with
// 0xBEEF and compared after a refused call.
template <typename D>
std::vector<D> Untouched(size_t n) {
  return std::vector<D>(n, static_cast<D>(0xBEEF));
}

// Three images of 8 pixels are fed, so 1 to 3 are the indexes that can be handed out. Their ramps
// start 100 apart, which makes an image fetched with the wrong index visible at its first pixel.
TEST_F(AcquisitionTest, StoredImagesAreCopiedByIndexAndNothingOutsideTheStore) {
  Shape(4, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({Ramp(8, 0), Ramp(8, 100), Ramp(8, 200)});
  // Indexes count from one: index 2 has to give 100 to 107, the second ramp.
  for (int index = 1; index <= 3; ++index) {
    std::vector<int> out(8, -1);
    ASSERT_EQ(micro->GetData(out.data(), index, false), 20002u);
    const Image expected = Ramp(8, static_cast<uint32_t>(100 * (index - 1)));
    EXPECT_EQ(Image(out.begin(), out.end()), expected) << "image " << index;
  }
  // The counter is set by hand to 2 before the calls that pass true, so a refused call that
  // touched it would show. The later good call for image 3 has to move it to 3.
  ImagesRetrieved[0] = 2;
  // These are the values just below and just above the valid range, plus one far off at each side
  // of it where the range allows. Each must give 20024 without writing a pixel.
  for (int index : {0, -1, 4, 1000}) {
    std::vector<int> out(8, 0xBEEF);
    EXPECT_EQ(micro->GetData(out.data(), index, true), 20024u) << index;
    EXPECT_EQ(out, std::vector<int>(8, 0xBEEF)) << index;
  }
  EXPECT_EQ(ImagesRetrieved[0], 2) << "an image not handed out does not count as retrieved";
  std::vector<int> out(8);
  ASSERT_EQ(micro->GetData(out.data(), 3, true), 20002u);
  EXPECT_EQ(ImagesRetrieved[0], 3);
}

TEST_F(AcquisitionTest, APhotonCountingCCDInImageModeLosesItsExtraFirstRow) {
  struct Case {
    int readMode;
    unsigned int stored;  // pixels per stored image
    uint32_t firstPixel;  // of the image handed out
  };
  // In read mode 4 a 4 by 2 picture is stored as 12 pixels, one row of 4 more than the caller
  // gets, so the caller's image starts at pixel 4. In read mode 0 the same head stores 8 pixels
  // and nothing is skipped.
  for (const Case& c : {Case{4, 12, 4}, Case{0, 8, 0}}) {
    SCOPED_TRACE(c.readMode);
    NewCard();
    Micro::TAcquisitionShape shape = Shape(2, 4, 2);
    shape.photonCountingCCD = true;
    shape.readMode = c.readMode;
    // The shape is a local copy, so the changed fields take effect with this call. It has to come
    // before the prepare, which sizes the store.
    micro->SetAcquisitionShape(shape);
    EXPECT_EQ(micro->GetDataLength(), c.stored);
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    Feed<uint32_t>({Ramp(c.stored, 0)});
    // The destination holds exactly the 8 pixels of the caller's picture. A copy of all 12 stored
    // pixels would run past its end.
    std::vector<int> out(8, -1);
    ASSERT_EQ(micro->GetData(out.data(), 1, false), 20002u);
    EXPECT_EQ(Image(out.begin(), out.end()), Ramp(8, c.firstPixel));
    // The newest image of the ring is the caller's image too, no longer.
    std::vector<int> newest(8, -1);
    ASSERT_EQ(micro->GetMostRecentData(newest.data()), 20002u);
    EXPECT_EQ(newest, out);
  }
}

// A stored image of 16 pixels cut into 4 tracks gives frames of 4 pixels. Index 3 therefore starts
// at pixel (3 - 1) * 4 = 8 of the one image that was fed.
TEST_F(AcquisitionTest, FastKineticsFramesAreQuartersOfTheFirstStoredImage) {
  Micro::TAcquisitionShape shape = Shape(1, 4, 4);
  shape.acquisitionMode = 4;
  shape.fastKineticsTracks = 4;
  micro->SetAcquisitionShape(shape);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({Ramp(16, 0)});
  // The buffer is as large as the whole stored image, so a copy that runs on beyond its frame
  // lands in the -1 values and is seen.
  std::vector<int> out(16, -1);
  ASSERT_EQ(micro->GetData(out.data(), 3, false), 20002u);
  EXPECT_EQ(Image(out.begin(), out.begin() + 4), Ramp(4, 8)) << "the third quarter";
  EXPECT_EQ(std::vector<int>(out.begin() + 4, out.end()), std::vector<int>(12, -1)) << "one frame only";
  // Index 5 lies just past the four tracks and has to be refused, even though one full image is
  // stored.
  std::vector<int> untouched(16, -1);
  EXPECT_EQ(micro->GetData(untouched.data(), 5, false), 20024u);
  EXPECT_EQ(untouched, std::vector<int>(16, -1));

  // A frame flipped upside down is one row: the flip stays inside it.
  micro->SetDataVFlip(1);
  // Frame 4 holds 12 to 15. The vertical flip has one row to work on and leaves it alone, and the
  // horizontal flip reverses it to 15, 14, 13, 12.
  micro->SetDataHFlip(1);
  ASSERT_EQ(micro->GetData(out.data(), 4, false), 20002u);
  EXPECT_EQ(Image(out.begin(), out.begin() + 4), (Image{15, 14, 13, 12}));

  // A virtual chip keeps each frame in its own stored image.
  shape.virtualChip = true;
  // Now index 3 means the third stored image, and a single one was fed, so the request that
  // succeeded above is refused.
  micro->SetAcquisitionShape(shape);
  EXPECT_EQ(micro->GetData(out.data(), 3, false), 20024u);
}

TEST_F(AcquisitionTest, PixelWidthsConvertBetweenStoreAndCaller) {
  const uint32_t big = 0x12345678u;
  {
    Shape(1, 2, 1);
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    // The second pixel has a full upper half and a lower half of 1. Handed out as a word it must
    // become 1, which a conversion that clamps to 0xFFFF would get wrong.
    Feed<uint32_t>({{big, 0xFFFF0001u}});
    std::vector<unsigned short> words(2);
    ASSERT_EQ(micro->GetWordData(words.data(), 1, false), 20002u);
    EXPECT_EQ(words, (std::vector<unsigned short>{0x5678, 0x0001})) << "the low 16 bits";
    ASSERT_EQ(micro->GetMostRecentWordData(words.data()), 20002u);
    EXPECT_EQ(words, (std::vector<unsigned short>{0x5678, 0x0001}));
  }
  NewCard();
  Shape(1, 2, 1, true);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  // 0xFFFF tells the two ways of widening apart: it has to arrive as 65535, whereas a
  // sign-extending copy would hand out -1.
  Feed<uint16_t>({{0xFFFF, 7}});
  std::vector<int> wide(2);
  ASSERT_EQ(micro->GetData(wide.data(), 1, false), 20002u);
  EXPECT_EQ(wide, (std::vector<int>{0xFFFF, 7}));
  ASSERT_EQ(micro->GetMostRecentData(wide.data()), 20002u);
  EXPECT_EQ(wide, (std::vector<int>{0xFFFF, 7}));
}

// 32-bit pixels handed out as words keep their low 16 bits, stored and
// newest alike, on odd widths and at the values either side of each 16-bit
// boundary; the word after the image stays untouched.
TEST_F(AcquisitionTest, WordsOfOddWidthsAreTheLowBitsOfEachPixel) {
  const uint32_t extremes[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x0001FFFFu, 0x00010000u,
                               0x0000FFFFu, 0x00008000u, 0x00007FFFu, 0u};
  struct Case {
    unsigned int width, height;
  };
  // The images have 3, 35 and 297 pixels. These odd totals leave a remainder for a conversion that
  // takes an even number of pixels at a time.
  for (const Case c : {Case{1, 3}, Case{7, 5}, Case{33, 9}}) {
    SCOPED_TRACE(c.width);
    NewCard();
    Shape(1, c.width, c.height);
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    const size_t n = static_cast<size_t>(c.width) * c.height;
    Image image(n);
    // Even positions walk through the nine extreme values and start again after position 16. Odd
    // positions take a product cut to 32 bits, so neighbouring pixels differ and a shift by one
    // pixel is noticed.
    for (size_t i = 0; i < n; ++i) image[i] = i % 2 == 0 ? extremes[i / 2 % 9] : static_cast<uint32_t>(i * 2654435761u);
    Feed<uint32_t>({image});
    // One word more than the image is compared as well, so a conversion that writes a whole group
    // at the end of an odd image fails here.
    std::vector<unsigned short> expected(n + 1, 0xBEEF);
    for (size_t i = 0; i < n; ++i) expected[i] = static_cast<unsigned short>(image[i] & 0xFFFFu);
    std::vector<unsigned short> words(n + 1, 0xBEEF), newest(n + 1, 0xBEEF);
    ASSERT_EQ(micro->GetWordData(words.data(), 1, false), 20002u);
    EXPECT_EQ(words, expected);
    ASSERT_EQ(micro->GetMostRecentWordData(newest.data()), 20002u);
    EXPECT_EQ(newest, expected);
  }
}

// Every combination of flips and rotation, for both retrieval paths and all
// four pairs of pixel widths, on a picture that is not square.
TEST_F(AcquisitionTest, FlipAndRotationFollowTheCallersSettings) {
  // Different width and height expose a routine that mixes them up after a turn. The ramp starts
  // at 1 so that no pixel equals the 0 or -1 the destinations start with.
  constexpr int w = 5, h = 3;
  const Image source = Ramp(w * h, 1);
  // Each store width is prepared and fed once, and the orientation is set afterwards. The same
  // stored image thus has to serve all 12 orientations, which shows that retrieval leaves it
  // unchanged.
  for (bool sixteenStore : {false, true}) {
    NewCard();
    Shape(1, w, h, sixteenStore);
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    if (sixteenStore)
      Feed<uint16_t>({Ramp<uint16_t>(w * h, 1)});
    else
      Feed<uint32_t>({source});
    for (int rotate : {0, 1, 2})
      for (int hflip : {0, 1})
        for (int vflip : {0, 1}) {
          SCOPED_TRACE(std::string(sixteenStore ? "16-bit store" : "32-bit store") + " rotate " +
                       std::to_string(rotate) + " hflip " + std::to_string(hflip) + " vflip " +
                       std::to_string(vflip));
          micro->SetDataRotate(rotate);
          micro->SetDataHFlip(hflip);
          micro->SetDataVFlip(vflip);
          // One expected picture serves four retrievals, because the ramp of 1 to 15 fits both
          // pixel widths without loss.
          const Image expected = Expected(source, w, h, hflip, vflip, rotate);
          std::vector<int> wide(w * h, -1);
          ASSERT_EQ(micro->GetData(wide.data(), 1, false), 20002u);
          EXPECT_EQ(Image(wide.begin(), wide.end()), expected) << "stored, 32-bit";
          std::vector<unsigned short> narrow(w * h, 0);
          ASSERT_EQ(micro->GetWordData(narrow.data(), 1, false), 20002u);
          EXPECT_EQ(Image(narrow.begin(), narrow.end()), expected) << "stored, 16-bit";
          ASSERT_EQ(micro->GetMostRecentData(wide.data()), 20002u);
          EXPECT_EQ(Image(wide.begin(), wide.end()), expected) << "newest, 32-bit";
          ASSERT_EQ(micro->GetMostRecentWordData(narrow.data()), 20002u);
          EXPECT_EQ(Image(narrow.begin(), narrow.end()), expected) << "newest, 16-bit";
        }
  }
}

TEST_F(AcquisitionTest, AnOrientationChangedDuringRetrievalTurnsWholeImages) {
  constexpr int w = 5, h = 3;
  const Image source = Ramp(w * h, 1);
  Shape(1, w, h);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({source});
  // Every picture a quarter turn with any flips gives; the other thread
  // only ever sets those.
  std::vector<Image> whole;
  // The setters are separate calls, so a retrieval may see one flip from the new pass and the
  // other from the old one. Listing all flips with both turns accepts such a mix, while a picture
  // turned partly one way and partly the other matches none.
  for (int rotate : {1, 2})
    for (int hflip : {0, 1})
      for (int vflip : {0, 1}) whole.push_back(Expected(source, w, h, hflip, vflip, rotate));
  // This has to be set before the thread starts. A first retrieval with another rotation would
  // give a picture that is not in the list.
  micro->SetDataRotate(1);
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    // The three settings change with periods of 2, 3 and 5 passes, so their combinations repeat
    // after 30 passes and do not move in step.
    for (int i = 0; !stop; ++i) {
      micro->SetDataRotate(1 + i % 2);
      micro->SetDataHFlip(i % 3 == 0 ? 1 : 0);
      micro->SetDataVFlip(i % 5 == 0 ? 1 : 0);
    }
  });
  for (int i = 0; i < 1000; ++i) {
    std::vector<int> out(w * h, -1);
    // Even passes fetch the stored image by index and odd passes the newest one, so both paths
    // compete with the changing settings.
    ASSERT_EQ(i % 2 == 0 ? micro->GetData(out.data(), 1, false) : micro->GetMostRecentData(out.data()), 20002u);
    const Image got(out.begin(), out.end());
    EXPECT_NE(std::find(whole.begin(), whole.end(), got), whole.end()) << "image " << i << " is no whole picture";
  }
  // The thread loops until it sees this flag, so the join would never return if it came first.
  stop = true;
  changer.join();
}

TEST_F(AcquisitionTest, DefectiveColumnsAreRepairedOnTheWayOut) {
  Micro::TAcquisitionShape shape = Shape(1, 4, 2);
  micro->SetAcquisitionShape(shape);
  // Columns count from one: number 2 is the second pixel of each row. Its 999 has to become 20
  // between 10 and 30, and 60 between 50 and 70.
  const int columns[] = {2};
  micro->SetDefectColumns(columns, 1);
  dudColumnCorrector.SetNoOfDefectEntries(1);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({{10, 999, 30, 40, 50, 999, 70, 80}});
  std::vector<int> out(8);
  // The status is kept and checked later. A failing assertion leaves the test at once and would
  // skip the reset of the defect count on the next line.
  const unsigned int status = micro->GetData(out.data(), 1, false);
  dudColumnCorrector.SetNoOfDefectEntries(0);
  ASSERT_EQ(status, 20002u);
  EXPECT_EQ(out, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST_F(AcquisitionTest, NothingToHandOutLeavesTheDestinationUntouched) {
  Shape(2, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  std::vector<int> out(8, 0xBEEF);
  // The store is prepared but empty here, so being prepared is not enough for the newest image or
  // for index 1.
  EXPECT_EQ(micro->GetMostRecentData(out.data()), 20024u) << "no frame yet";
  EXPECT_EQ(out, std::vector<int>(8, 0xBEEF));
  EXPECT_EQ(micro->GetData(out.data(), 1, false), 20024u);
  EXPECT_EQ(out, std::vector<int>(8, 0xBEEF));
  Feed<uint32_t>({Ramp(8, 0), Ramp(8, 50)});
  ASSERT_EQ(micro->GetMostRecentData(out.data()), 20002u);
  EXPECT_EQ(Image(out.begin(), out.end()), Ramp(8, 50)) << "the newest image";

  // Without a store of a known width nothing is handed out.
  micro->UnprepareAcquisition();
  std::vector<int> after(8, 0xBEEF);
  EXPECT_EQ(micro->GetData(after.data(), 1, false), 20024u);
  EXPECT_EQ(micro->GetMostRecentData(after.data()), 20024u);
  std::vector<unsigned short> words = Untouched<unsigned short>(8);
  EXPECT_EQ(micro->GetWordData(words.data(), 1, false), 20024u);
  EXPECT_EQ(after, std::vector<int>(8, 0xBEEF));
  EXPECT_EQ(words, Untouched<unsigned short>(8));
}

// A stored image shorter than the settings now say (they changed after the
// prepare) is not read past its end.
TEST_F(AcquisitionTest, SettingsChangedAfterThePrepareReadNothingBeyondTheStoredImage) {
  Shape(1, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({Ramp(8, 0)});
  // The settings now speak of 64 pixels, while the stored image has 8. The request is refused as a
  // whole, and not even the 8 available pixels are copied.
  micro->SetAcquisitionPointer(nullptr, 64);
  std::vector<int> out(64, -1);
  EXPECT_EQ(micro->GetData(out.data(), 1, false), 20024u);
  EXPECT_EQ(out, std::vector<int>(64, -1));
}

TEST_F(AcquisitionTest, EngineHelpersWriteTheirRegisters) {
  // The depths 16, 18 and 20 map to 0, 1 and 2. Other values, negative ones included, fall back to
  // 0.
  const std::pair<int, unsigned char> depths[] = {{16, 0}, {0, 0}, {18, 1}, {20, 2}, {-1, 0}, {32, 0}};
  for (const auto& d : depths) EXPECT_EQ(Micro::GetBitsPerPixelIndex(d.first), d.second) << d.first;

  micro->SetMetaData(1);
  EXPECT_EQ(micro->GetMSTimingsEnabled(), 1);
  micro->SetBytesPerPixel(4, 18);
  micro->SetCDSTopoutValue(0x1234);
  // The calls above leave a single command of code 27 between them, so an additional register
  // write from one of the helpers would fail the count.
  const auto writes = Executed(27);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].p1, 0x70u);
  EXPECT_EQ(writes[0].p2, 0xF1u);
  EXPECT_EQ(writes[0].p3, 1u);
  const auto bursts = Executed(29);
  ASSERT_EQ(bursts.size(), 1u);
  // The value follows the leading 0x96 low byte first: 0x1234 goes out as 0x34 and then 0x12.
  EXPECT_EQ(bursts[0].data, (std::vector<uint32_t>{0x96, 0x34, 0x12}));
}

TEST_F(AcquisitionTest, PreAmpGainIndexComesFromTheHeadsKindOfPreAmp) {
  // The three indexes get the different values 2, 5 and 3, so the result alone tells which field
  // was used. A result of 0 means none of them was.
  AcqData data;
  data.mAnaloguePreAmpGainIndex = 2;
  data.muiDigitalPreAmpIndex = 5;
  data.mPreAmpGainIndex = 3;
  struct Case {
    int product, amplifier, eepromVersion, expected;
  };
  // Two pre-amps (17, 26); digital gains (13; 14 on amplifier 0); else the
  // settings' index from EEPROM structure 5 on.
  const Case cases[] = {{17, 0, 0, 2}, {26, 1, 9, 2}, {13, 1, 0, 5}, {14, 0, 0, 5},
                        {14, 1, 5, 3}, {12, 0, 5, 3}, {12, 0, 4, 0}};
  for (const Case& c : cases) {
    // A USB camera of the product, whose controller reads the id from it.
    sim.reset();
    // The simulator is emptied before each case, so index 0 of the controller below refers to this
    // device. It has to be present before the controller is built.
    sim.add_device(1, 0x136E, static_cast<unsigned>(c.product), 0x0100);
    ControllerUnderTest usb(ini, 0);
    data.mEPROMVersion = c.eepromVersion;
    EXPECT_EQ(usb.GetPreAmpGainIndex(data, c.amplifier), c.expected) << c.product << " " << c.amplifier;
  }
}

}  // namespace

namespace {

// The same combinations on a random picture, judged by numpy from its own
// flip and rotation.
TEST_F(AcquisitionTest, RetrievedPicturesAgreeWithNumpy) {
  constexpr int w = 7, h = 4;
  Image source(w * h);
  uint32_t state = 12345;
  // The sequence starts from a fixed value and wraps at 32 bits, so each run makes the same
  // picture and a failure can be repeated.
  for (uint32_t& pixel : source) pixel = state = state * 1664525u + 1013904223u;
  Shape(1, w, h);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  Feed<uint32_t>({source});
  // Pixels are written as raw 32-bit values in the machine's own byte order, for the source and
  // for the results alike.
  const std::string input = dir + "/source.bin";
  ASSERT_TRUE(KelvoTest::WriteFile(input, std::string(reinterpret_cast<const char*>(source.data()),
                                                      source.size() * sizeof(uint32_t))));
  std::string outputs;
  for (int rotate : {0, 1, 2})
    for (int hflip : {0, 1})
      for (int vflip : {0, 1}) {
        micro->SetDataRotate(rotate);
        micro->SetDataHFlip(hflip);
        micro->SetDataVFlip(vflip);
        // The file name carries the orientation: rotation 1 without a horizontal but with a
        // vertical flip gives 1_0_1_stored.bin and 1_0_1_newest.bin.
        const std::string stem = dir + "/" + std::to_string(rotate) + "_" + std::to_string(hflip) + "_" +
                                 std::to_string(vflip) + "_";
        std::vector<int> out(w * h);
        ASSERT_EQ(micro->GetData(out.data(), 1, false), 20002u);
        ASSERT_TRUE(KelvoTest::WriteFile(stem + "stored.bin", std::string(reinterpret_cast<const char*>(out.data()),
                                                                          out.size() * sizeof(int))));
        ASSERT_EQ(micro->GetMostRecentData(out.data()), 20002u);
        ASSERT_TRUE(KelvoTest::WriteFile(stem + "newest.bin", std::string(reinterpret_cast<const char*>(out.data()),
                                                                          out.size() * sizeof(int))));
        outputs += " " + stem + "stored.bin " + stem + "newest.bin";
      }
  // All 24 results are judged in one run after the loops. The status starts at -1, so a run that
  // sets no status does not pass as a success.
  int status = -1;
  const std::string report = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + RETRIEVAL_NUMPY_CHECK + " " +
                                                       input + " " + std::to_string(w) + " " + std::to_string(h) +
                                                       outputs + " 2>&1",
                                                   &status);
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
