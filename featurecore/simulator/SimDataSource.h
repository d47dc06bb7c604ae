// The data source of a simulated camera: the core's buffer calls reach the
// camera's frames through it, and it tells its observers each time a frame
// has been filled or the buffers were flushed.
#ifndef KTCORE_SIMULATOR_SIMDATASOURCE_H
#define KTCORE_SIMULATOR_SIMDATASOURCE_H

#include "SimFrameSource.h"
#include "ktcore.h"

#include <atomic>

namespace KtSim {

class DataSource : public TDataSource {
 public:
  explicit DataSource(FrameSource& frames);
  ~DataSource() override;

  bool IsActionable() override { return mFrames.HasFilled(); }
  int SetFillBufferMode(bool on) override;
  int QueueBuffer(unsigned char* buffer, int size) override;
  int TakeBuffer(unsigned char** buffer, int* size, int64_t* frameIndex, int64_t* timeStamp) override;
  int WaitBuffer(unsigned char** buffer, int* size, unsigned int timeoutMs) override;
  int Flush() override;
  bool HandlesWait() override { return mHandlesWait; }

  // Whether the source's own WaitBuffer does the waiting (off: the core's).
  void SetHandlesWait(bool on) { mHandlesWait = on; }
  bool FillBufferMode() const { return mFillBufferMode; }

 private:
  FrameSource& mFrames;
  std::atomic<bool> mHandlesWait{false};
  std::atomic<bool> mFillBufferMode{false};
};

}  // namespace KtSim

#endif
