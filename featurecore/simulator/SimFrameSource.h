// Image frames of a simulated camera, written into buffers the caller queued.
//
// A producer thread makes one frame per period while an acquisition runs and
// fills the oldest queued buffer with it; a frame with no buffer queued is
// dropped and counted. Filled buffers wait, in order, until taken.
#ifndef KTCORE_SIMULATOR_SIMFRAMESOURCE_H
#define KTCORE_SIMULATOR_SIMFRAMESOURCE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace KelvoUtility {
class TKelvoEvent;
class TKelvoWorkThread;
}  // namespace KelvoUtility

namespace KtSim {

class FrameSource {
 public:
  // Results of the buffer operations, numbered as a data source's.
  static constexpr int OK = 0;
  static constexpr int NO_BUFFER = 1;  // nothing filled to take
  static constexpr int INVALID_BUFFER = 2;
  static constexpr int TIMED_OUT = 4;
  static constexpr int SIZE_TOO_SMALL = 5;

  FrameSource();
  ~FrameSource();
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // Called, without the source's lock, each time a buffer has been filled.
  void SetReadyListener(std::function<void()> listener);

  int QueueBuffer(unsigned char* buffer, int size);
  // frame (optional) receives the number of the frame in the buffer, from 0.
  int TakeBuffer(unsigned char** buffer, int* size, int64_t* frame = nullptr);
  // Waits up to timeoutMs (scaled by the time service) for a filled buffer.
  int WaitBuffer(unsigned char** buffer, int* size, uint32_t timeoutMs);
  // Drops every queued and filled buffer.
  int Flush();
  bool HasFilled();

  // frameCount 0: until stopped. Sizes in bytes of 16-bit pixels.
  void Start(int64_t width, int64_t height, int64_t frameCount, double frameRate);
  void Stop();
  bool IsAcquiring();
  int64_t FramesMade();
  int64_t FramesDropped();

  // The value of pixel i of frame n: tests check a buffer by it.
  static uint16_t PixelValue(int64_t frame, int64_t pixel) {
    return static_cast<uint16_t>((frame * 7 + pixel) & 0xFFFF);
  }

 private:
  class Producer;
  struct Buffer {
    unsigned char* data;
    int size;
    int64_t frame;
  };
  void Produce();

  std::mutex mLock;
  std::deque<Buffer> mQueued;
  std::deque<Buffer> mFilled;
  std::function<void()> mReadyListener;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mFilledEvent;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mStopEvent;
  std::unique_ptr<Producer> mProducer;
  std::unique_ptr<KelvoUtility::TKelvoWorkThread> mThread;
  int64_t mWidth = 0;
  int64_t mHeight = 0;
  int64_t mFrameCount = 0;
  double mFrameRate = 1.0;
  int64_t mFramesMade = 0;
  int64_t mFramesDropped = 0;
  bool mAcquiring = false;
};

}  // namespace KtSim

#endif
