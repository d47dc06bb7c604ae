// Cost of decoding the per-frame metadata packet on the data path.
//
// metadata_decode_rate: frames whose 200-byte packet is found behind the
// pixels and decoded (tick, frame number, version, control word, FIFO level,
// missed triggers, IRIG code) per second, against copying the same packets
// with memcpy. The frames cycle through a ring larger than the last-level
// cache, as they do in the transfer buffer. A camera sends at most a few
// thousand frames per second.
#include <cstring>
#include <vector>

#include "KelvoBench.h"
#include "MetaData.h"
#include "SimMetaDataPacket.h"

int main() {
  constexpr unsigned kPixels = 64, kPacket = 200;
  constexpr size_t kFrameBytes = kPixels * 2 + kPacket;
  const size_t frames = KelvoBench::FramesBeyondCache(kFrameBytes, 4096);
  std::vector<unsigned char> ring(frames * kFrameBytes, 0);
  std::vector<uint8_t> irig(16, 0x31);
  for (size_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> packet =
        usbsim::SimMetaDataPacket::Frame(1000 * f, static_cast<uint32_t>(f + 1), 4, 1, irig).Bytes(kPacket);
    std::memcpy(ring.data() + f * kFrameBytes + kPixels * 2, packet.data(), kPacket);
  }
  MetaData meta;
  meta.SetSizeOfMetaData(kPacket);
  meta.SetBytesPerPixel(2);
  std::vector<unsigned char> copy(kPacket);
  unsigned failures = 0;
  auto times = KelvoBench::Alternate(
      20,
      [&] {
        for (size_t f = 0; f < frames; ++f) {
          meta.ParseMetaDataPacket(ring.data() + f * kFrameBytes, kPixels);
          failures += meta.StoreMetaData() != MetaData::kDecoded;
        }
      },
      [&] {
        for (size_t f = 0; f < frames; ++f)
          std::memcpy(copy.data(), ring.data() + f * kFrameBytes + kPixels * 2, kPacket);
      });
  KelvoBench::Require(failures == 0, "a packet did not decode");
  KelvoBench::ReportThroughput("metadata_decode_rate", frames / times.first.Median(), frames / times.second.Median(),
                               "frames/s");
  return 0;
}
