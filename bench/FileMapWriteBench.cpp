// The file-map write path of the raw save and the single-file spool (per
// image: construct a view, map, copy, flush synchronously with msync,
// unmap), for 4 MiB images, against fwrite with fflush and fsync per image:
// both bring every image to the disk before the next. The 32 images are
// distinct, and the two take turns in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "KelvoFileMap.h"
#include "KelvoFileMapView.h"

using namespace KelvoUtility;

namespace {

constexpr long long kPixels = 2048 * 1024;  // 4 MiB of 16-bit pixels
constexpr int kImages = 32;
constexpr int kRounds = 5;

void WriteThroughViews(const std::string& path, const std::vector<std::vector<unsigned short>>& images) {
  std::remove(path.c_str());  // a fresh file, as for a new spool
  TKelvoFileMap map(path.c_str(), TKelvoFileMap::eReadWrite, kPixels * kImages * 2);
  KelvoBench::Require(map.Open(), "file map of " + path);
  for (int i = 0; i < kImages; ++i) {
    auto* view = new TKelvoFileMapView<unsigned short>(&map, kPixels * i, kPixels,
                                                      TKelvoFileMapView<unsigned short>::eReadWrite, false);
    KelvoBench::Require(view->Open(), "file map view");
    const auto& image = images[static_cast<std::size_t>(i)];
    std::copy(image.begin(), image.end(), view->GetWritePointer());
    KelvoBench::Require(view->Flush(), "file map flush");
    view->Close();
    delete view;
  }
  map.Close();
}

void WriteThroughFwriteAndFsync(const std::string& path, const std::vector<std::vector<unsigned short>>& images) {
  std::remove(path.c_str());
  FILE* file = std::fopen(path.c_str(), "wb");
  KelvoBench::Require(file != nullptr, "cannot open " + path);
  for (const auto& image : images) {
    KelvoBench::Require(std::fwrite(image.data(), sizeof(unsigned short), image.size(), file) == image.size(),
                        "fwrite");
    KelvoBench::Require(std::fflush(file) == 0 && fsync(fileno(file)) == 0, "fsync");
  }
  KelvoBench::Require(std::fclose(file) == 0, "fclose");
}

}  // namespace

int main() {
  const std::string oursPath = KelvoBench::WorkPath("filemap_view.raw");
  const std::string referencePath = KelvoBench::WorkPath("filemap_fwrite.raw");
  std::vector<std::vector<unsigned short>> images(kImages, std::vector<unsigned short>(kPixels));
  for (int n = 0; n < kImages; ++n)
    for (long long i = 0; i < kPixels; ++i)
      images[static_cast<std::size_t>(n)][static_cast<std::size_t>(i)] = static_cast<unsigned short>(i * 7 + n);

  const auto times = KelvoBench::Alternate(kRounds, [&] { WriteThroughViews(oursPath, images); },
                                           [&] { WriteThroughFwriteAndFsync(referencePath, images); });
  std::remove(oursPath.c_str());
  std::remove(referencePath.c_str());
  const double megabytes = static_cast<double>(kPixels) * sizeof(unsigned short) * kImages / 1e6;
  KelvoBench::ReportThroughputOf("filemap_write_4MiB_synced_vs_fwrite_fsync", megabytes, times.first.Best(),
                                 times.second.Best(), "MB/s");
  return 0;
}
