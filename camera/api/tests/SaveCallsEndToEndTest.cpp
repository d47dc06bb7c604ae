// The KMF, raw and bitmap saves, the header a save writes and the float
// retrieval end to end through libkelvo.so, on series the simulated camera
// sends with counts each case chooses: the bytes of each file, read back by
// the KMF reader library, numpy and Python's struct, the refusals and the
// reads that fail. Every format's save of one series and the saves that
// cannot make their file are in SavesEndToEndTest.cpp and
// SaveFailuresEndToEndTest.cpp.
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedSaveFixture.h"
#include "ktkmfio.h"

namespace {

// A KMF file opened by the KMF reader library for one case.
class TKmfFile {
 public:
  // The reader's calls take no file handle, so the open file is state of the library itself and
  // two of these objects must not be alive at once. Cases that read several files therefore put
  // the earlier reader in a block of its own. A constructor cannot use ASSERT, so the result of
  // the open is kept for the case to check.
  explicit TKmfFile(const std::string& path) : opened(KTKMF_ReadFromFile(path.c_str())) {}
  // Closes the file also when an ASSERT leaves the case early; the next case would otherwise start
  // with this file still open in the library.
  ~TKmfFile() { KTKMF_CloseFile(); }
  // A copy would close the library's one open file a second time, or while the other object still
  // reads from it.
  TKmfFile(const TKmfFile&) = delete;
  TKmfFile& operator=(const TKmfFile&) = delete;

  // The buffer starts zeroed, so a call that fails without writing still gives a terminated, empty
  // text next to the recorded failure, and the case goes on.
  std::string Property(const char* name, KTKMF_DataSource source = KTKMF_Signal) const {
    char text[512] = {};
    EXPECT_EQ(KTKMF_GetPropertyValue(source, name, text, sizeof text), KTKMF_SUCCESS) << name;
    return text;
  }
  // Expects a property that holds a number: std::stof throws on an empty or non-numeric text, so a
  // property that could not be read ends the case here.
  float Number(const char* name, KTKMF_DataSource source = KTKMF_Signal) const {
    return std::stof(Property(name, source));
  }
  // The count is in pixels over all frames, not in frames: three frames of 12 pixels need 36. The
  // fill of -1 makes pixels the library leaves out visible in a comparison.
  std::vector<float> Frames(unsigned int count) const {
    std::vector<float> all(count, -1.0f);
    EXPECT_EQ(KTKMF_GetAllFrames(KTKMF_Signal, all.data(), count), KTKMF_SUCCESS);
    return all;
  }

  // The code of the open. Cases assert it before they read anything, since the other methods do
  // not look at it.
  const unsigned int opened;
};

// Wraps the save calls for the cases. The path is copied into a local string where a call takes a
// writable char pointer, so a case can pass a temporary and never sees its own string changed.
class SaveCallsEndToEndTest : public LoadedSaveTest {
 protected:
  unsigned int Kmf(const std::string& path) {
    std::string p = path;
    return call.SaveAsKmf(&p[0]);
  }
  unsigned int CommentedKmf(const std::string& path, const char* comment) {
    std::string p = path, c = comment;
    return save.SaveAsCommentedKmf(&p[0], &c[0]);
  }
  unsigned int Raw(const std::string& path, int type) {
    std::string p = path;
    return call.SaveAsRaw(&p[0], type);
  }
  unsigned int Bmp(const std::string& path, int32_t ymin, int32_t ymax, const char* palette = "") {
    return call.SaveAsBmp(path.c_str(), palette, ymin, ymax);
  }
  // A null path or null coefficients reach the library as null, which lets a case test how they
  // are refused; the string made for a null path is only a placeholder. The last argument of the
  // call is fixed at 0.
  unsigned int Calibrated(const char* path, int type, int unit, const float* cal) {
    std::string p = path != nullptr ? path : "";
    return save.SaveAsCalibratedKmf(path != nullptr ? &p[0] : nullptr, type, unit, const_cast<float*>(cal), 0.0f);
  }
  // The codes of the X calibration type and unit, and the coefficients'
  // line, as the KMF file's calibration record holds them: the record's
  // codes line (version, then X, Y and Z type and unit, each a byte) is
  // followed by the X coefficients.
  struct TCalibrationRecord {
    // False when the coefficients' line is not in the file. Type and unit then stay -1, which no
    // stored byte can equal, so a comparison with an expected code fails too.
    bool found = false;
    int type = -1, unit = -1;
  };
  // Searches the whole file for the coefficients as a line of their own and takes the first match,
  // so the text must be one that occurs nowhere earlier. The codes are then read backwards from
  // the newline that ends the codes line.
  static TCalibrationRecord Calibration(const std::string& path, const std::string& coefficients) {
    const std::string bytes = KelvoTest::ReadFile(path);
    // This is the newline before the coefficients. Six one-byte codes with a separator between
    // them end there: Z unit at 1 byte before, Z type at 3, Y unit at 5, Y type at 7, X unit at 9
    // and X type at 11. A match nearer than 11 bytes to the file's start cannot have a codes line
    // before it.
    const std::size_t at = bytes.find("\n" + coefficients + "\n");
    TCalibrationRecord r;
    if (at == std::string::npos || at < 11) return r;
    r.found = true;
    // Through uint8_t a code above 127 stays positive and cannot be mistaken for the -1 of a
    // missing record.
    r.type = static_cast<uint8_t>(bytes[at - 11]);
    r.unit = static_cast<uint8_t>(bytes[at - 9]);
    return r;
  }
  std::string CountsFile() { return LoadedSaveTest::CountsFile(); }
  // The slot's working comment as the next FITS save's user text states it.
  int FitsUserText(const std::string& name, const std::string& text) {
    // Writes a FITS file of its own as a side effect, then has Python compare the header card with
    // the text. The result is 0 only on a match; a mismatch and a Python that fails to run both
    // give another value. A missing card counts as empty, so an empty text matches it. The text
    // goes to the shell in single quotes and must not contain one.
    std::string path = Path(name);
    EXPECT_EQ(call.SaveAsFITS(&path[0], 4), STATUS_SUCCESS);
    return std::system((std::string(KELVO_PYTHON) +
                        " -c \"import sys; from astropy.io import fits; "
                        "sys.exit(0 if fits.getheader(sys.argv[1]).get('USERTXT1', '').strip() == sys.argv[2] "
                        "else 1)\" " +
                        path + " '" + text + "'")
                           .c_str());
  }
};

// Checks the same file three ways: by its raw bytes from the end backwards, through the reader
// library and through the Python check.
TEST_F(SaveCallsEndToEndTest, KmfOfAKineticSeriesHoldsTheSignalSourceAndItsFooterAndReplacesALongerFile) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  // Three images of 4 x 3 pixels, with counts that tell image and pixel apart: the first is 1000 +
  // 0 - 5 = 995, the last 3000 + 11 - 5 = 3006. Swapped images or shifted pixels therefore show.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(4, 3, 3, [](int i, int p) { return 1000 * (i + 1) + p - 5; }));
  const std::string path = Path("series.kmf");
  // 64 KiB of filler, more than the save needs. Were the old file only overwritten from its start,
  // its end would still be filler and the check for the closing mark would fail.
  std::ofstream(path) << std::string(1 << 16, 'x');
  ASSERT_EQ(Kmf(path), STATUS_SUCCESS) << Log();

