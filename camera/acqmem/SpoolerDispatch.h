// Spooled acquisitions must not make the acquiring thread wait for the disk.
// A spool dispatch accepts an image by queueing a reference to it for a
// writer thread, which then calls the real spooler; reads of images that are
// still queued are answered from the caller's memory.
//
// The pixels are not copied on the acquiring thread: the memory of a queued
// image (a transfer-ring slot, or a compressor's output buffer) must stay
// unchanged until the writer has written it. The pool bounds the images
// outstanding; for a plain chain the setup bounds them further by the ring's
// slots. That bound holds back the thread that reports images, not the
// transport that fills the slots, so a writer that falls behind may find a
// slot already taken by a newer frame: it copies each image out of its slot
// and writes the copy only when the ring says the slot was not reused
// meanwhile; otherwise the image counts as refused.
#ifndef KELVO_ACQMEM_SPOOLERDISPATCH_H
#define KELVO_ACQMEM_SPOOLERDISPATCH_H

#include <atomic>
#include <memory>
#include <vector>

#include "CircularBufferAllocator.h"
#include "CircularBufferType.h"
#include "CriticalSection.h"
#include "KelvoEvent.h"
#include "KelvoThread.h"

template <typename T>
class TSpoolerDispatch;

// Tests only: called by every writer thread with the image of each item
// before it takes the item's pixels; null for none.
using TSpoolWriterHook = void (*)(unsigned int image);
void SetSpoolWriterHookForTests(TSpoolWriterHook hook);

// One image handed to a writer thread. Only the dispatch that owns the item
// fills it, while it is not queued; the writer's lock guards the links.
template <typename T>
struct TSpoolerDispatchThreadItem {
  static constexpr unsigned int kNoImage = 0xFFFFFFFFu;

  unsigned int mImage = kNoImage;
  T* mData = nullptr;  // the caller's pixels: not copied, not owned
  unsigned int mLength = 0;
  TLegacySpooler<T>* mSpooler = nullptr;
  TSpoolerDispatch<T>* mDispatch = nullptr;  // told when the spooler refuses the image
  TSpoolerDispatchThreadItem* mNext = nullptr;
  TSpoolerDispatchThreadItem* mPrevious = nullptr;
  // In a queue, waiting or being written. The dispatch reads it without the
  // lock to find a free item.
  std::atomic<bool> mQueued{false};
};

// A writer thread, alive as long as its setup. Its queue may hold the items
// of any dispatch bound to it.
template <typename T>
class TSpoolerDispatchThread final : public TKelvoThreadRoutine {
 public:
  using TItem = TSpoolerDispatchThreadItem<T>;

  TSpoolerDispatchThread();
  // Stops the writer and joins it before anything it uses goes away; a
  // writer inside a slow spooler is waited for, however long it takes.
  // Items still queued are left unwritten.
  ~TSpoolerDispatchThread();
  TSpoolerDispatchThread(const TSpoolerDispatchThread&) = delete;
  TSpoolerDispatchThread& operator=(const TSpoolerDispatchThread&) = delete;

  void Run() override;

  // Queues the item and wakes the writer. False when the writer thread could
  // not be started: nobody would ever write the item.
  bool AddEnd(TItem* item);
  // Drops every queued item of the spooler unwritten. An item of the spooler
  // that the writer is writing is waited for, so when this returns no item
  // of the spooler is in the writer's hands.
  void RemoveAll(TLegacySpooler<T>* spooler);

  // Set after written items while someone waits for it, and when items are
  // dropped.
  KelvoUtility::TKelvoEvent* GetFeedbackEvent() { return mFeedbackEvent.get(); }
  // Waits for the feedback event unless ready() already holds. The writer
  // sets the event only while a waiter is registered here, which spares it
  // an event call per image when nobody waits.
  template <typename Ready>
  void WaitForFeedback(Ready ready) {
    ++mFeedbackWaiters;
    if (!ready()) mFeedbackEvent->Wait(-1);
    --mFeedbackWaiters;
  }
  Kelvo::TCriticalSection* GetCriticalSection() { return mCriticalSection.get(); }
  // Set (manual reset) while the queue is empty.
  KelvoUtility::TKelvoEvent* GetListEmptyEvent() { return mListEmptyEvent.get(); }

 private:
  void Unlink(TItem* item);

