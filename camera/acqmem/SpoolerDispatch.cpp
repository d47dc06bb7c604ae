#include "SpoolerDispatch.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Event waits without a time limit: the writer, and a Spool that waits for a
// free item, sleep until there is work.
constexpr int kNoTimeLimit = -1;

using TSectionLock = Kelvo::TCriticalSectionLock;

std::atomic<TSpoolWriterHook> gWriterHook{nullptr};

#if defined(__SANITIZE_THREAD__)
#define KELVO_COPY_RACES_BY_DESIGN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVO_COPY_RACES_BY_DESIGN 1
#endif
#endif

// Copies a ring slot that the transport may be storing a newer frame into
// meanwhile. The copy is judged afterwards by the frame count (a sequence
// lock's read), so the race is intended: the thread sanitizer is not shown
// it, through its memcpy interceptor or otherwise.
#ifdef KELVO_COPY_RACES_BY_DESIGN
template <typename T>
__attribute__((no_sanitize("thread"))) void CopySlot(T* dest, const T* slot, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) dest[i] = slot[i];
}
#else
template <typename T>
void CopySlot(T* dest, const T* slot, unsigned int count) {
  std::memcpy(dest, slot, sizeof(T) * count);
}
#endif

}  // namespace

void SetSpoolWriterHookForTests(TSpoolWriterHook hook) { gWriterHook = hook; }

template <typename T>
TSpoolerDispatchThread<T>::TSpoolerDispatchThread()
    : mWorkEvent(new KelvoUtility::TKelvoEvent(false, false)),
      mCriticalSection(new Kelvo::TCriticalSection),
      mFeedbackEvent(new KelvoUtility::TKelvoEvent(false, false)),
      mItemWrittenEvent(new KelvoUtility::TKelvoEvent(true, false)) {
  mHead.mNext = &mTail;
  mTail.mPrevious = &mHead;
  mThread.reset(new TKelvoThread(this, TKelvoThreadOS::eNormal));
  // The writer is already running here. It first touches the list-empty
  // event after AddEnd has woken it, and nothing can be queued before this
  // constructor has returned.
  mListEmptyEvent.reset(new KelvoUtility::TKelvoEvent(true, true));
}

template <typename T>
TSpoolerDispatchThread<T>::~TSpoolerDispatchThread() {
  mStop = true;
  mWorkEvent->Set();
  // Joins: the writer may be finishing a long write, which still sets the
  // list-empty and feedback events.
  mThread.reset();
  mListEmptyEvent.reset();
  mWorkEvent.reset();
  mFeedbackEvent.reset();
  mItemWrittenEvent.reset();
  for (TItem* item = mHead.mNext; item != &mTail; item = item->mNext) item->mQueued = false;
  mCriticalSection.reset();
}

template <typename T>
void TSpoolerDispatchThread<T>::Unlink(TItem* item) {
  item->mPrevious->mNext = item->mNext;
  item->mNext->mPrevious = item->mPrevious;
  item->mNext = nullptr;
  item->mPrevious = nullptr;
  item->mQueued = false;
  if (item->mDispatch != nullptr) item->mDispatch->NoteDequeued();
}

template <typename T>
void TSpoolerDispatchThread<T>::Run() {
  while (!mStop) {
    mWorkEvent->Wait(kNoTimeLimit);
    if (mStop) break;
    mCriticalSection->Enter();
    mWriterIdle = false;
    TItem* item = mHead.mNext;
    // An item was unlinked under the lock: a Spool waiting for a free item
    // is told once the lock is released, so it does not wake into it.
    bool freed = false;
    while (item != &mTail && !mStop) {
      // The item stays linked and queued while it is written, so a read of
      // its image is still answered from the caller's memory.
      mWriting = item;
      mCriticalSection->Exit();
      if (freed && mFeedbackWaiters > 0) mFeedbackEvent->Set();
      if (item->mDispatch != nullptr) {
        if (!item->mDispatch->Write(*item)) item->mDispatch->NoteRefused(item->mImage);
      } else {
        item->mSpooler->Spool(item->mImage, item->mData, item->mLength);
      }
      mCriticalSection->Enter();
      Unlink(item);
      freed = true;
      mWriting = nullptr;
      if (mRemovalsWaiting > 0) mItemWrittenEvent->Set();
      item = mHead.mNext;
    }
    if (mHead.mNext == &mTail) {
      mListEmpty = true;
      mListEmptyEvent->Set();
    }
    // Whatever is queued from here on wakes the writer again.
    mWriterIdle = true;
    mCriticalSection->Exit();
    if (freed && mFeedbackWaiters > 0) mFeedbackEvent->Set();
  }
}

