// The save calls' bodies and the float retrieval on a slot brought up over
// the simulated USB camera, reading the counts a test serves
// (ServedAcquisition.h): the bytes of the KMF, raw and bitmap files, read
// back by the KMF reader library and by numpy and Python's struct, the
// header image, and the refusals and failures of each save.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AcqData.h"
#include "CallFrame.h"
#include "FloatData.h"
#include "InitialisedSlotFixture.h"
#include "KelvoFileSystemLimits.h"
#include "KelvoTestFiles.h"
#include "KmfReaderLibrary.h"
#include "Micro.h"
#include "SaveCalls.h"
#include "SaveImage.h"
#include "ServedAcquisition.h"
#include "TNimboImage.h"
#include "TemperatureThread.h"

namespace {

using KelvoTest::ReadFile;
bool Exists(const std::string& path) { return KelvoTest::FileExists(path); }

// Runs the checking script through the shell and returns what std::system gives, so 0 means the
// script ran and accepted the files. The arguments are joined unquoted: a path with a space in it
// would reach the script as two arguments.
int RunPython(const std::string& arguments) {
  const std::string command = std::string(KELVO_PYTHON) + " " + SAVED_FILES_CHECK + " " + arguments;
  return std::system(command.c_str());
}

// Brings up slot 0 over the simulated camera for each test. A test shapes the acquisition and its
// counts with Acquire, then saves through Kmf, Raw, Bmp or Calibrated, which each open their own
// call frame and return the status code, so one test can make several saves in a row.
class SaveCallsTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    // The temperature thread takes globalMutex every cycle: a save in a
    // forked child would wait for a lock the thread held at the fork.
    StopTemperatureThread(0);
    acq = Acquisition[0];
  }
  void TearDown() override {
    InitialisedSlotTest::TearDown();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    // The comments are globals indexed by slot and outlive the fixture, so a text left on any
    // slot, not only slot 0, would still be there for the next test.
    for (int s = 0; s < kMaxCameraSlots; ++s) {
      CopyToKmfComment(s, nullptr);
      delete[] gPersistKmfComment[s];
      gPersistKmfComment[s] = nullptr;
    }
  }

  // An image-mode acquisition of width × height pixels at column 1, row 1
  // (binned bin × bin), images of a kinetic series (1: a single scan), whose
  // counts the sources serve: value(image, pixel).
  template <class Value>
  void Acquire(int width, int height, int images, Value value, int bin = 1) {
    acq->readout_mode = 4;
    acq->mode = images > 1 ? 3 : 1;
    acq->number_in_series = images;
    // The slot's acquisition holds its sub-images as a new[] array, so the old array is deleted
    // before a one-element array takes its place, and no_subimages must be set to match.
    delete[] acq->sub_images;
    acq->sub_images = new TSubImage[1]{{1, height, width, 1, bin, bin}};
    acq->no_subimages = 1;
    // Pixels are counted after binning, each side divided on its own with the remainder dropped.
    // The counts then lie image after image: pixel p of image i is at i * pixels + p.
    served.pixels = static_cast<uint32_t>((width / bin) * (height / bin));
    served.counts.clear();
    for (int i = 0; i < images; ++i)
      for (uint32_t p = 0; p < served.pixels; ++p) served.counts.push_back(value(i, static_cast<int>(p)));
  }

  // The header image a save of the slot's acquisition builds.
  std::unique_ptr<TNimboImage> Header() {
    // The image is built inside the CheckController callback because that is where the Micro comes
    // from. Should the callback not run, the pointer stays null, so tests that dereference the
    // result need slot 0 up.
    std::unique_ptr<TNimboImage> image;
    KELVO_CALL_FRAME(call);
    call.CheckController([&](Micro& micro) -> unsigned int {
      image = GetImage(*acq, acq->store_type, false);
      WriteKeys(*image, 0, *acq, micro, TSaveCapabilities{}, served);
      return STATUS_SUCCESS;
    });
    return image;
  }

  unsigned int Kmf(const std::string& path, const char* comment = nullptr) {
    KELVO_CALL_FRAME(call);
    return SaveKmfIn(call, served, path.c_str(), comment);
  }
  unsigned int Raw(const std::string& path, int type) {
    KELVO_CALL_FRAME(call);
    return SaveRawIn(call, served, path.c_str(), type);
  }
  // The palette always arrives here as a non-null string. The answer to a null palette has to be
  // tested on SaveBmpIn directly.
  unsigned int Bmp(const std::string& path, int32_t ymin, int32_t ymax, const std::string& palette = "") {
    KELVO_CALL_FRAME(call);
    return SaveBmpIn(call, served, path.c_str(), palette.c_str(), ymin, ymax);
  }
  unsigned int Calibrated(const char* path, int type, int unit, const float* cal) {
    KELVO_CALL_FRAME(call);
    return SaveCalibratedKmfIn(call, served, path, type, unit, cal);
  }

  // gtest constructs a new fixture for each test, so each test gets its own folder, which TearDown
  // removes with its contents.
  const std::string dir = KelvoTest::UniqueDir("api_save");
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // Borrowed from Acquisition[0] once the slot is up; the fixture does not delete it.
  AcqData* acq = nullptr;
  TServedAcquisition served;
};

