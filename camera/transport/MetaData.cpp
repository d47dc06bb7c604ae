/*
 * Turns the packet behind a frame's pixels into stored records and hands them out by CID. The
 * calls build on each other: SetSizeOfMetaData makes the buffer, ParseMetaDataPacket fills it with
 * the packet's words in reverse order, StoreMetaData walks the records into mContent, and the
 * getters read only mContent. A getter called before StoreMetaData therefore still shows the
 * previous frame.
 */
#include "MetaData.h"

namespace {

// Bytes each CID 1 to 6 keeps.
constexpr unsigned int kCapacity[6] = {8, 8, 4, 4, 4, 4};

}  // namespace

MetaData::MetaData() = default;

void MetaData::SetSizeOfMetaData(unsigned int bytes) {
  // A size of 0 leaves the buffer empty, which turns parsing off and makes StoreMetaData answer
  // kNoPacketBuffer.
  mSize = bytes;
  mPacket.assign(bytes, 0);
}

void MetaData::ParseMetaDataPacket(const unsigned char* frame, unsigned int pixels) {
  if (frame == nullptr || mPacket.empty()) return;
  // Rounds an odd pixel count up: 5 pixels become 6, so at 2 bytes per pixel the packet starts at
  // byte 12.
  const uint64_t even = (static_cast<uint64_t>(pixels) + 1) & ~uint64_t{1};
  const unsigned char* packet = frame + even * mBytesPerPixel;
  const unsigned int words = mSize / 2;
  for (unsigned int i = 0; i < words; ++i) {
    // With a packet of 8 bytes, word 0 comes from bytes 6 and 7, and word 3 from bytes 0 and 1.
    const unsigned char* w = packet + mSize - 2 - 2 * static_cast<size_t>(i);
    mPacket[i] = static_cast<uint16_t>(w[0] | (w[1] << 8));
  }
}

unsigned int MetaData::StoreMetaData() {
  mContent.irig.ResetAllData();
  if (mPacket.empty()) return kNoPacketBuffer;
  const size_t words = mSize / 2;
  size_t position = 0;  // in words
  uint64_t counter = 0;
  unsigned int records = 0;
  for (;;) {
    if (position + 4 > words) return kRecordTooLong;
    const uint32_t length = mPacket[position] | (static_cast<uint32_t>(mPacket[position + 1]) << 16);
    const uint32_t cid = mPacket[position + 2] | (static_cast<uint32_t>(mPacket[position + 3]) << 16);
    position += 4;
    counter += 4;
    // Must come before the record is indexed by cid - 1.
    if (cid >= kFirstInvalidCID) return kInvalidCID;
    if (cid == kEndCID) {
      mContent.endCid = cid;
      mContent.endLength = length;
      return kDecoded;
    }
    // The camera's own bound counts headers and two words per record; the
    // second test keeps the data inside the stream.
    if (counter + length > mSize || length > (words - position) * 2) return kRecordTooLong;
    const size_t first = position * 2;
    if (cid <= kMissedTriggerCID) {
      CIDRecord& record = mContent.records[cid - 1];
      const unsigned int kept = length < kCapacity[cid - 1] ? length : kCapacity[cid - 1];
      record.cid = cid;
      record.length = kept;
      std::memset(record.data, 0, sizeof(record.data));
      for (unsigned int i = 0; i < kept; ++i) record.data[i] = StreamByte(first + i);
    } else if (cid == kIRIGCID && length == TIRIGDataArray::cmLength) {
      mContent.irigCid = cid;
      mContent.irigLength = length;
      for (unsigned int i = 0; i < length; ++i) mContent.irig.data[i] = StreamByte(first + i);
    }
    // Also steps over CIDs that are not stored. A length of 8 moves on 4 words to the next header.
    position += length / 2;
    counter += 2;
    ++records;
    if (records >= kMaxRecords) return kDecoded;
  }
}

unsigned int MetaData::getCIDData(unsigned int cid, TIRIGDataArray& out, unsigned int* length) const {
  if (length == nullptr) return 4;
  if (cid == kIRIGCID) {
    out = mContent.irig;
    *length = mContent.irigLength;
    return 0;
  }
  out.ResetAllData();
  *length = 0;
  return 2;
}

void MetaData::GetMetadataRecord(TSDKMetadataRecord& record) const {
  // Required by getCIDData but not used here; the fixed CIDs are all valid.
  unsigned int n = 0;
  getCIDData(kVersionCID, &record.version, &n);
  getCIDData(kFrameCID, &record.frameCount, &n);
  getCIDData(kTickCID, &record.tickCount, &n);
  getCIDData(kControlCID, &record.controlData, &n);
  getCIDData(kFifoLevelCID, &record.fifoLevel, &n);
  getCIDData(kMissedTriggerCID, &record.missedTriggerCount, &n);
  std::memcpy(record.irig, mContent.irig.data, sizeof(record.irig));
}
