// The process-wide registry that ties each acquisition-memory setup to the
// adapters through which it reaches the controller side.
#ifndef KELVO_ACQMEM_CIRCULARBUFFERLIST_H
#define KELVO_ACQMEM_CIRCULARBUFFERLIST_H

#include <cstdint>

#include "CallbackAdapters.h"

class TAcquisitionSetup;

// One setup and what the registry owns for it.
struct TCircularBufferListNode {
  TCircBufAllocatorIF* mAllocator = nullptr;
  TAcquisitionSetup* mSetup = nullptr;
  TAcquisitionMemoryStoreListenerIF* mListener = nullptr;
  TSpoolerIF<unsigned int>* mSpoolerUL = nullptr;
  TSpoolerIF<unsigned short>* mSpoolerUS = nullptr;
};

// An array of node pointers that grows by ten entries and never shrinks.
class TCircularBufferList {
 public:
  TCircularBufferList() = default;
  // Frees the array only; the nodes are their setups' to destroy.
  ~TCircularBufferList() { delete[] mNodes; }
  TCircularBufferList(const TCircularBufferList&) = delete;
  TCircularBufferList& operator=(const TCircularBufferList&) = delete;

  void Add(TCircularBufferListNode* node);
  // Null for an index outside 0 .. count - 1.
  TCircularBufferListNode* Get(int index) const;
  // Later entries move down; the node itself is not destroyed; an index
  // outside the list does nothing.
  void Remove(int index);
  int GetNumberNodes() const { return mCount; }
  int GetCapacity() const { return mCapacity; }

 private:
  int32_t mCapacity = 0;
  int32_t mCount = 0;
  TCircularBufferListNode** mNodes = nullptr;
};

extern TCircularBufferList gblCircularBufferList;

namespace KelvoAcqMem {

// Registers a setup built over the allocator adapter: creates its listener
// adapter and node (no spooler adapters) and appends the node. The registry
// owns the allocator adapter from here on.
void RegisterSetup(TAcquisitionSetup* setup, TCircBufAllocatorIF* allocator);

// Walks the registry from the last node to the first; for every node of the
// setup: destroySetup(setup) (once), then the node's adapters, then the node,
// which leaves the registry. A setup that is not registered changes nothing.
void UnregisterSetup(TAcquisitionSetup* setup, void (*destroySetup)(TAcquisitionSetup*));

// Binds the controller-side listener to the setup's listener adapter and
// returns the adapter; null when the setup is not registered.
TAcquisitionMemoryStoreListener* SetListener(TAcquisitionSetup* setup, void* listener);

// Replace whatever spooler adapter the setup's node holds by a new one of
// the named width over the controller-side spooler; null, changing nothing,
// when the setup is not registered.
TLegacySpooler<unsigned int>* SetSpoolerUL(TAcquisitionSetup* setup, void* spooler);
TLegacySpooler<unsigned short>* SetSpoolerUS(TAcquisitionSetup* setup, void* spooler);

// The node of the setup (the one registered last), or null.
TCircularBufferListNode* FindNode(TAcquisitionSetup* setup);

}  // namespace KelvoAcqMem

#endif
