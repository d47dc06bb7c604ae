// The TIFF spooler and its greyscale writer: the byte layout of a directory
// block, strips, the low 16 bits of 32-bit pixels, missed images, the split
// into files, refusals and write failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FormatSpoolTestSupport.h"
#include "KelvoTestFiles.h"
#include "SpoolerControl.h"
#include "TExportTIFF.h"
#include "TiffPrivateTags.h"
#include "TiffSpooler.h"

namespace {

using FormatSpoolTest::Le16;
using FormatSpoolTest::Le32;

// The value of a directory entry of the directory at offset o.
std::uint32_t EntryValue(const std::string& bytes, std::uint32_t o, std::uint16_t tag, std::uint32_t* count = nullptr) {
  const std::uint16_t entries = Le16(bytes, o);
  for (std::uint16_t i = 0; i < entries; ++i) {
    const std::size_t at = o + 2 + 12u * i;
    if (Le16(bytes, at) != tag) continue;
    if (count != nullptr) *count = Le32(bytes, at + 4);
    const std::uint16_t type = Le16(bytes, at + 2);
    // Types 3 (SHORT) and 1 (BYTE) fill only the start of the four-byte field, so only those bytes
    // are read.
    if (type == 3) return Le16(bytes, at + 8);
    if (type == 1) return static_cast<unsigned char>(bytes[at + 8]);
    return Le32(bytes, at + 8);
  }
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

// The link follows the last entry: with 19 entries at offset 8 it sits at 8 + 2 + 228 = 238, and 0
// there ends the chain.
std::uint32_t NextDirectory(const std::string& bytes, std::uint32_t o) { return Le32(bytes, o + 2 + 12u * Le16(bytes, o)); }

// Offsets of every directory of the file, following the chain.
std::vector<std::uint32_t> Directories(const std::string& bytes) {
  std::vector<std::uint32_t> list;
  // The limit of 100 ends the walk when a damaged chain loops back on itself.
  for (std::uint32_t o = Le32(bytes, 4); o != 0 && o + 2 < bytes.size() && list.size() < 100; o = NextDirectory(bytes, o))
    list.push_back(o);
  return list;
}

template <typename T>
std::unique_ptr<TTiffSpooler<T>> Start(const std::string& stem, const TKelvoSpoolKeys& keys, unsigned long long maxMB) {
  // The last argument selects many images per file; OneImagePerFileNumbersFilesFromZero passes
  // false. A failed Initialize is reported but the spooler is still returned.
  auto spooler = std::make_unique<TTiffSpooler<T>>(stem.c_str(), keys, maxMB, true);
  EXPECT_TRUE(spooler->Initialize());
  return spooler;
}

TEST(TiffSpooler, BlockOfA512By512ImageSitsWhereTheLayoutSays) {
  const std::string stem = KelvoTest::UniqueDir("tiff512") + "/run";
  auto spooler = Start<unsigned short>(stem, FormatSpoolTest::Keys(512, 512, 2), 2048);
  // The count the running spooler uses and the one computed from the bare dimensions must agree.
  EXPECT_EQ(spooler->GetImagesPerFile(), 4085u);
  EXPECT_EQ(TTiffSpooler<unsigned short>::ImagesPerFile(2048, 512, 512), 4085u);
  for (unsigned int i = 0; i < 2; ++i) {
    auto image = FormatSpoolTest::Image<unsigned short>(i, 512 * 512);
    ASSERT_TRUE(spooler->Spool(i, image.data(), static_cast<unsigned int>(image.size())));
  }
  spooler->Finalise();
  const std::string bytes = KelvoTest::ReadFile(stem + ".tif");
  // An 8-byte file header, then one block per image: 1274 bytes of directory and tables plus 512 *
  // 512 * 2 = 524288 bytes of pixels make 525562.
  ASSERT_EQ(bytes.size(), 8u + 2u * 525562u);
  // The length is given because the signature ends in a zero byte, which would otherwise be lost.
  EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2a\0", 4));
  EXPECT_EQ(Le32(bytes, 4), 8u);
  EXPECT_EQ(Le16(bytes, 8), 19u);
  std::uint32_t count = 0;
  // Tag 273 (strip offsets) points just past the directory, at 8 + 234. With four rows to a strip,
  // 512 rows need 128 strips, so each table takes 512 bytes: byte counts start at 754, the two
  // resolutions at 1266 and 1274, and the pixels at 1282.
  EXPECT_EQ(EntryValue(bytes, 8, 273, &count), 242u);  // A
  EXPECT_EQ(count, 128u);
  EXPECT_EQ(EntryValue(bytes, 8, 279), 242u + 512u);
  EXPECT_EQ(EntryValue(bytes, 8, 282), 1266u);
  EXPECT_EQ(EntryValue(bytes, 8, 283), 1274u);
  EXPECT_EQ(Le32(bytes, 242), 1282u);  // D
  EXPECT_EQ(Le32(bytes, 246), 1282u + 4096u);
  EXPECT_EQ(Le32(bytes, 754), 4096u);
  // A resolution is a rational, numerator then denominator: 100 / 1.
  EXPECT_EQ(Le32(bytes, 1266), 100u);
  EXPECT_EQ(Le32(bytes, 1270), 1u);
  EXPECT_EQ(NextDirectory(bytes, 8), 525570u);
  EXPECT_EQ(NextDirectory(bytes, 525570), 0u);
  // The test image holds 1000 * image + position, so pixel 5 of image 0 is 5 and pixel 7 of image
  // 1 is 1007. The second block's pixels start 1274 bytes after its directory, as in the first.
  EXPECT_EQ(Le16(bytes, 1282 + 2 * 5), 5u);
  EXPECT_EQ(Le16(bytes, 525570 + 1274 + 2 * 7), 1007u);
  EXPECT_EQ(EntryValue(bytes, 8, 0x1309), 3u);
  EXPECT_EQ(EntryValue(bytes, 8, 0x130A), 1u);
  EXPECT_EQ(EntryValue(bytes, 8, 0x130D), EntryValue(bytes, 8, 0x130E));
}

// The spooled files and the exported ones carry the eight information tags
// as the shared table describes them: type, one value, and the value of the
// same setting (the delay tag holds the accumulate cycle time when spooled).
TEST(TiffSpooler, InformationTagsAgreeWithTheExportAndTheTable) {
  const std::string dir = KelvoTest::UniqueDir("tiffinfo");
  TKelvoSpoolKeys keys = FormatSpoolTest::Keys(4, 4, 1, 5);
  keys.mTriggerMode = 6;
  auto spooler = Start<unsigned short>(dir + "/spool", keys, 2048);
  auto pixels = FormatSpoolTest::Image<unsigned short>(0, 16);
  ASSERT_TRUE(spooler->Spool(0, pixels.data(), 16));
  spooler->Finalise();

  const TSubImage sub{1, 4, 4, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, 4, 4, 1), 1, &sub, 1, false, true, DataStore::PixelFloat);
  image.SetMode(5);
  image.SetTriggerSource(6);
  image.SetExposureTime(keys.mExposureTime);
  // The delay is given the accumulate cycle time because that is what the spooler writes under the
  // delay tag; any other value would make the two files differ.
  image.SetDelay(keys.mAccumulateCycleTime);
  image.SetIntegrationCycleTime(keys.mAccumulateCycleTime);
  image.SetKineticCycleTime(keys.mKineticCycleTime);
  image.SetPixelReadoutTime(keys.mPixelReadoutTime);
  image.SetVShiftSpeed(keys.mVShiftSpeed);
  const std::string exported = dir + "/export.tif";
  {
    // The inner scope destroys the exporter before its file is read back.
    TExportTIFF exporter(0, 65535, 1, image.GetImageFormat(), nullptr, &image, const_cast<char*>(exported.c_str()),
                         nullptr);
    ASSERT_FALSE(exporter.Failed());
  }
  const std::string spooled = KelvoTest::ReadFile(dir + "/spool.tif");
  const std::string other = KelvoTest::ReadFile(exported);
  ASSERT_GT(other.size(), 8u);
  // The spooler puts its first directory right after the header, at 8; the exporter's place is
  // taken from the header.
  const std::uint32_t exportDirectory = Le32(other, 4);
  for (const TiffPrivateTag::TInformationTag& t : TiffPrivateTag::kInformationTags) {
    for (const auto& [bytes, directory] : {std::pair<const std::string&, std::uint32_t>{spooled, 8u},
                                           std::pair<const std::string&, std::uint32_t>{other, exportDirectory}}) {
      std::uint32_t count = 0;
      const std::uint32_t value = EntryValue(bytes, directory, t.tag, &count);
      EXPECT_EQ(count, 1u) << std::hex << t.tag;
      // EntryValue does not give the type back, so the entry is looked up again to compare it with
      // the table.
      for (std::uint16_t i = 0; i < Le16(bytes, directory); ++i) {
        const std::size_t at = directory + 2 + 12u * i;
        if (Le16(bytes, at) == t.tag) {
          EXPECT_EQ(Le16(bytes, at + 2), t.type) << std::hex << t.tag;
        }
      }
      EXPECT_EQ(value, EntryValue(spooled, 8, t.tag)) << std::hex << t.tag;
    }
  }
  // Agreement alone would also hold if both files carried the same wrong value, so two settings
  // are checked against the numbers put in.
  EXPECT_EQ(EntryValue(spooled, 8, TiffPrivateTag::kAcquisitionMode), 5u);
  EXPECT_EQ(EntryValue(spooled, 8, TiffPrivateTag::kTriggerMode), 6u);
}

TEST(TiffSpooler, StripsHoldFourRowsAndTheLastTheRest) {
  struct Case {
    int width, height;
    std::vector<std::uint32_t> byteCounts;
  };
  // At 100 pixels a row, four rows are 4 * 100 * 2 = 800 bytes; ten rows leave two for the last
  // strip, 400 bytes. Three rows make one short strip, and eight rows divide evenly, with no empty
  // strip after them.
  const Case cases[] = {{100, 10, {800, 800, 400}}, {100, 3, {600}}, {7, 8, {56, 56}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string stem = KelvoTest::UniqueDir("tiffstrips") + "/s";
    auto spooler = Start<unsigned short>(stem, FormatSpoolTest::Keys(c.width, c.height, 1), 2048);
    auto image = FormatSpoolTest::Image<unsigned short>(0, static_cast<std::size_t>(c.width) * c.height);
    ASSERT_TRUE(spooler->Spool(0, image.data(), static_cast<unsigned int>(image.size())));
    spooler->Finalise();
    const std::string bytes = KelvoTest::ReadFile(stem + ".tif");
    const std::uint32_t a = 8 + 234;
    const std::uint32_t s = static_cast<std::uint32_t>(c.byteCounts.size());
    std::uint32_t count = 0;
    const std::uint32_t offsets = EntryValue(bytes, 8, 273, &count);
    EXPECT_EQ(count, s);
    // A single four-byte value fits in the entry itself, so 273 holds the pixels' offset, a + 8 +
    // 16, instead of pointing at a table. The loop below shows that the tables are written all the
    // same.
    if (s == 1) {
      // One strip: the entries hold the values themselves.
      EXPECT_EQ(offsets, a + 24);
      EXPECT_EQ(EntryValue(bytes, 8, 279), c.byteCounts[0]);
    }
    for (std::uint32_t i = 0; i < s; ++i) {
      // The offsets table, the byte counts and 16 bytes of resolutions come before the pixels. For
      // 100 x 10, s is 3, so the strips start at 242 + 24 + 16 = 282, then 1082 and 1882.
      EXPECT_EQ(Le32(bytes, a + 4 * i), a + 8 * s + 16 + i * 8 * c.width);
      EXPECT_EQ(Le32(bytes, a + 4 * s + 4 * i), c.byteCounts[i]);
    }
    EXPECT_EQ(bytes.size(), a + 8 * s + 16 + 2u * c.width * c.height);
  }
}

TEST(TiffSpooler, ThirtyTwoBitPixelsKeepTheirLow16BitsAndMissedImagesAreZeros) {
  const std::string stem = KelvoTest::UniqueDir("tiff32") + "/m";
  auto spooler = Start<unsigned int>(stem, FormatSpoolTest::Keys(4, 2, 4), 2048);
  // 70000 does not fit in 16 bits: 70000 - 65536 = 4464 is what must be stored.
  std::vector<unsigned int> image(8, 70000u);
  ASSERT_TRUE(spooler->Spool(0, image.data(), 8));
  ASSERT_TRUE(spooler->Spool(1, image.data(), 8));
  ASSERT_TRUE(spooler->Spool(3, image.data(), 8));  // image 2 missed
  // Spooling image 3 straight after image 1 fills the gap, so image 2 counts as available and has
  // a directory of its own.
  EXPECT_TRUE(spooler->IsImageAvailable(2));
  EXPECT_EQ(spooler->GetNumberAvailable(), 4u);
  // An image spooled again would rewrite a finished file.
  EXPECT_FALSE(spooler->Spool(1, image.data(), 8));
  spooler->Finalise();
  const std::string bytes = KelvoTest::ReadFile(stem + ".tif");
  const std::vector<std::uint32_t> dirs = Directories(bytes);
  ASSERT_EQ(dirs.size(), 4u);
  for (std::size_t k = 0; k < dirs.size(); ++k) {
    // One strip: the entry holds the pixels' offset itself.
    const std::uint32_t data = EntryValue(bytes, dirs[k], 273);
    // Byte 14 is the last of the eight pixels, so the whole image must have been written, zeros
    // included.
    EXPECT_EQ(Le16(bytes, data + 14), k == 2 ? 0u : 4464u) << "image " << k;
  }
}

TEST(TiffSpooler, SeriesSplitsIntoFilesAndEndsWithoutAnEmptyOne) {
  // 323 x 323 pixels under 1 MiB: five images per file.
  const std::string dir = KelvoTest::UniqueDir("tiffsplit");
  const std::string stem = dir + "/series";
  auto spooler = Start<unsigned short>(stem, FormatSpoolTest::Keys(323, 323, 10), 1);
  // A block has 234 + 8 * 81 + 16 + 2 * 323 * 323 = 209556 bytes; five and the header make
  // 1047788, under 1048576, and a sixth would not fit.
  ASSERT_EQ(spooler->GetImagesPerFile(), 5u);
  for (unsigned int i = 0; i < 10; ++i) {
    auto image = FormatSpoolTest::Image<unsigned short>(i, 323 * 323);
    ASSERT_TRUE(spooler->Spool(i, image.data(), static_cast<unsigned int>(image.size())));
  }
  spooler->Finalise();
  EXPECT_TRUE(KelvoTest::FileExists(stem + ".tif"));
  EXPECT_TRUE(KelvoTest::FileExists(stem + "_X2.tif"));
  // Ten images fill two files exactly, and a third must not be opened before there is an image for
  // it.
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_X3.tif"));
  for (const char* name : {".tif", "_X2.tif"}) {
    const std::string bytes = KelvoTest::ReadFile(stem + name);
    const std::vector<std::uint32_t> dirs = Directories(bytes);
    ASSERT_EQ(dirs.size(), 5u) << name;
    // The second character tells ".tif" from "_X2.tif". The second file starts with image 5, whose
    // first pixel is 5000.
    const std::uint32_t first = name[1] == 't' ? 0u : 5u;
    // 81 strips: the entry points at the table of strip offsets.
    EXPECT_EQ(Le16(bytes, Le32(bytes, EntryValue(bytes, dirs[0], 273))), static_cast<std::uint16_t>(first * 1000u))
        << name;
  }
}

TEST(TiffSpooler, RefusesWhatCannotMakeAFile) {
  struct Case {
    const char* name;
    std::string stem;
    TKelvoSpoolKeys keys;
    unsigned long long maxMB;
  };
  const std::string dir = KelvoTest::UniqueDir("tiffrefuse");
  TKelvoSpoolKeys noPixels = FormatSpoolTest::Keys(8, 8, 3);
  // A horizontal binning of zero leaves the image without pixels.
  noPixels.mNHBin[0] = 0;
  // Stems may have 239 characters because kAMStemLength counts the terminating zero. A 1024 x 1024
  // image needs 2 MiB for its pixels alone, more than the 1 MiB allowed.
  const Case cases[] = {
      {"stem over 239 characters", dir + "/" + std::string(240, 'a'), FormatSpoolTest::Keys(8, 8, 3), 2048},
      {"empty stem", "", FormatSpoolTest::Keys(8, 8, 3), 2048},
      {"no pixels", dir + "/n", noPixels, 2048},
      {"no sub-images", dir + "/e", TKelvoSpoolKeys(), 2048},
      {"maximum below one image", dir + "/m", FormatSpoolTest::Keys(1024, 1024, 3), 1},
      {"folder missing", dir + "/missing/x", FormatSpoolTest::Keys(8, 8, 3), 2048},
  };
  for (const Case& c : cases) {
    TTiffSpoolerControl<unsigned short> control(c.stem.c_str(), 64, c.keys, c.maxMB, true);
    // Each refusal has to come from Initialize, with 1 as the result and no spooler to hand out,
    // so that no image is ever offered.
    EXPECT_EQ(control.Initialize(), 1u) << c.name;
    EXPECT_EQ(control.GetSpooler(), nullptr) << c.name;
  }
}

TEST(TiffSpooler, ControlStartsOnceAndTheSpoolerNeverHandsBackZeros) {
  const std::string stem = KelvoTest::UniqueDir("tiffcontrol") + "/c";
  TTiffSpoolerControl<unsigned int> control(stem.c_str(), 16, FormatSpoolTest::Keys(4, 4, 2), 2048, true);
  ASSERT_EQ(control.Initialize(), 0u);
  TLegacySpooler<unsigned int>* spooler = control.GetSpooler();
  ASSERT_NE(spooler, nullptr);
  // A second Initialize succeeds without replacing the spooler, so a pointer already handed out
  // stays the current one.
  EXPECT_EQ(control.Initialize(), 0u);
  EXPECT_EQ(control.GetSpooler(), spooler);
  std::vector<unsigned int> image(16, 9);
  ASSERT_TRUE(spooler->Spool(0, image.data(), 16));
  std::vector<unsigned int> back(16, 1);
  // Images are only written, never read back; the refusal keeps a caller from taking an unfilled
  // buffer for an image.
  EXPECT_FALSE(spooler->Retrieve(0, back.data(), 16));
  unsigned int size = 0;
  // The size is the same for all images, so it is given even for index 5 of a series of two.
  EXPECT_TRUE(spooler->GetImageSize(5, size));
  EXPECT_EQ(size, 16u);
  char name[kAMStemLength];
  spooler->GetStem(name);
  EXPECT_EQ(std::string(name), stem);
}

TEST(TiffSpooler, FileThatCannotBeCreatedIsTheFirstFailure) {
  const std::string stem = KelvoTest::UniqueDir("tifffail") + "/f";
  // A folder where the second file has to go.
  std::filesystem::create_directories(stem + "_X2.tif");
  // Five images fit in a file, so the folder in the way is met only at image 5; Initialize and the
  // first five images succeed.
  auto spooler = Start<unsigned short>(stem, FormatSpoolTest::Keys(323, 323, 8), 1);
  auto image = FormatSpoolTest::Image<unsigned short>(0, 323 * 323);
  for (unsigned int i = 0; i < 5; ++i) EXPECT_TRUE(spooler->Spool(i, image.data(), static_cast<unsigned int>(image.size())));
  // The 99 shows that the 5 checked below was set by the spooler.
  unsigned int first = 99;
  EXPECT_FALSE(spooler->GetFirstFailure(first));
  EXPECT_FALSE(spooler->Spool(5, image.data(), static_cast<unsigned int>(image.size())));
  EXPECT_FALSE(spooler->Spool(6, image.data(), static_cast<unsigned int>(image.size())));
  ASSERT_TRUE(spooler->GetFirstFailure(first));
  // Image 6 failed as well, but the first failure is kept.
  EXPECT_EQ(first, 5u);
  spooler->Finalise();
  // After Finalise nothing more is written, and that is no failure.
  EXPECT_TRUE(spooler->Spool(7, image.data(), static_cast<unsigned int>(image.size())));
  // A reset starts again clean.
  spooler->Reset();
  // Reset forgets the failure and also empties the first file, which held five directories before.
  EXPECT_FALSE(spooler->GetFirstFailure(first));
  EXPECT_EQ(Directories(KelvoTest::ReadFile(stem + ".tif")).size(), 0u);
}

}  // namespace

namespace {

TEST(TiffSpooler, OneImagePerFileNumbersFilesFromZero) {
  const std::string stem = KelvoTest::UniqueDir("tiffsingle") + "/one";
  TTiffSpooler<unsigned short> spooler(stem.c_str(), FormatSpoolTest::Keys(4, 4, 3), 2048, false);
  ASSERT_TRUE(spooler.Initialize());
  for (unsigned int i = 0; i < 3; ++i) {
    auto image = FormatSpoolTest::Image<unsigned short>(i, 16);
    ASSERT_TRUE(spooler.Spool(i, image.data(), 16));
  }
  spooler.Finalise();
  for (unsigned int i = 0; i < 3; ++i) {
    char name[32];
    // The number is the image index padded to nine digits, so image 1 goes to "_000000001.tif".
    std::snprintf(name, sizeof name, "_%09u.tif", i);
    const std::string bytes = KelvoTest::ReadFile(stem + name);
    const std::vector<std::uint32_t> dirs = Directories(bytes);
    ASSERT_EQ(dirs.size(), 1u) << name;
    // A 4 x 4 image is one strip, so the entry is the offset of the pixels; the first pixels 0,
    // 1000 and 2000 show which image each file holds.
    EXPECT_EQ(Le16(bytes, EntryValue(bytes, dirs[0], 273)), static_cast<std::uint16_t>(i * 1000u)) << name;
  }
  EXPECT_FALSE(KelvoTest::FileExists(stem + "_000000003.tif"));
}

}  // namespace
