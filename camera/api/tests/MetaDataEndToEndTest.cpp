// Per-frame metadata end to end through libkelvo.so: a series acquired on a
// camera brought up with Initialize (which switches metadata on) carries the
// simulator's tick counts, and another thread asks for the time stamps while
// the frames arrive.
#include <atomic>
#include <thread>

#include "LoadedAcquisitionFixture.h"

namespace {

constexpr unsigned kSeries = 5;
// The camera's tick lasts 40 ns: the tick interval its head EEPROM holds.
constexpr unsigned long long kNanosecondsPerTick = 40;

class MetaDataEndToEndTest : public LoadedAcquisitionTest {};

TEST_F(MetaDataEndToEndTest, TimeStampsFollowTheCamerasTicksAlsoWhileTheFramesArrive) {
  BringUp();
  EXPECT_EQ(call.GetMSTimingsEnabled(), 1) << "the bring-up switches metadata on";
  SetSeries(kSeries);
  ASSERT_EQ(call.SetDMAParameters(1, 100.0f), STATUS_SUCCESS);
  ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();

  // A reader on its own thread asks for the stamps of the frames held so
  // far while the transport stores the next ones.
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread reader([&] {
    while (!stop) {
      SYSTEMTIME start{};
      float fromStart = -1;
      unsigned long long first[2] = {};
      if (call.GetMetaDataInfo(&start, &fromStart, 0) == STATUS_SUCCESS && fromStart == 0.0f) ++answered;
      call.GetRelativeImageTimes(1, 2, first, 2);
      std::this_thread::yield();
    }
  });
  layout = Layout(kSeries);
  camera->Sim().set_frame_pace(camera->Device(), 1.0);
  camera->Sim().queue_frames(camera->Device(), &layout);
  const bool held = Holds(kSeries);
  const int status = StatusAtTheEnd();
  // A loaded machine may hold the reader back: it stops once it has read a
  // stamp (or after the time limit).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  stop = true;
  reader.join();
  ASSERT_TRUE(held);
  ASSERT_EQ(status, STATUS_IDLE);
  EXPECT_GT(answered.load(), 0);

  std::vector<unsigned long long> times(kSeries, ~0ull);
  ASSERT_EQ(call.GetRelativeImageTimes(1, kSeries, times.data(), kSeries), STATUS_SUCCESS);
  for (unsigned k = 0; k < kSeries; ++k) EXPECT_EQ(times[k], k * kTicksPerFrame * kNanosecondsPerTick) << k;
  SYSTEMTIME start{};
  float fromStart = -1;
  ASSERT_EQ(call.GetMetaDataInfo(&start, &fromStart, kSeries - 1), STATUS_SUCCESS);
  EXPECT_FLOAT_EQ(fromStart, (kSeries - 1) * kTicksPerFrame * kNanosecondsPerTick * 1e-6f);
  EXPECT_GE(start.wYear, 2020);
  EXPECT_TRUE(start.wMonth >= 1 && start.wMonth <= 12 && start.wMilliseconds <= 999);
  EXPECT_EQ(call.GetMetaDataInfo(&start, &fromStart, kSeries), STATUS_METADATA_ERROR);

  // Refusals by position write nothing.
  struct TRange {
    unsigned first, last, size, code;
  } const refused[] = {{1, 4, 3, STATUS_PARAM4_INVALID}, {0, 0, 1, STATUS_PARAM1_INVALID},
                       {3, 2, 0, STATUS_PARAM2_INVALID}};
  for (const TRange& r : refused) {
    std::vector<unsigned long long> untouched(4, ~0ull);
    EXPECT_EQ(call.GetRelativeImageTimes(r.first, r.last, untouched.data(), r.size), r.code) << r.first;
    EXPECT_EQ(untouched, std::vector<unsigned long long>(4, ~0ull));
  }
  EXPECT_EQ(call.GetRelativeImageTimes(1, 2, nullptr, 2), STATUS_PARAM3_INVALID);

  // Switched off, the camera keeps no stamps to answer.
  ASSERT_EQ(call.SetMetaData(0), STATUS_SUCCESS);
  EXPECT_EQ(call.GetMSTimingsEnabled(), 0);
  EXPECT_EQ(call.GetMetaDataInfo(&start, &fromStart, 0), STATUS_UNAVAILABLE);
}

}  // namespace
