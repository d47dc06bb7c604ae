#include "SaveWriters.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "AcquiredSeries.h"
#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KmfFile.h"
#include "PaletteFile.h"
#include "SavePixels.h"
#include "SaveSources.h"
#include "SeriesWriter.h"
#include "TNimboImage.h"
#include "WorkCrew.h"

namespace {

using SeriesWriter::TOutputFile;

// The stream buffer of the KMF and bitmap files: their header records pass
// through it, while the pixels, written in pieces larger than it, go to the
// file without a copy into it.
constexpr std::size_t kFileBuffer = 1 << 16;
// Values converted before they are written: a piece that stays in the
// core's own cache until the file has taken it.
constexpr uint64_t kConvertPiece = 1 << 16;
// Bitmap rows gathered before they are written: a megapixel image goes to
// its file in one request with its headers, not a system call (and a copy
// through the stream's buffer) per small piece of rows, while the piece is
// still small enough to stay in the core's cache until the file takes it.
constexpr uint64_t kBitmapPiece = uint64_t{1} << 20;
// The largest bitmap whose file is made whole in memory and written by the
// crew; a larger one is written a piece of rows at a time.
constexpr uint64_t kPooledBitmapMost = uint64_t{1} << 25;

uint64_t PixelsPerImage(const TNimboImage& image) {
  return image.GetDataLength() > 0 ? static_cast<uint64_t>(image.GetDataLength()) : 0;
}

using TCounts = TSeriesBuffer<int32_t>;

TCounts CountBuffer(uint64_t count) { return SeriesBuffer<int32_t>(count); }

// One data source of the file: its presence and, for the acquisition's own
// kind, the header record and the pixels of every image as floats. The
// answer is the first failed read of the images (an image that cannot be
// read is written as zeros, so every image keeps its place), else success.
unsigned int WriteSource(TOutputFile& file, TSaveSources& sources, TNimboImage& image, int imageStoreType,
                         int storeType) {
  std::ostream& os = file.Stream();
  const bool present = imageStoreType == storeType;
  KmfFile::WritePresence(os, present);
  if (!present) return STATUS_SUCCESS;
  os << image;
  const uint64_t n = PixelsPerImage(image);
  TCounts counts = CountBuffer(n);
  TSeriesBuffer<float> floats = SeriesBuffer<float>(std::min(n, kConvertPiece));
  if (!counts || !floats) return STATUS_MEMORY_OR_FILE_ERROR;
  unsigned int result = STATUS_SUCCESS;
  const int32_t images = static_cast<int32_t>(image.GetNumberImages());
  for (int32_t i = 1; i <= images; ++i) {
    int32_t validFirst = 0, validLast = 0;
    const unsigned int read =
        sources.Images(i, i, counts.get(), static_cast<uint32_t>(n), &validFirst, &validLast);
    if (read != STATUS_SUCCESS) {
      std::fill(counts.get(), counts.get() + n, 0);
      if (result == STATUS_SUCCESS) result = read;
    }
    for (uint64_t at = 0; at < n; at += kConvertPiece) {
      const uint64_t m = std::min(kConvertPiece, n - at);
      SavePixels::CountsAsFloat(counts.get() + at, m, floats.get());
      file.Write(floats.get(), m * sizeof(float));
    }
  }
  return result;
}

// One image's counts into its place of the mapped file, converted to the
// type, the view flushed before the next image.
template <class T>
bool WriteRawImage(KelvoUtility::TKelvoFileMap& map, const int32_t* counts, uint64_t pixels, uint64_t index) {
  KelvoUtility::TKelvoFileMapView<T> view(&map, static_cast<long long>(index * pixels), static_cast<long long>(pixels),
                                          KelvoUtility::TKelvoFileMapView<T>::eReadWrite, false);
  T* out = view.Open() ? view.GetWritePointer() : nullptr;
  if (out == nullptr) return false;
  if constexpr (std::is_same<T, int16_t>::value) SavePixels::CountsAsInt16(counts, pixels, out);
  if constexpr (std::is_same<T, int32_t>::value) SavePixels::CountsAsInt32(counts, pixels, out);
  if constexpr (std::is_same<T, float>::value) SavePixels::CountsAsFloat(counts, pixels, out);
  return view.Flush() && view.Close();
}

// WriteIntData, WriteLongData and WriteFloatData by type; another type
// writes nothing.
bool WriteRaw(KelvoUtility::TKelvoFileMap& map, int type, const int32_t* counts, uint64_t pixels, uint64_t index) {
  switch (type) {
    case 1:
      return WriteRawImage<int16_t>(map, counts, pixels, index);
    case 2:
      return WriteRawImage<int32_t>(map, counts, pixels, index);
    case 3:
      return WriteRawImage<float>(map, counts, pixels, index);
    default:
      return true;
  }
}

// The bitmap of one image: the headers, the palette and h rows of w4 bytes.
struct TBitmap {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t rowBytes = 0;  // w4
  std::array<TPaletteEntry, 256> palette{};

