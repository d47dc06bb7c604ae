// The multi-channel file spooler: images per file, the split into numbered
// files with a header rewritten to the images each holds, gaps of missed
// images, refusals and write failures. Every file is read back by the reader
// library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FormatSpoolTestSupport.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "SpoolerControl.h"
#include "ktkmfio.h"

namespace {

// Spools series into KMF files and reads them back through the KTKMF library. That library keeps
// the last file read as its current one and takes no handle, so Frame returns data of whichever
// file Load opened last, and the two must be called in that order. The tests follow a series
// across its files: how many images each holds, which numbers its header text names, and what
// becomes of images that never arrive. The rest covers refusals, failed files and the conversion
// to float.
struct Loaded {
  unsigned int frames = 0;
  unsigned int framePixels = 0;
  std::string userText;
  std::string mode;
};

Loaded Load(const std::string& path) {
  Loaded loaded;
  EXPECT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS) << path;
  EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Signal, &loaded.frames), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_GetFrameSize(KTKMF_Signal, &loaded.framePixels), KTKMF_SUCCESS);
  char text[2100] = {};
  EXPECT_EQ(KTKMF_GetPropertyValue(KTKMF_Signal, "UserText", text, sizeof text), KTKMF_SUCCESS);
  loaded.userText = text;
  // Starts at 1 so that the 0 expected below has to come from the library. The spooler writes a
  // signal only, never a reference.
  int present = 1;
  EXPECT_EQ(KTKMF_IsDataSourcePresent(KTKMF_Reference, &present), KTKMF_SUCCESS);
  EXPECT_EQ(present, 0);
  return loaded;
}

std::vector<float> Frame(unsigned int index, unsigned int pixels) {
  // Filled with -1 because missed images are stored as zeros: a frame that was not read cannot
  // pass for one of them.
  std::vector<float> frame(pixels, -1.0f);
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Signal, index, frame.data(), pixels), KTKMF_SUCCESS) << index;
  return frame;
}

TEST(KmfSpooler, ImagesPerFileLeaveRoomForTheHeaderAndTheImageLines) {
  struct Case {
    unsigned long long maxMB, pixels, perFile;
  };
  // A 512 x 512 image is 1 MiB as floats, yet 10 MiB holds 8 and not 10, because room is kept for
  // the header and a line per image. A 1024 x 1024 image needs 4 MiB and does not fit into 2. With
  // single pixels the lines outweigh the data: 3 MiB / 58197 is about 54 bytes an image, of which
  // 4 are the pixel.
  const Case cases[] = {{4096, 512 * 512, 4094}, {10, 512 * 512, 8}, {2, 1024 * 1024, 0},
                        {1, 16, 0},              {0, 16, 0},          {3, 1, 58197}};
  for (const Case& c : cases)
    EXPECT_EQ(TKmfSpooler<unsigned short>::ImagesPerFile(c.maxMB, c.pixels), c.perFile) << c.maxMB << " MiB";
}

TEST(KmfSpooler, SeriesThatFitsGoesIntoOneFileNamingItsImages) {
  struct Case {
    unsigned int mode;
    const char* text;
  };
  // The image range is appended to the user's own text, and in mode 3 the length of the whole
  // series is added as well.
  const Case cases[] = {{5, "Image 1 to 100."}, {3, "Image 1 to 100 in series of 100."}};
  for (const Case& c : cases) {
    const std::string stem = KelvoTest::UniqueDir("kmfone") + "/one";
    TKelvoSpoolKeys keys = FormatSpoolTest::Keys(16, 8, 100, c.mode);
    std::strcpy(keys.mUserText, "note. ");
    TKmfSpoolerControl<unsigned short> control(stem.c_str(), 128, keys, 4096);
    ASSERT_EQ(control.Initialize(), 0u);
    TLegacySpooler<unsigned short>* spooler = control.GetSpooler();
    for (unsigned int i = 0; i < 100; ++i) {
      auto image = FormatSpoolTest::Image<unsigned short>(i, 128);
      ASSERT_TRUE(spooler->Spool(i, image.data(), 128));
    }
    spooler->Finalise();
    EXPECT_FALSE(KelvoTest::FileExists(stem + "_X2.kmf"));
    const Loaded loaded = Load(stem + ".kmf");
    EXPECT_EQ(loaded.frames, 100u);
    EXPECT_EQ(loaded.framePixels, 128u);
    EXPECT_EQ(loaded.userText, std::string("note. ") + c.text);
    // 99 * 1000 + 5 = 99005 does not fit into 16 bits, so the pixel spooled was 99005 - 65536 =
    // 33469.
    EXPECT_EQ(Frame(99, 128)[5], 99005.0f - 65536.0f);
  }
}

