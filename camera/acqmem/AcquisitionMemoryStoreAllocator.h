// The image memory of a fixed or buffered store: its own heap blocks, or
// image buffers the caller lends.
#ifndef KELVO_ACQMEM_ACQUISITIONMEMORYSTOREALLOCATOR_H
#define KELVO_ACQMEM_ACQUISITIONMEMORYSTOREALLOCATOR_H

template <typename T>
class TAcquisitionMemoryStoreAllocator {
 public:
  virtual ~TAcquisitionMemoryStoreAllocator() = default;
  // True when the memory is held (also when it already was).
  virtual bool Allocate() = 0;
  virtual void Free() = 0;
  virtual bool IsAllocated() = 0;
  // Memory of the image; null at or beyond GetStoreLength() or when nothing
  // is held.
  virtual T* GetStore(unsigned int image) = 0;
  virtual unsigned int GetImageSize() = 0;
  virtual unsigned int GetStoreLength() = 0;
};

// One heap block per image. When memory runs out, Allocate gives back what
// it had obtained and answers false.
template <typename T>
class TInternalAcquisitionMemoryStoreAllocator : public TAcquisitionMemoryStoreAllocator<T> {
 public:
  TInternalAcquisitionMemoryStoreAllocator(unsigned int imageLength, unsigned int numberImages)
      : mImageLength(imageLength), mBlockLength(imageLength), mNumberBlocks(numberImages),
        mNumberImages(numberImages) {}
  ~TInternalAcquisitionMemoryStoreAllocator() override { Free(); }
  TInternalAcquisitionMemoryStoreAllocator(const TInternalAcquisitionMemoryStoreAllocator&) = delete;
  TInternalAcquisitionMemoryStoreAllocator& operator=(const TInternalAcquisitionMemoryStoreAllocator&) = delete;

  bool Allocate() override;
  void Free() override;
  bool IsAllocated() override { return mBlocks != nullptr; }
  T* GetStore(unsigned int image) override;
  unsigned int GetImageSize() override { return mImageLength; }
  unsigned int GetStoreLength() override { return mNumberImages; }

 private:
  T** mBlocks = nullptr;
  unsigned int mImageLength;
  unsigned int mBlockLength;
  unsigned int mImagesPerBlock = 1;
  unsigned int mNumberBlocks;
  unsigned int mNumberImages;
};

// The caller's table of image buffers, neither copied nor owned.
template <typename T>
class TExternalAcquisitionMemoryStoreAllocator : public TAcquisitionMemoryStoreAllocator<T> {
 public:
  TExternalAcquisitionMemoryStoreAllocator(unsigned int imageLength, unsigned int numberImages, T** images)
      : mImages(images), mImageLength(imageLength), mNumberImages(numberImages) {}

  bool Allocate() override { return true; }
  void Free() override {}
  bool IsAllocated() override { return mImages != nullptr; }
  T* GetStore(unsigned int image) override {
    return mImages != nullptr && image < mNumberImages ? mImages[image] : nullptr;
  }
  unsigned int GetImageSize() override { return mImageLength; }
  unsigned int GetStoreLength() override { return mNumberImages; }

 private:
  T** mImages;
  unsigned int mImageLength;
  unsigned int mNumberImages;
};

extern template class TInternalAcquisitionMemoryStoreAllocator<unsigned int>;
extern template class TInternalAcquisitionMemoryStoreAllocator<unsigned short>;

#endif
