/*
 * Stores an image series as EDF and loads it back. A file is a run of blocks, one per sub-image of
 * each image, and a block is a text header padded with spaces followed by raw 32-bit floats.
 * SaveEDF drives WriteBlock, which prints the header sections in a fixed order, pads them and then
 * copies the pixels from the image's store. LoadEDF opens the file and hands it to LoadImage,
 * which walks the first image's blocks to learn the geometry, builds the image and then rereads
 * from the start to fill it. Image and sub-image indexes count from 0 in the loops here and from 1
 * in calls to the image.
 */
#include "TEDFFileManager.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "EdfKeys.h"
#include "KelvoLocale.h"
#include "KelvoLog.h"
#include "SeriesWriter.h"

namespace {

// Discards the result of fclose, which suits the reading side only; SaveEDF writes through
// TOutputFile, whose Close reports failure.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Geometry of one block: binned width and height of a sub-image and whether
// the block is a two-dimensional image.
struct BlockShape {
  int width = 0;
  int height = 0;
  // When false, the block is a single line of Dim1() values.
  bool twoDimensional = false;
  // Stays false for a bin below 1 or when a direction holds less than one full bin.
  bool valid = false;
  // A sub-image one column wide is written along its height: 1 x 200 gives Dim_1 = 200 and 800
  // bytes.
  long Dim1() const { return width == 1 ? height : width; }
  // Size of the pixel data at 4 bytes a value: 256 x 128 gives 131072 as a plane, but 1024 as a
  // line. The cast widens before multiplying, so the product is formed in long.
  long Bytes() const {
    return twoDimensional ? static_cast<long>(width) * height * 4 : Dim1() * 4;
  }
};

// Both extents are inclusive and the division drops an incomplete bin: left 1, right 1024 and a
// bin of 4 give 256, while right 1023 gives 255. Bins below 1 return early, before they could
// divide by zero.
BlockShape ShapeOf(const TSubImage& sub, unsigned char readPattern) {
  BlockShape shape;
  if (sub.horizontal_bin < 1 || sub.vertical_bin < 1) return shape;
  shape.width = (sub.right - sub.left + 1) / sub.horizontal_bin;
  shape.height = (sub.top - sub.bottom + 1) / sub.vertical_bin;
  shape.valid = shape.width > 0 && shape.height > 0;
  shape.twoDimensional = readPattern == 4 && shape.width >= 2 && shape.height >= 2;
  return shape;
}

}  // namespace

std::string TEDFFileManager::PerImageFileName(const std::string& path, int number) {
  // Only a dot in the file name itself starts the extension; a dot in a
  // directory name must not move the file into another directory.
  char suffix[32];
  // The number is padded to at least four digits and grows beyond that: 7 gives _0007.edf, 12345
  // gives _12345.edf.
  std::snprintf(suffix, sizeof suffix, "_%.4d.edf", number);
  return SeriesWriter::TFileNames::StemOf(path) + suffix;
}

