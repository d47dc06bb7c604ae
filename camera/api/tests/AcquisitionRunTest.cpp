// Acquisitions end to end on a slot brought up over a simulated USB camera
// with its transport's threads: a kinetic series is started, waited for,
// polled and retrieved, and the images equal the simulator's frames.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AcquisitionSlotFixture.h"
#include "CallFrame.h"
#include "CosmicRayFilter.h"
#include "KelvoTestFiles.h"
#include "KmfReaderLibrary.h"
#include "SaveCalls.h"
#include "SaveFormatCalls.h"
#include "ServedAcquisition.h"

namespace {

constexpr unsigned kColumns = 16, kRows = 4, kPixels = kColumns * kRows, kSeries = 10;

class AcquisitionRunTest : public AcquisitionSlotTest {
 protected:
  void SetUp() override {
    AcquisitionSlotTest::SetUp();
    camera = &PlugUsb(kFalcorUltra);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    AcqData& acq = Acq();
    acq.readout_mode = 4;
    acq.FullImageHStart = 1;
    acq.FullImageHEnd = kColumns;
    acq.FullImageVStart = 1;
    acq.FullImageVEnd = kRows;
    // The readout follows the image, not the whole sensor.
    acq.FullResolution = 0;
    acq.mode = 3;
    acq.number_in_series = kSeries;
    gNeedsUpload[0] = 1;
  }
  // Frames as the camera sends them: as many a transfer as the controller
  // sized its transfers for.
  usbsim_frame_layout Layout(unsigned frames, unsigned first = 1) const {
    usbsim_frame_layout l{};
    l.width = kColumns;
    l.height = kRows;
    l.bytes_per_pixel = 2;
    l.hbin = l.vbin = 1;
    l.left = l.bottom = 1;
    l.first_frame = first;
    l.frames = frames;
    l.frames_per_transfer = std::max(1u, Controller().GetImagesPerDMACount());
    l.msb_first = 0;
    // The bring-up switches the camera's metadata on: each frame carries its
    // packet, whose records of version 3 fill 68 of its 72 bytes.
    l.metadata_bytes = 72;
    l.tick_per_frame = 1000;
    l.metadata_version = 3;
    return l;
  }
  void Send(const usbsim_frame_layout& l) {
    camera->Sim().queue_frames(camera->Device(), &l);
    for (unsigned t = 0; t < (l.frames + l.frames_per_transfer - 1) / l.frames_per_transfer; ++t) camera->Sim().queue_interrupt(camera->Device(), 0x81, 1);
  }
  // Polls, in real time, until the memory holds count images.
  bool Holds(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int total = 0;
    while (GetTotalNumberImagesAcquired(&total) == STATUS_SUCCESS && total < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return total >= count;
  }
  // Polls the status, in real time, until the acquisition has ended.
  int StatusAtTheEnd() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetStatus(&status) == STATUS_SUCCESS && status == STATUS_ACQUIRING && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return status;
  }
  int32_t Pixel(const usbsim_frame_layout& l, unsigned frame, unsigned i) const {
    return static_cast<int32_t>(camera->Sim().frame_pixel(&l, frame, i));
  }