TEST_F(SaveCallsTest, KmfOfAKineticSeriesHoldsTheSignalSourceAndItsFooterAndReplacesALongerFile) {
  // Counts run from 995 (image 0, pixel 0) to 3006 (image 2, pixel 11), so each image has its own
  // range and a swapped or repeated image would show.
  Acquire(4, 3, 3, [](int i, int p) { return 1000 * (i + 1) + p - 5; });
  const std::string path = Path("series.kmf");
  // 65536 bytes of filler, longer than the file to come: if the save did not cut the old file, the
  // checks that count back from the end would land in the filler.
  std::ofstream(path) << std::string(1 << 16, 'x');
  ASSERT_EQ(Kmf(path), STATUS_SUCCESS);

  const std::string bytes = ReadFile(path);
  const std::string magic = "Kelvo Technology Multi-Channel File\n65538 1\n";
  ASSERT_EQ(bytes.compare(0, magic.size(), magic), 0);
  ASSERT_EQ(bytes.substr(bytes.size() - 4), "KMFX");
  // The file is read from its end: the last 4 bytes are the mark KMFX, the 8 before them the
  // footer's length. That length leaves out these 12 bytes, hence the footer starts at size - 12 -
  // length.
  uint64_t footer = 0;
  std::memcpy(&footer, bytes.data() + bytes.size() - 12, 8);
  const std::size_t footerStart = bytes.size() - 12 - footer;
  EXPECT_EQ(bytes.substr(footerStart - 8, 8), "0\n0\n0\n0\n") << "reference, background, live and source absent";
  // The four absent flags take 8 bytes between data and footer. The 36 floats (144 bytes) end
  // right before them, so the data is found without parsing the header.
  const std::size_t dataEnd = footerStart - 8;
  std::vector<float> floats(served.counts.size());
  std::memcpy(floats.data(), bytes.data() + dataEnd - floats.size() * 4, floats.size() * 4);
  for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(floats[i], static_cast<float>(served.counts[i])) << i;

  TKmfReaderLibrary reader;
  ASSERT_TRUE(reader.Loaded()) << KTKMFIO_LIBRARY;
  ASSERT_EQ(reader.ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  unsigned int frames = 0, pixels = 0;
  int present = 1;
  EXPECT_EQ(reader.GetNumberFrames(KTKMF_Signal, &frames), KTKMF_SUCCESS);
  EXPECT_EQ(reader.GetFrameSize(KTKMF_Signal, &pixels), KTKMF_SUCCESS);
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(pixels, 12u);
  EXPECT_EQ(reader.IsDataSourcePresent(KTKMF_Background, &present), KTKMF_SUCCESS);
  EXPECT_EQ(present, 0);
  // 3 frames of 12 pixels. The library's answer is compared with the floats cut from the raw
  // bytes, which were already checked against the served counts.
  std::vector<float> all(36);
  ASSERT_EQ(reader.GetAllFrames(KTKMF_Signal, all.data(), 36), KTKMF_SUCCESS);
  EXPECT_EQ(all, floats);
  reader.CloseFile();

  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(Path("expected.i32"), std::ios::binary)
      .write(reinterpret_cast<const char*>(served.counts.data()), served.counts.size() * 4);
  EXPECT_EQ(RunPython("kmf " + path + " " + Path("expected.i32") + " 3 12"), 0);
}

TEST_F(SaveCallsTest, KmfAnswersTheFirstFailedReadOfItsSourceAndKeepsEveryImagesPlace) {
  Acquire(2, 2, 3, [](int i, int p) { return 10 * i + p + 1; });
  // Images count from 1 here: the second image fails, whose counts would have been 11 to 14.
  served.failingImage = 2;
  const std::string path = Path("failed.kmf");
  EXPECT_EQ(Kmf(path), STATUS_NO_DATA_AVAILABLE) << "a failed read is never reported as a save";
  TKmfReaderLibrary reader;
  ASSERT_TRUE(reader.Loaded()) << KTKMFIO_LIBRARY;
  ASSERT_EQ(reader.ReadFromFile(path.c_str()), KTKMF_SUCCESS);
  // Filled with -1 so that the zeros expected for the failed image must come from the file. The
  // third image keeps its place behind them, at index 8.
  std::vector<float> all(12, -1.0f);
  ASSERT_EQ(reader.GetAllFrames(KTKMF_Signal, all.data(), 12), KTKMF_SUCCESS);
  EXPECT_EQ(all, (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 21, 22, 23, 24}));
  reader.CloseFile();

  acq->store_type = 1;  // a background acquisition: one image, in the background source
  served.failingImage = 1;
  EXPECT_EQ(Kmf(path), STATUS_NO_DATA_AVAILABLE);
  const std::string bytes = ReadFile(path);
  // The 48 bytes are the 36-byte first line, 8 bytes for the version with signal absent, then
  // reference absent and background present. The source is thus marked present although its only
  // read failed.
  EXPECT_EQ(bytes.compare(0, 48, "Kelvo Technology Multi-Channel File\n65538 0\n0\n1\n"), 0);
}

