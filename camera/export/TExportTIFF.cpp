#include "TExportTIFF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KelvoCpu.h"
#include "KelvoLog.h"
#include "KelvoMath.h"
#include "TKelvoTiffTags.h"
#include "TiffPrivateTags.h"
#include "WorkCrew.h"

namespace {

using namespace TiffFieldType;

constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFULL;
constexpr std::uint32_t kDescriptionSize = 32;
constexpr std::uint32_t kColourMapSize = 3 * 256 * 2;
// The file's stream buffer takes the tags and the small records; pixel rows
// go out in runs of kRowRunBytes. The stream copies into its buffer whatever
// fits there before it writes a request straight through, so a buffer as
// large as a run would copy every pixel byte once more.
constexpr std::size_t kStreamBufferSize = 1 << 16;
constexpr std::size_t kRowRunBytes = 1 << 20;

std::uint64_t Even(std::uint64_t offset) { return (offset + 1) & ~std::uint64_t{1}; }

// Row conversions. A value strictly between the limits scales into the
// output range, so the plain truncating cast is the truncation toward zero
// the format asks for; the clamp only guards against float rounding.
void ScaleDataGrey8(const float* in, int count, float min, float max, unsigned char* out) {
  const float factor = 255.0f / (max - min);
  for (int i = 0; i < count; ++i) {
    const float v = in[i];
    if (v <= min)
      out[i] = 0;
    else if (v >= max)
      out[i] = 255;
    else
      out[i] = static_cast<unsigned char>(std::min(static_cast<int>((v - min) * factor), 255));
  }
}

// The 16-bit value of one pixel.
inline std::uint16_t Grey16(float v, float min, float max, float factor) {
  const float scaled = std::max(0.0f, std::min((v - min) * factor, 65535.0f));
  return static_cast<std::uint16_t>(v <= min ? 0 : (v >= max ? 65535 : static_cast<int>(scaled)));
}

// Grey16 of a run in whole vectors from its first pixel; returns the pixels
// done, and the caller does the rest.
using TGrey16Run = std::size_t (*)(const float*, std::size_t, float, float, float, std::uint16_t*);

#if defined(__x86_64__)
// Grey16 of a run, four pixels to a register. Each step is the scalar one,
// operands in the order that keeps its answer for NaN (0): the clamps take
// NaN to 0 and neither limit test holds.
std::size_t Grey16RunSse2(const float* in, std::size_t count, float min, float max, float factor,
                          std::uint16_t* out) {
  const __m128 low = _mm_set1_ps(min);
  const __m128 high = _mm_set1_ps(max);
  const __m128 scale = _mm_set1_ps(factor);
  const __m128 top = _mm_set1_ps(65535.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128i full = _mm_set1_epi32(65535);
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i unbias = _mm_set1_epi16(static_cast<short>(0x8000));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i words[2];
    for (int half = 0; half < 2; ++half) {
      const __m128 v = _mm_loadu_ps(in + i + 4 * half);
      // std::min(x, 65535) is (65535 < x ? 65535 : x); std::max(0, y) is
      // (0 < y ? y : 0).
      const __m128 scaled = _mm_max_ps(_mm_min_ps(top, _mm_mul_ps(_mm_sub_ps(v, low), scale)), zero);
      const __m128i above = _mm_castps_si128(_mm_cmpge_ps(v, high));
      const __m128i below = _mm_castps_si128(_mm_cmple_ps(v, low));
      __m128i value = _mm_cvttps_epi32(scaled);
      value = _mm_or_si128(_mm_and_si128(above, full), _mm_andnot_si128(above, value));
      words[half] = _mm_sub_epi32(_mm_andnot_si128(below, value), bias);
    }
    // 0..65535 packed through the signed range and moved back.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packs_epi32(words[0], words[1]), unbias));
  }
  return i;
}

// The same, eight pixels to a register; what is left of a run after its
// last sixteen pixels goes through the SSE2 kernel, eight pixels at a time.
__attribute__((target("avx2"))) std::size_t Grey16RunAvx2(const float* in, std::size_t count, float min, float max,
                                                          float factor, std::uint16_t* out) {
  const __m256 low = _mm256_set1_ps(min);
  const __m256 high = _mm256_set1_ps(max);
  const __m256 scale = _mm256_set1_ps(factor);
  const __m256 top = _mm256_set1_ps(65535.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256i full = _mm256_set1_epi32(65535);
  const __m256i bias = _mm256_set1_epi32(32768);
  const __m256i unbias = _mm256_set1_epi16(static_cast<short>(0x8000));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i words[2];
    for (int half = 0; half < 2; ++half) {
      const __m256 v = _mm256_loadu_ps(in + i + 8 * half);
      const __m256 scaled = _mm256_max_ps(_mm256_min_ps(top, _mm256_mul_ps(_mm256_sub_ps(v, low), scale)), zero);
      const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(v, high, _CMP_GE_OQ));
      const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(v, low, _CMP_LE_OQ));
      const __m256i value = _mm256_blendv_epi8(_mm256_cvttps_epi32(scaled), full, above);
      words[half] = _mm256_sub_epi32(_mm256_andnot_si256(below, value), bias);
    }
    // The pack works within each 128-bit half: the quarters are put back in
    // pixel order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(words[0], words[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(packed, unbias));
  }
  return i + Grey16RunSse2(in + i, count - i, min, max, factor, out + i);
}
#endif

