// Sits in front of a multi-file spooler and writes the spool's metadata file
// once per acquisition, right after the first image reached the spooler,
// which has made the base directory by then.
#ifndef KELVO_ACQMEM_SPOOLMETADATA_H
#define KELVO_ACQMEM_SPOOLMETADATA_H

#include "SpoolerDecorator.h"
#include "SpooledFilesMetadata.h"

template <typename T>
class TSpoolMetadata : public TSpoolerDecorator<T> {
 public:
  // Owns neither the spooler nor the metadata.
  TSpoolMetadata(TLegacySpooler<T>* spooler, TSpooledFilesMetadata* metadata)
      : TSpoolerDecorator<T>(spooler), mMetadata(metadata) {}

  bool Spool(unsigned int index, T* data, unsigned int count) override {
    const bool spooled = this->mSpooler->Spool(index, data, count);
    if (mSavePending) {
      saveSpooledFilesMetadata();
      mSavePending = false;
    }
    return spooled;
  }
  void Reset() override {
    mSavePending = true;
    this->mSpooler->Reset();
  }

 private:
  // A file that cannot be written is logged by the metadata; spooling goes on
  // without it.
  void saveSpooledFilesMetadata() {
    if (mMetadata == nullptr) return;
    char stem[kAMStemLength] = {};
    this->mSpooler->GetStem(stem);
    stem[kAMStemLength - 1] = '\0';
    mMetadata->SaveFile(stem);
  }

  TSpooledFilesMetadata* mMetadata;
  bool mSavePending = true;
};

#endif
