/*
 * Turns calls on opaque void handles into calls on the setup, store and ring objects behind them.
 * A handle comes from AMAcquisitionSetupConstruct, the set-up calls build a store and a ring
 * inside it, and the getters hand those out as further handles. Small templates carry the pixel
 * width, so the 32-bit and 16-bit functions share one body. Setup results pass through
 * AMTranslateSetupResult before they reach the caller. Store and ring handles point into the
 * setup, so they end when it is freed, rebuilt with other parameters or destroyed.
 */
#include "AcqMemInterface.h"

#include "AcquisitionMemoryStore.h"
#include "AcquisitionSetup.h"
#include "CallbackAdapters.h"
#include "CircularBufferList.h"
#include "CircularBufferType.h"
#include "KelvoThread.h"

namespace {

// The cast is unchecked: T must be the width the handle was given out with, or the call goes to an
// object of another type.
template <typename T>
TAcquisitionMemoryStore<T>* Store(void* handle) {
  return static_cast<TAcquisitionMemoryStore<T>*>(handle);
}

template <typename T>
void AvailableImages(void* store, unsigned int& first, unsigned int& last) {
  Store<T>(store)->GetAvailableImages(first, last);
}

// T follows from the type of dest, so the UL and US entry points reach the store of their own
// width without naming it. A null dest answers 0 before the store is touched.
template <typename T>
int GetData(void* store, unsigned int image, T** dest) {
  if (dest == nullptr) return 0;
  return Store<T>(store)->GetData(image, *dest) ? 1 : 0;
}

// S is the ring's pixel width and must be named by the caller, since the handle no longer tells
// it; D follows from dest. The sense is that of a status, not of a success flag: a positive answer
// from the ring becomes 1, anything else 0.
template <typename S, typename D>
int CopyLatest(void* ring, D* dest) {
  return static_cast<TCircularBufferType<S>*>(ring)->CopyLatestData(dest) > 0 ? 1 : 0;
}

TAcquisitionSetup* Setup(void* handle) { return static_cast<TAcquisitionSetup*>(handle); }

// Handed to UnregisterSetup instead of being called directly, so that the registry decides whether
// the handle is one to delete.
void DestroySetup(TAcquisitionSetup* setup) { delete setup; }

// Every set-up of the flat interface: the listener adapter, bound anew to
// the controller-side listener, stands in for the listener.
template <typename SetupCall>
int SetupWithListener(void* handle, void* listener, SetupCall setupCall) {
  TAcquisitionSetup* setup = Setup(handle);
  // The listener is bound before the set-up runs, because the set-up passes the adapter on to the
  // store it builds and compares it with the previous one when it looks for a store to reuse.
  TAcquisitionMemoryStoreListener* adapter = KelvoAcqMem::SetListener(setup, listener);
  return AMTranslateSetupResult(setupCall(*setup, adapter));
}

// Both are made by the first AMSetThreadHandle call and then kept for the later ones.
TThreadTimes* gblThreadTimes = nullptr;
TThreadProfiler* gblThreadProfiler = nullptr;

}  // namespace

// The adapter comes first because the setup takes it as its ring allocator. Registering the two
// together is what lets AMAcquisitionSetupDestruct find the adapter again from the setup handle
// alone.
void* AMAcquisitionSetupConstruct(AMCallbackFunction callback, void* allocator) {
  auto* adapter = new TCircBufAllocatorIF(callback, allocator);
  auto* setup = new TAcquisitionSetup(adapter);
  KelvoAcqMem::RegisterSetup(setup, adapter);
  return setup;
}

void AMAcquisitionSetupDestruct(void* setup) { KelvoAcqMem::UnregisterSetup(Setup(setup), DestroySetup); }

void AMAcquisitionSetupGetConfiguration(void* setup, TAMConfiguration* configuration) {
  if (configuration != nullptr) *configuration = ToAMConfiguration(Setup(setup)->GetConfiguration());
}

void AMAcquisitionSetupSetConfiguration(void* setup, TAMConfiguration* configuration) {
  if (configuration != nullptr) Setup(setup)->SetConfiguration(FromAMConfiguration(*configuration));
}

// A null buffers table makes the setup allocate the image memory itself; otherwise the images go
// into the caller's buffers, which must outlive their use by the store. The lambda may capture by
// reference since it runs before this function returns.
int AMAcquisitionSetupSetupFixedUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                             unsigned int repeats, void* listener, unsigned int** buffers) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupFixedUnsignedLong(numberImages, imageLength, repeats, l, buffers);
  });
}

int AMAcquisitionSetupSetupFixedUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                              unsigned int repeats, void* listener, unsigned short** buffers) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupFixedUnsignedShort(numberImages, imageLength, repeats, l, buffers);
  });
}

int AMAcquisitionSetupSetupBufferedUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                unsigned int repeats, void* listener, unsigned int** buffers) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupBufferedUnsignedLong(numberImages, imageLength, repeats, l, buffers);
  });
}

int AMAcquisitionSetupSetupBufferedUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                 unsigned int repeats, void* listener, unsigned short** buffers) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupBufferedUnsignedShort(numberImages, imageLength, repeats, l, buffers);
  });
}

// There is no image count here: this store reads its images from the ring's own slots, so the
// ring's size sets how many there are.
int AMAcquisitionSetupSetupCBPUnsignedLong(void* setup, unsigned int imageLength, unsigned int repeats,
                                           void* listener) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupCircularBufferPointerUnsignedLong(imageLength, repeats, l);
  });
}