// The Grey16 kernel of this processor, chosen once for all the rows of an
// image; null when the vector level is capped below the vector registers.
TGrey16Run Grey16RunKernel() {
#if defined(__x86_64__)
  return KelvoUtility::WidestKernel<TGrey16Run>(
      {{KelvoUtility::TVectorLevel::Avx2, Grey16RunAvx2}, {KelvoUtility::TVectorLevel::Sse2, Grey16RunSse2}});
#else
  return nullptr;
#endif
}

// Grey16 of a run, by the kernel where there is one.
void Grey16Run(TGrey16Run kernel, const float* in, std::size_t count, float min, float max, float factor,
               std::uint16_t* out) {
  std::size_t i = kernel != nullptr ? kernel(in, count, min, max, factor, out) : 0;
  for (; i < count; ++i) out[i] = Grey16(in[i], min, max, factor);
}

// Little-endian 16-bit values into out, which holds whole 16-bit values.
void ScaleDataGrey16(TGrey16Run kernel, const float* in, int count, float min, float max, std::uint16_t* out) {
  const std::size_t n = static_cast<std::size_t>(count);
  if (max - min == 0.0f) {
    std::memset(out, 0, n * 2);
    return;
  }
  const float factor = 65535.0f / (max - min);
  Grey16Run(kernel, in, n, min, max, factor, out);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>((out[i] >> 8) | (out[i] << 8));
#endif
}

// Palette images use the 200 indices 28 to 227.
void ScaleData(const float* in, int count, float min, float max, unsigned char* out) {
  const float factor = 199.0f / (max - min);
  for (int i = 0; i < count; ++i) {
    const float v = in[i];
    if (v <= min)
      out[i] = 28;
    else if (v >= max)
      out[i] = 227;
    else
      out[i] = static_cast<unsigned char>(std::min(static_cast<int>((v - min) * factor + 28.0f), 227));
  }
}

}  // namespace

TTiffInfo TExportTIFF::mTiffInfo = {2, 2, 1, 1};
std::uint64_t TExportTIFF::mFileSizeLimit = TExportTIFF::cmDefaultFileSizeLimit;

void TExportTIFF::SetFileSizeLimit(std::uint64_t bytes) {
  mFileSizeLimit = bytes != 0 ? bytes : cmDefaultFileSizeLimit;
}

std::string TExportTIFF::FileStem(const std::string& fileName) {
  return SeriesWriter::TFileNames::StemOf(fileName, {".tiff", ".tif"});
}

