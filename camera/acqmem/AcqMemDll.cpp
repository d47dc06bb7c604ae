/*
 * Adapts C++ calls to the flat AM functions, and requests from that interface back to C++ objects.
 * Going out, each TAcqMemDll method other than Callback forwards to one AM function, with setups,
 * stores and rings held as void pointers. Coming in, a request reaches Callback as a code and an
 * AMCallback record, which carries the object to act on, the arguments and, for many codes, the
 * answer. The pixel type is fixed by a method's name or overload on the way out, and by
 * mPixelBytes on the way in for spoolers.
 */
#include "AcqMemDll.h"

#include "AcqMemInterface.h"
#include "AcqMemSpooledSetup.h"

namespace {

// Carries out one spooler request for either pixel type. Yes-or-no answers go into mResult as 1 or
// 0; the stem, count, reset and finalise requests leave mResult as it was, so it says nothing
// about them.
template <typename T>
void SpoolerOperation(int code, AMCallback& r, TLegacySpooler<T>& spooler) {
  // The record holds the pixels untyped, so this cast relies on Callback having chosen T by the
  // width the record states.
  T* data = static_cast<T*>(r.mData);
  switch (code) {
    case kAMSpool:
      r.mResult = spooler.Spool(r.mArgument1, data, r.mArgument2) ? 1 : 0;
      break;
    case kAMGetImageSize: {
      // mArgument2 is overwritten even when the call fails; starting from 0 keeps an indeterminate
      // value out of the record if the spooler sets no size.
      unsigned int size = 0;
      r.mResult = spooler.GetImageSize(r.mArgument1, size) ? 1 : 0;
      r.mArgument2 = size;
      break;
    }
    case kAMIsImageAvailable:
      r.mResult = spooler.IsImageAvailable(r.mArgument1) ? 1 : 0;
      break;
    case kAMRetrieve:
      r.mResult = spooler.Retrieve(r.mArgument1, data, r.mArgument2) ? 1 : 0;
      break;
    case kAMGetStem:
      if (r.mStem != nullptr) spooler.GetStem(r.mStem);
      break;
    case kAMGetNumberAvailable:
      // Here mArgument1 carries the answer out, whereas the image requests above use it as input.
      r.mArgument1 = spooler.GetNumberAvailable();
      break;
    case kAMReset:
      spooler.Reset();
      break;
    case kAMFinalise:
      spooler.Finalise();
      break;
    default:
      break;
  }
}

}  // namespace

// Performs the object call behind one request. Codes are sorted by range before the inner
// switches, so the enumerators of each group must stay together and in order. A record without the
// object its code needs is left unchanged, as is one whose code belongs to no group; the requester
// then finds whatever it had put there beforehand.
void TAcqMemDll::Callback(int code, AMCallback* record) {
  if (record == nullptr) return;
  AMCallback& r = *record;
  if (code >= kAMGetCircularBufferSize && code <= kAMFree16) {
    if (r.mAllocator == nullptr) return;
    switch (code) {
      case kAMGetCircularBufferSize: {
        unsigned int mebibytes = 0;
        r.mAllocator->GetCircularBufferSize(&mebibytes);
        r.mArgument1 = mebibytes;
        break;
      }
      case kAMAllocate32:
        r.mAllocator->Allocate(r.mBuffer32, r.mArgument1);
        break;
      case kAMAllocate16:
        r.mAllocator->Allocate(r.mBuffer16, r.mArgument1);
        break;
      case kAMFree32:
        r.mAllocator->Free(r.mBuffer32);
        break;
      // Takes kAMFree16 and also every code of this range that has no case of its own, so a code
      // added inside the range needs a case, or it would free the 16-bit buffer.
      default:
        r.mAllocator->Free(r.mBuffer16);
        break;
    }
  } else if (code == kAMGetFramesBegun) {
    if (r.mAllocator == nullptr) return;
    // What crosses is the address of the atomic counter, not its value, so the receiver can load
    // it again without another request. mData has no const, hence the cast; the receiver must only
    // read through it, as a std::atomic<unsigned int>.
    r.mData = const_cast<std::atomic<unsigned int>*>(r.mAllocator->GetFramesBegun());
  } else if (code == kAMNewData) {
    if (r.mListener != nullptr) r.mListener->NewData(r.mArgument1, r.mArgument2);
  } else if (code >= kAMSpool && code <= kAMFinalise) {
    if (r.mSpooler == nullptr) return;
    // Every width but 2 is taken as unsigned int pixels. mSpooler is untyped, so mPixelBytes is
    // all that selects the cast and must agree with the spooler's real type.
    if (r.mPixelBytes == 2) {
      SpoolerOperation(code, r, *static_cast<TLegacySpooler<unsigned short>*>(r.mSpooler));
    } else {
      SpoolerOperation(code, r, *static_cast<TLegacySpooler<unsigned int>*>(r.mSpooler));
    }
  }
}

