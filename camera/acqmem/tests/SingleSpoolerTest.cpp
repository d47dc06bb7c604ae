// The single-file spool: names and sizes of the image files, the stored
// widths, what is available when, and files that went missing or short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "SingleSpooler.h"

namespace {

// Single-image spool files are checked from both sides: images go in through Spool, then the tests
// look at the files on disk and at what Retrieve, GetImageSize and the availability calls answer.
// Most tests derive their pixels from an image index, so that a wrong or stale image is
// recognisable. The stem passed to the constructor is the only link between spoolers, and several
// tests give one stem to two of them to see how files already there are treated. Refused reads are
// checked against sentinel values in the output buffer.
unsigned long long sizeOf(const std::string& path) {
  std::error_code error;
  // This overload reports through the error code instead of throwing, so a missing file counts as
  // 0 bytes and fails the caller's comparison rather than ending the test.
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Pixel i of image index is index * 100 + i + 1, so image 12 starts at 1201 and even image 0
// starts at 1, not at zero. Ranges of neighbouring images overlap once count exceeds 100, but
// equal positions still differ.
template <typename T>
std::vector<T> pattern(unsigned int index, unsigned int count) {
  std::vector<T> pixels(count);
  for (unsigned int i = 0; i < count; ++i) pixels[i] = static_cast<T>(index * 100 + i + 1);
  return pixels;
}

class SingleSpoolerTest : public ::testing::Test {
 protected:
  // Built anew for each test, as the framework constructs a fresh fixture every time. The trailing
  // slash lets a test append a file name prefix directly.
  std::string dir = KelvoTest::UniqueDir("single") + "/";
};

TEST_F(SingleSpoolerTest, EachImageIsAFileNamedByItsIndex) {
  const std::string stem = dir + "run";
  TSingleSpooler<unsigned short, unsigned short> spooler(stem.c_str());
  // The index is zero-padded to ten digits, the width of the largest 32-bit value, which the next
  // check uses in full.
  EXPECT_EQ(spooler.FileName(12), stem + "0000000012.dat");
  EXPECT_EQ(spooler.FileName(4294967295u), stem + "4294967295.dat");
  for (unsigned int i : {0u, 12u}) {
    auto pixels = pattern<unsigned short>(i, 300);
    ASSERT_TRUE(spooler.Spool(i, pixels.data(), 300));
  }
  EXPECT_EQ(sizeOf(stem + "0000000000.dat"), 600u);
  EXPECT_EQ(sizeOf(stem + "0000000012.dat"), 600u);
  // The file holds the pixels and nothing else, little-endian.
  const auto bytes = KelvoTest::ReadBytes(stem + "0000000012.dat");
  ASSERT_EQ(bytes.size(), 600u);
  // The first pixel of image 12 is 1201, or 0x04B1, so the low byte 0xB1 must come first and 0x04
  // second.
  EXPECT_EQ(bytes[0], 1201 & 0xFF);
  EXPECT_EQ(bytes[1], 1201 >> 8);
  // Only two images were written, yet 13 are available: the number is the last written index plus
  // one, not a count of files.
  EXPECT_EQ(spooler.GetNumberAvailable(), 13u);
}

// Every combination of handed-in and stored width: bytes per element in
// the file, and what comes back.
template <typename T, typename U>
void roundTrip(const std::string& stem, const std::vector<T>& in, const std::vector<T>& expected) {
  TSingleSpooler<T, U> spooler(stem.c_str());
  std::vector<T> data = in;
  ASSERT_TRUE(spooler.Spool(0, data.data(), static_cast<unsigned int>(data.size())));
  // The file size follows the stored type U, not T: three unsigned short pixels stored as unsigned
  // int take 12 bytes.
  EXPECT_EQ(sizeOf(spooler.FileName(0)), in.size() * sizeof(U)) << stem;
  unsigned int count = 0;
  ASSERT_TRUE(spooler.GetImageSize(0, count));
  // GetImageSize answers in pixels, not bytes.
  EXPECT_EQ(count, in.size());
  std::vector<T> out(in.size());
  ASSERT_TRUE(spooler.Retrieve(0, out.data(), static_cast<unsigned int>(out.size())));
  EXPECT_EQ(out, expected) << stem;
}

TEST_F(SingleSpoolerTest, StoredWidthsAndTheirConversions) {
  roundTrip<unsigned short, unsigned short>(dir + "ss", {0, 1, 65535}, {0, 1, 65535});
  roundTrip<unsigned short, unsigned int>(dir + "si", {0, 1, 65535}, {0, 1, 65535});
  roundTrip<unsigned int, unsigned int>(dir + "ii", {0, 65537, 4294967295u}, {0, 65537, 4294967295u});
  // Cut to the low 16 bits, not clamped.
  roundTrip<unsigned int, unsigned short>(dir + "is", {65537, 65535, 131072 + 7}, {1, 65535, 7});
  roundTrip<unsigned char, unsigned char>(dir + "cc", {0, 0x7F, 0xFF}, {0, 0x7F, 0xFF});
}

// An image of several pieces of the writer's staging, with a part piece at the
// end, in every width: each element lands at its own place in the file, in
// the stored width, and reads back as the narrower of the two widths keeps it.
template <typename T, typename U>
void largeImage(const std::string& stem) {
  // An odd count cannot be a whole number of pieces of any even size, which leaves the part piece
  // at the end.
  constexpr unsigned int kCount = 1000003;
  std::vector<T> in(kCount);
  // The product wraps modulo 2^32, and because the factor is odd no two elements are equal at 32
  // bits. The cast keeps the low bits for narrower types: element 1 becomes 31153 as an unsigned
  // short.
  for (unsigned int i = 0; i < kCount; ++i) in[i] = static_cast<T>(i * 2654435761u);
  TSingleSpooler<T, U> spooler(stem.c_str());
  ASSERT_TRUE(spooler.Spool(0, in.data(), kCount));
  const auto bytes = KelvoTest::ReadBytes(spooler.FileName(0));
  // This has to stop the test on a wrong size, since the copy below trusts bytes to fill stored
  // exactly.
  ASSERT_EQ(bytes.size(), std::size_t{kCount} * sizeof(U)) << stem;
  std::vector<U> stored(kCount);
  std::memcpy(stored.data(), bytes.data(), bytes.size());
  std::vector<T> back(kCount);
  ASSERT_TRUE(spooler.Retrieve(0, back.data(), kCount));
  // Mismatches are counted and reported once instead of one expectation per element. Starting
  // first at kCount, one past the last index, lets the minimum settle on the first real mismatch.
  unsigned int wrong = 0, first = kCount;
  for (unsigned int i = 0; i < kCount; ++i) {
    // Converting to U and then back to T gives what the narrower width keeps, so one expression
    // serves widening, narrowing and equal widths.
    const U expected = static_cast<U>(in[i]);
    if (stored[i] != expected || back[i] != static_cast<T>(expected)) {
      ++wrong;
      first = std::min(first, i);
    }
  }
  EXPECT_EQ(wrong, 0u) << stem << ": first wrong element " << first;
}

TEST_F(SingleSpoolerTest, AnImageOfSeveralPiecesIsWrittenWholeInEveryWidth) {
  largeImage<unsigned short, unsigned short>(dir + "ss");
  largeImage<unsigned short, unsigned int>(dir + "si");
  largeImage<unsigned int, unsigned int>(dir + "ii");
  largeImage<unsigned int, unsigned short>(dir + "is");
  largeImage<unsigned char, unsigned char>(dir + "cc");
}

TEST_F(SingleSpoolerTest, AvailabilityFollowsTheLastImageWrittenAndTheReset) {
  const std::string stem = dir + "avail";
  TSingleSpooler<unsigned int, unsigned int> spooler(stem.c_str());
  auto pixels = pattern<unsigned int>(1, 8);
  ASSERT_TRUE(spooler.Spool(5, pixels.data(), 8));
  // Writing image 5 made six available; writing image 3 afterwards sets the number to 3 + 1.
  ASSERT_TRUE(spooler.Spool(3, pixels.data(), 8));
  EXPECT_EQ(spooler.GetNumberAvailable(), 4u) << "a lower index written later lowers it";
  // Image 4 is on disk, but beyond the images available.
  std::vector<unsigned int> out(8, 0xDEAD);
  EXPECT_FALSE(spooler.Retrieve(5, out.data(), 8));
  EXPECT_FALSE(spooler.Retrieve(4, out.data(), 8));
  // IsImageAvailable goes by the file, whereas Retrieve also needs the index to be below the
  // number available, so image 5 passes one and fails the other.
  EXPECT_TRUE(spooler.IsImageAvailable(5)) << "the file exists";
  EXPECT_FALSE(spooler.IsImageAvailable(4));
  EXPECT_EQ(out, std::vector<unsigned int>(8, 0xDEAD));

  spooler.Reset();
  EXPECT_EQ(spooler.GetNumberAvailable(), 0u);
  unsigned int count = 0;
  EXPECT_FALSE(spooler.GetImageSize(0, count));
  EXPECT_FALSE(spooler.Retrieve(3, out.data(), 8));
  EXPECT_TRUE(KelvoTest::FileExists(spooler.FileName(3))) << "a reset removes no file";
  // Spooling after a reset starts the availability again from this image, without a new spooler.
  ASSERT_TRUE(spooler.Spool(0, pixels.data(), 8));
  EXPECT_TRUE(spooler.GetImageSize(0, count));
}

// An image that this acquisition never wrote (missed by the ring, or
// refused) below the images available: its file, if one is left from an
// earlier acquisition with the same stem, is not read as this one's image.
TEST_F(SingleSpoolerTest, AnImageNotWrittenSinceTheResetIsNotReadFromAnEarlierFile) {
  const std::string stem = dir + "gap";
  auto earlier = pattern<unsigned short>(7, 16);
  auto later = pattern<unsigned short>(8, 16);
  {
    TSingleSpooler<unsigned short, unsigned short> before(stem.c_str());
    for (unsigned int i = 0; i < 4; ++i) ASSERT_TRUE(before.Spool(i, earlier.data(), 16));
  }
  // Two ways of starting over on the same files: a new object, and a used one that is reset. Both
  // must forget what was written before.
  TSingleSpooler<unsigned short, unsigned short> fresh(stem.c_str());
  TSingleSpooler<unsigned short, unsigned short> reset(stem.c_str());
  for (unsigned int i = 0; i < 4; ++i) ASSERT_TRUE(reset.Spool(i, earlier.data(), 16));
  reset.Reset();
  for (auto* spooler : {&fresh, &reset}) {
    // Image 2 is skipped while image 3 raises the number available to 4, so the index check alone
    // would let the earlier file through.
    for (unsigned int i : {0u, 1u, 3u}) ASSERT_TRUE(spooler->Spool(i, later.data(), 16));
    EXPECT_EQ(spooler->GetNumberAvailable(), 4u);
    std::vector<unsigned short> out(16, 0xBEEF);
    EXPECT_FALSE(spooler->Retrieve(2, out.data(), 16));
    EXPECT_EQ(out, std::vector<unsigned short>(16, 0xBEEF));
    unsigned int count = 0;
    EXPECT_FALSE(spooler->GetImageSize(2, count));
    EXPECT_TRUE(spooler->IsImageAvailable(2)) << "the earlier file is still there";
    ASSERT_TRUE(spooler->Retrieve(3, out.data(), 16));
    EXPECT_EQ(out, later);
  }
}

TEST_F(SingleSpoolerTest, ALargerEarlierFileKeepsItsLength) {
  const std::string stem = dir + "reuse";
  {
    TSingleSpooler<unsigned short, unsigned short> first(stem.c_str());
    auto big = pattern<unsigned short>(0, 100);
    ASSERT_TRUE(first.Spool(0, big.data(), 100));
  }
  TSingleSpooler<unsigned short, unsigned short> second(stem.c_str());
  auto small = pattern<unsigned short>(9, 10);
  ASSERT_TRUE(second.Spool(0, small.data(), 10));
  // Ten pixels overwrite the first 20 bytes and the file is not truncated, so the 200 bytes of the
  // first image remain.
  EXPECT_EQ(sizeOf(second.FileName(0)), 200u);
  unsigned int count = 0;
  ASSERT_TRUE(second.GetImageSize(0, count));
  // The size is derived from the file's length, 200 / 2, so here it exceeds the ten pixels this
  // spooler wrote.
  EXPECT_EQ(count, 100u);
  std::vector<unsigned short> out(10);
  ASSERT_TRUE(second.Retrieve(0, out.data(), 10));
  EXPECT_EQ(out, small);
}

// Files that are not what the spool wrote: every read refuses, leaves the
// buffer as it was and creates nothing.
TEST_F(SingleSpoolerTest, MissingOrShortFilesAreNotRead) {
  // The name also becomes the stem, which gives each case its own file.
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
  };
  const Case cases[] = {
      {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }},
      {"cut short", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }},
      {"emptied", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
  };
  for (const Case& c : cases) {
    const std::string stem = dir + c.name;
    TSingleSpooler<unsigned short, unsigned short> spooler(stem.c_str());
    auto pixels = pattern<unsigned short>(2, 64);
    ASSERT_TRUE(spooler.Spool(0, pixels.data(), 64));
    const std::string path = spooler.FileName(0);
    c.damage(path);
    // Taken after the damage, so it is false only for the deleted file.
    const bool existed = KelvoTest::FileExists(path);
    std::vector<unsigned short> out(64, 0xBEEF);
    EXPECT_FALSE(spooler.Retrieve(0, out.data(), 64)) << c.name;
    EXPECT_EQ(out, std::vector<unsigned short>(64, 0xBEEF)) << c.name;
    EXPECT_EQ(KelvoTest::FileExists(path), existed) << c.name << ": reading created or removed the file";
    unsigned int count = 0;
    // A shortened or even empty file still yields a size; only a missing one makes the call fail.
    EXPECT_EQ(spooler.GetImageSize(0, count), existed) << c.name;
  }
}

