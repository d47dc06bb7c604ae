#include "AcqMemInterface.h"

#include "AcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "KelvoThread.h"

namespace {

template <typename T>
TAcquisitionMemoryStore<T>* Store(void* handle) {
  return static_cast<TAcquisitionMemoryStore<T>*>(handle);
}

template <typename T>
void AvailableImages(void* store, unsigned int& first, unsigned int& last) {
  Store<T>(store)->GetAvailableImages(first, last);
}

template <typename T>
int GetData(void* store, unsigned int image, T** dest) {
  if (dest == nullptr) return 0;
  return Store<T>(store)->GetData(image, *dest) ? 1 : 0;
}

template <typename S, typename D>
int CopyLatest(void* ring, D* dest) {
  return static_cast<TCircularBufferType<S>*>(ring)->CopyLatestData(dest) > 0 ? 1 : 0;
}

TThreadTimes* gblThreadTimes = nullptr;
TThreadProfiler* gblThreadProfiler = nullptr;

}  // namespace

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

void AMCircularBufferNewImagesAcquired(void* ring, unsigned int frames) {
  static_cast<TCircularBuffer*>(ring)->NewImagesAcquired(frames);
}

unsigned int AMCircularBufferGetNumberImages(void* ring) {
  return static_cast<TCircularBuffer*>(ring)->GetNumberImages();
}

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
  if (gblThreadTimes == nullptr) gblThreadTimes = new TThreadTimes(thread);
  if (gblThreadProfiler == nullptr) gblThreadProfiler = new TThreadProfiler(gblThreadTimes, "", 100);
}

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