TEST(KmfSpooler, LongSeriesSplitsIntoFilesOfEightAtTenMiB) {
  const std::string stem = KelvoTest::UniqueDir("kmfsplit") + "/long";
  const unsigned int pixels = 512 * 512;
  TKmfSpooler<unsigned int> spooler(stem.c_str(), FormatSpoolTest::Keys(512, 512, 100, 3), 10);
  ASSERT_TRUE(spooler.Initialize());
  EXPECT_EQ(spooler.GetImagesPerFile(), 8u);
  for (unsigned int i = 0; i < 100; ++i) {
    auto image = FormatSpoolTest::Image<unsigned int>(i, pixels);
    ASSERT_TRUE(spooler.Spool(i, image.data(), pixels));
  }
  spooler.Finalise();
  unsigned int failed = 0;
  EXPECT_FALSE(spooler.GetFirstFailure(failed));
  // The first file carries no number and the second is _X2, so _X1 must not appear; _X14 would
  // mean a file opened beyond the end of the series.
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_X1.kmf"));
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_X14.kmf"));
  // 100 images at 8 a file fill 12 files, and the 13th takes the last 4. For k = 2 the first index
  // is 8, so the text reads "Image 9 to 16", counted from 1.
  for (unsigned int k = 1; k <= 13; ++k) {
    const std::string name = k == 1 ? stem + ".kmf" : stem + "_X" + std::to_string(k) + ".kmf";
    SCOPED_TRACE(name);
    const Loaded loaded = Load(name);
    const unsigned int first = (k - 1) * 8;
    const unsigned int count = k == 13 ? 4u : 8u;
    EXPECT_EQ(loaded.frames, count);
    EXPECT_EQ(loaded.userText, "Image " + std::to_string(first + 1) + " to " + std::to_string(first + count) +
                                   " in series of 100.");
    // The largest value is 99 * 1000 + 262143 = 361143, well under 2^24, so the float is exact and
    // can be compared for equality.
    EXPECT_EQ(Frame(count - 1, pixels)[pixels - 1], static_cast<float>((first + count - 1) * 1000u + pixels - 1));
    EXPECT_LE(std::filesystem::file_size(name), 10u * 1048576u);
  }
}

TEST(KmfSpooler, MissedImagesLeaveZeroFramesAndCountAsAvailable) {
  const std::string stem = KelvoTest::UniqueDir("kmfgap") + "/gap";
  // 6 MiB of 64 x 64 images: far more than the series, so one file.
  TKmfSpooler<unsigned short> spooler(stem.c_str(), FormatSpoolTest::Keys(64, 64, 6, 3), 6);
  ASSERT_TRUE(spooler.Initialize());
  // Image 3 is skipped and image 5 never comes. Storing 4 fills the gap before it, so 3 counts as
  // available and 5 does not.
  for (unsigned int i : {0u, 1u, 2u, 4u}) {
    auto image = FormatSpoolTest::Image<unsigned short>(i, 4096);
    ASSERT_TRUE(spooler.Spool(i, image.data(), 4096));
  }
  EXPECT_TRUE(spooler.IsImageAvailable(3));
  EXPECT_FALSE(spooler.IsImageAvailable(5));
  unsigned int size = 0;
  // The size is answered for an image that has not arrived, since every image of the series has
  // the same 64 * 64 = 4096 pixels.
  EXPECT_TRUE(spooler.GetImageSize(5, size));
  EXPECT_EQ(size, 4096u);
  std::vector<unsigned short> back(4096, 7);
  EXPECT_FALSE(spooler.Retrieve(0, back.data(), 4096));
  spooler.Finalise();
  const Loaded loaded = Load(stem + ".kmf");
  EXPECT_EQ(loaded.frames, 5u);
  // The header is brought down to the five images held, while the series length stays at the 6
  // announced.
  EXPECT_EQ(loaded.userText, "Image 1 to 5 in series of 6.");
  for (float value : Frame(3, 4096)) ASSERT_EQ(value, 0.0f);
  EXPECT_EQ(Frame(4, 4096)[1], 4001.0f);
}

