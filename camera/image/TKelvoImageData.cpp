/*
 * Keeps an image series as frames of floats with the sub-image geometry, time stamps and ticks
 * that belong to it, and moves the whole to and from a stream. Callers ask for a pixel pointer by
 * 1-based image number, get it from the frame provider if there is one or else from the frames
 * held here, and hand it back with ReleaseImagePtr. The stream operators write and read a text
 * header followed by raw pixels, while the readout settings travel separately through the XML
 * methods. Reading pixels depends on mDataFormat, mSpooledData, mHeaderOnly and mExternalFrames,
 * so these must be set before the record is read.
 */
#include "TKelvoImageData.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "KmfRecordIO.h"
#include "TKmfDataXML.h"

namespace {

using KmfRecordIO::Refuse;
using KmfRecordIO::RemainingBytes;

constexpr std::uint32_t kRecordVersionHigh = 1;
constexpr std::uint32_t kRecordVersionLow = 5;
constexpr std::uint32_t kPadLine = 1024;
// Number of local frames that may hold a read buffer through mReadCache; obtaining one more
// releases the oldest.
constexpr std::size_t kReadCacheFrames = 2;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
// Also the result when the compiler does not define __BYTE_ORDER__, so such a target is taken as
// little-endian.
constexpr bool kLittleEndian = true;
#endif

// Pixel data on the stream is raw little-endian floats. Whole frames go in
// bounded blocks so a frame larger than the stream's size type stays in range.
constexpr std::size_t kBlockFloats = std::size_t{1} << 24;

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
std::uint32_t ByteSwap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Goes through an integer with memcpy because a swapped pattern need not be a valid float and
// could change if loaded as one.
[[maybe_unused]] void SwapFloats(float* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + i, 4);
    bits = ByteSwap(bits);
    std::memcpy(values + i, &bits, 4);
  }
}

// On a big-endian host each block is swapped in a copy, since the source is the live pixel buffer
// and must keep its values. A block is 2^24 floats, or 64 MiB.
void WriteFloats(std::ostream& os, const float* values, std::size_t n) {
  std::vector<float> swapped;
  for (std::size_t done = 0; done < n && os; done += kBlockFloats) {
    const std::size_t block = std::min(kBlockFloats, n - done);
    const float* src = values + done;
    if constexpr (!kLittleEndian) {
      swapped.assign(src, src + block);
      SwapFloats(swapped.data(), block);
      src = swapped.data();
    }
    os.write(reinterpret_cast<const char*>(src), static_cast<std::streamsize>(block * 4));
  }
}

// Swaps in place, as the target is being overwritten anyway. A short read fails the stream and
// ends the loop, so callers have to check the stream state.
void ReadFloats(std::istream& is, float* values, std::size_t n) {
  for (std::size_t done = 0; done < n && is; done += kBlockFloats) {
    const std::size_t block = std::min(kBlockFloats, n - done);
    is.read(reinterpret_cast<char*>(values + done), static_cast<std::streamsize>(block * 4));
    if constexpr (!kLittleEndian) SwapFloats(values + done, block);
  }
}

// The value count a sub-image really has, or nothing when its geometry would
// overflow the 32-bit count the record carries.
bool ExactValueCount(const TSubImage& sub, std::uint64_t& count) {
  // Bounds are inclusive, hence the + 1, and are widened first so the differences cannot overflow
  // 32 bits. Columns 1 to 512 and rows 1 to 256 with 2 x 2 binning give 131072 / 4 = 32768 values.
  // Nothing here tests for a zero bin, so the caller runs IsWellFormedSubImage beforehand.
  const std::uint64_t pixels = static_cast<std::uint64_t>(static_cast<std::int64_t>(sub.right) - sub.left + 1) *
                               static_cast<std::uint64_t>(static_cast<std::int64_t>(sub.top) - sub.bottom + 1);
  const std::uint64_t bins = static_cast<std::uint64_t>(sub.vertical_bin) * static_cast<std::uint64_t>(sub.horizontal_bin);
  if (pixels > UINT32_MAX || bins > UINT32_MAX) return false;
  count = pixels / bins;
  return true;
}

}  // namespace