TEST_F(SaveCallsTest, CalibratedKmfChecksTypeAndUnitAndStoresTheCalibration) {
  Acquire(2, 2, 1, [](int, int p) { return p; });
  const float cal[4] = {1.5f, 2.0f, 0.25f, 0.0f};
  struct Case {
    int type, unit;
    unsigned int expected;
    // The unit the acquisition should hold after the save, which may differ from the one passed:
    // type 2 with unit 4 stores 3, type 3 with unit 7 stores 0. -1 marks a refused call.
    int storedUnit;
  } const cases[] = {
      {2, 4, STATUS_SUCCESS, 3},       {3, 7, STATUS_SUCCESS, 0},        {1, 9, STATUS_SUCCESS, 9},
      {5, 3, STATUS_PARAM3_INVALID, -1}, {4, 0, STATUS_PARAM3_INVALID, -1}, {6, 1, STATUS_PARAM2_INVALID, -1},
      {0, 1, STATUS_PARAM2_INVALID, -1},
  };
  for (const Case& c : cases) {
    // Reset before each case, as an accepted case changes both. 42 is not a stored unit of any
    // case, so finding it afterwards shows that the call left the unit alone.
    acq->x_data_type = 1;
    acq->x_unit = 42;
    EXPECT_EQ(Calibrated(Path("cal.kmf").c_str(), c.type, c.unit, cal), c.expected) << c.type << "/" << c.unit;
    if (c.storedUnit < 0) {
      EXPECT_EQ(acq->x_unit, 42) << "refused: settings untouched";
      continue;
    }
    EXPECT_EQ(acq->x_data_type, c.type);
    EXPECT_EQ(acq->x_unit, c.storedUnit);
    EXPECT_EQ(acq->x_cal[2], 0.25f);
  }
  EXPECT_EQ(Calibrated(Path("cal.kmf").c_str(), 2, 1, nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(Calibrated(nullptr, 2, 1, cal), STATUS_PARAM1_INVALID);
  // With the slots down, the answers show the order of the checks. The first call has a null path
  // and a bad type and still answers for the path; only the last, with valid arguments, gets as
  // far as the slot.
  ShutDownSlots();
  EXPECT_EQ(Calibrated(nullptr, 6, 1, cal), STATUS_PARAM1_INVALID) << "the path before the slot";
  EXPECT_EQ(Calibrated(Path("cal.kmf").c_str(), 6, 1, cal), STATUS_PARAM2_INVALID) << "the type before the slot";
  EXPECT_EQ(Calibrated(Path("cal.kmf").c_str(), 2, 1, cal), STATUS_NOT_INITIALISED);
}

TEST_F(SaveCallsTest, TheKmfCommentBecomesTheWorkingCommentAndAnEmptyOneClearsIt) {
  Acquire(2, 2, 1, [](int, int p) { return p; });
  ASSERT_EQ(Kmf(Path("a.kmf"), "first light"), STATUS_SUCCESS);
  ASSERT_NE(gKmfComment[0], nullptr);
  EXPECT_STREQ(gKmfComment[0], "first light");
  // Header takes no comment argument, so the 11 characters can only come from what the earlier
  // save left on the slot.
  EXPECT_EQ(Header()->GetUserText().GetLength(), 11u) << "the next save of any format carries it";
  ASSERT_EQ(Kmf(Path("b.kmf"), ""), STATUS_SUCCESS);
  EXPECT_EQ(gKmfComment[0], nullptr);
  EXPECT_EQ(Header()->GetUserText().GetLength(), 0u);
}

TEST_F(SaveCallsTest, SetKmfCommentStoresTheTextOnANeverInitialisedSlot) {
  ShutDownSlots();
  // PCICardNum selects the slot SetKmfComment works on. It is a global, so it is put back to 0 at
  // the end for the tests that follow.
  PCICardNum = 3;
  char text[] = "kept";
  EXPECT_EQ(SetKmfComment(text), STATUS_SUCCESS);
  ASSERT_NE(gPersistKmfComment[3], nullptr);
  EXPECT_STREQ(gPersistKmfComment[3], "kept");
  EXPECT_EQ(SetKmfComment(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(gPersistKmfComment[3], nullptr);
  PCICardNum = 0;
}

TEST_F(SaveCallsTest, RawTypesConvertAsFloatAndTheFileIsReplacedByTheNewSize) {
  // One count beyond each end of the 16-bit range: type 1 must clamp them to 32767 and -32768
  // rather than wrap.
  Acquire(2, 1, 1, [](int, int p) { return p == 0 ? 40000 : -40000; });
  const std::string path = Path("clamp.raw");
  std::ofstream(path) << std::string(1000, 'x');
  ASSERT_EQ(Raw(path, 1), STATUS_SUCCESS);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 4u) << "exactly the new data, not the older file's tail";
  int16_t values[2];
  std::memcpy(values, bytes.data(), 4);
  EXPECT_EQ(values[0], 32767);
  EXPECT_EQ(values[1], -32768);

  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and becomes 16777216.
  // INT32_MAX rounds up to 2^31, which no longer fits an int32, so the conversion back has to
  // saturate.
  Acquire(3, 1, 1, [](int, int p) { return p == 0 ? 16777217 : p == 1 ? INT32_MAX : -7; });
  ASSERT_EQ(Raw(path, 2), STATUS_SUCCESS);
  int32_t longs[3];
  ASSERT_EQ(ReadFile(path).size(), 12u);
  std::memcpy(longs, ReadFile(path).data(), 12);
  EXPECT_EQ(longs[0], 16777216) << "the value as float";
  EXPECT_EQ(longs[1], INT32_MAX) << "2^31 as float saturates";
  EXPECT_EQ(longs[2], -7);

  // A type without a conversion still answers success and sizes the file at 4 bytes a pixel: 3
  // pixels, 12 bytes.
  ASSERT_EQ(Raw(path, 7), STATUS_SUCCESS);
  EXPECT_EQ(ReadFile(path).size(), 12u) << "4 bytes a pixel, no pixel written";
}

TEST_F(SaveCallsTest, RawSeriesHoldsEveryImageAlsoWhereImagesAreNotPageAligned) {
  // As floats an image takes 40000 bytes, not a multiple of a 4096-byte page, so images after the
  // first start inside a page.
  Acquire(100, 100, 5, [](int i, int p) { return i * 10000 + p; });
  ASSERT_EQ(Raw(Path("series.raw"), 3), STATUS_SUCCESS);
  std::ofstream(Path("expected.i32"), std::ios::binary)
      .write(reinterpret_cast<const char*>(served.counts.data()), served.counts.size() * 4);
  EXPECT_EQ(RunPython("raw " + Path("series.raw") + " " + Path("expected.i32") + " f4"), 0);
  // Counts reach 49999, more than 16 bits hold, so only the size is checked: 5 images of 10000
  // pixels at 2 bytes. The smaller series below stays within 408 and is compared value by value.
  ASSERT_EQ(Raw(Path("series16.raw"), 1), STATUS_SUCCESS);
  EXPECT_EQ(ReadFile(Path("series16.raw")).size(), 100000u);

  Acquire(3, 3, 5, [](int i, int p) { return i * 100 + p; });  // 18-byte images
  ASSERT_EQ(Raw(Path("odd.raw"), 1), STATUS_SUCCESS);
  std::ofstream(Path("odd.i32"), std::ios::binary)
      .write(reinterpret_cast<const char*>(served.counts.data()), served.counts.size() * 4);
  EXPECT_EQ(RunPython("raw " + Path("odd.raw") + " " + Path("odd.i32") + " i2"), 0);
}

TEST_F(SaveCallsTest, RawWithAFailedReadAnswersItAndWritesNoFile) {
  Acquire(2, 2, 1, [](int, int p) { return p; });
  // Unlike a KMF save, which keeps the file with zeros in the failed image's place, a raw save
  // leaves no file behind.
  served.failingImage = 1;
  EXPECT_EQ(Raw(Path("none.raw"), 1), STATUS_NO_DATA_AVAILABLE);
  EXPECT_FALSE(Exists(Path("none.raw")));
}

TEST_F(SaveCallsTest, BitmapRowsArePaddedToFourBytesWithIndexTen) {
  // 101 one-byte pixels are padded to 104, so each row ends in three filler bytes.
  Acquire(101, 3, 1, [](int, int p) { return p; });
  const std::string path = Path("wide.bmp");
  ASSERT_EQ(Bmp(path, 0, 100), STATUS_SUCCESS);
  const std::string bytes = ReadFile(path);
  // 1078 bytes come before the pixels: 54 of headers and a palette of 256 entries of 4 bytes.
  ASSERT_EQ(bytes.size(), 1078u + 104u * 3u);
  for (int r = 0; r < 3; ++r)
    for (int c = 101; c < 104; ++c) EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + r * 104 + c]), 10) << r << "," << c;
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078]), 28) << "ymin";
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + 100]), 226) << "ymax: 28 + 100 x 200 / 101";
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + 104]), 245) << "101 is above ymax";
  EXPECT_EQ(RunPython("bmp " + path + " 101 3"), 0);
}

