/*
 * Reads, changes and measures the float frames of an image series, addressed by sensor point,
 * sub-image or stored row. FindSubImage and FrameIndex turn a point into an index that holds for
 * each frame, using the sub-image table and its offsets. Frame data is borrowed through
 * ObtainReadImagePtr or ObtainWriteImagePtr and must be handed back with ReleaseImagePtr, also on
 * early exits. Images, sub-images, tracks and stored columns count from 1. In ForEachImage,
 * Extreme, GetExtremes and GetModeValue, image 0 stands for the whole series.
 */
#include "TKelvoImage.h"

#include "TKmfDataXML.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Tolerant float comparison: the difference below the float epsilon.
bool FloatEquals(float a, float b) {
  // Neighbouring floats near FLT_MAX lie much further apart than the epsilon, so there the test
  // amounts to equality. The searches use it that way to recognise a start value that no pixel has
  // replaced.
  return std::fabs(static_cast<double>(a - b)) < static_cast<double>(FLT_EPSILON);
}

bool Contains(const TSubImage& sub, int x, int y) {
  return sub.left <= x && x <= sub.right && sub.bottom <= y && y <= sub.top;
}

// The four operations share one signature so that ApplyValue, ApplySeries and ApplyImage can each
// serve all of them. The left operand is the stored value, and the result replaces it.
float AddOp(float a, float b) { return a + b; }
float SubtractOp(float a, float b) { return a - b; }
float MultiplyOp(float a, float b) { return a * b; }
float DivideOp(float a, float b) { return a / b; }

// Logarithms and the square root turn values that have none, or saturated
// values, into 0.
float LogOp(float v) { return (v <= 0.0f || v >= FLT_MAX) ? 0.0f : std::log(v); }
// NaN fails both comparisons, reaches the logarithm and stays NaN.
float Log10Op(float v) { return (v <= 0.0f || v >= FLT_MAX) ? 0.0f : std::log10(v); }
float SqrtOp(float v) { return (v <= 0.0f || v >= FLT_MAX) ? 0.0f : std::sqrt(v); }
// The exponentials have no guard. Results beyond the float range become infinity, as with exp(89)
// or 10 to the power 39, and the extreme searches then treat those as saturated.
float ExpOp(float v) { return std::exp(v); }
float Pow10Op(float v) { return std::pow(10.0f, v); }

// strncpy writes no terminator when the name fills the space, so the last byte is kept for it:
// "Unknown" in a buffer of 4 becomes "Unk". The result is 0 with or without a buffer.
int CopyName(const char* name, char* buffer, std::uint32_t size) {
  if (buffer && size > 0) {
    std::strncpy(buffer, name, size - 1);
    buffer[size - 1] = '\0';
  }
  return 0;
}

// The extremes of a run of values into lowest and highest, each value
// taken as the searches take it: a saturated value (+/-FLT_MAX or beyond)
// does not count on its own side and NaN on neither. Four lanes at a time:
// the selects and the lane-wise minimum and maximum are the scalar
// comparisons, so the result is the scalar search's.
void RunExtremes(const float* values, std::size_t n, float& lowest, float& highest) {
  // The index is shared by both loops. With SSE2 and n = 10 the first loop takes two blocks of
  // four and the last loop the remaining two values; without SSE2 the last loop takes them all.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 top = _mm_set1_ps(FLT_MAX);
  const __m128 bottom = _mm_set1_ps(-FLT_MAX);
  __m128 low = _mm_set1_ps(lowest);
  __m128 high = _mm_set1_ps(highest);
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(values + i);
    const __m128 belowTop = _mm_cmplt_ps(v, top);
    const __m128 aboveBottom = _mm_cmpgt_ps(v, bottom);
    // A lane that is saturated or NaN is swapped for -FLT_MAX here, and for FLT_MAX in the next
    // line. Neither can move the extreme, and NaN never reaches the maximum or minimum
    // instruction.
    high = _mm_max_ps(_mm_or_ps(_mm_and_ps(belowTop, v), _mm_andnot_ps(belowTop, bottom)), high);
    low = _mm_min_ps(_mm_or_ps(_mm_and_ps(aboveBottom, v), _mm_andnot_ps(aboveBottom, top)), low);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, high);
  // The lanes started from the highest value passed in, so folding them keeps what earlier runs
  // found.
  for (float v : lanes) highest = v > highest ? v : highest;
  _mm_storeu_ps(lanes, low);
  for (float v : lanes) lowest = v < lowest ? v : lowest;
#endif
  for (; i < n; ++i) {
    const float v = values[i];
    if (v < FLT_MAX && v > highest) highest = v;
    if (v > -FLT_MAX && v < lowest) lowest = v;
  }
}

// Calls visit(overlap, subImage) for every sub-image (numbered from 1) that
// the normalised rectangle overlaps, with the part of it that overlaps.
template <class Visit>
void ForEachOverlap(const std::vector<TSubImage>& subImages, const TKelvoRect& rect, Visit&& visit) {
  const TKelvoRect area = rect.Normalized();
  for (std::size_t i = 0; i < subImages.size(); ++i) {
    const TSubImage& s = subImages[i];
    // A sub-image has bottom <= top, while a normalised rectangle has top <= bottom, so from here
    // on top is the lower row number. Rows 1 to 20 against an area of rows 15 to 40 overlap with
    // top = 15 and bottom = 20.
    const TKelvoRect sub = TKelvoRect(s.left, s.top, s.right, s.bottom).Normalized();
    const TKelvoRect overlap(Max(sub.left, area.left), Max(sub.top, area.top), Min(sub.right, area.right),
                             Min(sub.bottom, area.bottom));
    if (overlap.left > overlap.right || overlap.top > overlap.bottom) continue;
    visit(overlap, static_cast<std::uint32_t>(i + 1));
  }
}

}  // namespace

