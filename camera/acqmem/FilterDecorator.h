// Puts the on-line filters between the transfer ring and an image store: each
// image is processed in place, in its ring slot, before the store sees it.
// Every other store operation goes straight to the wrapped store.
#ifndef KELVO_ACQMEM_FILTERDECORATOR_H
#define KELVO_ACQMEM_FILTERDECORATOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "AcquisitionMemoryStore.h"
#include "AcquisitionSetupConfiguration.h"
#include "AveragingFilters.h"
#include "CircularBufferAllocator.h"
#include "NoiseReductionFilter.h"

template <typename T>
class TFilterDecorator : public TAcquisitionMemoryStore<T> {
 public:
  // The store is not owned. The listener is not kept: the wrapped store
  // tells it. The settings are read once, here. The filters work on width x
  // height pixels; when that is more than the store's image length they do
  // not run at all, since they would write past the ring slot.
  TFilterDecorator(TAcquisitionMemoryStore<T>* store, TAcquisitionMemoryStoreListener* listener,
                   TAcquisitionSetupConfiguration configuration);

  // In this order: the noise filter (image read mode only), the averaging
  // filter, the count conversion on the image's last repeat; then the
  // wrapped store.
  void NewImage(unsigned int image, unsigned int repeat, T* data) override;
  void MissedImage(unsigned int image, unsigned int repeat) override { mStore->MissedImage(image, repeat); }
  bool GetData(unsigned int image, T* dest) override { return mStore->GetData(image, dest); }
  // The recursive average starts again; the frame average keeps its count.
  void Reset() override;
  bool IsMemoryAllocated() override { return mStore->IsMemoryAllocated(); }
  T* ObtainImagePtr(unsigned int image) override { return mStore->ObtainImagePtr(image); }
  void ReleaseImagePtr(unsigned int image) override { mStore->ReleaseImagePtr(image); }
  unsigned int GetImageLength() override { return mStore->GetImageLength(); }
  unsigned int GetNumberImages() override { return mStore->GetNumberImages(); }
  void GetAvailableImages(unsigned int& first, unsigned int& last) override {
    mStore->GetAvailableImages(first, last);
  }

 private:
  TAcquisitionMemoryStore<T>* mStore;
  std::unique_ptr<TNoiseReductionFilter<T>> mNoiseFilter;
  std::unique_ptr<TCountConvertFilter<T>> mCountConvertFilter;
  std::unique_ptr<TRecursiveFilter<T>> mRecursiveFilter;
  std::unique_ptr<TFrameAverageFilter<T>> mFrameAverageFilter;
  uint32_t mCountConvertMode;
  uint32_t mNoiseFilterMode;
  uint32_t mAveragingMode;
  uint32_t mAccumulations;
  int32_t mWidth;
  int32_t mHeight;
  uint32_t mReadMode;
  int32_t mBaseline;
  int32_t mEMGain;
  float mSensitivity;
  float mNoiseThreshold;
  float mQuantumEfficiency;
  // Width x height fits the wrapped store's images (and so a ring slot).
  bool mGeometryFits;
  // The last image and repeat reported since the last Reset, so that the
  // frame average counts the frames a report adds.
  bool mReported = false;
  unsigned int mLastImage = 0;
  unsigned int mLastRepeat = 0;
  // Frame average only. The slot's sum in a width the largest accumulation
  // count of 16-bit or 32-bit frames cannot overflow, where the slot itself
  // wraps in its pixel width; and what the slot held when the last report
  // left it, from which the camera goes on summing.
  std::vector<uint64_t> mSum;
  std::vector<T> mSlotLeft;

  // Frames of the image the report adds to those reported before.
  uint64_t NewFrames(unsigned int image, unsigned int repeat);
  // Brings mSum up to the slot: restarted from its content (an image's first
  // frame replaces what its slot held), else by what the camera added to it
  // since the last report.
  void WidenSum(const T* data, bool restart);
};

extern template class TFilterDecorator<unsigned int>;
extern template class TFilterDecorator<unsigned short>;

#endif