TExportTIFF::TExportTIFF(int scaleMin, int scaleMax, int imageIndex, TKelvoRect area,
                         const tagKELVOPALETTEENTRY* palette, TNimboImage* image, const char* fileName,
                         TPercDone* progress, TWorkCrew* crew)
    : mImage(image),
      mScaleMin(static_cast<float>(scaleMin)),
      mScaleMax(static_cast<float>(scaleMax)),
      mCurrentImage(imageIndex),
      mPalette(palette),
      mProgress(progress),
      mCrew(crew) {
  if (image == nullptr || fileName == nullptr || image->GetNumberSubimages() < 1) {
    mFailed = true;
    return;
  }
  if (mPalette == nullptr && mTiffInfo.ImageType == 2) mTiffInfo.ImageType = 0;
  mBytesPerSample = (mTiffInfo.ImageType == 0 || mTiffInfo.ImageType == 2) ? 1 : 2;
  mGrey = mTiffInfo.ImageType != 2;

  const TSubImage sub = image->GetSubimageFormat(1);
  mReadPattern = image->GetReadPattern();
  mHorizontalBin = sub.horizontal_bin;
  mVerticalBin = sub.vertical_bin;
  if (mTiffInfo.AreaMode != 1) area = TKelvoRect(sub.left, sub.top, sub.right, sub.bottom);
  mLeft = area.left;
  mRight = area.right;
  mTop = area.top;
  mBottom = area.bottom;
  if (mReadPattern == 4) {
    mRight = std::min(mRight, sub.right);
    mLeft = std::max(mLeft, sub.left);
    mTop = std::min(mTop, sub.top);
    mBottom = std::max(mBottom, sub.bottom);
  }
  const int series = image->GetSeriesLength();
  if (mTiffInfo.ScaleMode == 0) {
    const TKelvoRect exported(mLeft, mTop, mRight, mBottom);
    image->GetExtremes(exported, static_cast<std::uint32_t>(std::max(imageIndex, 0)), mScaleMin, mScaleMax);
  } else if (mTiffInfo.ScaleMode != 2) {
    mScaleMin = 0.0f;
    mScaleMax = 65535.0f;
  }
  if (mHorizontalBin < 1 || mVerticalBin < 1) {
    KELVO_LOG(KelvoLog::error, "TIFF: sub-image binning %d x %d", mHorizontalBin, mVerticalBin);
    mFailed = true;
    return;
  }
  mWidth = (mRight - mLeft + 1) / mHorizontalBin;
  mHeight = (mTop - mBottom + 1) / mVerticalBin;
  if (mReadPattern == 4) {
    // 1-based column of the binned sub-image row that holds the area's
    // left edge; the area was clipped to the sub-image above.
    mLeft = (mLeft - sub.left) / mHorizontalBin + 1;
  }
  // The directory holds width and height as 16-bit values.
  const bool seriesOk = mTiffInfo.SeriesMode == 0 || mTiffInfo.SeriesMode == 2 ||
                        (imageIndex >= 1 && imageIndex <= series);
  if (mWidth < 1 || mHeight < 1 || mWidth > 0xFFFF || mHeight > 0xFFFF || series < 1 || !seriesOk) {
    KELVO_LOG(KelvoLog::error, "TIFF: nothing to export: %d x %d, image %d of %d", mWidth, mHeight, imageIndex,
              series);
    mFailed = true;
    return;
  }

  const std::time_t acquired = static_cast<std::time_t>(image->GetTime());
  std::tm local{};
  localtime_r(&acquired, &local);
  std::strftime(mDateTime, sizeof mDateTime, "%Y:%m:%d %H:%M:%S", &local);

  mFirstCall = true;
  LoadAllKmfInformation();
  // Reading the image (a reader of its own may do that ahead) and writing the
  // file keep two threads busy.
  if (mCrew == nullptr && uint64_t(std::int64_t{mWidth} * mHeight) >= TWorkCrew::kLeastShared) {
    mOwnCrew = TWorkCrew::Start(TWorkCrew::ThreadsBeside(2, 4));
    mCrew = mOwnCrew.get();
  }

  // The file named is the first; a full one goes on in stem_X1.tif, ...
  const SeriesWriter::TFileNames names(FileStem(fileName), ".tif");
  if (mTiffInfo.SeriesMode != 2) {
    if (!OpenFile(fileName)) return;
    int overflow = 0;
    while (ExportTIFFData() == 2 && !mFailed) {
      CloseFile();
      mFirstCall = false;
      if (!OpenFile(names.Further(++overflow))) return;
    }
    CloseFile();
  } else {
    for (int k = 1; k <= series && !mFailed; ++k) {
      mCurrentImage = k;
      if (!OpenFile(names.Further(k))) return;
      ExportTIFFData();
      CloseFile();
    }
  }
}