// Callback goes out as a plain function pointer and has no object of its own, which is why each
// record must bring the allocator, listener or spooler it concerns. The returned handle is the
// setup argument of the other AcquisitionSetup methods.
void* TAcqMemDll::AcquisitionSetupConstruct(TCircularBufferAllocator* allocator) {
  return AMAcquisitionSetupConstruct(Callback, allocator);
}

void TAcqMemDll::AcquisitionSetupDestruct(void* setup) { AMAcquisitionSetupDestruct(setup); }

void TAcqMemDll::AcquisitionSetupGetConfiguration(void* setup, TAMConfiguration& configuration) {
  AMAcquisitionSetupGetConfiguration(setup, &configuration);
}

// The words are taken by value, so the address passed on is that of a local copy and is valid only
// until this method returns.
void TAcqMemDll::AcquisitionSetupSetConfiguration(void* setup, TAMConfiguration configuration) {
  AMAcquisitionSetupSetConfiguration(setup, &configuration);
}

// In these names UnsignedLong stands for unsigned int pixels, whatever the size of the platform's
// long, and UnsignedShort for unsigned short.
int TAcqMemDll::AcquisitionSetupSetupFixedUnsignedLong(void* setup, unsigned int numberImages,
                                                       unsigned int imageLength, unsigned int repeats,
                                                       TAcquisitionMemoryStoreListener* listener,
                                                       unsigned int** buffers) {
  return AMAcquisitionSetupSetupFixedUnsignedLong(setup, numberImages, imageLength, repeats, listener, buffers);
}

int TAcqMemDll::AcquisitionSetupSetupFixedUnsignedShort(void* setup, unsigned int numberImages,
                                                        unsigned int imageLength, unsigned int repeats,
                                                        TAcquisitionMemoryStoreListener* listener,
                                                        unsigned short** buffers) {
  return AMAcquisitionSetupSetupFixedUnsignedShort(setup, numberImages, imageLength, repeats, listener, buffers);
}

// Has the same parameters as the fixed form, so a mix-up of the two compiles; only the AM function
// called sets them apart.
int TAcqMemDll::AcquisitionSetupSetupBufferedUnsignedLong(void* setup, unsigned int numberImages,
                                                          unsigned int imageLength, unsigned int repeats,
                                                          TAcquisitionMemoryStoreListener* listener,
                                                          unsigned int** buffers) {
  return AMAcquisitionSetupSetupBufferedUnsignedLong(setup, numberImages, imageLength, repeats, listener, buffers);
}

int TAcqMemDll::AcquisitionSetupSetupBufferedUnsignedShort(void* setup, unsigned int numberImages,
                                                           unsigned int imageLength, unsigned int repeats,
                                                           TAcquisitionMemoryStoreListener* listener,
                                                           unsigned short** buffers) {
  return AMAcquisitionSetupSetupBufferedUnsignedShort(setup, numberImages, imageLength, repeats, listener, buffers);
}

// Unlike the fixed and buffered forms, this one takes neither a number of images nor a place for
// buffers.
int TAcqMemDll::AcquisitionSetupSetupCircularBufferPointerUnsignedLong(void* setup, unsigned int imageLength,
                                                                       unsigned int repeats,
                                                                       TAcquisitionMemoryStoreListener* listener) {
  return AMAcquisitionSetupSetupCBPUnsignedLong(setup, imageLength, repeats, listener);
}

int TAcqMemDll::AcquisitionSetupSetupCircularBufferPointerUnsignedShort(void* setup, unsigned int imageLength,
                                                                        unsigned int repeats,
                                                                        TAcquisitionMemoryStoreListener* listener) {
  return AMAcquisitionSetupSetupCBPUnsignedShort(setup, imageLength, repeats, listener);
}

int TAcqMemDll::AcquisitionSetupGetStoreType(void* setup) { return AMAcquisitionSetupGetStoreType(setup); }

int TAcqMemDll::AcquisitionSetupFree(void* setup) { return AMAcquisitionSetupFree(setup); }

// The spooler's pixel type has to match the one in the method's name: a request that comes back
// about it is cast in Callback by mPixelBytes alone.
int TAcqMemDll::AcquisitionSetupSetupSpooledUnsignedLong(void* setup, unsigned int numberImages,
                                                         unsigned int imageLength, unsigned int repeats,
                                                         const char* stem, int outputPixelCode,
                                                         TAcquisitionMemoryStoreListener* listener,
                                                         TLegacySpooler<unsigned int>* spooler) {
  return AMAcquisitionSetupSetupSpooledUnsignedLong(setup, numberImages, imageLength, repeats, stem, outputPixelCode,
                                                    listener, spooler);
}

int TAcqMemDll::AcquisitionSetupSetupSpooledUnsignedShort(void* setup, unsigned int numberImages,
                                                          unsigned int imageLength, unsigned int repeats,
                                                          const char* stem, int outputPixelCode,
                                                          TAcquisitionMemoryStoreListener* listener,
                                                          TLegacySpooler<unsigned short>* spooler) {
  return AMAcquisitionSetupSetupSpooledUnsignedShort(setup, numberImages, imageLength, repeats, stem, outputPixelCode,
                                                     listener, spooler);
}

