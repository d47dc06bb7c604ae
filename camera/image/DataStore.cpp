/*
 * Holds pixels in one flat array of 16-bit, 32-bit or float elements and lets callers read and
 * write them as any of these types. A single template does the work for all three, passing values
 * through KelvoPixel's conversions, while CreateDataStore picks the instantiation from a run-time
 * type code. Callers keep indices below GetCount() and pass arrays of at least that many elements.
 * The extreme searches walk sensor coordinates and stored values side by side.
 */
#include "DataStore.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include "PixelConvert.h"

namespace {

// Has no general definition: a further element type needs its own specialisation here, and a case
// in CreateDataStore.
template <typename T>
constexpr DataStore::ePixelDataType TypeCode();
template <>
constexpr DataStore::ePixelDataType TypeCode<std::uint16_t>() { return DataStore::PixelUnsignedShort; }
template <>
constexpr DataStore::ePixelDataType TypeCode<std::int32_t>() { return DataStore::PixelInt32; }
template <>
constexpr DataStore::ePixelDataType TypeCode<float>() { return DataStore::PixelFloat; }

// Start values of the extreme searches: the element type's own range
// (FLT_MAX for float, whose saturated pixels carry that value).
template <typename T>
constexpr T Highest() {
  if constexpr (std::is_same_v<T, float>) return FLT_MAX;
  else return std::numeric_limits<T>::max();
}
template <typename T>
constexpr T Lowest() {
  // For float, numeric_limits::min() is the smallest positive normal value, not the most negative
  // one, so a maximum search started from it would miss negative pixels.
  if constexpr (std::is_same_v<T, float>) return -FLT_MAX;
  else return std::numeric_limits<T>::min();
}

}  // namespace

template <typename T>
class TypedDataStore final : public DataStore {
public:
  // new T[count] leaves the elements uninitialised; a caller that needs zeros calls Zero().
  explicit TypedDataStore(std::size_t count)
      : DataStore(TypeCode<T>(), count), mElements(new T[count]) {}
  ~TypedDataStore() override { CleanUp(); }

  void CleanUp() {
    // The count drops to 0 together with the array, so Zero and the whole-array copies have
    // nothing to do in an emptied store.
    mElements.reset();
    mCount = 0;
  }

  std::unique_ptr<DataStore> Clone() const override {
    auto copy = std::make_unique<TypedDataStore<T>>(mCount);
    KelvoPixel::Copy(mElements.get(), mElements.get() + mCount, copy->mElements.get());
    return copy;
  }

  void Zero() override {
    // Zero bytes mean 0 in all three types, 0.0f included. The test keeps a null array away from
    // memset.
    if (mCount != 0) std::memset(mElements.get(), 0, mCount * sizeof(T));
  }

  float* Get() override {
    // Only a float store can lend out its array. For the others null tells the caller to convert
    // first, as Frame does with CloneToFloat.
    if constexpr (std::is_same_v<T, float>) return mElements.get();
    else return nullptr;
  }

  void SetDataAsFloat(const float* v) override { KelvoPixel::Copy(v, v + mCount, mElements.get()); }
  void SetDataAsUnsignedShort(const std::uint16_t* v) override {
    KelvoPixel::Copy(v, v + mCount, mElements.get());
  }
  void SetDataAsInt(const std::int32_t* v) override { KelvoPixel::Copy(v, v + mCount, mElements.get()); }

  float GetAsFloat(std::size_t i) const override { return KelvoPixel::Convert<float>(mElements[i]); }
  void SetAsFloat(std::size_t i, float v) override { mElements[i] = KelvoPixel::Convert<T>(v); }
  void CopyToFloatArray(float* out) const override {
    KelvoPixel::Copy(mElements.get(), mElements.get() + mCount, out);
  }
  std::uint16_t GetAsUnsignedShort(std::size_t i) const override {
    return KelvoPixel::Convert<std::uint16_t>(mElements[i]);
  }
  void SetAsUnsignedShort(std::size_t i, std::uint16_t v) override {
    mElements[i] = KelvoPixel::Convert<T>(v);
  }
  std::int32_t GetAsInt(std::size_t i) const override { return KelvoPixel::Convert<std::int32_t>(mElements[i]); }
  void SetAsInt(std::size_t i, std::int32_t v) override { mElements[i] = KelvoPixel::Convert<T>(v); }

  float GetMinimum(TKelvoRect rect, std::uint32_t offset, const TSubImage& sub,
                   TKelvoPoint* where) const override {
    // The comparison is strict, so among equal extremes the first one met is reported: lowest row,
    // then leftmost column.
    return Search(rect, offset, sub, where, Highest<T>(), [](T a, T b) { return a < b; });
  }
  float GetMaximum(TKelvoRect rect, std::uint32_t offset, const TSubImage& sub,
                   TKelvoPoint* where) const override {
    return Search(rect, offset, sub, where, Lowest<T>(), [](T a, T b) { return a > b; });
  }

private:
  // Coordinates step by the bin size while the index steps by one stored value. With left 1 and a
  // horizontal bin of 2, x = 1, 3, 5 reads columns 0, 1, 2, and where receives the coordinate
  // stepped to.
  template <typename Better>
  float Search(const TKelvoRect& rect, std::uint32_t offset, const TSubImage& sub, TKelvoPoint* where,
               T best, Better better) const {
    // A bin of 0 would divide by zero in PointOffset and never advance the loops.
    if (sub.vertical_bin < 1 || sub.horizontal_bin < 1) return KelvoPixel::Convert<float>(best);
    // 64-bit counters let the last step pass the largest int without overflow.
    for (std::int64_t y = rect.top; y <= rect.bottom; y += sub.vertical_bin) {
      std::size_t index = offset + PointOffset(TKelvoPoint(rect.left, static_cast<int>(y)), sub);
      for (std::int64_t x = rect.left; x <= rect.right; x += sub.horizontal_bin, ++index) {
        // An element equal to the start value does not beat it: in an all-zero 16-bit image the
        // maximum is 0 and where stays unwritten.
        if (better(mElements[index], best)) {
          best = mElements[index];
          if (where) *where = TKelvoPoint(static_cast<int>(x), static_cast<int>(y));
        }
      }
    }
    return KelvoPixel::Convert<float>(best);
  }

  std::unique_ptr<T[]> mElements;
};

std::unique_ptr<DataStore> DataStore::CreateDataStore(ePixelDataType type, std::size_t count) {
  switch (type) {
    case PixelUnsignedShort: return std::make_unique<DataStoreUnsignedShort>(count);
    case PixelInt32: return std::make_unique<DataStoreInt32>(count);
    case PixelFloat: return std::make_unique<DataStoreFloat>(count);
    default: return nullptr;
  }
}

std::unique_ptr<DataStore> DataStore::CloneToFloat(const DataStore& source) {
  auto copy = std::make_unique<DataStoreFloat>(source.GetCount());
  // Every element is overwritten here, so the new store's undefined contents never show, and Get()
  // is not null because the store is float.
  source.CopyToFloatArray(copy->Get());
  return copy;
}