  simcam::TSimulatedUsbCamera* camera = nullptr;
};

TEST_F(AcquisitionRunTest, AKineticSeriesIsAcquiredWaitedForAndRetrieved) {
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(mMicroStatus[0], kSlotAcquiring);
  const usbsim_frame_layout l = Layout(kSeries);
  Send(l);
  EXPECT_EQ(WaitForAcquisition(), STATUS_SUCCESS);
  ASSERT_TRUE(Holds(kSeries));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  EXPECT_EQ(mMicroStatus[0], kSlotIdle);

  std::vector<int32_t> images(kSeries * kPixels, -1);
  EXPECT_EQ(GetAcquiredData(images.data(), kSeries * kPixels - 1), STATUS_PARAM2_INVALID);
  EXPECT_EQ(images[0], -1) << "a size one value short reads nothing";
  ASSERT_EQ(GetAcquiredData(images.data(), kSeries * kPixels), STATUS_SUCCESS);
  for (unsigned f = 0; f < kSeries; ++f)
    for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(images[f * kPixels + i], Pixel(l, f + 1, i)) << f << " " << i;

  // Oldest images in turn, then none new.
  std::vector<int32_t> one(kPixels);
  for (unsigned f = 1; f <= kSeries; ++f) {
    ASSERT_EQ(GetOldestImage(one.data(), kPixels), STATUS_SUCCESS) << f;
    EXPECT_EQ(one[1], Pixel(l, f, 1));
  }
  EXPECT_EQ(GetOldestImage(one.data(), kPixels), STATUS_NO_DATA_AVAILABLE);

  // Ranges: what memory holds is delivered, the rest of the blocks stay.
  std::vector<int32_t> range(5 * kPixels, -1);
  int validFirst = 0, validLast = 0;
  EXPECT_EQ(GetImages(8, 12, range.data(), 5 * kPixels, &validFirst, &validLast), STATUS_NO_DATA_AVAILABLE);
  EXPECT_EQ(validFirst, 8);
  EXPECT_EQ(validLast, 10);
  EXPECT_EQ(range[0], Pixel(l, 8, 0));
  EXPECT_EQ(range[3 * kPixels], -1);
  EXPECT_EQ(GetImages(8, 12, range.data(), 5 * kPixels, nullptr, &validLast), STATUS_PARAM5_INVALID);
  EXPECT_EQ(GetImages(8, 12, range.data(), 5 * kPixels, &validFirst, nullptr), STATUS_PARAM6_INVALID);
  EXPECT_EQ(GetImages(9, 8, range.data(), 0, &validFirst, &validLast), STATUS_PARAM2_INVALID);

  EXPECT_EQ(GetMostRecentImage16(nullptr, kPixels), STATUS_PARAM1_INVALID);
}

TEST_F(AcquisitionRunTest, TwoImageFilterSumsAnAccumulationRunAsASeriesAndRestoresIt) {
  constexpr unsigned kAccumulations = 4;
  Acq().mode = 2;
  Acq().no_of_accumulations = kAccumulations;
  Acq().number_in_series = 1;
  mFilter = {2, 3, 2.25f, 5, 1.5f, 10, 200};
  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mode, 3);
  EXPECT_EQ(Acq().number_in_series, static_cast<int>(kAccumulations));
  const usbsim_frame_layout l = Layout(kAccumulations);
  Send(l);
  ASSERT_TRUE(Holds(kAccumulations));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);

  std::vector<int32_t> frames(kAccumulations * kPixels);
  for (unsigned f = 0; f < kAccumulations; ++f)
    for (unsigned i = 0; i < kPixels; ++i) frames[f * kPixels + i] = Pixel(l, f + 1, i);
  RayRemove2(frames.data(), kPixels, kAccumulations, true);
  std::vector<int32_t> sum(kAccumulations * kPixels, -1);
  EXPECT_EQ(GetAcquiredData(sum.data(), kAccumulations * kPixels), STATUS_PARAM2_INVALID) << "one image is delivered";
  ASSERT_EQ(GetAcquiredData(sum.data(), kPixels), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int32_t>(sum.begin(), sum.begin() + kPixels),
            std::vector<int32_t>(frames.begin(), frames.begin() + kPixels));
  EXPECT_EQ(sum[kPixels], -1);
  EXPECT_EQ(Acq().mode, 2);
  EXPECT_EQ(Acq().no_of_accumulations, static_cast<int>(kAccumulations));
  EXPECT_EQ(Acq().number_in_series, 1);

  // Retrieved again, the restored accumulation stays as it is.
  EXPECT_EQ(GetAcquiredData(sum.data(), kPixels), STATUS_SUCCESS);
  EXPECT_EQ(Acq().no_of_accumulations, static_cast<int>(kAccumulations));
  EXPECT_EQ(TempMode[0], 0);
}

}  // namespace

namespace {

// The saves' sources over the library's own retrieval calls; the header
// queries that wait outside the test's archives are served.
class TRetrievedAcquisition final : public TSaveSources {
 public:
  unsigned int Temperature(float* value) override { return served.Temperature(value); }
  unsigned int MetaDataInfo(SYSTEMTIME* start, float* fromStart, unsigned int index) override {
    return served.MetaDataInfo(start, fromStart, index);
  }
  unsigned int RelativeImageTimes(unsigned int first, unsigned int last, unsigned long long* array,
                                  unsigned int size) override {
    return served.RelativeImageTimes(first, last, array, size);
  }
  unsigned int RawMetaData(unsigned int* word, unsigned long long* ticks, unsigned int frame) override {
    return served.RawMetaData(word, ticks, frame);
  }
  unsigned int PreAmpGain(int index, float* gain) override { return served.PreAmpGain(index, gain); }
  unsigned int Sensitivity(int channel, int speed, int amplifier, int gain, float* sensitivity) override {
    return served.Sensitivity(channel, speed, amplifier, gain, sensitivity);
  }
  unsigned int AcquiredData(int32_t* array, uint32_t size) override { return GetAcquiredData(array, size); }
  unsigned int Images(int32_t first, int32_t last, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    return GetImages(first, last, array, size, validFirst, validLast);
  }
  unsigned int IRIGData(unsigned char* data, unsigned int index) override { return served.IRIGData(data, index); }