  static constexpr uint32_t kHeadersAndPalette = 1078;

  void Headers(uint8_t* head) const {
    std::fill(head, head + kHeadersAndPalette, 0);
    const uint64_t rows = rowBytes * height;
    auto put16 = [&](std::size_t at, uint32_t v) {
      head[at] = static_cast<uint8_t>(v);
      head[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, static_cast<uint32_t>(kHeadersAndPalette + rows));
    put32(10, kHeadersAndPalette);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 8);
    put32(34, static_cast<uint32_t>(rows));
    put32(46, 256);
    put32(50, 256);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      head[54 + 4 * i] = palette[i].blue;
      head[55 + 4 * i] = palette[i].green;
      head[56 + 4 * i] = palette[i].red;
    }
  }

  // Rows first to first + rows - 1 (from the bottom) of an image whose
  // counts hold available values, into out; values past the delivered ones
  // (a sub-image that binning does not divide) stay at the padding index.
  void Rows(const int32_t* counts, uint64_t available, const SavePixels::TPaletteMap& map, uint64_t first,
            uint64_t rows, uint8_t* out) const {
    for (uint64_t r = first; r < first + rows; ++r, out += rowBytes) {
      const uint64_t start = r * width;
      const uint64_t n = start >= available ? 0 : std::min(width, available - start);
      SavePixels::PaletteIndices(counts + start, n, map, out);
      std::fill(out + n, out + rowBytes, SavePixels::kBelowLimits);
    }
  }

  // The file of one image; out is room for the headers and rowsPerPiece
  // rows, each piece of rows written while it is still in the cache.
  bool Write(TOutputFile& file, const int32_t* counts, uint64_t available, const SavePixels::TPaletteMap& map,
             std::vector<uint8_t>& out, uint64_t rowsPerPiece) const {
    Headers(out.data());
    std::size_t held = kHeadersAndPalette;
    for (uint64_t r = 0; r < height; r += rowsPerPiece) {
      const uint64_t rows = std::min(rowsPerPiece, height - r);
      Rows(counts, available, map, r, rows, out.data() + held);
      file.Write(out.data(), held + rows * rowBytes);
      held = 0;
    }
    if (held != 0) file.Write(out.data(), held);
    return file.Close();
  }

  uint64_t FileBytes() const { return kHeadersAndPalette + rowBytes * height; }
};

// Makes the bitmaps of a series beside the caller, who reads the images in
// order: the conversion of an image is shared out in bands of rows, and its
// whole file is then written by the crew while the next image is read and
// converted. Each file is made whole in one of a few buffers, so memory
// stays bounded. A failed file stops the series: no file is made after the
// caller learns of it, and files not yet begun are not made.
class TBitmapCrew {
 public:
  TBitmapCrew(TWorkCrew& crew, const TBitmap& bitmap, const SavePixels::TPaletteMap& map)
      : mCrew(crew), mBitmap(bitmap), mMap(map) {}
  ~TBitmapCrew() { mCrew.Drain(); }
  TBitmapCrew(const TBitmapCrew&) = delete;
  TBitmapCrew& operator=(const TBitmapCrew&) = delete;