// Prints the block's general keys and returns the byte count of the pixels that must follow, or 0
// when the sub-image has no valid shape. WriteBlock relies on that count, so the printed Size and
// the data written come from the same calculation.
long TEDFFileManager::SaveEDFHeader(std::FILE* f, TNimboImage* image, int mode, int imageIndex, int subImageIndex) {
  const TSubImage sub = image->GetSubimageFormat(static_cast<std::uint32_t>(subImageIndex + 1));
  const BlockShape shape = ShapeOf(sub, image->GetReadPattern());
  std::fputs("{\n", f);
  // In a common file the ID runs on across images: image index 2 of a series with 3 sub-images,
  // sub-image index 1, gives 2 * 3 + 1 + 1 = 000008. With one file per image it restarts at 1 in
  // each file.
  if (mode == 0)
    std::fprintf(f, "HeaderID                  = EH:%6.6ld:000000:000000 ;\n",
                 static_cast<long>(imageIndex) * image->GetNumberSubimages() + subImageIndex + 1);
  else
    std::fprintf(f, "HeaderID                  = EH:%6.6d:000000:000000 ;\n", subImageIndex + 1);
  std::fprintf(f, "VersionNumber             = %f;\n", 1.0);
  // WriteBlock copies the floats in the host's own byte order, so this value describes a
  // little-endian host.
  std::fputs("ByteOrder                 = LowByteFirst ;\n", f);
  std::fputs("DataType                  = Float ;\n", f);
  if (shape.twoDimensional) {
    std::fprintf(f, "Dim_1                     = %d ;\n", shape.width);
    std::fprintf(f, "Dim_2                     = %d ;\n", shape.height);
  } else {
    std::fprintf(f, "Dim_1                     = %ld ;\n", shape.Dim1());
  }
  EdfKeys::PutName(f, EdfKeys::kSize);
  std::fprintf(f, "%ld ;\n", shape.Bytes());
  std::fputs("Compression               = NoSpecificValue ;\n", f);
  // Date and Time are the local time at which the header is written, not the acquisition time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::fprintf(f, "Date                      = %2.2d/%2.2d/%d ;\n", local.tm_mday, local.tm_mon + 1,
               local.tm_year + 1900);
  std::fprintf(f, "Time                      = %2.2d:%2.2d:%2.2d ;\n", local.tm_hour, local.tm_min, local.tm_sec);
  if (image->GetReadPattern() == 4) std::fputs("ImageType                 = RawData ;\n", f);
  std::fprintf(f, "Image                     = %d ;\n", imageIndex + 1);
  std::fputs("DetectorName              = KelvoTechnology ;\n", f);
  // LoadImage accepts only 0 or 1 here, so a file meant to be read back must be saved with one of
  // these modes.
  EdfKeys::PutName(f, EdfKeys::kSaveMode);
  std::fprintf(f, "%d ;\n", mode);
  std::fputs("ProposalNumber            = ;\n", f);
  std::fputs("\n", f);
  EdfKeys::WriteHeaderLength(f, *image);
  // The one value in the header that LoadImage takes separately for every image.
  EdfKeys::PutName(f, EdfKeys::kImageTime);
  std::fprintf(f, "%" PRIu32 " ;\n",
               static_cast<std::uint32_t>(image->GetImageTime(static_cast<std::uint32_t>(imageIndex + 1))));
  return shape.valid ? shape.Bytes() : 0;
}

void TEDFFileManager::SaveNimboImageHeader(std::FILE* f, TNimboImage* x) { EdfKeys::WriteImageRecord(f, *x); }

void TEDFFileManager::SaveCalibImageHeader(std::FILE* f, TNimboImage* c) {
  std::fputs("\n", f);
  EdfKeys::WriteCalibration(f, *c);
}

void TEDFFileManager::SaveImageHeader(std::FILE* f, TNimboImage* k, int mode) {
  const TKelvoRect rect = k->GetImageFormat();
  std::fputs("\n;Informations on Image and Camera\n", f);
  EdfKeys::PutName(f, EdfKeys::kImageFormat);
  std::fprintf(f, "%d %d %d %d;\n", rect.left, rect.top, rect.right, rect.bottom);
  EdfKeys::PutName(f, EdfKeys::kNumberImages);
  // A file holding a single image must say 1, because LoadImage takes this number as the count of
  // images to read from that file.
  std::fprintf(f, "%ld ;\n", mode == 0 ? static_cast<long>(k->GetNumberImages()) : 1L);
  EdfKeys::PutName(f, EdfKeys::kNumberSubImages);
  std::fprintf(f, "%ld ;\n", static_cast<long>(k->GetNumberSubimages()));
  std::fprintf(f, "ImageTotalLength          = %ld ;\n", static_cast<long>(k->GetDataLength()));
  std::fprintf(f, "ImageLength               = %ld ;\n", static_cast<long>(k->GetDataLength()));
}

void TEDFFileManager::SaveSubImageHeader(std::FILE* f, const TSubImage& t) {
  std::fputs("\n", f);
  EdfKeys::Write(f, t);
  std::fputs("\n", f);
}

void TEDFFileManager::SaveShutterHeader(std::FILE* f, const TShutter& s) { EdfKeys::Write(f, s); }

void TEDFFileManager::SaveCorvellaHeader(std::FILE* f, const TCorvellaSave& c) { EdfKeys::Write(f, c); }

void TEDFFileManager::SaveSpectrographHeader(std::FILE* f, const TSpectrographSave& s) { EdfKeys::Write(f, s); }

void TEDFFileManager::SaveICCDHeader(std::FILE* f, const TICCDSave& s) { EdfKeys::Write(f, s); }

