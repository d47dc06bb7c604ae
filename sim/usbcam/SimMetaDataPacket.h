// The metadata packet a simulated camera appends to a frame: records of
// {length, CID, data} in 16-bit words, each 32-bit field low word first,
// the whole word stream written into the packet from its end backwards.
#ifndef KELVO_SIM_USBCAM_SIMMETADATAPACKET_H
#define KELVO_SIM_USBCAM_SIMMETADATAPACKET_H

#include <cstdint>
#include <vector>

namespace usbsim {

class SimMetaDataPacket {
 public:
  // A record with raw data bytes; the length field may be given apart from
  // the data to describe damaged packets.
  SimMetaDataPacket& Record(uint32_t cid, const std::vector<uint8_t>& data) {
    return Record(cid, static_cast<uint32_t>(data.size()), data);
  }
  SimMetaDataPacket& Record(uint32_t cid, uint32_t length, const std::vector<uint8_t>& data) {
    Put32(length);
    Put32(cid);
    for (size_t i = 0; i < data.size(); i += 2)
      mWords.push_back(static_cast<uint16_t>(data[i] | (i + 1 < data.size() ? data[i + 1] << 8 : 0)));
    return *this;
  }
  // A record of an unsigned value of `bytes` bytes.
  SimMetaDataPacket& Value(uint32_t cid, uint64_t value, unsigned bytes) {
    std::vector<uint8_t> data;
    for (unsigned i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return Record(cid, data);
  }
  SimMetaDataPacket& End() {
    Put32(0);
    Put32(0);
    return *this;
  }
  // The packet of `size` bytes as it lies behind the pixels (zero filled
  // where the stream is shorter; a longer stream is cut).
  std::vector<uint8_t> Bytes(size_t size) const {
    std::vector<uint8_t> packet(size, 0);
    for (size_t i = 0; i < mWords.size() && 2 * i + 2 <= size; ++i) {
      size_t at = size - 2 - 2 * i;
      packet[at] = static_cast<uint8_t>(mWords[i] & 0xFF);
      packet[at + 1] = static_cast<uint8_t>(mWords[i] >> 8);
    }
    return packet;
  }

  // The records of one frame as a camera of metadata version `version` sends
  // them: tick (8 bytes), frame number (4), version (2), control word and
  // FIFO level, missed triggers, IRIG code when given.
  static SimMetaDataPacket Frame(uint64_t tick, uint32_t frame, uint16_t version, uint16_t missed = 0,
                                 const std::vector<uint8_t>& irig = {}) {
    SimMetaDataPacket p;
    p.Value(1, tick, 8).Value(2, frame, 4).Value(3, version, 2);
    if (version != 0) p.Value(4, 0x1234, 2).Value(5, 77, 4);
    if (version > 3) p.Value(6, missed, 2);
    if (!irig.empty()) p.Record(11, irig);
    p.End();
    return p;
  }

 private:
  void Put32(uint32_t v) {
    mWords.push_back(static_cast<uint16_t>(v & 0xFFFF));
    mWords.push_back(static_cast<uint16_t>(v >> 16));
  }
  std::vector<uint16_t> mWords;
};

}  // namespace usbsim

#endif
