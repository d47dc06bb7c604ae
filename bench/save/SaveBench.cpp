// The save writers on 100 distinct 1024 x 1024 frames (beyond the last-level
// cache) against the physical references in the same run: the KMF file and
// the bitmaps against fwrite of the same bytes, the raw file (flushed image
// by image) against fwrite with fsync per image and, reported too, against
// plain fwrite; the float conversion of data types 1 and 2 against memcpy
// of the output bytes; the EDF and 16-bit TIFF saves against fwrite of
// their pixels' bytes, the FITS save against a bare cfitsio write of the
// same images and against fwrite.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FloatConversion.h"
#include "KelvoBench.h"
#include "SaveFormatWriters.h"
#include "SaveSources.h"
#include "SaveWriters.h"
#include "TExportTIFF.h"
#include "fitsio.h"
#include "TNimboImage.h"

namespace {

constexpr int kSide = 1024;
constexpr uint32_t kPixels = kSide * kSide;
constexpr int kFrames = 100;
constexpr int kRounds = 3;

class TBenchSources final : public TSaveSources {
 public:
  explicit TBenchSources(const std::vector<int32_t>& counts) : mCounts(counts) {}
  unsigned int Temperature(float*) override { return STATUS_TEMP_OFF; }
  unsigned int MetaDataInfo(SYSTEMTIME*, float*, unsigned int) override { return STATUS_UNAVAILABLE; }
  unsigned int RelativeImageTimes(unsigned int, unsigned int, unsigned long long*, unsigned int) override {
    return STATUS_UNAVAILABLE;
  }
  unsigned int RawMetaData(unsigned int*, unsigned long long*, unsigned int) override { return STATUS_UNAVAILABLE; }
  unsigned int PreAmpGain(int, float*) override { return STATUS_SUCCESS; }
  unsigned int Sensitivity(int, int, int, int, float*) override { return STATUS_SUCCESS; }
  unsigned int AcquiredData(int32_t* array, uint32_t size) override {
    std::memcpy(array, mCounts.data(), std::size_t{size} * 4);
    return STATUS_SUCCESS;
  }
  unsigned int Images(int32_t first, int32_t, int32_t* array, uint32_t size, int32_t* validFirst,
                      int32_t* validLast) override {
    std::memcpy(array, mCounts.data() + std::size_t(first - 1) * kPixels, std::size_t{size} * 4);
    *validFirst = *validLast = first;
    return STATUS_SUCCESS;
  }
  unsigned int AcquiredImages(uint32_t first, uint32_t last, int32_t* array, uint32_t) override {
    std::memcpy(array, mCounts.data() + std::size_t(first - 1) * kPixels, std::size_t(last - first + 1) * kPixels * 4);
    return STATUS_SUCCESS;
  }
  unsigned int IRIGData(unsigned char*, unsigned int) override { return STATUS_UNAVAILABLE; }

 private:
  const std::vector<int32_t>& mCounts;
};

// fwrite of each frame's bytes from a set beyond the cache, optionally with
// fsync after each.
void WriteReference(const std::string& path, const std::vector<int32_t>& counts, std::size_t frameBytes,
                    bool syncEach) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  KelvoBench::Require(f != nullptr, "cannot open " + path);
  const char* bytes = reinterpret_cast<const char*>(counts.data());
  for (int i = 0; i < kFrames; ++i) {
    KelvoBench::Require(std::fwrite(bytes + std::size_t(i) * kPixels * 4, 1, frameBytes, f) == frameBytes, "fwrite");
    if (syncEach) {
      KelvoBench::Require(std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0, "fsync");
    }
  }
  KelvoBench::Require(std::fclose(f) == 0, "fclose");
}

}  // namespace