  const std::string bytes = KelvoTest::ReadFile(path);
  const std::string magic = "Kelvo Technology Multi-Channel File\n65538 1\n";
  ASSERT_EQ(bytes.compare(0, magic.size(), magic), 0);
  ASSERT_EQ(bytes.substr(bytes.size() - 4), "KMFX");
  uint64_t footer = 0;
  // The file ends with an 8-byte footer length and the 4-byte mark. The length does not count
  // those 12 bytes, so the footer starts at size - 12 - length.
  std::memcpy(&footer, bytes.data() + bytes.size() - 12, 8);
  const std::size_t footerStart = bytes.size() - 12 - footer;
  EXPECT_EQ(bytes.substr(footerStart - 8, 8), "0\n0\n0\n0\n") << "reference, background, live and source absent";
  // Working back from the footer: the four flags of absent sources take 8 bytes, and the pixels
  // end directly before them. For 36 pixels the floats are the 144 bytes up to this point.
  const std::size_t dataEnd = footerStart - 8;
  std::vector<float> floats(counts.size());
  std::memcpy(floats.data(), bytes.data() + dataEnd - floats.size() * 4, floats.size() * 4);
  for (std::size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(floats[i], static_cast<float>(counts[i])) << i;

  {
    TKmfFile kmf(path);
    ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
    unsigned int frames = 0, pixels = 0;
    // Starts at 1 so that the 0 expected below must come from the library.
    int present = 1;
    EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Signal, &frames), KTKMF_SUCCESS);
    EXPECT_EQ(KTKMF_GetFrameSize(KTKMF_Signal, &pixels), KTKMF_SUCCESS);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(pixels, 12u);
    EXPECT_EQ(KTKMF_IsDataSourcePresent(KTKMF_Background, &present), KTKMF_SUCCESS);
    EXPECT_EQ(present, 0);
    // Compares the library's view with the floats taken from the raw bytes, which were already
    // matched to the counts sent.
    EXPECT_EQ(kmf.Frames(36), floats);
  }
  EXPECT_EQ(Peer(SAVED_FILES_CHECK, "kmf " + path + " " + CountsFile() + " 3 12"), 0);
}

