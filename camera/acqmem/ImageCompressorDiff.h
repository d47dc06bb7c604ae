// Lossless coding of one image of a compressed spool, with no header and no
// length field of its own: the image length comes from the spool's set-up.
// The pixels go in blocks of 64 (the last one shorter); each block is coded
// as its values minus their minimum, packed in the fewest bits the block
// needs, behind a header of two words (bits × 2 + sign of the minimum, and
// the minimum's magnitude), 32-bit words for 32-bit pixels and 16-bit words
// for 16-bit pixels, little-endian. The values are the pixels themselves for
// an image coded on its own, or their differences to a reference image.
#ifndef KELVO_ACQMEM_IMAGECOMPRESSORDIFF_H
#define KELVO_ACQMEM_IMAGECOMPRESSORDIFF_H

#include <memory>

// Packs values of a fixed bit width into one bit stream of 32-bit words,
// each value most significant bit first, each word filled from bit 31 down,
// stored little-endian.
class TDataPacker {
 public:
  // bits 0 writes nothing; otherwise zeroes and fills ceil(bits × count / 32)
  // words. Every value must be below 2^bits. Answers the bytes written.
  unsigned int Pack(const unsigned int* values, unsigned int count, int bits, unsigned char* out) const;
  // Reads as many bytes as Pack wrote; bits 0 gives count zeros. The caller
  // makes sure the input holds them (PackedBytes).
  unsigned int Unpack(unsigned int* values, unsigned int count, int bits, const unsigned char* in) const;
  static unsigned int PackedBytes(unsigned int count, int bits);
};

template <typename T>
class TImageCompressorDiff {
 public:
  static constexpr unsigned int kBlockLength = 64;
  // The widest value a block of this pixel width can need: a 16-bit
  // difference spans up to 2 × 65535, which takes 17 bits.
  static constexpr int kMaximumBits = sizeof(T) == 2 ? 17 : 32;

  explicit TImageCompressorDiff(unsigned int imageLength);
  TImageCompressorDiff(const TImageCompressorDiff&) = delete;
  TImageCompressorDiff& operator=(const TImageCompressorDiff&) = delete;

  // The longest coded image of that many pixels: every block at the widest
  // bit count, so no buffer of this size is ever overrun.
  static unsigned int GetMaximumCompressedSize(unsigned int imageLength);
  unsigned int GetMaximumCompressedSize() const { return GetMaximumCompressedSize(mImageLength); }

  // Codes the image (against the reference when there is one) and answers
  // the bytes written; 0, with nothing written, for a length other than the
  // coder's or an output smaller than the maximum compressed size.
  unsigned int Compress(const T* source, unsigned int length, unsigned char* out, unsigned int outSize,
                        const T* reference);
  // Decodes one image. The destination may be the reference. False for a
  // length other than the coder's, or a record that does not fit the input
  // or names more bits than a value of this width can have; the destination
  // may then hold part of an image.
  bool Decompress(T* dest, unsigned int length, const unsigned char* in, unsigned int inSize, const T* reference);

  // Header bytes: 8 for 32-bit pixels, 4 for 16-bit pixels.
  unsigned int WriteBlockHeader(unsigned char* out, int bits, int minimum) const;
  unsigned int ReadBlockHeader(const unsigned char* in, int& bits, int& minimum) const;

 private:
  unsigned int mImageLength;
  unsigned int mWork[kBlockLength];
  std::unique_ptr<TDataPacker> mPacker;
};

extern template class TImageCompressorDiff<unsigned int>;
extern template class TImageCompressorDiff<unsigned short>;

#endif
