// A 100-image series of 1024 x 1024 pixels exported as one 16-bit TIFF file
// (scaled from the image's floats, one strip per row) against plain fwrite
// of the same 16-bit pixels of the 100 images, each its own buffer (200 MB,
// like ours, not one cached buffer written again), the two taking turns in
// the same run. A failed export stops the benchmark.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "KelvoBench.h"
#include "TExportTIFF.h"

int main() {
  constexpr int kSide = 1024;
  constexpr int kImages = 100;
  constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
  const double megabytes = static_cast<double>(kPixels) * 2 * kImages / 1e6;
  const std::string oursPath = KelvoBench::WorkPath("export.tif");
  const std::string plain = KelvoBench::WorkPath("plain.raw");

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kImages, false, true, DataStore::PixelFloat);
  std::vector<std::vector<std::uint16_t>> raw(kImages, std::vector<std::uint16_t>(kPixels));
  for (int k = 1; k <= kImages; ++k) {
    float* data = image.ObtainWriteImagePtr(static_cast<std::uint32_t>(k));
    for (std::size_t i = 0; i < kPixels; ++i) {
      const auto value = static_cast<std::uint16_t>((i * 2654435761u + k) >> 16);
      data[i] = static_cast<float>(value);
      raw[static_cast<std::size_t>(k - 1)][i] = value;
    }
    image.ReleaseImagePtr(static_cast<std::uint32_t>(k));
  }

  const auto reference = [&] {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    KelvoBench::Require(f != nullptr, "cannot open " + plain);
    for (const auto& frame : raw)
      KelvoBench::Require(std::fwrite(frame.data(), sizeof(std::uint16_t), kPixels, f) == kPixels,
                          "fwrite of the reference");
    KelvoBench::Require(std::fclose(f) == 0, "fclose of the reference");
  };
  const auto ours = [&] {
    *TExportTIFF::GetTiffInfo() = TTiffInfo{1, 1, 1, 0};
    TExportTIFF exporter(0, 65535, 0, image.GetImageFormat(), nullptr, &image, const_cast<char*>(oursPath.c_str()),
                         nullptr);
    KelvoBench::Require(!exporter.Failed(), "TIFF export");
  };
  const auto times = KelvoBench::Alternate(5, ours, reference);
  KelvoBench::ReportThroughputOf("tiff_export_100x1024x1024_u16_vs_fwrite", megabytes, times.first.Best(),
                                 times.second.Best(), "MB/s");
  std::remove(oursPath.c_str());
  std::remove(plain.c_str());
  return 0;
}
