/*
 * Codes an image block by block as offsets from each block's minimum and restores it exactly.
 * Compress finds the range of a block's coded values, writes the bit width and the minimum as a
 * header, then packs the offsets; Decompress walks the same blocks and learns from each header how
 * many payload bytes follow. Both work through the same member buffer, so one coder object must
 * not run two calls at once. The record does not say whether a reference was used, so the decoder
 * must be given the one the encoder had.
 */
#include "ImageCompressorDiff.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned int kHeaderWords = 2;

void storeWord32(unsigned char* out, uint32_t word) {
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
  out[2] = static_cast<unsigned char>(word >> 16);
  out[3] = static_cast<unsigned char>(word >> 24);
}

uint32_t loadWord32(const unsigned char* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

void storeWord16(unsigned char* out, uint32_t word) {
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
}

uint32_t loadWord16(const unsigned char* in) { return uint32_t{in[0]} | uint32_t{in[1]} << 8; }

int significantBits(uint32_t value) {
  int bits = 0;
  while (value != 0) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

// The coded value of a pixel, as a signed number: the pixel itself, or its
// difference to the reference (for 32-bit pixels taken modulo 2^32).
inline int64_t codedValue(unsigned int pixel, const unsigned int* reference, unsigned int k) {
  // The subtraction wraps and the cast reads the result as signed, so small differences either way
  // stay near zero: pixel 5 against reference 7 gives 0xFFFFFFFE, read as -2.
  const uint32_t x = reference != nullptr ? pixel - reference[k] : pixel;
  return static_cast<int32_t>(x);
}

inline int64_t codedValue(unsigned short pixel, const unsigned short* reference, unsigned int k) {
  return reference != nullptr ? int64_t{pixel} - int64_t{reference[k]} : int64_t{pixel};
}

}  // namespace

unsigned int TDataPacker::PackedBytes(unsigned int count, int bits) {
  // Rounds up to whole words, in 64 bits so the product cannot overflow: 64 values of 17 bits are
  // 1088 bits, 34 words, 136 bytes.
  return static_cast<unsigned int>((static_cast<uint64_t>(bits) * count + 31) / 32 * 4);
}

unsigned int TDataPacker::Pack(const unsigned int* values, unsigned int count, int bits, unsigned char* out) const {
  if (bits <= 0) return 0;
  const unsigned int bytes = PackedBytes(count, bits);
  std::memset(out, 0, bytes);
  uint64_t pending = 0;  // the low `held` bits wait for their word
  int held = 0;
  unsigned char* word = out;
  const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << bits) - 1;
  for (unsigned int i = 0; i < count; ++i) {
    // At most 31 bits are held over and at most 32 join them, so pending fits its 64 bits. With
    // 17-bit values the second one brings held to 34: the upper 32 bits go out as a word and 2
    // stay behind.
    pending = pending << bits | (values[i] & mask);
    held += bits;
    if (held >= 32) {
      held -= 32;
      storeWord32(word, static_cast<uint32_t>(pending >> held));
      word += 4;
      pending &= (uint64_t{1} << held) - 1;
    }
  }
  // The last, partly filled word is moved up to bit 31, where Unpack starts reading.
  if (held > 0) storeWord32(word, static_cast<uint32_t>(pending << (32 - held)));
  return bytes;
}

unsigned int TDataPacker::Unpack(unsigned int* values, unsigned int count, int bits, const unsigned char* in) const {
  if (bits <= 0) {
    std::memset(values, 0, sizeof(unsigned int) * count);
    return 0;
  }
  const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << bits) - 1;
  uint64_t pending = 0;
  int held = 0;
  const unsigned char* word = in;
  for (unsigned int i = 0; i < count; ++i) {
    // One word is enough, since no value is wider than 32 bits. Loading only on demand keeps the
    // reads within PackedBytes.
    if (held < bits) {
      pending = pending << 32 | loadWord32(word);
      word += 4;
      held += 32;
    }
    held -= bits;
    values[i] = static_cast<unsigned int>((pending >> held) & mask);
    pending &= (uint64_t{1} << held) - 1;
  }
  return PackedBytes(count, bits);
}

template <typename T>
TImageCompressorDiff<T>::TImageCompressorDiff(unsigned int imageLength)
    : mImageLength(imageLength), mWork{}, mPacker(new TDataPacker) {}

template <typename T>
unsigned int TImageCompressorDiff<T>::GetMaximumCompressedSize(unsigned int imageLength) {
  const uint64_t blocks = (uint64_t{imageLength} + kBlockLength - 1) / kBlockLength;
  // The last block is counted at full length even when it is shorter: 100 pixels of 16 bits make 2
  // blocks of 4 + 136 bytes, 280 in all.
  const uint64_t perBlock = kHeaderWords * sizeof(T) + TDataPacker::PackedBytes(kBlockLength, kMaximumBits);
  const uint64_t size = blocks * perBlock;
  // Images this large are not coded; the caller sees a size it cannot meet.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
}

