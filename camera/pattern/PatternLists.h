// The fixed-capacity lists that hold a head's readout program model: a list
// of owned item pointers (one type per item class) and a list of 64-bit
// values. The capacity is fixed at construction and the lists never grow, so
// every list built with (128, 0, 1) holds at most 129 entries and refuses
// more.
#ifndef KELVO_PATTERN_PATTERNLISTS_H
#define KELVO_PATTERN_PATTERNLISTS_H

namespace BSShouldDelete {
// Whether Flush and Detach destroy the items they remove: 0 destroys.
enum DeleteType { Delete = 0, NoDelete = 1 };
}  // namespace BSShouldDelete

template <typename T>
class BSIArrayAsVector {
 public:
  // The third argument is the growth step of a growable list; these never
  // grow.
  BSIArrayAsVector(int upper, int lower, int /*delta*/)
      : mCapacity(upper - lower + 1 > 0 ? upper - lower + 1 : 0), mLower(lower) {
    if (mCapacity > 0) mItems = new T*[mCapacity]();
  }
  virtual ~BSIArrayAsVector() { delete[] mItems; }

  BSIArrayAsVector(const BSIArrayAsVector&) = delete;
  // Shares the items of other (they are not copied).
  BSIArrayAsVector& operator=(const BSIArrayAsVector& other) {
    if (this == &other) return *this;
    delete[] mItems;
    mItems = other.mCapacity > 0 ? new T*[other.mCapacity]() : nullptr;
    mCapacity = other.mCapacity;
    mLower = other.mLower;
    mCount = other.mCount;
    for (int i = 0; i < mCount; ++i) mItems[i] = other.mItems[i];
    return *this;
  }

  // The new item's 0-based position, or -1 when the list is full.
  int Add(T* item) {
    if (mItems == nullptr || mCount >= mCapacity) return -1;
    mItems[mCount] = item;
    return mCount++;
  }
  T* operator[](int i) const {
    const int p = i - mLower;
    if (mItems == nullptr || p < 0 || p >= mCount) return nullptr;
    return mItems[p];
  }
  int GetItemsInContainer() const { return mItems == nullptr ? 0 : mCount; }
  void Flush(BSShouldDelete::DeleteType d) {
    if (d == BSShouldDelete::Delete && mItems != nullptr)
      for (int i = 0; i < mCount; ++i) delete mItems[i];
    mCount = 0;
  }
  int Detach(int i, BSShouldDelete::DeleteType d) {
    const int p = i - mLower;
    if (mItems == nullptr || p < 0 || p >= mCount) return -1;
    if (d == BSShouldDelete::Delete) delete mItems[p];
    for (int k = p; k + 1 < mCount; ++k) mItems[k] = mItems[k + 1];
    --mCount;
    return i;
  }
  int ToZeroBase(int i) const { return i - mLower; }

 private:
  T** mItems = nullptr;
  int mCapacity;
  int mLower;
  int mCount = 0;
};

template <typename T>
class BSArrayAsVector {
 public:
  BSArrayAsVector(int upper, int lower, int /*delta*/)
      : mCapacity(upper - lower + 1 > 0 ? upper - lower + 1 : 0), mLower(lower) {
    if (mCapacity > 0) mItems = new T[mCapacity]();
  }
  virtual ~BSArrayAsVector() { delete[] mItems; }
  BSArrayAsVector(const BSArrayAsVector&) = delete;
  BSArrayAsVector& operator=(const BSArrayAsVector&) = delete;

  int Add(const T& value) {
    if (mItems == nullptr || mCount >= mCapacity) return -1;
    mItems[mCount] = value;
    return mCount++;
  }
  T operator[](int i) const {
    const int p = i - mLower;
    if (mItems == nullptr || p < 0 || p >= mCount) return T();
    return mItems[p];
  }
  int GetItemsInContainer() const { return mItems == nullptr ? 0 : mCount; }
  void Flush() { mCount = 0; }
  int Detach(int i) {
    const int p = i - mLower;
    if (mItems == nullptr || p < 0 || p >= mCount) return -1;
    for (int k = p; k + 1 < mCount; ++k) mItems[k] = mItems[k + 1];
    --mCount;
    return i;
  }
  int ToZeroBase(int i) const { return i - mLower; }

 private:
  T* mItems = nullptr;
  int mCapacity;
  int mLower;
  int mCount = 0;
};

#endif
