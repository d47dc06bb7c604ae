// The format spoolers writing a series of 1024 x 1024 images, image by image
// as the writer thread would, against fwrite of the bytes each writes (float
// frames for the multi-channel file, 16-bit pixels for TIFF and FITS), and
// the FITS spooler also against a bare cfitsio write of the same series.
// Every variant writes the same distinct images, and they take turns in the
// same run; a failed write stops the benchmark.
#include <fitsio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FitsSpooler.h"
#include "KelvoBench.h"
#include "SpoolerControl.h"

namespace {

// Drives three spooler controls through one shared routine that starts a control, feeds it the
// images in order and finalises it. Each variant builds its own control, so construction and
// destruction fall inside the timed span along with the writing. The images are prepared in three
// pixel types before timing begins, and the best time of each variant over the rounds goes into
// the reports.
constexpr int kSide = 1024;
constexpr unsigned int kImages = 40;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kRounds = 5;

// Describes a series of kImages full-frame images with a single unbinned sub-image. The Create
// calls must come before the writes to element 0 of the matching arrays.
TKelvoSpoolKeys Keys() {
  TKelvoSpoolKeys keys;
  keys.mImageRect->Set(1, kSide, kSide, 1);
  keys.CreateSubRects(1);
  keys.CreateNHBin(1);
  keys.CreateNVBin(1);
  keys.mNumberSubImages = 1;
  keys.mSubRects[0].Set(1, kSide, kSide, 1);
  keys.mNHBin[0] = 1;
  keys.mNVBin[0] = 1;
  keys.mNumberImages = kImages;
  keys.mAcquisitionMode = 3;
  keys.mReadMode = 4;
  return keys;
}

template <typename T>
void WritePlain(const std::string& path, const std::vector<std::vector<T>>& images) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  KelvoBench::Require(f != nullptr, "cannot open " + path);
  for (const auto& image : images)
    KelvoBench::Require(std::fwrite(image.data(), sizeof(T), image.size(), f) == image.size(), "fwrite");
  // fwrite may leave data in the stream's buffer, so a write error can first show up at the close.
  KelvoBench::Require(std::fclose(f) == 0, "fclose");
}

// The two checks use opposite conventions: Initialize reports success as 0, while Spool reports it
// as a true value. The spooler is obtained from the control only after a successful start, and it
// is not deleted here.
template <typename T>
void Spool(TSpoolerControl<T>& control, std::vector<std::vector<T>>& images) {
  KelvoBench::Require(control.Initialize() == 0, "control start");
  TLegacySpooler<T>* spooler = control.GetSpooler();
  for (unsigned int n = 0; n < kImages; ++n)
    KelvoBench::Require(spooler->Spool(n, images[n].data(), static_cast<unsigned int>(kPixels)), "spool");
  spooler->Finalise();
}

}  // namespace

