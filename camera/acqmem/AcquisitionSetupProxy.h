// How the camera controller reaches its acquisition memory: proxies that
// hold the module's handles and turn member calls into calls of the flat
// interface (through TAcqMemDll). The controller owns one setup proxy, built
// over its transport; it gives the ring proxy to the transport, which reports
// frames through it, and reads images through the store proxies.
//
// Before it uses a store proxy the controller asks GetStoreType: a store
// proxy of the width not set up holds no store.
#ifndef KELVO_ACQMEM_ACQUISITIONSETUPPROXY_H
#define KELVO_ACQMEM_ACQUISITIONSETUPPROXY_H

#include "AcquisitionSetupConfiguration.h"
#include "CircularBufferAllocator.h"

class Device;

template <typename T>
class TAcquisitionMemoryStoreProxy {
 public:
  explicit TAcquisitionMemoryStoreProxy(void* store) : mStore(store) {}

  // 1-based first and last image; 0 and 0 over no store.
  void GetAvailableImages(unsigned int& first, unsigned int& last);
  // Null over no store.
  T* ObtainImagePtr(unsigned int image);
  void ReleaseImagePtr(unsigned int image);

 private:
  void* mStore;
};

// The module's ring as the transport sees it. The transport only reports
// frames: the ring is always taken to have memory and one repeat per image,
// and Reset is the setup's business.
class TCircularBufferProxy : public TCircularBuffer {
 public:
  explicit TCircularBufferProxy(void* ring) : mRing(ring) {}

  void NewImagesAcquired(unsigned int frames) override;
  bool IsMemoryAllocated() override { return true; }
  void Reset() override {}
  unsigned int GetNumberImages() override;
  unsigned int GetNumberRepeats() override { return 1; }

 protected:
  void* mRing;
};

// The ring of one pixel width, for copies of the newest image.
template <typename T>
class TCircularBufferTypeProxy : public TCircularBufferProxy {
 public:
  explicit TCircularBufferTypeProxy(void* ring) : TCircularBufferProxy(ring), mTypedRing(ring) {}

  // True when the ring had no image to copy (no frame yet, or no ring of
  // this width), false after a copy into dest.
  bool CopyLatestData(unsigned int* dest);
  bool CopyLatestData(unsigned short* dest);

 private:
  void* mTypedRing;
};

class TAcquisitionSetupProxy {
 public:
  using TConfiguration = TAcquisitionSetupConfiguration;

  // The transport lends the ring memory and receives the ring proxy from the
  // controller; it is not owned and must outlive the proxy.
  explicit TAcquisitionSetupProxy(Device* transport);
  ~TAcquisitionSetupProxy();
  TAcquisitionSetupProxy(const TAcquisitionSetupProxy&) = delete;
  TAcquisitionSetupProxy& operator=(const TAcquisitionSetupProxy&) = delete;

  TConfiguration GetConfiguration();
  void SetConfiguration(TConfiguration configuration);

  // Set-ups: 0 success, 1 no store memory, 3 no transfer-ring memory, any
  // other non-zero value another failure. Every set-up replaces all the
  // proxies (null after a failure); proxies handed out before it must not be
  // used afterwards.
  int SetupFixedUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                             TAcquisitionMemoryStoreListener* listener, unsigned int** buffers);
  int SetupFixedUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                              TAcquisitionMemoryStoreListener* listener, unsigned short** buffers);
  int SetupBufferedUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                TAcquisitionMemoryStoreListener* listener, unsigned int** buffers);
  int SetupBufferedUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                 TAcquisitionMemoryStoreListener* listener, unsigned short** buffers);
  int SetupCircularBufferPointerUnsignedLong(unsigned int imageLength, unsigned int repeats,
                                             TAcquisitionMemoryStoreListener* listener);
  int SetupCircularBufferPointerUnsignedShort(unsigned int imageLength, unsigned int repeats,
                                              TAcquisitionMemoryStoreListener* listener);
  // A store that spools to files named from stem: through the given spooler,
  // or with none in the built-in layout of outputPixelCode (1 32-bit, 2
  // 16-bit file values). The spooler is not owned and must outlive the set-up.
  int SetupSpooledUnsignedLong(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                               const char* stem, int outputPixelCode, TAcquisitionMemoryStoreListener* listener,
                               TLegacySpooler<unsigned int>* spooler);
  int SetupSpooledUnsignedShort(unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                                const char* stem, int outputPixelCode, TAcquisitionMemoryStoreListener* listener,
                                TLegacySpooler<unsigned short>* spooler);
  // Releases the module's stores and rings. The ring proxies go with them,
  // and the transport is told to report into no ring. Always 0.
  int Free();
  int CleanupSpooler();
  // True once the spool chain of the current set-up failed to write an
  // image (a full disk, a removed folder, a file-size limit).
  bool SpoolFailed();

  TAcquisitionMemoryStoreProxy<unsigned int>* GetMemoryStoreUnsignedLong() { return mStoreUL; }
  TAcquisitionMemoryStoreProxy<unsigned short>* GetMemoryStoreUnsignedShort() { return mStoreUS; }
  TCircularBufferTypeProxy<unsigned int>* GetCircularBufferUnsignedLong() { return mRingUL; }
  TCircularBufferTypeProxy<unsigned short>* GetCircularBufferUnsignedShort() { return mRingUS; }
  TCircularBufferProxy* GetCircularBuffer() { return mRing; }
  // 1 (32-bit store), 2 (16-bit store), 0 (none).
  int GetStoreType();

  // The proxy result of a flat set-up result.
  static int ProxyResult(int flatResult);

 private:
  template <typename SetupCall>
  int Setup(SetupCall setupCall);
  void DropStoreProxies();
  void DropRingProxies();

  void* mSetup;
  TAcquisitionMemoryStoreProxy<unsigned int>* mStoreUL = nullptr;
  TAcquisitionMemoryStoreProxy<unsigned short>* mStoreUS = nullptr;
  TCircularBufferProxy* mRing = nullptr;
  TCircularBufferTypeProxy<unsigned int>* mRingUL = nullptr;
  TCircularBufferTypeProxy<unsigned short>* mRingUS = nullptr;
  Device* mTransport;
};

extern template class TAcquisitionMemoryStoreProxy<unsigned int>;
extern template class TAcquisitionMemoryStoreProxy<unsigned short>;
extern template class TCircularBufferTypeProxy<unsigned int>;
extern template class TCircularBufferTypeProxy<unsigned short>;

#endif
