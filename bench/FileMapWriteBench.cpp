// The file-map write path of the raw save and the single-file spool (per
// image: construct a view, map, copy, flush with msync, unmap) against plain
// fwrite of the same bytes, for 4 MiB images.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelvoClock.h"
#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"

using namespace KelvoUtility;

namespace {

constexpr long long kPixels = 2048 * 1024;  // 4 MiB of 16-bit pixels
constexpr int kImages = 32;
constexpr int kRounds = 5;

double MegabytesPerSecond(uint64_t microseconds) {
  double bytes = static_cast<double>(kPixels) * sizeof(unsigned short) * kImages;
  return bytes / (1024.0 * 1024.0) / (static_cast<double>(microseconds) / 1e6);
}

uint64_t WriteThroughViews(const std::string& path, const std::vector<unsigned short>& image) {
  std::remove(path.c_str());  // a fresh file, as for a new spool
  uint64_t start = MonotonicMicroseconds();
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, kPixels * kImages * 2);
  if (!map.Open()) return 0;
  for (int i = 0; i < kImages; ++i) {
    auto* view = new TKelvoFileMapView<unsigned short>(&map, kPixels * i, kPixels,
                                                      TKelvoFileMapView<unsigned short>::eReadWrite, false);
    if (!view->Open()) return 0;
    std::copy(image.begin(), image.end(), view->GetWritePointer());
    view->Flush();
    view->Close();
    delete view;
  }
  map.Close();
  return MonotonicMicroseconds() - start;
}

uint64_t WriteThroughFwrite(const std::string& path, const std::vector<unsigned short>& image) {
  uint64_t start = MonotonicMicroseconds();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  for (int i = 0; i < kImages; ++i) std::fwrite(image.data(), sizeof(unsigned short), image.size(), file);
  std::fclose(file);
  return MonotonicMicroseconds() - start;
}

}  // namespace

int main() {
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  std::string base = std::string(dir != nullptr ? dir : "/tmp") + "/kelvo_bench_filemap_" + std::to_string(getpid());
  std::string oursPath = base + ".view.raw";
  std::string referencePath = base + ".fwrite.raw";
  std::vector<unsigned short> image(kPixels);
  for (long long i = 0; i < kPixels; ++i) image[i] = static_cast<unsigned short>(i * 7);

  // The best round of each path is compared.
  uint64_t ours = UINT64_MAX, reference = UINT64_MAX;
  for (int round = 0; round < kRounds; ++round) {
    uint64_t o = WriteThroughViews(oursPath, image);
    uint64_t r = WriteThroughFwrite(referencePath, image);
    if (o == 0 || r == 0) {
      std::fprintf(stderr, "bench_filemap_write: cannot write in %s\n", base.c_str());
      return 1;
    }
    ours = std::min(ours, o);
    reference = std::min(reference, r);
  }
  std::remove(oursPath.c_str());
  std::remove(referencePath.c_str());
  double oursRate = MegabytesPerSecond(ours);
  double referenceRate = MegabytesPerSecond(reference);
  std::printf("filemap_write_4MiB_MBps: ours %.1f, reference %.1f, ratio %.2f\n", oursRate, referenceRate,
              oursRate / referenceRate);
  return 0;
}
