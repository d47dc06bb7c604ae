#include "SaveWriters.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"
#include "KmfFile.h"
#include "PaletteFile.h"
#include "PixelConvert.h"
#include "SaveSources.h"
#include "SeriesWriter.h"
#include "TNimboImage.h"

namespace {

using SeriesWriter::TOutputFile;

// The write buffer of the KMF and bitmap files.
constexpr std::size_t kFileBuffer = 1 << 20;
// Values converted before they are written: a piece that stays in the
// core's own cache.
constexpr uint64_t kConvertPiece = 1 << 16;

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
  if (!counts) return STATUS_MEMORY_OR_FILE_ERROR;
  // Each image is converted to floats in the buffer it was read into (the
  // float's bytes over the count's) and written a piece at a time, each
  // piece handed to the file while it is still in the cache.
  int32_t* values = counts.get();
  unsigned int result = STATUS_SUCCESS;
  const int32_t images = static_cast<int32_t>(image.GetNumberImages());
  for (int32_t i = 1; i <= images; ++i) {
    int32_t validFirst = 0, validLast = 0;
    const unsigned int read =
        sources.Images(i, i, counts.get(), static_cast<uint32_t>(n), &validFirst, &validLast);
    if (read != STATUS_SUCCESS) {
      std::fill(values, values + n, 0);  // the bytes of 0.0f
      if (result == STATUS_SUCCESS) result = read;
      file.Write(values, n * sizeof(float));
      continue;
    }
    for (uint64_t at = 0; at < n; at += kConvertPiece) {
      int32_t* piece = values + at;
      const uint64_t m = std::min<uint64_t>(kConvertPiece, n - at);
      for (uint64_t k = 0; k < m; ++k) {
        const float value = static_cast<float>(piece[k]);
        std::memcpy(&piece[k], &value, sizeof value);
      }
      file.Write(piece, m * sizeof(float));
    }
  }
  return result;
}


// Raw pixels of one type: value v of the acquisition as float, converted.
template <class T>
T RawValue(int32_t v);
template <>
int16_t RawValue<int16_t>(int32_t v) {
  const float f = std::min(std::max(static_cast<float>(v), -32768.0f), 32767.0f);
  return static_cast<int16_t>(f);
}
template <>
int32_t RawValue<int32_t>(int32_t v) {
  return KelvoPixel::FloatToInt32(static_cast<float>(v));
}
template <>
float RawValue<float>(int32_t v) {
  return static_cast<float>(v);
}

// Every image into its place of the mapped file, one view of an image at a
// time, flushed before the next.
template <class T>
bool WriteRawImages(KelvoUtility::TKelvoFileMap& map, const int32_t* counts, uint64_t pixels, uint64_t images) {
  if (pixels == 0) return true;
  for (uint64_t i = 0; i < images; ++i) {
    KelvoUtility::TKelvoFileMapView<T> view(&map, static_cast<long long>(i * pixels), static_cast<long long>(pixels),
                                            KelvoUtility::TKelvoFileMapView<T>::eReadWrite, false);
    T* out = view.Open() ? view.GetWritePointer() : nullptr;
    if (out == nullptr) return false;
    const int32_t* in = counts + i * pixels;
    for (uint64_t p = 0; p < pixels; ++p) out[p] = RawValue<T>(in[p]);
    if (!view.Flush() || !view.Close()) return false;
  }
  return true;
}