// Fills the header with spaces and closes it so that the pixels start at a multiple of 1024 bytes
// from the start of the file, not of the block. At position 3000, n is 72: 69 spaces and the 3
// closing bytes end at 3072.
bool TEDFFileManager::PadHeader(std::FILE* f) {
  const long position = std::ftell(f);
  if (position < 0) return false;
  long n = 1024 - position % 1024;
  // The closing line needs 3 bytes, so a smaller gap takes another 1024: at position 3070, n goes
  // from 2 to 1026 and the header ends at 4096. At most 1023 spaces are needed, well within the
  // buffer.
  if (n < 3) n += 1024;
  char spaces[2048];
  std::memset(spaces, ' ', sizeof spaces);
  if (std::fwrite(spaces, 1, static_cast<std::size_t>(n - 3), f) != static_cast<std::size_t>(n - 3)) return false;
  return std::fputs("\n}\n", f) >= 0;
}

// Writes one complete block at the current file position and returns 0 or -1. The pixels must
// follow PadHeader directly, since the reader takes them from where the header ends.
int TEDFFileManager::WriteBlock(std::FILE* f, TNimboImage* image, int mode, int i, int s) {
  const std::uint32_t subNumber = static_cast<std::uint32_t>(s + 1);
  const std::uint32_t imageNumber = static_cast<std::uint32_t>(i + 1);
  const TSubImage sub = image->GetSubimageFormat(subNumber);
  const long size = SaveEDFHeader(f, image, mode, i, s);
  SaveNimboImageHeader(f, image);
  SaveCalibImageHeader(f, image);
  SaveImageHeader(f, image, mode);
  SaveSubImageHeader(f, sub);
  SaveShutterHeader(f, image->GetShutter());
  SaveCorvellaHeader(f, image->GetCorvellaSave());
  SaveSpectrographHeader(f, image->GetSpectrographSave());
  SaveICCDHeader(f, image->GetICCDSave());
  // The section writers ignore the results of their prints; the stream's error flag collects those
  // failures and is tested once here.
  if (std::fflush(f) != 0 || std::ferror(f) || !PadHeader(f)) return -1;
  if (size <= 0) {
    KELVO_LOG(KelvoLog::error, "EDF: sub-image %d has no valid binning", s + 1);
    return -1;
  }
  // The block's Size must come from the sub-image's own stored values.
  const std::uint64_t first = image->GetSubimageOffset(subNumber);
  const std::uint64_t values = static_cast<std::uint64_t>(size) / sizeof(float);
  // Offset and count are both in values, not bytes: offset 1000 with 500 values needs a data
  // length of at least 1500.
  if (first + values > static_cast<std::uint64_t>(image->GetDataLength())) return -1;
  const float* data = image->ObtainReadSubImagePtr(subNumber, imageNumber);
  if (data == nullptr) {
    KELVO_LOG(KelvoLog::error, "EDF: image %d has no pixel store", i + 1);
    return -1;
  }
  const std::size_t written = std::fwrite(data, sizeof(float), static_cast<std::size_t>(values), f);
  // Pairs with ObtainReadSubImagePtr and comes before the count is compared, so a short write
  // releases the image as well.
  image->ReleaseImagePtr(imageNumber);
  return written == values ? 0 : -1;
}

// Mode 0 puts the whole series into one file at path; any other mode writes one numbered file per
// image. Returns 0, or -1 at the first failure, without going on to later images. A series of
// length 0 writes no block and still returns 0.
int TEDFFileManager::SaveEDF(TNimboImage* image, const char* path, int mode) {
  if (image == nullptr || path == nullptr) return -1;
  // Must precede the prints: under a decimal-comma locale, %f would write 1,000000.
  KelvoLocale locale("C");
  const int subImages = image->GetNumberSubimages();
  const int images = image->GetSeriesLength();
  SeriesWriter::TOutputFile file;
  const auto open = [&file](const std::string& name) {
    if (file.Open(name)) return true;
    KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", name.c_str());
    return false;
  };
  if (mode == 0 && !open(path)) return -1;
  for (int i = 0; i < images; ++i) {
    if (mode != 0 && !open(PerImageFileName(path, i + 1))) return -1;
    for (int s = 0; s < subImages; ++s)
      if (WriteBlock(file.Handle(), image, mode, i, s) != 0) return -1;
    if (mode != 0) {
      // Closed inside the loop because the same object opens the next image's file. Buffered data
      // can fail as late as this, hence the test.
      if (!file.Close()) return -1;
    } else if (std::fputc('\n', file.Handle()) == EOF) {
      return -1;
    }
  }
  if (mode == 0 && !file.Close()) return -1;
  return 0;
}