TEST(KmfSpooler, ImagesPastAWholeMissedFileLandInTheirOwnFile) {
  const std::string stem = KelvoTest::UniqueDir("kmfjump") + "/jump";
  TKmfSpooler<unsigned int> spooler(stem.c_str(), FormatSpoolTest::Keys(512, 512, 30, 3), 10);
  ASSERT_TRUE(spooler.Initialize());
  auto image = FormatSpoolTest::Image<unsigned int>(1, 512 * 512);
  ASSERT_TRUE(spooler.Spool(0, image.data(), 512 * 512));
  // 17 / 8 = 2 remainder 1, so the image is the second of the third file, and frame 0 there stands
  // for the missed image 16. The first file is filled up to its 8 frames although only image 0
  // came, and no file is made for the range that was missed entirely.
  ASSERT_TRUE(spooler.Spool(17, image.data(), 512 * 512));  // file 2 (8..15) never came
  spooler.Finalise();
  EXPECT_EQ(Load(stem + ".kmf").frames, 8u);
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_X2.kmf"));
  const Loaded third = Load(stem + "_X3.kmf");
  EXPECT_EQ(third.frames, 2u);
  EXPECT_EQ(third.userText, "Image 17 to 18 in series of 30.");
}

TEST(KmfSpooler, AfterFinaliseNothingIsWrittenUntilReset) {
  const std::string stem = KelvoTest::UniqueDir("kmffin") + "/fin";
  TKmfSpooler<unsigned short> spooler(stem.c_str(), FormatSpoolTest::Keys(4, 4, 3, 3), 4);
  ASSERT_TRUE(spooler.Initialize());
  auto image = FormatSpoolTest::Image<unsigned short>(2, 16);
  for (unsigned int i = 0; i < 3; ++i) ASSERT_TRUE(spooler.Spool(i, image.data(), 16));
  spooler.Finalise();
  const auto size = std::filesystem::file_size(stem + ".kmf");
  // Returns true without writing, which the unchanged file size and count confirm.
  EXPECT_TRUE(spooler.Spool(3, image.data(), 16));
  EXPECT_EQ(std::filesystem::file_size(stem + ".kmf"), size);
  EXPECT_EQ(spooler.GetNumberAvailable(), 3u);
  spooler.Reset();
  EXPECT_EQ(spooler.GetNumberAvailable(), 0u);
  // Unlike the FITS spooler, which has given its handle away, this one can start again after
  // Reset. It writes the same file name anew, so the three earlier images are replaced by one.
  ASSERT_TRUE(spooler.Spool(0, image.data(), 16));
  spooler.Finalise();
  EXPECT_EQ(Load(stem + ".kmf").frames, 1u);
}

