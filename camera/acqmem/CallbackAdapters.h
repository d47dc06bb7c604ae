// The module's side of the reverse callback: each boundary interface the
// acquisition memory uses is implemented by an adapter that sends one
// numbered operation, with its arguments in an AMCallback record, to the
// controller side, where the record names the real object.
#ifndef KELVO_ACQMEM_CALLBACKADAPTERS_H
#define KELVO_ACQMEM_CALLBACKADAPTERS_H

#include "CircularBufferAllocator.h"

// The transport's ring allocator, reached through callback codes 0 to 4.
class TCircBufAllocatorIF : public TCircularBufferAllocator {
 public:
  TCircBufAllocatorIF(AMCallbackFunction callback, void* allocator) : mCallback(callback), mAllocator(allocator) {}

  void Allocate(unsigned int*& buffer, unsigned int count) override;
  void Allocate(unsigned short*& buffer, unsigned int count) override;
  void Free(unsigned int* buffer) override;
  void Free(unsigned short* buffer) override;
  // No status comes back through the callback: the answer is always 0.
  unsigned int GetCircularBufferSize(unsigned int* mebibytes) override;
  const std::atomic<unsigned int>* GetFramesBegun() override;
  AMCallbackFunction GetCallback() const { return mCallback; }

 private:
  AMCallbackFunction mCallback;
  void* mAllocator;
};

// The controller as listener, reached through callback code 5; bound anew at
// every set-up.
class TAcquisitionMemoryStoreListenerIF : public TAcquisitionMemoryStoreListener {
 public:
  explicit TAcquisitionMemoryStoreListenerIF(AMCallbackFunction callback) : mCallback(callback) {}

  void NewData(unsigned int image, unsigned int repeat) override;
  void SetListener(void* listener) { mListener = listener; }

 private:
  AMCallbackFunction mCallback;
  void* mListener = nullptr;
};

// A spooler the controller supplies, reached through callback codes 6 to 13.
template <typename T>
class TSpoolerIF : public TLegacySpooler<T> {
 public:
  TSpoolerIF(AMCallbackFunction callback, void* spooler) : mCallback(callback), mSpooler(spooler) {}

  bool Spool(unsigned int image, T* data, unsigned int length) override;
  bool GetImageSize(unsigned int image, unsigned int& size) override;
  bool IsImageAvailable(unsigned int image) override;
  bool Retrieve(unsigned int image, T* data, unsigned int length) override;
  // The controller side writes into a buffer of the module's own; the stem
  // reaches the caller cut to kAMStemLength characters with its zero.
  void GetStem(char* stem) override;
  void Finalise() override;
  unsigned int GetNumberAvailable() override;
  void Reset() override;
  // The controller-side spooler this adapter reaches.
  void* GetSpooler() const { return mSpooler; }

 private:
  AMCallback Record() const;
  AMCallback Send(int code, AMCallback record) const;

  AMCallbackFunction mCallback;
  void* mSpooler;
};

extern template class TSpoolerIF<unsigned int>;
extern template class TSpoolerIF<unsigned short>;

#endif
