// Serves the frames of an image whose pixels are held outside it, by 0-based
// image number. The image that holds a provider destroys it.
#ifndef KELVO_IMAGE_TFRAMEPROVIDER_H
#define KELVO_IMAGE_TFRAMEPROVIDER_H

#include <cstdint>

class TFrameProvider {
public:
  virtual ~TFrameProvider() = default;
  virtual float* ReadFrame(std::uint32_t index) = 0;
  virtual float* WriteFrame(std::uint32_t index) = 0;
  virtual void ReleaseFrame(std::uint32_t index) = 0;
  virtual void Persist() = 0;
};

#endif
