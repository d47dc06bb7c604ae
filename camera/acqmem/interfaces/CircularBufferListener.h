// What the transfer ring hands its images to: an image store, or the
// on-line filter decorator in front of one.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERLISTENER_H
#define KELVO_ACQMEM_CIRCULARBUFFERLISTENER_H

template <typename T>
class TCircularBufferListener {
 public:
  // The image (from 0) holds repeat + 1 frames so far; data is its slot in
  // the ring.
  virtual void NewImage(unsigned int image, unsigned int repeat, T* data) = 0;
  // The image's slot was reused before it could be handed on; repeat is the
  // last repeat.
  virtual void MissedImage(unsigned int image, unsigned int repeat) = 0;

 protected:
  ~TCircularBufferListener() = default;
};

#endif
