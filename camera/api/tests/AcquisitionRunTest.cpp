// Acquisitions end to end through libkelvo.so on a simulated USB camera
// brought up with Initialize, with its transport's threads: a kinetic series
// is started, waited for, polled and retrieved, and the images equal the
// simulator's frames; an accumulation under the two-image filter runs as a
// series and is summed; a series saved in every format reads back by other
// readers.
#include <string>
#include <vector>

#include "KmfReaderLibrary.h"
#include "LoadedAcquisitionFixture.h"

namespace {

constexpr unsigned kSeries = 10;

#define RUN_CALLS(X) X(GetMostRecentImage16) X(SetFilterParameters)

class AcquisitionRunTest : public LoadedAcquisitionTest {
 protected:
  // The camera up with a kinetic series of kSeries unbinned images set up.
  void SetUp() override {
    LoadedAcquisitionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(KELVO_MISSING_CALLS(RUN_CALLS, kelvo.handle), "");
    ASSERT_NO_FATAL_FAILURE(SetSeries(kSeries));
  }
  int Status() {
    int status = -1;
    EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
    return status;
  }

  RUN_CALLS(KELVO_CALL_MEMBER)
};

TEST_F(AcquisitionRunTest, AKineticSeriesIsAcquiredWaitedForAndRetrieved) {
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  EXPECT_EQ(Status(), STATUS_ACQUIRING);
  const usbsim_frame_layout l = Layout(kSeries);
  Send(l);
  EXPECT_EQ(call.WaitForAcquisition(), STATUS_SUCCESS);
  ASSERT_TRUE(Holds(kSeries));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  EXPECT_EQ(Status(), STATUS_IDLE) << "the slot stays idle";

  std::vector<int32_t> images(kSeries * kPixels, -1);
  EXPECT_EQ(call.GetAcquiredData(images.data(), kSeries * kPixels - 1), STATUS_PARAM2_INVALID);
  EXPECT_EQ(images[0], -1) << "a size one value short reads nothing";
  ASSERT_EQ(call.GetAcquiredData(images.data(), kSeries * kPixels), STATUS_SUCCESS);
  for (unsigned f = 0; f < kSeries; ++f)
    for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(images[f * kPixels + i], Pixel(l, f + 1, i)) << f << " " << i;

  // Oldest images in turn, then none new.
  std::vector<int32_t> one(kPixels);
  for (unsigned f = 1; f <= kSeries; ++f) {
    ASSERT_EQ(call.GetOldestImage(one.data(), kPixels), STATUS_SUCCESS) << f;
    EXPECT_EQ(one[1], Pixel(l, f, 1));
  }
  EXPECT_EQ(call.GetOldestImage(one.data(), kPixels), STATUS_NO_DATA_AVAILABLE);

  // Ranges: what memory holds is delivered, the rest of the blocks stay.
  std::vector<int32_t> range(5 * kPixels, -1);
  kelvo32 validFirst = 0, validLast = 0;
  EXPECT_EQ(call.GetImages(8, 12, range.data(), 5 * kPixels, &validFirst, &validLast), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(validFirst, 8);
  EXPECT_EQ(validLast, 10);
  EXPECT_EQ(range[0], Pixel(l, 8, 0));
  EXPECT_EQ(range[3 * kPixels], -1);
  EXPECT_EQ(call.GetImages(8, 12, range.data(), 5 * kPixels, nullptr, &validLast), STATUS_PARAM5_INVALID);
  EXPECT_EQ(call.GetImages(8, 12, range.data(), 5 * kPixels, &validFirst, nullptr), STATUS_PARAM6_INVALID);
  EXPECT_EQ(call.GetImages(9, 8, range.data(), 0, &validFirst, &validLast), STATUS_PARAM2_INVALID);

  EXPECT_EQ(GetMostRecentImage16(nullptr, kPixels), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionRunTest, TwoImageFilterSumsAnAccumulationRunAsASeriesAndRestoresIt) {
  constexpr unsigned kAccumulations = 4;
  ASSERT_NO_FATAL_FAILURE(SetSeries(1, 2, kAccumulations));
  ASSERT_EQ(call.SetFilterMode(2), STATUS_SUCCESS);
  ASSERT_EQ(SetFilterParameters(3, 2.25f, 5, 1.5f, 10, 200), STATUS_SUCCESS);
  // One image a transfer, so that the first two arrive on their own.
  ASSERT_EQ(call.SetDMAParameters(1, 0.0f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  // Run as a series: the images arrive one by one and are counted as the
  // accumulation's.
  const usbsim_frame_layout l = Layout(kAccumulations);
  Send(Layout(2));
  ASSERT_TRUE(Holds(2));
  kelvo32 acc = -1, series = -1;
  EXPECT_EQ(call.GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 2);
  EXPECT_EQ(series, 0);
  Send(Layout(kAccumulations - 2, 3));
  ASSERT_TRUE(Holds(kAccumulations));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  kelvo32 first = 0, last = 0;
  EXPECT_EQ(call.GetNumberAvailableImages(&first, &last), STATUS_SUCCESS);
  EXPECT_EQ(last - first + 1, static_cast<int>(kAccumulations)) << "held as a series of single images";

  std::vector<int32_t> frames = Frames(l, kAccumulations);
  std::vector<int32_t> sum(kAccumulations * kPixels, -1);
  EXPECT_EQ(call.GetAcquiredData(sum.data(), kAccumulations * kPixels), STATUS_PARAM2_INVALID)
      << "one image is delivered";
  ASSERT_EQ(call.GetAcquiredData(sum.data(), kPixels), STATUS_SUCCESS);
  // The filter's own sum over the frames, as its rule in Python gives it.
  const std::string sent = CountsFile(frames, "frames.i32");
  const std::string delivered =
      CountsFile(std::vector<int32_t>(sum.begin(), sum.begin() + kPixels), "delivered.i32");
  EXPECT_EQ(Peer(TWO_IMAGE_FILTER, sent + " " + delivered + " " + std::to_string(kAccumulations) + " " +
                                       std::to_string(kPixels) + " sum"),
            0);
  EXPECT_EQ(sum[kPixels], -1);

  // Retrieved again, the restored accumulation stays as it is: one image a
  // retrieval, and a save records an accumulation of kAccumulations.
  std::vector<int32_t> again(kAccumulations * kPixels);
  EXPECT_EQ(call.GetAcquiredData(again.data(), kAccumulations * kPixels), STATUS_PARAM2_INVALID);
  EXPECT_EQ(call.GetAcquiredData(again.data(), kPixels), STATUS_SUCCESS);
  again.resize(kPixels);
  std::string fits = File("restored.fits");
  ASSERT_EQ(call.SaveAsFITS(&fits[0], 4), STATUS_SUCCESS) << Log();
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "fits " + fits + " " + CountsFile(again, "again.i32") + " " +
                                         std::to_string(kRows) + "," + std::to_string(kColumns) +
                                         " 4 ACQMODE=Accumulate NUMACC=" + std::to_string(kAccumulations)),
            0);
}

TEST_F(AcquisitionRunTest, AnAcquiredSeriesSavedAsFitsEdfTiffAndKmfEqualsTheRetrievedImages) {
  const auto path = [&](const char* name) { return File(name); };
  // Before any acquisition every read fails: FITS and EDF answer the read's
  // code, TIFF 20010, and no file is left.
  std::vector<int32_t> nothing(kSeries * kPixels);
  const unsigned int read = call.GetAcquiredData(nothing.data(), kSeries * kPixels);
  ASSERT_NE(read, STATUS_SUCCESS);
  std::string none[] = {path("none.fits"), path("none.edf"), path("none.tif")};
  char noPalette[] = "";
  EXPECT_EQ(call.SaveAsFITS(&none[0][0], 4), read);
  EXPECT_EQ(call.SaveAsEDF(&none[1][0], 0), read);
  EXPECT_EQ(call.SaveAsTiffEx(&none[2][0], noPalette, 0, 1, 1), STATUS_MEMORY_OR_FILE_ERROR);
  EXPECT_FALSE(KelvoTest::FileExists(none[0]) || KelvoTest::FileExists(none[1]) || KelvoTest::FileExists(none[2]));

  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  const usbsim_frame_layout l = Layout(kSeries);
  Send(l);
  ASSERT_TRUE(Holds(kSeries));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<int32_t> images(kSeries * kPixels);
  ASSERT_EQ(call.GetAcquiredData(images.data(), kSeries * kPixels), STATUS_SUCCESS);
  for (unsigned f = 0; f < kSeries; ++f)
    for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(images[f * kPixels + i], Pixel(l, f + 1, i));
  const std::string counts = CountsFile(images);

  std::string run[] = {path("run.fits"), path("run.edf"), path("run.tif"), path("run.kmf")};
  ASSERT_EQ(call.SaveAsFITS(&run[0][0], 4), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.SaveAsEDF(&run[1][0], 0), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.SaveAsTiffEx(&run[2][0], noPalette, 0, 1, 1), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.SaveAsKmf(&run[3][0]), STATUS_SUCCESS) << Log();

  const std::string shape = std::to_string(kSeries) + "," + std::to_string(kRows) + "," + std::to_string(kColumns);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "fits " + run[0] + " " + counts + " " + shape + " 4 NUMKIN=" +
                                         std::to_string(kSeries)),
            0);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "edf " + run[1] + " " + counts + " " + shape), 0);
  EXPECT_EQ(Peer(FORMAT_SAVES_CHECK, "tiff " + run[2] + " " + counts + " " + shape + " 16"), 0);

  TKmfReaderLibrary reader;
  ASSERT_TRUE(reader.Loaded()) << KTKMFIO_LIBRARY;
  ASSERT_EQ(reader.ReadFromFile(run[3].c_str()), KTKMF_SUCCESS);
  std::vector<float> kmf(images.size());
  ASSERT_EQ(reader.GetAllFrames(KTKMF_Signal, kmf.data(), static_cast<unsigned int>(kmf.size())), KTKMF_SUCCESS);
  reader.CloseFile();
  for (std::size_t i = 0; i < images.size(); ++i) ASSERT_EQ(kmf[i], static_cast<float>(images[i])) << i;
}

}  // namespace