template <typename T>
unsigned int TImageCompressorDiff<T>::WriteBlockHeader(unsigned char* out, int bits, int minimum) const {
  // Zero gets the sign bit too and reads back as zero all the same. A width of 5 with minimum -3
  // is stored as 11 and 3.
  const uint32_t sign = minimum <= 0 ? 1u : 0u;
  const uint32_t a = static_cast<uint32_t>(bits) * 2u + sign;
  // The magnitude without negating the most negative int.
  const uint32_t b = minimum < 0 ? 0u - static_cast<uint32_t>(minimum) : static_cast<uint32_t>(minimum);
  if (sizeof(T) == 4) {
    storeWord32(out, a);
    storeWord32(out + 4, b);
    return 8;
  }
  storeWord16(out, a);
  storeWord16(out + 2, b);
  return 4;
}

template <typename T>
unsigned int TImageCompressorDiff<T>::ReadBlockHeader(const unsigned char* in, int& bits, int& minimum) const {
  const uint32_t a = sizeof(T) == 4 ? loadWord32(in) : loadWord16(in);
  const uint32_t b = sizeof(T) == 4 ? loadWord32(in + 4) : loadWord16(in + 2);
  // A header of a damaged record may name any count; the caller checks it.
  bits = static_cast<int>(a >> 1);
  minimum = static_cast<int>((a & 1u) != 0 ? 0u - b : b);
  return kHeaderWords * sizeof(T);
}

template <typename T>
unsigned int TImageCompressorDiff<T>::Compress(const T* source, unsigned int length, unsigned char* out,
                                               unsigned int outSize, const T* reference) {
  // This one size test stands in for bounds checks in the loop below, which writes without looking
  // at outSize again.
  if (length != mImageLength || source == nullptr || out == nullptr || outSize < GetMaximumCompressedSize())
    return 0;
  unsigned int written = 0;
  for (unsigned int start = 0; start < mImageLength; start += kBlockLength) {
    const unsigned int count = mImageLength - start < kBlockLength ? mImageLength - start : kBlockLength;
    const T* block = source + start;
    const T* blockReference = reference != nullptr ? reference + start : nullptr;
    int64_t minimum = codedValue(block[0], blockReference, 0);
    int64_t maximum = minimum;
    for (unsigned int k = 1; k < count; ++k) {
      const int64_t x = codedValue(block[k], blockReference, k);
      if (x < minimum) minimum = x;
      if (x > maximum) maximum = x;
    }
    // Offsets from the minimum are never negative. Values 100, 103, 101 become 0, 3, 1, which need
    // 2 bits; with 16-bit pixels the block takes a 4-byte header and one 4-byte word. A block of
    // equal values needs 0 bits and leaves only its header.
    for (unsigned int k = 0; k < count; ++k)
      mWork[k] = static_cast<unsigned int>(codedValue(block[k], blockReference, k) - minimum);
    for (unsigned int k = count; k < kBlockLength; ++k) mWork[k] = 0;
    // At most 2^32 - 1 for 32-bit pixels, so 32 bits always suffice.
    const int bits = significantBits(static_cast<uint32_t>(maximum - minimum));
    written += WriteBlockHeader(out + written, bits, static_cast<int>(minimum));
    written += mPacker->Pack(mWork, count, bits, out + written);
  }
  return written;
}

template <typename T>
bool TImageCompressorDiff<T>::Decompress(T* dest, unsigned int length, const unsigned char* in,
                                         unsigned int inSize, const T* reference) {
  if (length != mImageLength || dest == nullptr || in == nullptr) return false;
  const unsigned int header = kHeaderWords * sizeof(T);
  unsigned int read = 0;
  for (unsigned int start = 0; start < mImageLength; start += kBlockLength) {
    const unsigned int count = mImageLength - start < kBlockLength ? mImageLength - start : kBlockLength;
    // Each advance of read is checked beforehand, so read never exceeds inSize and the unsigned
    // subtraction cannot wrap.
    if (inSize - read < header) return false;
    int bits = 0;
    int minimum = 0;
    read += ReadBlockHeader(in + read, bits, minimum);
    // Must come before Unpack, whose 64-bit accumulator relies on widths of at most 32. The
    // header's shift cannot give a negative width, so the upper limit is the only test needed.
    if (bits > kMaximumBits) return false;
    const unsigned int payload = TDataPacker::PackedBytes(count, bits);
    if (inSize - read < payload) return false;
    read += mPacker->Unpack(mWork, count, bits, in + read);
    T* block = dest + start;
    const T* blockReference = reference != nullptr ? reference + start : nullptr;
    for (unsigned int k = 0; k < count; ++k) {
      // Unsigned arithmetic undoes the signed minimum: -2 plus offset 0 is 0xFFFFFFFE, and added
      // to reference 7 it wraps back to 5. The reference pixel is read before its place is
      // overwritten, which lets dest and reference be the same image.
      const uint32_t value = static_cast<uint32_t>(minimum) + mWork[k];
      block[k] = static_cast<T>(blockReference != nullptr ? blockReference[k] + value : value);
    }
  }
  return true;
}

template class TImageCompressorDiff<unsigned int>;
template class TImageCompressorDiff<unsigned short>;