// Takes the geometry from the list and derives the layout of a frame from it: the sub-images lie
// one after another, in table order. The list must hold as many entries as subImages says.
TKelvoImage::TKelvoImage(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list, std::uint32_t images,
                         bool externalFrames, bool allocate, ePixelDataType type) {
  mExternalFrames = externalFrames;
  mHeaderOnly = false;
  mPadToDataStart = false;
  mDataStartTarget = 0;
  mImageRect = rect;
  mNumberSubImages = subImages;
  mNumberImages = images;
  mSubImages.resize(subImages);
  mSubImageOffsets.resize(subImages);
  mTimeStamps.assign(images, 0);
  mMetaDataTicks.assign(images, 0);
  std::uint32_t length = 0;
  for (std::uint32_t i = 0; i < subImages; ++i) {
    mSubImages[i] = list[i];
    // The running length is the offset of the next sub-image. Two sub-images of 100 and 50 values
    // get the offsets 0 and 100, and the frame length becomes 150.
    mSubImageOffsets[i] = length;
    length += SubImageValueCount(list[i]);
  }
  mFrameLength = length;
  mTotalLength = length * images;
  if (allocate) {
    // With external frames the array is made for a single frame, however many images the series
    // has.
    CreateDataArray(type, externalFrames ? 1 : images, length, true);
    // An allocated image without frames keeps no per-image tables and no sub-image list, so
    // lookups by point or sub-image find nothing. mNumberSubImages still holds the count passed
    // in.
    if (images == 0) {
      DeleteTimeStamps();
      DeleteMetaData();
      mSubImages.clear();
      mSubImageOffsets.clear();
    }
  }
}

TKelvoImage::TKelvoImage(const TKelvoImage& other) : TKelvoImageData(other) {}

// An image number of 0 or beyond the table reads as 0, and the setters ignore it. The tick
// accessors keep to the same rule with their own table.
int TKelvoImage::GetImageTime(std::uint32_t image) const {
  return image >= 1 && image <= mTimeStamps.size() ? static_cast<int>(mTimeStamps[image - 1]) : 0;
}

void TKelvoImage::SetImageTime(std::uint32_t image, std::uint32_t milliseconds) {
  if (image >= 1 && image <= mTimeStamps.size()) mTimeStamps[image - 1] = milliseconds;
}

std::uint64_t TKelvoImage::GetImageTicks(std::uint32_t image) const {
  return image >= 1 && image <= mMetaDataTicks.size() ? mMetaDataTicks[image - 1] : 0;
}

void TKelvoImage::SetImageTicks(std::uint32_t image, std::uint64_t ticks) {
  if (image >= 1 && image <= mMetaDataTicks.size()) mMetaDataTicks[image - 1] = ticks;
}

TSubImage TKelvoImage::GetSubimageFormat(std::uint32_t subImage) const {
  if (subImage == 0 || subImage > mSubImages.size()) return TSubImage{};
  return mSubImages[subImage - 1];
}

std::uint32_t TKelvoImage::GetSubimageOffset(std::uint32_t subImage) const {
  if (subImage == 0 || subImage > mSubImageOffsets.size()) return 0;
  return mSubImageOffsets[subImage - 1];
}

// Counts the stored rows of all sub-images together. Entries with a vertical binning of 0 are left
// out.
int TKelvoImage::GetNumberTracks() const {
  int tracks = 0;
  for (const TSubImage& sub : mSubImages) {
    if (sub.vertical_bin != 0) tracks += SubImageRowCount(sub);
  }
  return tracks;
}

// Returns an index from 0, or -1 when no sub-image holds the point. The public calls number
// sub-images from 1, so the result must not be passed to them as it is.
int TKelvoImage::FindSubImage(int x, int y) const {
  // The table is ordered by rising bottom row, so the search ends at the
  // first sub-image that starts above the point.
  for (std::size_t i = 0; i < mSubImages.size(); ++i) {
    if (mSubImages[i].bottom > y) return -1;
    if (Contains(mSubImages[i], x, y)) return static_cast<int>(i);
  }
  return -1;
}

// Gives the position of a point's value within a frame and writes index only on success. The sums
// are done in 64 bits and checked against the sub-image and the frame, so a table that does not
// fit the data cannot lead past its end.
bool TKelvoImage::FrameIndex(std::uint32_t subIndex, int x, int y, std::size_t& index) const {
  if (subIndex >= mSubImages.size() || subIndex >= mSubImageOffsets.size()) return false;
  const TSubImage& sub = mSubImages[subIndex];
  if (!IsWellFormedSubImage(sub) || !Contains(sub, x, y)) return false;
  // A binning that does not divide the sub-image leaves a partial bin at its
  // edge that has no stored value.
  const std::uint64_t within = SubImagePointOffset(x, y, sub);
  if (within >= SubImageValueCount(sub)) return false;
  const std::uint64_t at = std::uint64_t{mSubImageOffsets[subIndex]} + within;
  if (at >= mFrameLength) return false;
  index = static_cast<std::size_t>(at);
  return true;
}

float TKelvoImage::GetValue(const TKelvoPoint& point, std::uint32_t image) {
  if (!ValidImage(image)) return 0.0f;
  // The index is settled before the frame is borrowed, so the early return has nothing to release.
  // A point outside the sub-images reads as 0.
  const int sub = FindSubImage(point.x, point.y);
  std::size_t index = 0;
  if (sub < 0 || !FrameIndex(static_cast<std::uint32_t>(sub), point.x, point.y, index)) return 0.0f;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return 0.0f;
  const float value = data[index];
  ReleaseImagePtr(image);
  return value;
}

void TKelvoImage::GetValues(TKelvoRect rect, float* out, std::uint32_t image) {
  // Writes rows from bottom to top and columns from left to right, with 0 where nothing is stored.
  // The caller's buffer needs one value per sensor point of the rectangle. The 64-bit counters let
  // the loops end even when an edge is the largest int.
  for (std::int64_t y = rect.bottom; y <= rect.top; ++y) {
    for (std::int64_t x = rect.left; x <= rect.right; ++x) {
      *out++ = GetValue(static_cast<int>(x), static_cast<int>(y), image);
    }
  }
}

void TKelvoImage::GetRow(int row, float* out, std::uint32_t image) {
  if (image > mNumberImages) return;
  for (std::size_t i = 0; i < mSubImages.size(); ++i) {
    const TSubImage& sub = mSubImages[i];
    if (sub.bottom <= row && row <= sub.top) {
      // A sub-image as wide as the image holds the whole row, so the row can be read with one
      // borrowed frame. A narrower one leaves parts of the row to others or to gaps, which the
      // point-by-point way below handles.
      if (sub.left == mImageRect.left && sub.right == mImageRect.right) {
        FastGetValues(TKelvoRect(sub.left, row, sub.right, row), out, static_cast<std::uint32_t>(i + 1), image);
        return;
      }
      break;
    }
  }
  GetValues(TKelvoRect(mImageRect.left, row, mImageRect.right, row), out, image);
}

