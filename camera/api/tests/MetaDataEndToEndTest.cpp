// Per-frame metadata end to end through libkelvo.so: a series acquired on a
// camera brought up with Initialize (which switches metadata on) carries the
// simulator's tick counts, and another thread asks for the time stamps while
// the frames arrive; the metadata calls' refusals in their order and the
// switch.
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
  // Each frame's count of missed triggers is answered (the camera missed
  // none); a frame beyond the newest has none to answer.
  auto missedTriggers = reinterpret_cast<decltype(&::GetNumberMissedExternalTriggers)>(
      dlvsym(kelvo.handle, "GetNumberMissedExternalTriggers", "KELVO"));
  ASSERT_NE(missedTriggers, nullptr);
  std::vector<WORD> missed(kSeries, 9);
  EXPECT_EQ(missedTriggers(1, kSeries, missed.data(), kSeries), STATUS_SUCCESS);
  EXPECT_EQ(missed, std::vector<WORD>(kSeries, 0));
  EXPECT_EQ(missedTriggers(kSeries + 1, kSeries + 1, missed.data(), 1), STATUS_METADATA_ERROR);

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

// The metadata calls' refusals in order and the switch, through the library
// as it is loaded.
class MetaDataCallsTest : public LoadedAcquisitionTest {};

TEST_F(MetaDataCallsTest, NeverInitialisedSlotAnswersTheSwitchOffAndRefusesTheQueries) {
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  ASSERT_TRUE(call.Resolve(kelvo.handle));
  EXPECT_EQ(call.GetMSTimingsEnabled(), 0);
  SYSTEMTIME start{};
  float fromStart = 0.0f;
  unsigned long long times[1] = {};
  EXPECT_EQ(call.GetMetaDataInfo(&start, &fromStart, 0), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.GetRelativeImageTimes(1, 1, times, 1), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.SetMetaData(1), STATUS_NOT_INITIALISED);
}

TEST_F(MetaDataCallsTest, RefusalsByPositionWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  struct Case {
    unsigned int first, last;
    bool array;
    unsigned int size, expected;
  } const cases[] = {
      {0, 0, true, 1, STATUS_PARAM1_INVALID},  {3, 2, true, 0, STATUS_PARAM2_INVALID},
      {1, 1, false, 1, STATUS_PARAM3_INVALID}, {1, 4, true, 3, STATUS_PARAM4_INVALID},
      {1, 4, true, 5, STATUS_PARAM4_INVALID},
  };
  for (const Case& c : cases) {
    unsigned long long times[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(call.GetRelativeImageTimes(c.first, c.last, c.array ? times : nullptr, c.size), c.expected)
        << c.first << ".." << c.last << " size " << c.size;
    for (unsigned long long t : times) EXPECT_EQ(t, 7u);
  }
  SYSTEMTIME start{};
  float fromStart = 0.0f;
  EXPECT_EQ(call.GetMetaDataInfo(nullptr, &fromStart, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.GetMetaDataInfo(&start, nullptr, 0), STATUS_PARAM2_INVALID);
  EXPECT_EQ(call.SetMetaData(2), STATUS_PARAM1_INVALID);
  EXPECT_EQ(call.SetMetaData(-1), STATUS_PARAM1_INVALID);
}

TEST_F(MetaDataCallsTest, TheSwitchIsTheControllers) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  EXPECT_EQ(call.SetMetaData(1), STATUS_SUCCESS);
  EXPECT_EQ(call.GetMSTimingsEnabled(), 1);
  EXPECT_EQ(call.SetMetaData(0), STATUS_SUCCESS);
  EXPECT_EQ(call.GetMSTimingsEnabled(), 0);
}

}  // namespace
