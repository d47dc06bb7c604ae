// The retrieval calls' refusals and the edges of what they copy, end to end
// through libkelvo.so on a camera brought up with Initialize: a refused call
// and an image a call does not copy leave the caller's array as it was,
// with count conversion on as with it off; the image size a never chosen
// image stands for; the saves refused while the camera acquires.
#include <cstdio>
#include <functional>

#include "LoadedAcquisitionFixture.h"

namespace {

#define KELVO_RETRIEVAL_CALLS(X)                                                                              \
  X(SetCountConvertMode) X(GetMostRecentImage16) X(GetAllDMAData) X(GetNewFloatData) X(GetSizeOfCircularBuffer) \
  X(SaveAsCommentedKmf) X(SaveAsCalibratedKmf) X(GetDetector)

struct TRetrievalCalls {
  KELVO_RETRIEVAL_CALLS(KELVO_CALL_MEMBER)
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_RETRIEVAL_CALLS, handle); }
};

// What a converting 16-bit copy makes of a count.
WORD Converted(int32_t count) { return count <= 0 ? WORD{0} : static_cast<WORD>(count & 0xFFFF); }

class RetrievalCallsEndToEndTest : public LoadedAcquisitionTest {
 protected:
  static constexpr int32_t kUntouched = -7;
  static constexpr WORD kUntouched16 = 0xBEEF;

  // The camera brought up, its head offering count conversion.
  void BringUpConverting() {
    // Where page 1 of the head EEPROM tells that the head offers it.
    constexpr int kCountConvertOffset = 116;
    const uint8_t offered = 1;
    camera = &PlugUsb(kUsbCamera);
    ASSERT_TRUE(camera->Ready()) << "the stand-in USB library and the head EEPROM encoder";
    ASSERT_TRUE(camera->PatchEncoderPage(0, kCountConvertOffset, &offered, 1));
    ASSERT_NO_FATAL_FAILURE(LoadAndInitialize("retrieval_config"));
    ASSERT_EQ(more.Resolve(kelvo.handle), "");
  }
  void BringUpPlain() {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(more.Resolve(kelvo.handle), "");
  }

  TRetrievalCalls more;
};