void TKelvoImage::FastGetValues(TKelvoRect rect, float* out, std::uint32_t subImage, std::uint32_t image) {
  if (subImage == 0 || subImage > mSubImages.size() || !ValidImage(image)) return;
  const TSubImage& sub = mSubImages[subImage - 1];
  if (!IsWellFormedSubImage(sub)) return;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return;
  // Rows run from rect.top up to rect.bottom, the reverse roles of GetValues. Columns advance by
  // one sensor pixel but rows by a whole bin: rows 1 to 8 with a vertical binning of 4 give two
  // output rows.
  for (std::int64_t y = rect.top; y <= rect.bottom; y += sub.vertical_bin) {
    for (std::int64_t x = rect.left; x <= rect.right; ++x) {
      std::size_t index = 0;
      *out++ = FrameIndex(subImage - 1, static_cast<int>(x), static_cast<int>(y), index) ? data[index] : 0.0f;
    }
  }
  ReleaseImagePtr(image);
}

// Finds where a stored row, counted from 1 within its sub-image, lies in a frame. The outputs are
// set only when the row lies wholly inside the frame.
bool TKelvoImage::StoredRowRange(std::uint32_t subImage, int track, std::size_t& first, std::size_t& length) const {
  if (subImage == 0 || subImage > mSubImages.size() || subImage > mSubImageOffsets.size()) return false;
  const TSubImage& sub = mSubImages[subImage - 1];
  if (!IsWellFormedSubImage(sub) || track < 1 || track > SubImageRowCount(sub)) return false;
  const std::uint64_t rowLength = static_cast<std::uint64_t>(SubImageRowLength(sub));
  // With an offset of 100 and 20 values per row, track 3 starts at 100 + 2 * 20 = 140.
  const std::uint64_t start = std::uint64_t{mSubImageOffsets[subImage - 1]} + (track - 1) * rowLength;
  if (start + rowLength > mFrameLength) return false;
  first = static_cast<std::size_t>(start);
  length = static_cast<std::size_t>(rowLength);
  return true;
}

void TKelvoImage::GetSubimageRow(std::uint32_t subImage, int row, float* out, std::uint32_t image) {
  if (subImage == 0 || subImage > mSubImages.size()) return;
  const TSubImage& sub = mSubImages[subImage - 1];
  if (row < sub.bottom || row > sub.top || sub.vertical_bin < 1) return;
  // Sensor rows of one bin share a track. With bottom 1 and a binning of 2, rows 7 and 8 both give
  // track 4.
  GetSubimageTrack(subImage, (row - sub.bottom) / sub.vertical_bin + 1, out, image);
}

void TKelvoImage::GetSubimageValues(std::uint32_t subImage, float* out, std::uint32_t image) {
  if (subImage == 0 || subImage > mSubImages.size() || subImage > mSubImageOffsets.size()) return;
  const std::uint64_t first = mSubImageOffsets[subImage - 1];
  const std::uint64_t count = SubImageValueCount(mSubImages[subImage - 1]);
  // Checked before the block copy, which has no test per value as FrameIndex gives elsewhere. The
  // caller's buffer must hold the sub-image's whole value count.
  if (first + count > mFrameLength) return;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return;
  std::memcpy(out, data + first, static_cast<std::size_t>(count) * sizeof(float));
  ReleaseImagePtr(image);
}

void TKelvoImage::GetSeriesValues(TKelvoPoint& point, float* out, std::uint32_t first, std::uint32_t last) {
  // Both ends are included, so out receives last - first + 1 values. A range that does not fit the
  // series writes nothing.
  if (first < 1 || last > mNumberImages || first > last) return;
  for (std::uint32_t image = first; image <= last; ++image) *out++ = GetValue(point, image);
}

void TKelvoImage::GetSeriesValues(int x, int y, float* out, std::uint32_t first, std::uint32_t last) {
  TKelvoPoint point(x, y);
  GetSeriesValues(point, out, first, last);
}

// Searches one sub-image in one image and returns the start value, -FLT_MAX or FLT_MAX, when no
// value counts. In that case where is left as it was, so callers must judge by the result first.
template <bool Maximum>
float TKelvoImage::SubImageExtreme(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image,
                                   TKelvoPoint* where) {
  float best = Maximum ? -FLT_MAX : FLT_MAX;
  if (subImage == 0 || subImage > mSubImages.size()) return best;
  const TSubImage sub = mSubImages[subImage - 1];
  if (!IsWellFormedSubImage(sub)) return best;
  TKelvoRect r = rect.Normalized();
  // Onto the binning grid, so each step meets one stored value.
  r.left -= (r.left - sub.left) % sub.horizontal_bin;
  // After normalising, top is the lower row number, hence the distance from sub.bottom. With
  // bottom 1 and a binning of 3, row 8 moves to 8 - 7 % 3 = 7. The search thus takes in the whole
  // bin that the edge cuts, and the position found may lie just outside the rectangle.
  r.top -= (r.top - sub.bottom) % sub.vertical_bin;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return best;
  for (std::int64_t y = r.top; y <= r.bottom; y += sub.vertical_bin) {
    for (std::int64_t x = r.left; x <= r.right; x += sub.horizontal_bin) {
      std::size_t index = 0;
      if (!FrameIndex(subImage - 1, static_cast<int>(x), static_cast<int>(y), index)) continue;
      const float v = data[index];
      const bool counts = Maximum ? v < FLT_MAX : v > -FLT_MAX;
      // The strict comparison keeps the first of equal values, which is the one in the lowest row
      // and, within that row, the leftmost column.
      if (counts && (Maximum ? v > best : v < best)) {
        best = v;
        if (where) *where = TKelvoPoint(static_cast<int>(x), static_cast<int>(y));
      }
    }
  }
  ReleaseImagePtr(image);
  return best;
}

float TKelvoImage::GetSubImageMaximum(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image,
                                      TKelvoPoint* where) {
  return SubImageExtreme<true>(rect, subImage, image, where);
}

float TKelvoImage::GetSubImageMinimum(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image,
                                      TKelvoPoint* where) {
  return SubImageExtreme<false>(rect, subImage, image, where);
}