TEST_F(SaveCallsTest, BitmapLimitsMapOntoThePalette) {
  struct Case {
    const char* what;
    int32_t ymin, ymax;
    // Within the limits the index is 28 + (value - ymin) * 200 / (ymax - ymin + 1), rounded down;
    // below ymin it is 10, above ymax 245. With automatic limits 0 to 2000, the count 500 gives 28
    // + 100000 / 2001 = 77. The full int32 range makes the divisor 2^32, which needs more than 32
    // bits, and puts these counts at 28 + 100 = 128.
    std::vector<uint8_t> indices;  // of the pixels 0, 100, 500, 2000
  } const cases[] = {
      {"automatic limits over the first image", 0, 0, {28, 37, 77, 227}},
      {"limits crossed: only the outer indices", 100, 50, {10, 245, 245, 245}},
      {"one value between equal limits", 500, 500, {10, 10, 28, 245}},
      {"extreme limits neither overflow nor divide by zero", INT32_MIN, INT32_MAX, {128, 128, 128, 128}},
  };
  Acquire(4, 1, 1, [](int, int p) { return std::vector<int>{0, 100, 500, 2000}[p]; });
  for (const Case& c : cases) {
    ASSERT_EQ(Bmp(Path("limits.bmp"), c.ymin, c.ymax), STATUS_SUCCESS) << c.what;
    const std::string bytes = ReadFile(Path("limits.bmp"));
    ASSERT_EQ(bytes.size(), 1082u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1078, bytes.end()), c.indices) << c.what;
  }
  // Equal counts make the automatic limits equal too; the + 1 in the divisor keeps it from being
  // zero and each pixel gets 28. The 10s are the padding of the two-pixel rows.
  Acquire(2, 2, 1, [](int, int) { return 500; });
  ASSERT_EQ(Bmp(Path("flat.bmp"), 0, 0), STATUS_SUCCESS);
  const std::string flat = ReadFile(Path("flat.bmp"));
  EXPECT_EQ(std::vector<uint8_t>(flat.begin() + 1078, flat.end()), (std::vector<uint8_t>{28, 28, 10, 10, 28, 28, 10, 10}));
}

