// The acquisition memory of one camera controller: its configuration, the
// image store and transfer ring of the current set-up, the spool chain of a
// spooled set-up, and three writer threads (32-bit, 16-bit and byte-stream
// images) that live as long as the setup.
//
// A set-up that finds nothing changed since the last one of the same kind
// only resets the store and the ring; otherwise everything is freed and
// rebuilt. At most one pixel width is set up at a time.
//
// Set-up results: 0 success, 1 no store memory, 3 no transfer-ring memory,
// 4 a 32-bit spooled set-up for a format spool without its spooler, 5 the
// spool metadata refused a value; the setup is empty after any failure.
#ifndef KELVO_ACQMEM_ACQUISITIONSETUP_H
#define KELVO_ACQMEM_ACQUISITIONSETUP_H

#include <memory>
#include <string>

#include "AcquisitionMemoryStore.h"
#include "AcquisitionMemoryStoreAllocator.h"
#include "AcquisitionSetupConfiguration.h"
#include "CircularBufferAllocator.h"
#include "CircularBufferType.h"
#include "SpoolerDispatch.h"

class TCompressedRecordGate;
class TSpooledFilesMetadata;

class TAcquisitionSetup {
 public:
  using TConfiguration = TAcquisitionSetupConfiguration;

  // The ring allocator is not owned. Starts the three writer threads.
  explicit TAcquisitionSetup(TCircularBufferAllocator* ringAllocator);
  // Frees everything, then stops and joins the writer threads.
  ~TAcquisitionSetup();
  TAcquisitionSetup(const TAcquisitionSetup&) = delete;
  TAcquisitionSetup& operator=(const TAcquisitionSetup&) = delete;

  TConfiguration GetConfiguration() const { return mConfiguration; }
  // A different configuration marks the setup for rebuilding; a change of
  // the spool format alone is stored without that.
  void SetConfiguration(TConfiguration configuration);