// Copies just the fields in this list, so a new field has to be added by hand to be carried over.
// A source with its own frames is copied deeply, frame by frame; one with external frames yields a
// single image holding the source's first frame.
TKelvoImageData::TKelvoImageData(const TKelvoImageData& other)
    : mSubImages(other.mSubImages),
      mImageRect(other.mImageRect),
      mNumberSubImages(other.mNumberSubImages),
      mNumberImages(other.mNumberImages),
      mSubImageOffsets(other.mSubImageOffsets),
      mTimeStamps(other.mTimeStamps),
      mMetaDataTicks(other.mMetaDataTicks),
      mFrameLength(other.mFrameLength),
      mTotalLength(other.mTotalLength),
      mDataStartOffset(other.mDataStartOffset),
      mMetaData(other.mMetaData) {
  if (!other.mExternalFrames) {
    mFrames.reserve(other.mFrames.size());
    for (const auto& frame : other.mFrames) mFrames.push_back(std::make_unique<Frame>(*frame));
    return;
  }
  // Frames held outside the source: the copy is one image of its own.
  mNumberImages = 1;
  mTotalLength = mFrameLength;
  // Cuts the table to one entry but leaves an empty table empty, so the copy does not claim time
  // stamps the source lacked.
  mTimeStamps.resize(std::min<std::size_t>(mTimeStamps.size(), 1));
  mMetaDataTicks.resize(std::min<std::size_t>(mMetaDataTicks.size(), 1));
  // Created with the zero flag set because neither source below may deliver pixels.
  auto frame = std::make_unique<Frame>(DataStore::PixelFloat, mFrameLength, true);
  float* target = frame->GetWriteBuffer();
  if (other.mFrameProvider) {
    if (const float* source = other.mFrameProvider->ReadFrame(0)) {
      std::memcpy(target, source, std::size_t{mFrameLength} * sizeof(float));
    }
    other.mFrameProvider->ReleaseFrame(0);
  } else if (!other.mFrames.empty() && other.mFrames[0]->GetStore().GetCount() == mFrameLength) {
    // The count was compared first because the target has room for exactly mFrameLength floats.
    other.mFrames[0]->GetStore().CopyToFloatArray(target);
  }
  mFrames.push_back(std::move(frame));
}

TKelvoImageData::~TKelvoImageData() { DeleteDataArray(); }

// Replaces any existing table with count zeros; the flag is ignored and the result is 0.
int TKelvoImageData::CreateTimeStamps(std::uint32_t count, bool) {
  mTimeStamps.assign(count, 0);
  return 0;
}

int TKelvoImageData::CreateMetaData(std::uint32_t count, bool) {
  mMetaDataTicks.assign(count, 0);
  return 0;
}

int TKelvoImageData::DeleteTimeStamps() {
  mTimeStamps.clear();
  mTimeStamps.shrink_to_fit();
  return 0;
}

int TKelvoImageData::DeleteMetaData() {
  mMetaDataTicks.clear();
  mMetaDataTicks.shrink_to_fit();
  return 0;
}

// Drops the old frames before building, so both sets are not held at once. The new set grows in a
// local vector, which leaves mFrames empty rather than half filled if an allocation throws.
// mNumberImages and mFrameLength are not touched; the caller keeps them in step.
int TKelvoImageData::CreateDataArray(DataStore::ePixelDataType type, std::uint32_t frames,
                                     std::uint32_t length, bool zero) {
  DeleteDataArray();
  std::vector<std::unique_ptr<Frame>> built;
  built.reserve(frames);
  for (std::uint32_t i = 0; i < frames; ++i) built.push_back(std::make_unique<Frame>(type, length, zero));
  mFrames = std::move(built);
  return 0;
}

// The read cache holds raw pointers into mFrames and calls each frame when cleared, so it must go
// first.
void TKelvoImageData::DeleteDataArray() {
  ClearReadFrameCache();
  mFrames.clear();
}

