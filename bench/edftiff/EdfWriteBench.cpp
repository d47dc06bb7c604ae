// A 20-image series of 1024 x 1024 float pixels written as one EDF file
// against plain fwrite of the same float bytes, in the same run.
#include <cstdint>
#include <cstdio>

#include "BenchSupport.h"
#include "TEDFFileManager.h"

int main() {
  constexpr int kSide = 1024;
  constexpr int kImages = 20;
  constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
  const double bytes = static_cast<double>(kPixels) * sizeof(float) * kImages;
  const std::string oursPath = BenchPath("export.edf");
  const std::string plain = BenchPath("plain.raw");

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kImages, false, true, DataStore::PixelFloat);
  for (int k = 1; k <= kImages; ++k) {
    float* data = image.ObtainWriteImagePtr(static_cast<std::uint32_t>(k));
    for (std::size_t i = 0; i < kPixels; ++i) data[i] = static_cast<float>(i % 65536) * 0.5f + static_cast<float>(k);
    image.ReleaseImagePtr(static_cast<std::uint32_t>(k));
  }
  image.SetReadPattern(4);

  const auto reference = [&] {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    for (int k = 1; k <= kImages; ++k) {
      const float* data = image.ObtainReadImagePtr(static_cast<std::uint32_t>(k));
      std::fwrite(data, sizeof(float), kPixels, f);
      image.ReleaseImagePtr(static_cast<std::uint32_t>(k));
    }
    std::fclose(f);
  };
  const auto ours = [&] {
    if (TEDFFileManager::SaveEDF(&image, oursPath.c_str(), 0) != 0) std::fprintf(stderr, "EDF write failed\n");
  };
  const BenchPair mbs = BestMBs(bytes, ours, reference);
  Report("edf_write_20x1024x1024_float_vs_fwrite", mbs.ours, mbs.reference);
  std::remove(oursPath.c_str());
  std::remove(plain.c_str());
  return 0;
}
