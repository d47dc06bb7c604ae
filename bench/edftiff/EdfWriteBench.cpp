// A 20-image series of 1024 x 1024 float pixels written as one EDF file
// against plain fwrite of the same float bytes from the same images, the two
// taking turns in the same run. A failed write stops the benchmark.
//
// Each run writes a new file: the file of the run before is removed outside
// the timing. Truncating an 80 MB file inside the timing cost as much as
// writing it on the benchmark machine, by how much depended on what of that
// file the page cache was still writing back, and took turns unevenly; with
// five turns the ratio swung between 0.4 and 1.6 from one run to the next
// while the writer moved the same bytes with the same calls as fwrite (its
// headers cost 2 to 4 % of the time).
#include <cstdint>
#include <cstdio>
#include <utility>

#include "KelvoBench.h"
#include "TEDFFileManager.h"

int main() {
  constexpr int kSide = 1024;
  constexpr int kImages = 20;
  constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
  const double megabytes = static_cast<double>(kPixels) * sizeof(float) * kImages / 1e6;
  const std::string oursPath = KelvoBench::WorkPath("export.edf");
  const std::string plain = KelvoBench::WorkPath("plain.raw");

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
    KelvoBench::Require(f != nullptr, "cannot open " + plain);
    for (int k = 1; k <= kImages; ++k) {
      const float* data = image.ObtainReadImagePtr(static_cast<std::uint32_t>(k));
      KelvoBench::Require(std::fwrite(data, sizeof(float), kPixels, f) == kPixels, "fwrite of the reference");
      image.ReleaseImagePtr(static_cast<std::uint32_t>(k));
    }
    KelvoBench::Require(std::fclose(f) == 0, "fclose of the reference");
  };
  const auto ours = [&] {
    KelvoBench::Require(TEDFFileManager::SaveEDF(&image, oursPath.c_str(), 0) == 0, "EDF write");
  };
  // More turns than the other benchmarks: a shared machine's stalls last
  // longer than one of these runs.
  std::pair<KelvoBench::Times, KelvoBench::Times> times;
  for (int round = 0; round < 11; ++round) {
    std::remove(oursPath.c_str());
    times.first.Add(KelvoBench::Seconds(ours));
    std::remove(plain.c_str());
    times.second.Add(KelvoBench::Seconds(reference));
  }
  KelvoBench::ReportThroughputOf("edf_write_20x1024x1024_float_vs_fwrite", megabytes, times.first.Best(),
                                 times.second.Best(), "MB/s");
  std::remove(oursPath.c_str());
  std::remove(plain.c_str());
  return 0;
}
