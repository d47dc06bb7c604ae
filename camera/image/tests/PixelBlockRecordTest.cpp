/*
 * Checks the stream record of TKelvoImage through its << and >> operators. The tests either
 * compare written bytes with literal text, or feed hand-built headers plus raw floats to the
 * reader and inspect the image that results. A record runs in a fixed order: image line, one line
 * per sub-image, optional padding, time stamps, a flag line with optional ticks, then the pixels
 * as raw floats. Version numbers are 65536 times the major part plus the minor, so 65541 is 1.5,
 * and older versions leave out or rescale some of these parts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFixtures.h"

namespace {

// The length is passed explicitly because the bytes of a float often contain zeros, as those of
// 1.0f do, and a C string would end there.
std::string Floats(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

TKelvoImage TwoByTwo(std::uint32_t images) { return TwoByTwoSeries(images, DataStore::PixelFloat); }

}  // namespace

TEST(PixelBlockRecord, HeaderOnlyRecordEndsWithFlagLine) {
  TKelvoImage image = TwoByTwo(2);
  image.SetHeaderOnly(true);
  // Only image 2 gets a time, so the expected text shows 0 for image 1 and 7 for image 2, each
  // right-aligned in ten characters.
  image.SetImageTime(2, 7);
  std::ostringstream os;
  os << image;
  EXPECT_EQ(os.str(),
            "65541 1 2 2 1 2 1 8 4\n"
            "65538 1 2 2 1 1 1 0\n"
            "         0\n"
            "         7\n"
            "0\n");
}

TEST(PixelBlockRecord, TicksAreWrittenRightAlignedWhenMetaDataIsOn) {
  TKelvoImage image = TwoByTwo(1);
  image.SetHeaderOnly(true);
  image.SetMetaData(1);
  image.SetImageTicks(1, 18446744073709551615ull);
  std::ostringstream os;
  os << image;
  const std::string text = os.str();
  // The tail is 23 bytes: 2 for the flag line, 20 for the digits of the largest 64-bit value and 1
  // for its newline.
  EXPECT_EQ(text.substr(text.size() - 23), "1\n18446744073709551615\n");
}

TEST(PixelBlockRecord, PaddingPutsPixelsAtTheDataStartTarget) {
  const std::uint32_t n = 2;
  TKelvoImage image = TwoByTwo(n);
  std::ostringstream plain;
  plain << image;
  const std::size_t pixelBytes = n * 4 * sizeof(float);
  // Each time stamp takes 11 bytes (ten characters and a newline) and the flag line takes 2, so
  // two images need 24. What remains is the image and sub-image lines, after which the padding is
  // inserted.
  const std::size_t header = plain.str().size() - pixelBytes - (11 * n + 2);

  // Shift the record so that the pixels would otherwise begin at E = 3000.
  const std::size_t prefix = 3000 - (header + 11 * n + 2);
  std::ostringstream os;
  os << std::string(prefix, '#');
  image.SetPadToDataStart(true, 4096);
  os << image;
  const std::string out = os.str();
  ASSERT_EQ(out.size(), 4096 + pixelBytes);
  // From 3000 to 4096 the gap is 1096 bytes, written as one full line of 1024 and one of 72,
  // newlines included.
  const std::string padding = out.substr(prefix + header, 1096);
  EXPECT_EQ(padding, std::string(1023, ' ') + "\n" + std::string(71, ' ') + "\n");
  EXPECT_EQ(out.substr(4096 - 11 * n - 2, 11), "         0\n");

  // Read back from where the record starts, the pixels start at the target.
  std::istringstream is(out);
  is.seekg(static_cast<std::streamoff>(prefix));
  TKelvoImage back;
  is >> back;
  ASSERT_TRUE(is);
  // The offset is a position in the whole stream, so it includes the prefix that was skipped by
  // seeking.
  EXPECT_EQ(back.GetDataStartOffset(), 4096);
}

TEST(PixelBlockRecord, PadFileWritesLinesOfAtMost1024Bytes) {
  struct Case { std::uint32_t count; std::string expected; };
  // The newline counts towards the size: 3 gives two spaces and a newline, and 1025 gives a full
  // line of 1024 bytes followed by a lone newline.
  for (const Case& c : {Case{0, ""}, Case{1, "\n"}, Case{3, "  \n"},
                        Case{1025, std::string(1023, ' ') + "\n\n"}}) {
    std::ostringstream os;
    EXPECT_EQ(PadFile(os, c.count), 0);
    EXPECT_EQ(os.str(), c.expected) << c.count;
  }
}

TEST(PixelBlockRecord, OlderVersionsReadWithTheirOwnRules) {
  const std::vector<float> pixels{1.0f, 2.0f, 3.0f, 4.0f};
  struct Case {
    std::string header;
    std::uint32_t time;
    int metaData;
    std::uint64_t ticks;
  };
  // A 1.2 stamp is multiplied by 1000 on reading, so 5 becomes 5000, while 1.3 and 1.4 keep the 5.
  const Case cases[] = {
      // 1.2: time stamps in seconds, no flag line, no ticks.
      {"65538 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 0\n         5\n", 5000, 0, 0},
      // 1.3: neither flag line nor ticks.
      {"65539 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 0\n         5\n", 5, 0, 0},
      // 1.4: ticks follow the time stamps without a flag line.
      {"65540 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 0\n         5\n                  99\n", 5, 1, 99},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.header + Floats(pixels));
    TKelvoImage image;
    is >> image;
    ASSERT_TRUE(is) << c.header;
    EXPECT_EQ(image.GetImageTime(1), static_cast<int>(c.time));
    EXPECT_EQ(image.GetMetaData(), c.metaData);
    EXPECT_EQ(image.GetImageTicks(1), c.ticks);
    EXPECT_EQ(image.GetDataStartOffset(), static_cast<std::int64_t>(c.header.size()));
    EXPECT_EQ(image.GetValue(2, 2, 1), 4.0f);
  }
}

TEST(PixelBlockRecord, RoundTripIsBitIdentical) {
  // The sub-images store 4x2, 8x2 and 1x10 values, 34 per frame, so their offsets 0, 8 and 24 all
  // differ and a mix-up would show.
  const TSubImage subs[3] = {{1, 4, 8, 1, 2, 2}, {1, 10, 8, 5, 3, 1}, {3, 20, 6, 11, 1, 4}};
  TKelvoImage image(TKelvoRect(1, 20, 8, 1), 3, subs, 5, false, true, DataStore::PixelFloat);
  image.SetMetaData(1);
  std::mt19937 rng(42);
  std::vector<std::vector<std::uint32_t>> bits(5);
  for (std::uint32_t i = 1; i <= 5; ++i) {
    image.SetImageTime(i, rng());
    image.SetImageTicks(i, (std::uint64_t{rng()} << 32) | rng());
    float* data = image.ObtainWriteImagePtr(i);
    bits[i - 1].resize(image.GetDataLength());
    // Random bits can form NaNs, which are unequal to themselves as floats, so the frames are
    // compared below with memcmp.
    for (auto& b : bits[i - 1]) b = rng();
    std::memcpy(data, bits[i - 1].data(), bits[i - 1].size() * 4);
    image.ReleaseImagePtr(i);
  }
  std::stringstream s;
  s << image;
  TKelvoImage back;
  s >> back;
  ASSERT_TRUE(s);
  // The reader has to take exactly the bytes that were written, or an item following in the same
  // stream would be misread.
  EXPECT_EQ(s.peek(), std::char_traits<char>::eof());
  EXPECT_TRUE(back.Equal(image));
  EXPECT_EQ(back.GetImageFormat().top, 20);
  EXPECT_EQ(back.GetTotalLength(), image.GetTotalLength());
  for (std::uint32_t sub = 1; sub <= 3; ++sub) EXPECT_EQ(back.GetSubimageOffset(sub), image.GetSubimageOffset(sub));
  EXPECT_EQ(back.GetMetaData(), 1);
  for (std::uint32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(back.GetImageTime(i), image.GetImageTime(i));
    EXPECT_EQ(back.GetImageTicks(i), image.GetImageTicks(i));
    const float* data = back.ObtainReadImagePtr(i);
    EXPECT_EQ(std::memcmp(data, bits[i - 1].data(), bits[i - 1].size() * 4), 0) << i;
    back.ReleaseImagePtr(i);
  }
}

TEST(PixelBlockRecord, SixteenBitFramesAreWrittenAsFloats) {
  TSubImage sub{1, 1, 3, 1, 1, 1};
  TKelvoImage image(TKelvoRect(1, 1, 3, 1), 1, &sub, 1, false, true, DataStore::PixelUnsignedShort);
  image.SetValue(TKelvoPoint(2, 1), 65535.0f, 1);
  std::ostringstream os;
  os << image;
  // Twelve bytes are three floats, although the frame itself holds 16-bit values; 65535 is the
  // largest of these.
  EXPECT_EQ(os.str().substr(os.str().size() - 12), Floats({0.0f, 65535.0f, 0.0f}));
}

TEST(PixelBlockRecord, HeaderOnlyReaderSkipsPixelBytes) {
  TKelvoImage image = TwoByTwo(3);
  std::stringstream s;
  s << image << "next";
  TKelvoImage header;
  header.SetHeaderOnly(true);
  s >> header;
  ASSERT_TRUE(s);
  EXPECT_EQ(header.GetNumberImages(), 3u);
  // No pixels are kept, yet the stream still moves past their 48 bytes, so the next word read is
  // the one after the record.
  EXPECT_EQ(header.ObtainReadImagePtr(1), nullptr);
  std::string rest;
  s >> rest;
  EXPECT_EQ(rest, "next");
}

TEST(PixelBlockRecord, BadStreamsAreRefusedWithoutChangingTheImage) {
  const std::string pixels = Floats({1, 2, 3, 4});
  struct Case { const char* what; std::string text; };
  // In the overflow case 65536 times 65536 wraps to 0 in 32 bits, which would agree with the
  // stated length 0. The extra "xxxx" supplies bytes for a fifth float, so that record is refused
  // for its length and not for missing data.
  const Case cases[] = {
      {"binning 0", "65541 1 2 2 1 1 1 4 4\n65538 1 2 2 1 0 1 0\n         0\n0\n" + pixels},
      {"negative binning", "65541 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 -1 0\n         0\n0\n" + pixels},
      {"frame length above sub-images", "65541 1 2 2 1 1 1 5 5\n65538 1 2 2 1 1 1 0\n         0\n0\n" + pixels + "xxxx"},
      {"frame length below sub-images", "65541 1 2 2 1 1 1 3 3\n65538 1 2 2 1 1 1 0\n         0\n0\n" + pixels},
      {"offset outside frame", "65541 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 2\n         0\n0\n" + pixels},
      {"right left of left", "65541 1 2 2 1 1 1 4 4\n65538 2 2 -1 1 1 1 0\n         0\n0\n" + pixels},
      {"image count beyond bytes", "65541 1 2 2 1 4000000000 1 0 4\n65538 1 2 2 1 1 1 0\n0\n"},
      {"sub-image count beyond bytes", "65541 1 2 2 1 1 4000000000 4 4\n65538 1 2 2 1 1 1 0\n0\n"},
      {"frames beyond bytes", "65541 1 2 2 1 2 1 8 4\n65538 1 2 2 1 1 1 0\n0\n0\n0\n" + Floats({1})},
      {"overflowing sub-image", "65541 1 65536 65536 1 1 1 0 0\n65538 1 65536 65536 1 1 1 0\n0\n0\n"},
      {"truncated header", "65541 1 2 2 1 1 1 4 4\n65538 1 2"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    TKelvoImage image;
    is >> image;
    EXPECT_TRUE(is.fail()) << c.what;
    EXPECT_EQ(image.GetNumberImages(), 0u) << c.what;
    EXPECT_EQ(image.GetNumberSubimages(), 0) << c.what;
    EXPECT_EQ(image.ObtainReadImagePtr(1), nullptr) << c.what;
  }
}

TEST(PixelBlockRecord, TruncatedPixelsFailTheStream) {
  std::string text = "65541 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 0\n         0\n0\n" + Floats({1, 2, 3, 4});
  // Cuts into the last float: 13 of the 16 pixel bytes remain.
  text.resize(text.size() - 3);
  std::istringstream is(text);
  TKelvoImage image;
  image.SetHeaderOnly(false);
  // The count check passes only for the bytes present, so this reaches the
  // pixel read with too few bytes: the record must then be refused.
  is >> image;
  EXPECT_TRUE(is.fail());
}

TEST(PixelBlockRecord, UnseekableStreamIsRefused) {
  // Serves characters from its own string and inherits the default seek functions of
  // std::streambuf, which report failure. The get pointers refer to the member string, so the
  // buffer must not be copied or moved.
  struct OneWay : std::streambuf {
    explicit OneWay(std::string text) : data(std::move(text)) { setg(data.data(), data.data(), data.data() + data.size()); }
    std::string data;
  };
  OneWay buffer("65541 1 2 2 1 1 1 4 4\n65538 1 2 2 1 1 1 0\n         0\n0\n" + Floats({1, 2, 3, 4}));
  std::istream is(&buffer);
  TKelvoImage image;
  is >> image;
  EXPECT_TRUE(is.fail());
}