TEST_F(SaveCallsTest, BitmapPaletteFromAShortFileIsGreyBeyondIt) {
  Acquire(1, 1, 1, [](int, int) { return 0; });
  std::ofstream palette(Path("palette.txt"));
  // Ten lines of red, green, blue. Blue goes beyond a byte on purpose, and the file is closed
  // before the save so that its text is on disk.
  for (int i = 0; i < 10; ++i) palette << 255 - i << " " << i << " " << 256 + i << "\n";
  palette.close();
  ASSERT_EQ(Bmp(Path("pal.bmp"), 0, 0, Path("palette.txt")), STATUS_SUCCESS);
  const std::string bytes = ReadFile(Path("pal.bmp"));
  for (int i = 0; i < 256; ++i) {
    // Palette entries start after the 54 header bytes and are stored blue, green, red, zero, the
    // reverse of the text file's order.
    const uint8_t* e = reinterpret_cast<const uint8_t*>(bytes.data()) + 54 + 4 * i;
    const int red = i < 10 ? 255 - i : i, green = i, blue = i < 10 ? i : i;  // 256 + i keeps its low byte
    EXPECT_EQ(e[0], blue) << i;
    EXPECT_EQ(e[1], green) << i;
    EXPECT_EQ(e[2], red) << i;
    EXPECT_EQ(e[3], 0) << i;
  }
  // A palette file that cannot be opened does not fail the save: the whole palette is grey, shown
  // here by the red byte of entry 7.
  ASSERT_EQ(Bmp(Path("grey.bmp"), 0, 0, Path("missing.txt")), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t>(ReadFile(Path("grey.bmp"))[54 + 4 * 7 + 2]), 7);
}

