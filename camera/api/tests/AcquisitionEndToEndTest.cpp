// Run control and retrieval end to end through libkelvo.so on a camera
// brought up with Initialize: every image each retrieval call delivers is
// compared with the simulator's frame pattern.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "LoadedAcquisitionFixture.h"

namespace {

// The camera sends four frames a transfer: the series ends with a short
// transfer.
constexpr unsigned kSeries = 10, kPerTransfer = 4;

class AcquisitionEndToEndTest : public LoadedAcquisitionTest {};

bool gChildSkipsLeakCheck = false;

}  // namespace

// Asked by the leak checker of a sanitized build as the process ends.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return gChildSkipsLeakCheck ? 1 : 0; }

namespace {

TEST_F(AcquisitionEndToEndTest, AKineticSeriesIsDeliveredFrameByFrameByEveryRetrievalCall) {
  BringUp();
  SetSeries(kSeries);
  ASSERT_EQ(call.SetDMAParameters(kPerTransfer, 100.0f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  int status = 0;
  EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_ACQUIRING);

  // The first transfer: the oldest images come in turn, then none.
  layout = Layout(kPerTransfer);
  ASSERT_EQ(layout.frames_per_transfer, kPerTransfer);
  Send(layout);
  EXPECT_EQ(call.WaitForAcquisition(), STATUS_SUCCESS);
  ASSERT_TRUE(Holds(kPerTransfer));
  EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_ACQUIRING);
  std::vector<int32_t> one(kPixels, -1);
  for (unsigned f = 1; f <= kPerTransfer; ++f) {
    ASSERT_EQ(call.GetOldestImage(one.data(), kPixels), STATUS_SUCCESS) << f;
    EXPECT_EQ(one, Frames(layout, 1, f)) << f;
  }
  EXPECT_EQ(call.GetOldestImage(one.data(), kPixels), STATUS_NO_DATA_AVAILABLE);
  // The series so far: the images held fill their blocks, the rest stay;
  // the 16-bit twin copies the whole series and answers that it is not
  // complete yet.
  std::vector<int32_t> soFar(kSeries * kPixels, -1);
  ASSERT_EQ(call.GetNewData(soFar.data(), kSeries * kPixels), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int32_t>(soFar.begin(), soFar.begin() + kPerTransfer * kPixels), Frames(layout, kPerTransfer));
  EXPECT_EQ(soFar[kPerTransfer * kPixels], -1);
  std::vector<WORD> soFar16(kSeries * kPixels, 0xFFFF);
  EXPECT_EQ(call.GetNewData16(soFar16.data(), kSeries * kPixels), STATUS_NO_DATA_AVAILABLE);
  for (unsigned i = 0; i < kPerTransfer * kPixels; ++i)
    ASSERT_EQ(soFar16[i], static_cast<WORD>(soFar[i])) << i;
  EXPECT_EQ(soFar16[kPerTransfer * kPixels], 0xFFFF) << "an image not acquired yet is not copied";

  // The rest of the series ends the acquisition.
  usbsim_frame_layout rest = layout;
  rest.first_frame = kPerTransfer + 1;
  rest.frames = kSeries - kPerTransfer;
  Send(rest);
  ASSERT_TRUE(Holds(kSeries));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  const std::vector<int32_t> expected = Frames(rest, kSeries);

  std::vector<int32_t> all(kSeries * kPixels, -1);
  EXPECT_EQ(call.GetAcquiredData(all.data(), kSeries * kPixels - 1), STATUS_PARAM2_INVALID);
  EXPECT_EQ(all[0], -1) << "a size one value short reads nothing";
  ASSERT_EQ(call.GetAcquiredData(all.data(), kSeries * kPixels), STATUS_SUCCESS);
  EXPECT_EQ(all, expected);
  std::vector<WORD> all16(kSeries * kPixels);
  ASSERT_EQ(call.GetAcquiredData16(all16.data(), kSeries * kPixels), STATUS_SUCCESS);
  for (std::size_t i = 0; i < all16.size(); ++i) ASSERT_EQ(all16[i], static_cast<WORD>(expected[i])) << i;

  kelvo32 first = 0, last = 0;
  EXPECT_EQ(call.GetNumberAvailableImages(&first, &last), STATUS_SUCCESS);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, static_cast<kelvo32>(kSeries));

