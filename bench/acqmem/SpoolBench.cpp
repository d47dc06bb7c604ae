// The built-in spool layouts and the spool compressor, each against the
// plain way of moving the same bytes, measured in the same run:
//
// - Multi-file spool: sustained MB/s of 4 MiB 16-bit images through the
//   multi-file layout (one positioned write per image, the index line per
//   image) against fwrite of the same bytes into one file on the same
//   filesystem. One line for tmpfs (/dev/shm) and one for the benchmark's
//   scratch folder (KELVO_BENCH_DIR, normally a disk). Goal: 0.8x fwrite.
// - Single-file spool: images per second, each image its own file flushed
//   synchronously, against open + write + fsync + close per file; and the
//   same images as MB/s against plain fwrite of one file, for the record.
// - Index: the cost per image of the Header.dat lines and their flushes,
//   against fprintf + fflush of one line of the same length.
// - Compressor: coding and decoding MB/s of camera-like 16-bit images
//   (Poisson noise on a baseline), every eighth image coded on its own as the
//   spool does, against memcpy of the same images; both cycle through images
//   beyond the last-level cache. The compression ratio has no physical
//   reference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ImageCompressorDiff.h"
#include "KelvoBench.h"
#include "MultiSpooler.h"
#include "SingleSpooler.h"
#include "SpoolHeader.h"

