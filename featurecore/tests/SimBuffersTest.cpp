// Frames of the simulated camera reach the application through the core's
// buffer calls, with the camera's producer thread filling them at its full
// rate: every frame made is either received, in order, or counted as
// dropped for want of a queued buffer.
#include "DeviceLibraryProbe.h"
#include "ktcoreapi.h"
#include "simulator/SimFrameSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class SimulatedFrames : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
    ASSERT_EQ(KT_SUCCESS, KT_OpenDevice(L"library:halvik,index:0", &handle));
  }
  void TearDown() override {
    KT_Close(handle);
    EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  }
  int handle = KT_NO_HANDLE;
};

TEST_P(SimulatedFrames, EveryFrameIsReceivedInOrderOrCountedAsDropped) {
  DeviceLibraryProbe halvik("halvik");
  ASSERT_EQ(1, halvik.SetHandlesWait(0, GetParam()));
  const int64_t frames = 300;
  ASSERT_EQ(KT_SUCCESS, KT_SetInt(handle, L"AOIWidth", 16));
  ASSERT_EQ(KT_SUCCESS, KT_SetInt(handle, L"AOIHeight", 8));
  ASSERT_EQ(KT_SUCCESS, KT_SetInt(handle, L"FrameCount", frames));
  ASSERT_EQ(KT_SUCCESS, KT_SetFloat(handle, L"FrameRate", 1000.0));
  ASSERT_EQ(KT_SUCCESS, KT_SetEnumString(handle, L"CycleMode", L"Fixed"));
  int64_t imageSize = 0;
  ASSERT_EQ(KT_SUCCESS, KT_GetInt(handle, L"ImageSizeBytes", &imageSize));
  ASSERT_EQ(256, imageSize);

  std::vector<std::vector<unsigned char>> buffers(8, std::vector<unsigned char>(256));
  for (auto& buffer : buffers) {
    ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, buffer.data(), static_cast<int>(buffer.size())));
  }
  ASSERT_EQ(KT_SUCCESS, KT_Command(handle, L"AcquisitionStart"));

  int64_t received = 0;
  int64_t lastFrame = -1;
  while (true) {
    unsigned char* buffer = nullptr;
    int size = 0;
    // Once the last frame is out, nothing more comes.
    int result = KT_WaitBuffer(handle, &buffer, &size, 500);
    if (result == KT_ERR_TIMED_OUT) break;
    ASSERT_EQ(KT_SUCCESS, result);
    ASSERT_EQ(256, size);
    uint16_t first = 0;
    std::memcpy(&first, buffer, sizeof first);
    // Frames are numbered by their first pixel (7 per frame).
    int64_t frame = -1;
    for (int64_t candidate = lastFrame + 1; candidate < frames; ++candidate) {
      if (KtSim::FrameSource::PixelValue(candidate, 0) == first) {
        frame = candidate;
        break;
      }
    }
    ASSERT_GT(frame, lastFrame);
    lastFrame = frame;
    ++received;
    ASSERT_EQ(KT_SUCCESS, KT_QueueBuffer(handle, buffer, size));
  }
  const int dropped = halvik.FramesDropped(0);
  EXPECT_EQ(frames, received + dropped) << received << " received, " << dropped << " dropped";
  EXPECT_GT(received, 0);
  EXPECT_EQ(KT_SUCCESS, KT_Flush(handle));
}

INSTANTIATE_TEST_SUITE_P(WhoWaits, SimulatedFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SourceWaits" : "CoreWaits";
                         });

// Buffer calls on other threads race a finalise refused for the open device,
// the device's close and the finalise that then unloads its library: each
// call runs on the device or finds no handle, and once the close has
// returned no call finds the handle.
TEST(SimulatedCameraLifetime, BufferCallsRacingCloseAndFinaliseFindTheDeviceOrNoHandle) {
  ASSERT_EQ(KT_SUCCESS, KT_InitialiseLibrary());
  int handle = KT_NO_HANDLE;
  ASSERT_EQ(KT_SUCCESS, KT_OpenDevice(L"library:halvik,index:0", &handle));
  DeviceLibraryProbe halvik("halvik");
  // The core's own wait, which a finalise has to end.
  ASSERT_EQ(1, halvik.SetHandlesWait(0, false));
  std::atomic<bool> closed{false};
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::atomic<int> unexpected{0};
  std::atomic<int> foundAfterClose{0};
  std::atomic<int> triedAfterClose{0};
  // No acquisition runs: the source keeps the buffer queued until a flush or
  // its end, and writes nothing into it.
  unsigned char memory[8] = {};
  std::vector<std::thread> callers;
  for (int n = 0; n < 3; ++n) {
    callers.emplace_back([&] {
      unsigned char* buffer = nullptr;
      int size = 0;
      while (!stop) {
        const bool afterClose = closed;
        const int queued = KT_QueueBuffer(handle, memory, sizeof memory);
        const int waited = KT_WaitBuffer(handle, &buffer, &size, 0);
        const int flushed = KT_Flush(handle);
        if (queued == KT_SUCCESS) ++found;
        if (afterClose) {
          foundAfterClose += queued != KT_ERR_INVALID_HANDLE || waited != KT_ERR_INVALID_HANDLE ||
                             flushed != KT_ERR_INVALID_HANDLE;
          ++triedAfterClose;
        } else if ((queued != KT_SUCCESS && queued != KT_ERR_INVALID_HANDLE) ||
                   (waited != KT_ERR_TIMED_OUT && waited != KT_ERR_NO_DATA &&
                    waited != KT_ERR_INVALID_HANDLE) ||
                   (flushed != KT_SUCCESS && flushed != KT_ERR_INVALID_HANDLE)) {
          ++unexpected;
        }
      }
    });
  }
  while (found == 0 && unexpected == 0) std::this_thread::yield();
  EXPECT_EQ(KT_ERR_DEVICES_STILL_OPEN, KT_FinaliseLibrary());
  const int before = found;
  while (found == before && unexpected == 0) std::this_thread::yield();
  EXPECT_EQ(KT_SUCCESS, KT_Close(handle));
  closed = true;
  EXPECT_EQ(KT_SUCCESS, KT_FinaliseLibrary());
  while (triedAfterClose < 3) std::this_thread::yield();
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(0, unexpected);
  EXPECT_EQ(0, foundAfterClose);
  EXPECT_GT(found, 0);
}

}  // namespace