int main(int argc, char** argv) {
  // Parts of figure names given on the command line pick which figures are
  // measured; none measures them all.
  const auto wanted = [&](const char* figure) {
    for (int i = 1; i < argc; ++i)
      if (std::strstr(figure, argv[i]) != nullptr) return true;
    return argc < 2;
  };
  std::vector<int32_t> counts(std::size_t{kPixels} * kFrames);
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<int32_t>((k * 2654435761u) % 65536);
  TBenchSources sources(counts);
  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TNimboImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kFrames, false, false, DataStore::PixelFloat);
  const double megabytes = double{kPixels} * 4.0 * kFrames / 1e6;
  const std::string ref = KelvoBench::WorkPath("save_ref.bin");

  const std::string kmf = KelvoBench::WorkPath("save.kmf");
  if (wanted("save_kmf")) {
    auto times = KelvoBench::Alternate(
        kRounds, [&] { KelvoBench::Require(WriteKmfFile(kmf.c_str(), sources, image, 0) == STATUS_SUCCESS, "kmf"); },
        [&] { WriteReference(ref, counts, std::size_t{kPixels} * 4, false); });
    KelvoBench::ReportThroughputOf("save_kmf", megabytes, times.first.Best(), times.second.Best(), "MB/s");
  }

  const std::string bmp = KelvoBench::WorkPath("save.bmp");
  if (wanted("save_bmp")) {
    auto times = KelvoBench::Alternate(
        kRounds,
        [&] {
          KelvoBench::Require(WriteBmpFiles(bmp.c_str(), sources, image, sub, nullptr, 0, 65535) == STATUS_SUCCESS,
                              "bmp");
        },
        [&] { WriteReference(ref, counts, kPixels, false); });
    KelvoBench::ReportThroughputOf("save_bmp", megabytes / 4, times.first.Best(), times.second.Best(), "MB/s");
  }

  const std::string raw = KelvoBench::WorkPath("save.raw");
  const auto saveRaw = [&] {
    KelvoBench::Require(WriteRawFile(raw.c_str(), sources, image, 3) == STATUS_SUCCESS, "raw");
  };
  if (wanted("save_raw_vs_fsync_per_image")) {
    auto times = KelvoBench::Alternate(kRounds, saveRaw,
                                       [&] { WriteReference(ref, counts, std::size_t{kPixels} * 4, true); });
    KelvoBench::ReportThroughputOf("save_raw_vs_fsync_per_image", megabytes, times.first.Best(), times.second.Best(),
                                   "MB/s");
  }
  if (wanted("save_raw_vs_fwrite")) {
    auto times = KelvoBench::Alternate(kRounds, saveRaw,
                                       [&] { WriteReference(ref, counts, std::size_t{kPixels} * 4, false); });
    KelvoBench::ReportThroughputOf("save_raw_vs_fwrite", megabytes, times.first.Best(), times.second.Best(), "MB/s");
  }

  std::vector<float> out(counts.size());
  std::vector<int32_t> background(kPixels, 100);
  for (int type : {1, 2}) {
    if (!wanted(("float_data_type_" + std::to_string(type)).c_str())) continue;
    TFloatConversion conversion;
    conversion.dataType = type;
    conversion.pixels = kPixels;
    conversion.images = kFrames;
    conversion.background = background.data();
    conversion.backgroundCount = kPixels;
    auto times = KelvoBench::Alternate(
        kRounds, [&] { ConvertSignal(conversion, counts.data(), out.data(), counts.size()); },
        [&] { std::memcpy(out.data(), counts.data(), counts.size() * 4); });
    KelvoBench::ReportThroughputOf("float_data_type_" + std::to_string(type), megabytes, times.first.Best(),
                                   times.second.Best(), "MB/s");
  }

  // The FITS, EDF and TIFF saves: each builds its header image (no pixel
  // stores) and its writer reads the sources image by image, converts and
  // writes. TIFF as SaveAsTiff saves, scaled between the extremes of all
  // images.
  const auto headerImage = [&] {
    auto built = std::make_unique<TNimboImage>(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kFrames, false, false,
                                               DataStore::PixelFloat);
    built->SetReadPattern(4);
    built->SetMode(3);
    return built;
  };
  const std::string edf = KelvoBench::WorkPath("save.edf");
  if (wanted("save_edf")) {
    auto edfTimes = KelvoBench::Alternate(
        kRounds,
        [&] { KelvoBench::Require(WriteEdfFile(edf.c_str(), sources, *headerImage(), 0) == STATUS_SUCCESS, "edf"); },
        [&] { WriteReference(ref, counts, std::size_t{kPixels} * 4, false); });
    KelvoBench::ReportThroughputOf("save_edf", megabytes, edfTimes.first.Best(), edfTimes.second.Best(), "MB/s");
  }

  const std::string tif = KelvoBench::WorkPath("save.tif");
  if (wanted("save_tiff16")) {
    TExportTIFF::SetFileSizeLimit(std::uint64_t{1} << 40);  // one file, as fwrite writes
    auto tifTimes = KelvoBench::Alternate(
        kRounds,
        [&] {
          KelvoBench::Require(WriteTiffFile(tif.c_str(), "", sources, *headerImage(), 0, 1, 0) == STATUS_SUCCESS,
                              "tiff");
        },
        [&] { WriteReference(ref, counts, std::size_t{kPixels} * 2, false); });
    TExportTIFF::SetFileSizeLimit(0);
    KelvoBench::ReportThroughputOf("save_tiff16", megabytes / 2, tifTimes.first.Best(), tifTimes.second.Best(),
                                   "MB/s");
  }

  // The bare cfitsio write takes the same images as floats, from memory
  // beyond the cache as the save's source is.
  std::vector<float> floats(counts.begin(), counts.end());
  const std::string fits = KelvoBench::WorkPath("save.fits");
  const std::string bare = KelvoBench::WorkPath("save_bare.fits");
  const auto writeBare = [&] {
    std::remove(bare.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[3] = {kSide, kSide, kFrames};
    ffdkinit(&f, bare.c_str(), &status);
    ffcrim(f, FLOAT_IMG, 3, axes, &status);
    for (uint32_t n = 1; n <= kFrames; ++n)
      ffppr(f, TFLOAT, static_cast<LONGLONG>(n - 1) * kPixels + 1, kPixels, floats.data() + (n - 1) * kPixels, &status);
    ffclos(f, &status);
    KelvoBench::Require(status == 0, "bare cfitsio write, status " + std::to_string(status));
  };
  const auto saveFits = [&] {
    KelvoBench::Require(WriteFitsFile(fits.c_str(), sources, *headerImage(), 4, 0, 4) == STATUS_SUCCESS, "fits");
  };
  if (wanted("save_fits_vs_cfitsio")) {
    auto fitsTimes = KelvoBench::Alternate(kRounds, saveFits, writeBare);
    KelvoBench::ReportThroughputOf("save_fits_vs_cfitsio", megabytes, fitsTimes.first.Best(), fitsTimes.second.Best(),
                                   "MB/s");
  }
  if (wanted("save_fits_vs_fwrite")) {
    auto fitsPlain = KelvoBench::Alternate(kRounds, saveFits,
                                           [&] { WriteReference(ref, counts, std::size_t{kPixels} * 4, false); });
    KelvoBench::ReportThroughputOf("save_fits_vs_fwrite", megabytes, fitsPlain.first.Best(), fitsPlain.second.Best(),
                                   "MB/s");
  }
  for (const std::string& name : {edf, tif, fits, bare}) std::remove(name.c_str());

  std::remove(kmf.c_str());
  std::remove(raw.c_str());
  std::remove(ref.c_str());
  for (int k = 0; k < kFrames; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "save%03d.bmp", k);
    std::remove(KelvoBench::WorkPath(name).c_str());
  }
  return 0;
}