TExportTIFF::~TExportTIFF() = default;

bool TExportTIFF::OpenFile(const std::string& name) {
  mPosition = 0;
  mEnd = 0;
  if (!mFile.Open(name, kStreamBufferSize, SeriesWriter::TOutputFile::TExisting::WriteOver)) {
    KELVO_LOG(KelvoLog::error, "TIFF: cannot open %s", name.c_str());
    mFailed = true;
    return false;
  }
  return true;
}

void TExportTIFF::CloseFile() {
  if (mFile.IsOpen() && !mFile.Close()) mFailed = true;
}

int TExportTIFF::ExportTIFFData() {
  const int series = mImage->GetSeriesLength();
  if (mProgress != nullptr && (mTiffInfo.SeriesMode != 2 || mCurrentImage == 1)) mProgress->SetPercentDone(0);
  Write2(0x4949);
  Write2(42);
  const int first = (mTiffInfo.SeriesMode == 0 && mFirstCall) ? 1 : mCurrentImage;
  const int last = mTiffInfo.SeriesMode == 0 ? series : mCurrentImage;
  mPrivateInformation = true;
  TKelvoTiffTags tags;
  std::uint64_t link = 4;
  std::uint64_t blockSize = 0;
  int written = first;
  int result = 1;
  for (int k = first; k <= last && !mFailed; ++k) {
    const std::uint64_t start = link;
    mNumberOfTags = static_cast<std::uint32_t>(tags.GetMinimumNumberOfTags());
    mCurrentImage = k;
    WriteHeader(link);
    if (mFailed) break;
    WriteData();
    if (!mGrey) WritePalette();
    WriteStripOffsets();
    WriteStripBytes();
    Seek(mXResolutionOffset);
    Write4(96);
    Write4(static_cast<std::uint32_t>(mHorizontalBin));
    Seek(mYResolutionOffset);
    Write4(96);
    Write4(static_cast<std::uint32_t>(mVerticalBin));
    Seek(mSoftwareOffset);
    WriteBytes(mSoftware, sizeof mSoftware);
    Seek(mDateTimeOffset);
    WriteBytes(mDateTime, sizeof mDateTime);
    if (mPrivateInformation) {
      WriteKmfInformation();
      mNumberOfTags = static_cast<std::uint32_t>(tags.GetTotalNumberOfTags());
    }
    if (!mGrey) ++mNumberOfTags;
    WriteTags();
    mPrivateInformation = false;
    written = k;
    // The next image's block starts behind this directory's next-IFD field.
    link = mNextIFDField;
    if (k == first + 1) blockSize = link - start;
    if (blockSize != 0 && k < last && link + 4 + blockSize > mFileSizeLimit) {
      result = 2;
      mCurrentImage = k + 1;
      break;
    }
    if (mProgress != nullptr)
      mProgress->SetPercentDone(static_cast<int>(100.0f * static_cast<float>(k) / static_cast<float>(series)));
  }
  if (written != first) RewriteUserText(first, written);
  Seek(mNextIFDField);
  Write4(0);
  if (!mFile.Flush()) mFailed = true;
  return result;
}

