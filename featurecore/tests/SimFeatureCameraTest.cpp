// The simulated camera that the buffer calls will be tested against: its
// features behave as the object model expects and it fills queued buffers.
#include "simulator/SimFeatureCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so a test starts with its own newly opened camera
// and inherits no queued buffers, counters or feature values from the one before.
class SimFeatureCamera : public ::testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so the tests may rely on an open
  // camera.
  void SetUp() override {
    ASSERT_EQ(0, camera.Open());
    camera.GetIntegerFeature(L"AOIWidth")->CheckAndSet(16);
    camera.GetIntegerFeature(L"AOIHeight")->CheckAndSet(4);
    camera.GetFloatFeature(L"FrameRate")->CheckAndSet(1000.0);
  }
  // Starts from 0 so that the result is defined even if the read leaves size untouched; the
  // comparison with 128 then fails plainly.
  int64_t ImageSize() {
    int64_t size = 0;
    camera.GetIntegerFeature(L"ImageSizeBytes")->CheckAndGet(size);
    return size;
  }
  KtSim::FeatureCamera camera{L"SIM-1"};
};

TEST_F(SimFeatureCamera, FillsQueuedBuffersInOrderWithNumberedFrames) {
  // 16 x 4 = 64 pixels of two bytes each make 128 bytes. The buffer sizes and the 64-pixel loop
  // below depend on this.
  ASSERT_EQ(128, ImageSize());
  // Atomic because the listener may run on another thread than the test.
  std::atomic<int> ready{0};
  camera.Frames().SetReadyListener([&ready]() { ++ready; });
  camera.GetIntegerFeature(L"FrameCount")->CheckAndSet(5);
  // The camera is handed pointers into these vectors, so they must not be resized or destroyed
  // while queued.
  std::vector<std::vector<unsigned char>> buffers(5, std::vector<unsigned char>(128));
  for (auto& buffer : buffers) {
    ASSERT_EQ(KtSim::FrameSource::OK, camera.Frames().QueueBuffer(buffer.data(), 128));
  }
  ASSERT_EQ(0, camera.GetCommandFeature(L"AcquisitionStart")->CheckAndExecute());
  for (int frame = 0; frame < 5; ++frame) {
    unsigned char* filled = nullptr;
    int size = 0;
    ASSERT_EQ(KtSim::FrameSource::OK, camera.Frames().WaitBuffer(&filled, &size, 5000));
    // Comparing addresses, not only contents, shows that the queued memory itself comes back,
    // first in, first out.
    ASSERT_EQ(buffers[frame].data(), filled);
    EXPECT_EQ(128, size);
    const auto* pixels = reinterpret_cast<const uint16_t*>(filled);
    for (int i = 0; i < 64; ++i) {
      // The expected value takes the frame number as well as the pixel index, so a frame delivered
      // twice or out of turn can be told apart.
      ASSERT_EQ(KtSim::FrameSource::PixelValue(frame, i), pixels[i]) << frame << " " << i;
    }
  }
  unsigned char* none = nullptr;
  int size = 0;
  // FrameCount was 5 and all five frames are collected, so a sixth wait has nothing to return.
  EXPECT_EQ(KtSim::FrameSource::TIMED_OUT, camera.Frames().WaitBuffer(&none, &size, 20));
  EXPECT_EQ(5, ready.load());
  EXPECT_EQ(0, camera.Frames().FramesDropped());
}

TEST_F(SimFeatureCamera, RefusesBadBuffersAndDropsFramesWithoutOne) {
  std::vector<unsigned char> buffer(128);
  EXPECT_EQ(KtSim::FrameSource::INVALID_BUFFER, camera.Frames().QueueBuffer(nullptr, 128));
  EXPECT_EQ(KtSim::FrameSource::INVALID_BUFFER, camera.Frames().QueueBuffer(buffer.data(), 0));
  camera.GetEnumeratedFeature(L"CycleMode")->CheckAndSet(std::wstring(L"Continuous"));
  ASSERT_EQ(0, camera.GetCommandFeature(L"AcquisitionStart")->CheckAndExecute());
  // One byte less than the 128-byte image. All three calls so far were refused, so the queue is
  // still empty and the wait below must time out.
  EXPECT_EQ(KtSim::FrameSource::SIZE_TOO_SMALL, camera.Frames().QueueBuffer(buffer.data(), 127));
  unsigned char* filled = nullptr;
  int size = 0;
  EXPECT_EQ(KtSim::FrameSource::TIMED_OUT, camera.Frames().WaitBuffer(&filled, &size, 30));
  // On a loaded machine (sanitizers, parallel tests) the producer may not
  // have run yet within the 30 ms: give it up to 10 s to drop its first frame.
  for (int i = 0; i < 10000 && camera.Frames().FramesDropped() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stop before reading the counters: they are fetched by separate calls and can only be compared
  // once no more frames are made.
  ASSERT_EQ(0, camera.GetCommandFeature(L"AcquisitionStop")->CheckAndExecute());
  EXPECT_FALSE(camera.Frames().IsAcquiring());
  EXPECT_GT(camera.Frames().FramesDropped(), 0);
  EXPECT_EQ(camera.Frames().FramesMade(), camera.Frames().FramesDropped());
  // Flush must discard the queued buffer, so the TakeBuffer after it finds none.
  ASSERT_EQ(KtSim::FrameSource::OK, camera.Frames().QueueBuffer(buffer.data(), 128));
  EXPECT_EQ(KtSim::FrameSource::OK, camera.Frames().Flush());
  EXPECT_EQ(KtSim::FrameSource::NO_BUFFER, camera.Frames().TakeBuffer(&filled, &size));
}

// Checks the result codes of refused writes as well as accepted ones: 1 for a number beyond its
// range, 5 for a text that is too long, 6 and 7 for enumeration entries.
TEST_F(SimFeatureCamera, FeaturesOfEveryType) {
  EXPECT_EQ(1, camera.GetIntegerFeature(L"AOIWidth")->CheckAndSet(4096));
  EXPECT_EQ(3, camera.GetIntegerFeature(L"ImageSizeBytes")->CheckAndSet(1));
  EXPECT_EQ(1, camera.GetFloatFeature(L"ExposureTime")->CheckAndSet(31.0));
  EXPECT_EQ(0, camera.GetBooleanFeature(L"SensorCooling")->CheckAndSet(true));
  TEnumeratedFeature* encoding = camera.GetEnumeratedFeature(L"PixelEncoding");
  EXPECT_EQ(6, encoding->CheckAndSet(2));  // not available
  EXPECT_EQ(7, encoding->CheckAndSet(3));  // not implemented
  EXPECT_EQ(0, encoding->CheckAndSet(std::wstring(L"Mono32")));
  EXPECT_EQ(5, camera.GetStringFeature(L"UserText")->CheckAndSet(std::wstring(16, L'x')));
  EXPECT_EQ(0, camera.GetStringFeature(L"UserText")->CheckAndSet(std::wstring(15, L'x')));
  EXPECT_EQ(2, camera.GetStringFeature(L"SerialNumber")->CheckAndSet(L"X"));
  EXPECT_EQ(nullptr, camera.GetFeature(L"NoSuchFeature"));
  EXPECT_EQ(camera.GetFeature(L"AcquisitionStop"), camera.GetCommandFeature(L"AcquisitionStop"));
  camera.Close();
  // The same command returns 0 on an open camera. After Close the lookup still yields a feature,
  // but executing it is refused with 3.
  EXPECT_EQ(3, camera.GetCommandFeature(L"AcquisitionStart")->CheckAndExecute());
}

}  // namespace
