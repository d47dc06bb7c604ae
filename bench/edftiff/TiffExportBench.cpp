// A 100-image series of 1024 x 1024 pixels exported as one 16-bit TIFF file
// (scaled from the image's floats, one strip per row) against plain fwrite of
// the same pixel bytes, in the same run.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "TExportTIFF.h"

int main() {
  constexpr int kSide = 1024;
  constexpr int kImages = 100;
  constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
  const double bytes = static_cast<double>(kPixels) * 2 * kImages;
  const std::string oursPath = BenchPath("export.tif");
  const std::string plain = BenchPath("plain.raw");

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kImages, false, true, DataStore::PixelFloat);
  for (int k = 1; k <= kImages; ++k) {
    float* data = image.ObtainWriteImagePtr(static_cast<std::uint32_t>(k));
    for (std::size_t i = 0; i < kPixels; ++i) data[i] = static_cast<float>((i * 2654435761u + k) >> 16);
    image.ReleaseImagePtr(static_cast<std::uint32_t>(k));
  }
  std::vector<std::uint16_t> raw(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) raw[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);

  const auto reference = [&] {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    for (int k = 0; k < kImages; ++k) std::fwrite(raw.data(), sizeof(std::uint16_t), kPixels, f);
    std::fclose(f);
  };
  const auto ours = [&] {
    *TExportTIFF::GetTiffInfo() = TTiffInfo{1, 1, 1, 0};
    TExportTIFF exporter(0, 65535, 0, image.GetImageFormat(), nullptr, &image, const_cast<char*>(oursPath.c_str()),
                         nullptr);
    if (exporter.Failed()) std::fprintf(stderr, "TIFF export failed\n");
  };
  const BenchPair mbs = BestMBs(bytes, ours, reference);
  Report("tiff_export_100x1024x1024_u16_vs_fwrite", mbs.ours, mbs.reference);
  std::remove(oursPath.c_str());
  std::remove(plain.c_str());
  return 0;
}
