/*
 * Builds, reuses and tears down the objects of one acquisition: a transfer ring that feeds an
 * image store, and for spooled runs a chain of writers behind the store. Each set-up first looks
 * whether the previous objects fit and only need a reset; otherwise it calls Free, which clears
 * both widths, and builds anew. Failed set-ups free what they had built and answer a non-zero
 * result. SetConfiguration takes effect at the next set-up, through mReconfigure. The writer
 * threads and the file metadata outlive the single set-ups and go with the setup itself.
 */
#include "AcquisitionSetup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CompressedRecordGate.h"
#include "FilterDecorator.h"
#include "FixedAcquisitionMemoryStore.h"
#include "MultiSpooler.h"
#include "SingleSpooler.h"
#include "SpoolCompressor.h"
#include "SpoolMetadata.h"
#include "SpooledAcquisitionMemoryStore.h"
#include "SpooledFilesMetadata.h"

namespace {

// The kind of the last store, compared before a reuse: a fixed and a buffered store of the same
// size have equal allocators and could not be told apart otherwise.
constexpr unsigned int kFixed = 0;
constexpr unsigned int kBuffered = 1;
constexpr unsigned int kCircularBufferPointer = 2;
constexpr unsigned int kSpooled = 3;
// Pool size given to the dispatch of an uncompressed chain or of a caller's spooler; the
// compressed chain uses mCompressedPoolSize.
constexpr int kPoolSize = 20;

// Takes the pointer by reference and nulls it, so Free can run again, or on a half-built set-up,
// without deleting anything twice through the same field.
template <typename P>
void Destroy(P*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

// Leaves mSpoolFormat out, which SetConfiguration handles on its own. Any other field that shapes
// the store or the chain has to be compared here, or a change of it would not force a rebuild.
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

// One writer thread object per record type: the two pixel widths and the bytes of compressed
// records. They are made once and lent to each dispatch built later.
TAcquisitionSetup::TAcquisitionSetup(TCircularBufferAllocator* ringAllocator)
    : mRingAllocator(ringAllocator),
      mDispatchThreadUL(new TSpoolerDispatchThread<unsigned int>),
      mDispatchThreadUS(new TSpoolerDispatchThread<unsigned short>),
      mDispatchThreadByte(new TSpoolerDispatchThread<unsigned char>) {}

TAcquisitionSetup::~TAcquisitionSetup() {
  // Free must come first: the dispatches hold plain pointers to the thread objects, and the
  // metadata spoolers one to mFilesMetadata, all of which are released below.
  Free();
  mDispatchThreadUL.reset();
  mDispatchThreadUS.reset();
  mDispatchThreadByte.reset();
  mFilesMetadata.reset();
}

void TAcquisitionSetup::SetConfiguration(TConfiguration configuration) {
  // A change of mSpoolFormat alone is taken over without a rebuild. The format is looked at only
  // when a built-in chain is made, and such a chain is made anew for each set-up.
  if (configuration == mConfiguration) {
    mConfiguration.mSpoolFormat = configuration.mSpoolFormat;
    return;
  }
  mConfiguration = configuration;
  // Stays set until a set-up has gone through Free, so the existing store keeps running with the
  // settings it was built with until then.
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

// Puts the filter in front of the plain store when at least one filter mode is on: the decorator
// becomes mStore and the plain store moves to mFilteredStore. It has to run after mStore is made
// and before the ring, because the ring is given mStore and would otherwise bypass the filter.
template <typename T>
void TAcquisitionSetup::DecorateStore(TAcquisitionMemoryStoreListener* listener) {
  const TConfiguration& c = mConfiguration;
  if (c.mNoiseFilterMode == 0 && c.mAveragingMode == 0 && c.mCountConvertMode == 0) return;
  TWidth<T>& w = Width<T>();
  w.mFilteredStore = w.mStore;
  w.mStore = new TFilterDecorator<T>(w.mFilteredStore, listener, c);
}

// Fixed and buffered stores differ only in the Store template and the kind. Answers 0, 1 when
// image memory cannot be had, or 3 when the ring has no memory.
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
    // The memory is kept and only the state is reset. For example, two runs of 100 images of 4096
    // pixels with the same repeats and listener allocate once; asking for 101 images rebuilds.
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
    // IsAllocated decides for both allocators: the internal one holds no blocks after a failed
    // Allocate, while the external one only checks that it has a table.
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

// The images stay in the ring's slots and the store only points at them, so there is no allocator
// and no image count. The reuse test therefore takes the image length from the ring.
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
    // The slots are known only once the ring exists, yet the ring needs the store at construction.
    // So the store is made first and gets its slot pointers afterwards.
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

// Goes from the feeding end to the storage: the ring delivers into mStore, the decorator stands on
// mFilteredStore, and the plain store uses the allocator's memory. The compressor follows the
// store that writes to it. The dispatch must already be gone.
template <typename T>
void TAcquisitionSetup::FreeWidth(TWidth<T>& w) {
  Destroy(w.mRing);
  Destroy(w.mStore);
  Destroy(w.mFilteredStore);
  Destroy(w.mStoreAllocator);
  w.mCallerBuffers = false;
  Destroy(w.mCompressor);
  // A spooler passed in by the caller is not deleted, its pointer is only dropped below. With a
  // built-in one, mSpooler goes before mMultiSpooler, which it wraps.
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
  // The gate was lent to the compressors, which FreeWidth has just destroyed, and itself writes to
  // mSpoolerByte; that in turn may wrap mMultiSpoolerByte. This order takes each user before what
  // it uses.
  Destroy(mRecordGate);
  Destroy(mSpoolerByte);
  Destroy(mMultiSpoolerByte);
  return 0;
}

// Finalises the one chain that exists, entering at its dispatch when there is one and not at the
// spooler behind it. A compressed chain leaves the width's own dispatch and spooler null, so it is
// reached through the byte branch. Without a chain nothing happens, and the answer is 0 either
// way.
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

// A set-up frees both widths before it builds one, so at most one ring exists and the order of the
// tests does not matter. Null when there is none.
TCircularBuffer* TAcquisitionSetup::GetCircularBuffer() const {
  if (mUS.mRing != nullptr) return mUS.mRing;
  return mUL.mRing;
}

int TAcquisitionSetup::GetStoreType() const {
  if (mUL.mStore != nullptr) return 1;
  if (mUS.mStore != nullptr) return 2;
  return 0;
}

template <>
TSpoolerDispatchThread<unsigned int>* TAcquisitionSetup::DispatchThread<unsigned int>() {
  return mDispatchThreadUL.get();
}

template <>
TSpoolerDispatchThread<unsigned short>* TAcquisitionSetup::DispatchThread<unsigned short>() {
  return mDispatchThreadUS.get();
}

namespace {

// The uncompressed single-file writers by width and output pixel code.
template <typename T>
TLegacySpooler<T>* NewSingleSpooler(const char* stem, int outputPixelCode);

template <>
TLegacySpooler<unsigned int>* NewSingleSpooler<unsigned int>(const char* stem, int outputPixelCode) {
  // Code 2 narrows the 32-bit pixels to a 16-bit file; any other code keeps the width.
  if (outputPixelCode == 2) return new TSingleSpooler<unsigned int, unsigned short>(stem);
  return new TSingleSpooler<unsigned int, unsigned int>(stem);
}

template <>
TLegacySpooler<unsigned short>* NewSingleSpooler<unsigned short>(const char* stem, int outputPixelCode) {
  // Code 1 widens the 16-bit pixels to a 32-bit file; any other code keeps the width.
  if (outputPixelCode == 1) return new TSingleSpooler<unsigned short, unsigned int>(stem);
  return new TSingleSpooler<unsigned short, unsigned short>(stem);
}

}  // namespace

// Raises the configured file size to at least one whole image record. With a file size of 1000
// bytes and records of up to 1500, the answer is 1500; with 4000 it stays 4000.
unsigned long long TAcquisitionSetup::MultiFileSize(unsigned long long largestImageBytes) const {
  return std::max<unsigned long long>(mConfiguration.mFileSize, largestImageBytes);
}

int TAcquisitionSetup::setupSpooledFilesMetadata(int pixelEncoding) {
  return setupSpooledFilesMetadata(pixelEncoding, mConfiguration.mFileSize);
}

// Describes the files about to be written, in an object that is created once and filled again by
// later set-ups. Answers 0, or 5 for another pixel encoding or when a setter fails; the chain of
// && stops at the first failure. A 16-bit image 512 wide and 256 high gets a stride of 1024 bytes
// and a size of 262144.
int TAcquisitionSetup::setupSpooledFilesMetadata(int pixelEncoding, unsigned long long dataFileBytes) {
  if (!mFilesMetadata) mFilesMetadata.reset(new TSpooledFilesMetadata);
  int result = 0;
  long bytesPerPixel = 1;
  if (pixelEncoding == ISpooledFilesMetadata::kMono16) {
    bytesPerPixel = 2;
  } else if (pixelEncoding == ISpooledFilesMetadata::kMono32) {
    bytesPerPixel = 4;
  } else {
    result = 5;
  }
  const TConfiguration& c = mConfiguration;
  const TSpooledFilesMetadata& m = *mFilesMetadata;
  const long width = c.mWidth;
  const long height = c.mHeight;
  const bool set = m.SetMultiImageFileSize(static_cast<long>(dataFileBytes)) == 0 &&
                   m.SetMultiImageFilesPerDir(static_cast<long>(c.mFilesPerDirectory)) == 0 &&
                   m.SetImageSizeBytes(height * bytesPerPixel * width) == 0 &&
                   m.SetAOIStride(width * bytesPerPixel) == 0 && m.SetAOIHeight(height) == 0 &&
                   m.SetAOIWidth(width) == 0 && m.SetImageCompression(c.mCompress) == 0 &&
                   m.SetPixelEncoding(static_cast<ISpooledFilesMetadata::PixelEncodingType>(pixelEncoding)) == 0 &&
                   m.SetStorageLayout(ISpooledFilesMetadata::kFractionalMultiImageMultiDir) == 0;
  return set ? result : 5;
}

// Only a chain over a caller's spooler can pass: w.mSpooler must be set and equal to the argument,
// and a set-up without a spooler passes null. A compressed chain fails as well, since it leaves
// w.mSpooler null.
template <typename T>
bool TAcquisitionSetup::ReuseSpooled(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                     const char* stem, TAcquisitionMemoryStoreListener* listener,
                                     TLegacySpooler<T>* spooler) {
  TWidth<T>& w = Width<T>();
  if (mReconfigure || w.mStore == nullptr || w.mRing == nullptr || w.mDispatch == nullptr ||
      w.mSpooler == nullptr || w.mStore->GetImageLength() != imageLength || mStoreKind != kSpooled ||
      w.mRing->GetNumberRepeats() != repeats || mListener != listener || w.mSpooler != spooler ||
      w.mStore->GetNumberImages() != numberImages)
    return false;
  // Zeroed first and ended by force afterwards, so strcmp stops inside the array whatever GetStem
  // wrote to it. A null stem counts as an empty one.
  char current[kAMStemLength] = {};
  w.mSpooler->GetStem(current);
  current[kAMStemLength - 1] = '\0';
  return std::strcmp(current, stem != nullptr ? stem : "") == 0;
}

// Builds one of three chains. A caller's spooler gets a dispatch in front. Uncompressed images go
// through a dispatch to a single-file or multi-file spooler. Compressed ones go through
// compressor, byte dispatch and record gate to a byte spooler. The store then writes to head, the
// first link. Results are 1 for no memory, 3 for no ring memory, 4 for a refused format and 5 for
// failed metadata.
template <typename T>
int TAcquisitionSetup::SetupSpooled(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                    const char* stem, int outputPixelCode, TAcquisitionMemoryStoreListener* listener,
                                    TLegacySpooler<T>* spooler) {
  constexpr bool wide = sizeof(T) == 4;
  TWidth<T>& w = Width<T>();
  if (ReuseSpooled<T>(numberImages, imageLength, repeats, stem, listener, spooler)) {
    w.mStore->Reset();
    w.mRing->Reset();
    w.mDispatch->Reset();
    w.mSpooler->Reset();
    return 0;
  }
  Free();
  mReconfigure = false;
  mListener = listener;
  // Set before anything is built, so that a Free after a failure deletes the built-in spoolers;
  // the branch for a caller's spooler clears it before storing the pointer.
  mOwnsSpooler = true;
  const char* path = stem != nullptr ? stem : "";
  const TConfiguration& c = mConfiguration;
  const int encoding = wide ? ISpooledFilesMetadata::kMono32 : ISpooledFilesMetadata::kMono16;
  // Computed in 64 bits and capped: 0x40000000 pixels of 4 bytes are 0x100000000 bytes, which
  // would wrap to 0 in 32 bits and becomes 0xFFFFFFFF instead.
  const unsigned int imageBytes = static_cast<unsigned int>(std::min<unsigned long long>(
      static_cast<unsigned long long>(imageLength) * sizeof(T), 0xFFFFFFFFull));
  int result = 0;
  TLegacySpooler<T>* head = nullptr;
  try {
    if (spooler != nullptr) {
      mOwnsSpooler = false;
      w.mSpooler = spooler;
      w.mDispatch = new TSpoolerDispatch<T>(spooler, imageBytes, DispatchThread<T>(), true, kPoolSize);
      head = w.mDispatch;
    } else {
      // The built-in layouts refuse 32-bit pixels for these formats. Free has already run and
      // nothing is built yet, so returning straight away leaves nothing to undo.
      if (wide && (c.mSpoolFormat == 1 || c.mSpoolFormat == 2)) return 4;
      if (c.mCompress) {
        // Compressed records vary in length, so the dispatch and the smallest file size are laid
        // out for the largest one an image of this length can give.
        const unsigned int recordBytes = TSpoolCompressor<T>::GetMaxCompressedSize(imageLength);
        if (c.mMultiFile) {
          result = setupSpooledFilesMetadata(encoding, MultiFileSize(recordBytes));
          mMultiSpoolerByte = new TMultiSpooler<unsigned char>(path, MultiFileSize(recordBytes),
                                                               c.mFilesPerDirectory, numberImages);
          mSpoolerByte = new TSpoolMetadata<unsigned char>(mMultiSpoolerByte, mFilesMetadata.get());
        } else {
          mSpoolerByte = new TSingleSpooler<unsigned char, unsigned char>(path);
        }
        // The gate and the compressor must agree on this count, which is one above the dispatch's
        // pool: a pool of 20 gives 21 buffers.
        const unsigned int buffers = static_cast<unsigned int>(mCompressedPoolSize) + 1;
        mRecordGate = new TCompressedRecordGate(mSpoolerByte, buffers);
        mDispatchByte = new TSpoolerDispatch<unsigned char>(mRecordGate, recordBytes, mDispatchThreadByte.get(),
                                                            true, mCompressedPoolSize);
        w.mCompressor = new TSpoolCompressor<T>(mDispatchByte, imageLength, buffers, mRecordGate);
        head = w.mCompressor;
      } else {
        if (c.mMultiFile) {
          result = setupSpooledFilesMetadata(encoding, c.mFileSize);
          w.mMultiSpooler = new TMultiSpooler<T>(path, c.mFileSize, c.mFilesPerDirectory, numberImages);
          w.mSpooler = new TSpoolMetadata<T>(w.mMultiSpooler, mFilesMetadata.get());
        } else {
          w.mSpooler = NewSingleSpooler<T>(path, outputPixelCode);
        }
        w.mDispatch = new TSpoolerDispatch<T>(w.mSpooler, imageBytes, DispatchThread<T>(), true, kPoolSize);
        head = w.mDispatch;
      }
    }
    // A metadata failure leaves head and its spoolers built but adds no store or ring; the Free
    // below removes them.
    if (result == 0) {
      w.mStore = new TSpooledAcquisitionMemoryStore<T>(numberImages, imageLength, head, repeats, listener);
      DecorateStore<T>(listener);
      w.mRing = new TCircularBufferType<T>(w.mStore, mRingAllocator, imageLength, repeats);
      if (!w.mRing->IsMemoryAllocated()) {
        // Only a chain that takes pixels straight from the ring has w.mDispatch. In the compressed
        // chain it is null, as its dispatch queues the compressor's buffers instead of ring slots.
        result = 3;
      } else if (w.mDispatch != nullptr) {
        // The dispatch holds ring slots, not copies: the transport must
        // always find a slot the writer is done with.
        w.mDispatch->BoundOutstanding(w.mRing->GetNumberImages());
        w.mDispatch->GuardRing(w.mRing, imageLength);
      }
    }
  } catch (const std::bad_alloc&) {
    result = 1;
  }
  // After a failure the stores and rings are null, so the next set-up cannot mistake the remains
  // for something to reuse, even though the kind is recorded below.
  if (result != 0) Free();
  mStoreKind = kSpooled;
  return result;
}

int TAcquisitionSetup::SetupSpooledUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                                unsigned int repeats, const char* stem, int outputPixelCode,
                                                TAcquisitionMemoryStoreListener* listener,
                                                TLegacySpooler<unsigned int>* spooler) {
  return SetupSpooled<unsigned int>(numberImages, imageLength, repeats, stem, outputPixelCode, listener, spooler);
}

int TAcquisitionSetup::SetupSpooledUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                                 unsigned int repeats, const char* stem, int outputPixelCode,
                                                 TAcquisitionMemoryStoreListener* listener,
                                                 TLegacySpooler<unsigned short>* spooler) {
  return SetupSpooled<unsigned short>(numberImages, imageLength, repeats, stem, outputPixelCode, listener, spooler);
}

template <typename T>
bool TAcquisitionSetup::SpooledStoreMissed(const TWidth<T>& w, unsigned int& image) {
  // Behind a filter decorator the spooled store is the decorated one.
  TAcquisitionMemoryStore<T>* store = w.mFilteredStore != nullptr ? w.mFilteredStore : w.mStore;
  // Gives null for the in-memory kinds and when there is no store at all, which then counts as
  // nothing missed.
  auto* spooled = dynamic_cast<TSpooledAcquisitionMemoryStore<T>*>(store);
  return spooled != nullptr && spooled->GetFirstMissed(image);
}

// Asks each place where an image can be lost, namely the dispatches, the compressors and the
// spooled stores, and keeps the lowest index. If a dispatch first refused image 12 and the store
// first missed image 9, the answer is 9. The largest unsigned value stands for no failure, and
// image is written only when there is one.
bool TAcquisitionSetup::GetFirstSpoolFailure(unsigned int& image) const {
  unsigned int first = 0xFFFFFFFFu;
  unsigned int candidate = 0;
  if (mUL.mDispatch != nullptr && mUL.mDispatch->GetFirstRefusal(candidate)) first = std::min(first, candidate);
  if (mUS.mDispatch != nullptr && mUS.mDispatch->GetFirstRefusal(candidate)) first = std::min(first, candidate);
  if (mDispatchByte != nullptr && mDispatchByte->GetFirstRefusal(candidate)) first = std::min(first, candidate);
  if (auto* c = dynamic_cast<TSpoolCompressor<unsigned int>*>(mUL.mCompressor))
    if (c->GetFirstFailure(candidate)) first = std::min(first, candidate);
  if (auto* c = dynamic_cast<TSpoolCompressor<unsigned short>*>(mUS.mCompressor))
    if (c->GetFirstFailure(candidate)) first = std::min(first, candidate);
  if (SpooledStoreMissed(mUL, candidate)) first = std::min(first, candidate);
  if (SpooledStoreMissed(mUS, candidate)) first = std::min(first, candidate);
  if (first == 0xFFFFFFFFu) return false;
  image = first;
  return true;
}
