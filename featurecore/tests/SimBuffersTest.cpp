// Frames of the simulated camera reach the application through the core's
// buffer calls, with the camera's producer thread filling them at its full
// rate: every frame made is either received, in order, or counted as
// dropped for want of a queued buffer.
#include "DeviceLibraryProbe.h"
#include "ktcoreapi.h"
#include "simulator/SimFrameSource.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
