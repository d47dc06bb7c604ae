// Reading frames through the reader library (MB/s) against the physical
// references in the same run, ours and the reference taking turns: fread of
// the same bytes from the same file, frame by frame for the header-only
// sequential reads, and memcpy of the same floats for a file held in memory.
// The seeks of the header-only sequential reads are counted too; a count has
// no physical reference.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "KmfReaderFixtures.h"
#include "TKMFIOManager.h"
#include "ktkmfio.h"

namespace {

constexpr int kSide = 1024;
constexpr std::uint32_t kFrames = 64;
constexpr int kRounds = 5;

}  // namespace

int main() {
  const std::string path = KelvoBench::WorkPath("ktkmf_read.kmf");
  const std::string bytes = KmfReaderFixtures::SeriesFile(kSide, kSide, kFrames);
  KelvoBench::Require(KmfReaderFixtures::WriteBytes(path, bytes), "cannot write " + path);

  const std::size_t pixels = std::size_t{kSide} * kSide;
  const std::size_t total = pixels * kFrames;
  const double megabytes = static_cast<double>(total * 4) / 1e6;
  std::vector<float> buffer(total);

  // All frames from disk against fread of the same bytes from the same file
  // (both from the page cache after the first round).
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  KelvoBench::Require(KTKMF_ReadFromFile(path.c_str()) == KTKMF_SUCCESS, "KTKMF_ReadFromFile");
  long long start = 0;
  KTKMF_GetDataStartBytePosition(KTKMF_Signal, &start);
  const auto freadFrames = [&](std::size_t framesPerRead) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    KelvoBench::Require(f != nullptr && std::fseek(f, static_cast<long>(start), SEEK_SET) == 0, "fseek");
    for (std::size_t at = 0; at < total; at += framesPerRead * pixels)
      KelvoBench::Require(std::fread(buffer.data() + at, 4, framesPerRead * pixels, f) == framesPerRead * pixels,
                          "fread");
    std::fclose(f);
  };
  auto times = KelvoBench::Alternate(
      kRounds,
      [&] {
        KelvoBench::Require(
            KTKMF_GetAllFrames(KTKMF_Signal, buffer.data(), static_cast<unsigned int>(total)) == KTKMF_SUCCESS,
            "KTKMF_GetAllFrames");
      },
      [&] { freadFrames(kFrames); });
  KelvoBench::ReportThroughputOf("ktkmf_get_all_frames_disk", megabytes, times.first.Best(), times.second.Best(),
                                 "MB/s");

  // Header-only sequential frames, one call per frame, against fread of one
  // frame after the other; the reader seeks once for the whole run.
  std::uint64_t seeks = 0;
  times = KelvoBench::Alternate(
      kRounds,
      [&] {
        const std::uint64_t before = kmfManager->GetLoader()->GetSeekCount();
        for (std::uint32_t f = 0; f < kFrames; ++f)
          KelvoBench::Require(KTKMF_GetFrame(KTKMF_Signal, f, buffer.data() + f * pixels,
                                             static_cast<unsigned int>(pixels)) == KTKMF_SUCCESS,
                              "KTKMF_GetFrame");
        seeks = kmfManager->GetLoader()->GetSeekCount() - before;
      },
      [&] { freadFrames(1); });
  KelvoBench::ReportThroughputOf("ktkmf_header_only_sequential_frames", megabytes, times.first.Best(),
                                 times.second.Best(), "MB/s");
  KelvoBench::ReportAlone("ktkmf_header_only_sequential_seeks", static_cast<double>(seeks), "seeks");

  // Read-all byte array: every frame from memory against memcpy of it.
  KTKMF_SetFileAccessMode(KTKMF_ReadAll);
  KelvoBench::Require(KTKMF_ReadFromByteArray(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<unsigned int>(bytes.size())) == KTKMF_SUCCESS,
                      "KTKMF_ReadFromByteArray");
  std::vector<float> frame(pixels);
  times = KelvoBench::Alternate(
      kRounds,
      [&] {
        for (std::uint32_t f = 0; f < kFrames; ++f)
          KelvoBench::Require(
              KTKMF_GetFrame(KTKMF_Signal, f, frame.data(), static_cast<unsigned int>(pixels)) == KTKMF_SUCCESS,
              "KTKMF_GetFrame");
      },
      [&] {
        for (std::uint32_t f = 0; f < kFrames; ++f)
          std::memcpy(frame.data(), bytes.data() + start + f * pixels * sizeof(float), pixels * sizeof(float));
      });
  KelvoBench::ReportThroughputOf("ktkmf_get_frame_bytes_read_all", megabytes, times.first.Best(),
                                 times.second.Best(), "MB/s");

  KTKMF_CloseFile();
  std::remove(path.c_str());
  return 0;
}