template <typename T>
bool TSpoolerDispatchThread<T>::AddEnd(TItem* item) {
  if (!mThread->IsStarted()) return false;
  bool wake = false;
  {
    TSectionLock lock(*mCriticalSection);
    if (mListEmpty) {
      mListEmpty = false;
      mListEmptyEvent->Reset();
    }
    item->mQueued = true;
    item->mNext = &mTail;
    item->mPrevious = mTail.mPrevious;
    mTail.mPrevious->mNext = item;
    mTail.mPrevious = item;
    // A busy writer finds the item before it goes to sleep.
    wake = mWriterIdle;
    mWriterIdle = false;
  }
  if (wake) mWorkEvent->Set();
  return true;
}

template <typename T>
void TSpoolerDispatchThread<T>::RemoveAll(TLegacySpooler<T>* spooler) {
  for (;;) {
    {
      TSectionLock lock(*mCriticalSection);
      for (TItem* item = mHead.mNext; item != &mTail;) {
        TItem* next = item->mNext;
        // The item being written is the writer's to unlink.
        if (item->mSpooler == spooler && item != mWriting) Unlink(item);
        item = next;
      }
      // Only a queue that is really empty counts as empty: a Finalise of
      // another spooler must not return while its images are still queued.
      if (mHead.mNext == &mTail) {
        mListEmpty = true;
        mListEmptyEvent->Set();
      }
      if (mWriting == nullptr || mWriting->mSpooler != spooler) break;
      // The writer is inside this spooler with an item of it: that item
      // and its pixels must outlive the write.
      ++mRemovalsWaiting;
      mItemWrittenEvent->Reset();
    }
    mItemWrittenEvent->Wait(kNoTimeLimit);
    TSectionLock lock(*mCriticalSection);
    --mRemovalsWaiting;
  }
  // A Spool waiting for a free item finds the dropped ones.
  mFeedbackEvent->Set();
}

template <typename T>
TSpoolerDispatch<T>::TSpoolerDispatch(TLegacySpooler<T>* spooler, unsigned int imageSize,
                                      TSpoolerDispatchThread<T>* thread, bool blocking, int poolSize)
    : mSpooler(spooler),
      mImageSize(imageSize),
      mThread(thread),
      mBlocking(blocking),
      // A pool of no items would make a blocking Spool wait for ever.
      mPoolSize(std::max(poolSize, 1)),
      mOutstandingLimit(static_cast<unsigned int>(mPoolSize)) {
  mItems.reset(new TItem[static_cast<size_t>(mPoolSize)]);
  for (int i = 0; i < mPoolSize; ++i) {
    mItems[i].mSpooler = mSpooler;
    mItems[i].mDispatch = this;
  }
}

template <typename T>
TSpoolerDispatch<T>::~TSpoolerDispatch() {
  mThread->RemoveAll(mSpooler);
}

template <typename T>
TSpoolerDispatchThreadItem<T>* TSpoolerDispatch<T>::FreeItem() {
  for (int n = 0; n < mPoolSize; ++n) {
    const int i = (mNextItem + n) % mPoolSize;
    if (!mItems[i].mQueued) {
      mNextItem = (i + 1) % mPoolSize;
      return &mItems[i];
    }
  }
  return nullptr;
}

template <typename T>
bool TSpoolerDispatch<T>::Spool(unsigned int image, T* data, unsigned int length) {
  const bool writeThrough = mBlocking && mOutstandingLimit == 0;
  const int mayQueue = static_cast<int>(std::max(mOutstandingLimit, 1u));
  TItem* item = nullptr;
  for (;;) {
    if (mQueuedCount < mayQueue) item = FreeItem();
    if (item != nullptr) break;
    if (!mBlocking) return false;
    // A free item is one the count no longer holds.
    mThread->WaitForFeedback([&] { return mQueuedCount < mayQueue; });
  }
  item->mImage = image;
  item->mLength = length;
  item->mData = data;
  // Counted before the writer can take it off again.
  ++mQueuedCount;
  if (!mThread->AddEnd(item)) {
    --mQueuedCount;
    return false;
  }
  // The image's ring slot is the transport's next one: it may not stay
  // queued.
  while (writeThrough && item->mQueued) mThread->WaitForFeedback([&] { return !item->mQueued; });
  mNumberSpooled = image + 1;
  return true;
}