  // The oldest image not yet read follows the last one read while
  // acquiring.
  std::vector<WORD> one16(kPixels);
  ASSERT_EQ(call.GetOldestImage16(one16.data(), kPixels), STATUS_SUCCESS);
  EXPECT_EQ(one16[0], static_cast<WORD>(kPerTransfer + 1));
  for (unsigned i = 0; i < kPixels; ++i) ASSERT_EQ(one16[i], static_cast<WORD>(Pixel(rest, kPerTransfer + 1, i)));

  // A range: the images asked for, in order; the block past them untouched.
  std::vector<int32_t> range(6 * kPixels, -1);
  kelvo32 validFirst = 0, validLast = 0;
  ASSERT_EQ(call.GetImages(3, 7, range.data(), 5 * kPixels, &validFirst, &validLast), STATUS_SUCCESS);
  EXPECT_EQ(validFirst, 3);
  EXPECT_EQ(validLast, 7);
  EXPECT_EQ(std::vector<int32_t>(range.begin(), range.begin() + 5 * kPixels), Frames(rest, 5, 3));
  EXPECT_EQ(range[5 * kPixels], -1);
  std::vector<WORD> range16(5 * kPixels);
  ASSERT_EQ(call.GetImages16(6, 10, range16.data(), 5 * kPixels, &validFirst, &validLast), STATUS_SUCCESS);
  const std::vector<int32_t> six = Frames(rest, 5, 6);
  for (std::size_t i = 0; i < range16.size(); ++i) ASSERT_EQ(range16[i], static_cast<WORD>(six[i])) << i;

  // The newest image, which records nothing; the images a range delivered
  // count as retrieved.
  ASSERT_EQ(call.GetMostRecentImage(one.data(), kPixels), STATUS_SUCCESS);
  EXPECT_EQ(one, Frames(rest, 1, kSeries));
  EXPECT_EQ(call.GetOldestImage16(one16.data(), kPixels), STATUS_NO_DATA_AVAILABLE);
}

// A kinetic series of accumulations, its transfers paced at the cycle the
// timing call answers: each image the series delivers is the sum of its
// accumulations, and the progress counts both.
// A process forked with the camera up shares the parent's memory but none of
// its threads, events or device: it saves what was acquired, but its
// ShutDown and its exit leave the parent's camera alone. An alarm ends a
// child that waits for what only the parent has.
TEST_F(AcquisitionEndToEndTest, ForkedChildSavesButLeavesTheParentsCameraAlone) {
  BringUp();
  SetSeries(2);
  Acquire(2);
  const std::string fits = File("forked.fits");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the child leaves allocated is the parent's: no leak of its own.
    gChildSkipsLeakCheck = true;
    alarm(30);
    std::string path = fits;
    if (call.SaveAsFITS(&path[0], 0) != STATUS_SUCCESS) _exit(1);
    if (kelvo.ShutDown() != STATUS_NOT_INITIALISED) _exit(2);
    alarm(30);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "1: save failed, 2: ShutDown not refused; " + std::to_string(WEXITSTATUS(status)));
  EXPECT_GT(KelvoTest::ReadFile(fits).size(), 2880u) << "the child saved the series";

  // The parent's camera is as it was: it shuts down in full and at once.
  const std::size_t before = camera->Records().size();
  EXPECT_EQ(kelvo.ShutDown(), STATUS_SUCCESS) << Log();
  up = false;
  const std::vector<usbsim_record> records = camera->Records();
  EXPECT_TRUE(std::any_of(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(),
                          [](const usbsim_record& r) { return r.op == USBSIM_OP_CLOSE; }))
      << "the parent closed its device";
}