// With count conversion on, a 16-bit copy converts the images it copied and
// leaves every other block as the caller filled it: before the first image,
// during the series, and for a range that starts before what memory holds.
// The converted values are the 32-bit counts' low 16 bits, the sums of the
// later accumulations above 16 bits among them.
TEST_F(RetrievalCallsEndToEndTest, ConvertingCopiesWriteOnlyTheImagesTheyCopied) {
  constexpr unsigned kImages = 4, kAccumulations = 2, kAll = kImages * kPixels;
  ASSERT_NO_FATAL_FAILURE(BringUpConverting());
  ASSERT_NO_FATAL_FAILURE(SetSeries(kImages, 3, kAccumulations));
  ASSERT_EQ(more.SetCountConvertMode(1), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.SetDMAParameters(1, 100.0f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  const std::vector<WORD> untouched(kAll, kUntouched16);

  std::vector<WORD> words = untouched;
  EXPECT_EQ(call.GetNewData16(words.data(), kAll), STATUS_SUCCESS);
  EXPECT_EQ(words, untouched) << "no image yet";

  layout = Layout(kImages * kAccumulations);
  usbsim_frame_layout half = layout;
  half.frames = kImages / 2 * kAccumulations;
  Send(half);
  ASSERT_TRUE(Holds(kImages / 2));
  std::vector<int32_t> counts(kAll, kUntouched);
  ASSERT_EQ(call.GetNewData(counts.data(), kAll), STATUS_SUCCESS);
  ASSERT_EQ(call.GetNewData16(words.data(), kAll), STATUS_SUCCESS);
  for (unsigned i = 0; i < kAll; ++i)
    ASSERT_EQ(words[i], i < kAll / 2 ? Converted(counts[i]) : kUntouched16) << i;

  usbsim_frame_layout rest = layout;
  rest.first_frame = half.frames + 1;
  rest.frames = layout.frames - half.frames;
  Send(rest);
  ASSERT_TRUE(Holds(kImages));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  ASSERT_EQ(call.GetAcquiredData(counts.data(), kAll), STATUS_SUCCESS);
  EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 0xFFFF) << "sums beyond 16 bits";
  ASSERT_EQ(call.GetAcquiredData16(words.data(), kAll), STATUS_SUCCESS);
  for (unsigned i = 0; i < kAll; ++i) ASSERT_EQ(words[i], Converted(counts[i])) << i;

  // Images -1 and 0 lie before what memory holds: their blocks stay.
  words = untouched;
  kelvo32 validFirst = 0, validLast = 0;
  ASSERT_EQ(call.GetImages16(-1, 2, words.data(), kAll, &validFirst, &validLast), STATUS_SUCCESS);
  EXPECT_EQ(validFirst, 1);
  EXPECT_EQ(validLast, 2);
  for (unsigned i = 0; i < kAll; ++i)
    ASSERT_EQ(words[i], i < 2 * kPixels ? kUntouched16 : Converted(counts[i - 2 * kPixels])) << i;

  std::vector<WORD> newest(kPixels, kUntouched16);
  ASSERT_EQ(more.GetMostRecentImage16(newest.data(), kPixels), STATUS_SUCCESS);
  for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(newest[i], Converted(counts[(kImages - 1) * kPixels + i])) << i;
}

// A refused copy: the code, and every array as the caller filled it.
struct TRefusal {
  const char* what;
  std::function<unsigned int()> copy;
  unsigned int code;
};

// A finished series of three images: each copying call's refusal of a size
// that is one value off, of a null array and of a geometry changed since the
// preparation; the copies that refuse nothing; the counts of new images.
TEST_F(RetrievalCallsEndToEndTest, RefusalsLeaveTheArrayAndCopiesReachOnlyWhatMemoryHolds) {
  constexpr unsigned kImages = 3, P = kPixels;
  ASSERT_NO_FATAL_FAILURE(BringUpPlain());
  ASSERT_NO_FATAL_FAILURE(SetSeries(kImages));
  ASSERT_NO_FATAL_FAILURE(Acquire(kImages));
  const std::vector<int32_t> frames = Frames(layout, kImages);

  const std::vector<int32_t> untouched(4 * P, kUntouched);
  const std::vector<WORD> untouched16(4 * P, kUntouched16);
  const std::vector<float> untouchedFloats(4 * P, -7.0f);
  std::vector<int32_t> a = untouched;
  std::vector<WORD> w = untouched16;
  std::vector<float> f = untouchedFloats;
  kelvo32 validFirst = 0, validLast = 0;
  auto refusals = [&](const std::vector<TRefusal>& cases) {
    for (const TRefusal& r : cases) {
      EXPECT_EQ(r.copy(), r.code) << r.what;
      EXPECT_EQ(a, untouched) << r.what;
      EXPECT_EQ(w, untouched16) << r.what;
      EXPECT_EQ(f, untouchedFloats) << r.what;
    }
  };
  refusals({
      {"GetImages, size one short", [&] { return call.GetImages(1, 2, a.data(), 2 * P - 1, &validFirst, &validLast); },
       STATUS_PARAM4_INVALID},
      {"GetImages16, size one long",
       [&] { return call.GetImages16(1, 2, w.data(), 2 * P + 1, &validFirst, &validLast); }, STATUS_PARAM4_INVALID},
      {"GetOldestImage, size one short", [&] { return call.GetOldestImage(a.data(), P - 1); }, STATUS_PARAM2_INVALID},
      {"GetOldestImage16, size one short", [&] { return call.GetOldestImage16(w.data(), P - 1); },
       STATUS_PARAM2_INVALID},
      {"GetOldestImage, no array", [&] { return call.GetOldestImage(nullptr, P); }, STATUS_PARAM1_INVALID},
      {"GetOldestImage16, no array", [&] { return call.GetOldestImage16(nullptr, P); }, STATUS_PARAM1_INVALID},
      {"GetNewData, size one short", [&] { return call.GetNewData(a.data(), kImages * P - 1); },
       STATUS_PARAM2_INVALID},
      {"GetNewData16, size one short", [&] { return call.GetNewData16(w.data(), kImages * P - 1); },
       STATUS_PARAM2_INVALID},
      {"GetNewFloatData, size one short", [&] { return more.GetNewFloatData(f.data(), kImages * P - 1); },
       STATUS_PARAM2_INVALID},
      {"GetMostRecentImage, size one long", [&] { return call.GetMostRecentImage(a.data(), P + 1); },
       STATUS_PARAM2_INVALID},
      {"GetMostRecentImage16, size one short", [&] { return more.GetMostRecentImage16(w.data(), P - 1); },
       STATUS_PARAM2_INVALID},
      {"GetAllDMAData, size one short", [&] { return more.GetAllDMAData(a.data(), kImages * P - 1); },
       STATUS_PARAM2_INVALID},
  });
  kelvo32 first = 0, last = 0;
  ASSERT_EQ(call.GetNumberNewImages(&first, &last), STATUS_SUCCESS);
  EXPECT_EQ(first, 1) << "a refused copy records nothing";
  EXPECT_EQ(last, static_cast<kelvo32>(kImages));

  // Images -1 and 0 lie before the first held: their blocks stay, the valid
  // range starts at 1.
  ASSERT_EQ(call.GetImages(-1, 1, a.data(), 3 * P, &validFirst, &validLast), STATUS_SUCCESS);
  EXPECT_EQ(validFirst, 1);
  EXPECT_EQ(validLast, 1);
  EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + 2 * P), std::vector<int32_t>(2 * P, kUntouched));
  EXPECT_EQ(std::vector<int32_t>(a.begin() + 2 * P, a.begin() + 3 * P), Frames(layout, 1));
  EXPECT_EQ(a[3 * P], kUntouched);
  ASSERT_EQ(call.GetNumberNewImages(&first, &last), STATUS_SUCCESS);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, static_cast<kelvo32>(kImages));
  ASSERT_EQ(call.GetOldestImage(a.data(), P), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + P), Frames(layout, 1, 2));
  ASSERT_EQ(call.GetOldestImage16(w.data(), P), STATUS_SUCCESS);
  for (unsigned i = 0; i < P; ++i) ASSERT_EQ(w[i], static_cast<WORD>(frames[2 * P + i])) << i;
  EXPECT_EQ(call.GetNumberNewImages(&first, &last), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(call.GetOldestImage(a.data(), P), STATUS_NO_DATA_AVAILABLE);

  // The DMA copy takes the series' size; what it cannot copy it leaves.
  a = untouched;
  const unsigned int dma = more.GetAllDMAData(a.data(), kImages * P);
  if (dma == STATUS_SUCCESS) {
    EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + kImages * P), frames);
  } else {
    EXPECT_EQ(dma, STATUS_NO_DATA_AVAILABLE);
    EXPECT_EQ(a, untouched);
  }
  ASSERT_EQ(more.GetNewFloatData(f.data(), kImages * P), STATUS_SUCCESS);
  for (unsigned i = 0; i < kImages * P; ++i) ASSERT_EQ(f[i], static_cast<float>(frames[i])) << i;
  EXPECT_EQ(f[kImages * P], -7.0f);

  // A geometry changed since the preparation (the timings query rebuilds
  // the image list) refuses the sizes of both.
  ASSERT_EQ(call.SetImage(1, 1, 1, kColumns / 2, 1, kRows), STATUS_SUCCESS);
  float exposure = 0, accumulate = 0, kinetic = 0;
  ASSERT_EQ(call.GetAcquisitionTimings(&exposure, &accumulate, &kinetic), STATUS_SUCCESS);
  a = untouched;
  w = untouched16;
  f = untouchedFloats;
  refusals({
      {"GetNewData, prepared size", [&] { return call.GetNewData(a.data(), kImages * P); }, STATUS_PARAM2_INVALID},
      {"GetNewData, new size", [&] { return call.GetNewData(a.data(), kImages * P / 2); }, STATUS_PARAM2_INVALID},
      {"GetMostRecentImage, prepared size", [&] { return call.GetMostRecentImage(a.data(), P); },
       STATUS_PARAM2_INVALID},
      {"GetMostRecentImage, new size", [&] { return call.GetMostRecentImage(a.data(), P / 2); },
       STATUS_PARAM2_INVALID},
      {"GetImages, new size", [&] { return call.GetImages(1, 1, a.data(), P / 2, &validFirst, &validLast); },
       STATUS_PARAM4_INVALID},
  });

  // The ring's size, answered after a preparation.
  kelvo32 ring = -1;
  EXPECT_EQ(more.GetSizeOfCircularBuffer(nullptr), STATUS_PARAM1_INVALID);
  ASSERT_EQ(more.GetSizeOfCircularBuffer(&ring), STATUS_SUCCESS);
  EXPECT_GE(ring, 0);
}