int AMAcquisitionSetupSetupCBPUnsignedShort(void* setup, unsigned int imageLength, unsigned int repeats,
                                            void* listener) {
  return SetupWithListener(setup, listener, [&](TAcquisitionSetup& s, TAcquisitionMemoryStoreListener* l) {
    return s.SetupCircularBufferPointerUnsignedShort(imageLength, repeats, l);
  });
}

int AMAcquisitionSetupGetStoreType(void* setup) { return Setup(setup)->GetStoreType(); }

int AMAcquisitionSetupFree(void* setup) { return Setup(setup)->Free(); }

int AMAcquisitionSetupCleanupSpooler(void* setup) { return Setup(setup)->CleanupSpooler(); }

int AMAcquisitionSetupGetFirstSpoolFailure(void* setup, unsigned int* image) {
  // The image number goes through a local, so *image stays untouched when there is no failure. A
  // null image is allowed and asks only whether there was one.
  unsigned int first = 0;
  if (!Setup(setup)->GetFirstSpoolFailure(first)) return 0;
  if (image != nullptr) *image = first;
  return 1;
}

void* AMAcquisitionSetupGetAcquisitionMemoryStoreUL(void* setup) { return Setup(setup)->GetMemoryStoreUnsignedLong(); }

void* AMAcquisitionSetupGetAcquisitionMemoryStoreUS(void* setup) {
  return Setup(setup)->GetMemoryStoreUnsignedShort();
}

// The untyped ring handle is the TCircularBuffer face; the typed ones are
// the rings themselves.
void* AMAcquisitionSetupGetCircularBuffer(void* setup) { return Setup(setup)->GetCircularBuffer(); }

void* AMAcquisitionSetupGetCircularBufferUL(void* setup) { return Setup(setup)->GetCircularBufferUnsignedLong(); }

void* AMAcquisitionSetupGetCircularBufferUS(void* setup) { return Setup(setup)->GetCircularBufferUnsignedShort(); }

void AMAcquisitionMemoryStoreULGetAvailableImages(void* store, unsigned int& first, unsigned int& last) {
  AvailableImages<unsigned int>(store, first, last);
}

void AMAcquisitionMemoryStoreUSGetAvailableImages(void* store, unsigned int& first, unsigned int& last) {
  AvailableImages<unsigned short>(store, first, last);
}

int AMAcquisitionMemoryStoreULGetData(void* store, unsigned int image, unsigned int** dest) {
  return GetData(store, image, dest);
}

int AMAcquisitionMemoryStoreUSGetData(void* store, unsigned int image, unsigned short** dest) {
  return GetData(store, image, dest);
}

unsigned int* AMAcquisitionMemoryStoreULObtainImagePtr(void* store, unsigned int image) {
  return Store<unsigned int>(store)->ObtainImagePtr(image);
}

unsigned short* AMAcquisitionMemoryStoreUSObtainImagePtr(void* store, unsigned int image) {
  return Store<unsigned short>(store)->ObtainImagePtr(image);
}

void AMAcquisitionMemoryStoreULReleaseImagePtr(void* store, unsigned int image) {
  Store<unsigned int>(store)->ReleaseImagePtr(image);
}

void AMAcquisitionMemoryStoreUSReleaseImagePtr(void* store, unsigned int image) {
  Store<unsigned short>(store)->ReleaseImagePtr(image);
}

// The cast must name the type the handle had when it became a void pointer. That is
// TCircularBuffer here, so the handle has to come from AMAcquisitionSetupGetCircularBuffer, not
// from the UL or US getter.
void AMCircularBufferNewImagesAcquired(void* ring, unsigned int frames) {
  static_cast<TCircularBuffer*>(ring)->NewImagesAcquired(frames);
}

unsigned int AMCircularBufferGetNumberImages(void* ring) {
  return static_cast<TCircularBuffer*>(ring)->GetNumberImages();
}

// The typed copies need the handle of AMAcquisitionSetupGetCircularBufferUL or its US counterpart.
// The first width in the name is the ring's, the second the destination's.
int AMCircularBufferCopyLatestDataULToUL(void* ring, unsigned int* dest) {
  return CopyLatest<unsigned int>(ring, dest);
}

int AMCircularBufferCopyLatestDataULToUS(void* ring, unsigned short* dest) {
  return CopyLatest<unsigned int>(ring, dest);
}

int AMCircularBufferCopyLatestDataUSToUL(void* ring, unsigned int* dest) {
  return CopyLatest<unsigned short>(ring, dest);
}

int AMCircularBufferCopyLatestDataUSToUS(void* ring, unsigned short* dest) {
  return CopyLatest<unsigned short>(ring, dest);
}

void AMSetThreadHandle(void* thread) {
  // The times object must exist before the profiler, which is built over it. A different thread
  // given in a later call is ignored.
  if (gblThreadTimes == nullptr) gblThreadTimes = new TThreadTimes(thread);
  if (gblThreadProfiler == nullptr) gblThreadProfiler = new TThreadProfiler(gblThreadTimes, "", 100);
}

// Results outside 0 to 5, negative ones included, become 8. For example, a 32-bit spooled set-up
// that refuses its spool format gives 4, which the caller sees as 6, and a failure to set the file
// metadata gives 5, seen as 7.
int AMTranslateSetupResult(int setupResult) {
  switch (setupResult) {
    case 0:
      return 0;
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 5;
    case 4:
      return 6;
    case 5:
      return 7;
    default:
      return 8;
  }
}