int TAcqMemDll::AcquisitionSetupCleanupSpooler(void* setup) { return AMAcquisitionSetupCleanupSpooler(setup); }

int TAcqMemDll::AcquisitionSetupGetFirstSpoolFailure(void* setup, unsigned int* image) {
  return AMAcquisitionSetupGetFirstSpoolFailure(setup, image);
}

// The store comes back untyped, so the compiler cannot stop a UL store from being given to a US
// method; callers must keep track of which getter it came from.
void* TAcqMemDll::AcquisitionSetupGetAcquisitionMemoryStoreUL(void* setup) {
  return AMAcquisitionSetupGetAcquisitionMemoryStoreUL(setup);
}

void* TAcqMemDll::AcquisitionSetupGetAcquisitionMemoryStoreUS(void* setup) {
  return AMAcquisitionSetupGetAcquisitionMemoryStoreUS(setup);
}

void* TAcqMemDll::AcquisitionSetupGetCircularBuffer(void* setup) { return AMAcquisitionSetupGetCircularBuffer(setup); }

void* TAcqMemDll::AcquisitionSetupGetCircularBufferUL(void* setup) {
  return AMAcquisitionSetupGetCircularBufferUL(setup);
}

void* TAcqMemDll::AcquisitionSetupGetCircularBufferUS(void* setup) {
  return AMAcquisitionSetupGetCircularBufferUS(setup);
}

void TAcqMemDll::AcquisitionMemoryStoreULGetAvailableImages(void* store, unsigned int& first, unsigned int& last) {
  AMAcquisitionMemoryStoreULGetAvailableImages(store, first, last);
}

void TAcqMemDll::AcquisitionMemoryStoreUSGetAvailableImages(void* store, unsigned int& first, unsigned int& last) {
  AMAcquisitionMemoryStoreUSGetAvailableImages(store, first, last);
}

// The type of dest selects the AM function, so it must fit the store's pixel type. Only a result
// above zero counts as success; zero and negative results both become false. The address passed is
// that of the parameter, so a change to the pointer itself would not reach the caller.
bool TAcqMemDll::AcquisitionMemoryStoreGetData(void* store, unsigned int image, unsigned int* dest) {
  return AMAcquisitionMemoryStoreULGetData(store, image, &dest) > 0;
}

bool TAcqMemDll::AcquisitionMemoryStoreGetData(void* store, unsigned int image, unsigned short* dest) {
  return AMAcquisitionMemoryStoreUSGetData(store, image, &dest) > 0;
}

// The pointer comes back through a reference because overloads cannot differ by return type alone.
// The matching release method takes the store and image number, not this pointer, so the caller
// has to keep both.
void TAcqMemDll::AcquisitionMemoryStoreObtainImagePtr(void* store, unsigned int image, unsigned int*& pixels) {
  pixels = AMAcquisitionMemoryStoreULObtainImagePtr(store, image);
}

void TAcqMemDll::AcquisitionMemoryStoreObtainImagePtr(void* store, unsigned int image, unsigned short*& pixels) {
  pixels = AMAcquisitionMemoryStoreUSObtainImagePtr(store, image);
}

// With no pixel pointer among the parameters there is nothing to overload on, so the pixel type is
// in the name.
void TAcqMemDll::AcquisitionMemoryStoreULReleaseImagePtr(void* store, unsigned int image) {
  AMAcquisitionMemoryStoreULReleaseImagePtr(store, image);
}

void TAcqMemDll::AcquisitionMemoryStoreUSReleaseImagePtr(void* store, unsigned int image) {
  AMAcquisitionMemoryStoreUSReleaseImagePtr(store, image);
}

void TAcqMemDll::CircularBufferNewImagesAcquired(void* ring, unsigned int frames) {
  AMCircularBufferNewImagesAcquired(ring, frames);
}

unsigned int TAcqMemDll::CircularBufferGetNumberImages(void* ring) { return AMCircularBufferGetNumberImages(ring); }

// The suffix gives the ring's pixel type and the overload the destination's, which makes four
// pairings. The ring is untyped, so a wrong suffix compiles.
int TAcqMemDll::CircularBufferCopyLatestDataUL(void* ring, unsigned int* dest) {
  return AMCircularBufferCopyLatestDataULToUL(ring, dest);
}

int TAcqMemDll::CircularBufferCopyLatestDataUL(void* ring, unsigned short* dest) {
  return AMCircularBufferCopyLatestDataULToUS(ring, dest);
}

// The destination is counted in its own pixel type: with 4-byte unsigned int, 1000 pixels of a US
// ring need 4000 bytes here, twice what the overload below needs.
int TAcqMemDll::CircularBufferCopyLatestDataUS(void* ring, unsigned int* dest) {
  return AMCircularBufferCopyLatestDataUSToUL(ring, dest);
}

int TAcqMemDll::CircularBufferCopyLatestDataUS(void* ring, unsigned short* dest) {
  return AMCircularBufferCopyLatestDataUSToUS(ring, dest);
}
