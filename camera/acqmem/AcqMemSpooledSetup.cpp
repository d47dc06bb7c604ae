/*
 * Sets up spooled acquisitions for both pixel widths through one template. The listener is bound
 * first, then the controller's spooler is matched to an adapter, and the setup builds or reuses
 * its chain over that adapter. Keeping the adapter for an unchanged spooler matters because the
 * setup compares adapter pointers when it decides on reuse.
 */
#include "AcqMemSpooledSetup.h"

#include "AcqMemInterface.h"
#include "AcquisitionSetup.h"
#include "CircularBufferList.h"

namespace {

// The registry node holds one adapter per pixel width; the specialisations pick the field for T.
template <typename T>
TSpoolerIF<T>* CurrentAdapter(TCircularBufferListNode& node);

template <>
TSpoolerIF<unsigned int>* CurrentAdapter<unsigned int>(TCircularBufferListNode& node) {
  return node.mSpoolerUL;
}

template <>
TSpoolerIF<unsigned short>* CurrentAdapter<unsigned short>(TCircularBufferListNode& node) {
  return node.mSpoolerUS;
}

// The last parameter is never read: its pointer type only selects the overload for the width.
TLegacySpooler<unsigned int>* NewAdapter(TAcquisitionSetup* setup, void* spooler, unsigned int*) {
  return KelvoAcqMem::SetSpoolerUL(setup, spooler);
}

TLegacySpooler<unsigned short>* NewAdapter(TAcquisitionSetup* setup, void* spooler, unsigned short*) {
  return KelvoAcqMem::SetSpoolerUS(setup, spooler);
}

// The adapter the set-up's chain writes to. A new adapter replaces the old
// one, which the last chain may still hold: that chain is freed first (it
// would be rebuilt anyway, over another spooler), so no writer thread is
// left with an adapter that is gone.
template <typename T>
TLegacySpooler<T>* Adapter(TAcquisitionSetup* setup, void* spooler) {
  if (spooler == nullptr) return nullptr;
  TCircularBufferListNode* node = KelvoAcqMem::FindNode(setup);
  if (node == nullptr) return nullptr;
  TSpoolerIF<T>* current = CurrentAdapter<T>(*node);
  // Adapters are compared by the controller-side spooler they wrap, so giving the same one again
  // returns the same pointer and leaves the running chain alone.
  if (current != nullptr && current->GetSpooler() == spooler) return current;
  // Free does not delete a spooler that was passed in, so the old adapter is still whole here and
  // its replacement is left to the registry call below.
  setup->Free();
  return NewAdapter(setup, spooler, static_cast<T*>(nullptr));
}

template <typename T>
int SetupSpooled(void* handle, unsigned int numberImages, unsigned int imageLength, unsigned int repeats,
                 const char* stem, int outputPixelCode, void* listener, void* spooler) {
  auto* setup = static_cast<TAcquisitionSetup*>(handle);
  TAcquisitionMemoryStoreListener* boundListener = KelvoAcqMem::SetListener(setup, listener);
  TLegacySpooler<T>* adapter = Adapter<T>(setup, spooler);
  int result;
  // The test has to be constexpr: the adapter's type fits only one of the two calls, and the other
  // must not be instantiated for this T.
  if constexpr (sizeof(T) == 4)
    result = setup->SetupSpooledUnsignedLong(numberImages, imageLength, repeats, stem, outputPixelCode,
                                             boundListener, adapter);
  else
    result = setup->SetupSpooledUnsignedShort(numberImages, imageLength, repeats, stem, outputPixelCode,
                                              boundListener, adapter);
  return AMTranslateSetupResult(result);
}

}  // namespace

int AMAcquisitionSetupSetupSpooledUnsignedLong(void* setup, unsigned int numberImages, unsigned int imageLength,
                                               unsigned int repeats, const char* stem, int outputPixelCode,
                                               void* listener, void* spooler) {
  return SetupSpooled<unsigned int>(setup, numberImages, imageLength, repeats, stem, outputPixelCode, listener,
                                    spooler);
}

int AMAcquisitionSetupSetupSpooledUnsignedShort(void* setup, unsigned int numberImages, unsigned int imageLength,
                                                unsigned int repeats, const char* stem, int outputPixelCode,
                                                void* listener, void* spooler) {
  return SetupSpooled<unsigned short>(setup, numberImages, imageLength, repeats, stem, outputPixelCode, listener,
                                      spooler);
}