// The series stops after its first image, the camera sending one image a
// transfer: the reads of the others fail.
TEST_F(SaveCallsEndToEndTest, KmfAnswersTheFirstFailedReadOfItsSourceAndKeepsEveryImagesPlace) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(SetCounts(2, 2, 3));
  ASSERT_EQ(call.SetDMAParameters(1, 100.0f), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(SendCounts(2, 2, 3, [](int i, int p) { return 10 * i + p + 1; }, 1));
  // Ends the series with images 2 and 3 never filled, so reading either of them has to fail.
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<int32_t> second(4);
  kelvo32 validFirst = 0, validLast = 0;
  // The case does not fix which code a missing image gives. It takes the code from a direct read
  // of image 2, the first one missing, and expects the save to answer the same.
  const unsigned int failedRead = call.GetImages(2, 2, second.data(), 4, &validFirst, &validLast);
  ASSERT_NE(failedRead, STATUS_SUCCESS);

  const std::string path = Path("failed.kmf");
  EXPECT_EQ(Kmf(path), failedRead) << "a failed read is never reported as a save";
  {
    TKmfFile kmf(path);
    ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
    // The file is written in full in spite of the failure: image 1 has its counts 1 to 4, and the
    // two missing images are zeros at their own places, so the file still holds 3 x 4 pixels.
    EXPECT_EQ(kmf.Frames(12), (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
  }

  // A background acquisition: one image, in the background source, which
  // the camera never sends.
  ASSERT_EQ(save.SetAcquisitionType(1), STATUS_SUCCESS);
  // The run is started and aborted without a frame being sent, which leaves the background source
  // without its image.
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<int32_t> none(4);
  const unsigned int noImage = call.GetAcquiredData(none.data(), 4);
  ASSERT_NE(noImage, STATUS_SUCCESS);
  EXPECT_EQ(Kmf(path), noImage);
  const std::string bytes = KelvoTest::ReadFile(path);
  // The 48 bytes are the title line and the source flags in file order: signal 0, reference 0,
  // background 1. The background is thus marked as present although its read failed.
  EXPECT_EQ(bytes.compare(0, 48, "Kelvo Technology Multi-Channel File\n65538 0\n0\n1\n"), 0);
}

TEST_F(SaveCallsEndToEndTest, CalibratedKmfChecksTypeAndUnitAndStoresTheCalibration) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 1, [](int, int p) { return p; }));
  // Four different values, so that coefficients stored in the wrong order would not give the line
  // searched for below. They are written in their shortest form: 1.5 2 0.25 0.
  const float cal[4] = {1.5f, 2.0f, 0.25f, 0.0f};
  // Each case starts from a pixel-number calibration of unit 1 and
  // coefficients 7 0 0 0.
  const float start[4] = {7.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    int type, unit;
    unsigned int expected;
    // The unit code expected in the file, which need not be the one passed: type 2 stores unit 4
    // as 3, type 3 stores unit 7 as 0, and type 1 stores unit 9 unchanged. -1 marks a case that
    // must be refused.
    int storedUnit;
  } const cases[] = {
      {2, 4, STATUS_SUCCESS, 3},       {3, 7, STATUS_SUCCESS, 0},        {1, 9, STATUS_SUCCESS, 9},
      {5, 3, STATUS_PARAM3_INVALID, -1}, {4, 0, STATUS_PARAM3_INVALID, -1}, {6, 1, STATUS_PARAM2_INVALID, -1},
      {0, 1, STATUS_PARAM2_INVALID, -1},
  };
  const std::string path = Path("cal.kmf");
  for (const Case& c : cases) {
    // Sets the calibration back before each case. Without it a refused case would be compared with
    // what the case before it had stored.
    ASSERT_EQ(Calibrated(path.c_str(), 1, 1, start), STATUS_SUCCESS);
    EXPECT_EQ(Calibrated(path.c_str(), c.type, c.unit, cal), c.expected) << c.type << "/" << c.unit;
    if (c.storedUnit < 0) {
      // The next save states the calibration the refusal left.
      ASSERT_EQ(Kmf(path), STATUS_SUCCESS);
      // Covers the coefficients as well as the unit: had the refused call changed them, this line
      // would not be found and the unit would read -1.
      EXPECT_EQ(Calibration(path, "7 0 0 0").unit, 1) << "refused: settings untouched";
      continue;
    }
    const TCalibrationRecord stored = Calibration(path, "1.5 2 0.25 0");
    ASSERT_TRUE(stored.found) << "the coefficients, 0.25 the third";
    EXPECT_EQ(stored.type, c.type);
    EXPECT_EQ(stored.unit, c.storedUnit);
  }
  // Type and unit are valid here, so only the null coefficients can cause the refusal.
  EXPECT_EQ(Calibrated(path.c_str(), 2, 1, nullptr), STATUS_PARAM4_INVALID);
  EXPECT_EQ(Calibrated(nullptr, 2, 1, cal), STATUS_PARAM1_INVALID);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  // From here the calls are wrong in several ways at once, and the code shows which check comes
  // first: path, then type, then whether the slot is initialised.
  EXPECT_EQ(Calibrated(nullptr, 6, 1, cal), STATUS_PARAM1_INVALID) << "the path before the slot";
  EXPECT_EQ(Calibrated(path.c_str(), 6, 1, cal), STATUS_PARAM2_INVALID) << "the type before the slot";
  EXPECT_EQ(Calibrated(path.c_str(), 2, 1, cal), STATUS_NOT_INITIALISED);
}

TEST_F(SaveCallsEndToEndTest, TheKmfCommentBecomesTheWorkingCommentAndAnEmptyOneClearsIt) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 1, [](int, int p) { return p; }));
  ASSERT_EQ(CommentedKmf(Path("a.kmf"), "first light"), STATUS_SUCCESS);
  {
    TKmfFile kmf(Path("a.kmf"));
    ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
    EXPECT_EQ(kmf.Property("UserText"), "first light");
  }
  EXPECT_EQ(FitsUserText("a.fits", "first light"), 0) << "the next save of any format carries it";
  // The working comment is still the first text at this point, so an empty property in the new
  // file shows that an empty comment replaces it and is not ignored.
  ASSERT_EQ(CommentedKmf(Path("b.kmf"), ""), STATUS_SUCCESS);
  {
    TKmfFile kmf(Path("b.kmf"));
    ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
    EXPECT_EQ(kmf.Property("UserText"), "");
  }
  EXPECT_EQ(FitsUserText("b.fits", ""), 0);
}