TEST(KmfSpooler, ControlRefusesWhatCannotMakeAFile) {
  struct Case {
    const char* name;
    std::string stem;
    TKelvoSpoolKeys keys;
    unsigned long long maxMB;
  };
  const std::string dir = KelvoTest::UniqueDir("kmfrefuse");
  TKelvoSpoolKeys noPixels = FormatSpoolTest::Keys(8, 8, 3);
  noPixels.mNVBin[0] = 0;
  // The failure code is 1 here, where the FITS control returns 2. The 1024 x 1024 case passes the
  // lower limit of 2 MiB but needs 4 MiB for a single image.
  const Case cases[] = {
      {"stem over 239 characters", dir + "/" + std::string(240, 'k'), FormatSpoolTest::Keys(8, 8, 3), 4096},
      {"maximum below 2 MiB", dir + "/a", FormatSpoolTest::Keys(8, 8, 3), 1},
      {"maximum too small for one image", dir + "/b", FormatSpoolTest::Keys(1024, 1024, 3), 2},
      {"no pixels", dir + "/c", noPixels, 4096},
      {"no images in the series", dir + "/d", FormatSpoolTest::Keys(8, 8, 0), 4096},
      {"folder missing", dir + "/none/e", FormatSpoolTest::Keys(8, 8, 3), 4096},
  };
  for (const Case& c : cases) {
    TKmfSpoolerControl<unsigned int> control(c.stem.c_str(), 64, c.keys, c.maxMB);
    EXPECT_EQ(control.Initialize(), 1u) << c.name;
    EXPECT_EQ(control.GetSpooler(), nullptr) << c.name;
  }
}

TEST(KmfSpooler, FileThatCannotBeCreatedIsTheFirstFailure) {
  const std::string stem = KelvoTest::UniqueDir("kmffail") + "/f";
  // A folder with the name of the second file makes its creation fail, whatever rights the test
  // runs with. Initialize still succeeds, as it only creates the first file.
  std::filesystem::create_directories(stem + "_X2.kmf");
  TKmfSpooler<unsigned int> spooler(stem.c_str(), FormatSpoolTest::Keys(512, 512, 12, 3), 10);
  ASSERT_TRUE(spooler.Initialize());
  auto image = FormatSpoolTest::Image<unsigned int>(0, 512 * 512);
  for (unsigned int i = 0; i < 8; ++i) ASSERT_TRUE(spooler.Spool(i, image.data(), 512 * 512));
  EXPECT_FALSE(spooler.Spool(8, image.data(), 512 * 512));
  // The file stays unusable for the images that follow, and the failure reported must remain the
  // first one, 8, not the latest.
  EXPECT_FALSE(spooler.Spool(9, image.data(), 512 * 512));
  unsigned int first = 0;
  ASSERT_TRUE(spooler.GetFirstFailure(first));
  EXPECT_EQ(first, 8u);
  spooler.Finalise();
  // The first file was finished properly before the change.
  EXPECT_EQ(Load(stem + ".kmf").frames, 8u);
}

}  // namespace

namespace {

TEST(KmfSpooler, ThirtyTwoBitPixelsBecomeTheNearestFloat) {
  // Values whose float is rounded, at the ends of the range and on both
  // sides of a rounding tie.
  const std::vector<unsigned int> values = {0u,         1u,          65535u,      65536u,      16777216u,
                                            16777217u,  16777219u,   2147483647u, 2147483648u, 2147483649u,
                                            0x89ABCDEFu, 0xFFFFFF7Fu, 0xFFFFFF80u, 0xFFFFFFFFu, 0x7FFFFFC0u,
                                            0x01000003u};
  const std::string stem = KelvoTest::UniqueDir("kmffloat") + "/f";
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(static_cast<int>(values.size()), 1, 1, 3);
  TKmfSpooler<unsigned int> spooler(stem.c_str(), keys, 4);
  ASSERT_TRUE(spooler.Initialize());
  std::vector<unsigned int> image = values;
  ASSERT_TRUE(spooler.Spool(0, image.data(), static_cast<unsigned int>(image.size())));
  spooler.Finalise();
  // Called only to make the file current in the library, so that Frame can read it.
  Load(stem + ".kmf");
  const std::vector<float> frame = Frame(0, static_cast<unsigned int>(values.size()));
  // The cast rounds to the nearest float, ties to even: 16777217 becomes 16777216 and 16777219
  // becomes 16777220. Near the top floats are 256 apart, so 0xFFFFFF7F goes down to 4294967040
  // while the tie 0xFFFFFF80 goes up to 4294967296.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(frame[i], static_cast<float>(values[i])) << values[i];
}

}  // namespace
