/*
 * Writes each image as a directory with its tables, built in memory and written in one piece,
 * followed by the 16-bit pixels. Open writes the header and puts the first directory at offset 8;
 * each WriteImage then runs WriteTags and WriteData and moves mNextIFDOffset on by one block.
 * Addresses are calculated, not read back from the file, so every block must come out at exactly
 * its planned size. Each directory already links to a successor, and Close zeroes the last link.
 */
#include "Tiff16BitGrey.h"

#include <algorithm>
#include <cstring>

#include "TiffPrivateTags.h"

namespace {

// Pixels converted or zeroed per write: large enough for one fwrite to move
// a useful amount, small enough to stay in cache.
constexpr std::size_t kChunkPixels = 64 * 1024;
constexpr std::uint64_t kOffsetLimit = 0xFFFFFFFFull;

// Stores the low byte first whatever the byte order of the machine, so 42 becomes 2A 00.
void Put16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Copies the bytes because reading a float through an integer pointer would break the aliasing
// rules.
std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// The strip count rounds up, so 10 rows make 3 strips. mStripByteCount is the size of a full
// strip; WriteTags works out the shorter last one. mImageBlockSize leaves the directory out.
TTiff16BitGrey::TTiff16BitGrey(const TKelvoSpoolKeys& keys, std::uint32_t width, std::uint32_t height)
    : mWidth(width),
      mHeight(height),
      mStripsPerImage((height + RowsPerStrip - 1) / RowsPerStrip),
      mImageBlockSize(static_cast<std::uint32_t>(BlockBytes(width, height) - DirectoryBytes)),
      mStripByteCount(width * RowsPerStrip * 2),
      mKeys(keys) {}

TTiff16BitGrey::~TTiff16BitGrey() { Close(); }

// The 4 x (strips + 2), doubled, stands for 8 table bytes per strip and 16 bytes of resolutions.
// For 100 x 10 pixels: 234 + (1000 + 4 x 5) x 2 = 2274 bytes. The arithmetic is 64-bit so that
// callers can compare the result with the 32-bit limit.
std::uint64_t TTiff16BitGrey::BlockBytes(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t strips = (static_cast<std::uint64_t>(height) + RowsPerStrip - 1) / RowsPerStrip;
  return DirectoryBytes + (static_cast<std::uint64_t>(width) * height + 4 * (strips + 2)) * 2;
}

bool TTiff16BitGrey::Open(const std::string& name) {
  Close();
  if (!mFile.Open(name)) return false;
  unsigned char header[8] = {0x49, 0x49};
  Put16(header + 2, 42);
  Put32(header + 4, 8);
  mNextIFDOffset = 8;
  mChainEndPosition = 0;
  return mFile.Write(header, sizeof header);
}

bool TTiff16BitGrey::Close() {
  if (!mFile.IsOpen()) return true;
  // Zero means that no directory has been started since Open, so there is no link to end.
  if (mChainEndPosition != 0) {
    // The last directory of the file has no successor.
    const unsigned char zero[4] = {0, 0, 0, 0};
    if (mFile.Seek(mChainEndPosition)) mFile.Write(zero, sizeof zero);
  }
  return mFile.Close();
}

bool TTiff16BitGrey::WriteTags() {
  const std::uint32_t s = mStripsPerImage;
  const std::uint32_t o = mNextIFDOffset;
  const std::uint32_t a = o + DirectoryBytes;
  const std::uint32_t d = a + 8 * s + 16;
  // With 10 rows in 3 strips the last strip holds 10 - 4 x 2 = 2 rows.
  const std::uint32_t lastStripRows = mHeight - RowsPerStrip * (s - 1);
  mTags.assign(DirectoryBytes + 8 * static_cast<std::size_t>(s) + 16, 0);
  unsigned char* p = mTags.data();
  Put16(p, NO_SPOOL_TAGS);
  unsigned char* entry = p + 2;
  // Fills one 12-byte entry and steps to the next. TIFF wants entries in ascending tag number, and
  // exactly NO_SPOOL_TAGS calls must be made, because the link to the next directory is written
  // where entry ends up.
  auto tag = [&entry](std::uint16_t number, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Put16(entry, number);
    Put16(entry + 2, type);
    Put32(entry + 4, count);
    // SHORT and BYTE values sit in the first bytes of the field.
    if (type == TiffFieldType::kShort) {
      Put16(entry + 8, value);
    } else if (type == TiffFieldType::kByte) {
      entry[8] = static_cast<unsigned char>(value);
    } else {
      Put32(entry + 8, value);
    }
    entry += 12;
  };
  using namespace TiffFieldType;
  namespace Private = TiffPrivateTag;
  tag(256, kLong, 1, mWidth);
  tag(257, kLong, 1, mHeight);
  tag(258, kShort, 1, 16);
  tag(259, kShort, 1, 1);
  tag(262, kShort, 1, 1);
  // A single LONG fits in the entry itself, so a picture of one strip stores its offset and byte
  // count there directly; with more strips the entry holds the address of the table.
  tag(273, kLong, s, s == 1 ? d : a);
  tag(278, kLong, 1, mRowsPerStrip);
  tag(279, kLong, s, s == 1 ? 2 * mWidth * lastStripRows : a + 4 * s);
  tag(282, kRational, 1, a + 8 * s);
  tag(283, kRational, 1, a + 8 * s + 8);
  tag(296, kShort, 1, 1);
  // The spooled files carry the accumulate cycle time as the delay too.
  const Private::TInformationValues values = {
      static_cast<double>(mKeys.mAcquisitionMode & 0xFFu), static_cast<double>(mKeys.mTriggerMode & 0xFFu),
      mKeys.mExposureTime,      mKeys.mAccumulateCycleTime,
      mKeys.mAccumulateCycleTime, mKeys.mKineticCycleTime,
      mKeys.mPixelReadoutTime,  mKeys.mVShiftSpeed};
  // Values and tags are paired by position, so both arrays must keep the same order. Float tags
  // store the bit pattern; other types drop the fraction.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Private::TInformationTag& t = Private::kInformationTags[i];
    tag(t.tag, t.type, 1,
        t.type == kFloat ? FloatBits(static_cast<float>(values[i])) : static_cast<std::uint32_t>(values[i]));
  }
  // The link fills the last 4 bytes of the directory; its position is kept so that Close can zero
  // it.
  mChainEndPosition = o + (DirectoryBytes - 4);
  // Links ahead to where the next image would start: for 100 x 10 pixels at offset 8, that is 8 +
  // 2274 = 2282.
  Put32(entry, a + mImageBlockSize);
  unsigned char* offsets = p + DirectoryBytes;
  unsigned char* counts = offsets + 4 * static_cast<std::size_t>(s);
  // For 100 x 10 pixels the strips start at d, d + 800 and d + 1600, with byte counts of 800, 800
  // and 400.
  for (std::uint32_t i = 0; i < s; ++i) {
    Put32(offsets + 4 * static_cast<std::size_t>(i), d + i * mStripByteCount);
    Put32(counts + 4 * static_cast<std::size_t>(i), i + 1 < s ? mStripByteCount : 2 * mWidth * lastStripRows);
  }
  unsigned char* resolutions = counts + 4 * static_cast<std::size_t>(s);
  Put32(resolutions, 100);
  Put32(resolutions + 4, 1);
  Put32(resolutions + 8, 100);
  Put32(resolutions + 12, 1);
  return mFile.Write(mTags.data(), mTags.size());
}