// The second camera's slot is current and was never brought up when the
// comment is set; the slot's KMF saves carry it once it is up.
TEST_F(SaveCallsEndToEndTest, SetKmfCommentStoresTheTextOnANeverInitialisedSlot) {
  PlugUsb(kUsbCamera);
  // Keeps the second camera as the one the fixture drives; index 1 below selects it in the
  // library. The selection has to come before the comment is set, because the comment belongs to
  // the current slot.
  camera = &PlugUsb(kUsbCamera);
  ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  std::string missing;
  ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
  ASSERT_EQ(ResolveSaveCalls(), "");
  kelvo32 second = -1;
  ASSERT_EQ(save.GetCameraHandle(1, &second), STATUS_SUCCESS);
  ASSERT_EQ(save.SetCurrentCamera(second), STATUS_SUCCESS);
  char text[] = "kept";
  // Succeeds before Initialize, and the text must survive the bring-up that follows.
  EXPECT_EQ(call.SetKmfComment(text), STATUS_SUCCESS);

  config = simcam::ConfigFolder("kmf_comment_config", "Operation=4\n");
  up = true;
  ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(8, 2, 1, [](int, int p) { return p; }));
  ASSERT_EQ(Kmf(Path("kept.kmf")), STATUS_SUCCESS);
  {
    TKmfFile kmf(Path("kept.kmf"));
    ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
    EXPECT_EQ(kmf.Property("UserText"), "kept");
  }
  // A null comment is accepted and clears the text, unlike a null path, which the saves refuse.
  EXPECT_EQ(call.SetKmfComment(nullptr), STATUS_SUCCESS);
  ASSERT_EQ(Kmf(Path("cleared.kmf")), STATUS_SUCCESS);
  TKmfFile kmf(Path("cleared.kmf"));
  ASSERT_EQ(kmf.opened, KTKMF_SUCCESS);
  EXPECT_EQ(kmf.Property("UserText"), "");
}

TEST_F(SaveCallsEndToEndTest, RawTypesConvertAsFloatAndTheFileIsReplacedByTheNewSize) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  // One count beyond each end of the 16-bit range, so both must be clamped; plain truncation would
  // turn 40000 into -25536.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 1, 1, [](int, int p) { return p == 0 ? 40000 : -40000; }));
  const std::string path = Path("clamp.raw");
  std::ofstream(path) << std::string(1000, 'x');
  ASSERT_EQ(Raw(path, 1), STATUS_SUCCESS);
  const std::string bytes = KelvoTest::ReadFile(path);
  ASSERT_EQ(bytes.size(), 4u) << "exactly the new data, not the older file's tail";
  int16_t values[2];
  std::memcpy(values, bytes.data(), 4);
  EXPECT_EQ(values[0], 32767);
  EXPECT_EQ(values[1], -32768);

  ASSERT_NO_FATAL_FAILURE(
      AcquireCounts(3, 1, 1, [](int, int p) { return p == 0 ? 16777217 : p == 1 ? INT32_MAX : -7; }));
  // Type 2 writes 32-bit integers, but by way of float. 16777217 is 2^24 + 1, which a float cannot
  // hold, and becomes 16777216. INT32_MAX becomes 2^31 as a float, which is out of range for the
  // integer and has to be clamped back.
  ASSERT_EQ(Raw(path, 2), STATUS_SUCCESS);
  int32_t longs[3];
  ASSERT_EQ(KelvoTest::ReadFile(path).size(), 12u);
  std::memcpy(longs, KelvoTest::ReadFile(path).data(), 12);
  EXPECT_EQ(longs[0], 16777216) << "the value as float";
  EXPECT_EQ(longs[1], INT32_MAX) << "2^31 as float saturates";
  EXPECT_EQ(longs[2], -7);

  // A type outside those converted above still answers success, and the file gets 3 x 4 = 12
  // bytes. Only the size is compared here.
  ASSERT_EQ(Raw(path, 7), STATUS_SUCCESS);
  EXPECT_EQ(KelvoTest::ReadFile(path).size(), 12u) << "4 bytes a pixel, no pixel written";
}

TEST_F(SaveCallsEndToEndTest, RawSeriesHoldsEveryImageAlsoWhereImagesAreNotPageAligned) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  // An image is 40000 bytes as float and 20000 as 16-bit integers, neither a multiple of a
  // 4096-byte page, so later images start inside a page. The largest count, 49999, is exact as a
  // float.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(100, 100, 5, [](int i, int p) { return i * 10000 + p; }));
  ASSERT_EQ(Raw(Path("series.raw"), 3), STATUS_SUCCESS);
  EXPECT_EQ(Peer(SAVED_FILES_CHECK, "raw " + Path("series.raw") + " " + CountsFile() + " f4"), 0);
  ASSERT_EQ(Raw(Path("series16.raw"), 1), STATUS_SUCCESS);
  // Only the size is checked, 5 x 10000 x 2 bytes: counts of the last two images exceed 32767 and
  // are clamped, so they would not match the counts file.
  EXPECT_EQ(KelvoTest::ReadFile(Path("series16.raw")).size(), 100000u);

  ASSERT_NO_FATAL_FAILURE(AcquireCounts(3, 3, 5, [](int i, int p) { return i * 100 + p; }));  // 18-byte images
  // The counts go up to 408 and fit 16 bits without clamping, so here the values can be compared
  // as well.
  ASSERT_EQ(Raw(Path("odd.raw"), 1), STATUS_SUCCESS);
  EXPECT_EQ(Peer(SAVED_FILES_CHECK, "raw " + Path("odd.raw") + " " + CountsFile() + " i2"), 0);
}