  TItem mHead;
  TItem mTail;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mWorkEvent;
  std::unique_ptr<Kelvo::TCriticalSection> mCriticalSection;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mFeedbackEvent;
  std::atomic<int> mFeedbackWaiters{0};
  // Set (manual reset) when the writer leaves an item that a RemoveAll is
  // waiting for.
  std::unique_ptr<KelvoUtility::TKelvoEvent> mItemWrittenEvent;
  // Under the lock: the item being written, the RemoveAll calls waiting for
  // it, whether the writer sleeps (or is about to) on the work event, and
  // the state of the list-empty event. They spare the acquiring thread the
  // event calls that change nothing.
  TItem* mWriting = nullptr;
  int mRemovalsWaiting = 0;
  bool mWriterIdle = true;
  bool mListEmpty = true;
  std::atomic<bool> mStop{false};
  std::unique_ptr<TKelvoThread> mThread;
  std::unique_ptr<KelvoUtility::TKelvoEvent> mListEmptyEvent;
};

template <typename T>
class TSpoolerDispatch : public TLegacySpooler<T> {
 public:
  // Neither spooler nor thread is owned. A blocking dispatch waits in Spool
  // while the pool is full; the other one refuses the image.
  TSpoolerDispatch(TLegacySpooler<T>* spooler, unsigned int imageSize, TSpoolerDispatchThread<T>* thread,
                   bool blocking, int poolSize);
  // Drops this spooler's queued items unwritten, waiting for one the writer
  // is writing.
  ~TSpoolerDispatch() override;
  TSpoolerDispatch(const TSpoolerDispatch&) = delete;
  TSpoolerDispatch& operator=(const TSpoolerDispatch&) = delete;

  // Queues the image without copying or allocating. Runs on the acquiring
  // thread only.
  bool Spool(unsigned int image, T* data, unsigned int length) override;
  // A queued image is available, with the length it was queued with, before
  // the spooler behind has it: a reader that asks first and reads next must
  // not take it for missing.
  bool GetImageSize(unsigned int image, unsigned int& size) override;
  bool IsImageAvailable(unsigned int image) override;
  // A queued image comes from the caller's memory; a length beyond what was
  // queued is refused rather than read past it.
  bool Retrieve(unsigned int image, T* data, unsigned int length) override;
  void GetStem(char* stem) override { mSpooler->GetStem(stem); }
  // Waits until the writer's queue is empty, then finalises the spooler.
  void Finalise() override;
  // Images accepted, up to the first one the spooler behind refused.
  unsigned int GetNumberAvailable() override;
  void Reset() override;

  // The images of a ring of this many slots: at most slots - 1 stay queued,
  // leaving the transport a free slot. A ring of one slot makes a blocking
  // Spool wait until the image is written.
  void BoundOutstanding(unsigned int ringSlots);
  // The ring whose slots the images wait in, and the pixels of one image:
  // from here on each image is copied out of its slot and written only when
  // the slot was not reused meanwhile.
  void GuardRing(const TRingSlotGuard* ring, unsigned int imageLength);
  // The writer's work on an item of this dispatch: true when the spooler
  // behind took the image.
  bool Write(const TSpoolerDispatchThreadItem<T>& item);
  // The first image the spooler behind refused, or whose slot was reused
  // before it was written, since the last Reset.
  bool GetFirstRefusal(unsigned int& image) const;
  // The writer's report of a refused image.
  void NoteRefused(unsigned int image);
  // The writer's report of an item leaving its queue, under its lock.
  void NoteDequeued() { --mQueuedCount; }

 private:
  using TItem = TSpoolerDispatchThreadItem<T>;
  static constexpr unsigned int kNone = 0xFFFFFFFFu;

  TItem* FreeItem();
  // Under the writer's lock: the queued item of the image, or null.
  const TItem* QueuedItem(unsigned int image) const;

  TLegacySpooler<T>* mSpooler;
  unsigned int mImageSize;  // bytes of one image; kept for the setup
  std::unique_ptr<TItem[]> mItems;
  TSpoolerDispatchThread<T>* mThread;
  bool mBlocking;
  std::atomic<unsigned int> mNumberSpooled{0};
  int mPoolSize;
  // Images that may stay queued once Spool returns.
  unsigned int mOutstandingLimit;
  // Items queued: one counter, so Spool does not read the flag of every
  // item, which the writer keeps changing.
  std::atomic<int> mQueuedCount{0};
  // Items come back in the order they were queued: the one after the last
  // queued is the first to look at.
  int mNextItem = 0;
  std::atomic<unsigned int> mFirstRefused{kNone};
  const TRingSlotGuard* mRing = nullptr;
  // The writer's copy of the image it writes.
  std::vector<T> mCopy;
};

extern template class TSpoolerDispatchThread<unsigned int>;
extern template class TSpoolerDispatchThread<unsigned short>;
extern template class TSpoolerDispatchThread<unsigned char>;
extern template class TSpoolerDispatch<unsigned int>;
extern template class TSpoolerDispatch<unsigned short>;
extern template class TSpoolerDispatch<unsigned char>;

#endif
