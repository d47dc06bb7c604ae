/*
 * Runs the KMF reader library through its C interface against a small file with a signal and a
 * background source, and checks result codes, frame values, offsets and property texts. The
 * fixture builds the file bytes once per test and stores them on disk, so a test can load them by
 * path or from memory, intact or altered. Frame contents are compared with PixelValue, which gives
 * the expected number for a source, frame and pixel. The library keeps one loaded file and one
 * access mode for the whole process, so each test starts by closing the file and resetting the
 * mode. A few tests reach through kmfManager to see the seek count and the mode, which the C
 * interface does not report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "KelvoTestFiles.h"
#include "KmfReaderFixtures.h"
#include "TKMFIOManager.h"
#include "ktkmfio.h"

namespace {

using KmfReaderFixtures::PixelValue;
using KmfReaderFixtures::SignalBackground;

// In enum order; the position in this array is also the source number that PixelValue takes, 0 for
// the signal and 2 for the background.
const KTKMF_DataSource kSources[5] = {KTKMF_Signal, KTKMF_Reference, KTKMF_Background, KTKMF_Live, KTKMF_Source};
// One past KTKMF_Source, the smallest value above the valid range.
const auto kBadSource = static_cast<KTKMF_DataSource>(0x40000005);
// The signal's layout line as it stands in the file. The sixth number is the frame count, 3, and
// the last the floats per frame, 32; 96 is their product. Tests swap one of these to make the
// header claim more data than the file has.
const std::string kSignalBlock = "65541 1 4 8 1 3 1 96 32\n";

// Changes the first occurrence only. If the text is not found the test is marked failed and the
// bytes come back unchanged, so a change in the fixture's format shows here and not as a puzzling
// load result later.
std::string Replace(std::string bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// The footer length field: the 8 bytes before "KMFX".
std::string WithFooterLength(std::string bytes, std::uint64_t length) {
  // Least significant byte first: for i = 0 the low byte goes to size - 12, for i = 7 the high
  // byte to size - 5, just before the four marker characters. The input must have at least 12
  // bytes.
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return bytes;
}

// A running total kept by the current loader, so tests take the difference between two readings
// without a load in between.
std::uint64_t Seeks() { return kmfManager->GetLoader()->GetSeekCount(); }

// Holds the file bytes in three places: bytes is the intact original, path its copy on disk, held
// the array that the library may still be reading from. Tests alter copies and leave bytes as it
// is.
class KmfReader : public ::testing::Test {
protected:
  void SetUp() override {
    // The library's state outlives a test, so a file or mode left by an earlier one would
    // otherwise change the answers here.
    KTKMF_CloseFile();
    KTKMF_SetFileAccessMode(KTKMF_ReadAll);
    bytes = fixture.Bytes();
    // The running test's name goes into the file name, which keeps tests apart on disk.
    path = KelvoTest::UniquePath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".kmf");
    ASSERT_TRUE(KelvoTest::WriteFile(path, bytes));
  }
  void TearDown() override {
    // Closed before the file is removed, since a loaded file may still be open for reading frames.
    KTKMF_CloseFile();
    std::filesystem::remove(path);
  }

  // The array is copied into the fixture because the library reads the caller's bytes in place. A
  // temporary passed as b would be gone by the time a later query reads a frame.
  unsigned int LoadBytes(const std::string& b) {
    held = b;
    return KTKMF_ReadFromByteArray(reinterpret_cast<const unsigned char*>(held.data()),
                                   static_cast<unsigned int>(held.size()));
  }
  // Overwrites the test's own file with b, so a later load from path sees b and no longer the
  // original bytes.
  unsigned int LoadFile(const std::string& b) {
    EXPECT_TRUE(KelvoTest::WriteFile(path, b));
    return KTKMF_ReadFromFile(path.c_str());
  }

  // Sizes the buffer from the loaded header and reads one frame. Without a result pointer success
  // is expected; with one the code is handed back and the caller judges it.
  std::vector<float> Frame(KTKMF_DataSource source, unsigned int index, unsigned int* result = nullptr) {
    unsigned int pixels = 0;
    KTKMF_GetFrameSize(source, &pixels);
    // No failed read may pass for data: the tests look for -1 to prove that a refused call left
    // the buffer untouched.
    std::vector<float> frame(pixels, -1.0f);
    const unsigned int r = KTKMF_GetFrame(source, index, frame.data(), pixels);
    if (result) *result = r;
    else EXPECT_EQ(r, KTKMF_SUCCESS) << index;
    return frame;
  }

  // Returns the text up to its terminator. The fill character is what makes the bounds tests
  // meaningful: with 'x' in the buffer, a terminator can only have come from the library.
  std::string Property(KTKMF_DataSource source, const char* name, unsigned int* result = nullptr,
                       unsigned int size = 256, char fill = '\0') {
    std::vector<char> buffer(size, fill);
    const unsigned int r = KTKMF_GetPropertyValue(source, name, buffer.data(), size);
    if (result) *result = r;
    else EXPECT_EQ(r, KTKMF_SUCCESS) << name;
    // strnlen stops at size, so a text without a terminator comes back size characters long and
    // fails the comparison, with no read past the buffer.
    return std::string(buffer.data(), strnlen(buffer.data(), size));
  }

  SignalBackground fixture;
  std::string bytes;
  std::string held;
  std::string path;
};

// Checks consecutive frames laid end to end. Value number f * pixels + k belongs to pixel k of
// frame first + f, so a single frame read at index 2 is passed with first = 2.
void ExpectSeries(KTKMF_DataSource source, int sourceNumber, unsigned int frames, unsigned int pixels,
                  const std::vector<float>& values, unsigned int first = 0) {
  // A partial frame at the end would otherwise be dropped by the division below and go unchecked.
  ASSERT_EQ(values.size() % pixels, 0u);
  for (unsigned int f = 0; f < values.size() / pixels; ++f)
    for (unsigned int k = 0; k < pixels; ++k)
      ASSERT_EQ(values[f * pixels + k], PixelValue(sourceNumber, first + f, k)) << source << " " << f << " " << k;
  (void)frames;
}

}  // namespace

// With no file, asking whether one is loaded and closing still succeed, while the data queries
// below answer KTKMF_NOT_LOADED even though their arguments are valid.
TEST_F(KmfReader, NothingLoadedAnswersNotLoaded) {
  int loaded = -1;
  EXPECT_EQ(KTKMF_IsLoaded(&loaded), KTKMF_SUCCESS);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(KTKMF_CloseFile(), KTKMF_SUCCESS);
  unsigned int value = 0, high = 0, low = 0;
  int present = 0;
  long long position = 0;
  double calibration = 0;
  float frame[64];
  char text[16];
  KTKMF_PropertyType type;
  EXPECT_EQ(KTKMF_GetFrameSize(KTKMF_Signal, &value), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Signal, &value), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetNumberSubImages(KTKMF_Signal, &value), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_IsDataSourcePresent(KTKMF_Signal, &present), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_File, &high, &low), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetDataStartBytePosition(KTKMF_Signal, &position), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibX, 1, &calibration), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Signal, 0, frame, 64), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, frame, 64), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetPropertyValue(KTKMF_Signal, "Head", text, sizeof text), KTKMF_NOT_LOADED);
  EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Signal, "Head", &type), KTKMF_NOT_LOADED);
}

// The number in a PARAM code is the position of the faulty argument. Where two things are wrong at
// once, the code returned shows which check comes first, and callers may depend on that order.
TEST_F(KmfReader, ArgumentsAreCheckedInOrder) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  // The signal has 3 frames of 32 floats, so 96 entries hold all of it. The same arrays serve as
  // valid pointers in calls that must be refused for another reason.
  unsigned int u = 0, high = 7, frames[96];
  int present = 0;
  long long position = 0;
  double value = 0;
  char text[8];
  KTKMF_PropertyType type;
  float buffer[96];
  // Every query on a source past the five.
  EXPECT_EQ(KTKMF_GetFrameSize(kBadSource, &u), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetNumberFrames(kBadSource, &u), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetNumberSubImages(kBadSource, &u), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetSubImageInfo(kBadSource, 0, frames, frames, frames, frames, frames, frames), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_IsDataSourcePresent(kBadSource, &present), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetDataStartBytePosition(kBadSource, &position), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(kBadSource, KTKMF_CalibX, 1, &value), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetAllFrames(kBadSource, buffer, 96), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetFrame(kBadSource, 0, buffer, 96), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyValue(kBadSource, "Head", text, 8), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyType(kBadSource, "Head", &type), KTKMF_PARAM1_INVALID);
  // One below KTKMF_Signal, for the lower end of the range.
  EXPECT_EQ(KTKMF_GetFrameSize(static_cast<KTKMF_DataSource>(0x3FFFFFFF), &u), KTKMF_PARAM1_INVALID);

  // A null low pointer leaves high untouched.
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_File, &high, nullptr), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(high, 7u);
  EXPECT_EQ(KTKMF_GetStructureVersion(static_cast<KTKMF_StructureElement>(0x40000004), &high, &u),
            KTKMF_PARAM1_INVALID);
  // A null left pointer wins over an index out of range.
  EXPECT_EQ(KTKMF_GetSubImageInfo(KTKMF_Signal, 99, nullptr, frames, frames, frames, frames, frames),
            KTKMF_PARAM3_INVALID);
  // The last of the eight arguments is null and all others are valid, so the check must run
  // through to the end of the list.
  EXPECT_EQ(KTKMF_GetSubImageInfo(KTKMF_Signal, 0, frames, frames, frames, frames, frames, nullptr),
            KTKMF_PARAM8_INVALID);
  // Short buffer and bad index: the size is checked first.
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Signal, 3, buffer, 31), KTKMF_PARAM4_INVALID);
  // The size now fits, so the index is what fails: three frames are numbered 0 to 2.
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Signal, 3, buffer, 32), KTKMF_PARAM2_INVALID);
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Signal, 0, nullptr, 32), KTKMF_PARAM3_INVALID);
  // All frames: exactly frames x frame size passes, one float less does not.
  EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, buffer, 96), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, buffer, 95), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, nullptr, 96), KTKMF_PARAM2_INVALID);
  // A valid source number that the file does not contain has its own code, distinct from a number
  // outside the enum.
  EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Reference, buffer, 96), KTKMF_SOURCE_ABSENT);
  EXPECT_EQ(KTKMF_GetFrame(KTKMF_Live, 0, buffer, 96), KTKMF_SOURCE_ABSENT);
  EXPECT_EQ(KTKMF_GetPropertyValue(KTKMF_Signal, nullptr, text, 8), KTKMF_PARAM2_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyValue(KTKMF_Signal, "Head", nullptr, 8), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyValue(KTKMF_Signal, "Head", text, 0), KTKMF_PARAM4_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Signal, "Head", nullptr), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_IsLoaded(nullptr), KTKMF_PARAM1_INVALID);
  // Pointer before length: null with a length of 5 blames the first argument, a real pointer with
  // length 0 the second.
  EXPECT_EQ(KTKMF_ReadFromByteArray(nullptr, 5), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_ReadFromByteArray(reinterpret_cast<const unsigned char*>("x"), 0), KTKMF_PARAM2_INVALID);
  // Rejected load calls leave the loaded file alone.
  EXPECT_EQ(KTKMF_ReadFromFile(nullptr), KTKMF_PARAM1_INVALID);
  // Still 3 frames: the checks on the arguments come before the loaded file is closed. A load that
  // gets past them and then fails does drop it, as SecondLoadClosesTheFirstEvenWhenItFails shows.
  EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Signal, &u), KTKMF_SUCCESS);
  EXPECT_EQ(u, 3u);
}

// A refused value must not disturb the mode set before it. The header-only mode is chosen first
// because it differs from the one SetUp sets, so a silent fall back to that would be noticed.
TEST_F(KmfReader, AccessModeRejectsValuesOutsideTheTwo) {
  EXPECT_EQ(KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_SetFileAccessMode(static_cast<KTKMF_ReadMode>(0x40000002)), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(KTKMF_SetFileAccessMode(static_cast<KTKMF_ReadMode>(0x3FFFFFFF)), KTKMF_PARAM1_INVALID);
  EXPECT_EQ(kmfManager->GetAccessMode(), KTKMF_ReadHeaderOnly);
}

TEST_F(KmfReader, SignalAndBackgroundFileLoads) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  // Signal and background are present, in the order of kSources.
  const int expected[5] = {1, 0, 1, 0, 0};
  for (int i = 0; i < 5; ++i) {
    int present = -1;
    EXPECT_EQ(KTKMF_IsDataSourcePresent(kSources[i], &present), KTKMF_SUCCESS);
    EXPECT_EQ(present, expected[i]) << i;
  }
  unsigned int high = 0, low = 0;
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_File, &high, &low), KTKMF_SUCCESS);
  // Major and minor are folded into one number, so 102 stands for 1.02. In the file the pair is
  // packed as major * 65536 + minor: 65538 is 1.02, and the 131 below appears as 65567.
  EXPECT_EQ(high * 100 + low, 102u);
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_CalibImage, &high, &low), KTKMF_SUCCESS);
  EXPECT_EQ(high * 100 + low, 104u);
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_NimboImage, &high, &low), KTKMF_SUCCESS);
  EXPECT_EQ(high * 100 + low, 131u);
  EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_KelvoImage, &high, &low), KTKMF_SUCCESS);
  EXPECT_EQ(high * 100 + low, 105u);

  unsigned int pixels = 0, frames = 0, subs = 0;
  EXPECT_EQ(KTKMF_GetFrameSize(KTKMF_Background, &pixels), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Background, &frames), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_GetNumberSubImages(KTKMF_Background, &subs), KTKMF_SUCCESS);
  // Two sub-images share one frame of 20 floats. The second covers columns 1 to 8 and rows 3 to 4
  // binned by 2 both ways, which is 4 x 1 = 4 of them.
  EXPECT_EQ(pixels, 20u);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(subs, 2u);
  for (unsigned int f = 0; f < 3; ++f) ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, f), f);
  // 2 frames of 20 floats.
  std::vector<float> all(40);
  ASSERT_EQ(KTKMF_GetAllFrames(KTKMF_Background, all.data(), 40), KTKMF_SUCCESS);
  ExpectSeries(KTKMF_Background, 2, 2, 20, all);
}

// Loads the same bytes both ways, in both modes, and compares offsets and the first two frames of
// each source. Code that works from offsets may therefore treat a file and its image in memory
// alike.
TEST_F(KmfReader, ByteArrayGivesTheSameOffsetsAndFramesAsTheFile) {
  for (KTKMF_ReadMode mode : {KTKMF_ReadAll, KTKMF_ReadHeaderOnly}) {
    KTKMF_SetFileAccessMode(mode);
    ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
    long long fromFile[2] = {};
    std::vector<float> fileFrames[2];
    for (int i = 0; i < 2; ++i) {
      const KTKMF_DataSource source = i ? KTKMF_Background : KTKMF_Signal;
      EXPECT_EQ(KTKMF_GetDataStartBytePosition(source, &fromFile[i]), KTKMF_SUCCESS);
      for (unsigned int f = 0; f < 2; ++f) {
        const std::vector<float> frame = Frame(source, f);
        fileFrames[i].insert(fileFrames[i].end(), frame.begin(), frame.end());
      }
    }
    // Replaces the loaded file, so what was read from it had to be kept in fromFile and fileFrames
    // beforehand.
    ASSERT_EQ(LoadBytes(bytes), KTKMF_SUCCESS) << mode;
    for (int i = 0; i < 2; ++i) {
      const KTKMF_DataSource source = i ? KTKMF_Background : KTKMF_Signal;
      long long fromBytes = 0;
      EXPECT_EQ(KTKMF_GetDataStartBytePosition(source, &fromBytes), KTKMF_SUCCESS);
      EXPECT_EQ(fromBytes, fromFile[i]);
      std::vector<float> frames;
      for (unsigned int f = 0; f < 2; ++f) {
        const std::vector<float> frame = Frame(source, f);
        frames.insert(frames.end(), frame.begin(), frame.end());
      }
      EXPECT_EQ(frames, fileFrames[i]) << mode << " " << i;
    }
    // The offset is where the frames are in the bytes themselves.
    float first;
    // Copied out because the offset need not be a multiple of four. It counts from the first byte
    // of the file, not from the end of the header.
    std::memcpy(&first, bytes.data() + fromFile[1], 4);
    EXPECT_EQ(first, PixelValue(2, 0, 0));
  }
}

// Both magic lines are accepted and the rest is parsed the same way. The offset is compared
// because it must follow the real length of the line, not an assumed one.
TEST_F(KmfReader, OtherMagicLineLoadsIdentically) {
  const std::string veral = Replace(bytes, "Kelvo Technology Multi-Channel File", "Veral Instruments Multi-Channel File");
  ASSERT_EQ(LoadBytes(veral), KTKMF_SUCCESS);
  long long position = 0;
  ASSERT_EQ(KTKMF_GetDataStartBytePosition(KTKMF_Background, &position), KTKMF_SUCCESS);
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  long long original = 0;
  KTKMF_GetDataStartBytePosition(KTKMF_Background, &original);
  // The other magic line is one character longer.
  EXPECT_EQ(position, original + 1);
  ASSERT_EQ(LoadBytes(veral), KTKMF_SUCCESS);
  ExpectSeries(KTKMF_Background, 2, 2, 20, Frame(KTKMF_Background, 1), 1);
  EXPECT_EQ(Property(KTKMF_Signal, "HeadModel"), "DU970P");
}

// A file version of 1.01 (65537) or an unknown first line is not a load failure. The file counts
// as loaded but has no sources, so callers have to ask for a source and not rely on the load
// result alone.
TEST_F(KmfReader, OtherVersionsLoadWithoutSources) {
  for (const std::string& file : {Replace(bytes, "65538 1\n", "65537 1\n"),
                                  Replace(bytes, "Kelvo Technology Multi-Channel File", "Some other file")}) {
    ASSERT_EQ(LoadBytes(file), KTKMF_SUCCESS);
    int loaded = 0;
    KTKMF_IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
    unsigned int value = 0, high = 0, low = 0;
    for (KTKMF_DataSource source : kSources) {
      int present = -1;
      EXPECT_EQ(KTKMF_IsDataSourcePresent(source, &present), KTKMF_SUCCESS);
      EXPECT_EQ(present, 0);
      EXPECT_EQ(KTKMF_GetNumberFrames(source, &value), KTKMF_SOURCE_ABSENT);
    }
    // This query takes no source, yet it reports an absent one when no headers were read.
    EXPECT_EQ(KTKMF_GetStructureVersion(KTKMF_File, &high, &low), KTKMF_SOURCE_ABSENT);
  }
}

// Removes just the four marker characters at the end; the length field before them stays. The last
// signal frame is read to show that the data is still found.
TEST_F(KmfReader, FileWithoutTrailerLoads) {
  const std::string bare = bytes.substr(0, bytes.size() - 4);
  ASSERT_EQ(LoadBytes(bare), KTKMF_SUCCESS);
  ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, 2), 2);
}

// Each damaged file must be refused from disk and from memory, in both modes. Header-only loading
// does not read the frames, so it has to compare the claimed sizes with the file's length to catch
// the oversized and shortened cases.
TEST_F(KmfReader, RefusedFilesLeaveNothingLoaded) {
  TNimboImage* sources[KmfFile::cmSources] = {fixture.signal.get(), nullptr, nullptr, nullptr, nullptr};
  // The flag is set only while the extra file is written and then put back, because the fixture's
  // signal object is shared with the rest of the test.
  fixture.signal->SetActive(1);
  std::ostringstream active;
  KmfFile::WriteFile(active, sources);
  fixture.signal->SetActive(0);
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  long long signalStart = 0;
  // Taken from the intact file to place the cut below. The three frames take 3 * 32 * 4 = 384
  // bytes and the cut keeps 380, so exactly the last float is missing.
  ASSERT_EQ(KTKMF_GetDataStartBytePosition(KTKMF_Signal, &signalStart), KTKMF_SUCCESS);

  // One fault per case. The claimed counts are near the top of 32 bits on purpose: 4000000000
  // frames of 128 bytes come to 512000000000, which a 32-bit product would wrap to something that
  // might seem to fit.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"active header", active.str()},
      {"header minor version 32", Replace(bytes, "65538 1\n65567 ", "65538 1\n65568 ")},
      {"first line of 80 characters", std::string(80, 'K') + "\n" + bytes},
      {"frame count past the file", Replace(bytes, kSignalBlock, "65541 1 4 8 1 4000000000 1 96 32\n")},
      {"frame size past the file", Replace(bytes, kSignalBlock, "65541 1 4 8 1 3 1 96 4294967295\n")},
      {"last frame cut short", bytes.substr(0, static_cast<std::size_t>(signalStart) + 3 * 32 * 4 - 4)},
      {"header record cut", bytes.substr(0, 50)},
      {"magic line without a version", Replace(bytes, "65538 1\n", "x 1\n")},
  };
  for (const Case& c : cases) {
    for (KTKMF_ReadMode mode : {KTKMF_ReadAll, KTKMF_ReadHeaderOnly}) {
      KTKMF_SetFileAccessMode(mode);
      // An intact file is loaded first, so the check that nothing is loaded proves that the failed
      // load removed it.
      ASSERT_EQ(LoadFile(bytes), KTKMF_SUCCESS);
      EXPECT_EQ(LoadBytes(c.file), KTKMF_LOAD_FAILED) << c.what << " " << mode;
      int loaded = -1;
      KTKMF_IsLoaded(&loaded);
      EXPECT_EQ(loaded, 0) << c.what;
      EXPECT_EQ(LoadFile(c.file), KTKMF_LOAD_FAILED) << c.what << " " << mode;
    }
  }
  EXPECT_EQ(KTKMF_ReadFromFile((path + ".missing").c_str()), KTKMF_LOAD_FAILED);
  int loaded = -1;
  KTKMF_IsLoaded(&loaded);
  EXPECT_EQ(loaded, 0);
}

// A bad footer length is treated more mildly than a bad header: the load reports a stream error,
// but the file stays loaded and its sources are listed. Reading a frame then fails with the same
// code.
TEST_F(KmfReader, FooterLengthThatDoesNotFitLeavesTheStreamUnusable) {
  // The whole file's size leaves no room for the trailer itself, the second value is far past the
  // end, and the largest 64-bit value would wrap if it were added to or converted to a signed
  // offset.
  for (std::uint64_t length : {std::uint64_t{bytes.size()}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    const std::string file = WithFooterLength(bytes, length);
    EXPECT_EQ(LoadFile(file), KTKMF_STREAM_ERROR) << length;
    int loaded = 0, present = 0;
    KTKMF_IsLoaded(&loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(KTKMF_IsDataSourcePresent(KTKMF_Background, &present), KTKMF_SUCCESS);
    EXPECT_EQ(present, 1);
    unsigned int result = 0;
    Frame(KTKMF_Signal, 0, &result);
    EXPECT_EQ(result, KTKMF_STREAM_ERROR);
    EXPECT_EQ(LoadBytes(file), KTKMF_STREAM_ERROR) << length;
  }
}

// KTKMF_STREAM_ERROR again leaves a file loaded, here with no sources, whereas the missing path in
// RefusedFilesLeaveNothingLoaded gives KTKMF_LOAD_FAILED and leaves none.
TEST_F(KmfReader, EmptyPathLoadsAFileWithoutSources) {
  EXPECT_EQ(KTKMF_ReadFromFile(""), KTKMF_STREAM_ERROR);
  int loaded = 0, present = 1;
  KTKMF_IsLoaded(&loaded);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(KTKMF_IsDataSourcePresent(KTKMF_Signal, &present), KTKMF_SUCCESS);
  EXPECT_EQ(present, 0);
}

// Frames read in order follow each other in the file, so just the first has to seek and the next
// ones continue from where the stream stands. This keeps sequential reading cheap; an extra seek
// per frame would make the count 3.
TEST_F(KmfReader, HeaderOnlyReadsInOrderSeekOnce) {
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  const std::uint64_t before = Seeks();
  for (unsigned int f = 0; f < 3; ++f) ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, f), f);
  EXPECT_EQ(Seeks() - before, 1u);
  // Going back to frame 0 breaks the sequence and costs the second seek.
  ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, 0), 0);
  EXPECT_EQ(Seeks() - before, 2u);

  // All frames end past the last frame, so the last frame alone seeks back.
  std::vector<float> all(96);
  ASSERT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, all.data(), 96), KTKMF_SUCCESS);
  ExpectSeries(KTKMF_Signal, 0, 3, 32, all);
  const std::uint64_t afterAll = Seeks();
  ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, 2), 2);
  EXPECT_EQ(Seeks() - afterAll, 1u);
}

// The mode at loading decides whether the frames are in memory. Switching to read-all afterwards
// changes later loads only, so these reads must still go to the stream and not to frames that were
// never loaded.
TEST_F(KmfReader, HeaderOnlyByteArraySwitchedToReadAllReadsTheStream) {
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  ASSERT_EQ(LoadBytes(bytes), KTKMF_SUCCESS);
  KTKMF_SetFileAccessMode(KTKMF_ReadAll);
  for (unsigned int f = 0; f < 2; ++f) ExpectSeries(KTKMF_Background, 2, 2, 20, Frame(KTKMF_Background, f), f);
  std::vector<float> all(96);
  ASSERT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, all.data(), 96), KTKMF_SUCCESS);
  ExpectSeries(KTKMF_Signal, 0, 3, 32, all);
}

TEST_F(KmfReader, ReadAllByteArrayServesFramesFromMemory) {
  ASSERT_EQ(LoadBytes(bytes), KTKMF_SUCCESS);
  const std::uint64_t before = Seeks();
  // The caller's bytes are no longer consulted: the frames were loaded.
  std::fill(held.begin(), held.end(), '\0');
  for (unsigned int f = 0; f < 3; ++f) ExpectSeries(KTKMF_Signal, 0, 3, 32, Frame(KTKMF_Signal, f), f);
  EXPECT_EQ(Seeks(), before);
}

// Emptying the file after a header-only load makes frame reads fail while the header stays usable:
// the frame size still answers 32, the buffer keeps its -1 values, and a second attempt fails in
// the same way.
TEST_F(KmfReader, ReadsFailOnceTheFileIsGone) {
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  std::filesystem::resize_file(path, 0);
  unsigned int result = 0;
  std::vector<float> frame = Frame(KTKMF_Signal, 1, &result);
  EXPECT_EQ(result, KTKMF_STREAM_ERROR);
  EXPECT_EQ(frame, std::vector<float>(32, -1.0f));
  frame = Frame(KTKMF_Signal, 1, &result);
  EXPECT_EQ(result, KTKMF_STREAM_ERROR);
  EXPECT_EQ(frame, std::vector<float>(32, -1.0f));
  int loaded = 0;
  KTKMF_IsLoaded(&loaded);
  EXPECT_EQ(loaded, 1);
}

// The old file is closed before the new one is known to be good, and a failure does not bring it
// back. The first load is from disk and the second from memory, so this holds across both kinds.
TEST_F(KmfReader, SecondLoadClosesTheFirstEvenWhenItFails) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  EXPECT_EQ(LoadBytes(bytes.substr(0, 50)), KTKMF_LOAD_FAILED);
  int loaded = -1;
  KTKMF_IsLoaded(&loaded);
  EXPECT_EQ(loaded, 0);
}

// Sub-image indexes count from 0 in this call, but the numbered SubImage properties count from 1
// and the bare name gives the first one.
TEST_F(KmfReader, SubImagesAndCalibration) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  unsigned int v[6] = {};
  ASSERT_EQ(KTKMF_GetSubImageInfo(KTKMF_Background, 1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), KTKMF_SUCCESS);
  // left, bottom, right, top, horizontal and vertical binning
  EXPECT_EQ(std::vector<unsigned int>(v, v + 6), (std::vector<unsigned int>{1, 3, 8, 4, 2, 2}));
  EXPECT_EQ(KTKMF_GetSubImageInfo(KTKMF_Background, 2, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
            KTKMF_PARAM2_INVALID);
  ASSERT_EQ(KTKMF_GetSubImageInfo(KTKMF_Signal, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), KTKMF_SUCCESS);
  EXPECT_EQ(Property(KTKMF_Signal, "SubImageLeft"), std::to_string(v[0]));

  double value = -1;
  // Pixels count from 1. The signal is 8 wide and 4 high; the X and Y axes accept numbers up to 8
  // and the Z axis up to 4, and the first number past each end is refused.
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibX, 8, &value), KTKMF_SUCCESS);
  EXPECT_DOUBLE_EQ(value, 504.0);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibX, 9, &value), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibX, 0, &value), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibY, 8, &value), KTKMF_SUCCESS);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibY, 9, &value), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibZ, 4, &value), KTKMF_SUCCESS);
  EXPECT_DOUBLE_EQ(value, 9.0);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibZ, 5, &value), KTKMF_PARAM3_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, static_cast<KTKMF_CalibrationAxis>(0x40000003), 2, &value),
            KTKMF_PARAM2_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Signal, KTKMF_CalibX, 2, nullptr), KTKMF_PARAM4_INVALID);
  EXPECT_EQ(KTKMF_GetPixelCalibration(KTKMF_Reference, KTKMF_CalibX, 2, &value), KTKMF_SOURCE_ABSENT);
}

// Looks up properties by name and checks both text and code. Sub-image numbers start at 1 and
// frame numbers at 0, so with one sub-image and three frames SubImageLeft1 and TimeStamp0 are
// valid while SubImageLeft2 and TimeStamp3 are not. A frame number out of range is refused but
// still leaves a zero text in the buffer, so callers must look at the code.
TEST_F(KmfReader, PropertyValues) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  struct Case {
    KTKMF_DataSource source;
    const char* name;
    const char* text;
    unsigned int result;
  } cases[] = {
      {KTKMF_Signal, "Head", "7", KTKMF_SUCCESS},
      {KTKMF_Signal, "Metadata1", "5000000000", KTKMF_SUCCESS},
      {KTKMF_Signal, "SubImageLeft0", "", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "SubImageLeft1", "1", KTKMF_SUCCESS},
      {KTKMF_Signal, "SubImageLeft2", "", KTKMF_PARAM2_INVALID},
      {KTKMF_Background, "SubImageBottom2", "3", KTKMF_SUCCESS},
      {KTKMF_Background, "SubImageHBin2", "2", KTKMF_SUCCESS},
      {KTKMF_Background, "ImageTop", "2", KTKMF_SUCCESS},
      {KTKMF_Background, "CCDTop", "4", KTKMF_SUCCESS},
      {KTKMF_Signal, "NumberSubImages", "1", KTKMF_SUCCESS},
      {KTKMF_Signal, "NumberImages", "3", KTKMF_SUCCESS},
      {KTKMF_Signal, "TimeStamp0", "100", KTKMF_SUCCESS},
      {KTKMF_Signal, "TimeStamp", "100", KTKMF_SUCCESS},
      {KTKMF_Signal, "TimeStamp3", "0", KTKMF_PARAM2_INVALID},
      // Frame numbers past 32 bits do not wrap round onto a frame.
      {KTKMF_Signal, "TimeStamp4294967297", "0", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "Metadata4294967297", "0", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "HighPrecisionTimeStamp4294967296", "0.0000000", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "XTimeStamp1", "", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "Metadata3", "0", KTKMF_PARAM2_INVALID},
      {KTKMF_Signal, "HighPrecisionTimeStamp0", "0.0000000", KTKMF_SUCCESS},
      {KTKMF_Signal, "HighPrecisionTimeStamp3", "0.0000000", KTKMF_PARAM2_INVALID},
      {KTKMF_Background, "HighPrecisionTimeStamp0", "0.1250000", KTKMF_SUCCESS},
      {KTKMF_Signal, "ClockFrequency", "10", KTKMF_SUCCESS},
      {KTKMF_Signal, "KineticCycleTime", "0.5", KTKMF_SUCCESS},
      {KTKMF_Signal, "ExposureTime", "0.25", KTKMF_SUCCESS},
      {KTKMF_Signal, "GateWidth", "1000", KTKMF_SUCCESS},
      {KTKMF_Signal, "GateDelay", "25000", KTKMF_SUCCESS},
      {KTKMF_Signal, "OutputCWidth", "4000000000000", KTKMF_SUCCESS},
      {KTKMF_Signal, "GateDelayStep", "2.5", KTKMF_SUCCESS},
      {KTKMF_Signal, "GateMode", "Unknown", KTKMF_SUCCESS},
      {KTKMF_Background, "GateMode", "Fire AND Gate", KTKMF_SUCCESS},
      {KTKMF_Signal, "OutputBEnabled", "1", KTKMF_SUCCESS},
      {KTKMF_Signal, "OutputBPolarity", "Negative", KTKMF_SUCCESS},
      {KTKMF_Signal, "OutputAPolarity", "Positive", KTKMF_SUCCESS},
      {KTKMF_Signal, "ModeFullName", "Kinetics", KTKMF_SUCCESS},
      {KTKMF_Background, "ModeFullName", "Unknown", KTKMF_SUCCESS},
      {KTKMF_Signal, "TriggerSourceFullName", "Software", KTKMF_SUCCESS},
      {KTKMF_Signal, "ReadPatternFullName", "Image", KTKMF_SUCCESS},
      {KTKMF_Signal, "HeadModel", "DU970P", KTKMF_SUCCESS},
      {KTKMF_Signal, "FileName", "/data/run1.kmf", KTKMF_SUCCESS},
      {KTKMF_Signal, "SWVersionEx", "4.33.30001.0", KTKMF_SUCCESS},
      {KTKMF_Signal, "UserText", "calibration lamp", KTKMF_SUCCESS},
      {KTKMF_Signal, "EMRealGain", "12345", KTKMF_SUCCESS},
      {KTKMF_Signal, "Time", "1700000000", KTKMF_SUCCESS},
      {KTKMF_Signal, "NoSuchProperty", "", KTKMF_PARAM2_INVALID},
  };
  for (const Case& c : cases) {
    unsigned int result = 0;
    EXPECT_EQ(Property(c.source, c.name, &result), c.text) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  // Seconds since frame 0 at the 10 MHz tick clock, in single precision.
  const float frequency = static_cast<float>(1e9 / 100.0);
  char expected[32];
  // Both ticks are divided before the subtraction, in float, about 2.0001 - 0.0001. Working it out
  // in double or subtracting first could round differently in the seven printed decimals and break
  // the text comparison.
  std::snprintf(expected, sizeof expected, "%0.7f",
                static_cast<double>(static_cast<float>(20001000) / frequency - static_cast<float>(1000) / frequency));
  EXPECT_EQ(Property(KTKMF_Signal, "HighPrecisionTimeStamp2"), expected);
  unsigned int result = 0;
  // The source is checked even for a property that the other sources have.
  Property(KTKMF_Reference, "Head", &result, 8);
  EXPECT_EQ(result, KTKMF_SOURCE_ABSENT);
}

// Short buffers cut the text and still count as success, so the result code does not tell a caller
// that something is missing.
TEST_F(KmfReader, PropertyTextsStayWithinTheBuffer) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  unsigned int result = 0;
  // Numbers take at most size - 2 characters.
  EXPECT_EQ(Property(KTKMF_Signal, "EMRealGain", &result, 1, 'x'), "");
  EXPECT_EQ(result, KTKMF_SUCCESS);
  // Size 6 leaves 4 of the 5 digits, and size 7 is the first that holds them all.
  EXPECT_EQ(Property(KTKMF_Signal, "EMRealGain", &result, 6, 'x'), "1234");
  EXPECT_EQ(Property(KTKMF_Signal, "EMRealGain", &result, 7, 'x'), "12345");
  // The head model gets size - 1 characters, here 3, while the user text below is cut at size - 2
  // like the numbers.
  EXPECT_EQ(Property(KTKMF_Signal, "HeadModel", &result, 4, 'x'), "DU9");
  EXPECT_EQ(Property(KTKMF_Signal, "UserText", &result, 6, 'x'), "cali");
  EXPECT_EQ(Property(KTKMF_Signal, "FormattedTime", &result, 1, 'x'), "");

  // The stored texts at their full capacity.
  const std::string longName(TNimboImageData::cmTextLength - 1, 'n');
  fixture.signal->SetFilename(longName.c_str());
  fixture.signal->SetHeadModel(longName.c_str());
  // The file is built again because bytes was made in SetUp, before the names were changed.
  ASSERT_EQ(LoadBytes(fixture.Bytes()), KTKMF_SUCCESS);
  EXPECT_EQ(Property(KTKMF_Signal, "FileName", &result, 1024), longName);
  EXPECT_EQ(Property(KTKMF_Signal, "HeadModel", &result, 1024), longName);
  const std::string when = Property(KTKMF_Signal, "FormattedTime");
  // 24 characters, the length of a C library time text without its newline. The check on the last
  // character confirms that the newline is gone.
  EXPECT_EQ(when.size(), 24u) << when;
  EXPECT_EQ(when.back(), '3') << when;  // the year 2023
}

// Types are looked up more loosely than values: a name that merely contains a known one, such as
// XTimeStamp1 or AnyMetadata, gets a type although its value is refused. TimeStamp7 has one too,
// with only three frames in the file. Longer names must be matched before shorter ones they
// contain, or GateWidthStep would be taken for GateWidth and HighPrecisionTimeStamp2 for
// TimeStamp.
TEST_F(KmfReader, PropertyTypes) {
  ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  struct Case {
    const char* name;
    unsigned int type;
  } cases[] = {
      {"Head", 1},
      {"HighPrecisionTimeStamp2", 0x40000006},
      {"NumberImages", 0x40000003},
      {"XTimeStamp1", KTKMF_TypeU32},
      {"TimeStamp7", KTKMF_TypeU32},
      {"AnyMetadata", KTKMF_TypeU64},
      {"MyClockFrequency", KTKMF_TypeFloat},
      {"GateWidth", KTKMF_TypeU64},
      {"GateWidthStep", KTKMF_TypeDouble},
      {"UserText", KTKMF_TypeText},
      {"ImageLeft", KTKMF_TypeInt32},
      {"SubImageVBin1", KTKMF_TypeInt32},
      {"IsPhotonCountingEnabled", KTKMF_TypeU32},
      {"Time", KTKMF_TypeInt32},
      {"UnstabalizedTemperature", KTKMF_TypeFloat},
  };
  for (const Case& c : cases) {
    // Set to a type that differs from what the rows expect, apart from UserText, so a call that
    // succeeds without writing a type is caught.
    KTKMF_PropertyType type = KTKMF_TypeText;
    EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Signal, c.name, &type), KTKMF_SUCCESS) << c.name;
    EXPECT_EQ(static_cast<unsigned int>(type), c.type) << c.name;
  }
  KTKMF_PropertyType type;
  // Sub-image names are the stricter case: the number is checked against the file, and the signal
  // has one sub-image.
  EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Signal, "SubImageLeft2", &type), KTKMF_PARAM2_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Signal, "Nothing", &type), KTKMF_PARAM2_INVALID);
  EXPECT_EQ(KTKMF_GetPropertyType(KTKMF_Live, "Head", &type), KTKMF_SOURCE_ABSENT);
}
