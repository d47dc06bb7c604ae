// The metadata packet that a USB camera appends to each frame when per-frame
// metadata is on: its records (tick count, frame number, format version,
// FIFO level, missed triggers, IRIG time code) decoded by content
// identifier (CID). The packet lies behind the frame's pixels and is stored
// backwards in 16-bit words; the last word of the packet is the first of
// the decoded stream.
#ifndef KELVO_TRANSPORT_METADATA_H
#define KELVO_TRANSPORT_METADATA_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "SDKLogger.h"
#include "TIRIGDataHandler.h"

class MetaData : public TSDKMetadataSource {
 public:
  // StoreMetaData results.
  static constexpr unsigned int kDecoded = 0;
  static constexpr unsigned int kNoPacketBuffer = 5;
  static constexpr unsigned int kInvalidCID = 6;
  static constexpr unsigned int kRecordTooLong = 7;

  static constexpr unsigned int kEndCID = 0;
  static constexpr unsigned int kTickCID = 1;
  static constexpr unsigned int kFrameCID = 2;
  static constexpr unsigned int kVersionCID = 3;
  static constexpr unsigned int kControlCID = 4;
  static constexpr unsigned int kFifoLevelCID = 5;
  static constexpr unsigned int kMissedTriggerCID = 6;
  static constexpr unsigned int kIRIGCID = 11;
  static constexpr unsigned int kFirstInvalidCID = 12;
  // At most this many records are read from one packet.
  static constexpr unsigned int kMaxRecords = 12;

  // One stored record of CIDs 1 to 6: length is what was kept, at most the
  // CID's capacity.
  struct CIDRecord {
    uint32_t cid;
    uint32_t length;
    unsigned char data[8];
  };
  struct MetaDataContent {
    CIDRecord records[6] = {};  // CIDs 1 to 6
    uint32_t irigCid = 0;
    uint32_t irigLength = 0;
    TIRIGDataArray irig;
    uint32_t endCid = 0;
    uint32_t endLength = 0;
  };

  MetaData();
  ~MetaData() override = default;
  MetaData(const MetaData&) = delete;
  MetaData& operator=(const MetaData&) = delete;

  void SetSizeOfMetaData(unsigned int bytes);
  unsigned int GetSizeOfMetaData() const { return mSize; }
  void SetBytesPerPixel(unsigned int bytes) { mBytesPerPixel = bytes; }

  // Copies the packet behind `pixels` pixels of a frame into the decoded
  // stream. The frame must hold the pixels (rounded up to even) and the
  // packet; nothing happens without a frame or a packet buffer.
  void ParseMetaDataPacket(const unsigned char* frame, unsigned int pixels);
  // Decodes the stream into the content.
  unsigned int StoreMetaData();

  // The stored bytes of CIDs 1 to 6, at most sizeof(T) of them; length
  // reports how many were copied.
  template <typename T>
  unsigned int getCIDData(unsigned int cid, T* out, unsigned int* length) const {
    if (out == nullptr) return 3;
    if (length == nullptr) return 4;
    if (cid == kIRIGCID) {
      *length = 0;
      return 3;
    }
    *out = 0;
    if (cid < kTickCID || cid > kMissedTriggerCID) {
      *length = 0;
      return 1;
    }
    const CIDRecord& record = mContent.records[cid - 1];
    unsigned int n = record.length < sizeof(T) ? record.length : static_cast<unsigned int>(sizeof(T));
    T value = 0;
    for (unsigned int i = 0; i < n; ++i) value = static_cast<T>(value | (static_cast<T>(record.data[i]) << (8 * i)));
    *out = value;
    *length = n;
    return 0;
  }
  unsigned int getCIDData(unsigned int cid, TIRIGDataArray& out, unsigned int* length) const;

  void GetMetadataRecord(TSDKMetadataRecord& record) const override;

  const MetaDataContent& Content() const { return mContent; }

 private:
  // Byte b of the decoded stream (words low byte first).
  unsigned char StreamByte(size_t b) const {
    uint16_t word = mPacket[b / 2];
    return static_cast<unsigned char>((b & 1) ? word >> 8 : word & 0xFF);
  }

  MetaDataContent mContent;
  unsigned int mSize = 0;
  std::vector<uint16_t> mPacket;
  unsigned int mBytesPerPixel = 0;
};

#endif
