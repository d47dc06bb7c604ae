// The compressed image format: the worked byte examples, the bit packing,
// round trips over every spread a block can have, and damaged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ImageCompressorDiff.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A null reference codes the pixels themselves. Otherwise each pixel is coded as its difference
// from the reference pixel at the same index, so the reference must be as long as the image. The
// buffer has the coder's maximum size because a smaller one is refused, and a refusal (0 bytes)
// comes back as an empty record.
template <typename T>
Bytes compress(const std::vector<T>& image, const std::vector<T>* reference = nullptr) {
  TImageCompressorDiff<T> coder(static_cast<unsigned int>(image.size()));
  Bytes out(coder.GetMaximumCompressedSize());
  const unsigned int n = coder.Compress(image.data(), static_cast<unsigned int>(image.size()), out.data(),
                                        static_cast<unsigned int>(out.size()),
                                        reference != nullptr ? reference->data() : nullptr);
  out.resize(n);
  return out;
}

// The caller sizes the image to the expected pixel count beforehand, since the coder takes its
// length from it. A record coded against a reference needs that same reference here, because it
// holds only differences.
template <typename T>
bool decompress(const Bytes& record, std::vector<T>& image, const std::vector<T>* reference = nullptr) {
  TImageCompressorDiff<T> coder(static_cast<unsigned int>(image.size()));
  // A copy of exactly the record's length, so reading past it is caught.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[record.size() + 1]);
  std::copy(record.begin(), record.end(), exact.get());
  return coder.Decompress(image.data(), static_cast<unsigned int>(image.size()), exact.get(),
                          static_cast<unsigned int>(record.size()),
                          reference != nullptr ? reference->data() : nullptr);
}

TEST(CompressedImageFormat, WorkedExamplesAreByteExact) {
  // The minimum is 5, so the offsets are 0, 2, 1 and need 2 bits each. The first 16-bit field is 2
  // * 2 + 0 = 4, the second the minimum 5. The offsets pack as 00 10 01 from the top of a 32-bit
  // word, giving 0x24000000, which is stored low byte first.
  const std::vector<unsigned short> alone{5, 7, 6};
  EXPECT_EQ(compress(alone), (Bytes{0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x24}));

  // The differences are -2 and 5, a spread of 7, so 3 bits. The header field is 3 * 2 + 1 = 7,
  // with the low bit marking the negative minimum, and its magnitude 2 follows. The offsets 0 and
  // 7 pack as 000 111, so the top byte is 0x1C.
  const std::vector<unsigned short> reference{12, 15};
  const std::vector<unsigned short> pixels{10, 20};
  const Bytes difference = compress(pixels, &reference);
  EXPECT_EQ(difference, (Bytes{0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x1C}));
  std::vector<unsigned short> decoded(2);
  ASSERT_TRUE(decompress(difference, decoded, &reference));
  EXPECT_EQ(decoded, pixels);

  // A flat block has a spread of 0 and packs no offsets. For 32-bit pixels both header fields are
  // 32 bits wide, so the 64 pixels shrink to 8 bytes: a zero field and the minimum 1000 (0x3E8).
  const std::vector<unsigned int> flat(64, 1000);
  EXPECT_EQ(compress(flat), (Bytes{0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00}));
}