// Combines the searches of all sub-images that the rectangle overlaps, over one image or the
// series. When no value counts, the maximum is reported as 1 and the minimum as 0, at position (1,
// 1). With no images both are 1 and the position is not written.
template <bool Maximum>
float TKelvoImage::Extreme(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where) {
  const float none = Maximum ? 1.0f : 0.0f;
  if (mNumberImages == 0) return 1.0f;
  if (image > mNumberImages) return none;
  const float start = Maximum ? -FLT_MAX : FLT_MAX;
  float best = start;
  TKelvoPoint position(1, 1);
  const std::uint32_t first = image == 0 ? 1 : image;
  const std::uint32_t last = image == 0 ? mNumberImages : image;
  for (std::uint32_t img = first; img <= last; ++img) {
    ForEachOverlap(mSubImages, rect, [&](const TKelvoRect& overlap, std::uint32_t subImage) {
      TKelvoPoint at;
      const float v = SubImageExtreme<Maximum>(overlap, subImage, img, &at);
      // Again strict, so among equal values the earliest image and then the earliest sub-image in
      // the table wins.
      if (Maximum ? v > best : v < best) {
        best = v;
        position = at;
      }
    });
  }
  where = position;
  return FloatEquals(best, start) ? none : best;
}

// Widens lowest and highest by the values of one sub-image, so the caller must start them at
// FLT_MAX and -FLT_MAX. The rectangle has to lie within the sub-image, as an overlap does: a first
// column outside it would drop each row.
void TKelvoImage::SubImageExtremes(TKelvoRect rect, std::uint32_t subImage, std::uint32_t image, float& lowest,
                                   float& highest) {
  if (subImage == 0 || subImage > mSubImages.size()) return;
  const TSubImage sub = mSubImages[subImage - 1];
  if (!IsWellFormedSubImage(sub)) return;
  TKelvoRect r = rect.Normalized();
  r.left -= (r.left - sub.left) % sub.horizontal_bin;
  r.top -= (r.top - sub.bottom) % sub.vertical_bin;
  if (r.left > r.right) return;
  // The number of grid columns in the rectangle. From column 1 to 10 with a binning of 3 it is 9 /
  // 3 + 1 = 4, for columns 1, 4, 7 and 10.
  const std::size_t steps = static_cast<std::size_t>((std::int64_t{r.right} - r.left) / sub.horizontal_bin + 1);
  const std::size_t count = SubImageValueCount(sub);
  const float* data = ObtainReadImagePtr(image);
  if (!data) return;
  for (std::int64_t y = r.top; y <= r.bottom; y += sub.vertical_bin) {
    // Along a row the stored values of the grid's columns follow one
    // another, and the positions that have none (a partial bin, the frame's
    // end) lie at the run's end.
    std::size_t first = 0;
    if (!FrameIndex(subImage - 1, r.left, static_cast<int>(y), first)) continue;
    const std::size_t within = first - mSubImageOffsets[subImage - 1];
    // The run ends at the shortest of three limits: the columns asked for, the values left in the
    // sub-image and the values left in the frame.
    const std::size_t n = std::min({steps, count - within, std::size_t{mFrameLength} - first});
    RunExtremes(data + first, n, lowest, highest);
  }
  ReleaseImagePtr(image);
}

// Finds both extremes in one pass over the data, without positions, and falls back to the same
// values as Extreme when nothing counts.
void TKelvoImage::GetExtremes(const TKelvoRect& rect, std::uint32_t image, float& minimum, float& maximum) {
  if (mNumberImages == 0) {
    minimum = maximum = 1.0f;
    return;
  }
  if (image > mNumberImages) {
    minimum = 0.0f;
    maximum = 1.0f;
    return;
  }
  float lowest = FLT_MAX;
  float highest = -FLT_MAX;
  const std::uint32_t first = image == 0 ? 1 : image;
  const std::uint32_t last = image == 0 ? mNumberImages : image;
  for (std::uint32_t img = first; img <= last; ++img)
    ForEachOverlap(mSubImages, rect, [&](const TKelvoRect& overlap, std::uint32_t subImage) {
      SubImageExtremes(overlap, subImage, img, lowest, highest);
    });
  minimum = FloatEquals(lowest, FLT_MAX) ? 0.0f : lowest;
  maximum = FloatEquals(highest, -FLT_MAX) ? 1.0f : highest;
}

float TKelvoImage::GetMaximum(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where) {
  return Extreme<true>(rect, image, where);
}

float TKelvoImage::GetMinimum(const TKelvoRect& rect, std::uint32_t image, TKelvoPoint& where) {
  return Extreme<false>(rect, image, where);
}

// Compares the image rectangle and the sub-images in table order, so the same sub-images listed in
// another order are not equal. The size test keeps the loop inside this image's own list, which
// can be empty while the count is not.
bool TKelvoImage::ImageEqual(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list) const {
  if (mImageRect.left != rect.left || mImageRect.top != rect.top || mImageRect.right != rect.right ||
      mImageRect.bottom != rect.bottom || mNumberSubImages != subImages || mSubImages.size() != subImages)
    return false;
  for (std::uint32_t i = 0; i < subImages; ++i) {
    if (mSubImages[i] != list[i]) return false;
  }
  return true;
}

bool TKelvoImage::ImageEqual(const TKelvoImage& other) const {
  return mFrameLength == other.mFrameLength &&
         ImageEqual(other.mImageRect, other.mNumberSubImages, other.mSubImages.data());
}

// Equality here means the geometry and the number of images. Pixel values are not compared.
bool TKelvoImage::Equal(TKelvoRect rect, std::uint32_t subImages, const TSubImage* list, std::uint32_t images) const {
  return mNumberImages == images && ImageEqual(rect, subImages, list);
}

bool TKelvoImage::Equal(const TKelvoImage& other) const {
  return mNumberImages == other.mNumberImages && ImageEqual(other);
}

// Runs apply on one image, or on each image for 0, with the frame borrowed for writing. It returns
// 0 for an image beyond the series or a frame that cannot be had; images handled before that stay
// changed.
int TKelvoImage::ForEachImage(std::uint32_t image, const std::function<void(float*, std::size_t)>& apply) {
  if (image > mNumberImages) return 0;
  const std::uint32_t first = image == 0 ? 1 : image;
  const std::uint32_t last = image == 0 ? mNumberImages : image;
  for (std::uint32_t img = first; img <= last; ++img) {
    float* data = ObtainWriteImagePtr(img);
    if (!data) return 0;
    apply(data, mFrameLength);
    ReleaseImagePtr(img);
  }
  return 1;
}

