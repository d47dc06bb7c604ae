// Writes a pixel block record of 3 sub-images and 5 frames to <dir>/record.kpb
// and the same frames as bare floats to <dir>/expected.f32, so an independent
// reader can check the record's pixel layout.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TKelvoImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const TSubImage subs[3] = {{1, 4, 8, 1, 2, 2}, {1, 10, 8, 5, 3, 1}, {3, 20, 6, 11, 1, 4}};
  TKelvoImage image(TKelvoRect(1, 20, 8, 1), 3, subs, 5, false, true, DataStore::PixelUnsignedShort);
  image.SetMetaData(1);
  std::mt19937 rng(7);
  std::vector<float> expected;
  for (std::uint32_t i = 1; i <= 5; ++i) {
    image.SetImageTime(i, 100 * i);
    image.SetImageTicks(i, 1000000007ull * i);
    std::vector<float> frame(static_cast<std::size_t>(image.GetDataLength()));
    // Exact on every platform, so 32-bit and 64-bit builds write the same file.
    for (float& v : frame) v = static_cast<float>(static_cast<int>(rng() % 2000001u) - 1000000) * 0.25f;
    image.SetImageData(frame.data(), static_cast<std::uint32_t>(frame.size()), i);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  std::ofstream record(dir + "/record.kpb", std::ios::binary | std::ios::trunc);
  record << image;
  std::ofstream raw(dir + "/expected.f32", std::ios::binary | std::ios::trunc);
  raw.write(reinterpret_cast<const char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 4));
  return record && raw ? 0 : 1;
}