TEST_F(SaveCallsEndToEndTest, BitmapRowsArePaddedToFourBytesWithIndexTen) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(101, 3, 1, [](int, int p) { return p; }));
  const std::string path = Path("wide.bmp");
  ASSERT_EQ(Bmp(path, 0, 100), STATUS_SUCCESS);
  const std::string bytes = KelvoTest::ReadFile(path);
  // 1078 bytes come before the pixels: 54 of headers and 256 palette entries of 4 bytes. A row of
  // 101 pixels is padded to 104, the next multiple of four.
  ASSERT_EQ(bytes.size(), 1078u + 104u * 3u);
  for (int r = 0; r < 3; ++r)
    for (int c = 101; c < 104; ++c) EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + r * 104 + c]), 10) << r << "," << c;
  // A count v within the limits gets index 28 + (v - ymin) x 200 / (ymax - ymin + 1), rounded
  // down. Counts below ymin get 10, those above ymax 245.
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078]), 28) << "ymin";
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + 100]), 226) << "ymax: 28 + 100 x 200 / 101";
  EXPECT_EQ(static_cast<uint8_t>(bytes[1078 + 104]), 245) << "101 is above ymax";
  EXPECT_EQ(Peer(SAVED_FILES_CHECK, "bmp " + path + " 101 3"), 0);
}

TEST_F(SaveCallsEndToEndTest, BitmapLimitsMapOntoThePalette) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  // Limits of 0 and 0 ask for automatic ones, here 0 to 2000: 100 gives 28 + 100 x 200 / 2001 =
  // 37. Other equal limits are taken as given. With the extreme limits the range is 2^32, which
  // 32-bit arithmetic would turn into 0; computed wider, 0 lies in the middle and gives 28 + 100 =
  // 128.
  struct Case {
    const char* what;
    int32_t ymin, ymax;
    std::vector<uint8_t> indices;  // of the pixels 0, 100, 500, 2000
  } const cases[] = {
      {"automatic limits over the first image", 0, 0, {28, 37, 77, 227}},
      {"limits crossed: only the outer indices", 100, 50, {10, 245, 245, 245}},
      {"one value between equal limits", 500, 500, {10, 10, 28, 245}},
      {"extreme limits neither overflow nor divide by zero", INT32_MIN, INT32_MAX, {128, 128, 128, 128}},
  };
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(4, 1, 1, [](int, int p) { return std::vector<int>{0, 100, 500, 2000}[p]; }));
  for (const Case& c : cases) {
    ASSERT_EQ(Bmp(Path("limits.bmp"), c.ymin, c.ymax), STATUS_SUCCESS) << c.what;
    const std::string bytes = KelvoTest::ReadFile(Path("limits.bmp"));
    ASSERT_EQ(bytes.size(), 1082u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1078, bytes.end()), c.indices) << c.what;
  }
  // With one count everywhere the automatic limits coincide, and the range of one value puts each
  // pixel at 28. The two bytes of 10 after each pair are row padding.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 1, [](int, int) { return 500; }));
  ASSERT_EQ(Bmp(Path("flat.bmp"), 0, 0), STATUS_SUCCESS);
  const std::string flat = KelvoTest::ReadFile(Path("flat.bmp"));
  EXPECT_EQ(std::vector<uint8_t>(flat.begin() + 1078, flat.end()), (std::vector<uint8_t>{28, 28, 10, 10, 28, 28, 10, 10}));
}

TEST_F(SaveCallsEndToEndTest, BitmapPaletteFromAShortFileIsGreyBeyondIt) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 1, 1, [](int, int) { return 0; }));
  std::ofstream palette(Path("palette.txt"));
  // Ten lines of red, green and blue. The blue values, 256 to 265, are too large for a byte on
  // purpose.
  for (int i = 0; i < 10; ++i) palette << 255 - i << " " << i << " " << 256 + i << "\n";
  // Closed before the save so that the buffered lines are on disk when the library reads the
  // palette.
  palette.close();
  ASSERT_EQ(Bmp(Path("pal.bmp"), 0, 0, Path("palette.txt").c_str()), STATUS_SUCCESS);
  const std::string bytes = KelvoTest::ReadFile(Path("pal.bmp"));
  for (int i = 0; i < 256; ++i) {
    // Palette entries follow the 54 header bytes and are stored as blue, green, red and a zero,
    // the reverse of the text file's order.
    const uint8_t* e = reinterpret_cast<const uint8_t*>(bytes.data()) + 54 + 4 * i;
    const int red = i < 10 ? 255 - i : i, green = i, blue = i < 10 ? i : i;  // 256 + i keeps its low byte
    EXPECT_EQ(e[0], blue) << i;
    EXPECT_EQ(e[1], green) << i;
    EXPECT_EQ(e[2], red) << i;
    EXPECT_EQ(e[3], 0) << i;
  }
  // A palette file that cannot be found is no error: the save succeeds with the grey palette. The
  // byte checked next is the red of entry 7.
  ASSERT_EQ(Bmp(Path("grey.bmp"), 0, 0, Path("missing.txt").c_str()), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t>(KelvoTest::ReadFile(Path("grey.bmp"))[54 + 4 * 7 + 2]), 7);
}

