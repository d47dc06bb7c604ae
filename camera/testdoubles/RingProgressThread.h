// Stands in for a transport's progress thread: writes each frame's pixel
// pattern into its ring slot and reports the running frame count to the
// ring, framesPerReport frames at a time with a pause (through the time
// seam) between reports. Reporting more frames at once than the ring has
// slots runs ahead of the store, so the ring reports the images it has
// overwritten as missed, the same ones every run.
#ifndef KELVO_TESTDOUBLES_RINGPROGRESSTHREAD_H
#define KELVO_TESTDOUBLES_RINGPROGRESSTHREAD_H

#include <cstdint>
#include <thread>

#include "CircularBufferType.h"
#include "KelvoClock.h"

template <typename T>
class TRingProgressThread {
 public:
  TRingProgressThread(TCircularBufferType<T>& ring, unsigned int frames, unsigned int framesPerReport,
                      uint32_t pauseMs)
      : mRing(ring), mFrames(frames), mFramesPerReport(framesPerReport == 0 ? 1 : framesPerReport),
        mPauseMs(pauseMs) {}
  ~TRingProgressThread() { Join(); }
  TRingProgressThread(const TRingProgressThread&) = delete;
  TRingProgressThread& operator=(const TRingProgressThread&) = delete;

  void Start() { mThread = std::thread([this] { Run(); }); }
  void Join() {
    if (mThread.joinable()) mThread.join();
  }

  // The pattern of one frame: the pixel value tells image, repeat and pixel.
  static T Pixel(unsigned int image, unsigned int repeat, unsigned int pixel) {
    return static_cast<T>(image * 1000u + repeat * 100u + pixel);
  }

 private:
  void Run() {
    const unsigned int repeats = mRing.GetNumberRepeats();
    const unsigned int length = mRing.GetImageLength();
    for (unsigned int frame = 0; frame < mFrames; ++frame) {
      const unsigned int image = frame / repeats;
      T* slot = mRing.GetImagePointer(static_cast<int>(image));
      for (unsigned int p = 0; p < length && slot != nullptr; ++p) slot[p] = Pixel(image, frame % repeats, p);
      if ((frame + 1) % mFramesPerReport == 0 || frame + 1 == mFrames) {
        if (mPauseMs != 0) KelvoUtility::SleepMilliseconds(mPauseMs);
        mRing.NewImagesAcquired(frame + 1);
      }
    }
  }

  TCircularBufferType<T>& mRing;
  unsigned int mFrames;
  unsigned int mFramesPerReport;
  uint32_t mPauseMs;
  std::thread mThread;
};

#endif