int TKelvoImage::ApplyValue(float value, std::uint32_t image, BinaryOp op) {
  // The value and the operation are captured by copy, and the frame length comes from
  // ForEachImage.
  return ForEachImage(image, [value, op](float* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) data[i] = op(data[i], value);
  });
}

int TKelvoImage::Add(float value, std::uint32_t image) { return ApplyValue(value, image, AddOp); }
int TKelvoImage::Subtract(float value, std::uint32_t image) { return ApplyValue(value, image, SubtractOp); }
int TKelvoImage::Multiply(float value, std::uint32_t image) { return ApplyValue(value, image, MultiplyOp); }
int TKelvoImage::Divide(float value, std::uint32_t image) { return ApplyValue(value, image, DivideOp); }

int TKelvoImage::ApplySeries(TKelvoImage& other, bool strict, BinaryOp op) {
  // Strict demands the same geometry; otherwise the two series are walked as
  // one run of values each, which must be equally long.
  if (strict ? !Equal(other)
             : std::uint64_t{mFrameLength} * mNumberImages != std::uint64_t{other.mFrameLength} * other.mNumberImages)
    return 0;
  std::uint32_t img = 1, otherImg = 1;
  std::size_t at = 0, otherAt = 0;
  float* data = nullptr;
  const float* source = nullptr;
  std::size_t remaining = static_cast<std::size_t>(std::uint64_t{mFrameLength} * mNumberImages);
  while (remaining > 0) {
    if (!data && !(data = ObtainWriteImagePtr(img))) break;
    if (!source && !(source = other.ObtainReadImagePtr(otherImg))) break;
    // Each step goes as far as the nearer of the two frame ends. Two images of 6 values against
    // three of 4 are worked through in chunks of 4, 2, 2 and 4.
    const std::size_t chunk = std::min<std::size_t>(mFrameLength - at, other.mFrameLength - otherAt);
    for (std::size_t i = 0; i < chunk; ++i) data[at + i] = op(data[at + i], source[otherAt + i]);
    at += chunk;
    otherAt += chunk;
    remaining -= chunk;
    if (at == mFrameLength) {
      ReleaseImagePtr(img++);
      data = nullptr;
      at = 0;
    }
    if (otherAt == other.mFrameLength) {
      other.ReleaseImagePtr(otherImg++);
      source = nullptr;
      otherAt = 0;
    }
  }
  // A break can leave one of the two frames borrowed, and it must be given back. After a complete
  // run both pointers are null here.
  if (data) ReleaseImagePtr(img);
  if (source) other.ReleaseImagePtr(otherImg);
  return remaining == 0 ? 1 : 0;
}

int TKelvoImage::Add(TKelvoImage& other, bool strict) { return ApplySeries(other, strict, AddOp); }
int TKelvoImage::Subtract(TKelvoImage& other, bool strict) { return ApplySeries(other, strict, SubtractOp); }
int TKelvoImage::Multiply(TKelvoImage& other, bool strict) { return ApplySeries(other, strict, MultiplyOp); }
int TKelvoImage::Divide(TKelvoImage& other, bool strict) { return ApplySeries(other, strict, DivideOp); }

int TKelvoImage::ApplyImage(std::uint32_t image, TKelvoImage& other, std::uint32_t otherImage, bool strict,
                            BinaryOp op) {
  // Strict compares rectangle and sub-images as well; otherwise equal frame lengths are enough,
  // and values are paired by their place in the frame.
  if (strict ? !ImageEqual(other) : mFrameLength != other.mFrameLength) return 0;
  if (!ValidImage(image) || !other.ValidImage(otherImage)) return 0;
  float* data = ObtainWriteImagePtr(image);
  if (!data) return 0;
  const float* source = other.ObtainReadImagePtr(otherImage);
  if (!source) {
    // The target frame is already borrowed at this point and has to be returned before giving up.
    ReleaseImagePtr(image);
    return 0;
  }
  for (std::size_t i = 0; i < mFrameLength; ++i) data[i] = op(data[i], source[i]);
  other.ReleaseImagePtr(otherImage);
  ReleaseImagePtr(image);
  return 1;
}

int TKelvoImage::Add(std::uint32_t i, TKelvoImage& o, std::uint32_t j, bool s) { return ApplyImage(i, o, j, s, AddOp); }
int TKelvoImage::Subtract(std::uint32_t i, TKelvoImage& o, std::uint32_t j, bool s) {
  return ApplyImage(i, o, j, s, SubtractOp);
}
int TKelvoImage::Multiply(std::uint32_t i, TKelvoImage& o, std::uint32_t j, bool s) {
  return ApplyImage(i, o, j, s, MultiplyOp);
}
int TKelvoImage::Divide(std::uint32_t i, TKelvoImage& o, std::uint32_t j, bool s) {
  return ApplyImage(i, o, j, s, DivideOp);
}

// Replaces each value v by value / v and gives up at the first 0 it meets. The flag outlives the
// single call, so the remaining images pass through without a change, and the result is 0.
int TKelvoImage::Inverse(float value, std::uint32_t image) {
  bool zeroFound = false;
  const int result = ForEachImage(image, [&](float* data, std::size_t n) {
    for (std::size_t i = 0; i < n && !zeroFound; ++i) {
      if (data[i] == 0.0f) {
        zeroFound = true;
        return;
      }
      data[i] = value / data[i];
    }
  });
  return zeroFound ? 0 : result;
}

int TKelvoImage::MovingAverage(float width, int sumOnly) {
  const long long n = std::llround(width);
  // The width rounds to a whole number of images, which must be at least 1 and smaller than the
  // series.
  if (n <= 0 || n >= static_cast<long long>(mNumberImages)) return 0;
  std::vector<float> sum(mFrameLength);
  // From the last image down, so each sum reads images not yet replaced.
  for (std::uint32_t k = mNumberImages; k >= static_cast<std::uint32_t>(n); --k) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    // Image k receives the sum of itself and the n - 1 images before it. With n = 3 and ten
    // images, image 10 takes 8 to 10 and image 3 takes 1 to 3, while images 1 and 2 keep their
    // values.
    for (std::uint32_t j = k - static_cast<std::uint32_t>(n) + 1; j <= k; ++j) {
      const float* data = ObtainReadImagePtr(j);
      if (!data) return 0;
      for (std::size_t i = 0; i < mFrameLength; ++i) sum[i] += data[i];
      ReleaseImagePtr(j);
    }
    if (sumOnly == 0) {
      for (float& v : sum) v /= width;
    }
    if (!SetImageData(sum.data(), mFrameLength, k)) return 0;
  }
  return 1;
}

