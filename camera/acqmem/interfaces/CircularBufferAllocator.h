// The boundary of the acquisition memory: what it asks of the camera
// transport (ring memory), what the transport sees of its ring, whom it tells
// of new images, the spoolers it hands images to, and the one reverse
// callback through which it reaches every controller-side object.
//
// Both sides are built against these definitions and the acquisition memory
// calls through the virtual slots in the order they are declared here, so the
// order of the operations is part of the interface.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERALLOCATOR_H
#define KELVO_ACQMEM_CIRCULARBUFFERALLOCATOR_H

#include <atomic>
#include <cstdint>

// Lends the transfer ring its memory: the camera transport.
class TCircularBufferAllocator {
 public:
  // The transport's data buffer for count pixels, or null when it cannot
  // hold them; the memory stays the transport's.
  virtual void Allocate(unsigned int*& buffer, unsigned int count) = 0;
  virtual void Allocate(unsigned short*& buffer, unsigned int count) = 0;
  virtual void Free(unsigned int* buffer) = 0;
  virtual void Free(unsigned short* buffer) = 0;
  // Size of the transport's data buffer in MiB.
  virtual unsigned int GetCircularBufferSize(unsigned int* mebibytes) = 0;
  virtual ~TCircularBufferAllocator() = default;
  // The running count of frames the transport has begun to store since the
  // acquisition started: raised, with a release fence after it, before the
  // frame's first pixel reaches its slot. A reader that copied a slot and
  // then (after an acquire fence) finds the count past the slot's image
  // knows the copy may hold a newer frame. Null where the transport cannot
  // tell, as when a card writes the ring itself.
  virtual const std::atomic<unsigned int>* GetFramesBegun() { return nullptr; }
};

// The acquisition memory's transfer ring as the transport sees it.
class TCircularBuffer {
 public:
  // The running count of frames delivered since the acquisition started.
  virtual void NewImagesAcquired(unsigned int frames) = 0;
  // False when the ring got no memory; it then ignores every report.
  virtual bool IsMemoryAllocated() = 0;
  // Starts the frame count again for the next acquisition.
  virtual void Reset() = 0;
  virtual unsigned int GetNumberImages() = 0;
  virtual unsigned int GetNumberRepeats() = 0;
  virtual ~TCircularBuffer() = default;
};

// Told of every image the acquisition memory stores; the camera controller
// is one. The store does not use a result.
class TAcquisitionMemoryStoreListener {
 public:
  virtual void NewData(unsigned int image, unsigned int repeat) = 0;
  virtual ~TAcquisitionMemoryStoreListener() = default;
};

// Characters a spooler's stem may take, terminating zero included. Every
// buffer handed to GetStem must hold this many.
constexpr unsigned int kAMStemLength = 240;

// Takes the images of a spooled acquisition and gives them back. Pixel type
// unsigned int, unsigned short, or unsigned char for the byte stream of
// compressed images; lengths and sizes count pixels of that type.
template <typename T>
class TLegacySpooler {
 public:
  virtual ~TLegacySpooler() = default;
  // True when the image was accepted.
  virtual bool Spool(unsigned int image, T* data, unsigned int length) = 0;
  virtual bool GetImageSize(unsigned int image, unsigned int& size) = 0;
  virtual bool IsImageAvailable(unsigned int image) = 0;
  // True when length pixels of the image were copied into data.
  virtual bool Retrieve(unsigned int image, T* data, unsigned int length) = 0;
  // Copies the stem, at most kAMStemLength characters with the terminating
  // zero, into stem.
  virtual void GetStem(char* stem) = 0;
  // Writes out and closes what is pending.
  virtual void Finalise() = 0;
  virtual unsigned int GetNumberAvailable() = 0;
  // Forgets every image, ready for a new acquisition.
  virtual void Reset() = 0;
};

// The operations of the reverse callback; the record fields each one reads
// and writes are listed with AMCallback.
enum AMCallbackCode : int {
  kAMGetCircularBufferSize = 0,
  kAMAllocate32 = 1,
  kAMAllocate16 = 2,
  kAMFree32 = 3,
  kAMFree16 = 4,
  kAMNewData = 5,
  kAMSpool = 6,
  kAMGetImageSize = 7,
  kAMIsImageAvailable = 8,
  kAMRetrieve = 9,
  kAMGetStem = 10,
  kAMGetNumberAvailable = 11,
  kAMReset = 12,
  kAMFinalise = 13,
  kAMGetFramesBegun = 14,
};

// The argument record of the reverse callback. A sender fills only what its
// code reads.
struct AMCallback {
  TCircularBufferAllocator* mAllocator;  // codes 0-4, 14
  TAcquisitionMemoryStoreListener* mListener;  // code 5
  // A TLegacySpooler<unsigned short> when mPixelBytes is 2, else a
  // TLegacySpooler<unsigned int> (codes 6-13).
  void* mSpooler;
  void* mData;             // pixels to spool (6) or to retrieve into (9); frame count out (14)
  uint32_t mArgument1;     // MiB out (0); count (1, 2); image (5-9); count out (11)
  uint32_t mArgument2;     // repeat (5); length (6, 9); size out (7)
  int32_t mPixelBytes;     // 2: 16-bit spooler; anything else: 32-bit
  unsigned int* mBuffer32;    // out of Allocate (1), into Free (3)
  unsigned short* mBuffer16;  // out of Allocate (2), into Free (4)
  int32_t mResult;         // 1 when the spooler answered true (6-9), else 0
  char* mStem;             // kAMStemLength characters (10)
};

using AMCallbackFunction = void (*)(int code, AMCallback* record);

#endif