// An image never chosen is the whole sensor unbinned, as the readout
// program the preparation uploads reads it: the caller's array of the
// sensor's size is taken, before and after the image arrives.
TEST_F(RetrievalCallsEndToEndTest, AnImageNeverChosenIsTheWholeSensor) {
  ASSERT_NO_FATAL_FAILURE(BringUpPlain());
  int columns = 0, rows = 0;
  ASSERT_EQ(more.GetDetector(&columns, &rows), STATUS_SUCCESS);
  ASSERT_EQ(call.SetReadMode(4), STATUS_SUCCESS);
  ASSERT_EQ(call.SetAcquisitionMode(1), STATUS_SUCCESS);
  ASSERT_EQ(call.SetExposureTime(0.01f), STATUS_SUCCESS);
  ASSERT_EQ(call.PrepareAcquisition(), STATUS_SUCCESS) << Log();
  const unsigned sensor = static_cast<unsigned>(columns * rows);
  std::vector<int32_t> image(sensor, kUntouched);
  EXPECT_EQ(call.GetMostRecentImage(image.data(), sensor), STATUS_NO_DATA_AVAILABLE) << "the size is the image's";

  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  layout = ImageLayout(static_cast<unsigned>(columns), static_cast<unsigned>(rows), 1, 1, 0);
  layout.metadata_bytes = kMetaDataBytes;
  layout.tick_per_frame = kTicksPerFrame;
  layout.metadata_version = 3;
  Send(layout);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  ASSERT_EQ(call.GetAcquiredData(image.data(), sensor), STATUS_SUCCESS);
  for (unsigned i = 0; i < sensor; ++i) ASSERT_EQ(image[i], Pixel(layout, 1, i)) << i;
}