TEST_F(AcquisitionEndToEndTest, AKineticSeriesOfAccumulationsIsPacedAndSummed) {
  constexpr unsigned kKinetics = 3, kAccumulations = 2;
  BringUp();
  SetSeries(kKinetics, 3, kAccumulations);
  ASSERT_EQ(call.SetAccumulationCycleTime(0.1f), STATUS_SUCCESS);
  ASSERT_EQ(call.SetKineticCycleTime(0.5f), STATUS_SUCCESS);
  ASSERT_EQ(call.SetDMAParameters(1, 100.0f), STATUS_SUCCESS);
  float exposure = 0, accumulate = 0, kinetic = 0;
  ASSERT_EQ(call.GetAcquisitionTimings(&exposure, &accumulate, &kinetic), STATUS_SUCCESS);
  EXPECT_GT(exposure, 0.0f);
  EXPECT_GE(accumulate, exposure);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  kelvo32 acc = -1, series = -1;
  EXPECT_EQ(call.GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(series, 0);
  camera->Sim().set_frame_pace(camera->Device(), accumulate * 1000.0);
  layout = Layout(kKinetics * kAccumulations);
  usbsim_frame_layout part = layout;
  part.frames = 3;
  camera->Sim().queue_frames(camera->Device(), &part);
  // Three transfers: the first image and one accumulation of the second.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (call.GetAcquisitionProgress(&acc, &series) == STATUS_SUCCESS && acc + series * kAccumulations < 3 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(acc, 1);
  EXPECT_EQ(series, 1);
  part.first_frame = 4;
  camera->Sim().queue_frames(camera->Device(), &part);
  ASSERT_TRUE(Holds(kKinetics));
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  EXPECT_EQ(call.GetAcquisitionProgress(&acc, &series), STATUS_SUCCESS);
  EXPECT_EQ(acc, 0);
  EXPECT_EQ(series, 0);

  std::vector<int32_t> all(kKinetics * kPixels);
  ASSERT_EQ(call.GetAcquiredData(all.data(), kKinetics * kPixels), STATUS_SUCCESS);
  const std::vector<int32_t> frames = Frames(layout, kKinetics * kAccumulations);
  std::vector<int32_t> sums(kKinetics * kPixels, 0);
  for (unsigned k = 0; k < kKinetics; ++k)
    for (unsigned a = 0; a < kAccumulations; ++a)
      for (unsigned i = 0; i < kPixels; ++i) sums[k * kPixels + i] += frames[(k * kAccumulations + a) * kPixels + i];
  EXPECT_EQ(all, sums);
  // The run kept the timings it was set up with.
  float after[3] = {};
  ASSERT_EQ(call.GetAcquisitionTimings(&after[0], &after[1], &after[2]), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<float>(after, after + 3), (std::vector<float>{exposure, accumulate, kinetic}));
}

// The two-image filter on a real series with a cosmic-ray spike in one
// frame: an accumulation, run as a series and summed, and a kinetic series
// repaired in place, both equal to the filter written from its rule in
// Python, the spike gone.
struct TFilteredRun {
  const char* what;
  int mode;
  unsigned images;  // the camera's frames
  unsigned delivered;
};

class TwoImageFilterEndToEndTest : public LoadedAcquisitionTest, public ::testing::WithParamInterface<TFilteredRun> {};

TEST_P(TwoImageFilterEndToEndTest, TheDeliveredImagesAreThoseOfTheFiltersRule) {
  const TFilteredRun& r = GetParam();
  BringUp();
  SetSeries(r.images, r.mode, r.mode == 2 ? r.images : 1);
  ASSERT_EQ(call.SetFilterMode(2), STATUS_SUCCESS);
  constexpr unsigned kSpikeFrame = 2, kSpikePixel = 40, kSpike = 60000;
  ASSERT_EQ(camera->Sim().set_frame_spike(camera->Device(), kSpikeFrame, kSpikePixel, kSpike), 0);
  Acquire(r.images);
  std::vector<int32_t> sent = Frames(layout, r.images);
  sent[(kSpikeFrame - 1) * kPixels + kSpikePixel] = kSpike;
  std::vector<int32_t> delivered(r.images * kPixels, -1);
  if (r.delivered != r.images)
    EXPECT_EQ(call.GetAcquiredData(delivered.data(), r.images * kPixels), STATUS_PARAM2_INVALID);
  ASSERT_EQ(call.GetAcquiredData(delivered.data(), r.delivered * kPixels), STATUS_SUCCESS);
  delivered.resize(r.delivered * kPixels);
  const std::string frames = CountsFile(sent, "frames.i32");
  const std::string result = CountsFile(delivered, "delivered.i32");
  EXPECT_EQ(Peer(TWO_IMAGE_FILTER, frames + " " + result + " " + std::to_string(r.images) + " " +
                                       std::to_string(kPixels) + (r.delivered == 1 ? " sum" : " each")),
            0);
  int64_t spiked = 0;
  for (unsigned f = 0; f < r.images; ++f) spiked += sent[f * kPixels + kSpikePixel];
  if (r.delivered == 1)
    EXPECT_LT(delivered[kSpikePixel], spiked - kSpike / 2);
  else
    EXPECT_LT(delivered[(kSpikeFrame - 1) * kPixels + kSpikePixel], static_cast<int32_t>(kSpike / 2));
  // The set-up stays as the caller made it: a second retrieval delivers as
  // many images again (the accumulation is not run as a series twice), and
  // a kinetic series the same repaired images.
  std::vector<int32_t> again(r.delivered * kPixels);
  ASSERT_EQ(call.GetAcquiredData(again.data(), r.delivered * kPixels), STATUS_SUCCESS);
  if (r.mode == 3) EXPECT_EQ(again, delivered);
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoImageFilterEndToEndTest,
                         ::testing::Values(TFilteredRun{"accumulation", 2, 4, 1}, TFilteredRun{"kinetics", 3, 4, 4}),
                         [](const ::testing::TestParamInfo<TFilteredRun>& info) { return std::string(info.param.what); });

// A set-up call and the values it is refused while acquiring.
struct TSetUp {
  const char* what;
  std::function<unsigned int(TAcquisitionCalls&)> set;
};

TEST_F(AcquisitionEndToEndTest, SetUpCallsAreRefusedWhileAcquiringAndTheSettingsStay) {
  BringUp();
  SetSeries(kSeries);
  ASSERT_EQ(call.SetKineticCycleTime(0.5f), STATUS_SUCCESS);
  float before[3] = {};
  ASSERT_EQ(call.GetAcquisitionTimings(&before[0], &before[1], &before[2]), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
  std::string stem = File("spool");
  const TSetUp setUps[] = {
      {"SetAcquisitionMode", [](TAcquisitionCalls& c) { return c.SetAcquisitionMode(1); }},
      {"SetFrameTransferMode", [](TAcquisitionCalls& c) { return c.SetFrameTransferMode(1); }},
      {"SetOverlapMode", [](TAcquisitionCalls& c) { return c.SetOverlapMode(1); }},
      {"SetAcquisitionType", [](TAcquisitionCalls& c) { return c.SetAcquisitionType(1); }},
      {"SetExposureTime", [](TAcquisitionCalls& c) { return c.SetExposureTime(0.25f); }},
      {"SetNumberAccumulations", [](TAcquisitionCalls& c) { return c.SetNumberAccumulations(2); }},
      {"SetAccumulationCycleTime", [](TAcquisitionCalls& c) { return c.SetAccumulationCycleTime(0.3f); }},
      {"SetNumberKinetics", [](TAcquisitionCalls& c) { return c.SetNumberKinetics(3); }},
      {"SetKineticCycleTime", [](TAcquisitionCalls& c) { return c.SetKineticCycleTime(2.0f); }},
      {"SetNumberPrescans", [](TAcquisitionCalls& c) { return c.SetNumberPrescans(1); }},
      {"PrepareAcquisition", [](TAcquisitionCalls& c) { return c.PrepareAcquisition(); }},
      {"StartAcquisition", [](TAcquisitionCalls& c) { return c.StartAcquisition(); }},
      {"SetSpool", [&](TAcquisitionCalls& c) { return c.SetSpool(1, 7, &stem[0], 0); }},
  };
  for (const TSetUp& s : setUps) EXPECT_EQ(s.set(call), STATUS_ACQUIRING) << s.what;
  int status = 0;
  EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_ACQUIRING);
  // The timing answers go on while acquiring, with the times of the run.
  float during[3] = {};
  EXPECT_EQ(call.GetAcquisitionTimings(&during[0], &during[1], &during[2]), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<float>(during, during + 3), std::vector<float>(before, before + 3));

  ASSERT_EQ(call.AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_IDLE);
  EXPECT_EQ(call.AbortAcquisition(), STATUS_IDLE);
  float after[3] = {};
  ASSERT_EQ(call.GetAcquisitionTimings(&after[0], &after[1], &after[2]), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<float>(after, after + 3), std::vector<float>(before, before + 3));
  EXPECT_EQ(call.SetExposureTime(0.25f), STATUS_SUCCESS);
  EXPECT_EQ(call.SetNumberKinetics(3), STATUS_SUCCESS);
}

}  // namespace
