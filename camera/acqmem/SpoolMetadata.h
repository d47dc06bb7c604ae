// Sits in front of a multi-file spooler and writes the spool's metadata file
// once per acquisition, right after the first image reached the spooler,
// which has made the base directory by then.
#ifndef KELVO_ACQMEM_SPOOLMETADATA_H
#define KELVO_ACQMEM_SPOOLMETADATA_H

#include "CircularBufferAllocator.h"
#include "SpooledFilesMetadata.h"

template <typename T>
class TSpoolMetadata : public TLegacySpooler<T> {
 public:
  // Owns neither the spooler nor the metadata.
  TSpoolMetadata(TLegacySpooler<T>* spooler, TSpooledFilesMetadata* metadata)
      : mSpooler(spooler), mMetadata(metadata) {}

  bool Spool(unsigned int index, T* data, unsigned int count) override {
    const bool spooled = mSpooler->Spool(index, data, count);
    if (mSavePending) {
      saveSpooledFilesMetadata();
      mSavePending = false;
    }
    return spooled;
  }
  bool GetImageSize(unsigned int index, unsigned int& count) override { return mSpooler->GetImageSize(index, count); }
  bool IsImageAvailable(unsigned int index) override { return mSpooler->IsImageAvailable(index); }
  bool Retrieve(unsigned int index, T* buffer, unsigned int count) override {
    return mSpooler->Retrieve(index, buffer, count);
  }
  void GetStem(char* buffer) override { mSpooler->GetStem(buffer); }
  void Finalise() override { mSpooler->Finalise(); }
  unsigned int GetNumberAvailable() override { return mSpooler->GetNumberAvailable(); }
  void Reset() override {
    mSavePending = true;
    mSpooler->Reset();
  }

 private:
  // A file that cannot be written is logged by the metadata; spooling goes on
  // without it.
  void saveSpooledFilesMetadata() {
    if (mMetadata == nullptr) return;
    char stem[kAMStemLength] = {};
    mSpooler->GetStem(stem);
    stem[kAMStemLength - 1] = '\0';
    mMetadata->SaveFile(stem);
  }

  TLegacySpooler<T>* mSpooler;
  TSpooledFilesMetadata* mMetadata;
  bool mSavePending = true;
};

#endif