  TServedAcquisition served;
};

}  // namespace

TEST_F(AcquisitionRunTest, AnAcquiredSeriesSavedAsFitsEdfTiffAndKmfEqualsTheRetrievedImages) {
  const std::string dir = KelvoTest::UniqueDir("api_run_saves");
  const auto path = [&](const char* name) { return dir + "/" + name; };
  TRetrievedAcquisition sources;
  const auto save = [&](auto body) {
    KELVO_CALL_FRAME(call);
    return body(call);
  };
  // Before any acquisition every read fails: FITS and EDF answer the read's
  // code, TIFF 20010, and no file is left.
  std::vector<int32_t> nothing(kSeries * kPixels);
  const unsigned int read = GetAcquiredData(nothing.data(), kSeries * kPixels);
  ASSERT_NE(read, STATUS_SUCCESS);
  EXPECT_EQ(save([&](TCallFrame& c) { return SaveFitsIn(c, sources, path("none.fits").c_str(), 4); }), read);
  EXPECT_EQ(save([&](TCallFrame& c) { return SaveEdfIn(c, sources, path("none.edf").c_str(), 0); }), read);
  EXPECT_EQ(save([&](TCallFrame& c) { return SaveTiffIn(c, sources, path("none.tif").c_str(), "", 0, 1, 1); }),
            STATUS_MEMORY_OR_FILE_ERROR);
  EXPECT_FALSE(KelvoTest::FileExists(path("none.fits")) || KelvoTest::FileExists(path("none.edf")) ||
               KelvoTest::FileExists(path("none.tif")));

  ASSERT_EQ(StartAcquisition(), STATUS_SUCCESS);
  const usbsim_frame_layout l = Layout(kSeries);
  Send(l);
  ASSERT_TRUE(Holds(kSeries));
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  std::vector<int32_t> images(kSeries * kPixels);
  ASSERT_EQ(GetAcquiredData(images.data(), kSeries * kPixels), STATUS_SUCCESS);
  for (unsigned f = 0; f < kSeries; ++f)
    for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(images[f * kPixels + i], Pixel(l, f + 1, i));
  std::ofstream(path("counts.i32"), std::ios::binary)
      .write(reinterpret_cast<const char*>(images.data()), images.size() * 4);

  ASSERT_EQ(save([&](TCallFrame& c) { return SaveFitsIn(c, sources, path("run.fits").c_str(), 4); }), STATUS_SUCCESS);
  ASSERT_EQ(save([&](TCallFrame& c) { return SaveEdfIn(c, sources, path("run.edf").c_str(), 0); }), STATUS_SUCCESS);
  ASSERT_EQ(save([&](TCallFrame& c) { return SaveTiffIn(c, sources, path("run.tif").c_str(), "", 0, 1, 1); }),
            STATUS_SUCCESS);
  ASSERT_EQ(save([&](TCallFrame& c) { return SaveKmfIn(c, sources, path("run.kmf").c_str(), nullptr); }),
            STATUS_SUCCESS);

  const std::string shape = std::to_string(kSeries) + "," + std::to_string(kRows) + "," + std::to_string(kColumns);
  const auto peer = [&](const std::string& arguments) {
    return std::system((std::string(KELVO_PYTHON) + " " + FORMAT_SAVES_CHECK + " " + arguments).c_str());
  };
  const std::string counts = path("counts.i32");
  EXPECT_EQ(peer("fits " + path("run.fits") + " " + counts + " " + shape + " 4 NUMKIN=" + std::to_string(kSeries)), 0);
  EXPECT_EQ(peer("edf " + path("run.edf") + " " + counts + " " + shape), 0);
  EXPECT_EQ(peer("tiff " + path("run.tif") + " " + counts + " " + shape + " 16"), 0);

  TKmfReaderLibrary reader;
  ASSERT_TRUE(reader.Loaded()) << KTKMFIO_LIBRARY;
  ASSERT_EQ(reader.ReadFromFile(path("run.kmf").c_str()), KTKMF_SUCCESS);
  std::vector<float> kmf(images.size());
  ASSERT_EQ(reader.GetAllFrames(KTKMF_Signal, kmf.data(), static_cast<unsigned int>(kmf.size())), KTKMF_SUCCESS);
  reader.CloseFile();
  for (std::size_t i = 0; i < images.size(); ++i) ASSERT_EQ(kmf[i], static_cast<float>(images[i])) << i;

  std::error_code error;
  std::filesystem::remove_all(dir, error);
}
