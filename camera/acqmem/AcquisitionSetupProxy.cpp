/*
 * Puts an object interface over the flat TAcqMemDll calls, which work on handles. The set-up proxy
 * holds one setup handle; a successful set-up wraps the stores and rings fetched from it in small
 * proxies, whose methods pass image and ring requests back to the flat calls, choosing the 32-bit
 * or 16-bit one by pixel size. A new set-up, a free and the destructor delete those proxies before
 * they touch the setup, since its stores and rings may go away. A proxy pointer kept from before
 * any of these calls is therefore dangling.
 */
#include "AcquisitionSetupProxy.h"

#include "AMConfiguration.h"
#include "AcqMemDll.h"
#include "Device.h"

template <typename T>
void TAcquisitionMemoryStoreProxy<T>::GetAvailableImages(unsigned int& first, unsigned int& last) {
  // Cleared before the null test, so that without a store the caller reads 0 and 0 rather than its
  // own old values.
  first = 0;
  last = 0;
  if (mStore == nullptr) return;
  if constexpr (sizeof(T) == 4) {
    TAcqMemDll::AcquisitionMemoryStoreULGetAvailableImages(mStore, first, last);
  } else {
    TAcqMemDll::AcquisitionMemoryStoreUSGetAvailableImages(mStore, first, last);
  }
}

// Returns null when there is no store. One flat name serves both widths here, with pixels typed
// T*, so no branch on the pixel size is needed.
template <typename T>
T* TAcquisitionMemoryStoreProxy<T>::ObtainImagePtr(unsigned int image) {
  T* pixels = nullptr;
  if (mStore != nullptr) TAcqMemDll::AcquisitionMemoryStoreObtainImagePtr(mStore, image, pixels);
  return pixels;
}

// The image is given back by its number, not by the pointer that was obtained. Without a store
// this does nothing, matching the null from ObtainImagePtr.
template <typename T>
void TAcquisitionMemoryStoreProxy<T>::ReleaseImagePtr(unsigned int image) {
  if (mStore == nullptr) return;
  if constexpr (sizeof(T) == 4) {
    TAcqMemDll::AcquisitionMemoryStoreULReleaseImagePtr(mStore, image);
  } else {
    TAcqMemDll::AcquisitionMemoryStoreUSReleaseImagePtr(mStore, image);
  }
}

void TCircularBufferProxy::NewImagesAcquired(unsigned int frames) {
  if (mRing != nullptr) TAcqMemDll::CircularBufferNewImagesAcquired(mRing, frames);
}

unsigned int TCircularBufferProxy::GetNumberImages() {
  return mRing != nullptr ? TAcqMemDll::CircularBufferGetNumberImages(mRing) : 0;
}

namespace {

// T is the pixel type of the ring and selects the flat call; D is that of the destination and may
// differ, so a 16-bit ring can be copied into 32-bit pixels. A null ring returns true with dest
// untouched, so true alone does not prove that pixels were written. With a ring, a flat result of
// exactly 1 counts as success.
template <typename T, typename D>
bool CopyLatest(void* ring, D* dest) {
  if (ring == nullptr) return true;
  if constexpr (sizeof(T) == 4) {
    return TAcqMemDll::CircularBufferCopyLatestDataUL(ring, dest) == 1;
  } else {
    return TAcqMemDll::CircularBufferCopyLatestDataUS(ring, dest) == 1;
  }
}

// Takes the pointer by reference and nulls it, so dropping the same proxy twice is harmless.
template <typename P>
void Destroy(P*& proxy) {
  delete proxy;
  proxy = nullptr;
}

}  // namespace

template <typename T>
bool TCircularBufferTypeProxy<T>::CopyLatestData(unsigned int* dest) {
  return CopyLatest<T>(mTypedRing, dest);
}

template <typename T>
bool TCircularBufferTypeProxy<T>::CopyLatestData(unsigned short* dest) {
  return CopyLatest<T>(mTypedRing, dest);
}

// The template bodies live in this source file, so other sources can link only against the widths
// instantiated here. A further pixel type would need its own line, and also its own branch above:
// whatever is not 4 bytes wide goes to the 16-bit calls.
template class TAcquisitionMemoryStoreProxy<unsigned int>;
template class TAcquisitionMemoryStoreProxy<unsigned short>;
template class TCircularBufferTypeProxy<unsigned int>;
template class TCircularBufferTypeProxy<unsigned short>;