// WriteIntData, WriteLongData and WriteFloatData by type; another type
// writes nothing.
bool WriteRaw(KelvoUtility::TKelvoFileMap& map, int type, const int32_t* counts, uint64_t pixels, uint64_t images) {
  switch (type) {
    case 1:
      return WriteRawImages<int16_t>(map, counts, pixels, images);
    case 2:
      return WriteRawImages<int32_t>(map, counts, pixels, images);
    case 3:
      return WriteRawImages<float>(map, counts, pixels, images);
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
  int32_t low = 0;
  int32_t high = 0;
  double scale = 0.0;

  static constexpr uint32_t kHeadersAndPalette = 1078;
  static constexpr uint8_t kBelow = 10, kAbove = 245, kFirstInRange = 28;

  uint8_t Index(int32_t v) const {
    if (v < low) return kBelow;
    if (v > high) return kAbove;
    // 28 + (v - low) x scale, truncated; (v - low) x scale is below 200.
    return static_cast<uint8_t>(kFirstInRange + static_cast<int>((static_cast<double>(v) - low) * scale));
  }

  bool Write(TOutputFile& file, const int32_t* counts, uint64_t available) const {
    std::vector<uint8_t> head(kHeadersAndPalette, 0);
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
    file.Write(head.data(), head.size());
    std::vector<uint8_t> row(rowBytes, kBelow);
    for (uint64_t r = 0; r < height; ++r) {
      // Values past the delivered ones (a sub-image that binning does not
      // divide) stay at the padding index.
      const uint64_t start = r * width;
      const uint64_t n = start >= available ? 0 : std::min(width, available - start);
      const int32_t* in = counts + start;
      for (uint64_t c = 0; c < n; ++c) row[c] = Index(in[c]);
      std::fill(row.begin() + static_cast<std::ptrdiff_t>(n), row.end(), kBelow);
      file.Write(row.data(), row.size());
    }
    return file.Close();
  }
};

// The binned size of a side of the first sub-image; 0 for an empty side or
// a binning below 1.
uint64_t BinnedSide(int32_t low, int32_t high, int32_t bin) {
  const int64_t side = int64_t{high} - low + 1;
  return side > 0 && bin > 0 ? static_cast<uint64_t>(side) / static_cast<uint64_t>(bin) : 0;
}

// The counts of every image (GetAcquiredData) into a buffer of their own:
// STATUS_MEMORY_OR_FILE_ERROR when it cannot be had, else the read's code.
unsigned int ReadAllImages(TSaveSources& sources, uint64_t count, TCounts& counts) {
  counts = CountBuffer(count);
  if (!counts) return STATUS_MEMORY_OR_FILE_ERROR;
  return sources.AcquiredData(counts.get(), static_cast<uint32_t>(count));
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
  const uint64_t images = image.GetNumberImages();
  TCounts counts;
  const unsigned int read = ReadAllImages(sources, pixels * images, counts);
  if (read != STATUS_SUCCESS) return read;
  const uint64_t bytes = pixels * images * (type == 1 ? 2 : 4);
  KelvoUtility::TKelvoFileMap map(path, KelvoUtility::TKelvoFileMap::eReadWrite, static_cast<long long>(bytes));
  if (!map.Open()) return STATUS_PARAM1_INVALID;
  // The file is replaced: bytes an earlier, longer save left after the new
  // data would read as images of another acquisition.
  bool written = ::ftruncate(map.GetFileDescriptor(), static_cast<off_t>(bytes)) == 0;
  written = written && WriteRaw(map, type, counts.get(), pixels, images);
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
  const uint64_t images = image.GetNumberImages();
  TCounts counts;
  const unsigned int read = ReadAllImages(sources, pixels * images, counts);
  if (read != STATUS_SUCCESS) return read;
  int32_t low = ymin, high = ymax;
  if (ymin == 0 && ymax == 0) {
    low = 1 << 30;
    high = -(1 << 30);
    for (uint64_t i = 0; i < pixels; ++i) {
      low = std::min(low, counts[i]);
      high = std::max(high, counts[i]);
    }
  }
  bitmap.low = low;
  bitmap.high = high;
  bitmap.scale = 200.0 / (static_cast<double>(high) - static_cast<double>(low) + 1.0);
  const std::string name(path);
  const std::string stem = SeriesWriter::TFileNames::StemOf(name);
  const std::string extension = name.substr(stem.size());
  // One output file object for the series: its write buffer is set up once.
  TOutputFile file;
  for (uint64_t k = 0; k < images; ++k) {
    char number[24] = "";
    if (images > 1) std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(k));
    if (!file.Open(stem + number + extension, kFileBuffer)) return STATUS_PARAM1_INVALID;
    if (!bitmap.Write(file, counts.get() + k * pixels, pixels)) return STATUS_PARAM1_INVALID;
  }
  return STATUS_SUCCESS;
}