void TExportTIFF::WriteHeader(std::uint64_t linkPosition) {
  mBlockStart = linkPosition + 4;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(mWidth) * static_cast<std::uint64_t>(mBytesPerSample);
  const std::uint64_t description = Even(mBlockStart);
  mDataOffset = Even(description + kDescriptionSize);
  std::uint64_t next = mDataOffset + rowBytes * static_cast<std::uint64_t>(mHeight);
  if (!mGrey) {
    mColourMapOffset = Even(next);
    next = mColourMapOffset + kColourMapSize;
  }
  mNumberOfStrips = mHeight;
  mStripOffsetsOffset = Even(next);
  mStripBytesOffset = Even(mStripOffsetsOffset + 4ULL * static_cast<std::uint64_t>(mNumberOfStrips));
  mXResolutionOffset = Even(mStripBytesOffset + 4ULL * static_cast<std::uint64_t>(mNumberOfStrips));
  mYResolutionOffset = Even(mXResolutionOffset + 8);
  mSoftwareOffset = Even(mYResolutionOffset + 8);
  mDateTimeOffset = Even(mSoftwareOffset + sizeof mSoftware);
  mIFDOffset = Even(mDateTimeOffset + sizeof mDateTime);
  if (mPrivateInformation) WriteKmfHeader();

  mStripOffsets.assign(static_cast<std::size_t>(mNumberOfStrips), 0);
  mStripByteCounts.assign(static_cast<std::size_t>(mNumberOfStrips), static_cast<std::uint32_t>(rowBytes));
  for (std::size_t i = 0; i < mStripOffsets.size(); ++i)
    mStripOffsets[i] = static_cast<std::uint32_t>(mDataOffset + i * rowBytes);

  // Offsets are 32-bit in the file: a block that cannot be addressed is not
  // written at all.
  TKelvoTiffTags tags;
  const std::uint64_t entries =
      static_cast<std::uint64_t>(mPrivateInformation ? tags.GetTotalNumberOfTags() : tags.GetMinimumNumberOfTags()) + 1;
  const std::uint64_t end = mIFDOffset + 2 + 12 * entries + 4;
  if (end > kMaxOffset) {
    KELVO_LOG(KelvoLog::error, "TIFF: image block beyond 4 GiB");
    mFailed = true;
    return;
  }
  Seek(linkPosition);
  Write4(static_cast<std::uint32_t>(mIFDOffset));
  Seek(description);
  char text[kDescriptionSize] = "Kelvo QUIRN";
  WriteBytes(text, sizeof text);
}