// The transport is handed to the new setup and also kept, so that the ring proxy can be withdrawn
// from it later. It is not deleted here and must outlive this object, whose destructor may still
// call it.
TAcquisitionSetupProxy::TAcquisitionSetupProxy(Device* transport)
    : mSetup(TAcqMemDll::AcquisitionSetupConstruct(transport)), mTransport(transport) {}

// The ring proxies go first, which detaches the transport while the ring still exists; the setup
// handle goes last because the proxies wrap objects obtained from it.
TAcquisitionSetupProxy::~TAcquisitionSetupProxy() {
  DropRingProxies();
  DropStoreProxies();
  TAcqMemDll::AcquisitionSetupDestruct(mSetup);
}

void TAcquisitionSetupProxy::DropStoreProxies() {
  Destroy(mStoreUS);
  Destroy(mStoreUL);
}

void TAcquisitionSetupProxy::DropRingProxies() {
  // The transport reports frames into the ring proxy it was given: it must
  // not keep one that is gone, or that stands for a ring that is gone.
  if (mRing != nullptr && mTransport != nullptr) mTransport->SetCirBuffer(nullptr);
  // From here mRing ends up null, so a repeated drop does not call the transport again.
  Destroy(mRingUL);
  Destroy(mRingUS);
  Destroy(mRing);
}

// The configuration crosses the flat interface as a TAMConfiguration and is converted on each
// side. The words start zeroed, so anything the call leaves unfilled converts from zero.
TAcquisitionSetupProxy::TConfiguration TAcquisitionSetupProxy::GetConfiguration() {
  TAMConfiguration words{};
  TAcqMemDll::AcquisitionSetupGetConfiguration(mSetup, words);
  return FromAMConfiguration(words);
}

void TAcquisitionSetupProxy::SetConfiguration(TConfiguration configuration) {
  TAcqMemDll::AcquisitionSetupSetConfiguration(mSetup, ToAMConfiguration(configuration));
}

// Translates a flat result into the proxy's numbering: flat 5 becomes 3 and flat 7 becomes 5, for
// example. A code without a case is passed on unchanged, so 9 stays 9. Zero comes out only for a
// flat 0.
int TAcquisitionSetupProxy::ProxyResult(int flatResult) {
  switch (flatResult) {
    case 0:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 5:
      return 3;
    case 6:
      return 4;
    case 7:
      return 5;
    default:
      return flatResult;
  }
}

// Common path of the set-ups. The old proxies are dropped before the call because it may free or
// rebuild what they wrap; if it fails or throws, they stay null. The drop also detaches the
// transport from the ring, and nothing here attaches the new one, so that is left to the caller.
template <typename SetupCall>
int TAcquisitionSetupProxy::Setup(SetupCall setupCall) {
  DropRingProxies();
  DropStoreProxies();
  const int result = setupCall(mSetup);
  if (result == 0) {
    // Proxies are made for both widths although at most one is set up. The other may wrap a null
    // handle, which the proxy methods check for, so a proxy that is not null does not mean its
    // width is in use; GetStoreType tells which one is.
    mStoreUL = new TAcquisitionMemoryStoreProxy<unsigned int>(TAcqMemDll::AcquisitionSetupGetAcquisitionMemoryStoreUL(mSetup));
    mStoreUS =
        new TAcquisitionMemoryStoreProxy<unsigned short>(TAcqMemDll::AcquisitionSetupGetAcquisitionMemoryStoreUS(mSetup));
    mRing = new TCircularBufferProxy(TAcqMemDll::AcquisitionSetupGetCircularBuffer(mSetup));
    mRingUS = new TCircularBufferTypeProxy<unsigned short>(TAcqMemDll::AcquisitionSetupGetCircularBufferUS(mSetup));
    mRingUL = new TCircularBufferTypeProxy<unsigned int>(TAcqMemDll::AcquisitionSetupGetCircularBufferUL(mSetup));
  }
  // The test above uses the flat code, before translation. As 0 maps to 0 alone, a caller that
  // gets 0 can rely on the five proxies being there.
  return ProxyResult(result);
}