TEST_F(SaveCallsTest, BitmapSeriesWritesOneNumberedFilePerImage) {
  Acquire(2, 2, 3, [](int i, int p) { return i * 10 + p; });
  // Limits 0 to 39 span 40 values, so one count is 5 palette steps. The first pixels 0, 10 and 20
  // give 28, 78 and 128, which ties each file to its image.
  ASSERT_EQ(Bmp(Path("run.bmp"), 0, 39), STATUS_SUCCESS);
  EXPECT_FALSE(Exists(Path("run.bmp")));
  for (int k = 0; k < 3; ++k) {
    // The number has three digits, starts at 0 and goes before the extension. A single scan keeps
    // the name as given.
    const std::string bytes = ReadFile(Path("run00" + std::to_string(k) + ".bmp"));
    ASSERT_EQ(bytes.size(), 1078u + 8u) << k;
    EXPECT_EQ(static_cast<uint8_t>(bytes[1078]), static_cast<uint8_t>(28 + k * 10 * 5)) << "image " << k << " first";
  }
  Acquire(2, 2, 1, [](int, int p) { return p; });
  ASSERT_EQ(Bmp(Path("one.bmp"), 0, 0), STATUS_SUCCESS);
  EXPECT_TRUE(Exists(Path("one.bmp")));
}

TEST_F(SaveCallsTest, PathsThatCannotBeWrittenAnswerParam1AndLeaveNothing) {
  Acquire(2, 2, 1, [](int, int p) { return p; });
  // One path is an existing folder, the other lies in a folder that does not exist and that a save
  // must not create.
  const std::string paths[] = {dir, Path("missing/folder/x")};
  for (const std::string& p : paths) {
    EXPECT_EQ(Kmf(p), STATUS_PARAM1_INVALID) << p;
    EXPECT_EQ(Raw(p, 1), STATUS_PARAM1_INVALID) << p;
    EXPECT_EQ(Bmp(p, 0, 0), STATUS_PARAM1_INVALID) << p;
  }
  EXPECT_FALSE(Exists(Path("missing")));
  KELVO_CALL_FRAME(call);
  // The fixture's wrappers take std::string and cannot pass null, so these calls go to the save
  // bodies directly, each with its own frame.
  EXPECT_EQ(SaveKmfIn(call, served, nullptr, nullptr), STATUS_PARAM1_INVALID);
  KELVO_CALL_FRAME(bmp);
  EXPECT_EQ(SaveBmpIn(bmp, served, Path("x.bmp").c_str(), nullptr, 0, 0), STATUS_PARAM2_INVALID);
  ShutDownSlots();
  EXPECT_EQ(Kmf(Path("x.kmf")), STATUS_NOT_INITIALISED);
  EXPECT_FALSE(Exists(Path("x.kmf")));
}