namespace {

using Pixel = unsigned short;
using Images = std::vector<std::vector<Pixel>>;

// Poisson noise (mean 200) on a baseline of 300, drawn from a table so that
// making the images takes less time than measuring them.
Images CameraLikeImages(std::size_t count, std::size_t pixels) {
  std::mt19937 random(42);
  std::poisson_distribution<int> noise(200.0);
  std::vector<Pixel> table(1 << 16);
  for (auto& t : table) t = static_cast<Pixel>(300 + noise(random));
  Images images(count, std::vector<Pixel>(pixels));
  uint32_t state = 12345;
  for (auto& image : images)
    for (auto& p : image) {
      state = state * 1664525u + 1013904223u;
      p = table[state >> 16];
    }
  return images;
}

std::string Folder(const std::string& base, const std::string& name) {
  const std::string dir = base + "/kelvo_spool_bench_" + std::to_string(getpid()) + "_" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void FwriteAll(const std::string& path, const Images& images) {
  FILE* file = std::fopen(path.c_str(), "wb");
  KelvoBench::Require(file != nullptr, "cannot open " + path);
  for (const auto& image : images)
    KelvoBench::Require(std::fwrite(image.data(), sizeof(Pixel), image.size(), file) == image.size(), "fwrite");
  KelvoBench::Require(std::fclose(file) == 0, "fclose");
}

void MultiFile(const std::string& base, const std::string& label, const Images& images) {
  const std::string dir = Folder(base, "multi");
  const std::string stem = dir + "/spool";
  const std::string reference = dir + "/fwrite.raw";
  // A run takes a tenth of a second or so; on a shared machine three of them
  // give a median that one stalled run can move. Each run writes new files:
  // those of the run before are removed outside the timing, since truncating
  // them inside it cost as much as the writing, unevenly (see the EDF
  // benchmark).
  std::pair<KelvoBench::Times, KelvoBench::Times> times;
  for (int round = 0; round < 7; ++round) {
    std::filesystem::remove_all(stem);
    times.first.Add(KelvoBench::Seconds([&] {
      TMultiSpooler<Pixel> spooler(stem.c_str(), 31457280, 10, images.size());
      for (unsigned int i = 0; i < images.size(); ++i)
        KelvoBench::Require(spooler.Spool(i, const_cast<Pixel*>(images[i].data()),
                                          static_cast<unsigned int>(images[i].size())),
                            "multi-file spool");
    }));
    std::remove(reference.c_str());
    times.second.Add(KelvoBench::Seconds([&] { FwriteAll(reference, images); }));
  }
  const double megabytes = static_cast<double>(images.size() * images[0].size() * sizeof(Pixel)) / 1e6;
  KelvoBench::ReportThroughputOf("multispool_sustained_vs_fwrite_" + label, megabytes, times.first.Median(),
                                 times.second.Median(), "MB/s");
  std::filesystem::remove_all(dir);
}

void WriteFsyncEach(const std::string& stem, const Images& images) {
  for (unsigned int i = 0; i < images.size(); ++i) {
    const std::string path = stem + std::to_string(i) + ".raw";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    KelvoBench::Require(fd >= 0, "open " + path);
    const std::size_t bytes = images[i].size() * sizeof(Pixel);
    KelvoBench::Require(::write(fd, images[i].data(), bytes) == static_cast<ssize_t>(bytes), "write");
    KelvoBench::Require(::fsync(fd) == 0 && ::close(fd) == 0, "fsync");
  }
}

void SingleFile(const std::string& base, const std::string& label, const Images& images) {
  const std::string dir = Folder(base, "single");
  // Every run writes new files into an emptied folder, ours and the
  // reference alike: the files of the run before are removed outside the
  // timing (rewriting them in place would spare one side the allocation).
  auto timedInFreshFolder = [&](const std::string& folder, auto&& work) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return KelvoBench::Seconds(work);
  };
  auto spool = [&] {
    const std::string stem = dir + "/spool/run";
    TSingleSpooler<Pixel, Pixel> spooler(stem.c_str());
    for (unsigned int i = 0; i < images.size(); ++i)
      KelvoBench::Require(
          spooler.Spool(i, const_cast<Pixel*>(images[i].data()), static_cast<unsigned int>(images[i].size())),
          "single-file spool");
  };
  std::pair<KelvoBench::Times, KelvoBench::Times> each, plain;
  for (int round = 0; round < 3; ++round) {
    each.first.Add(timedInFreshFolder(dir + "/spool", spool));
    each.second.Add(timedInFreshFolder(dir + "/plain", [&] { WriteFsyncEach(dir + "/plain/", images); }));
    plain.first.Add(timedInFreshFolder(dir + "/spool", spool));
    plain.second.Add(timedInFreshFolder(dir + "/plain", [&] { FwriteAll(dir + "/plain/fwrite.raw", images); }));
  }
  const double count = static_cast<double>(images.size());
  KelvoBench::ReportThroughputOf("singlespool_images_vs_write_fsync_" + label, count, each.first.Median(),
                                 each.second.Median(), "images/s");
  const double megabytes = static_cast<double>(images.size() * images[0].size() * sizeof(Pixel)) / 1e6;
  KelvoBench::ReportThroughputOf("singlespool_vs_fwrite_" + label, megabytes, plain.first.Median(),
                                 plain.second.Median(), "MB/s");
  std::filesystem::remove_all(dir);
}

void IndexFlushes(const std::string& base) {
  const std::string dir = Folder(base, "index");
  constexpr unsigned int kEntries = 20000;
  const auto times = KelvoBench::Alternate(
      3,
      [&] {
        TSpoolHeader index(dir.c_str(), 31457280);
        for (unsigned int i = 0; i < kEntries; ++i) KelvoBench::Require(index.HeaderWrite(i, 4096), "index");
        index.HeaderReset();
      },
      [&] {
        FILE* file = std::fopen((dir + "/plain.dat").c_str(), "w");
        KelvoBench::Require(file != nullptr, "open plain index");
        // The same bytes per image: two lines, one flush.
        for (unsigned int i = 0; i < kEntries; ++i) {
          std::fprintf(file, "Index = %16u   Offset = %20llu\nIndex = %16u   Offset = %20llu $$$\n", i,
                       4096ull * i, i, 4096ull * (i + 1));
          std::fflush(file);
        }
        std::fclose(file);
      });
  KelvoBench::ReportLatency("spool_index_latency_per_image", times.first.Median() / kEntries,
                            times.second.Median() / kEntries);
  std::filesystem::remove_all(dir);
}

void Compressor() {
  constexpr unsigned int kPixels = 512 * 1024;
  // Beyond the cache, but no more than 128 MiB of images.
  const std::size_t count = std::min<std::size_t>(KelvoBench::FramesBeyondCache(kPixels * sizeof(Pixel), 16), 128);
  const Images images = CameraLikeImages(count, kPixels);
  TImageCompressorDiff<Pixel> coder(kPixels);
  const unsigned int bound = coder.GetMaximumCompressedSize();
  std::vector<std::vector<unsigned char>> records(count, std::vector<unsigned char>(bound));
  std::vector<unsigned int> sizes(count);
  std::vector<Pixel> copy(kPixels);
  auto reference = [&](std::size_t i) { return i % 8 == 0 ? nullptr : images[i - 1].data(); };

  const auto coding = KelvoBench::Alternate(
      3,
      [&] {
        for (std::size_t i = 0; i < count; ++i)
          sizes[i] = coder.Compress(images[i].data(), kPixels, records[i].data(), bound, reference(i));
      },
      [&] {
        for (std::size_t i = 0; i < count; ++i)
          std::memcpy(records[i].data(), images[i].data(), kPixels * sizeof(Pixel));
      });
  // The memcpy above overwrote the records: code them once more.
  double coded = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sizes[i] = coder.Compress(images[i].data(), kPixels, records[i].data(), bound, reference(i));
    KelvoBench::Require(sizes[i] > 0, "compress");
    coded += sizes[i];
  }
  const auto decoding = KelvoBench::Alternate(
      3,
      [&] {
        for (std::size_t i = 0; i < count; ++i)
          KelvoBench::Require(coder.Decompress(copy.data(), kPixels, records[i].data(), sizes[i], reference(i)),
                              "decompress");
      },
      [&] {
        for (std::size_t i = 0; i < count; ++i) std::memcpy(copy.data(), images[i].data(), kPixels * sizeof(Pixel));
      });
  const double megabytes = static_cast<double>(count) * kPixels * sizeof(Pixel) / 1e6;
  KelvoBench::ReportThroughputOf("spool_compress_16bit_vs_memcpy", megabytes, coding.first.Best(),
                                 coding.second.Best(), "MB/s");
  KelvoBench::ReportThroughputOf("spool_decompress_16bit_vs_memcpy", megabytes, decoding.first.Best(),
                                 decoding.second.Best(), "MB/s");
  KelvoBench::ReportAlone("spool_compression_ratio_poisson_on_baseline",
                          static_cast<double>(count) * kPixels * sizeof(Pixel) / coded, "x");
}

}  // namespace

int main() {
  // 4 MiB images, 64 of them: 256 MiB per run, more than eight data files,
  // long enough for a run to outlast the stalls of a shared machine.
  const Images images = CameraLikeImages(64, 2048 * 1024);
  const std::vector<KelvoBench::Place> places = KelvoBench::WritePlaces();
  for (const KelvoBench::Place& place : places) {
    MultiFile(place.path, place.label, images);
    SingleFile(place.path, place.label, Images(images.begin(), images.begin() + 8));
  }
  IndexFlushes(places.back().path);
  Compressor();
  return 0;
}