TEST_F(SingleSpoolerTest, AnUnwritableStemFailsTheImageAndIsRemembered) {
  const std::string stem = dir + "no/such/folder/run";
  TSingleSpooler<unsigned int, unsigned short> spooler(stem.c_str());
  auto pixels = pattern<unsigned int>(0, 16);
  unsigned int failed = 0;
  EXPECT_FALSE(spooler.Spool(0, pixels.data(), 16));
  EXPECT_FALSE(spooler.Spool(1, pixels.data(), 16));
  EXPECT_FALSE(spooler.Spool(2, pixels.data(), 16));
  ASSERT_TRUE(spooler.GetFirstFailure(failed));
  // Images 1 and 2 failed as well, but the first failed index is kept until Reset clears it.
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(spooler.GetNumberAvailable(), 0u);
  EXPECT_FALSE(spooler.Spool(3, nullptr, 16));
  EXPECT_FALSE(spooler.Spool(3, pixels.data(), 0));
  spooler.Reset();
  EXPECT_FALSE(spooler.GetFirstFailure(failed));
}

TEST_F(SingleSpoolerTest, TheStemIsUsedLiterallyAndGivenBackCutToTheBuffer) {
  const std::string percent = dir + "run%d%s";
  TSingleSpooler<unsigned short, unsigned short> spooler(percent.c_str());
  auto pixels = pattern<unsigned short>(0, 4);
  ASSERT_TRUE(spooler.Spool(1, pixels.data(), 4));
  EXPECT_TRUE(KelvoTest::FileExists(percent + "0000000001.dat"));
  char stem[kAMStemLength];
  spooler.GetStem(stem);
  EXPECT_EQ(std::string(stem), percent);

  // A stem longer than a stem buffer still names its files in full.
  std::string deep = dir;
  // Six folder names of 50 letters add 306 characters with their slashes, while each single name
  // stays within what file systems accept.
  for (int level = 0; level < 6; ++level) deep += std::string(50, static_cast<char>('a' + level)) + "/";
  std::filesystem::create_directories(deep);
  TSingleSpooler<unsigned short, unsigned short> longStem(deep.c_str());
  ASSERT_TRUE(longStem.Spool(0, pixels.data(), 4));
  EXPECT_TRUE(KelvoTest::FileExists(deep + "0000000000.dat"));
  // The extra eight characters are a guard: GetStem may fill kAMStemLength at most, terminator
  // included, so the character at that index must still be X.
  std::vector<char> guarded(kAMStemLength + 8, 'X');
  longStem.GetStem(guarded.data());
  EXPECT_EQ(std::string(guarded.data()), deep.substr(0, kAMStemLength - 1));
  EXPECT_EQ(guarded[kAMStemLength], 'X');
}

}  // namespace
