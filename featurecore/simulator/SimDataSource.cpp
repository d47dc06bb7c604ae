#include "SimDataSource.h"

namespace KtSim {

DataSource::DataSource(FrameSource& frames) : mFrames(frames) {
  // Called on the producer's thread, without the frames' lock.
  mFrames.SetReadyListener([this]() { Notify(); });
}

DataSource::~DataSource() { mFrames.SetReadyListener(nullptr); }

int DataSource::SetFillBufferMode(bool on) {
  mFillBufferMode = on;
  return FrameSource::OK;
}

int DataSource::QueueBuffer(unsigned char* buffer, int size) { return mFrames.QueueBuffer(buffer, size); }

// The frame number is the time stamp as well: the simulated clock ticks once
// per frame.
int DataSource::TakeBuffer(unsigned char** buffer, int* size, int64_t* frameIndex, int64_t* timeStamp) {
  int64_t frame = -1;
  int result = mFrames.TakeBuffer(buffer, size, &frame);
  if (result == FrameSource::OK) {
    if (frameIndex != nullptr) *frameIndex = frame;
    if (timeStamp != nullptr) *timeStamp = frame;
  }
  return result;
}

int DataSource::WaitBuffer(unsigned char** buffer, int* size, unsigned int timeoutMs) {
  return mFrames.WaitBuffer(buffer, size, timeoutMs);
}

// Waiters learn that nothing is ready any more.
int DataSource::Flush() {
  int result = mFrames.Flush();
  Notify();
  return result;
}

}  // namespace KtSim