// Reading a file back. Everything taken from the file that sizes the image
// or a copy is checked against the geometry and the file's own size first.
namespace {

// Smallest block a file can hold: "{\n", "}\n" and one float.
constexpr std::uint64_t kMinBlockBytes = 8;

// The sub-image a block describes, when its extents and binning give at
// least one stored value and its counts stay within the image model's
// 32-bit arithmetic.
bool ReadSubImage(const EdfKeys::THeader& h, TSubImage& sub) {
  // Extents are computed in 64 bits: right 2147483647 and left -1 give a width of 2147483649,
  // which is rejected instead of wrapping.
  if (!EdfKeys::Read(h, sub)) return false;
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  const long long width = static_cast<long long>(sub.right) - sub.left + 1;
  const long long height = static_cast<long long>(sub.top) - sub.bottom + 1;
  if (width < 1 || width > kMax || height < 1 || height > kMax || sub.vertical_bin < 1 || sub.horizontal_bin < 1)
    return false;
  // Counts unbinned pixels: 65535 x 65537 = 4294967295 still passes, 65536 x 65536 does not.
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
      std::numeric_limits<std::uint32_t>::max())
    return false;
  // ShapeOf keeps its counts in int, so it may run only after the range tests. It also turns down
  // a bin larger than the extent, such as width 3 with a bin of 4.
  return ShapeOf(sub, 4).valid;
}

// A block's Size must be the bytes of one of the two shapes the writer gives
// the sub-image, and those values must stand for a good part of the
// sub-image: the image made for them is then never more than four times
// the data the file holds.
bool SizeFits(const TSubImage& sub, long long size) {
  // The block's read pattern is not consulted, so both shapes are tried: an unbinned 4 x 3
  // sub-image may have Size 48 or 16.
  const long long plane = ShapeOf(sub, 4).Bytes();
  const long long line = ShapeOf(sub, 0).Bytes();
  if (size != plane && size != line) return false;
  const std::uint64_t values = static_cast<std::uint64_t>(size) / sizeof(float);
  const std::uint64_t stored = SubImageValueCount(sub);
  // The first test keeps the later read within the sub-image's share of the store. With Size 16,
  // thus 4 values, 12 stored values pass and 20 fail.
  return values <= stored && stored <= 4 * values;
}

// 0, or -2 for a block without a Size that fits its sub-image.
int BlockSize(const EdfKeys::THeader& h, const TSubImage& sub, long long& size) {
  return h.Value(EdfKeys::kSize, size) && SizeFits(sub, size) ? 0 : -2;
}