// A save in a child process whose files may not grow past 1024 bytes, the
// writes failing instead of raising SIGXFSZ.
TEST_F(SaveCallsTest, WritesFailingUnderAFileSizeLimitAnswerParam1) {
  // 8192 counts make every format outgrow 1024 bytes; a bitmap's header and palette alone take
  // 1078.
  Acquire(64, 64, 2, [](int i, int p) { return i + p; });
  for (int kind = 0; kind < 3; ++kind) {
    // The limit is set in the child so that it does not bind the test process. The result comes
    // back as the exit code: 0 for the expected answer, 1 if the limit could not be set, 2 for
    // another status.
    const int exit = KelvoTest::InChild([&] {
      if (!KelvoTest::LimitFileSize(1024)) return 1;
      const unsigned int code = kind == 0   ? Kmf(Path("big.kmf"))
                                : kind == 1 ? Raw(Path("big.raw"), 3)
                                            : Bmp(Path("big.bmp"), 0, 0);
      return code == STATUS_PARAM1_INVALID ? 0 : 2;
    });
    EXPECT_EQ(exit, 0) << "save " << kind;
  }
}

TEST_F(SaveCallsTest, HeaderTemperatureByTheCoolersState) {
  acq->set_temperature = -60;
  served.temperature = 12.5f;
  // With a stable cooler the header carries the set temperature, -60, not the measured 12.5. With
  // the cooler off, the measured value goes into the unstabilized field. The field that does not
  // apply holds -999.
  served.temperatureAnswer = STATUS_TEMP_STABLE;
  std::unique_ptr<TNimboImage> stable = Header();
  EXPECT_EQ(stable->GetTemperature(), -60.0f);
  EXPECT_EQ(stable->GetUnstabilizedTemperature(), -999.0f);
  served.temperatureAnswer = STATUS_TEMP_OFF;
  std::unique_ptr<TNimboImage> off = Header();
  EXPECT_EQ(off->GetTemperature(), -999.0f);
  EXPECT_EQ(off->GetUnstabilizedTemperature(), 12.5f);
}

TEST_F(SaveCallsTest, HeaderGeometryFollowsFlipAndStoreType) {
  acq->no_horizontal_pixels = 1024;
  acq->no_vertical_pixels = 256;
  Acquire(100, 10, 4, [](int, int) { return 0; });
  // Flipping maps column c to 1024 - c + 1, so columns 1 to 100 become 1024 to 925, and the ends
  // are swapped to keep left below right.
  acq->mbImageFlipX = true;
  std::unique_ptr<TNimboImage> flipped = Header();
  const TSubImage sub = flipped->GetSubimageFormat(1);
  EXPECT_EQ(sub.left, 925);
  EXPECT_EQ(sub.right, 1024);
  EXPECT_EQ(flipped->GetNumberImages(), 4u);
  acq->store_type = 1;
  EXPECT_EQ(Header()->GetNumberImages(), 1u) << "a background of a kinetic series is one image";
}

TEST_F(SaveCallsTest, HeaderTimesAreTheSavesWithoutMetaDataAndTheSimulatorsWithIt) {
  Acquire(2, 2, 3, [](int, int) { return 0; });
  // Two accumulations for each of three images make six frames, so the served lists below have six
  // entries and the images begin at frames 1, 3 and 5.
  acq->no_of_accumulations = 2;
  const int64_t before = std::time(nullptr);
  std::unique_ptr<TNimboImage> plain = Header();
  EXPECT_GE(plain->GetTime(), before);
  EXPECT_LE(plain->GetTime(), std::time(nullptr));
  EXPECT_EQ(plain->GetMetaData(), 0);

  served.metaData = true;
  // The third field is the day of the week and the fourth the day: this is 1 July, a Wednesday.
  served.start = SYSTEMTIME{2026, 7, 3, 1, 12, 0, 0, 250};
  served.relativeNs = {0, 25000, 50000, 75000, 100000, 125000};
  served.ticks = {0, 1, 2, 3, 4, 5};
  std::unique_ptr<TNimboImage> stamped = Header();
  EXPECT_EQ(stamped->GetMetaData(), 1);
  EXPECT_EQ(stamped->GetTime(), TimeFromSystemTime(served.start));
  EXPECT_EQ(served.relativeAsked, (std::vector<unsigned int>{1, 3, 5})) << "the first frame of each image";
  for (uint32_t i = 1; i <= 3; ++i) {
    // Times are served in nanoseconds and kept in microseconds: the second image starts at frame
    // 3, served as 50000 ns, and holds 50.
    EXPECT_EQ(stamped->GetImageTime(i), static_cast<int>(50 * (i - 1))) << i;
    EXPECT_EQ(stamped->GetImageTicks(i), 2u * (i - 1)) << i;
  }
}

