// A staged FITS series of 100 images of 1024 x 1024 unsigned 16-bit pixels,
// image by image through stagedwritenewimage, against plain fwrite of the
// same bytes and against a bare cfitsio write of the same series. All three
// write the same 100 distinct images and take turns in the same run; a failed
// write stops the benchmark.
#include <fitsio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FitsStagedHandle.h"
#include "KelvoBench.h"

namespace {

// Prepares the whole series in memory first, then defines three writers that share it, each
// producing a complete file from open to close. Each round times the writers one after another,
// and the best time of each is kept. The staged time is reported twice, once against each
// reference.
constexpr int kSide = 1024;
constexpr int kImages = 100;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
// Decimal megabytes of pixel data, headers left out: 1048576 pixels * 2 bytes * 100 images / 1e6 =
// 209.7152.
constexpr double kMegabytes = static_cast<double>(kPixels * sizeof(std::uint16_t) * kImages) / 1e6;
constexpr int kRounds = 3;

}  // namespace

int main() {
  const std::string ours = KelvoBench::WorkPath("staged.fits");
  const std::string plain = KelvoBench::WorkPath("plain.raw");
  const std::string bare = KelvoBench::WorkPath("bare.fits");
  std::vector<std::vector<std::uint16_t>> images(kImages, std::vector<std::uint16_t>(kPixels));
  // The sum i + n makes image n a copy of the sequence moved on by n pixels, so no two images
  // match. For example, pixel 1 of image 0 and pixel 0 of image 1 both get 2654435761 >> 16 =
  // 40503.
  for (int n = 0; n < kImages; ++n)
    for (std::size_t i = 0; i < kPixels; ++i)
      images[static_cast<std::size_t>(n)][i] = static_cast<std::uint16_t>((i + n) * 2654435761u >> 16);

  const auto writePlain = [&] {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    KelvoBench::Require(f != nullptr, "cannot open " + plain);
    for (const auto& image : images)
      KelvoBench::Require(std::fwrite(image.data(), sizeof(std::uint16_t), kPixels, f) == kPixels, "fwrite");
    KelvoBench::Require(std::fclose(f) == 0, "fclose");
  };
  const auto writeBare = [&] {
    // cfitsio refuses to create a file that already exists, so the one left by the previous round
    // has to go first.
    std::remove(bare.c_str());
    fitsfile* f = nullptr;
    // cfitsio calls do nothing once status is positive, so the first error survives to the single
    // check after the close.
    int status = 0;
    long axes[3] = {kSide, kSide, kImages};
    ffdkinit(&f, bare.c_str(), &status);
    ffcrim(f, USHORT_IMG, 3, axes, &status);
    // Pixel positions in the cube count from 1: image 0 starts at 1, image 1 at 1048577.
    for (int n = 0; n < kImages; ++n)
      ffppr(f, TUSHORT, static_cast<LONGLONG>(n) * static_cast<LONGLONG>(kPixels) + 1, kPixels,
            images[static_cast<std::size_t>(n)].data(), &status);
    ffclos(f, &status);
    KelvoBench::Require(status == 0, "bare cfitsio write, status " + std::to_string(status));
  };
  const auto writeStaged = [&] {
    // The geometry, modes, binning and image count are set on the handle before the write starts.
    // The loop stops at the first nonzero status, and the end call runs only if every image was
    // written. The handle is freed in either case, before the status check can stop the run.
    FitsStagedHandle* h = stagedgetnextavailablehandle();
    const TKelvoRect rect(1, kSide, kSide, 1);
    sendrect(h, &rect, &rect);
    sendreadmode(h, 4);
    sendacqmode(h, 3);
    sendhorizontalbin(h, 1);
    sendverticalbin(h, 1);
    sendnkin(h, kImages);
    int status = stagedwritestart(h, ours.c_str(), kFitsCodeUShort);
    for (int n = 0; n < kImages && status == 0; ++n)
      status = stagedwritenewimage(h, images[static_cast<std::size_t>(n)].data(), n);
    if (status == 0) status = stagedwriteend(h);
    stagedwritefree(h);
    KelvoBench::Require(status == 0, "staged write, status " + std::to_string(status));
  };

  KelvoBench::Times staged, plainTimes, bareTimes;
  for (int round = 0; round < kRounds; ++round) {
    staged.Add(KelvoBench::Seconds(writeStaged));
    plainTimes.Add(KelvoBench::Seconds(writePlain));
    bareTimes.Add(KelvoBench::Seconds(writeBare));
  }
  KelvoBench::ReportThroughputOf("fits_stagedwritenewimage_100x1024x1024_u16_vs_fwrite", kMegabytes, staged.Best(),
                                 plainTimes.Best(), "MB/s");
  KelvoBench::ReportThroughputOf("fits_stagedwritenewimage_100x1024x1024_u16_vs_bare_cfitsio", kMegabytes,
                                 staged.Best(), bareTimes.Best(), "MB/s");
  std::remove(ours.c_str());
  std::remove(plain.c_str());
  std::remove(bare.c_str());
  return 0;
}