TEST(CompressedImageFormat, HeaderSignAndMagnitude) {
  struct Case {
    std::vector<unsigned short> pixels, reference;
    Bytes header;
  };
  // In the first case the differences are 0 and 1: 1 * 2 + 1 = 3. In the last, the spread is
  // 131070, which needs 17 bits: 17 * 2 + 1 = 35 = 0x23, and the magnitude 65535 still fits its
  // 16-bit field.
  const Case cases[] = {
      // A difference block with minimum 0: the sign bit says "not positive".
      {{3, 4}, {3, 3}, {0x03, 0x00, 0x00, 0x00}},
      // All differences equal: bits 0 and a header only.
      {{9, 9, 9}, {1, 1, 1}, {0x00, 0x00, 0x08, 0x00}},
      // The widest 16-bit spread: -65535 to 65535 takes 17 bits.
      {{0, 65535}, {65535, 0}, {0x23, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    const Bytes record = compress(c.pixels, &c.reference);
    ASSERT_GE(record.size(), 4u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), c.header);
    std::vector<unsigned short> decoded(c.pixels.size());
    ASSERT_TRUE(decompress(record, decoded, &c.reference));
    EXPECT_EQ(decoded, c.pixels);
  }
  EXPECT_EQ(compress(std::vector<unsigned short>{9, 9, 9}).size(), 4u) << "a flat image alone: a header only";
}

// Every bit width, with values that cross word boundaries at every place.
TEST(DataPacker, EveryWidthRoundTripsMostSignificantBitFirst) {
  TDataPacker packer;
  std::mt19937 random(7);
  for (int bits = 1; bits <= 32; ++bits) {
    const unsigned int count = 37;
    std::vector<unsigned int> values(count);
    // 64-bit because at 32 bits the limit is 2^32, which an unsigned int cannot hold.
    const uint64_t limit = uint64_t{1} << bits;
    for (auto& v : values) v = static_cast<unsigned int>(random() % limit);
    // All ones, so the top bit of the first packed value is set at every width and its position
    // can be checked below.
    values[0] = static_cast<unsigned int>(limit - 1);
    Bytes packed(TDataPacker::PackedBytes(count, bits) + 4, 0xEE);
    const unsigned int bytes = packer.Pack(values.data(), count, bits, packed.data());
    // Whole 32-bit words, rounded up: 37 values of 1 bit take 2 words (8 bytes), 37 values of 7
    // bits are 259 bits and take 9 words (36 bytes).
    ASSERT_EQ(bytes, (bits * count + 31) / 32 * 4) << bits;
    EXPECT_EQ(packed[bytes], 0xEE) << "wrote past the words it counts, bits " << bits;
    // The first value starts at bit 31 of the first word (its last byte).
    EXPECT_EQ(packed[3] >> 7, 1) << bits;
    std::vector<unsigned int> unpacked(count);
    EXPECT_EQ(packer.Unpack(unpacked.data(), count, bits, packed.data()), bytes);
    EXPECT_EQ(unpacked, values) << bits;
  }
}

template <typename T>
void expectRoundTrip(const std::vector<T>& image, const std::vector<T>* reference, const char* what) {
  TImageCompressorDiff<T> coder(static_cast<unsigned int>(image.size()));
  const unsigned int bound = coder.GetMaximumCompressedSize();
  Bytes out(bound + 16, 0xEE);
  // The coder is told the capacity is exactly the bound, while the buffer goes on for 16 more
  // bytes. Any change in those bytes shows a write past the stated capacity.
  const unsigned int n = coder.Compress(image.data(), static_cast<unsigned int>(image.size()), out.data(), bound,
                                        reference != nullptr ? reference->data() : nullptr);
  ASSERT_GT(n, 0u) << what;
  ASSERT_LE(n, bound) << what;
  for (unsigned int i = bound; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << what;
  out.resize(n);
  std::vector<T> decoded(image.size());
  ASSERT_TRUE(decompress(out, decoded, reference)) << what;
  EXPECT_EQ(decoded, image) << what;
}

template <typename T>
void roundTrips() {
  std::mt19937 random(11);
  const T top = std::numeric_limits<T>::max();
  // The lengths 63, 64 and 65 lie on both sides of the 64-pixel block, and 1000 ends in a partial
  // block of 40.
  for (unsigned int length : {1u, 63u, 64u, 65u, 1000u}) {
    std::vector<T> noise(length), other(length), extremes(length), flipped(length), baseline(length);
    for (unsigned int i = 0; i < length; ++i) {
      noise[i] = static_cast<T>(random());
      other[i] = static_cast<T>(random());
      // Alternating ends make every block of two or more pixels span the full range. Against the
      // flipped image, 16-bit differences alternate between -65535 and 65535.
      extremes[i] = i % 2 == 0 ? 0 : top;
      flipped[i] = i % 2 == 0 ? top : 0;
      baseline[i] = static_cast<T>(500 + random() % 40);
    }
    // The cast is needed because T cannot be deduced from a bare nullptr.
    expectRoundTrip(noise, static_cast<const std::vector<T>*>(nullptr), "noise alone");
    expectRoundTrip(noise, &other, "noise against noise");
    expectRoundTrip(extremes, static_cast<const std::vector<T>*>(nullptr), "extremes alone");
    // The widest spread of differences a block can have.
    expectRoundTrip(extremes, &flipped, "extremes against their opposite");
    expectRoundTrip(baseline, &noise, "baseline against noise");
    expectRoundTrip(baseline, &baseline, "equal to the reference");
  }
  // 32-bit values read as signed: the most negative and the most positive
  // in one block.
  if (sizeof(T) == 4) {
    // Read as signed, the spread from -2147483648 to 2147483647 is 2^32 - 1, which just fits 32
    // bits. The branch is an ordinary if, so it must also compile for 16-bit pixels, hence the
    // casts to T.
    const std::vector<T> signedEnds{static_cast<T>(0x80000000u), static_cast<T>(0x7FFFFFFFu), 0, 1};
    expectRoundTrip(signedEnds, static_cast<const std::vector<T>*>(nullptr), "signed ends");
  }
}

TEST(CompressedImageFormat, RoundTripsOfEverySpreadStayWithinTheBound16) { roundTrips<unsigned short>(); }
TEST(CompressedImageFormat, RoundTripsOfEverySpreadStayWithinTheBound32) { roundTrips<unsigned int>(); }

TEST(CompressedImageFormat, MaximumSizeCoversTheWidestBlocks) {
  // An 8-byte header plus 64 offsets of 32 bits (256 bytes). One pixel more is charged as a second
  // full block, which doubles the size.
  EXPECT_EQ(TImageCompressorDiff<unsigned int>::GetMaximumCompressedSize(64), 264u);
  EXPECT_EQ(TImageCompressorDiff<unsigned int>::GetMaximumCompressedSize(65), 528u);
  // A 4-byte header plus 64 offsets of 17 bits: 1088 bits are 34 words, or 136 bytes. The 17th bit
  // is there for differences against a reference.
  EXPECT_EQ(TImageCompressorDiff<unsigned short>::GetMaximumCompressedSize(64), 140u);
  EXPECT_EQ(TImageCompressorDiff<unsigned short>::GetMaximumCompressedSize(1), 140u);
  EXPECT_EQ(TImageCompressorDiff<unsigned short>::GetMaximumCompressedSize(0), 0u);
}

TEST(CompressedImageFormat, CoderRefusesWrongLengthsAndSmallOutputs) {
  TImageCompressorDiff<unsigned short> coder(4);
  const unsigned short pixels[5] = {1, 2, 3, 4, 5};
  Bytes out(coder.GetMaximumCompressedSize(), 0xEE);
  EXPECT_EQ(coder.Compress(pixels, 5, out.data(), static_cast<unsigned int>(out.size()), nullptr), 0u);
  // The capacity is checked against the maximum, not against what these pixels need: offsets 0 to
  // 3 at 2 bits would take only 8 bytes, yet 139 bytes are refused because the maximum is 140.
  EXPECT_EQ(coder.Compress(pixels, 4, out.data(), static_cast<unsigned int>(out.size()) - 1, nullptr), 0u);
  // A refusal must come before the first write, so the output is still untouched after both calls.
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

// Damaged records: each is refused, and under the address sanitizer none is
// read past its end.
TEST(CompressedImageFormat, DamagedRecordsAreRefused) {
  std::vector<unsigned short> image(100);
  // The first block runs from 0 to 63 * 331 = 20853, so it needs 15 bits per offset and has packed
  // words for the damaged headers to misdescribe.
  for (unsigned int i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned short>(i * 331);
  const Bytes good16 = compress(image);
  std::vector<unsigned int> wide(100);
  for (unsigned int i = 0; i < wide.size(); ++i) wide[i] = i * 2654435761u;
  const Bytes good32 = compress(wide);

  struct Case {
    const char* name;
    bool wide;
    Bytes record;
  };
  // Takes the record by value, so the good one stays intact for the cases that follow and for the
  // final decode.
  auto with = [](Bytes b, size_t at, std::initializer_list<unsigned char> bytes) {
    for (unsigned char v : bytes) b[at++] = v;
    return b;
  };
  // The width is the header field without its low sign bit, so 36 means 18 bits and 66 means 33.
  // These are the first widths above the limits of 17 and 32; the huge ones would also make a size
  // computed from them very large.
  const Case cases[] = {
      {"16-bit block of 18 bits", false, with(good16, 0, {36, 0})},
      {"16-bit block of 32767 bits", false, with(good16, 0, {0xFE, 0xFF})},
      {"32-bit block of 33 bits", true, with(good32, 0, {66, 0, 0, 0})},
      {"32-bit block of 2^31 - 1 bits", true, with(good32, 0, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"16-bit record one byte short", false, Bytes(good16.begin(), good16.end() - 1)},
      {"32-bit record one byte short", true, Bytes(good32.begin(), good32.end() - 1)},
      {"16-bit record cut inside a header", false, Bytes(good16.begin(), good16.begin() + 2)},
      {"empty record", false, Bytes{}},
  };
  for (const Case& c : cases) {
    if (c.wide) {
      std::vector<unsigned int> out(wide.size());
      EXPECT_FALSE(decompress(c.record, out)) << c.name;
    } else {
      std::vector<unsigned short> out(image.size());
      EXPECT_FALSE(decompress(c.record, out)) << c.name;
    }
  }
  std::vector<unsigned short> longer(101);
  EXPECT_FALSE(decompress(good16, longer)) << "a length other than the coder's";
  std::vector<unsigned short> out(image.size());
  // The undamaged record still decodes, so the refusals above come from the damage and not from a
  // decoder that refuses everything.
  ASSERT_TRUE(decompress(good16, out));
  EXPECT_EQ(out, image);
}

}  // namespace