TEST_F(SaveCallsEndToEndTest, BitmapSeriesWritesOneNumberedFilePerImage) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 3, [](int i, int p) { return i * 10 + p; }));
  ASSERT_EQ(Bmp(Path("run.bmp"), 0, 39), STATUS_SUCCESS);
  // For a series the given name is only the pattern for the numbered files and is not created
  // itself.
  EXPECT_FALSE(KelvoTest::FileExists(Path("run.bmp")));
  for (int k = 0; k < 3; ++k) {
    const std::string bytes = KelvoTest::ReadFile(Path("run00" + std::to_string(k) + ".bmp"));
    ASSERT_EQ(bytes.size(), 1078u + 8u) << k;
    // The limits 0 to 39 span 40 counts, so one count is worth 200 / 40 = 5 indices. The first
    // pixels 0, 10 and 20 give 28, 78 and 128, which shows that each file holds its own image.
    EXPECT_EQ(static_cast<uint8_t>(bytes[1078]), static_cast<uint8_t>(28 + k * 10 * 5)) << "image " << k << " first";
  }
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 1, [](int, int p) { return p; }));
  ASSERT_EQ(Bmp(Path("one.bmp"), 0, 0), STATUS_SUCCESS);
  EXPECT_TRUE(KelvoTest::FileExists(Path("one.bmp")));
}

// A folder or a missing folder as the path of each of these saves is in
// SavesEndToEndTest.cpp and SaveFailuresEndToEndTest.cpp.
TEST_F(SaveCallsEndToEndTest, ABitmapIntoAFolderANullPathOrPaletteAndAShutSlotAreRefusedAndLeaveNothing) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 2, 1, [](int, int p) { return p; }));
  // The first path is the test's own folder, the second lies in a folder that does not exist; the
  // save must not create that folder.
  for (const std::string& p : {files, Path("missing/folder/x")}) EXPECT_EQ(Bmp(p, 0, 0), STATUS_PARAM1_INVALID) << p;
  EXPECT_FALSE(KelvoTest::FileExists(Path("missing")));
  EXPECT_EQ(call.SaveAsKmf(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SaveAsBmp(Path("x.bmp").c_str(), nullptr, 0, 0), STATUS_PARAM2_INVALID);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  up = false;
  EXPECT_EQ(Kmf(Path("x.kmf")), STATUS_NOT_INITIALISED);
  EXPECT_FALSE(KelvoTest::FileExists(Path("x.kmf")));
}

// Files that outgrow a 1024-byte limit part way through their pixels; the
// limit is the process's own soft one, given back before anything is
// checked. A limit below every header is in SaveFailuresEndToEndTest.cpp.
TEST_F(SaveCallsEndToEndTest, WritesFailingUnderAFileSizeLimitAnswerParam1) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(64, 64, 2, [](int i, int p) { return i + p; }));
  // As floats the two images take 2 x 4096 x 4 = 32768 bytes, far above the limit. The answers are
  // collected first and compared once the limit is lifted.
  const std::vector<unsigned int> answers = UnderFileSizeLimit(1024, {
      [&] { return Kmf(Path("big.kmf")); },
      [&] { return Raw(Path("big.raw"), 3); },
      [&] { return Bmp(Path("big.bmp"), 0, 0); },
  });
  ASSERT_EQ(answers.size(), 3u);
  for (std::size_t kind = 0; kind < answers.size(); ++kind) EXPECT_EQ(answers[kind], STATUS_PARAM1_INVALID) << "save " << kind;
}