// Checks against the frames that exist, which can be fewer than mNumberImages, for instance after
// a header-only read.
Frame* TKelvoImageData::GetFrame(std::uint32_t image) {
  if (image == 0 || image > mFrames.size()) return nullptr;
  return mFrames[image - 1].get();
}

// Frame providers count from 0, hence image - 1. For local frames the pointer is backed by the
// read cache: after reading images 1, 2 and 3, the buffer of image 1 has been released, so do not
// hold more than two read pointers at a time. Returns null for a bad number or an absent frame.
float* TKelvoImageData::ObtainReadImagePtr(std::uint32_t image) {
  if (!ValidImage(image)) return nullptr;
  if (HasFrameProvider()) return mFrameProvider->ReadFrame(image - 1);
  Frame* frame = GetFrame(image);
  if (!frame) return nullptr;
  SetLastAllocatedReadFrameCache(frame);
  return frame->GetReadBuffer();
}

// Unlike the read path, a local frame obtained for writing is not entered in the read cache.
float* TKelvoImageData::ObtainWriteImagePtr(std::uint32_t image) {
  if (!ValidImage(image)) return nullptr;
  if (HasFrameProvider()) return mFrameProvider->WriteFrame(image - 1);
  Frame* frame = GetFrame(image);
  return frame ? frame->GetWriteBuffer() : nullptr;
}

// Pass the number used to obtain the pointer; the provider path does not check it, and 0 would
// wrap around. A local frame keeps its place in mReadCache.
void TKelvoImageData::ReleaseImagePtr(std::uint32_t image) {
  if (HasFrameProvider()) {
    mFrameProvider->ReleaseFrame(image - 1);
    return;
  }
  if (Frame* frame = GetFrame(image)) frame->ReleaseReadBuffer();
}

// Offsets count floats from the start of the frame. The table size is tested as well as
// mNumberSubImages because the count can exceed the table. Give the pointer back with
// ReleaseImagePtr and the image number.
float* TKelvoImageData::ObtainReadSubImagePtr(std::uint32_t subImage, std::uint32_t image) {
  if (!ValidImage(image) || subImage == 0 || subImage > mNumberSubImages || subImage > mSubImageOffsets.size())
    return nullptr;
  float* data = ObtainReadImagePtr(image);
  return data ? data + mSubImageOffsets[subImage - 1] : nullptr;
}

float* TKelvoImageData::ObtainWriteSubImagePtr(std::uint32_t subImage, std::uint32_t image) {
  if (!ValidImage(image) || subImage == 0 || subImage > mNumberSubImages || subImage > mSubImageOffsets.size())
    return nullptr;
  float* data = ObtainWriteImagePtr(image);
  return data ? data + mSubImageOffsets[subImage - 1] : nullptr;
}

// Keeps the most recently used frame at the back. With 1 and 2 cached, reading 1 again gives the
// order 2, 1, so reading 3 then releases 2.
void TKelvoImageData::SetLastAllocatedReadFrameCache(Frame* frame) {
  auto found = std::find(mReadCache.begin(), mReadCache.end(), frame);
  if (found != mReadCache.end()) {
    mReadCache.erase(found);
    mReadCache.push_back(frame);
    return;
  }
  if (mReadCache.size() >= kReadCacheFrames) {
    mReadCache.front()->ReleaseReadBuffer();
    mReadCache.pop_front();
  }
  frame->GetReadBuffer();
  mReadCache.push_back(frame);
}

void TKelvoImageData::ClearReadFrameCache() {
  for (Frame* frame : mReadCache) frame->ReleaseReadBuffer();
  mReadCache.clear();
}

void TKelvoImageData::Persist() {
  if (HasFrameProvider()) mFrameProvider->Persist();
}

