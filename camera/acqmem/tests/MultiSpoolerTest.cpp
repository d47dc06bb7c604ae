/*
 * Checks the multi-file spooler against real files: images are spooled, then read back through the
 * spooler or compared byte by byte with the data files and Header.dat. Most tests use 1000-byte
 * data files and images of 200 16-bit pixels, 400 bytes, so two images fill a file as far as they
 * can and the third starts the next. The fourth constructor argument is the image count; 0 means
 * unknown and makes the spooler read back an index it finds under the stem. Failure tests block,
 * delete, truncate or damage files and then ask what is still readable. The last tests drive the
 * index class on its own, with sizes in bytes instead of pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "MultiSpooler.h"
#include "SpoolHeader.h"

namespace {

// Pixels that tell every image and every place in it apart.
std::vector<unsigned short> image16(unsigned int index, unsigned int count) {
  // The first values are 1, 2, 3 for image 0 and 1001, 1002, 1003 for image 1. Starting at 1 keeps
  // the early pixels apart from the zeros of a file never written. Larger values wrap at 16 bits,
  // but two images of one test still differ at the same place.
  std::vector<unsigned short> pixels(count);
  for (unsigned int i = 0; i < count; ++i) pixels[i] = static_cast<unsigned short>(index * 1000 + i + 1);
  return pixels;
}

// File numbers run on across directories instead of starting again: with two files per directory,
// file 2 is the first one in SpoolDirectory1. The caller has to pass a pair that fits together.
std::string dataFile(const std::string& stem, int directory, int file) {
  return stem + "/SpoolDirectory" + std::to_string(directory) + "/SpoolData" + std::to_string(file) + ".dat";
}

// A missing file counts as size 0 instead of throwing, so a test comparing sizes fails with a
// plain message.
unsigned long long sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Spools images 0..n-1 of count pixels each; all must be accepted.
void spoolImages(TMultiSpooler<unsigned short>& spooler, unsigned int n, unsigned int count) {
  // A failed ASSERT leaves this helper but not the test that called it, which goes on with fewer
  // images on disk.
  for (unsigned int i = 0; i < n; ++i) {
    auto pixels = image16(i, count);
    ASSERT_TRUE(spooler.Spool(i, pixels.data(), count)) << "image " << i;
  }
}

void expectImage(TMultiSpooler<unsigned short>& spooler, unsigned int index, unsigned int count) {
  // Filled with a value of its own first, so that a Retrieve that reports success without writing
  // is noticed.
  std::vector<unsigned short> read(count, 0xBEEF);
  ASSERT_TRUE(spooler.Retrieve(index, read.data(), count)) << "image " << index;
  EXPECT_EQ(read, image16(index, count)) << "image " << index;
}

// Offsets run through the whole spool as file number times file size plus the place in the file.
// Image 2 would end at 1200 in a 1000-byte file, so it starts the second file at 1000 and 800 to
// 999 stay unused. "$$$" marks an image's end line, and "***" follows it on the last image of a
// data file. The line break is written before the next image, so the text ends without one.
const char kFiveImageHeader[] =
    "Index =                0   Offset =                    0\n"
    "Index =                0   Offset =                  400 $$$\n"
    "Index =                1   Offset =                  400\n"
    "Index =                1   Offset =                  800 $$$ ***\n"
    "Index =                2   Offset =                 1000\n"
    "Index =                2   Offset =                 1400 $$$\n"
    "Index =                3   Offset =                 1400\n"
    "Index =                3   Offset =                 1800 $$$ ***\n"
    "Index =                4   Offset =                 2000\n"
    "Index =                4   Offset =                 2400 $$$";

TEST(MultiSpooler, PlacesImagesInPresizedFilesAcrossDirectories) {
  // The stem does not exist when the spooler starts, so the spooler has to make the folder as well
  // as the directories in it.
  const std::string stem = KelvoTest::UniquePath("layout");
  std::filesystem::remove_all(stem);
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 6);
  spoolImages(spooler, 6, 200);

  struct Place {
    unsigned int image;
    int directory, file;
    unsigned long long offset;
  };
  // With two images to a file and two files to a directory, image 4 opens file 2 and with it
  // SpoolDirectory1.
  for (const Place& place : {Place{0, 0, 0, 0}, Place{1, 0, 0, 400}, Place{2, 0, 1, 0}, Place{3, 0, 1, 400},
                             Place{4, 1, 2, 0}, Place{5, 1, 2, 400}}) {
    const std::string path = dataFile(stem, place.directory, place.file);
    const auto bytes = KelvoTest::ReadBytes(path);
    // The file has its full 1000 bytes although its images fill just 800 of them: the size is set
    // ahead, not grown by the writes.
    ASSERT_EQ(bytes.size(), 1000u) << path;
    const auto expected = image16(place.image, 200);
    EXPECT_EQ(0, std::memcmp(bytes.data() + place.offset, expected.data(), 400)) << "image " << place.image;
    // The rest of each file was never written.
    for (std::size_t i = 800; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << path << " byte " << i;
  }
  // The file after the current one is already made, sized and empty.
  const auto ahead = KelvoTest::ReadBytes(dataFile(stem, 1, 3));
  // Images 4 and 5 are in file 2, so file 3 is the one ahead. It belongs to SpoolDirectory1 too,
  // and SpoolDirectory2 must not appear before file 4 is due.
  ASSERT_EQ(ahead.size(), 1000u);
  EXPECT_EQ(std::vector<unsigned char>(1000, 0), ahead);
  EXPECT_FALSE(KelvoTest::FileExists(stem + "/SpoolDirectory2"));
  EXPECT_EQ(6u, spooler.GetNumberAvailable());
  for (unsigned int i = 0; i < 6; ++i) expectImage(spooler, i, 200);
  unsigned int failed = 0;
  EXPECT_FALSE(spooler.GetFirstFailure(failed));
}

TEST(MultiSpooler, WritesTheIndexFileByteForByte) {
  const std::string stem = KelvoTest::UniqueDir("header");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 5);
  // The comparison covers the padding and the missing final line break, so a change to the line
  // format shows here even if the spooler could still read its own output.
  spoolImages(spooler, 5, 200);
  EXPECT_EQ(kFiveImageHeader, KelvoTest::ReadFile(stem + "/Header.dat"));
}

TEST(MultiSpooler, RebuildsFromAnExistingIndexUntilTheFirstNewImage) {
  const std::string stem = KelvoTest::UniqueDir("rebuild");
  {
    // The inner block ends the first spooler before the second one reads the index, so nothing is
    // still held open or waiting to be written.
    TMultiSpooler<unsigned short> first(stem.c_str(), 1000, 2, 5);
    spoolImages(first, 5, 200);
  }
  TMultiSpooler<unsigned short> again(stem.c_str(), 1000, 2, 0);
  EXPECT_EQ(5u, again.GetNumberAvailable());
  for (unsigned int i = 0; i < 5; ++i) expectImage(again, i, 200);

  // A new acquisition overwrites the old files, so the old images go.
  auto pixels = image16(7, 100);
  // The pixels come from image 7 but are stored as image 0, so data left over from the old image 0
  // cannot pass for them. The index must be started anew rather than added to: it ends at 200,
  // which is 100 pixels of two bytes.
  ASSERT_TRUE(again.Spool(0, pixels.data(), 100));
  EXPECT_EQ(1u, again.GetNumberAvailable());
  EXPECT_FALSE(again.IsImageAvailable(4));
  std::vector<unsigned short> read(100);
  ASSERT_TRUE(again.Retrieve(0, read.data(), 100));
  EXPECT_EQ(pixels, read);
  EXPECT_EQ(std::string("Index =                0   Offset =                    0\n"
                        "Index =                0   Offset =                  200 $$$"),
            KelvoTest::ReadFile(stem + "/Header.dat"));

  // A known image count means a fresh acquisition: nothing is read back.
  TMultiSpooler<unsigned short> counted(stem.c_str(), 1000, 2, 3);
  // The index of the previous spool is still on disk here, so the 0 comes from the image count of
  // 3 and not from an empty folder.
  EXPECT_EQ(0u, counted.GetNumberAvailable());
}

// Pixels are single bytes, so counts are byte counts. 600 + 400 reaches 1000 exactly and must stay
// in file 0; the 1000-byte image then needs file 1 to itself, and the last byte goes to file 2.
TEST(MultiSpooler, PlacesImagesAtTheEdgesOfADataFile) {
  const std::string stem = KelvoTest::UniqueDir("edges");
  TMultiSpooler<unsigned char> spooler(stem.c_str(), 1000, 10, 0);
  std::vector<unsigned char> a(600, 1), b(400, 2), c(1000, 3), d(1, 4);
  ASSERT_TRUE(spooler.Spool(0, a.data(), 600));
  ASSERT_TRUE(spooler.Spool(1, b.data(), 400));   // ends exactly at the end: stays
  ASSERT_TRUE(spooler.Spool(2, c.data(), 1000));  // a whole file of its own
  ASSERT_TRUE(spooler.Spool(3, d.data(), 1));
  EXPECT_EQ(std::string(600, '\1') + std::string(400, '\2'), KelvoTest::ReadFile(dataFile(stem, 0, 0)));
  EXPECT_EQ(std::string(1000, '\3'), KelvoTest::ReadFile(dataFile(stem, 0, 1)));
  EXPECT_EQ('\4', KelvoTest::ReadFile(dataFile(stem, 0, 2))[0]);
  unsigned int count = 0;
  ASSERT_TRUE(spooler.GetImageSize(2, count));
  EXPECT_EQ(1000u, count);
}

TEST(MultiSpooler, ReadsImagesAtOffsetsOffThePageGrid) {
  const std::string stem = KelvoTest::UniqueDir("pages");
  // Each image takes 6002 bytes, so image 1 starts 1906 bytes into the second 4096-byte page.
  // Twelve images take 72024 bytes and stay within the first file of 81920, so the unevenness is
  // never reset by a new file.
  const unsigned int count = 3001;  // odd byte counts put every image off the page grid
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 5 * 4096 * 4, 3, 0);
  spoolImages(spooler, 12, count);
  for (unsigned int i = 0; i < 12; ++i) expectImage(spooler, i, count);
}

TEST(MultiSpooler, RetrieveIntoABufferOfTheWrongSize) {
  const std::string stem = KelvoTest::UniqueDir("buffer");
  TMultiSpooler<unsigned int> spooler(stem.c_str(), 4096, 2, 0);
  std::vector<unsigned int> pixels{1, 2, 3, 4};
  ASSERT_TRUE(spooler.Spool(0, pixels.data(), 4));

  std::vector<unsigned int> small(3, 99);
  // A buffer too small for the image is refused before any pixel is copied, rather than filled
  // with a part of it.
  EXPECT_FALSE(spooler.Retrieve(0, small.data(), 3));
  EXPECT_EQ(std::vector<unsigned int>(3, 99), small);

  std::vector<unsigned int> large(6, 99);
  // A larger buffer is accepted, and the places behind the four pixels of the image keep what they
  // held.
  ASSERT_TRUE(spooler.Retrieve(0, large.data(), 6));
  EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4, 99, 99}), large);

  EXPECT_FALSE(spooler.Retrieve(1, large.data(), 6));
  EXPECT_FALSE(spooler.IsImageAvailable(1));
}

// The second writing does not replace the first in the file but follows it, at bytes 20 to 59.
// Both fit in one data file, so it is the index that must lead to the later one. The lengths
// differ too, which would expose an old size paired with a new place.
TEST(MultiSpooler, TheLaterWritingOfAnIndexWins) {
  const std::string stem = KelvoTest::UniqueDir("twice");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 100000, 2, 0);
  auto first = image16(1, 10), second = image16(2, 20);
  ASSERT_TRUE(spooler.Spool(0, first.data(), 10));
  ASSERT_TRUE(spooler.Spool(0, second.data(), 20));
  std::vector<unsigned short> read(20);
  ASSERT_TRUE(spooler.Retrieve(0, read.data(), 20));
  EXPECT_EQ(second, read);
}

TEST(MultiSpooler, KeepsEveryImagePastTheFirstListCapacity) {
  const std::string stem = KelvoTest::UniqueDir("many");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 50, 0);
  // Five images of 200 bytes fill a file, so 300 of them take 60 files and pass into the second
  // directory of 50.
  spoolImages(spooler, 300, 100);
  EXPECT_EQ(300u, spooler.GetNumberAvailable());
  for (unsigned int i = 0; i < 300; ++i) expectImage(spooler, i, 100);
}

TEST(MultiSpooler, WithOneFilePerDirectoryStaysOneFileAhead) {
  const std::string stem = KelvoTest::UniqueDir("single");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 1, 0);
  // Five images of 200 bytes fill file 0 exactly. File 1 must already be there in a directory of
  // its own, but nothing beyond it: the spooler stays one file ahead, not one directory more.
  spoolImages(spooler, 5, 100);
  EXPECT_EQ(1000u, sizeOf(dataFile(stem, 0, 0)));
  EXPECT_EQ(1000u, sizeOf(dataFile(stem, 1, 1)));
  EXPECT_FALSE(KelvoTest::FileExists(stem + "/SpoolDirectory2"));
  for (unsigned int i = 0; i < 5; ++i) expectImage(spooler, i, 100);
}

TEST(MultiSpooler, ResetStartsAgainAtTheFirstFile) {
  const std::string stem = KelvoTest::UniqueDir("reset");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
  // Four images of 400 bytes take files 0 and 1, so after the reset there is old data in both for
  // the new acquisition to deal with.
  spoolImages(spooler, 4, 200);
  spooler.Reset();
  EXPECT_EQ(0u, spooler.GetNumberAvailable());
  EXPECT_FALSE(spooler.IsImageAvailable(0));
  auto pixels = image16(9, 200);
  ASSERT_TRUE(spooler.Spool(0, pixels.data(), 200));
  ASSERT_TRUE(spooler.Spool(1, pixels.data(), 200));
  std::vector<unsigned short> read(200);
  ASSERT_TRUE(spooler.Retrieve(0, read.data(), 200));
  EXPECT_EQ(pixels, read);
  // The second file, written before the reset, was made again, empty, ahead
  // of need.
  EXPECT_EQ(std::string(1000, '\0'), KelvoTest::ReadFile(dataFile(stem, 0, 1)));
}

TEST(MultiSpooler, GivesTheStemAsPassed) {
  // The percent signs would be altered if the stem were ever used as a format string.
  const std::string stem = KelvoTest::UniquePath("odd %d %s name");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 1);
  char buffer[kAMStemLength] = {};
  spooler.GetStem(buffer);
  EXPECT_EQ(stem, buffer);
}

TEST(MultiSpooler, ReportsImagesItCouldNotWrite) {
  const std::string dir = KelvoTest::UniqueDir("bad");
  // A regular file where the stem's parent should be: nothing can be made.
  ASSERT_TRUE(KelvoTest::WriteFile(dir + "/plain", "x"));
  const std::string blocked = dir + "/plain/stem";
  // A stem so long that the data file paths would be cut short.
  const std::string longStem = dir + "/" + std::string(239 - dir.size() - 1 - 10, 'x');
  // The stem has 229 characters and fits the limit of 239 itself, but the shortest data file path
  // adds 31 more and comes to 260.
  ASSERT_LE(longStem.size(), 239u);

  for (const std::string& stem : {blocked, longStem}) {
    TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
    auto pixels = image16(0, 100);
    EXPECT_FALSE(spooler.Spool(0, pixels.data(), 100)) << stem;
    EXPECT_FALSE(spooler.Spool(1, pixels.data(), 100)) << stem;
    // Starts at 99, so a 0 can only have been put there by the call. Image 1 fails too, but the
    // first failure must stay at image 0.
    unsigned int failed = 99;
    ASSERT_TRUE(spooler.GetFirstFailure(failed)) << stem;
    EXPECT_EQ(0u, failed);
    std::vector<unsigned short> read(100, 7);
    // A failed read must leave the caller's buffer as it was, which the sevens show.
    EXPECT_FALSE(spooler.Retrieve(0, read.data(), 100)) << stem;
    EXPECT_EQ(std::vector<unsigned short>(100, 7), read);
    EXPECT_EQ(0u, spooler.GetNumberAvailable());
  }
}

TEST(MultiSpooler, RefusesAnImageLargerThanADataFile) {
  const std::string stem = KelvoTest::UniqueDir("large");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
  // 501 pixels are 1002 bytes, two more than a data file holds, while 500 fill it exactly. The
  // refusal is recorded as a failure, does not stop the next image, and is forgotten by Reset.
  auto big = image16(0, 501), fits = image16(1, 500);
  EXPECT_FALSE(spooler.Spool(0, big.data(), 501));
  EXPECT_FALSE(spooler.IsImageAvailable(0));
  ASSERT_TRUE(spooler.Spool(1, fits.data(), 500));
  expectImage(spooler, 1, 500);
  unsigned int failed = 99;
  ASSERT_TRUE(spooler.GetFirstFailure(failed));
  EXPECT_EQ(0u, failed);
  spooler.Reset();
  EXPECT_FALSE(spooler.GetFirstFailure(failed));
}

TEST(MultiSpooler, SurvivesADeletedDataFile) {
  const std::string stem = KelvoTest::UniqueDir("deleted");
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 1000, 2, 0);
  spoolImages(spooler, 2, 200);  // file 0 full, file 1 made ahead
  // The file is removed after it was made ahead of need, before its first image. Images 2 and 3
  // both belong in it and both fail. The failures still use up their places, which is why image 4
  // moves on to file 2 and succeeds.
  ASSERT_EQ(0, ::unlink(dataFile(stem, 0, 1).c_str()));
  auto pixels = image16(2, 200);
  EXPECT_FALSE(spooler.Spool(2, pixels.data(), 200));
  pixels = image16(3, 200);
  EXPECT_FALSE(spooler.Spool(3, pixels.data(), 200));
  pixels = image16(4, 200);
  ASSERT_TRUE(spooler.Spool(4, pixels.data(), 200));  // the next file is whole again
  unsigned int failed = 0;
  ASSERT_TRUE(spooler.GetFirstFailure(failed));
  EXPECT_EQ(2u, failed);
  expectImage(spooler, 4, 200);
  EXPECT_FALSE(spooler.IsImageAvailable(2));
  EXPECT_FALSE(spooler.IsImageAvailable(3));

  // A data file gone after the images were written.
  ASSERT_EQ(0, ::unlink(dataFile(stem, 0, 0).c_str()));
  std::vector<unsigned short> read(200, 5);
  EXPECT_FALSE(spooler.Retrieve(0, read.data(), 200));
  EXPECT_EQ(std::vector<unsigned short>(200, 5), read);
}

// Another process cuts the data file being written short: the image is
// still written where the index places it (a write, not a store into a
// mapping that has no pages behind it), and both images read back.
TEST(MultiSpooler, DataFileCutShortWhileWrittenStillTakesTheImage) {
  const std::string stem = KelvoTest::UniqueDir("cut");
  const unsigned int count = 4096;  // two pages of 16-bit pixels
  TMultiSpooler<unsigned short> spooler(stem.c_str(), 4 * 8192, 2, 0);
  spoolImages(spooler, 1, count);
  // Each image is 8192 bytes, so the cut leaves exactly image 0 and removes the part of the file
  // where image 1 is to go.
  ASSERT_EQ(0, ::truncate(dataFile(stem, 0, 0).c_str(), 8192));
  auto pixels = image16(1, count);
  EXPECT_TRUE(spooler.Spool(1, pixels.data(), count));
  unsigned int failed = 0;
  EXPECT_FALSE(spooler.GetFirstFailure(failed));
  expectImage(spooler, 0, count);
  expectImage(spooler, 1, count);
}

// A damaged index left by an earlier spool: every entry that cannot name a
// place in a data file is left out, the others stay readable.
TEST(MultiSpooler, RebuildFromADamagedIndex) {
  struct Case {
    const char* what;
    std::string header;
    std::vector<unsigned int> readable;
    std::vector<unsigned int> refused;
  };
  // The two sound entries match what the writer really spools, bytes 0 to 399 and 400 to 799, so
  // both images can be compared pixel by pixel. The second has no final line break and therefore
  // comes last in each header.
  const std::string good0 =
      "Index =                0   Offset =                    0\n"
      "Index =                0   Offset =                  400 $$$\n";
  const std::string good1 =
      "Index =                1   Offset =                  400\n"
      "Index =                1   Offset =                  800 $$$";
  // The numbers are set against 1000-byte files. 900 to 1300 crosses from file 0 into file 1, 4000
  // lies in file 4, which was never made, and 800 to 801 is half a 16-bit pixel. In the case with
  // two starts, 2000 to 2600 would look sound, but the later start of 0 counts and makes the image
  // too large. Entries after five asterisks are not read, so image 1 is lost there.
  const std::vector<Case> cases = {
      {"lines without =", "\n" + good0 + "garbage line\n\n" + good1, {0, 1}, {}},
      {"numbers missing", good0 + "Index = x   Offset = 5\nIndex =  3  Offset = \n" + good1, {0, 1}, {3}},
      {"beyond the end of its file",
       good0 + "Index = 2 Offset = 900\nIndex = 2 Offset = 1300 $$$\n" + good1, {0, 1}, {2}},
      {"beyond the data written",
       good0 + "Index = 2 Offset = 4000\nIndex = 2 Offset = 4400 $$$\n" + good1, {0, 1}, {2}},
      {"end before start", good0 + "Index = 2 Offset = 800\nIndex = 2 Offset = 400 $$$\n" + good1, {0, 1}, {2}},
      {"start line lost", good0 + "Index = 2 Offset = 1400 $$$\n" + good1, {0, 1}, {2}},
      {"odd byte count", good0 + "Index = 2 Offset = 800\nIndex = 2 Offset = 801 $$$\n" + good1, {0, 1}, {2}},
      {"stops at five asterisks", good0 + "*****\n" + good1, {0}, {1}},
      {"a start paired with a later line's end",
       good0 + "Index = 2 Offset = 2000\nIndex = 2 Offset = 0\nIndex = 2 Offset = 2600 $$$\n" + good1, {0, 1}, {2}},
      {"overlong line", good0 + "Index = 5 Offset = " + std::string(300, '0') + "1\n" + good1, {0, 1}, {5}},
  };
  for (const Case& c : cases) {
    const std::string stem = KelvoTest::UniqueDir("damaged");
    {
      // The writer makes real data files first and is gone before its index is replaced, so the
      // damaged index is the one thing wrong when the reader starts.
      TMultiSpooler<unsigned short> writer(stem.c_str(), 1000, 2, 2);
      spoolImages(writer, 2, 200);
    }
    ASSERT_TRUE(KelvoTest::WriteFile(stem + "/Header.dat", c.header));
    TMultiSpooler<unsigned short> reader(stem.c_str(), 1000, 2, 0);
    for (unsigned int index : c.readable) expectImage(reader, index, 200);
    for (unsigned int index : c.refused) {
      // 1000 pixels are 2000 bytes, twice a data file, so a refusal cannot come from the buffer
      // being too small.
      std::vector<unsigned short> read(1000, 3);
      EXPECT_FALSE(reader.Retrieve(index, read.data(), 1000)) << c.what;
      EXPECT_EQ(std::vector<unsigned short>(1000, 3), read) << c.what;
      // What the index admits must fit a data file, so a caller may size a
      // buffer by it.
      unsigned int count = 0;
      // The index may still give a size for an image that cannot be read, so a missing size is
      // accepted and a given one is checked against the 1000 bytes of a file.
      if (reader.GetImageSize(index, count)) EXPECT_LE(count * 2u, 1000u) << c.what;
    }
  }
}

TEST(SpoolHeader, ParsesIndexAndOffsetOfALine) {
  struct Case {
    const char* line;
    int result;
    unsigned int index;
    unsigned long long offset;
  };
  // The largest 64-bit offset and the largest 32-bit index are accepted, while an index one
  // higher, 4294967296, is refused instead of wrapping to 0. A negative index and a missing offset
  // are refused as well.
  for (const Case& c : {Case{"Index =               12   Offset =          18446744073709551615", 0, 12,
                             18446744073709551615ull},
                        Case{"Index = 4294967295 Offset = 1 $$$ ***", 0, 4294967295u, 1},
                        Case{"Index = 4294967296 Offset = 1", -1, 0, 0}, Case{"", -1, 0, 0},
                        Case{"Index = 3", -1, 0, 0}, Case{"Index = -3 Offset = 2", -1, 0, 0}}) {
    // Both outputs start at 77 to show that a refused line sets them to 0, even "Index = 3", whose
    // index could be read.
    unsigned int index = 77;
    unsigned long long offset = 77;
    EXPECT_EQ(c.result, TSpoolHeader::ExtractIndexOffset(c.line, 240, index, offset)) << c.line;
    EXPECT_EQ(c.index, index) << c.line;
    EXPECT_EQ(c.offset, offset) << c.line;
  }
}

TEST(SpoolHeader, StartsWithAnEmptyLineWhenTheFirstIndexIsNotZero) {
  const std::string dir = KelvoTest::UniqueDir("first");
  TSpoolHeader header(dir.c_str(), 1000);
  // The empty line depends on the first index, not on the place: image 3 is the first one written
  // and so still starts at offset 0.
  ASSERT_TRUE(header.HeaderWrite(3, 400));
  EXPECT_EQ(std::string("\nIndex =                3   Offset =                    0\n"
                        "Index =                3   Offset =                  400 $$$"),
            KelvoTest::ReadFile(dir + "/Header.dat"));
  unsigned int size = 0;
  unsigned long long offset = 9;
  ASSERT_TRUE(header.Availability_Size_Offset(3, size, offset));
  EXPECT_EQ(400u, size);
  EXPECT_EQ(0u, offset);
  unsigned int last = 0;
  TSpoolHeader reread(dir.c_str(), 1000);
  // A second object reads the file back, which shows that the empty first line does not stop the
  // parsing and that the last index found is reported as 3.
  ASSERT_EQ(0, reread.PopulateHeader(last));
  EXPECT_EQ(3u, last);
  ASSERT_TRUE(reread.Availability_Size_Offset(3, size, offset));
  EXPECT_EQ(400u, size);
}

TEST(SpoolHeader, KeepsPlacesInStepWhenTheFileCannotBeOpened) {
  const std::string dir = KelvoTest::UniqueDir("noheader");
  // A directory where Header.dat should be.
  ASSERT_EQ(0, ::mkdir((dir + "/Header.dat").c_str(), 0775));
  TSpoolHeader header(dir.c_str(), 1000);
  // The entry is lost, but its 600 bytes must still be counted. Image 1 would then end at 1200,
  // past the 1000-byte file, and so belongs at offset 1000. Without the count the index would
  // place it at 0, away from its data.
  EXPECT_FALSE(header.HeaderWrite(0, 600));
  // With the obstacle gone, the next write succeeds on the same object: one failed opening does
  // not shut the index off for good.
  ASSERT_EQ(0, ::rmdir((dir + "/Header.dat").c_str()));
  ASSERT_TRUE(header.HeaderWrite(1, 600));
  unsigned int size = 0;
  unsigned long long offset = 0;
  EXPECT_FALSE(header.Availability_Size_Offset(0, size, offset));
  ASSERT_TRUE(header.Availability_Size_Offset(1, size, offset));
  EXPECT_EQ(1000u, offset);  // where the spooler wrote it: the second file
  unsigned int last = 0;
  TSpoolHeader missing((dir + "/none").c_str(), 1000);
  // An index that is not there is answered with -1, where a successful read gives 0.
  EXPECT_EQ(-1, missing.PopulateHeader(last));
}

}  // namespace
