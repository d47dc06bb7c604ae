// Decoding of the per-frame metadata packet: finding it behind the pixels,
// the records by CID, and the bounds that keep damaged packets in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MetaData.h"
#include "SimMetaDataPacket.h"

using usbsim::SimMetaDataPacket;

namespace {

// A frame of `pixels` 16-bit pixels followed by the packet.
std::vector<uint8_t> Frame(unsigned pixels, const std::vector<uint8_t>& packet) {
  // The pixel count is rounded up to even before the packet is appended: 7 pixels take 8 places,
  // 16 bytes, and 4 pixels take 8 bytes. The 0xEE filler is not zero, so a decoder that starts in
  // the pixels by mistake does not see an empty stream.
  std::vector<uint8_t> frame(((pixels + 1) & ~1u) * 2, 0xEE);
  frame.insert(frame.end(), packet.begin(), packet.end());
  return frame;
}

struct Parsed {
  MetaData meta;
  // A placeholder that the constructor replaces with the decoder's result.
  unsigned int result = 99;
  // Size and pixel width are set before parsing, because both are needed to find the packet behind
  // the pixels. The frame dies with the constructor, so later queries rest on what meta has
  // stored. The default of 7 pixels exercises the rounding in Frame.
  Parsed(const SimMetaDataPacket& p, unsigned size = 64, unsigned pixels = 7) {
    meta.SetSizeOfMetaData(size);
    meta.SetBytesPerPixel(2);
    std::vector<uint8_t> frame = Frame(pixels, p.Bytes(size));
    meta.ParseMetaDataPacket(frame.data(), pixels);
    result = meta.StoreMetaData();
  }
};

TEST(MetaDataTest, LastWordOfThePacketIsTheFirstDecodedWord) {
  // Last word 0x0008, second-to-last 0x0000: a record of length 8.
  std::vector<uint8_t> packet(32, 0);
  // The stream runs backwards through the packet, low byte first within a word: word i starts at
  // byte 30 - 2i. Word 0 is at byte 30 and word 2 at byte 26.
  packet[30] = 0x08;
  packet[31] = 0x00;
  packet[26] = 0x01;  // CID 1 (words 2 and 3 of the stream)
  MetaData meta;
  meta.SetSizeOfMetaData(32);
  meta.SetBytesPerPixel(2);
  std::vector<uint8_t> frame = Frame(4, packet);
  meta.ParseMetaDataPacket(frame.data(), 4);
  EXPECT_EQ(meta.StoreMetaData(), MetaData::kDecoded);
  // Records are stored by CID, counted from zero, so CID 1 is at index 0.
  EXPECT_EQ(meta.Content().records[0].length, 8u);
}

TEST(MetaDataTest, StreamOfTickFrameVersionDecodes) {
  SimMetaDataPacket p;
  p.Value(1, 0x1122334455667788ull, 8).Value(2, 42, 4).Value(3, 5, 2).End();
  Parsed d(p);
  ASSERT_EQ(d.result, MetaData::kDecoded);
  uint64_t tick = 0;
  uint32_t frame = 0;
  uint16_t version = 0;
  unsigned n = 0;
  // A query answers 0 on success and sets n to the number of bytes delivered, here the full width
  // of each output: 8, 4 and 2.
  EXPECT_EQ(d.meta.getCIDData(1, &tick, &n), 0u);
  EXPECT_EQ(tick, 0x1122334455667788ull);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(d.meta.getCIDData(2, &frame, &n), 0u);
  EXPECT_EQ(frame, 42u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(d.meta.getCIDData(3, &version, &n), 0u);
  EXPECT_EQ(version, 5u);
  EXPECT_EQ(n, 2u);
}

TEST(MetaDataTest, DecoderResultsForDamagedPackets) {
  struct Case {
    const char* what;
    SimMetaDataPacket packet;
    unsigned size;
    unsigned expected;
  };
  SimMetaDataPacket invalid, pastEnd, headerPastEnd, noEnd, ignored;
  // A good record comes first, so the bad CID is met in the middle of decoding.
  invalid.Value(1, 1, 8).Record(12, {}).End();
  pastEnd.Record(2, 200, {1, 2, 3, 4});  // claims more than the packet holds
  // Eight bytes of header and eight of value fill the 16-byte packet used for this case exactly.
  headerPastEnd.Value(1, 7, 8);         // no room left for the next header
  ignored.Record(7, {1, 2}).Record(10, {3, 4}).End();
  // Fourteen records of 12 bytes take 168 bytes and fit in the 256-byte packet, so the packet's
  // size is not what limits the count.
  for (int i = 0; i < 14; ++i) noEnd.Value(5, static_cast<uint64_t>(i), 4);
  const Case cases[] = {
      {"CID 12 stops decoding", invalid, 64, MetaData::kInvalidCID},
      {"record longer than the packet", pastEnd, 64, MetaData::kRecordTooLong},
      {"header beyond the packet", headerPastEnd, 16, MetaData::kRecordTooLong},
      {"CIDs 7 to 10 are accepted", ignored, 64, MetaData::kDecoded},
      {"at most twelve records are read", noEnd, 256, MetaData::kDecoded},
  };
  for (const Case& c : cases) {
    Parsed d(c.packet, c.size);
    EXPECT_EQ(d.result, c.expected) << c.what;
  }
  MetaData empty;
  EXPECT_EQ(empty.StoreMetaData(), MetaData::kNoPacketBuffer);
}

// The records share CID 5 and each overwrites the one before. As record i carries the value i, the
// value left over names the last record stored: 12, not 14.
TEST(MetaDataTest, TwelfthRecordIsTheLastStored) {
  SimMetaDataPacket p;
  for (int i = 1; i <= 14; ++i) p.Value(5, static_cast<uint64_t>(i), 4);
  Parsed d(p, 256);
  uint32_t fifo = 0;
  unsigned n = 0;
  d.meta.getCIDData(5, &fifo, &n);
  EXPECT_EQ(fifo, 12u);
}

TEST(MetaDataTest, LongRecordIsCutToItsCapacityAndDecodingResumesAtItsEnd) {
  SimMetaDataPacket p;
  // CID 3 keeps four bytes of the eight sent. 34 12 AA BB read low byte first gives 0xBBAA1234,
  // and a 16-bit output gets the lower half, 0x1234. The CID 2 record behind it decodes to 9 only
  // if the decoder skips all eight bytes, not just the four it kept.
  p.Record(3, {0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}).Value(2, 9, 4).End();
  Parsed d(p);
  ASSERT_EQ(d.result, MetaData::kDecoded);
  EXPECT_EQ(d.meta.Content().records[2].length, 4u);
  uint64_t wide = 0;
  unsigned n = 0;
  EXPECT_EQ(d.meta.getCIDData(3, &wide, &n), 0u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(wide, 0xBBAA1234u);
  uint16_t narrow = 0;
  EXPECT_EQ(d.meta.getCIDData(3, &narrow, &n), 0u);
  EXPECT_EQ(n, 2u);  // the output's width, not the stored length
  EXPECT_EQ(narrow, 0x1234u);
  uint32_t frame = 0;
  d.meta.getCIDData(2, &frame, &n);
  EXPECT_EQ(frame, 9u);
}

TEST(MetaDataTest, IRIGKeptOnlyAtSixteenBytesAndClearedBeforeEachDecode) {
  std::vector<uint8_t> code(16);
  for (int i = 0; i < 16; ++i) code[i] = static_cast<uint8_t>(0xA0 + i);
  MetaData meta;
  meta.SetSizeOfMetaData(64);
  meta.SetBytesPerPixel(2);
  // Both packets go through the same MetaData object, which Parsed would not allow; only so can
  // bytes left from the first decode show up in the second.
  auto decode = [&](const SimMetaDataPacket& p) {
    std::vector<uint8_t> frame = Frame(2, p.Bytes(64));
    meta.ParseMetaDataPacket(frame.data(), 2);
    return meta.StoreMetaData();
  };
  SimMetaDataPacket good, shorter;
  good.Record(11, code).End();
  shorter.Record(11, std::vector<uint8_t>(code.begin(), code.begin() + 14)).End();
  ASSERT_EQ(decode(good), MetaData::kDecoded);
  TIRIGDataArray out;
  unsigned n = 0;
  EXPECT_EQ(meta.getCIDData(11, out, &n), 0u);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(out.data[15], 0xAF);
  ASSERT_EQ(decode(shorter), MetaData::kDecoded);
  meta.getCIDData(11, out, &n);
  // The 14-byte record is not stored, and 0 in place of 0xA0 shows that the earlier code was
  // cleared too.
  EXPECT_EQ(out.data[0], 0);
}

TEST(MetaDataTest, QueryAnswersByCIDAndNullOutputs) {
  Parsed d(SimMetaDataPacket::Frame(5, 1, 4, 3), 128);
  ASSERT_EQ(d.result, MetaData::kDecoded);
  // The outputs start out non-zero so that the checks after the loop can tell a cleared output
  // from an untouched one.
  uint32_t v = 7;
  unsigned n = 7;
  TIRIGDataArray code;
  code.data[0] = 1;
  struct Case {
    const char* what;
    unsigned result;
    unsigned expected;
  };
  // The queries run while this table is being built, so v, n and code already hold their final
  // contents when the loop starts.
  const Case cases[] = {
      {"null output", d.meta.getCIDData(1, static_cast<uint32_t*>(nullptr), &n), 3},
      {"null length", d.meta.getCIDData(1, &v, nullptr), 4},
      {"CID 11 by value", d.meta.getCIDData(11, &v, &n), 3},
      {"CID 0", d.meta.getCIDData(0, &v, &n), 1},
      {"CID 7", d.meta.getCIDData(7, &v, &n), 1},
      {"IRIG null length", d.meta.getCIDData(11, code, nullptr), 4},
      {"IRIG other CID", d.meta.getCIDData(2, code, &n), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(code.data[0], 0);
  TSDKMetadataRecord record;
  d.meta.GetMetadataRecord(record);
  // Frame(5, 1, 4, 3) gave tick, frame count, version and missed triggers in that order; the FIFO
  // level of 77 is not among the arguments passed here.
  EXPECT_EQ(record.frameCount, 1u);
  EXPECT_EQ(record.tickCount, 5u);
  EXPECT_EQ(record.version, 4u);
  EXPECT_EQ(record.missedTriggerCount, 3u);
  EXPECT_EQ(record.fifoLevel, 77u);
}

TEST(MetaDataTest, NoFrameOrNoBufferLeavesTheStreamAlone) {
  MetaData meta;
  meta.ParseMetaDataPacket(nullptr, 10);
  uint8_t frame[8] = {};
  meta.ParseMetaDataPacket(frame, 0);
  EXPECT_EQ(meta.StoreMetaData(), MetaData::kNoPacketBuffer);
  // Setting the size is what provides the buffer: the same null frame that ended in
  // kNoPacketBuffer above now leaves a zero stream to decode.
  meta.SetSizeOfMetaData(16);
  meta.ParseMetaDataPacket(nullptr, 10);
  EXPECT_EQ(meta.StoreMetaData(), MetaData::kDecoded);  // a zero stream is one end record
}

}  // namespace