TEST(SaveStartTime, LocalTimeTakesDaylightSavingFromTheCalendar) {
  const char* old = std::getenv("TZ");
  // Copied because the setenv below may invalidate the pointer getenv returned. The zone is
  // process-wide, so it is restored at the end, and removed again if it was not set before.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  EXPECT_EQ(TimeFromSystemTime(SYSTEMTIME{2026, 7, 3, 1, 12, 0, 0, 0}), 1782900000) << "summer: UTC+2";
  EXPECT_EQ(TimeFromSystemTime(SYSTEMTIME{2026, 1, 4, 1, 12, 0, 0, 0}), 1767265200) << "winter: UTC+1";
  if (old != nullptr)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// The float retrieval over counts a test delivers.
std::vector<int32_t> delivered;
unsigned int deliveredAnswer = STATUS_SUCCESS;
// Stands in for the retrieval of counts that FloatDataCall is given. On a failing answer it leaves
// the array untouched; otherwise it copies no more than the caller's size or the delivered counts,
// whichever is less.
unsigned int Deliver(kelvo32* array, kelvou32 size) {
  if (deliveredAnswer != STATUS_SUCCESS) return deliveredAnswer;
  std::copy(delivered.begin(), delivered.begin() + std::min<std::size_t>(size, delivered.size()), array);
  return STATUS_SUCCESS;
}

unsigned int FloatData(float* array, kelvou32 size) {
  KELVO_CALL_FRAME(call);
  return FloatDataCall(call, array, size, Deliver);
}

// The steps depend on their order: the background is kept in bgArray, the reference is stored less
// that background, and the signal is then converted with what both left in the globals.
TEST_F(SaveCallsTest, BackgroundAndReferenceAcquisitionsStoreTheirCountsAndSignalsConvertWithThem) {
  Acquire(2, 1, 1, [](int, int) { return 0; });
  acq->store_type = 1;
  delivered = {30, 40};
  std::vector<float> out(2);
  ASSERT_EQ(FloatData(out.data(), 2), STATUS_SUCCESS);
  EXPECT_EQ(out, (std::vector<float>{30, 40})) << "the background acquisition's own data are its counts";
  ASSERT_EQ(bgSize, 2u);
  EXPECT_EQ(bgArray[1], 40);

  acq->store_type = 2;
  delivered = {130, 240};
  ASSERT_EQ(FloatData(out.data(), 2), STATUS_SUCCESS);
  ASSERT_EQ(refSize, 2u);
  // 130 - 30 and 240 - 40: the reference is held with the background taken off, and M is the mean
  // of the two results, 150.
  EXPECT_EQ(refArray[0], 100);
  EXPECT_EQ(refArray[1], 200);
  EXPECT_EQ(M, 150.0f);

  acq->store_type = 0;
  // Type 2 subtracts the stored background: 35 - 30 and 45 - 40 both give 5.
  data_type = 2;
  delivered = {35, 45};
  ASSERT_EQ(FloatData(out.data(), 2), STATUS_SUCCESS);
  EXPECT_EQ(out, (std::vector<float>{5, 5}));
  data_type = 11;
  ASSERT_EQ(FloatData(out.data(), 2), STATUS_SUCCESS);
  EXPECT_EQ(out, (std::vector<float>{35, 45})) << "no rule for type 11: the counts, never zeros";

  out = {-1, -1};
  deliveredAnswer = STATUS_NO_DATA_AVAILABLE;
  EXPECT_EQ(FloatData(out.data(), 2), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(out, (std::vector<float>{-1, -1})) << "a failed retrieval writes nothing";
  deliveredAnswer = STATUS_SUCCESS;
  EXPECT_EQ(FloatData(nullptr, 2), STATUS_PARAM1_INVALID);
  // These globals outlive the fixture. The pointers are cleared along with the sizes so that later
  // code does not see freed arrays or a stale length.
  data_type = 1;
  delete[] bgArray;
  delete[] refArray;
  bgArray = refArray = nullptr;
  bgSize = refSize = 0;
}

}  // namespace
