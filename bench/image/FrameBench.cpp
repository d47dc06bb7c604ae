// Prints one line per figure: name: ours X, reference Y, ratio R
// (throughput in MB/s; ratio = ours / reference, higher is better).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "TKelvoImage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 2048;
constexpr std::uint32_t kFrames = 8;
constexpr int kRounds = 11;

template <typename F>
double Seconds(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of several rounds, ours and the reference taking turns so that both
// see the same machine load.
template <typename A, typename B>
void BestOfRounds(A&& ours, B&& reference, double& oursBest, double& referenceBest) {
  oursBest = referenceBest = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    oursBest = std::min(oursBest, Seconds(ours));
    referenceBest = std::min(referenceBest, Seconds(reference));
  }
}

void Report(const char* name, double bytes, double ours, double reference) {
  const double oursRate = bytes / ours / 1e6;
  const double refRate = bytes / reference / 1e6;
  std::printf("%s: ours %.1f MB/s, reference %.1f MB/s, ratio %.2f\n", name, oursRate, refRate, oursRate / refRate);
}

std::string BenchDir() {
  const char* dir = std::getenv("KELVO_BENCH_DIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

int main() {
  const std::string dir = BenchDir();
  const std::string ours = dir + "/image_frames_" + std::to_string(getpid()) + ".kpb";
  const std::string ref = dir + "/image_frames_" + std::to_string(getpid()) + ".raw";

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TKelvoImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kFrames, false, true, DataStore::PixelFloat);
  std::vector<std::vector<float>> frames(kFrames);
  for (std::uint32_t i = 1; i <= kFrames; ++i) {
    frames[i - 1].assign(static_cast<std::size_t>(image.GetDataLength()), 0.0f);
    for (std::size_t k = 0; k < frames[i - 1].size(); ++k) frames[i - 1][k] = static_cast<float>(k % 65536) + i;
    image.SetImageData(frames[i - 1].data(), static_cast<std::uint32_t>(frames[i - 1].size()), i);
  }
  const double frameBytes = static_cast<double>(image.GetDataLength()) * 4.0;
  const double seriesBytes = frameBytes * kFrames;

  // Frame write: the record writer against fwrite of the same frames. Both
  // rewrite files already in the page cache, so the figure is the data path
  // and not the file system's allocation of new pages.
  auto writeOursOnce = [&](std::ios::openmode mode) {
    std::ofstream os(ours, std::ios::binary | mode);
    os << image;
    os.close();
  };
  auto writeRefOnce = [&](const char* mode) {
    std::FILE* f = std::fopen(ref.c_str(), mode);
    for (const auto& frame : frames) std::fwrite(frame.data(), 4, frame.size(), f);
    std::fclose(f);
  };
  writeOursOnce(std::ios::trunc);
  writeRefOnce("wb");
  double writeOurs = 0, writeRef = 0;
  BestOfRounds([&] { writeOursOnce(std::ios::in); }, [&] { writeRefOnce("r+b"); }, writeOurs, writeRef);
  Report("image_frame_write", seriesBytes, writeOurs, writeRef);

  // Record read: the record reader, which allocates its frames, against
  // fread into freshly allocated frames.
  double readOurs = 0, readRef = 0;
  BestOfRounds(
      [&] {
        std::ifstream is(ours, std::ios::binary);
        TKelvoImage back;
        is >> back;
        if (!is) std::abort();
      },
      [&] {
        std::FILE* f = std::fopen(ref.c_str(), "rb");
        std::vector<std::unique_ptr<float[]>> back;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
          back.emplace_back(new float[static_cast<std::size_t>(image.GetDataLength())]);
          if (std::fread(back.back().get(), 4, static_cast<std::size_t>(image.GetDataLength()), f) == 0)
            std::abort();
        }
        std::fclose(f);
      },
      readOurs, readRef);
  Report("image_record_read", seriesBytes, readOurs, readRef);

  // Float copy of a 16-bit frame against memcpy of the output bytes.
  auto u16 = DataStore::CreateDataStore(DataStore::PixelUnsignedShort, std::size_t{kSide} * kSide);
  for (std::size_t k = 0; k < u16->GetCount(); ++k) u16->SetAsInt(k, static_cast<int>(k * 7));
  volatile float sink = 0;
  std::vector<float> source(u16->GetCount(), 1.0f);
  double cloneOurs = 0, cloneRef = 0;
  BestOfRounds(
      [&] {
        for (int r = 0; r < 8; ++r) {
          auto f = DataStore::CloneToFloat(*u16);
          sink = sink + f->Get()[r];
        }
      },
      [&] {
        for (int r = 0; r < 8; ++r) {
          std::unique_ptr<float[]> out(new float[source.size()]);
          std::memcpy(out.get(), source.data(), source.size() * 4);
          sink = sink + out[r];
        }
      },
      cloneOurs, cloneRef);
  Report("image_clone_to_float", frameBytes * 8, cloneOurs, cloneRef);

  std::remove(ours.c_str());
  std::remove(ref.c_str());
  return 0;
}