// Returns 0 for a known format and 1 otherwise. The stream reader takes a nonzero result to mean
// that it should not read pixels from the record.
int TKelvoImageData::BytesPerPixel(std::uint32_t& bytes) const {
  if (mDataFormat == 0 || mDataFormat == 1) {
    bytes = 4;
    return 0;
  }
  bytes = 0;
  return 1;
}

// The names must match those in ReadXMLDataStructure, where a name that is not found silently
// yields the default. PopNode returns to the parent so that later elements are not nested in this
// one.
int TKelvoImageData::BuildXMLDataStructure(TKmfDataXML& xml) {
  xml.AddChildNode("TKelvoImageData");
  xml.SetData("ImageFormat", static_cast<int>(mDataFormat));
  xml.SetData("ReadoutPort", static_cast<int>(mReadoutPort));
  xml.SetData("ExposureWindowHeight", static_cast<int>(mExposureWindowHeight));
  xml.SetData("LineScanSpeed", mLineScanSpeed);
  xml.SetData("AlternatingReadoutDirection", static_cast<int>(mAlternatingReadoutDirection));
  xml.SetData("ScanSpeedControl", static_cast<int>(mScanSpeedControl));
  xml.SetData("ReadoutDirection", static_cast<int>(mReadoutDirection));
  xml.SetData("FastKineticsStorageMode", static_cast<int>(mFastKineticsStorageMode));
  xml.SetData("FastKineticsTimeScanMode", static_cast<int>(mFastKineticsTimeScanMode));
  xml.SetData("TickInterval", mTickInterval);
  xml.SetData("PIVMode", static_cast<int>(mPIVEnable));
  xml.SetData("ExtendedDynamicRange", static_cast<int>(mExtendedDynamicRange));
  xml.PopNode();
  return 1;
}

// Without the element it returns 0 before changing any member, and without PopNode because no node
// was entered.
int TKelvoImageData::ReadXMLDataStructure(TKmfDataXML& xml) {
  if (!xml.SetFirstChildNode("TKelvoImageData")) return 0;
  mDataFormat = static_cast<std::uint32_t>(xml.GetIntData("ImageFormat", 0));
  mReadoutPort = xml.GetIntData("ReadoutPort", 0);
  mExposureWindowHeight = xml.GetIntData("ExposureWindowHeight", 0);
  mLineScanSpeed = xml.GetFloatData("LineScanSpeed", 0.0f);
  mAlternatingReadoutDirection = xml.GetIntData("AlternatingReadoutDirection", 0);
  mScanSpeedControl = xml.GetIntData("ScanSpeedControl", 0);
  mReadoutDirection = xml.GetIntData("ReadoutDirection", 0);
  mFastKineticsStorageMode = xml.GetIntData("FastKineticsStorageMode", 0);
  mFastKineticsTimeScanMode = xml.GetIntData("FastKineticsTimeScanMode", 0);
  mTickInterval = xml.GetDoubleData("TickInterval", 10.0);
  mPIVEnable = xml.GetIntData("PIVMode", 0);
  mExtendedDynamicRange = xml.GetIntData("ExtendedDynamicRange", 0);
  xml.PopNode();
  return 1;
}

// Writes exactly count bytes of blanks ending in a line feed, taking the remainder from the tail
// of the line. For 2500 that is two full lines of 1024, then 451 blanks and a line feed.
int PadFile(std::ostream& os, std::uint32_t count) {
  static const std::string line = std::string(kPadLine - 1, ' ') + '\n';
  while (count >= kPadLine) {
    os.write(line.data(), kPadLine);
    count -= kPadLine;
  }
  if (count > 0) os.write(line.data() + (kPadLine - count), count);
  return 0;
}