// The head's cooler is regulated to -60 and reaches it, then switched off
// at 12.5 degrees.
TEST_F(SaveCallsEndToEndTest, HeaderTemperatureByTheCoolersState) {
  camera = &PlugUsb(kUsbCamera);
  ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
  ASSERT_TRUE(camera->AttachThermalHead(-80, 20));
  // The thermal head is attached before the library is initialised, so the camera is brought up
  // step by step here and not with the helper the other cases use.
  ASSERT_NO_FATAL_FAILURE(LoadAndInitialize("save_temperature_config"));
  ASSERT_EQ(ResolveSaveCalls(), "");
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(8, 2, 1, [](int, int p) { return p; }));

  ASSERT_EQ(kelvo.SetTemperature(-60), STATUS_SUCCESS);
  ASSERT_EQ(kelvo.CoolerON(), STATUS_SUCCESS);
  // The simulated head is moved to the set point by hand. The library still has to report it as
  // stable, which the loop below waits for.
  camera->Sim().set_temperature(camera->Device(), -60.0);
  float reading = 0;
  unsigned int status = 0;
  // Bounds the wait at 60 s. On a timeout the loop leaves the last status behind, and the
  // assertion after it fails.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((status = kelvo.GetTemperatureF(&reading)) != STATUS_TEMP_STABLE && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(status, STATUS_TEMP_STABLE);
  ASSERT_EQ(Kmf(Path("stable.kmf")), STATUS_SUCCESS);
  {
    TKmfFile stable(Path("stable.kmf"));
    ASSERT_EQ(stable.opened, KTKMF_SUCCESS);
    // The header has two temperature fields and fills one of them: the stable reading goes here
    // and the other gets -999. With the cooler off, further down, the roles are swapped.
    EXPECT_EQ(stable.Number("Temperature"), -60.0f);
    EXPECT_EQ(stable.Number("UnstabalizedTemperature"), -999.0f);
  }

  ASSERT_EQ(save.CoolerOFF(), STATUS_SUCCESS);
  camera->Sim().set_temperature(camera->Device(), 12.5);
  ASSERT_EQ(kelvo.GetTemperatureF(&reading), STATUS_TEMP_OFF);
  ASSERT_EQ(Kmf(Path("off.kmf")), STATUS_SUCCESS);
  TKmfFile off(Path("off.kmf"));
  ASSERT_EQ(off.opened, KTKMF_SUCCESS);
  EXPECT_EQ(off.Number("Temperature"), -999.0f);
  EXPECT_NEAR(off.Number("UnstabalizedTemperature"), 12.5f, 0.01f);
}

TEST_F(SaveCallsEndToEndTest, HeaderGeometryFollowsFlipAndStoreType) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  int columns = 0, rows = 0;
  ASSERT_EQ(save.GetDetector(&columns, &rows), STATUS_SUCCESS);
  ASSERT_EQ(save.SetImageFlip(1, 0), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(100, 10, 4, [](int, int) { return 0; }));
  ASSERT_EQ(Kmf(Path("flipped.kmf")), STATUS_SUCCESS);
  {
    TKmfFile flipped(Path("flipped.kmf"));
    ASSERT_EQ(flipped.opened, KTKMF_SUCCESS);
    unsigned int left = 0, bottom = 0, right = 0, top = 0, hBin = 0, vBin = 0;
    ASSERT_EQ(KTKMF_GetSubImageInfo(KTKMF_Signal, 0, &left, &bottom, &right, &top, &hBin, &vBin), KTKMF_SUCCESS);
    // The first 100 columns, mirrored, end at the detector's last column: 1 to 100 becomes columns
    // - 99 to columns. On a detector 1024 wide that would be 925 to 1024.
    EXPECT_EQ(left, static_cast<unsigned>(columns - 99));
    EXPECT_EQ(right, static_cast<unsigned>(columns));
    EXPECT_EQ(flipped.Property("NumberImages"), "4");
  }
  // A background acquisition of the same series.
  ASSERT_EQ(save.SetAcquisitionType(1), STATUS_SUCCESS);
  // The kinetic settings of four images are still in place, yet one frame is enough to complete
  // the background run.
  ASSERT_NO_FATAL_FAILURE(SendCounts(100, 10, 1, [](int, int) { return 0; }));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  ASSERT_EQ(Kmf(Path("background.kmf")), STATUS_SUCCESS);
  TKmfFile background(Path("background.kmf"));
  ASSERT_EQ(background.opened, KTKMF_SUCCESS);
  EXPECT_EQ(background.Property("NumberImages", KTKMF_Background), "1") << "a background of a kinetic series is one image";
}

// A series of three images of two accumulations each, without and then with
// the camera's metadata: its tick counts kTicksPerFrame a frame of 40 ns
// ticks.
TEST_F(SaveCallsEndToEndTest, HeaderTimesAreTheSavesWithoutMetaDataAndTheCamerasWithIt) {
  ASSERT_NO_FATAL_FAILURE(BringUpCamera());
  const auto zero = [](int, int) { return 0; };
  ASSERT_EQ(call.SetMetaData(0), STATUS_SUCCESS);
  // The fixture's own flag has to be changed together with the library's setting.
  metaData = false;
  ASSERT_NO_FATAL_FAILURE(SetCounts(8, 2, 3, 2));
  // Three images of two accumulations need six frames from the camera.
  ASSERT_NO_FATAL_FAILURE(SendCounts(8, 2, 6, zero, 0, 3));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  // Taken after the series has ended, so a header time at or after it can only come from the save,
  // not from the acquisition's start.
  const int64_t before = std::time(nullptr);
  ASSERT_EQ(Kmf(Path("plain.kmf")), STATUS_SUCCESS);
  {
    TKmfFile plain(Path("plain.kmf"));
    ASSERT_EQ(plain.opened, KTKMF_SUCCESS);
    EXPECT_GE(std::stoll(plain.Property("Time")), before);
    EXPECT_LE(std::stoll(plain.Property("Time")), std::time(nullptr));
    EXPECT_EQ(plain.Property("Metadata0"), "0") << "no tick without metadata";
  }

  ASSERT_EQ(call.SetMetaData(1), STATUS_SUCCESS);
  metaData = true;
  ASSERT_NO_FATAL_FAILURE(SendCounts(8, 2, 6, zero, 0, 3));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  SYSTEMTIME start{};
  float fromStart = 0;
  ASSERT_EQ(call.GetMetaDataInfo(&start, &fromStart, 0), STATUS_SUCCESS);
  ASSERT_EQ(Kmf(Path("stamped.kmf")), STATUS_SUCCESS);
  TKmfFile stamped(Path("stamped.kmf"));
  ASSERT_EQ(stamped.opened, KTKMF_SUCCESS);
  // The header's time, read back as a local calendar time, is the start the
  // metadata states.
  const std::time_t time = static_cast<std::time_t>(std::stoll(stamped.Property("Time")));
  std::tm local{};
  ASSERT_NE(::localtime_r(&time, &local), nullptr);
  // The tm structure counts years from 1900 and months from 0, while SYSTEMTIME holds both as
  // calendar values.
  EXPECT_EQ((std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec}),
            (std::vector<int>{start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond}));
  constexpr unsigned long long kNanosecondsPerTick = 40;
  for (unsigned n = 0; n < 3; ++n) {
    // Image n + 1 begins with frame 2n + 1.
    const unsigned long long firstFrameNs = 2 * n * kTicksPerFrame * kNanosecondsPerTick;
    // Time stamps are in microseconds and count from the first frame, so image 0 has 0. The
    // metadata value checked with it is the camera's raw tick count, already kTicksPerFrame at the
    // first frame. For n = 1 the stamp covers two frame intervals and the tick count is three
    // times kTicksPerFrame.
    EXPECT_EQ(stamped.Property(("TimeStamp" + std::to_string(n)).c_str()), std::to_string(firstFrameNs / 1000)) << n;
    EXPECT_EQ(stamped.Property(("Metadata" + std::to_string(n)).c_str()),
              std::to_string((2 * n + 1) * kTicksPerFrame))
        << n;
  }
}

