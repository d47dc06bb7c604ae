// What the acquisition memory asks of the camera transport for its transfer
// ring: the ring's memory and its size.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERALLOCATOR_H
#define KELVO_ACQMEM_CIRCULARBUFFERALLOCATOR_H

class TCircularBufferAllocator {
 public:
  virtual ~TCircularBufferAllocator() = default;

  // The transport's data buffer for count pixels, or null when it cannot
  // hold them; the memory stays the transport's.
  virtual void Allocate(unsigned int*& buffer, unsigned int count) = 0;
  virtual void Allocate(unsigned short*& buffer, unsigned int count) = 0;
  virtual void Free(unsigned int* buffer) = 0;
  virtual void Free(unsigned short* buffer) = 0;
  // Size of the transport's data buffer in MiB.
  virtual unsigned int GetCircularBufferSize(unsigned int* mebibytes) = 0;
};

// The acquisition memory's transfer ring, told of arriving frames.
class TCircularBuffer {
 public:
  virtual ~TCircularBuffer() = default;
  virtual void NewImagesAcquired(unsigned int count) = 0;
};

// Told of every image the acquisition memory stores; the camera controller
// is one. The store does not use a result.
class TAcquisitionMemoryStoreListener {
 public:
  virtual void NewData(unsigned int image, unsigned int repeat) = 0;
  virtual ~TAcquisitionMemoryStoreListener() = default;
};

#endif
