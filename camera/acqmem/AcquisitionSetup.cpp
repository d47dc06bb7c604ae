#include "AcquisitionSetup.h"

#include <new>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "FilterDecorator.h"
#include "FixedAcquisitionMemoryStore.h"

namespace {

constexpr unsigned int kFixed = 0;
constexpr unsigned int kBuffered = 1;
constexpr unsigned int kCircularBufferPointer = 2;

template <typename P>
void Destroy(P*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

bool operator==(const TAcquisitionSetupConfiguration& a, const TAcquisitionSetupConfiguration& b) {
  return a.mCompress == b.mCompress && a.mMultiFile == b.mMultiFile && a.mFileSize == b.mFileSize &&
         a.mFilesPerDirectory == b.mFilesPerDirectory && a.mHeight == b.mHeight && a.mWidth == b.mWidth &&
         a.mReadMode == b.mReadMode && a.mNoiseFilterMode == b.mNoiseFilterMode &&
         a.mAveragingMode == b.mAveragingMode && a.mCountConvertMode == b.mCountConvertMode &&
         a.mNoiseThreshold == b.mNoiseThreshold && a.mFrameAverageCount == b.mFrameAverageCount &&
         a.mAveragingFactor == b.mAveragingFactor && a.mSensitivity == b.mSensitivity &&
         a.mBaseline == b.mBaseline && a.mEMGain == b.mEMGain && a.mQuantumEfficiency == b.mQuantumEfficiency &&
         a.mAccumulations == b.mAccumulations;
}

TAcquisitionSetup::TAcquisitionSetup(TCircularBufferAllocator* ringAllocator)
    : mRingAllocator(ringAllocator),
      mDispatchThreadUL(new TSpoolerDispatchThread<unsigned int>),
      mDispatchThreadUS(new TSpoolerDispatchThread<unsigned short>),
      mDispatchThreadByte(new TSpoolerDispatchThread<unsigned char>) {}

TAcquisitionSetup::~TAcquisitionSetup() {
  Free();
  mDispatchThreadUL.reset();
  mDispatchThreadUS.reset();
  mDispatchThreadByte.reset();
}

void TAcquisitionSetup::SetConfiguration(TConfiguration configuration) {
  if (configuration == mConfiguration) {
    mConfiguration.mSpoolFormat = configuration.mSpoolFormat;
    return;
  }
  mConfiguration = configuration;
  mReconfigure = true;
}

template <>
TAcquisitionSetup::TWidth<unsigned int>& TAcquisitionSetup::Width<unsigned int>() {
  return mUL;
}

template <>
TAcquisitionSetup::TWidth<unsigned short>& TAcquisitionSetup::Width<unsigned short>() {
  return mUS;
}

template <typename T>
void TAcquisitionSetup::DecorateStore(TAcquisitionMemoryStoreListener* listener) {
  const TConfiguration& c = mConfiguration;
  if (c.mNoiseFilterMode == 0 && c.mAveragingMode == 0 && c.mCountConvertMode == 0) return;
  TWidth<T>& w = Width<T>();
  w.mFilteredStore = w.mStore;
  w.mStore = new TFilterDecorator<T>(w.mFilteredStore, listener, c);
}

template <typename T, template <typename> class Store>
int TAcquisitionSetup::SetupInMemory(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                     TAcquisitionMemoryStoreListener* listener, T** buffers, unsigned int kind) {
  TWidth<T>& w = Width<T>();
  // Memory the caller lent to an earlier set-up may be gone by now: only
  // the setup's own memory is used again.
  if (!mReconfigure && w.mStoreAllocator != nullptr && !w.mCallerBuffers && buffers == nullptr &&
      w.mStoreAllocator->GetImageSize() == imageLength && w.mStoreAllocator->GetStoreLength() == numberImages &&
      w.mStore != nullptr && w.mRing != nullptr && mStoreKind == kind && w.mRing->GetNumberRepeats() == repeats &&
      mListener == listener) {
    w.mStore->Reset();
    w.mRing->Reset();
    return 0;
  }
  Free();
  mReconfigure = false;
  mListener = listener;
  mStoreKind = kind;
  if (buffers == nullptr) {
    w.mStoreAllocator = new TInternalAcquisitionMemoryStoreAllocator<T>(imageLength, numberImages);
  } else {
    w.mStoreAllocator = new TExternalAcquisitionMemoryStoreAllocator<T>(imageLength, numberImages, buffers);
  }
  w.mCallerBuffers = buffers != nullptr;
  int result = 0;
  try {
    w.mStoreAllocator->Allocate();
    if (!w.mStoreAllocator->IsAllocated()) {
      result = 1;
    } else {
      w.mStore = new Store<T>(w.mStoreAllocator, listener);
      DecorateStore<T>(listener);
      w.mRing = new TCircularBufferType<T>(w.mStore, mRingAllocator, imageLength, repeats);
      if (!w.mRing->IsMemoryAllocated()) result = 3;
    }
  } catch (const std::bad_alloc&) {
    result = 1;
  }
  if (result != 0) Free();
  return result;
}

template <typename T>
int TAcquisitionSetup::SetupCircularBufferPointer(unsigned int imageLength, unsigned int repeats,
                                                  TAcquisitionMemoryStoreListener* listener) {
  TWidth<T>& w = Width<T>();
  if (!mReconfigure && w.mStore != nullptr && w.mRing != nullptr && w.mRing->GetImageLength() == imageLength &&
      mStoreKind == kCircularBufferPointer && w.mRing->GetNumberRepeats() == repeats && mListener == listener) {
    w.mStore->Reset();
    w.mRing->Reset();
    return 0;
  }
  Free();
  mReconfigure = false;
  mListener = listener;
  mStoreKind = kCircularBufferPointer;
  try {
    auto* store = new TCircularBufferPointerAcquisitionMemoryStore<T>(imageLength, listener);
    w.mStore = store;
    DecorateStore<T>(listener);
    w.mRing = new TCircularBufferType<T>(w.mStore, mRingAllocator, imageLength, repeats);
    const unsigned int slots = w.mRing->GetNumberImages();
    std::vector<T*> pointers(slots);
    for (unsigned int i = 0; i < slots; ++i) pointers[i] = w.mRing->GetImagePointer(static_cast<int>(i));
    // The plain store, not the decorator: only it reads from the slots.
    store->SetBufferPointers(slots, pointers.data());
  } catch (...) {
    Free();
    throw;
  }
  if (!w.mRing->IsMemoryAllocated()) {
    Free();
    return 3;
  }
  return 0;
}

int TAcquisitionSetup::SetupFixedUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                              unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                              unsigned int** buffers) {
  return SetupInMemory<unsigned int, TFixedAcquisitionMemoryStore>(numberImages, imageLength, repeats, listener,
                                                                   buffers, kFixed);
}

int TAcquisitionSetup::SetupFixedUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                               unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                               unsigned short** buffers) {
  return SetupInMemory<unsigned short, TFixedAcquisitionMemoryStore>(numberImages, imageLength, repeats, listener,
                                                                     buffers, kFixed);
}

