// The controller's side of the acquisition memory's flat interface: static
// forwarders, one per flat function, and the dispatcher of the module's
// reverse callback.
#ifndef KELVO_ACQMEM_ACQMEMDLL_H
#define KELVO_ACQMEM_ACQMEMDLL_H

#include "AMConfiguration.h"
#include "CircularBufferAllocator.h"

class TAcqMemDll {
 public:
  // A setup over the transport's ring allocator, reached through Callback.
  static void* AcquisitionSetupConstruct(TCircularBufferAllocator* allocator);
  static void AcquisitionSetupDestruct(void* setup);
  static void AcquisitionSetupGetConfiguration(void* setup, TAMConfiguration& configuration);
  static void AcquisitionSetupSetConfiguration(void* setup, TAMConfiguration configuration);
  // The set-ups answer the flat interface's result.
  static int AcquisitionSetupSetupFixedUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                    unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                    unsigned int** buffers);
  static int AcquisitionSetupSetupFixedUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                     unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                     unsigned short** buffers);
  static int AcquisitionSetupSetupBufferedUnsignedLong(void* setup, unsigned int numberImages,
                                                       unsigned int imageLength, unsigned int repeats,
                                                       TAcquisitionMemoryStoreListener* listener,
                                                       unsigned int** buffers);
  static int AcquisitionSetupSetupBufferedUnsignedShort(void* setup, unsigned int numberImages,
                                                        unsigned int imageLength, unsigned int repeats,
                                                        TAcquisitionMemoryStoreListener* listener,
                                                        unsigned short** buffers);
  static int AcquisitionSetupSetupCircularBufferPointerUnsignedLong(void* setup, unsigned int imageLength,
                                                                    unsigned int repeats,
                                                                    TAcquisitionMemoryStoreListener* listener);
  static int AcquisitionSetupSetupCircularBufferPointerUnsignedShort(void* setup, unsigned int imageLength,
                                                                     unsigned int repeats,
                                                                     TAcquisitionMemoryStoreListener* listener);
  // A spooled store over the given spooler (null: the built-in layout of
  // outputPixelCode).
  static int AcquisitionSetupSetupSpooledUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                      unsigned int repeats, const char* stem, int outputPixelCode,
                                                      TAcquisitionMemoryStoreListener* listener,
                                                      TLegacySpooler<unsigned int>* spooler);
  static int AcquisitionSetupSetupSpooledUnsignedShort(void* setup, unsigned int numberImages,
                                                       unsigned int imageLength, unsigned int repeats,
                                                       const char* stem, int outputPixelCode,
                                                       TAcquisitionMemoryStoreListener* listener,
                                                       TLegacySpooler<unsigned short>* spooler);
  static int AcquisitionSetupGetStoreType(void* setup);
  static int AcquisitionSetupFree(void* setup);
  static int AcquisitionSetupCleanupSpooler(void* setup);
  static int AcquisitionSetupGetFirstSpoolFailure(void* setup, unsigned int* image);
  static void* AcquisitionSetupGetAcquisitionMemoryStoreUL(void* setup);
  static void* AcquisitionSetupGetAcquisitionMemoryStoreUS(void* setup);
  static void* AcquisitionSetupGetCircularBuffer(void* setup);
  static void* AcquisitionSetupGetCircularBufferUL(void* setup);
  static void* AcquisitionSetupGetCircularBufferUS(void* setup);

  static void AcquisitionMemoryStoreULGetAvailableImages(void* store, unsigned int& first, unsigned int& last);
  static void AcquisitionMemoryStoreUSGetAvailableImages(void* store, unsigned int& first, unsigned int& last);
  // True when the image was copied into dest.
  static bool AcquisitionMemoryStoreGetData(void* store, unsigned int image, unsigned int* dest);
  static bool AcquisitionMemoryStoreGetData(void* store, unsigned int image, unsigned short* dest);
  static void AcquisitionMemoryStoreObtainImagePtr(void* store, unsigned int image, unsigned int*& pixels);
  static void AcquisitionMemoryStoreObtainImagePtr(void* store, unsigned int image, unsigned short*& pixels);
  static void AcquisitionMemoryStoreULReleaseImagePtr(void* store, unsigned int image);
  static void AcquisitionMemoryStoreUSReleaseImagePtr(void* store, unsigned int image);

  static void CircularBufferNewImagesAcquired(void* ring, unsigned int frames);
  static unsigned int CircularBufferGetNumberImages(void* ring);
  // The newest image of a 32-bit (UL) or 16-bit (US) ring in the buffer's
  // width: 1 when the ring had no image, 0 after a copy.
  static int CircularBufferCopyLatestDataUL(void* ring, unsigned int* dest);
  static int CircularBufferCopyLatestDataUL(void* ring, unsigned short* dest);
  static int CircularBufferCopyLatestDataUS(void* ring, unsigned int* dest);
  static int CircularBufferCopyLatestDataUS(void* ring, unsigned short* dest);

  // Performs one operation of the callback table on the object the record
  // names (the transport's allocator, the listener, or a spooler whose width
  // mPixelBytes gives: 2 for 16-bit, anything else 32-bit) and writes its
  // results back into the record. An unknown code, or a record without the
  // object its code needs, does nothing.
  static void Callback(int code, AMCallback* record);
};

#endif