// A series of the time-delayed integration mode stopped after its first
// image: the whole-acquisition copies answer that an image is missing,
// leaving the blocks of the images never acquired as they were (the float
// copy writes nothing), and the saves that read the whole acquisition answer
// the refusal of their read and leave no file.
TEST_F(RetrievalCallsEndToEndTest, AStoppedSeriesIsNeitherDeliveredNorSavedWhole) {
  constexpr unsigned kImages = 3, P = kPixels;
  ASSERT_NO_FATAL_FAILURE(BringUpPlain());
  ASSERT_NO_FATAL_FAILURE(SetSeries(kImages, 9));
  ASSERT_EQ(call.SetNumberKinetics(kImages), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  layout = Layout(1);
  Send(layout);
  ASSERT_TRUE(Holds(1));
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);

  std::vector<int32_t> counts(kImages * P, kUntouched);
  EXPECT_EQ(call.GetAcquiredData(counts.data(), kImages * P), STATUS_NO_DATA_AVAILABLE);
  for (unsigned i = P; i < kImages * P; ++i) ASSERT_EQ(counts[i], kUntouched) << i;
  std::vector<WORD> words(kImages * P, kUntouched16);
  EXPECT_EQ(call.GetAcquiredData16(words.data(), kImages * P), STATUS_NO_DATA_AVAILABLE);
  for (unsigned i = P; i < kImages * P; ++i) ASSERT_EQ(words[i], kUntouched16) << i;
  std::vector<float> floats(kImages * P, -7.0f);
  EXPECT_EQ(call.GetAcquiredFloatData(floats.data(), kImages * P), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(floats, std::vector<float>(kImages * P, -7.0f));

  std::string raw = File("stopped.raw"), fits = File("stopped.fits");
  EXPECT_NE(call.SaveAsRaw(&raw[0], 2), STATUS_SUCCESS);
  EXPECT_NE(call.SaveAsFITS(&fits[0], 0), STATUS_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_empty(files)) << "no file of an acquisition that cannot be read";
}

// Every save refuses while the camera acquires and writes nothing; so does
// the circular buffer's size, which prepares.
TEST_F(RetrievalCallsEndToEndTest, EverySaveIsRefusedWhileAcquiring) {
  ASSERT_NO_FATAL_FAILURE(BringUpPlain());
  ASSERT_NO_FATAL_FAILURE(SetSeries(3));
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  std::string path = File("saved");
  char* p = &path[0];
  float calibration[4] = {0, 1, 0, 0};
  char comment[] = "comment";
  const TRefusal saves[] = {
      {"SaveAsFITS", [&] { return call.SaveAsFITS(p, 0); }, STATUS_ACQUIRING},
      {"SaveAsEDF", [&] { return call.SaveAsEDF(p, 0); }, STATUS_ACQUIRING},
      {"SaveAsTiff", [&] { return call.SaveAsTiff(p, p, 1, 1); }, STATUS_ACQUIRING},
      {"SaveAsTiffEx", [&] { return call.SaveAsTiffEx(p, p, 1, 1, 0); }, STATUS_ACQUIRING},
      {"SaveAsKmf", [&] { return call.SaveAsKmf(p); }, STATUS_ACQUIRING},
      {"SaveAsCommentedKmf", [&] { return more.SaveAsCommentedKmf(p, comment); }, STATUS_ACQUIRING},
      {"SaveAsCalibratedKmf", [&] { return more.SaveAsCalibratedKmf(p, 1, 0, calibration, 0.0f); },
       STATUS_ACQUIRING},
      {"SaveAsRaw", [&] { return call.SaveAsRaw(p, 1); }, STATUS_ACQUIRING},
      {"SaveAsBmp", [&] { return call.SaveAsBmp(p, nullptr, 0, 0); }, STATUS_ACQUIRING},
      {"GetSizeOfCircularBuffer", [&] {
         kelvo32 ring = 0;
         return more.GetSizeOfCircularBuffer(&ring);
       }, STATUS_ACQUIRING},
  };
  for (const TRefusal& s : saves) EXPECT_EQ(s.copy(), s.code) << s.what;
  EXPECT_TRUE(std::filesystem::is_empty(files)) << "nothing written";
  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
}

}  // namespace