TEST_F(SaveCallsEndToEndTest, BackgroundAndReferenceAcquisitionsStoreTheirCountsAndSignalsConvertWithThem) {
  ASSERT_NO_FATAL_FAILURE(BringUpWideCamera());
  std::vector<float> out = {-1, -1};
  std::vector<int32_t> none(2);
  // The code for missing data is taken from the integer retrieval, and the float retrieval must
  // give the same one.
  const unsigned int noData = call.GetAcquiredData(none.data(), 2);
  ASSERT_NE(noData, STATUS_SUCCESS) << "nothing acquired yet";
  EXPECT_EQ(call.GetAcquiredFloatData(out.data(), 2), noData);
  EXPECT_EQ(out, (std::vector<float>{-1, -1})) << "a failed retrieval writes nothing";
  EXPECT_EQ(call.GetAcquiredFloatData(nullptr, 2), STATUS_PARAM1_INVALID);

  // The order of the three acquisitions matters: the background must be held before the reference
  // is corrected with it, and both before the signal is converted.
  ASSERT_EQ(save.SetAcquisitionType(1), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 1, 1, [](int, int p) { return p == 0 ? 30 : 40; }));
  ASSERT_EQ(call.GetAcquiredFloatData(out.data(), 2), STATUS_SUCCESS);
  EXPECT_EQ(out, (std::vector<float>{30, 40})) << "the background acquisition's own data are its counts";
  std::vector<int32_t> background(2, -1);
  ASSERT_EQ(kelvo.GetBackground(background.data(), 2), STATUS_SUCCESS);
  EXPECT_EQ(background[1], 40);

  ASSERT_EQ(save.SetAcquisitionType(2), STATUS_SUCCESS);
  // Less the background of 30 and 40 this leaves a reference of 100 and 200, with a mean of 150.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 1, 1, [](int, int p) { return p == 0 ? 130 : 240; }));
  ASSERT_EQ(call.GetAcquiredFloatData(out.data(), 2), STATUS_SUCCESS);

  // The reference held, background corrected, and its mean, as the signal
  // conversions that use them show.
  ASSERT_EQ(save.SetAcquisitionType(0), STATUS_SUCCESS);
  // Less the background the signal is 5 in both pixels, while the reference differs between them,
  // so a conversion that mixes up pixels would show.
  ASSERT_NO_FATAL_FAILURE(AcquireCounts(2, 1, 1, [](int, int p) { return p == 0 ? 35 : 45; }));
  struct Case {
    // Type 9 multiplies the uncorrected counts, 35 x 100 and 45 x 200. Type 16 uses the corrected
    // ones: 150 x 5 / 100 = 7.5 and 150 x 5 / 200 = 3.75. These values are exact as floats, so
    // they can be compared for equality.
    int dataType;
    std::vector<float> expected;
    const char* what;
  } const cases[] = {
      {9, {35 * 100, 45 * 200}, "data times the reference 100, 200"},
      {16, {150.0f * 5 / 100, 150.0f * 5 / 200}, "flat fielded by the reference's mean 150"},
      {2, {5, 5}, "background corrected"},
      {11, {35, 45}, "no rule for type 11: the counts, never zeros"},
  };
  for (const Case& c : cases) {
    // The data type is applied when the data are retrieved: the same acquisition is converted anew
    // for each case, without another exposure.
    ASSERT_EQ(call.SetDataType(c.dataType), STATUS_SUCCESS) << c.what;
    ASSERT_EQ(call.GetAcquiredFloatData(out.data(), 2), STATUS_SUCCESS) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

}  // namespace