int TKelvoImage::Transform(std::uint32_t subImage, std::uint32_t image, UnaryOp op) {
  std::size_t first = 0, count = mFrameLength;
  // Sub-image 0 means the whole frame. Otherwise the range is checked here once, because the loop
  // below indexes the frame without further tests.
  if (subImage != 0) {
    if (subImage > mSubImages.size() || subImage > mSubImageOffsets.size()) return 0;
    first = mSubImageOffsets[subImage - 1];
    count = SubImageValueCount(mSubImages[subImage - 1]);
    if (std::uint64_t{first} + count > mFrameLength) return 0;
  }
  return ForEachImage(image, [first, count, op](float* data, std::size_t) {
    for (std::size_t i = first; i < first + count; ++i) data[i] = op(data[i]);
  });
}

int TKelvoImage::Transform(int track, std::uint32_t subImage, std::uint32_t image, UnaryOp op) {
  std::size_t first = 0, count = 0;
  // A track that does not exist ends the call before any image is touched. Here sub-image 0 is
  // refused too, since a track needs a sub-image.
  if (!StoredRowRange(subImage, track, first, count)) return 0;
  return ForEachImage(image, [first, count, op](float* data, std::size_t) {
    for (std::size_t i = first; i < first + count; ++i) data[i] = op(data[i]);
  });
}

int TKelvoImage::Log(std::uint32_t s, std::uint32_t i) { return Transform(s, i, LogOp); }
int TKelvoImage::Log10(std::uint32_t s, std::uint32_t i) { return Transform(s, i, Log10Op); }
int TKelvoImage::Exp(std::uint32_t s, std::uint32_t i) { return Transform(s, i, ExpOp); }
int TKelvoImage::Pow10(std::uint32_t s, std::uint32_t i) { return Transform(s, i, Pow10Op); }
int TKelvoImage::Sqrt(std::uint32_t s, std::uint32_t i) { return Transform(s, i, SqrtOp); }
int TKelvoImage::Log(int t, std::uint32_t s, std::uint32_t i) { return Transform(t, s, i, LogOp); }
int TKelvoImage::Log10(int t, std::uint32_t s, std::uint32_t i) { return Transform(t, s, i, Log10Op); }
int TKelvoImage::Exp(int t, std::uint32_t s, std::uint32_t i) { return Transform(t, s, i, ExpOp); }
int TKelvoImage::Pow10(int t, std::uint32_t s, std::uint32_t i) { return Transform(t, s, i, Pow10Op); }
int TKelvoImage::Sqrt(int t, std::uint32_t s, std::uint32_t i) { return Transform(t, s, i, SqrtOp); }

int TKelvoImage::Zero() { return Zero(0); }

int TKelvoImage::Zero(std::uint32_t image) {
  return ForEachImage(image, [](float* data, std::size_t n) { std::fill(data, data + n, 0.0f); });
}

// Returns the most frequent value of an image or the series, or 1 when there is none. It gathers
// all the values in one vector, so for image 0 the memory needed grows with the whole series.
float TKelvoImage::GetModeValue(std::uint32_t image) {
  if (mNumberImages == 0 || image > mNumberImages) return 1.0f;
  std::vector<float> values;
  const std::uint32_t first = image == 0 ? 1 : image;
  const std::uint32_t last = image == 0 ? mNumberImages : image;
  for (std::uint32_t img = first; img <= last; ++img) {
    const float* data = ObtainReadImagePtr(img);
    if (!data) continue;
    values.insert(values.end(), data, data + mFrameLength);
    ReleaseImagePtr(img);
  }
  if (values.empty()) return 1.0f;
  std::sort(values.begin(), values.end());
  // Sorted ascending, so the first longest run is the smallest tied value.
  float mode = values[0];
  std::size_t bestRun = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    // Only a longer run replaces the mode. The values 3, 1, 3, 2, 1 sort to 1, 1, 2, 3, 3, and the
    // run of 1 wins over the equally long run of 3.
    if (j - i > bestRun) {
      bestRun = j - i;
      mode = values[i];
    }
    // NaN equals nothing, not even itself, so j would stay at i. The step by one keeps the loop
    // moving.
    i = j == i ? i + 1 : j;
  }
  return mode;
}

void TKelvoImage::GetDistinctValues(TKelvoRect rect, float* out, std::uint32_t image) {
  const int vbin = (!mSubImages.empty() && mSubImages[0].vertical_bin > 0) ? mSubImages[0].vertical_bin : 1;
  for (std::int64_t y = rect.bottom; y <= rect.top / vbin; ++y) {
    for (std::int64_t x = rect.left; x <= rect.right; ++x) {
      *out++ = GetValue(static_cast<int>(x), static_cast<int>(y), image);
    }
  }
}

int TKelvoImage::GetSubimageTrack(std::uint32_t subImage, int track, float* out, std::uint32_t image) {
  std::size_t first = 0, count = 0;
  // The check guarantees that the whole row lies in the frame, so one block copy is enough. The
  // caller's buffer must hold the sub-image's row length.
  if (!StoredRowRange(subImage, track, first, count)) return 0;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return 0;
  std::memcpy(out, data + first, count * sizeof(float));
  ReleaseImagePtr(image);
  return 1;
}

// Reads one stored column of a sub-image, bottom row first, and writes one value per stored row.
int TKelvoImage::GetSubimageVerticalTrack(std::uint32_t subImage, int storedColumn, float* out, std::uint32_t image) {
  if (subImage == 0 || subImage > mSubImages.size() || subImage > mSubImageOffsets.size()) return 0;
  const TSubImage& sub = mSubImages[subImage - 1];
  if (!IsWellFormedSubImage(sub) || storedColumn < 1 || storedColumn > SubImageRowLength(sub)) return 0;
  const int rows = SubImageRowCount(sub);
  std::size_t first = 0, count = 0;
  // Checking the last row is enough, because the rows follow one another and the others lie before
  // it.
  if (rows > 0 && !StoredRowRange(subImage, rows, first, count)) return 0;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return 0;
  const std::size_t rowLength = static_cast<std::size_t>(SubImageRowLength(sub));
  const std::size_t start = mSubImageOffsets[subImage - 1] + static_cast<std::size_t>(storedColumn - 1);
  // Values of a column are a row length apart. With an offset of 100, column 3 and 20 values per
  // row, the places read are 102, 122, 142 and so on.
  for (int r = 0; r < rows; ++r) *out++ = data[start + static_cast<std::size_t>(r) * rowLength];
  ReleaseImagePtr(image);
  return 1;
}

