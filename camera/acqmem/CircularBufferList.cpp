/*
 * Keeps the process-wide list of registered setups together with the adapters owned for each.
 * RegisterSetup has to come first: the listener and spooler functions look the setup's node up
 * through FindNode and return null without one. UnregisterSetup ends the setup and deletes what
 * its node owns. The list itself only stores pointers.
 */
#include "CircularBufferList.h"

#include <cstddef>

// No lock: setups are made, set up and destroyed by the controllers one at
// a time.
TCircularBufferList gblCircularBufferList;

void TCircularBufferList::Add(TCircularBufferListNode* node) {
  // Starts from a null array with capacity 0, so the first Add allocates ten slots and copies
  // nothing. The eleventh finds count and capacity both 10, moves ten pointers into an array of
  // twenty and frees the old one.
  if (mCount == mCapacity) {
    auto** grown = new TCircularBufferListNode*[static_cast<size_t>(mCapacity) + 10];
    for (int32_t i = 0; i < mCount; ++i) grown[i] = mNodes[i];
    delete[] mNodes;
    mNodes = grown;
    mCapacity += 10;
  }
  mNodes[mCount++] = node;
}

TCircularBufferListNode* TCircularBufferList::Get(int index) const {
  return index >= 0 && index < mCount ? mNodes[index] : nullptr;
}

void TCircularBufferList::Remove(int index) {
  if (index < 0 || index >= mCount) return;
  // Removing index 1 of 4 moves entries 2 and 3 to 1 and 2. The last slot keeps its old pointer,
  // but the lowered count hides it from Get.
  for (int32_t i = index; i + 1 < mCount; ++i) mNodes[i] = mNodes[i + 1];
  --mCount;
}

namespace KelvoAcqMem {

namespace {

void DropSpoolers(TCircularBufferListNode& node) {
  delete node.mSpoolerUL;
  delete node.mSpoolerUS;
  // Cleared so that the node holds no deleted adapter, whichever width is set next.
  node.mSpoolerUL = nullptr;
  node.mSpoolerUS = nullptr;
}

}  // namespace

void RegisterSetup(TAcquisitionSetup* setup, TCircBufAllocatorIF* allocator) {
  auto* node = new TCircularBufferListNode;
  node->mAllocator = allocator;
  node->mSetup = setup;
  // The listener adapter shares the allocator's callback and has no target until SetListener binds
  // one.
  node->mListener = new TAcquisitionMemoryStoreListenerIF(allocator->GetCallback());
  gblCircularBufferList.Add(node);
}

void UnregisterSetup(TAcquisitionSetup* setup, void (*destroySetup)(TAcquisitionSetup*)) {
  bool destroyed = false;
  // Going backwards, Remove(i) shifts only entries already visited, so no node is skipped.
  for (int i = gblCircularBufferList.GetNumberNodes() - 1; i >= 0; --i) {
    TCircularBufferListNode* node = gblCircularBufferList.Get(i);
    if (node->mSetup != setup) continue;
    // The setup goes first, while its allocator adapter still stands: it
    // gives the ring memory back through it. It goes once, however often
    // it was registered.
    if (!destroyed) destroySetup(setup);
    destroyed = true;
    delete node->mAllocator;
    delete node->mListener;
    DropSpoolers(*node);
    gblCircularBufferList.Remove(i);
    delete node;
  }
}

TCircularBufferListNode* FindNode(TAcquisitionSetup* setup) {
  for (int i = gblCircularBufferList.GetNumberNodes() - 1; i >= 0; --i) {
    TCircularBufferListNode* node = gblCircularBufferList.Get(i);
    if (node->mSetup == setup) return node;
  }
  return nullptr;
}

namespace {

// A setup holds one spooler adapter at a time, of either width.
template <typename T>
TLegacySpooler<T>* ReplaceSpooler(TAcquisitionSetup* setup, void* spooler,
                                  TSpoolerIF<T>* TCircularBufferListNode::*adapter) {
  TCircularBufferListNode* node = FindNode(setup);
  if (node == nullptr) return nullptr;
  // Ends the life of the adapter returned by an earlier call, of either width, so the setup must
  // go on with the new pointer.
  DropSpoolers(*node);
  node->*adapter = new TSpoolerIF<T>(node->mAllocator->GetCallback(), spooler);
  return node->*adapter;
}

}  // namespace

TAcquisitionMemoryStoreListener* SetListener(TAcquisitionSetup* setup, void* listener) {
  TCircularBufferListNode* node = FindNode(setup);
  if (node == nullptr) return nullptr;
  // Only the target changes; the adapter stays the same object for as long as the node lives.
  node->mListener->SetListener(listener);
  return node->mListener;
}

TLegacySpooler<unsigned int>* SetSpoolerUL(TAcquisitionSetup* setup, void* spooler) {
  return ReplaceSpooler(setup, spooler, &TCircularBufferListNode::mSpoolerUL);
}

TLegacySpooler<unsigned short>* SetSpoolerUS(TAcquisitionSetup* setup, void* spooler) {
  return ReplaceSpooler(setup, spooler, &TCircularBufferListNode::mSpoolerUS);
}

}  // namespace KelvoAcqMem