// The lambda may capture the parameters by reference because Setup runs it before returning; the
// same holds for the set-ups below.
int TAcquisitionSetupProxy::SetupFixedUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                                   unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                   unsigned int** buffers) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupFixedUnsignedLong(setup, numberImages, imageLength, repeats, listener,
                                                              buffers);
  });
}

int TAcquisitionSetupProxy::SetupFixedUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                                    unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                    unsigned short** buffers) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupFixedUnsignedShort(setup, numberImages, imageLength, repeats, listener,
                                                               buffers);
  });
}

int TAcquisitionSetupProxy::SetupBufferedUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                                      unsigned int repeats, TAcquisitionMemoryStoreListener* listener,
                                                      unsigned int** buffers) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupBufferedUnsignedLong(setup, numberImages, imageLength, repeats,
                                                                 listener, buffers);
  });
}

int TAcquisitionSetupProxy::SetupBufferedUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                                       unsigned int repeats,
                                                       TAcquisitionMemoryStoreListener* listener,
                                                       unsigned short** buffers) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupBufferedUnsignedShort(setup, numberImages, imageLength, repeats,
                                                                  listener, buffers);
  });
}

int TAcquisitionSetupProxy::SetupCircularBufferPointerUnsignedLong(unsigned int imageLength, unsigned int repeats,
                                                                   TAcquisitionMemoryStoreListener* listener) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupCircularBufferPointerUnsignedLong(setup, imageLength, repeats,
                                                                              listener);
  });
}

int TAcquisitionSetupProxy::SetupCircularBufferPointerUnsignedShort(unsigned int imageLength, unsigned int repeats,
                                                                    TAcquisitionMemoryStoreListener* listener) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupCircularBufferPointerUnsignedShort(setup, imageLength, repeats,
                                                                               listener);
  });
}

// The spooler's pixel type must match the width of the set-up. A flat 6 or 7 from this call
// reaches the caller as 4 or 5.
int TAcquisitionSetupProxy::SetupSpooledUnsignedLong(unsigned int numberImages, unsigned int imageLength,
                                                     unsigned int repeats, const char* stem, int outputPixelCode,
                                                     TAcquisitionMemoryStoreListener* listener,
                                                     TLegacySpooler<unsigned int>* spooler) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupSpooledUnsignedLong(setup, numberImages, imageLength, repeats, stem,
                                                                outputPixelCode, listener, spooler);
  });
}

int TAcquisitionSetupProxy::SetupSpooledUnsignedShort(unsigned int numberImages, unsigned int imageLength,
                                                      unsigned int repeats, const char* stem, int outputPixelCode,
                                                      TAcquisitionMemoryStoreListener* listener,
                                                      TLegacySpooler<unsigned short>* spooler) {
  return Setup([&](void* setup) {
    return TAcqMemDll::AcquisitionSetupSetupSpooledUnsignedShort(setup, numberImages, imageLength, repeats, stem,
                                                                 outputPixelCode, listener, spooler);
  });
}

// Drops the proxies while the objects behind them still exist, then frees those. The setup handle
// itself stays, so another set-up can follow. The result is 0 whatever the flat call does.
int TAcquisitionSetupProxy::Free() {
  DropStoreProxies();
  DropRingProxies();
  TAcqMemDll::AcquisitionSetupFree(mSetup);
  return 0;
}

// Leaves the proxies in place, unlike Free, so the store and ring stay reachable after the spool
// is finalised.
int TAcquisitionSetupProxy::CleanupSpooler() {
  TAcqMemDll::AcquisitionSetupCleanupSpooler(mSetup);
  return 0;
}

// Tells only whether an image failed; the flat call also needs somewhere to put the image number,
// which is discarded here.
bool TAcquisitionSetupProxy::SpoolFailed() {
  unsigned int image = 0;
  return TAcqMemDll::AcquisitionSetupGetFirstSpoolFailure(mSetup, &image) != 0;
}

// Anything but 1 (32-bit) or 2 (16-bit) is reported as 0, no store, so callers need not handle
// other flat values.
int TAcquisitionSetupProxy::GetStoreType() {
  const int type = TAcqMemDll::AcquisitionSetupGetStoreType(mSetup);
  return type == 1 || type == 2 ? type : 0;
}