int TKelvoImage::GetSubimageColumn(std::uint32_t subImage, int column, float* out, std::uint32_t image) {
  if (subImage == 0 || subImage > mSubImages.size()) return 0;
  const TSubImage& sub = mSubImages[subImage - 1];
  if (column < sub.left || column > sub.right || sub.horizontal_bin < 1) return 0;
  // Turns a sensor column into a stored one. With left 1 and a binning of 4, columns 5 to 8 all
  // give stored column 2.
  return GetSubimageVerticalTrack(subImage, (column - sub.left) / sub.horizontal_bin + 1, out, image);
}

float TKelvoImage::TrackExtreme(std::uint32_t subImage, int track, std::uint32_t image, bool maximum) {
  std::size_t first = 0, count = 0;
  if (!StoredRowRange(subImage, track, first, count) || count == 0) return 1.0f;
  const float* data = ObtainReadImagePtr(image);
  if (!data) return 1.0f;
  const float* row = data + first;
  // Saturated values take part here, unlike in SubImageExtreme, so a maximum of FLT_MAX is
  // reported as it is. The fallback for a missing row or frame is 1 for both extremes.
  const float best = maximum ? *std::max_element(row, row + count) : *std::min_element(row, row + count);
  ReleaseImagePtr(image);
  return best;
}

float TKelvoImage::GetSubimageTrackMaximum(std::uint32_t subImage, int track, std::uint32_t image) {
  return TrackExtreme(subImage, track, image, true);
}

float TKelvoImage::GetSubimageTrackMinimum(std::uint32_t subImage, int track, std::uint32_t image) {
  return TrackExtreme(subImage, track, image, false);
}

// Turns a stored row, counted through all sub-images in table order, into the first sensor row of
// its bin. It returns 0 when there is no such row.
int TKelvoImage::GetAbsoluteRow(int storedRow) const {
  if (storedRow < 1) return 0;
  int remaining = storedRow;
  for (const TSubImage& sub : mSubImages) {
    if (sub.vertical_bin < 1) continue;
    const int rows = SubImageRowCount(sub);
    // If the first sub-image has 3 stored rows and the second starts at row 11 unbinned, stored
    // row 5 leaves 2 for the second and gives 11 + 1 = 12.
    if (remaining <= rows) return sub.bottom + (remaining - 1) * sub.vertical_bin;
    remaining -= rows;
  }
  return 0;
}

// Only the first sub-image is consulted. With left 1 and a binning of 4, stored column 3 gives
// sensor column 1 + 2 * 4 = 9.
int TKelvoImage::GetAbsoluteColumn(int storedColumn) const {
  if (mSubImages.empty() || storedColumn < 1) return 0;
  const TSubImage& sub = mSubImages[0];
  if (sub.horizontal_bin < 1 || storedColumn > SubImageRowLength(sub)) return 0;
  return sub.left + (storedColumn - 1) * sub.horizontal_bin;
}

// Moves a sensor row down to the nearest one that starts a stored row. A row in a gap, or above
// the last sub-image, gets the last stored row below it, and a row under the first sub-image gives
// 0. The table must be ordered by rising bottom row.
int TKelvoImage::GetNearestRow(int row) const {
  int nearest = 0;
  for (const TSubImage& sub : mSubImages) {
    if (sub.vertical_bin < 1) continue;
    if (row < sub.bottom) break;
    const int rows = SubImageRowCount(sub);
    // With bottom 1 and a binning of 4, row 7 gives 1 + (6 / 4) * 4 = 5.
    if (row <= sub.top) return sub.bottom + ((row - sub.bottom) / sub.vertical_bin) * sub.vertical_bin;
    if (rows > 0) nearest = sub.bottom + (rows - 1) * sub.vertical_bin;
  }
  return nearest;
}

// Moves a point to the left and bottom corner of its bin: with left 1 and a horizontal binning of
// 3, column 8 becomes 7. A point outside the sub-images comes back unchanged.
TKelvoPoint TKelvoImage::GetValidPixel(const TKelvoPoint& point) const {
  const int i = FindSubImage(point.x, point.y);
  if (i < 0) return point;
  const TSubImage& sub = mSubImages[static_cast<std::size_t>(i)];
  if (!IsWellFormedSubImage(sub)) return point;
  return TKelvoPoint(point.x - (point.x - sub.left) % sub.horizontal_bin,
                     point.y - (point.y - sub.bottom) % sub.vertical_bin);
}

int TKelvoImage::SetValue(const TKelvoPoint& point, float value, std::uint32_t image) {
  if (!ValidImage(image)) return 0;
  const int sub = FindSubImage(point.x, point.y);
  std::size_t index = 0;
  // As in GetValue, the point is resolved before the frame is borrowed. A point with no stored
  // value returns 0 and changes nothing.
  if (sub < 0 || !FrameIndex(static_cast<std::uint32_t>(sub), point.x, point.y, index)) return 0;
  float* data = ObtainWriteImagePtr(image);
  if (!data) return 0;
  data[index] = value;
  ReleaseImagePtr(image);
  return 1;
}

int TKelvoImage::SetValues(TKelvoRect rect, const float* values, std::uint32_t image) {
  if (!ValidImage(image)) return 0;
  float* data = ObtainWriteImagePtr(image);
  if (!data) return 0;
  for (std::int64_t y = rect.bottom; y <= rect.top; ++y) {
    // The source advances for points without a stored value too, so values must cover the whole
    // rectangle, row by row from the bottom. When several points fall in one bin, the last one
    // written stays.
    for (std::int64_t x = rect.left; x <= rect.right; ++x, ++values) {
      const int sub = FindSubImage(static_cast<int>(x), static_cast<int>(y));
      std::size_t index = 0;
      if (sub >= 0 && FrameIndex(static_cast<std::uint32_t>(sub), static_cast<int>(x), static_cast<int>(y), index))
        data[index] = *values;
    }
  }
  ReleaseImagePtr(image);
  return 1;
}