// Takes a non-const object because it updates the version fields and obtains frame pointers.
// Failures are reported through the stream state.
std::ostream& operator<<(std::ostream& os, TKelvoImageData& d) {
  d.mVersionHigh = kRecordVersionHigh;
  d.mVersionLow = kRecordVersionLow;
  const std::uint32_t n = d.mNumberImages;
  // An image built with no images keeps its sub-image count but no table;
  // the record carries only the entries that exist.
  const std::uint32_t subImages = static_cast<std::uint32_t>(
      std::min<std::size_t>({d.mNumberSubImages, d.mSubImages.size(), d.mSubImageOffsets.size()}));
  LONG_RECT rect{d.mImageRect.left, d.mImageRect.top, d.mImageRect.right, d.mImageRect.bottom};

  os << ((kRecordVersionHigh << 16) | kRecordVersionLow) << ' ' << rect << ' ' << n << ' ' << subImages << ' '
     << d.mTotalLength << ' ' << d.mFrameLength << '\n';
  for (std::uint32_t i = 0; i < subImages; ++i) os << d.mSubImages[i] << ' ' << d.mSubImageOffsets[i] << '\n';

  if (d.mPadToDataStart && n != 0) {
    // Time stamp lines are 11 bytes, tick lines 21 and the flag line 2, so
    // the pixels start at E unless padded up to the target.
    std::uint32_t e = static_cast<std::uint32_t>(static_cast<std::int64_t>(os.tellp())) + 11u * n + 2u;
    // With 100 images and ticks the rest of the header takes 1100 + 2 + 2100 = 3202 bytes.
    // Changing a setw width or the flag line below means changing these sums too.
    if (d.mMetaData == 1) e += 21u * n;
    if (d.mDataStartTarget > e) {
      // The padding goes ahead of the time stamps, where formatted reading skips it as white
      // space. After the last header number it would break the reader, which drops a single
      // character there before the pixels.
      PadFile(os, d.mDataStartTarget - e);
    } else if (d.mDataStartTarget < e) {
      // A header that grew past its reserved space would run into the
      // frames behind it.
      os.setstate(std::ios::failbit);
      return os;
    }
  }

  for (std::uint32_t i = 0; i < n; ++i)
    os << std::setw(10) << (i < d.mTimeStamps.size() ? d.mTimeStamps[i] : 0u) << '\n';
  os << d.mMetaData << '\n';
  if (d.mMetaData == 1) {
    for (std::uint32_t i = 0; i < n; ++i)
      os << std::setw(20) << (i < d.mMetaDataTicks.size() ? d.mMetaDataTicks[i] : std::uint64_t{0}) << '\n';
  }

  if (!d.mHeaderOnly) {
    for (std::uint32_t image = 1; image <= n && os; ++image) {
      const float* pixels = d.ObtainReadImagePtr(image);
      if (!pixels) {
        // Missing pixels would shift every later byte of the file.
        os.setstate(std::ios::badbit);
        break;
      }
      WriteFloats(os, pixels, d.mFrameLength);
      d.ReleaseImagePtr(image);
    }
  }
  return os;
}