  // False when the buffers cannot be had.
  bool Reserve() {
    try {
      // One buffer being filled while each thread writes one.
      mFree.resize(mCrew.Threads() + 1);
      for (auto& buffer : mFree) buffer.resize(mBitmap.FileBytes());
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  // The file of an image whose counts hold available values, made and
  // handed over to be written; the counts are no longer read once this
  // returns. False, nothing made, once a file failed.
  bool Make(const int32_t* counts, uint64_t available, std::string name) {
    std::vector<uint8_t> bytes;
    {
      std::unique_lock<std::mutex> lock(mLock);
      mChanged.wait(lock, [this] { return mFailed || !mFree.empty(); });
      if (mFailed) return false;
      bytes = std::move(mFree.back());
      mFree.pop_back();
    }
    mBitmap.Headers(bytes.data());
    uint8_t* const pixels = bytes.data() + TBitmap::kHeadersAndPalette;
    TWorkCrew::Split(&mCrew, mBitmap.height, 1, [&](unsigned, uint64_t first, uint64_t rows) {
      mBitmap.Rows(counts, available, mMap, first, rows, pixels + first * mBitmap.rowBytes);
    });
    auto file = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    mCrew.Hand([this, file, name = std::move(name)] { Write(*file, name); });
    return true;
  }

  // Waits until every file handed over is written or abandoned; false when
  // one failed.
  bool Finish() {
    mCrew.Drain();
    std::lock_guard<std::mutex> lock(mLock);
    return !mFailed;
  }

 private:
  void Write(std::vector<uint8_t>& bytes, const std::string& name) {
    bool begin = false;
    {
      std::lock_guard<std::mutex> lock(mLock);
      begin = !mFailed;
    }
    TOutputFile file;
    const bool written =
        !begin || (file.Open(name, kFileBuffer, TOutputFile::TExisting::WriteOver) && file.Write(bytes.data(), bytes.size()) && file.Close());
    std::lock_guard<std::mutex> lock(mLock);
    if (!written) mFailed = true;
    mFree.push_back(std::move(bytes));
    mChanged.notify_all();
  }

  TWorkCrew& mCrew;
  const TBitmap& mBitmap;
  const SavePixels::TPaletteMap& mMap;
  std::mutex mLock;
  std::condition_variable mChanged;
  // Both under the lock.
  std::vector<std::vector<uint8_t>> mFree;
  bool mFailed = false;
};

// The binned size of a side of the first sub-image; 0 for an empty side or
// a binning below 1.
uint64_t BinnedSide(int32_t low, int32_t high, int32_t bin) {
  const int64_t side = int64_t{high} - low + 1;
  return side > 0 && bin > 0 ? static_cast<uint64_t>(side) / static_cast<uint64_t>(bin) : 0;
}

}  // namespace

void* AllocateSeriesBuffer(std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t{1} << 21;
  if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > SIZE_MAX - kLargePage) return nullptr;
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* buffer = std::aligned_alloc(kLargePage, rounded);
#if defined(MADV_HUGEPAGE)
  if (buffer != nullptr) ::madvise(buffer, rounded, MADV_HUGEPAGE);
#endif
  return buffer;
}

unsigned int WriteKmfFile(const char* path, TSaveSources& sources, TNimboImage& image, int storeType) {
  // A FIFO, socket or device at the name is no file to save to.
  if (SeriesWriter::IsSpecialFile(path)) return STATUS_PARAM1_INVALID;
  const bool headerOnly = image.GetHeaderOnly();
  image.SetHeaderOnly(true);
  TOutputFile file;
  if (!file.Open(path, kFileBuffer)) {
    image.SetHeaderOnly(headerOnly);
    return STATUS_PARAM1_INVALID;
  }
  std::ostream& os = file.Stream();
  os.imbue(std::locale::classic());
  KmfFile::WritePreamble(os);
  unsigned int result = STATUS_SUCCESS;
  for (int position = 0; position < KmfFile::cmSources; ++position) {
    const unsigned int source = WriteSource(file, sources, image, storeType, KmfFile::StoreTypeOfSource(position));
    if (result == STATUS_SUCCESS) result = source;
  }
  KmfFile::WriteFooter(os, &image, storeType);
  image.SetHeaderOnly(headerOnly);
  const bool written = static_cast<bool>(os) && file.Close();
  return written ? result : static_cast<unsigned int>(STATUS_PARAM1_INVALID);
}

unsigned int WriteRawFile(const char* path, TSaveSources& sources, const TNimboImage& image, int type) {
  const uint64_t pixels = PixelsPerImage(image);
  const uint32_t images = image.GetNumberImages();
  // Read a bounded piece of images at a time, so that a long series is never
  // held whole; the first read tells whether the acquisition can be read. The
  // conversion into the mapped file is a copy as bound by memory as the read:
  // a reader beside it gains nothing.
  TAcquiredSeries series(sources, pixels, images, TAcquiredSeries::TRead::AcquiredData, TAcquiredSeries::TAhead::Off);
  const unsigned int read = series.Open();
  if (read != STATUS_SUCCESS) return read;
  const uint64_t bytes = pixels * images * (type == 1 ? 2 : 4);
  KelvoUtility::TKelvoFileMap map(path, KelvoUtility::TKelvoFileMap::eReadWrite, static_cast<long long>(bytes));
  if (!map.Open()) return STATUS_PARAM1_INVALID;
  // The file is replaced: bytes an earlier, longer save left after the new
  // data would read as images of another acquisition.
  bool written = ::ftruncate(map.GetFileDescriptor(), static_cast<off_t>(bytes)) == 0;
  for (uint32_t i = 0; written && pixels != 0 && i < images; ++i) {
    const int32_t* counts = series.Image(i + 1);
    if (counts == nullptr) {
      // A read that fails part way leaves no file, as one that fails first.
      map.Close();
      ::unlink(path);
      return series.Status();
    }
    written = WriteRaw(map, type, counts, pixels, i);
  }
  written = map.Close() && written;
  return written ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
}