int TKelvoImage::SetImageData(const float* values, std::uint32_t length, std::uint32_t image) {
  // Only a complete frame is accepted. The length must match exactly, since it also sets how much
  // is copied.
  if (length != mFrameLength || !ValidImage(image)) return 0;
  float* data = ObtainWriteImagePtr(image);
  if (!data) return 0;
  std::memcpy(data, values, std::size_t{length} * sizeof(float));
  ReleaseImagePtr(image);
  return 1;
}

// Replaces the storage with the image's own float frames, dropping the frame provider and with it
// any external frames. Lengths, time stamps and metadata are renewed to match. The sub-image table
// is left alone, so it must already suit the new frame length.
void TKelvoImage::RebuildFloatFrames(std::uint32_t length, std::uint32_t images) {
  mFrameProvider.reset();
  CreateDataArray(DataStore::PixelFloat, images, length, true);
  mExternalFrames = false;
  mNumberImages = images;
  mFrameLength = length;
  mTotalLength = length * images;
  CreateTimeStamps(images, true);
  CreateMetaData(images, true);
}

int TKelvoImage::SetData(const float* values, std::uint32_t length, std::uint32_t images, TPercDone* progress) {
  RebuildFloatFrames(length, images);
  for (std::uint32_t image = 1; image <= images; ++image) {
    // The source holds the images one after another, so image 3 with a length of 100 starts at
    // value 200.
    SetImageData(values + std::size_t{image - 1} * length, length, image);
    // The product is formed in 64 bits, because the image number times 100 could overflow 32.
    // Image 1 of 4 reports 25 percent.
    if (progress) progress->SetPercentDone(static_cast<int>(std::uint64_t{image} * 100 / images));
  }
  return 1;
}

int TKelvoImage::AllocateDataMemory(std::uint32_t length, std::uint32_t images) {
  RebuildFloatFrames(length, images);
  return 1;
}

int TKelvoImage::SetLineData(const float* values, std::uint32_t length) {
  const int last = static_cast<int>(length);
  // Describes the data as a single unbinned row, with columns 1 to length. The geometry is set
  // before SetData because that call leaves it as it finds it.
  mImageRect.Set(1, 1, last, 1);
  mSubImages.assign(1, TSubImage{1, 1, last, 1, 1, 1});
  mSubImageOffsets.assign(1, 0);
  mNumberSubImages = 1;
  return SetData(values, length, 1, nullptr);
}

// Fills image 1 from values that arrive in order of sensor row, while the frame stores them
// sub-image by sub-image. It lists the stored rows with their places, sorts them by sensor row and
// deals the values out in that order.
int TKelvoImage::Remap(const float* values) {
  struct StoredRow {
    std::int64_t sensorRow;
    std::size_t start;
    std::size_t length;
  };
  std::vector<StoredRow> rows;
  for (std::uint32_t s = 1; s <= mSubImages.size(); ++s) {
    const TSubImage& sub = mSubImages[s - 1];
    // A sub-image that is not well formed has no rows in the list and so takes no values from the
    // source.
    if (!IsWellFormedSubImage(sub)) continue;
    for (int r = 1; r <= SubImageRowCount(sub); ++r) {
      StoredRow row{sub.bottom + std::int64_t{r - 1} * sub.vertical_bin, 0, 0};
      if (StoredRowRange(s, r, row.start, row.length)) rows.push_back(row);
    }
  }
  // The sort has to be stable: rows of different sub-images that start at the same sensor row then
  // keep their table order. Two sub-images side by side receive row 1 of the first, row 1 of the
  // second, row 2 of the first and so on.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const StoredRow& a, const StoredRow& b) { return a.sensorRow < b.sensorRow; });
  float* data = ObtainWriteImagePtr(1);
  if (!data) return 0;
  for (const StoredRow& row : rows) {
    std::memcpy(data + row.start, values, row.length * sizeof(float));
    // The source moves on by what was stored, so it must hold the sum of all listed row lengths.
    values += row.length;
  }
  ReleaseImagePtr(1);
  return 1;
}

// True when the other image's rectangle lies within this one; shared edges count as inside.
// Binning and sub-images play no part.
bool TKelvoImage::IsSubset(const TKelvoImage& other) const {
  const TKelvoRect& o = other.mImageRect;
  return o.left >= mImageRect.left && o.right <= mImageRect.right && o.bottom >= mImageRect.bottom &&
         o.top <= mImageRect.top;
}

bool TKelvoImage::IsUnique(const TKelvoImage& other) const { return IsSubset(other); }

int TKelvoImage::GetReadoutPortString(int port, char* buffer, std::uint32_t size) {
  static const char* const names[] = {"All Ports", "Bottom Left", "Bottom Right", "Top Left", "Top Right"};
  // The range test must follow the table's size, as the number indexes it directly. Other numbers
  // give "Unknown".
  return CopyName(port >= 0 && port <= 4 ? names[port] : "Unknown", buffer, size);
}

int TKelvoImage::GetReadoutDirectionString(int direction, char* buffer, std::uint32_t size) {
  static const char* const names[] = {"Up (Simultaneous)", "Down (Simultaneous)", "In (Simultaneous)",
                                      "Out (Simultaneous)", "Up (Sequential)",     "Down (Sequential)"};
  return CopyName(direction >= 0 && direction <= 5 ? names[direction] : "Unknown", buffer, size);
}

int TKelvoImage::BuildXMLDataStructure(TKmfDataXML& xml) {
  // The new node must be the current one while the base class writes its data, so that the data
  // ends up beneath it. PopNode then returns to the caller's level.
  xml.AddChildNode("TKelvoImage");
  TKelvoImageData::BuildXMLDataStructure(xml);
  xml.PopNode();
  return 1;
}

int TKelvoImage::ReadXMLDataStructure(TKmfDataXML& xml) {
  // Without the node nothing is read and the position needs no restoring, so PopNode is called
  // only after a successful step down.
  if (!xml.SetFirstChildNode("TKelvoImage")) return 0;
  TKelvoImageData::ReadXMLDataStructure(xml);
  xml.PopNode();
  return 1;
}
