// A spooler in front of another that passes every operation on: the base of
// the spoolers that add one step to some of them.
#ifndef KELVO_ACQMEM_SPOOLERDECORATOR_H
#define KELVO_ACQMEM_SPOOLERDECORATOR_H

#include "CircularBufferAllocator.h"

template <typename T>
class TSpoolerDecorator : public TLegacySpooler<T> {
 public:
  // The spooler behind is not owned.
  explicit TSpoolerDecorator(TLegacySpooler<T>* spooler) : mSpooler(spooler) {}

  bool Spool(unsigned int image, T* data, unsigned int length) override { return mSpooler->Spool(image, data, length); }
  bool GetImageSize(unsigned int image, unsigned int& size) override { return mSpooler->GetImageSize(image, size); }
  bool IsImageAvailable(unsigned int image) override { return mSpooler->IsImageAvailable(image); }
  bool Retrieve(unsigned int image, T* data, unsigned int length) override {
    return mSpooler->Retrieve(image, data, length);
  }
  void GetStem(char* stem) override { mSpooler->GetStem(stem); }
  void Finalise() override { mSpooler->Finalise(); }
  unsigned int GetNumberAvailable() override { return mSpooler->GetNumberAvailable(); }
  void Reset() override { mSpooler->Reset(); }

 protected:
  TLegacySpooler<T>* mSpooler;
};

#endif