// Returns 0, -2 for a Size that is missing, does not fit or changes between images, and -3 for
// other faults in the content. The result is set only after the last block was read, so a failure
// leaves it empty.
int LoadImage(std::FILE* f, std::uint64_t fileSize, std::unique_ptr<TNimboImage>& result) {
  EdfKeys::THeader first;
  if (!first.Read(f)) return -3;
  int mode = -1;
  long long rect[4];
  long long images = 0;
  long long subImages = 0;
  if (!first.Value(EdfKeys::kSaveMode, mode) || (mode != 0 && mode != 1) ||
      !first.Integers(EdfKeys::kImageFormat, rect, 4) || !first.Value(EdfKeys::kNumberImages, images) ||
      !first.Value(EdfKeys::kNumberSubImages, subImages))
    return -3;
  // These values are cast to int for the image's rectangle further down.
  for (long long v : rect)
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return -3;
  const std::uint64_t maxBlocks = fileSize / kMinBlockBytes;
  // Dividing avoids an overflowing product: 8000 bytes allow 1000 blocks, so with 300 images at
  // most 1000 / 300 = 3 sub-images pass. Testing images for at least 1 comes first and keeps the
  // divisor from being zero.
  if (images < 1 || subImages < 1 || static_cast<std::uint64_t>(images) > maxBlocks ||
      static_cast<std::uint64_t>(subImages) > maxBlocks / static_cast<std::uint64_t>(images))
    return -3;

  // The first image's blocks give the sub-images; their data are skipped
  // here and read in the second pass, once the image exists.
  std::vector<TSubImage> subs;
  std::vector<long long> sizes;
  std::uint64_t frameValues = 0;
  std::uint64_t frameBytes = 0;
  EdfKeys::THeader block;
  for (long long s = 0; s < subImages; ++s) {
    // The first header stays untouched in its own object because the camera settings are taken
    // from it after this loop; later headers share one.
    const EdfKeys::THeader& h = s == 0 ? first : block;
    if (s > 0 && !block.Read(f)) return -3;
    TSubImage sub{};
    if (!ReadSubImage(h, sub)) return -3;
    long long size = 0;
    if (BlockSize(h, sub, size) != 0) return -2;
    const off_t at = ftello(f);
    // Seeking beyond the end of a file succeeds, so the end of the data has to be compared with
    // the file size explicitly.
    if (at < 0 || static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(size) > fileSize ||
        fseeko(f, static_cast<off_t>(size), SEEK_CUR) != 0)
      return -3;
    subs.push_back(sub);
    sizes.push_back(size);
    frameValues += SubImageValueCount(sub);
    frameBytes += static_cast<std::uint64_t>(size);
  }
  const std::uint64_t count = static_cast<std::uint64_t>(images);
  // Extends the first image's totals to the whole series before anything is allocated for it: 4096
  // data bytes per image and 100 images need a file of at least 409600 bytes.
  if (frameValues > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
      frameValues * count > std::numeric_limits<std::uint32_t>::max() || frameBytes * count > fileSize)
    return -3;

  auto image = std::make_unique<TNimboImage>(
      TKelvoRect(static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]),
                 static_cast<int>(rect[3])),
      static_cast<int>(subImages), subs.data(), static_cast<int>(images), false, true, DataStore::PixelFloat);
  // These records describe the whole series and come from the first block alone; their copies in
  // later blocks are not compared.
  EdfKeys::ReadHeaderLength(first, *image);
  EdfKeys::ReadImageRecord(first, *image);
  EdfKeys::ReadCalibration(first, *image);
  EdfKeys::Read(first, image->GetShutter());
  EdfKeys::Read(first, image->GetCorvellaSave());
  EdfKeys::Read(first, image->GetSpectrographSave());
  EdfKeys::Read(first, image->GetICCDSave());

  // The second pass starts over, so the first image's headers are parsed again, this time with
  // their pixels.
  if (fseeko(f, 0, SEEK_SET) != 0) return -3;
  for (long long i = 0; i < images; ++i) {
    const std::uint32_t imageNumber = static_cast<std::uint32_t>(i + 1);
    for (long long s = 0; s < subImages; ++s) {
      if (!block.Read(f)) return -3;
      TSubImage sub{};
      // Every image must repeat the first one's sub-images in the same order, since the store was
      // laid out from those.
      if (!ReadSubImage(block, sub) || sub != subs[static_cast<std::size_t>(s)]) return -3;
      long long size = 0;
      if (BlockSize(block, sub, size) != 0 || size != sizes[static_cast<std::size_t>(s)]) return -2;
      // Each block carries the image time, but the first sub-image's decides; without the key, the
      // image keeps the time it has.
      if (s == 0) {
        std::uint32_t time = 0;
        if (block.Value(EdfKeys::kImageTime, time)) image->SetImageTime(imageNumber, time);
      }
      float* data = image->ObtainWriteSubImagePtr(static_cast<std::uint32_t>(s + 1), imageNumber);
      if (data == nullptr) return -3;
      // For a line block this can be fewer values than the sub-image stores; the rest is left as
      // it was.
      const std::size_t values = static_cast<std::size_t>(size) / sizeof(float);
      const std::size_t read = std::fread(data, sizeof(float), values, f);
      // Released before the count is tested, so a truncated file does not leave the image held.
      image->ReleaseImagePtr(imageNumber);
      if (read != values) return -3;
    }
  }
  result = std::move(image);
  return 0;
}

}  // namespace

// Returns 0 and passes ownership of a new image to the caller, or leaves a null pointer and
// returns -1 when the file cannot be opened, otherwise LoadImage's code. A file saved with one
// image per file loads as a series of one; its sibling files are not sought.
int TEDFFileManager::LoadEDF(TNimboImage** image, const char* path) {
  if (image == nullptr) return -3;
  *image = nullptr;
  if (path == nullptr) return -1;
  KelvoLocale locale("C");
  FilePtr file(std::fopen(path, "rb"));
  struct stat info;
  // Only a regular file has a size that can bound the counts read from it; a directory or pipe is
  // refused.
  if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    KELVO_LOG(KelvoLog::error, "EDF: cannot open %s", path);
    return -1;
  }
  std::unique_ptr<TNimboImage> loaded;
  int result = -3;
  // Allocating the image or the lists can throw; the failure becomes -3, and a partly filled image
  // has been freed by its owner.
  try {
    result = LoadImage(file.get(), static_cast<std::uint64_t>(info.st_size), loaded);
  } catch (...) {
    result = -3;
  }
  if (result != 0) {
    KELVO_LOG(KelvoLog::error, "EDF: %s is not a readable EDF file (%d)", path, result);
    return result;
  }
  *image = loaded.release();
  return 0;
}
