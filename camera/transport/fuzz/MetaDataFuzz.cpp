// libFuzzer target of the metadata decoder: a packet size, a pixel width and
// a pixel count from the first five bytes, the frame from the rest (padded
// with zeros to hold the pixels and the packet, as the transport's transfer
// buffer always does).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MetaData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const unsigned packetSize = data[0] | (data[1] << 8);
  const unsigned bytesPerPixel = data[2] % 5;
  const unsigned pixels = data[3] | (data[4] << 8);
  std::vector<uint8_t> frame(data + 5, data + size);
  const size_t needed = ((pixels + 1u) & ~1u) * static_cast<size_t>(bytesPerPixel) + packetSize;
  if (frame.size() < needed) frame.resize(needed, 0);
  MetaData meta;
  meta.SetSizeOfMetaData(packetSize);
  meta.SetBytesPerPixel(bytesPerPixel);
  meta.ParseMetaDataPacket(frame.data(), pixels);
  meta.StoreMetaData();
  TSDKMetadataRecord record;
  meta.GetMetadataRecord(record);
  TIRIGDataArray code;
  unsigned length = 0;
  meta.getCIDData(MetaData::kIRIGCID, code, &length);
  return 0;
}
