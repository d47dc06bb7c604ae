// Shared helpers of the EDF and TIFF tests: images with known pixels, and a
// small reader of the TIFF directories written.
#ifndef KELVO_EXPORT_TESTS_EXPORTTESTSUPPORT_H
#define KELVO_EXPORT_TESTS_EXPORTTESTSUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "TNimboImage.h"

// The stored value n of image k (from 1): distinct per image and position.
inline float ExportPattern(std::uint32_t n, std::uint32_t k) {
  return static_cast<float>((n * 37u + k * 1000u) % 50000u);
}

// A float series over rect with the given sub-images; every stored value is
// ExportPattern of its index within the frame.
inline std::unique_ptr<TNimboImage> MakeExportImage(TKelvoRect rect, std::vector<TSubImage> subs, int images) {
  auto image = std::make_unique<TNimboImage>(rect, static_cast<int>(subs.size()), subs.data(), images, false, true,
                                             DataStore::PixelFloat);
  for (int k = 1; k <= images; ++k) {
    float* data = image->ObtainWriteImagePtr(static_cast<std::uint32_t>(k));
    for (int n = 0; n < image->GetDataLength(); ++n)
      data[n] = ExportPattern(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(k));
    image->ReleaseImagePtr(static_cast<std::uint32_t>(k));
  }
  return image;
}

// Full image of width x height detector pixels binned hbin x vbin.
inline std::unique_ptr<TNimboImage> MakeFullImage(int width, int height, int images, int hbin = 1, int vbin = 1) {
  return MakeExportImage(TKelvoRect(1, height, width, 1), {TSubImage{1, height, width, 1, vbin, hbin}}, images);
}

// One directory entry as written, and the directories of a little-endian
// TIFF file in chain order.
struct TiffEntry {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;  // the raw 4-byte value field
  std::uint64_t position = 0;
};

class TiffReader {
public:
  explicit TiffReader(const std::string& path) : mBytes(KelvoTest::ReadBytes(path)) {
    if (mBytes.size() < 8 || U16(0) != 0x4949 || U16(2) != 42) return;
    std::uint32_t ifd = U32(4);
    while (ifd != 0 && ifd + 2 <= mBytes.size() && mIFDs.size() < 100000) {
      const std::uint16_t n = U16(ifd);
      if (ifd + 2 + 12ULL * n + 4 > mBytes.size()) return;
      std::map<std::uint16_t, TiffEntry> entries;
      for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint64_t at = ifd + 2 + 12ULL * i;
        entries[U16(at)] = TiffEntry{U16(at + 2), U32(at + 4), U32(at + 8), at};
      }
      mCounts.push_back(n);
      mIFDs.push_back(entries);
      mNextFields.push_back(ifd + 2 + 12ULL * n);
      ifd = U32(ifd + 2 + 12ULL * n);
    }
    mValid = true;
  }
  bool Valid() const { return mValid; }
  std::size_t Directories() const { return mIFDs.size(); }
  std::uint16_t EntryCount(std::size_t ifd) const { return mCounts.at(ifd); }
  bool Has(std::size_t ifd, std::uint16_t tag) const { return mIFDs.at(ifd).count(tag) != 0; }
  const TiffEntry& Entry(std::size_t ifd, std::uint16_t tag) const { return mIFDs.at(ifd).at(tag); }
  std::uint32_t Value(std::size_t ifd, std::uint16_t tag) const { return Entry(ifd, tag).value; }
  float FloatValue(std::size_t ifd, std::uint16_t tag) const {
    float f;
    const std::uint32_t v = Value(ifd, tag);
    std::memcpy(&f, &v, 4);
    return f;
  }
  double DoubleAt(std::uint32_t offset) const {
    const std::uint64_t bits = U32(offset) | (static_cast<std::uint64_t>(U32(offset + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  double Double(std::size_t ifd, std::uint16_t tag) const { return DoubleAt(Value(ifd, tag)); }
  std::string Text(std::size_t ifd, std::uint16_t tag) const {
    const TiffEntry& e = Entry(ifd, tag);
    if (e.count <= 4) return std::string(reinterpret_cast<const char*>(&e.value), e.count).c_str();
    return std::string(reinterpret_cast<const char*>(&mBytes.at(e.value)));
  }
  std::uint32_t NextField(std::size_t ifd) const { return U32(mNextFields.at(ifd)); }
  std::uint16_t U16(std::uint64_t at) const { return static_cast<std::uint16_t>(mBytes.at(at) | mBytes.at(at + 1) << 8); }
  std::uint32_t U32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
  const std::vector<unsigned char>& Bytes() const { return mBytes; }
  // Samples of strip r of a directory (8-bit or 16-bit).
  std::vector<unsigned> Row(std::size_t ifd, std::uint32_t r) const {
    const std::uint32_t strips = Entry(ifd, 273).count;
    const std::uint32_t offset = strips == 1 ? Value(ifd, 273) : U32(Value(ifd, 273) + 4ULL * r);
    const std::uint32_t bytes = strips == 1 ? Value(ifd, 279) : U32(Value(ifd, 279) + 4ULL * r);
    const bool wide = (Value(ifd, 258) & 0xFFFF) == 16;
    std::vector<unsigned> row;
    for (std::uint32_t i = 0; i < bytes; i += wide ? 2 : 1) row.push_back(wide ? U16(offset + i) : mBytes.at(offset + i));
    return row;
  }

private:
  std::vector<unsigned char> mBytes;
  std::vector<std::map<std::uint16_t, TiffEntry>> mIFDs;
  std::vector<std::uint16_t> mCounts;
  std::vector<std::uint64_t> mNextFields;
  bool mValid = false;
};

#endif
