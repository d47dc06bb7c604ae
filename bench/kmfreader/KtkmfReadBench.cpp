// Prints one line per figure: name: ours X, reference Y, ratio R
// (throughput in MB/s with ratio = ours / reference, higher is better; the
// seek line counts seeks, ratio = reference / ours).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "KmfReaderFixtures.h"
#include "TKMFIOManager.h"
#include "ktkmfio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 1024;
constexpr std::uint32_t kFrames = 64;
constexpr int kRounds = 5;

template <typename F>
double BestSeconds(F&& run) {
  double best = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Print(const char* name, double ours, double reference) {
  std::printf("%s: ours %.1f, reference %.1f, ratio %.2f\n", name, ours, reference, ours / reference);
}

}  // namespace

int main() {
  const char* env = std::getenv("KELVO_BENCH_DIR");
  const std::string dir = env && *env ? env : "/tmp";
  const std::string path = dir + "/ktkmf_read_" + std::to_string(getpid()) + ".kmf";
  const std::string bytes = KmfReaderFixtures::SeriesFile(kSide, kSide, kFrames);
  if (!KmfReaderFixtures::WriteBytes(path, bytes)) return 1;

  const std::size_t pixels = std::size_t{kSide} * kSide;
  const std::size_t total = pixels * kFrames;
  const double megabytes = static_cast<double>(total * 4) / 1e6;
  std::vector<float> buffer(total);

  // All frames from disk against fread of the same bytes from the same file
  // (both from the page cache after the first round).
  KTKMF_SetFileAccessMode(KTKMF_ReadHeaderOnly);
  if (KTKMF_ReadFromFile(path.c_str()) != KTKMF_SUCCESS) return 1;
  long long start = 0;
  KTKMF_GetDataStartBytePosition(KTKMF_Signal, &start);
  const double ours = BestSeconds([&] {
    if (KTKMF_GetAllFrames(KTKMF_Signal, buffer.data(), static_cast<unsigned int>(total)) != KTKMF_SUCCESS)
      std::abort();
  });
  const double reference = BestSeconds([&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fseek(f, static_cast<long>(start), SEEK_SET) != 0) std::abort();
    if (std::fread(buffer.data(), 4, total, f) != total) std::abort();
    std::fclose(f);
  });
  Print("ktkmf_get_all_frames_disk_MBps", megabytes / ours, megabytes / reference);

  // Header-only sequential frames: one seek for the whole run.
  const std::uint64_t before = kmfManager->GetLoader()->GetSeekCount();
  for (std::uint32_t f = 0; f < kFrames; ++f)
    if (KTKMF_GetFrame(KTKMF_Signal, f, buffer.data(), static_cast<unsigned int>(pixels)) != KTKMF_SUCCESS)
      std::abort();
  const double seeks = static_cast<double>(kmfManager->GetLoader()->GetSeekCount() - before);
  std::printf("ktkmf_header_only_sequential_seeks: ours %.0f, reference 1, ratio %.2f\n", seeks, 1.0 / seeks);

  // Read-all byte array: every frame from memory against memcpy of it.
  KTKMF_SetFileAccessMode(KTKMF_ReadAll);
  if (KTKMF_ReadFromByteArray(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned int>(bytes.size())) != KTKMF_SUCCESS)
    return 1;
  std::vector<float> frame(pixels);
  const double fromMemory = BestSeconds([&] {
    for (std::uint32_t f = 0; f < kFrames; ++f)
      if (KTKMF_GetFrame(KTKMF_Signal, f, frame.data(), static_cast<unsigned int>(pixels)) != KTKMF_SUCCESS)
        std::abort();
  });
  const double copied = BestSeconds([&] {
    for (std::uint32_t f = 0; f < kFrames; ++f)
      std::memcpy(frame.data(), bytes.data() + start + f * pixels * sizeof(float), pixels * sizeof(float));
  });
  Print("ktkmf_get_frame_bytes_read_all_MBps", megabytes / fromMemory, megabytes / copied);

  KTKMF_CloseFile();
  std::remove(path.c_str());
  return 0;
}