int TAcquisitionSetup::SetupBufferedUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                                 unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                 unsigned int** buffers) {
  return SetupInMemory<unsigned int, TBufferedAcquisitionMemoryStore>(numberImages, imageLength, repeats, listener,
                                                                      buffers, kBuffered);
}

int TAcquisitionSetup::SetupBufferedUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                                  unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                  unsigned short** buffers) {
  return SetupInMemory<unsigned short, TBufferedAcquisitionMemoryStore>(numberImages, imageLength, repeats,
                                                                        listener, buffers, kBuffered);
}

int TAcquisitionSetup::SetupCircularBufferPointerUnsignedLong(unsigned int imageLength, unsigned int repeats,
                                                              TAcquisitionMemoryStoreListener* listener) {
  return SetupCircularBufferPointer<unsigned int>(imageLength, repeats, listener);
}

int TAcquisitionSetup::SetupCircularBufferPointerUnsignedShort(unsigned int imageLength, unsigned int repeats,
                                                               TAcquisitionMemoryStoreListener* listener) {
  return SetupCircularBufferPointer<unsigned short>(imageLength, repeats, listener);
}

template <typename T>
void TAcquisitionSetup::FreeWidth(TWidth<T>& w) {
  Destroy(w.mRing);
  Destroy(w.mStore);
  Destroy(w.mFilteredStore);
  Destroy(w.mStoreAllocator);
  w.mCallerBuffers = false;
  Destroy(w.mCompressor);
  if (mOwnsSpooler) {
    Destroy(w.mSpooler);
    Destroy(w.mMultiSpooler);
  }
  w.mSpooler = nullptr;
  w.mMultiSpooler = nullptr;
}

int TAcquisitionSetup::Free() {
  // The dispatches go first: each waits for its writer to leave the spooler
  // behind it and drops what is still queued, so no writer is inside a
  // spooler, or reading a compressor's buffer or a ring slot, when they are
  // destroyed below.
  Destroy(mUL.mDispatch);
  Destroy(mUS.mDispatch);
  Destroy(mDispatchByte);
  FreeWidth(mUL);
  FreeWidth(mUS);
  Destroy(mSpoolerByte);
  Destroy(mMultiSpoolerByte);
  return 0;
}

int TAcquisitionSetup::CleanupSpooler() {
  TLegacySpooler<unsigned int>* ul = mUL.mDispatch != nullptr ? mUL.mDispatch : mUL.mSpooler;
  TLegacySpooler<unsigned short>* us = mUS.mDispatch != nullptr ? mUS.mDispatch : mUS.mSpooler;
  TLegacySpooler<unsigned char>* byte = mDispatchByte != nullptr ? mDispatchByte : mSpoolerByte;
  if (ul != nullptr) {
    ul->Finalise();
  } else if (us != nullptr) {
    us->Finalise();
  } else if (byte != nullptr) {
    byte->Finalise();
  }
  return 0;
}

TCircularBuffer* TAcquisitionSetup::GetCircularBuffer() const {
  if (mUS.mRing != nullptr) return mUS.mRing;
  return mUL.mRing;
}

int TAcquisitionSetup::GetStoreType() const {
  if (mUL.mStore != nullptr) return 1;
  if (mUS.mStore != nullptr) return 2;
  return 0;
}