// A null pointer stands for count zero pixels. Only 16-bit data goes out straight from the
// caller's buffer; the rest passes through mConverted in chunks.
template <typename P>
bool TTiff16BitGrey::Write(const P* pixels, std::size_t count) {
  if (count == 0) return true;
  if constexpr (sizeof(P) == 2) {
    if (pixels != nullptr) return mFile.Write(pixels, 2 * count);
  }
  // Low 16 bits of wider pixels, or zeros where there are none.
  mConverted.resize(std::min(count, kChunkPixels));
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kChunkPixels);
    if (pixels != nullptr) {
      for (std::size_t i = 0; i < n; ++i) mConverted[i] = static_cast<unsigned short>(pixels[done + i]);
    } else {
      std::fill(mConverted.begin(), mConverted.begin() + static_cast<std::ptrdiff_t>(n), 0);
    }
    if (!mFile.Write(mConverted.data(), 2 * n)) return false;
    done += n;
  }
  return true;
}

// Surplus pixels are dropped and missing ones filled, so the block keeps the size the links rely
// on. For 100 x 10 pixels with 600 given, 600 are written and then 400 zeros.
template <typename P>
bool TTiff16BitGrey::WriteData(const P* pixels, std::size_t count) {
  const std::size_t wanted = static_cast<std::size_t>(mWidth) * mHeight;
  const std::size_t given = pixels != nullptr ? std::min(count, wanted) : 0;
  return Write(pixels, given) && Write(static_cast<const P*>(nullptr), wanted - given);
}

template <typename P>
bool TTiff16BitGrey::WriteImageOf(const P* pixels, std::size_t count) {
  if (!mFile.IsOpen() || mFile.Failed()) return false;
  // Tested before anything is written, so a refused image leaves the earlier ones intact and the
  // chain can still be closed.
  if (mNextIFDOffset + BlockBytes(mWidth, mHeight) > kOffsetLimit) return false;
  if (!WriteTags() || !WriteData(pixels, count)) {
    // After a partial block the calculated offsets no longer match the file, so it is marked as
    // failed and takes no further images.
    mFile.Fail();
    return false;
  }
  mNextIFDOffset += DirectoryBytes + mImageBlockSize;
  return true;
}

bool TTiff16BitGrey::WriteImage(const unsigned short* pixels, std::size_t count) { return WriteImageOf(pixels, count); }

bool TTiff16BitGrey::WriteImage(const unsigned int* pixels, std::size_t count) { return WriteImageOf(pixels, count); }
