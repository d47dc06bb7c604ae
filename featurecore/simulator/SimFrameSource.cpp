/*
 * Moves caller-owned buffers from a queued list to a filled list on a producer thread and hands
 * them out oldest first. mLock guards both lists and the counters; mFilledEvent changes only under
 * it, so the event is set exactly while a filled buffer waits. Start ends an earlier run before it
 * changes the settings, and Stop waits for the thread.
 */
#include "SimFrameSource.h"

#include "KelvoEvent.h"
#include "KelvoThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KtSim {

class FrameSource::Producer : public KelvoUtility::TKelvoWorkThreadRoutine {
 public:
  explicit Producer(FrameSource& source) : mSource(source) {}
  void Run() override { mSource.Produce(); }

 private:
  FrameSource& mSource;
};

FrameSource::FrameSource()
    : mFilledEvent(new KelvoUtility::TKelvoEvent(true, false)),
      mStopEvent(new KelvoUtility::TKelvoEvent(true, false)) {}

FrameSource::~FrameSource() { Stop(); }

// Produce calls a copy of the listener, so a call already under way can still reach the old one
// after this returns; stop the producer before destroying what a listener uses.
void FrameSource::SetReadyListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> hold(mLock);
  mReadyListener = std::move(listener);
}

int FrameSource::QueueBuffer(unsigned char* buffer, int size) {
  if (buffer == nullptr || size < 1) return INVALID_BUFFER;
  std::lock_guard<std::mutex> hold(mLock);
  // Measured against the last Start: 64 x 48 pixels need 6144 bytes. Before the first Start the
  // size is 0 x 0, so 1 byte is enough.
  if (static_cast<int64_t>(size) < mWidth * mHeight * 2) return SIZE_TOO_SMALL;
  mQueued.push_back(Buffer{buffer, size, -1});
  return OK;
}

int FrameSource::TakeBuffer(unsigned char** buffer, int* size, int64_t* frame) {
  std::lock_guard<std::mutex> hold(mLock);
  if (mFilled.empty()) return NO_BUFFER;
  *buffer = mFilled.front().data;
  *size = mFilled.front().size;
  if (frame != nullptr) *frame = mFilled.front().frame;
  mFilled.pop_front();
  // Reset with the last buffer only, so other waiters still wake for the rest.
  if (mFilled.empty()) mFilledEvent->Reset();
  return OK;
}

int FrameSource::WaitBuffer(unsigned char** buffer, int* size, uint32_t timeoutMs) {
  // A wake-up can be taken by another waiter first: wait again for the rest.
  while (true) {
    if (TakeBuffer(buffer, size) == OK) return OK;
    if (!mFilledEvent->Wait(static_cast<int>(timeoutMs))) {
      return TakeBuffer(buffer, size) == OK ? OK : TIMED_OUT;
    }
  }
}

int FrameSource::Flush() {
  std::lock_guard<std::mutex> hold(mLock);
  mQueued.clear();
  mFilled.clear();
  mFilledEvent->Reset();
  return OK;
}

bool FrameSource::HasFilled() {
  std::lock_guard<std::mutex> hold(mLock);
  return !mFilled.empty();
}

void FrameSource::Start(int64_t width, int64_t height, int64_t frameCount, double frameRate) {
  Stop();
  {
    std::lock_guard<std::mutex> hold(mLock);
    mWidth = width;
    mHeight = height;
    mFrameCount = frameCount;
    mFrameRate = frameRate > 0.0 ? frameRate : 1.0;
    mFramesMade = 0;
    mFramesDropped = 0;
    mAcquiring = true;
  }
  // Stop left this event set; a producer started before the reset could leave its loop without
  // making a frame.
  mStopEvent->Reset();
  mProducer.reset(new Producer(*this));
  mThread.reset(new KelvoUtility::TKelvoWorkThread(mProducer.get(),
                                                   KelvoUtility::TKelvoWorkThread::ePriorityNormal));
}

void FrameSource::Stop() {
  mStopEvent->Set();
  if (mThread) {
    mThread->WaitForCompletion();
    mThread.reset();
  }
  mProducer.reset();
  // Locked only after the wait, because the producer needs mLock to finish its frame and would
  // otherwise never end.
  std::lock_guard<std::mutex> hold(mLock);
  mAcquiring = false;
}

bool FrameSource::IsAcquiring() {
  std::lock_guard<std::mutex> hold(mLock);
  return mAcquiring;
}

int64_t FrameSource::FramesMade() {
  std::lock_guard<std::mutex> hold(mLock);
  return mFramesMade;
}

int64_t FrameSource::FramesDropped() {
  std::lock_guard<std::mutex> hold(mLock);
  return mFramesDropped;
}

void FrameSource::Produce() {
  // Rounded to whole milliseconds, at least 1: 30 frames per second give 33, 3000 give 1.
  const int periodMs = std::max(1, static_cast<int>(std::lround(1000.0 / mFrameRate)));
  while (!mStopEvent->Wait(periodMs)) {
    std::function<void()> listener;
    {
      std::lock_guard<std::mutex> hold(mLock);
      // A dropped frame uses up its number too: after two frames with no buffer queued, the first
      // one filled is number 2.
      const int64_t frame = mFramesMade++;
      if (mQueued.empty()) {
        ++mFramesDropped;
      } else {
        Buffer buffer = mQueued.front();
        mQueued.pop_front();
        // A buffer queued before a Start with a larger size can be too small for the frame; it
        // gets the pixels that fit.
        const int64_t pixels = std::min<int64_t>(mWidth * mHeight, buffer.size / 2);
        auto* target = reinterpret_cast<uint16_t*>(buffer.data);
        for (int64_t i = 0; i < pixels; ++i) {
          uint16_t value = PixelValue(frame, i);
          std::memcpy(target + i, &value, sizeof value);
        }
        buffer.frame = frame;
        mFilled.push_back(buffer);
        mFilledEvent->Set();
        // Copied under the lock but called after its release, so that the listener can call back
        // into this source, for instance HasFilled, without blocking on mLock.
        listener = mReadyListener;
      }
      if (mFrameCount > 0 && mFramesMade >= mFrameCount) {
        mAcquiring = false;
      }
    }
    if (listener) listener();
    if (!IsAcquiring()) break;
  }
}

}  // namespace KtSim