template <typename T>
const TSpoolerDispatchThreadItem<T>* TSpoolerDispatch<T>::QueuedItem(unsigned int image) const {
  for (int i = 0; i < mPoolSize; ++i)
    if (mItems[i].mQueued && mItems[i].mImage == image) return &mItems[i];
  return nullptr;
}

template <typename T>
bool TSpoolerDispatch<T>::GetImageSize(unsigned int image, unsigned int& size) {
  {
    TSectionLock lock(*mThread->GetCriticalSection());
    if (const TItem* item = QueuedItem(image)) {
      size = item->mLength;
      return true;
    }
  }
  // Once the writer has unlinked the item, the spooler has written it.
  return mSpooler->GetImageSize(image, size);
}

template <typename T>
bool TSpoolerDispatch<T>::IsImageAvailable(unsigned int image) {
  {
    TSectionLock lock(*mThread->GetCriticalSection());
    if (QueuedItem(image) != nullptr) return true;
  }
  return mSpooler->IsImageAvailable(image);
}

template <typename T>
bool TSpoolerDispatch<T>::Retrieve(unsigned int image, T* data, unsigned int length) {
  if (image >= mNumberSpooled) return false;
  {
    Kelvo::TCriticalSection& section = *mThread->GetCriticalSection();
    TSectionLock lock(section);
    for (int i = 0; i < mPoolSize; ++i) {
      TItem& item = mItems[i];
      // The writer cannot unlink a queued item while the lock is held; it
      // may be reading the same pixels, which is harmless.
      if (!item.mQueued || item.mImage != image) continue;
      if (data == nullptr || length > item.mLength) return false;
      std::memcpy(data, item.mData, sizeof(T) * length);
      return mRing == nullptr || !mRing->SlotReused(image);
    }
  }
  return mSpooler->Retrieve(image, data, length);
}

template <typename T>
void TSpoolerDispatch<T>::Finalise() {
  mThread->GetListEmptyEvent()->Wait(kNoTimeLimit);
  mSpooler->Finalise();
}

template <typename T>
unsigned int TSpoolerDispatch<T>::GetNumberAvailable() {
  return std::min(mNumberSpooled.load(), mFirstRefused.load());
}

template <typename T>
void TSpoolerDispatch<T>::Reset() {
  mThread->RemoveAll(mSpooler);
  mNumberSpooled = 0;
  mFirstRefused = kNone;
  mNextItem = 0;
  for (int i = 0; i < mPoolSize; ++i) mItems[i].mImage = TItem::kNoImage;
  mSpooler->Reset();
}

template <typename T>
void TSpoolerDispatch<T>::BoundOutstanding(unsigned int ringSlots) {
  const unsigned int free = ringSlots == 0 ? 0 : ringSlots - 1;
  mOutstandingLimit = std::min(static_cast<unsigned int>(mPoolSize), free);
}

template <typename T>
void TSpoolerDispatch<T>::GuardRing(const TRingSlotGuard* ring, unsigned int imageLength) {
  mRing = ring;
  // Sized here, not per image on the writer thread.
  mCopy.assign(imageLength, T{});
}

template <typename T>
bool TSpoolerDispatch<T>::Write(const TItem& item) {
  if (TSpoolWriterHook hook = gWriterHook.load()) hook(item.mImage);
  if (mRing == nullptr) return mSpooler->Spool(item.mImage, item.mData, item.mLength);
  // The slot may be taken by a newer frame at any time: only a copy the
  // ring vouches for afterwards is written.
  try {
    if (mCopy.size() < item.mLength) mCopy.resize(item.mLength);
  } catch (const std::bad_alloc&) {
    return false;
  }
  CopySlot(mCopy.data(), item.mData, item.mLength);
  if (mRing->SlotReused(item.mImage)) return false;
  return mSpooler->Spool(item.mImage, mCopy.data(), item.mLength);
}

template <typename T>
bool TSpoolerDispatch<T>::GetFirstRefusal(unsigned int& image) const {
  const unsigned int refused = mFirstRefused;
  if (refused == kNone) return false;
  image = refused;
  return true;
}

template <typename T>
void TSpoolerDispatch<T>::NoteRefused(unsigned int image) {
  unsigned int none = kNone;
  mFirstRefused.compare_exchange_strong(none, image);
}

template class TSpoolerDispatchThread<unsigned int>;
template class TSpoolerDispatchThread<unsigned short>;
template class TSpoolerDispatchThread<unsigned char>;
template class TSpoolerDispatch<unsigned int>;
template class TSpoolerDispatch<unsigned short>;
template class TSpoolerDispatch<unsigned char>;