int main() {
  const std::string stem = KelvoBench::WorkPath("formatspool");
  const std::string plain = KelvoBench::WorkPath("formatspool.raw");
  const std::string bare = KelvoBench::WorkPath("formatspool_bare.fits");
  std::vector<std::vector<std::uint16_t>> images16(kImages, std::vector<std::uint16_t>(kPixels));
  std::vector<std::vector<unsigned int>> images32(kImages, std::vector<unsigned int>(kPixels));
  std::vector<std::vector<float>> floats(kImages, std::vector<float>(kPixels));
  for (unsigned int n = 0; n < kImages; ++n)
    for (std::size_t i = 0; i < kPixels; ++i) {
      // With a 64-bit size_t the shifted product can exceed 16 bits, so the three arrays do not
      // hold equal values. For i + n = 2 the value is 81006, which the 16-bit image stores as
      // 81006 - 65536 = 15470. A float has 24 bits of precision, so larger values are rounded
      // there.
      const unsigned int value = static_cast<unsigned int>((i + n) * 2654435761u >> 16);
      images16[n][i] = static_cast<std::uint16_t>(value);
      images32[n][i] = value;
      floats[n][i] = static_cast<float>(value);
    }
  // Sizes count pixel data only: 83.88608 MB for the 16-bit series and 167.77216 MB for the 32-bit
  // one.
  const double megabytes16 = static_cast<double>(kPixels * 2 * kImages) / 1e6;
  const double megabytes32 = static_cast<double>(kPixels * 4 * kImages) / 1e6;

  // Takes unsigned int images, while its reference writes floats. Both are 4 bytes per pixel, so
  // the byte counts agree.
  const auto kmf = [&] {
    TKmfSpoolerControl<unsigned int> control(stem.c_str(), kPixels, Keys(), 4096);
    Spool(control, images32);
  };
  const auto tiff = [&] {
    TTiffSpoolerControl<unsigned short> control(stem.c_str(), kPixels, Keys(), 2048, true);
    Spool(control, images16);
  };
  const auto fitsSpool = [&] {
    // Like the bare write below, this starts each round without the previous file, and the removal
    // counts towards the measured time.
    std::remove((stem + ".fits").c_str());
    TFitsSpoolerControl<unsigned short> control(stem.c_str(), 0, kPixels, Keys());
    Spool(control, images16);
  };
  const auto bareFits = [&] {
    std::remove(bare.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[3] = {kSide, kSide, kImages};
    ffdkinit(&f, bare.c_str(), &status);
    // USHORT_IMG stores unsigned pixels as signed 16-bit values with an offset of 32768, a
    // conversion that plain fwrite does not make.
    ffcrim(f, USHORT_IMG, 3, axes, &status);
    for (unsigned int n = 0; n < kImages; ++n)
      ffppr(f, TUSHORT, static_cast<LONGLONG>(n) * static_cast<LONGLONG>(kPixels) + 1, kPixels, images16[n].data(),
            &status);
    ffclos(f, &status);
    KelvoBench::Require(status == 0, "bare cfitsio write, status " + std::to_string(status));
  };

  // Each spooler runs right before a reference it is compared with. The 16-bit fwrite time serves
  // both TIFF and FITS. The two plain writes share one path, which is truncated at each open.
  KelvoBench::Times kmfTimes, tiffTimes, fitsTimes, plain16, plain32, bareTimes;
  for (int round = 0; round < kRounds; ++round) {
    kmfTimes.Add(KelvoBench::Seconds(kmf));
    plain32.Add(KelvoBench::Seconds([&] { WritePlain(plain, floats); }));
    tiffTimes.Add(KelvoBench::Seconds(tiff));
    plain16.Add(KelvoBench::Seconds([&] { WritePlain(plain, images16); }));
    fitsTimes.Add(KelvoBench::Seconds(fitsSpool));
    bareTimes.Add(KelvoBench::Seconds(bareFits));
  }
  KelvoBench::ReportThroughputOf("kmf_spool_40x1024x1024_u32_vs_fwrite", megabytes32, kmfTimes.Best(), plain32.Best(),
                                 "MB/s");
  KelvoBench::ReportThroughputOf("tiff_spool_40x1024x1024_u16_vs_fwrite", megabytes16, tiffTimes.Best(),
                                 plain16.Best(), "MB/s");
  KelvoBench::ReportThroughputOf("fits_spool_40x1024x1024_u16_vs_bare_cfitsio", megabytes16, fitsTimes.Best(),
                                 bareTimes.Best(), "MB/s");
  KelvoBench::ReportThroughputOf("fits_spool_40x1024x1024_u16_vs_fwrite", megabytes16, fitsTimes.Best(),
                                 plain16.Best(), "MB/s");
  // The spoolers were given only the stem, so their output is removed by adding each format's
  // suffix.
  for (const char* suffix : {".kmf", ".tif", ".fits"}) std::remove((stem + suffix).c_str());
  std::remove(plain.c_str());
  std::remove(bare.c_str());
  return 0;
}