void TExportTIFF::WriteData() {
  if (mFailed) return;
  const TKelvoRect format = mImage->GetImageFormat();
  const bool imageMode = mReadPattern == 4;
  // Index of the first exported value within the row read back.
  const std::int64_t start = imageMode ? mLeft - 1 : static_cast<std::int64_t>(mLeft) - format.left;
  if (start < 0) {
    KELVO_LOG(KelvoLog::error, "TIFF: area starts left of the image");
    mFailed = true;
    return;
  }
  // A row read outside the image read mode holds one value per sensor
  // column, each binned value repeated for the columns of its bin: the file
  // takes one value per bin.
  const std::size_t step = imageMode ? 1 : static_cast<std::size_t>(mHorizontalBin);
  const std::size_t formatWidth = static_cast<std::size_t>(std::max(format.right - format.left + 1, 0));
  std::vector<float> row(
      std::max(formatWidth, static_cast<std::size_t>(start) + static_cast<std::size_t>(mWidth) * step));
  // Rows are gathered into one buffer: the stream writes a large request
  // straight through past its own buffer, so row-sized writes would cost a
  // system call each.
  const std::size_t rowBytes = static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mBytesPerSample);
  const std::size_t rowsPerWrite = std::max<std::size_t>(1, kRowRunBytes / rowBytes);
  const std::size_t outBytes = rowBytes * std::min<std::size_t>(rowsPerWrite, static_cast<std::size_t>(mHeight));
  // Held as 16-bit values, so that 16-bit rows (which start at even offsets)
  // are stored as whole values; the 8-bit rows write its bytes.
  std::vector<std::uint16_t> outValues((outBytes + 1) / 2);
  unsigned char* const out = reinterpret_cast<unsigned char*>(outValues.data());
  const std::uint32_t image = static_cast<std::uint32_t>(mCurrentImage);
  // Rows of the image read mode come from the frame, obtained once for all
  // the image's rows; where the exported run lies within the stored row, it
  // is read in place, not copied first.
  const TSubImage sub = mImage->GetSubimageFormat(1);
  const float* frame = imageMode && sub.vertical_bin >= 1 ? mImage->ObtainReadImagePtr(image) : nullptr;
  Seek(mDataOffset);
  // Exactly the planned rows, from the top down; rows above the last whole
  // bin belong to no stored row.
  const int top = mTop - (mTop - mBottom + 1) % mVerticalBin;
  // The file takes the rows from the top down, but they are stored from the
  // bottom up: each run of rows that make one write is filled from its last
  // row back, so that the frame is read upward, in the order of its memory.
  const int rowsPerRun = static_cast<int>(outBytes / rowBytes);
  const TGrey16Run grey16 = Grey16RunKernel();
  const auto scale = [&](const float* values, int i) {
    const std::size_t at = static_cast<std::size_t>(i) * rowBytes;
    if (!mGrey)
      ScaleData(values, mWidth, mScaleMin, mScaleMax, out + at);
    else if (mBytesPerSample == 1)
      ScaleDataGrey8(values, mWidth, mScaleMin, mScaleMax, out + at);
    else
      ScaleDataGrey16(grey16, values, mWidth, mScaleMin, mScaleMax, outValues.data() + at / 2);
  };
  // The run's rows read where they are stored, scaled once the rest of the
  // run is: by the crew in bands where there is one.
  std::vector<const float*> stored(static_cast<std::size_t>(rowsPerRun));
  const auto scaleStored = [&](int from, int to) {
    for (int i = to - 1; i >= from; --i)
      if (stored[static_cast<std::size_t>(i)] != nullptr) scale(stored[static_cast<std::size_t>(i)], i);
  };
  for (int runFirst = 0; runFirst < mHeight; runFirst += rowsPerRun) {
    const int runRows = std::min(rowsPerRun, mHeight - runFirst);
    for (int i = runRows - 1; i >= 0; --i) {
      const int r = top - (runFirst + i) * mVerticalBin;
      std::size_t first = 0;
      std::size_t length = 0;
      const bool held = frame != nullptr && sub.bottom <= r && r <= sub.top &&
                        mImage->GetSubimageTrackRange(1, (r - sub.bottom) / sub.vertical_bin + 1, first, length);
      stored[static_cast<std::size_t>(i)] = nullptr;
      if (held && static_cast<std::size_t>(start) + static_cast<std::size_t>(mWidth) <= length) {
        stored[static_cast<std::size_t>(i)] = frame + first + start;
        continue;
      }
      std::fill(row.begin(), row.end(), 0.0f);
      if (frame != nullptr) {
        // Read from the frame already held; a row that is not stored reads
        // as zeros.
        if (held) std::memcpy(row.data(), frame + first, std::min(length, row.size()) * sizeof(float));
      } else if (imageMode) {
        mImage->GetSubimageRow(1, r, row.data(), image);
      } else {
        mImage->GetRow(r, row.data(), image);
      }
      if (step > 1)
        for (std::size_t x = 1; x < static_cast<std::size_t>(mWidth); ++x)
          row[static_cast<std::size_t>(start) + x] = row[static_cast<std::size_t>(start) + x * step];
      scale(row.data() + start, i);
    }
    // Images of fewer pixels are scaled on the exporter's thread alone.
    const bool shared = uint64_t(std::int64_t{mWidth} * mHeight) >= TWorkCrew::kLeastShared;
    TWorkCrew::Split(shared ? mCrew : nullptr, static_cast<uint64_t>(runRows), 1,
                     [&](unsigned, uint64_t first, uint64_t rows) {
                       scaleStored(static_cast<int>(first), static_cast<int>(first + rows));
                     });
    WriteBytes(out, static_cast<std::size_t>(runRows) * rowBytes);
  }
  if (frame != nullptr) mImage->ReleaseImagePtr(image);
}

void TExportTIFF::WritePalette() {
  unsigned char map[kColourMapSize];
  for (int i = 0; i < 256; ++i) {
    const unsigned char components[3] = {mPalette[i].red, mPalette[i].green, mPalette[i].blue};
    for (int c = 0; c < 3; ++c) {
      map[(c * 256 + i) * 2] = 0;
      map[(c * 256 + i) * 2 + 1] = components[c];
    }
  }
  Seek(mColourMapOffset);
  WriteBytes(map, sizeof map);
}

namespace {

// A table of 32-bit values as the file holds it, little-endian, for one
// write: a write of four bytes per strip would cost a library call each.
std::vector<unsigned char> LittleEndianTable(const std::vector<std::uint32_t>& values) {
  std::vector<unsigned char> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(values[i] >> (8 * b));
  return bytes;
}

}  // namespace