unsigned int WriteBmpFiles(const char* path, TSaveSources& sources, const TNimboImage& image, const TSubImage& first,
                           const char* palette, int32_t ymin, int32_t ymax) {
  TBitmap bitmap;
  bitmap.width = BinnedSide(first.left, first.right, first.horizontal_bin);
  bitmap.height = BinnedSide(first.bottom, first.top, first.vertical_bin);
  bitmap.rowBytes = (bitmap.width + 3) / 4 * 4;
  bitmap.palette = ReadPaletteFile(palette);
  const uint64_t pixels = PixelsPerImage(image);
  const uint32_t images = image.GetNumberImages();
  // Read a bounded piece of images at a time, so that a long series is never
  // held whole; the first read tells whether the acquisition can be read.
  // The reader reads the next image while the writer makes this one's file.
  TAcquiredSeries series(sources, pixels, images, TAcquiredSeries::TRead::AcquiredData,
                         TAcquiredSeries::TAhead::Counts);
  const unsigned int read = series.Open();
  if (read != STATUS_SUCCESS) return read;
  int32_t low = ymin, high = ymax;
  if (ymin == 0 && ymax == 0) {
    low = 1 << 30;
    high = -(1 << 30);
    const int32_t* counts = series.Image(1);
    if (counts == nullptr) return series.Status();
    SavePixels::CountExtremes(counts, pixels, low, high);
  }
  const SavePixels::TPaletteMap map(low, high);
  const uint64_t rowsPerPiece = std::clamp<uint64_t>(kBitmapPiece / std::max<uint64_t>(1, bitmap.rowBytes), 1,
                                                      std::max<uint64_t>(1, bitmap.height));
  std::vector<uint8_t> out;
  try {
    out.resize(TBitmap::kHeadersAndPalette + rowsPerPiece * bitmap.rowBytes);
  } catch (const std::exception&) {
    return STATUS_MEMORY_OR_FILE_ERROR;
  }
  const std::string name(path);
  const std::string stem = SeriesWriter::TFileNames::StemOf(name);
  const std::string extension = name.substr(stem.size());
  const auto fileName = [&](uint32_t k) {
    char number[24] = "";
    if (images > 1) std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(k));
    return stem + number + extension;
  };
  // A FIFO, socket or device at a file's name is no file to save to.
  for (uint32_t k = 0; k < images; ++k)
    if (SeriesWriter::IsSpecialFile(fileName(k))) return STATUS_PARAM1_INVALID;
  // The series' reader and this thread are busy already.
  const std::unique_ptr<TWorkCrew> crew = images > 1 && bitmap.FileBytes() <= kPooledBitmapMost
                                              ? TWorkCrew::Start(TWorkCrew::ThreadsBeside(2, 4))
                                              : nullptr;
  std::unique_ptr<TBitmapCrew> bitmaps = crew ? std::make_unique<TBitmapCrew>(*crew, bitmap, map) : nullptr;
  if (bitmaps && !bitmaps->Reserve()) bitmaps.reset();
  if (bitmaps) {
    // A read that fails stops the series after the files of the images
    // before it are written.
    for (uint32_t k = 0; k < images; ++k) {
      const int32_t* counts = series.Image(k + 1);
      if (counts == nullptr)
        return bitmaps->Finish() ? series.Status() : static_cast<unsigned int>(STATUS_PARAM1_INVALID);
      if (!bitmaps->Make(counts, pixels, fileName(k))) break;
    }
    return bitmaps->Finish() ? STATUS_SUCCESS : STATUS_PARAM1_INVALID;
  }
  // One output file object for the series: its write buffer is set up once.
  TOutputFile file;
  for (uint32_t k = 0; k < images; ++k) {
    const int32_t* counts = series.Image(k + 1);
    if (counts == nullptr) return series.Status();
    if (!file.Open(fileName(k), kFileBuffer, TOutputFile::TExisting::WriteOver)) return STATUS_PARAM1_INVALID;
    if (!bitmap.Write(file, counts, pixels, map, out, rowsPerPiece)) return STATUS_PARAM1_INVALID;
  }
  return STATUS_SUCCESS;
}