// Parses and checks everything into locals first, so a refused or broken header leaves the object
// as it was. The fields are replaced together once the checks have passed, and the pixels are read
// last.
std::istream& operator>>(std::istream& is, TKelvoImageData& d) {
  std::uint32_t version = 0;
  LONG_RECT rect{};
  std::uint32_t n = 0, subImages = 0, total = 0, frameLength = 0;
  is >> version >> rect >> n >> subImages >> total >> frameLength;
  if (!is) return is;
  // The version is packed as high x 65536 + low, so 65541 is 1.5.
  const std::uint32_t high = version >> 16;
  const std::uint32_t low = version & 0xFFFFu;

  // Nothing read from the stream sizes an allocation before it is checked
  // against what the stream still holds: every number takes at least one
  // byte, and pixels read from here take frame length x 4 bytes per image.
  std::uint64_t remaining = 0;
  if (!RemainingBytes(is, remaining)) return Refuse(is);
  const bool allocateFrames = !d.mExternalFrames && !d.mHeaderOnly;
  std::uint32_t bytesPerPixel = 0;
  const bool pixelsHere = !d.mSpooledData && d.BytesPerPixel(bytesPerPixel) == 0;
  std::uint64_t needed = std::uint64_t{subImages} * 8 + n;
  if (needed > remaining) return Refuse(is);
  if (allocateFrames && !d.mSpooledData && n != 0) {
    const std::uint64_t frameBytes = std::uint64_t{frameLength} * 4;
    // Divides the remaining bytes instead of multiplying by n, as the product could exceed 64
    // bits. With 1000 floats per frame, 10 images and 39999 bytes left, 4000 > 3999 refuses.
    if (frameBytes > (remaining - needed) / n) return Refuse(is);
  }

  std::vector<TSubImage> subs(subImages);
  std::vector<std::uint32_t> offsets(subImages);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < subImages; ++i) {
    is >> subs[i] >> offsets[i];
    if (!is) return is;
    std::uint64_t count = 0;
    if (!IsWellFormedSubImage(subs[i]) || !ExactValueCount(subs[i], count)) return Refuse(is);
    // Keeps each sub-image inside the frame, which the sub-image pointers rely on; the sum is
    // 64-bit so a large offset cannot wrap.
    if (std::uint64_t{offsets[i]} + count > frameLength) return Refuse(is);
    sum += count;
  }
  // The sub-images together must account for the whole frame: 600 and 400 values fit a frame
  // length of 1000, 600 and 300 do not.
  if (sum != frameLength) return Refuse(is);

  std::vector<std::uint32_t> stamps(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    is >> stamps[i];
    // Records before 1.3 kept seconds.
    if (high == 1 && low <= 2) stamps[i] *= 1000u;
  }
  // Version 1.5 and later minor versions store the flag, 1.4 has ticks without a flag, and other
  // versions keep the flag already in the object.
  std::int32_t metaData = d.mMetaData;
  if (high == 1 && low >= 5) {
    is >> metaData;
  } else if (high == 1 && low == 4) {
    metaData = 1;
  }
  std::vector<std::uint64_t> ticks(n, 0);
  if (metaData == 1) {
    for (std::uint32_t i = 0; i < n; ++i) is >> ticks[i];
  }
  if (!is) return is;
  // Taken as one raw character: skipping white space here would also swallow pixel bytes that
  // happen to look like blanks.
  is.get();  // the line feed that ends the header
  if (!is) return is;
  // Every frame the record announces must be in the stream: a header-only
  // read seeks over them, and would otherwise run past the end of the file.
  if (pixelsHere && n != 0) {
    std::uint64_t left = 0;
    if (!RemainingBytes(is, left) || std::uint64_t{frameLength} * 4 > left / n) return Refuse(is);
  }

  d.mVersionHigh = high;
  d.mVersionLow = low;
  d.mImageRect.Set(rect.left, rect.top, rect.right, rect.bottom);
  d.mNumberImages = n;
  d.mNumberSubImages = subImages;
  d.mTotalLength = total;
  d.mFrameLength = frameLength;
  d.mSubImages = std::move(subs);
  d.mSubImageOffsets = std::move(offsets);
  d.mTimeStamps = std::move(stamps);
  d.mMetaDataTicks = std::move(ticks);
  d.mMetaData = metaData;
  // Old frames never outlive the geometry they were made for.
  d.DeleteDataArray();
  // Zeroing is requested just when no pixels follow, since otherwise the read below overwrites the
  // frames.
  if (allocateFrames) d.CreateDataArray(DataStore::PixelFloat, n, frameLength, !pixelsHere);
  // Position right after the header, recorded even when the pixels are not loaded.
  d.mDataStartOffset = static_cast<std::int64_t>(is.tellg());

  if (!pixelsHere) return is;
  for (std::uint32_t image = 1; image <= n && is.good(); ++image) {
    if (!allocateFrames) {
      // Steps over the pixels of a header-only or external read, so the stream ends up behind the
      // record just as after a full read.
      is.seekg(static_cast<std::streamoff>(std::uint64_t{frameLength} * 4), std::ios::cur);
      continue;
    }
    float* pixels = d.ObtainWriteImagePtr(image);
    ReadFloats(is, pixels, frameLength);
    d.ReleaseImagePtr(image);
  }
  return is;
}
