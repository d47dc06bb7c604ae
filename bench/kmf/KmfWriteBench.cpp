// Prints one line: name: ours X, reference Y, ratio R
// (throughput in MB/s; ratio = ours / reference, higher is better).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "KmfFile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 1024;
constexpr int kFrames = 100;
constexpr int kRounds = 3;

template <typename F>
double Seconds(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const char* env = std::getenv("KELVO_BENCH_DIR");
  const std::string dir = env && *env ? env : "/tmp";
  const std::string ours = dir + "/kmf_write_" + std::to_string(getpid()) + ".kmf";
  const std::string ref = dir + "/kmf_write_" + std::to_string(getpid()) + ".raw";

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
    if (!KmfFile::WriteFile(os, image, 0)) std::abort();
  };
  auto writeRef = [&](const char* mode) {
    std::FILE* f = std::fopen(ref.c_str(), mode);
    if (!f) std::abort();
    for (std::uint32_t i = 1; i <= kFrames; ++i) std::fwrite(image.ObtainReadImagePtr(i), 4, length, f);
    std::fclose(f);
  };
  writeOurs(std::ios::trunc);
  writeRef("wb");
  double oursBest = 1e300, refBest = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    oursBest = std::min(oursBest, Seconds([&] { writeOurs(std::ios::in); }));
    refBest = std::min(refBest, Seconds([&] { writeRef("r+b"); }));
  }
  const double bytes = static_cast<double>(length) * 4.0 * kFrames;
  const double oursRate = bytes / oursBest / 1e6;
  const double refRate = bytes / refBest / 1e6;
  std::printf("kmf_file_write: ours %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", oursRate, refRate,
              oursRate / refRate);
  std::remove(ours.c_str());
  std::remove(ref.c_str());
  return 0;
}
