// A staged FITS series of 100 images of 1024 x 1024 unsigned 16-bit pixels,
// image by image through stagedwritenewimage, against plain fwrite of the same
// bytes and against a bare cfitsio write of the same series, in the same run.
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"

namespace {

constexpr int kSide = 1024;
constexpr int kImages = 100;
constexpr size_t kPixels = static_cast<size_t>(kSide) * kSide;
constexpr double kMB = static_cast<double>(kPixels * sizeof(uint16_t) * kImages) / 1e6;

double BestMBs(const std::function<void()>& body) {
  double best = 0.0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, kMB / s);
  }
  return best;
}

void Report(const char* name, double ours, double reference) {
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.3f\n", name, ours, reference, ours / reference);
}

}  // namespace

int main() {
  const char* tmp = std::getenv("KELVO_BENCH_DIR");
  if (tmp == nullptr) tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/kelvo_fits_bench_" + std::to_string(getpid());
  const std::string ours = base + "_staged.fits", plain = base + "_plain.raw", bare = base + "_bare.fits";
  std::vector<uint16_t> image(kPixels);
  for (size_t i = 0; i < kPixels; ++i) image[i] = static_cast<uint16_t>(i * 2654435761u >> 16);

  const double fwriteMBs = BestMBs([&] {
    FILE* f = std::fopen(plain.c_str(), "wb");
    for (int n = 0; n < kImages; ++n) std::fwrite(image.data(), sizeof(uint16_t), kPixels, f);
    std::fclose(f);
  });

  const double bareMBs = BestMBs([&] {
    std::remove(bare.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[3] = {kSide, kSide, kImages};
    ffdkinit(&f, bare.c_str(), &status);
    ffcrim(f, USHORT_IMG, 3, axes, &status);
    for (int n = 0; n < kImages; ++n)
      ffppr(f, TUSHORT, static_cast<LONGLONG>(n) * kPixels + 1, kPixels, image.data(), &status);
    ffclos(f, &status);
    if (status != 0) std::fprintf(stderr, "bare cfitsio write failed: %d\n", status);
  });

  const double stagedMBs = BestMBs([&] {
    FitsStagedHandle* h = stagedgetnextavailablehandle();
    const TKelvoRect rect(1, kSide, kSide, 1);
    sendrect(h, &rect, &rect);
    sendreadmode(h, 4);
    sendacqmode(h, 3);
    sendhorizontalbin(h, 1);
    sendverticalbin(h, 1);
    sendnkin(h, kImages);
    int status = stagedwritestart(h, ours.c_str(), kFitsCodeUShort);
    for (int n = 0; n < kImages && status == 0; ++n) status = stagedwritenewimage(h, image.data(), n);
    if (status == 0) status = stagedwriteend(h);
    stagedwritefree(h);
    if (status != 0) std::fprintf(stderr, "staged write failed: %d\n", status);
  });

  Report("fits_stagedwritenewimage_100x1024x1024_u16_vs_fwrite", stagedMBs, fwriteMBs);
  Report("fits_stagedwritenewimage_100x1024x1024_u16_vs_bare_cfitsio", stagedMBs, bareMBs);
  std::remove(ours.c_str());
  std::remove(plain.c_str());
  std::remove(bare.c_str());
  return 0;
}
