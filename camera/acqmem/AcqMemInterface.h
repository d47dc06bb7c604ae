// The acquisition memory's flat interface: plain functions over opaque
// handles, which is all the controller sees of the module. A store handle is
// a TAcquisitionMemoryStore of the width its name gives; a ring handle is a
// TCircularBufferType of that width for the typed calls and its
// TCircularBuffer face for the others. Handles are not checked: only handles
// the module gave out may be passed.
#ifndef KELVO_ACQMEM_ACQMEMINTERFACE_H
#define KELVO_ACQMEM_ACQMEMINTERFACE_H

#include "AMConfiguration.h"
#include "CircularBufferAllocator.h"

// A setup over the controller-side ring allocator, which the module reaches
// through the callback; its writer threads start here.
void* AMAcquisitionSetupConstruct(AMCallbackFunction callback, void* allocator);
// Destroys the setup and the adapters registered for it; a setup that is not
// registered changes nothing.
void AMAcquisitionSetupDestruct(void* setup);
void AMAcquisitionSetupGetConfiguration(void* setup, TAMConfiguration* configuration);
void AMAcquisitionSetupSetConfiguration(void* setup, TAMConfiguration* configuration);
// The set-ups bind the controller-side listener, then set up the store; they
// answer the flat result (AMTranslateSetupResult).
int AMAcquisitionSetupSetupFixedUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                             unsigned int repeats, void* listener, unsigned int** buffers);
int AMAcquisitionSetupSetupFixedUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                              unsigned int repeats, void* listener, unsigned short** buffers);
int AMAcquisitionSetupSetupBufferedUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                unsigned int repeats, void* listener, unsigned int** buffers);
int AMAcquisitionSetupSetupBufferedUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                 unsigned int repeats, void* listener, unsigned short** buffers);
int AMAcquisitionSetupSetupCBPUnsignedLong(void* setup, unsigned int imageLength, unsigned int repeats,
                                           void* listener);
int AMAcquisitionSetupSetupCBPUnsignedShort(void* setup, unsigned int imageLength, unsigned int repeats,
                                            void* listener);
// 1 (32-bit store), 2 (16-bit store), 0 (none).
int AMAcquisitionSetupGetStoreType(void* setup);
int AMAcquisitionSetupFree(void* setup);
int AMAcquisitionSetupCleanupSpooler(void* setup);
// 1 with the first image the spool chain could not write, 0 while every
// image so far reached it.
int AMAcquisitionSetupGetFirstSpoolFailure(void* setup, unsigned int* image);
void* AMAcquisitionSetupGetAcquisitionMemoryStoreUL(void* setup);
void* AMAcquisitionSetupGetAcquisitionMemoryStoreUS(void* setup);
void* AMAcquisitionSetupGetCircularBuffer(void* setup);
void* AMAcquisitionSetupGetCircularBufferUL(void* setup);
void* AMAcquisitionSetupGetCircularBufferUS(void* setup);

void AMAcquisitionMemoryStoreULGetAvailableImages(void* store, unsigned int& first, unsigned int& last);
void AMAcquisitionMemoryStoreUSGetAvailableImages(void* store, unsigned int& first, unsigned int& last);
// 1 when the image was copied into *dest, else 0.
int AMAcquisitionMemoryStoreULGetData(void* store, unsigned int image, unsigned int** dest);
int AMAcquisitionMemoryStoreUSGetData(void* store, unsigned int image, unsigned short** dest);
unsigned int* AMAcquisitionMemoryStoreULObtainImagePtr(void* store, unsigned int image);
unsigned short* AMAcquisitionMemoryStoreUSObtainImagePtr(void* store, unsigned int image);
void AMAcquisitionMemoryStoreULReleaseImagePtr(void* store, unsigned int image);
void AMAcquisitionMemoryStoreUSReleaseImagePtr(void* store, unsigned int image);

void AMCircularBufferNewImagesAcquired(void* ring, unsigned int frames);
unsigned int AMCircularBufferGetNumberImages(void* ring);
// The newest image, converted to the destination's width: 1 when the ring
// had no image to copy, 0 after a copy.
int AMCircularBufferCopyLatestDataULToUL(void* ring, unsigned int* dest);
int AMCircularBufferCopyLatestDataULToUS(void* ring, unsigned short* dest);
int AMCircularBufferCopyLatestDataUSToUL(void* ring, unsigned int* dest);
int AMCircularBufferCopyLatestDataUSToUS(void* ring, unsigned short* dest);

// The first call sets up the thread timing objects; later calls change
// nothing.
void AMSetThreadHandle(void* thread);

// A setup's result as the flat interface answers it: 0 success, 2 no store
// memory (setup 1), 5 no transfer-ring memory (setup 3); 4, 6 and 7 stand for
// setup results 2, 4 and 5.
int AMTranslateSetupResult(int setupResult);

#endif