void TExportTIFF::WriteStripOffsets() {
  Seek(mStripOffsetsOffset);
  const std::vector<unsigned char> table = LittleEndianTable(mStripOffsets);
  WriteBytes(table.data(), table.size());
}

void TExportTIFF::WriteStripBytes() {
  Seek(mStripBytesOffset);
  const std::vector<unsigned char> table = LittleEndianTable(mStripByteCounts);
  WriteBytes(table.data(), table.size());
}

void TExportTIFF::WriteTags() {
  Seek(mIFDOffset);
  Write2(static_cast<std::uint16_t>(mNumberOfTags));
  const bool oneStrip = mNumberOfStrips == 1;
  WriteTag(254, kLong, 1, 0);
  WriteTag(256, kShort, 1, mWidth);
  WriteTag(257, kShort, 1, mHeight);
  WriteTag(258, kShort, 1, 8 * mBytesPerSample);
  WriteTag(259, kShort, 1, 1);
  WriteTag(262, kShort, 1, mGrey ? 1 : 3);
  WriteTag(270, kAscii, kDescriptionSize, static_cast<double>(Even(mBlockStart)));
  WriteTag(273, kLong, static_cast<std::uint32_t>(mNumberOfStrips),
           oneStrip ? static_cast<double>(mStripOffsets[0]) : static_cast<double>(mStripOffsetsOffset));
  WriteTag(277, kShort, 1, 1);
  WriteTag(278, kLong, 1, 1);
  WriteTag(279, kLong, static_cast<std::uint32_t>(mNumberOfStrips),
           oneStrip ? static_cast<double>(mStripByteCounts[0]) : static_cast<double>(mStripBytesOffset));
  WriteTag(282, kRational, 1, static_cast<double>(mXResolutionOffset));
  WriteTag(283, kRational, 1, static_cast<double>(mYResolutionOffset));
  WriteTag(305, kAscii, sizeof mSoftware, static_cast<double>(mSoftwareOffset));
  WriteTag(306, kAscii, sizeof mDateTime, static_cast<double>(mDateTimeOffset));
  if (!mGrey) WriteTag(320, kShort, 768, static_cast<double>(mColourMapOffset));
  if (mPrivateInformation) WriteKmfTags();
  mNextIFDField = mPosition;
}

void TExportTIFF::WriteTag(std::uint16_t tag, std::uint16_t type, std::uint32_t count, double value) {
  WriteTagHead(tag, type, count);
  if (type == kShort && count == 1) {
    Write2(static_cast<std::uint16_t>(static_cast<std::int64_t>(value)));
    Write2(0);
  } else if (type == kFloat) {
    WriteFloat(static_cast<float>(value));
  } else {
    Write4(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)));
  }
}

void TExportTIFF::WriteTagHead(std::uint16_t tag, std::uint16_t type, std::uint32_t count) {
  Write2(tag);
  Write2(type);
  Write4(count);
}

void TExportTIFF::Seek(std::uint64_t offset) {
  if (offset == mPosition) return;
  if (offset <= mEnd) {
    mFile.Seek(offset);
    mPosition = offset;
    return;
  }
  if (mPosition != mEnd) {
    mFile.Seek(mEnd);
    mPosition = mEnd;
  }
  // Gaps left by the even alignment read as zero bytes.
  static const char zeros[16] = {};
  while (mPosition < offset)
    WriteBytes(zeros, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, offset - mPosition)));
}

void TExportTIFF::WriteBytes(const void* data, std::size_t size) {
  mFile.Write(data, size);
  mPosition += size;
  mEnd = std::max(mEnd, mPosition);
}

void TExportTIFF::Write1(std::uint8_t value) { WriteBytes(&value, 1); }

void TExportTIFF::Write2(std::uint16_t value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  WriteBytes(bytes, 2);
}

void TExportTIFF::Write4(std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  WriteBytes(bytes, 4);
}

void TExportTIFF::Write8(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Write4(static_cast<std::uint32_t>(bits));
  Write4(static_cast<std::uint32_t>(bits >> 32));
}

void TExportTIFF::WriteFloat(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Write4(bits);
}