  // A store of every image of the series, in the setup's memory or in the
  // caller's buffers (one per image; a set-up with caller buffers is never
  // reused).
  int SetupFixedUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                             TAcquisitionMemoryStoreListener* listener, unsigned int** buffers);
  int SetupFixedUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                              TAcquisitionMemoryStoreListener* listener, unsigned short** buffers);
  // The same with a store that keeps the newest images.
  int SetupBufferedUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                TAcquisitionMemoryStoreListener* listener, unsigned int** buffers);
  int SetupBufferedUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                 TAcquisitionMemoryStoreListener* listener, unsigned short** buffers);
  // A store that reads images straight out of the ring. Running out of
  // memory here is not a result: the exception leaves the set-up, which is
  // then empty.
  int SetupCircularBufferPointerUnsignedLong(unsigned int imageLength, unsigned int repeats,
                                             TAcquisitionMemoryStoreListener* listener);
  int SetupCircularBufferPointerUnsignedShort(unsigned int imageLength, unsigned int repeats,
                                              TAcquisitionMemoryStoreListener* listener);

  // A store that hands every image to a spool chain on the writer threads:
  // the caller's spooler when one is given, else the built-in multi-file or
  // single-file layout, compressed or not, as the configuration says. The
  // output pixel code (1: 32-bit, 2: 16-bit pixels in the file) matters only
  // for an uncompressed single-file spool. Only a chain over the same
  // caller spooler with the same stem and geometry is reused; every other
  // spooled set-up builds its chain anew.
  int SetupSpooledUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                               const char* stem, int outputPixelCode, TAcquisitionMemoryStoreListener* listener,
                               TLegacySpooler<unsigned int>* spooler);
  int SetupSpooledUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                const char* stem, int outputPixelCode, TAcquisitionMemoryStoreListener* listener,
                                TLegacySpooler<unsigned short>* spooler);
  // Fills the multi-file metadata for the pixel encoding (1: 16-bit, 2:
  // 32-bit); 5 when a value is refused or the encoding is neither.
  int setupSpooledFilesMetadata(int pixelEncoding);
  TSpooledFilesMetadata* GetSpooledFilesMetadata() const { return mFilesMetadata.get(); }
  // The first image of the acquisition that the chain could not write
  // (refused by the spooler behind a dispatch, not coded, or missed by the
  // ring before it reached the chain); false while every image so far was
  // written or when there is no chain.
  bool GetFirstSpoolFailure(unsigned int& image) const;

  // Releases the stores, rings and spool chains; the writer threads, the
  // configuration and the listener stay. Always 0.
  int Free();
  // Finalises the spool chain, if there is one. Always 0.
  int CleanupSpooler();

  TAcquisitionMemoryStore<unsigned int>* GetMemoryStoreUnsignedLong() const { return mUL.mStore; }
  TAcquisitionMemoryStore<unsigned short>* GetMemoryStoreUnsignedShort() const { return mUS.mStore; }
  TCircularBufferType<unsigned int>* GetCircularBufferUnsignedLong() const { return mUL.mRing; }
  TCircularBufferType<unsigned short>* GetCircularBufferUnsignedShort() const { return mUS.mRing; }
  // The 16-bit ring when there is one, else the 32-bit ring, else null.
  TCircularBuffer* GetCircularBuffer() const;
  // 1 with a 32-bit store, 2 with a 16-bit store, 0 without one.
  int GetStoreType() const;

 private:
  // The objects of one pixel width; each pointer owns its object.
  template <typename T>
  struct TWidth {
    TAcquisitionMemoryStoreAllocator<T>* mStoreAllocator = nullptr;
    bool mCallerBuffers = false;  // the store allocator lends the caller's buffers
    TAcquisitionMemoryStore<T>* mStore = nullptr;  // the outermost store
    TCircularBufferType<T>* mRing = nullptr;
    TAcquisitionMemoryStore<T>* mFilteredStore = nullptr;  // the store inside the filter decorator
    TLegacySpooler<T>* mCompressor = nullptr;
    TLegacySpooler<T>* mSpooler = nullptr;
    TLegacySpooler<T>* mMultiSpooler = nullptr;
    TSpoolerDispatch<T>* mDispatch = nullptr;
  };

  template <typename T>
  TWidth<T>& Width();
  template <typename T, template <typename> class Store>
  int SetupInMemory(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                    TAcquisitionMemoryStoreListener* listener, T** buffers, unsigned int kind);
  template <typename T>
  int SetupCircularBufferPointer(unsigned int imageLength, unsigned int repeats,
                                 TAcquisitionMemoryStoreListener* listener);
  template <typename T>
  void DecorateStore(TAcquisitionMemoryStoreListener* listener);
  template <typename T>
  void FreeWidth(TWidth<T>& width);
  // The first image the spooled store of that width reported missed.
  template <typename T>
  static bool SpooledStoreMissed(const TWidth<T>& width, unsigned int& image);
  template <typename T>
  int SetupSpooled(unsigned int numberImages, unsigned int imageLength, unsigned int repeats, const char* stem,
                   int outputPixelCode, TAcquisitionMemoryStoreListener* listener, TLegacySpooler<T>* spooler);
  template <typename T>
  bool ReuseSpooled(unsigned int numberImages, unsigned int imageLength, unsigned int repeats, const char* stem,
                    TAcquisitionMemoryStoreListener* listener, TLegacySpooler<T>* spooler);
  template <typename T>
  TSpoolerDispatchThread<T>* DispatchThread();
  // The data file size of a multi-file spool: a compressed record must fit
  // in one data file.
  unsigned long long MultiFileSize(unsigned long long largestImageBytes) const;
  int setupSpooledFilesMetadata(int pixelEncoding, unsigned long long dataFileBytes);

  TConfiguration mConfiguration;
  unsigned int mStoreKind = 0;  // 0 fixed, 1 buffered, 2 circular-buffer pointer, 3 spooled
  TCircularBufferAllocator* mRingAllocator;
  TWidth<unsigned int> mUL;
  TWidth<unsigned short> mUS;
  std::unique_ptr<TSpoolerDispatchThread<unsigned int>> mDispatchThreadUL;
  std::unique_ptr<TSpoolerDispatchThread<unsigned short>> mDispatchThreadUS;
  std::unique_ptr<TSpoolerDispatchThread<unsigned char>> mDispatchThreadByte;
  TLegacySpooler<unsigned char>* mMultiSpoolerByte = nullptr;
  TLegacySpooler<unsigned char>* mSpoolerByte = nullptr;
  TCompressedRecordGate* mRecordGate = nullptr;  // behind the byte dispatch, in front of mSpoolerByte
  TSpoolerDispatch<unsigned char>* mDispatchByte = nullptr;
  TAcquisitionMemoryStoreListener* mListener = nullptr;  // of the last set-up; not owned
  bool mReconfigure = true;
  bool mOwnsSpooler = true;  // the chain's spoolers were built here
  // Of the multi-file layouts; kept across chains.
  std::unique_ptr<TSpooledFilesMetadata> mFilesMetadata;
  int mCompressedPoolSize = 50;
};

#endif
