// Writing a whole multi-channel file of 100 distinct 1024 x 1024 float frames
// through the records against fwrite of the same frame bytes (MB/s; ours and
// the reference take turns in the same run).
#include <cstdio>
#include <fstream>
#include <string>

#include "KelvoBench.h"
#include "KmfFile.h"

namespace {

constexpr int kSide = 1024;
constexpr int kFrames = 100;
constexpr int kRounds = 3;

}  // namespace

int main() {
  const std::string ours = KelvoBench::WorkPath("kmf_write.kmf");
  const std::string ref = KelvoBench::WorkPath("kmf_write.raw");

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kFrames, false, true, DataStore::PixelFloat);
  const std::size_t length = static_cast<std::size_t>(image.GetDataLength());
  for (std::uint32_t i = 1; i <= kFrames; ++i) {
    float* pixels = image.ObtainWriteImagePtr(i);
    for (std::size_t k = 0; k < length; ++k) pixels[k] = static_cast<float>((k + i) % 65536);
  }

  // Both rewrite files already in the page cache, so the figure is the data
  // path and not the file system's allocation of new pages.
  auto writeOurs = [&](std::ios::openmode mode) {
    std::fstream os(ours, std::ios::out | std::ios::binary | mode);
    KelvoBench::Require(KmfFile::WriteFile(os, image, 0), "file write of " + ours);
  };
  auto writeRef = [&](const char* mode) {
    std::FILE* f = std::fopen(ref.c_str(), mode);
    KelvoBench::Require(f != nullptr, "cannot open " + ref);
    for (std::uint32_t i = 1; i <= kFrames; ++i)
      KelvoBench::Require(std::fwrite(image.ObtainReadImagePtr(i), 4, length, f) == length, "fwrite");
    KelvoBench::Require(std::fclose(f) == 0, "fclose");
  };
  writeOurs(std::ios::trunc);
  writeRef("wb");
  const auto times = KelvoBench::Alternate(kRounds, [&] { writeOurs(std::ios::in); }, [&] { writeRef("r+b"); });
  const double megabytes = static_cast<double>(length) * 4.0 * kFrames / 1e6;
  KelvoBench::ReportThroughputOf("kmf_file_write", megabytes, times.first.Best(), times.second.Best(), "MB/s");
  std::remove(ours.c_str());
  std::remove(ref.c_str());
  return 0;
}
