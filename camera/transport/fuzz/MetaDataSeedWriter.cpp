// Writes the seed corpus of the metadata decoder's fuzz target: whole
// frames of the simulated camera in the target's input layout.
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoFuzzFiles.h"
#include "SimMetaDataPacket.h"

using usbsim::SimMetaDataPacket;

namespace {

// Lays out one input as the fuzz target takes it apart: packet size, pixel width and pixel count
// in five bytes, then the pixels, then the packet. A change to either side's layout must be made
// in both.
void Write(const std::string& dir, const std::string& name, unsigned size, unsigned pixels,
           const SimMetaDataPacket& packet) {
  // Both 16-bit numbers go low byte first: a size of 200 becomes C8 00.
  std::vector<uint8_t> input = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 2,
                                static_cast<uint8_t>(pixels), static_cast<uint8_t>(pixels >> 8)};
  // The pixel count is rounded up to even, as the target does to find the space it needs: 9 pixels
  // take 10 * 2 = 20 bytes.
  input.resize(input.size() + ((pixels + 1) & ~1u) * 2, 0x55);
  std::vector<uint8_t> bytes = packet.Bytes(size);
  input.insert(input.end(), bytes.begin(), bytes.end());
  KelvoFuzz::SeedWritten(KelvoFuzz::WriteInput(dir + name, input.data(), input.size()), dir + name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = KelvoFuzz::SeedFolder(argc, argv);
  if (dir.empty()) return 1;
  std::vector<uint8_t> irig(16, 0x42);
  Write(dir, "frame_v0", 64, 9, SimMetaDataPacket::Frame(40000, 1, 0));
  Write(dir, "frame_v4_irig", 200, 16, SimMetaDataPacket::Frame(123456789, 7, 4, 2, irig));
  SimMetaDataPacket longRecord;
  longRecord.Record(3, {1, 2, 3, 4, 5, 6, 7, 8}).Value(2, 3, 4).End();
  Write(dir, "long_record", 48, 3, longRecord);
  SimMetaDataPacket bad;
  bad.Record(2, 500, {1, 2});
  Write(dir, "bad_length", 32, 1, bad);
  return 0;
}
