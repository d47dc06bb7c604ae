// File save and load of whole frames through the pixel block record against
// bare fwrite/fread of the same frames, and the float copy of 16-bit frames
// against memcpy of the same output bytes (MB/s; ours and the reference
// take turns in the same run).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KelvoBench.h"
#include "TKelvoImage.h"

namespace {

constexpr int kSide = 2048;
constexpr std::uint32_t kFrames = 8;
constexpr int kRounds = 11;

void Report(const char* name, double megabytes, const std::pair<KelvoBench::Times, KelvoBench::Times>& times) {
  KelvoBench::ReportThroughputOf(name, megabytes, times.first.Best(), times.second.Best(), "MB/s");
}

}  // namespace

int main() {
  const std::string ours = KelvoBench::WorkPath("image_frames.kpb");
  const std::string ref = KelvoBench::WorkPath("image_frames.raw");

  const TSubImage sub{1, kSide, kSide, 1, 1, 1};
  TKelvoImage image(TKelvoRect(1, kSide, kSide, 1), 1, &sub, kFrames, false, true, DataStore::PixelFloat);
  std::vector<std::vector<float>> frames(kFrames);
  for (std::uint32_t i = 1; i <= kFrames; ++i) {
    frames[i - 1].assign(static_cast<std::size_t>(image.GetDataLength()), 0.0f);
    for (std::size_t k = 0; k < frames[i - 1].size(); ++k) frames[i - 1][k] = static_cast<float>(k % 65536) + i;
    image.SetImageData(frames[i - 1].data(), static_cast<std::uint32_t>(frames[i - 1].size()), i);
  }
  const double frameBytes = static_cast<double>(image.GetDataLength()) * 4.0;
  const double seriesMegabytes = frameBytes * kFrames / 1e6;

  // Frame write: the record writer against fwrite of the same frames. Both
  // rewrite files already in the page cache, so the figure is the data path
  // and not the file system's allocation of new pages.
  auto writeOursOnce = [&](std::ios::openmode mode) {
    std::ofstream os(ours, std::ios::binary | mode);
    os << image;
    os.close();
    KelvoBench::Require(static_cast<bool>(os), "record write of " + ours);
  };
  auto writeRefOnce = [&](const char* mode) {
    std::FILE* f = std::fopen(ref.c_str(), mode);
    KelvoBench::Require(f != nullptr, "cannot open " + ref);
    for (const auto& frame : frames)
      KelvoBench::Require(std::fwrite(frame.data(), 4, frame.size(), f) == frame.size(), "fwrite");
    KelvoBench::Require(std::fclose(f) == 0, "fclose");
  };
  writeOursOnce(std::ios::trunc);
  writeRefOnce("wb");
  Report("image_frame_write", seriesMegabytes,
         KelvoBench::Alternate(kRounds, [&] { writeOursOnce(std::ios::in); }, [&] { writeRefOnce("r+b"); }));

  // Record read: the record reader, which allocates its frames, against
  // fread into freshly allocated frames.
  Report("image_record_read", seriesMegabytes,
         KelvoBench::Alternate(
             kRounds,
             [&] {
               std::ifstream is(ours, std::ios::binary);
               TKelvoImage back;
               is >> back;
               KelvoBench::Require(static_cast<bool>(is), "record read of " + ours);
             },
             [&] {
               std::FILE* f = std::fopen(ref.c_str(), "rb");
               KelvoBench::Require(f != nullptr, "cannot open " + ref);
               std::vector<std::unique_ptr<float[]>> back;
               const std::size_t length = static_cast<std::size_t>(image.GetDataLength());
               for (std::uint32_t i = 0; i < kFrames; ++i) {
                 back.emplace_back(new float[length]);
                 KelvoBench::Require(std::fread(back.back().get(), 4, length, f) == length, "fread");
               }
               std::fclose(f);
             }));

  // Float copy of 16-bit frames against memcpy of the output bytes, each
  // from a ring of distinct frames larger than the last-level cache.
  const std::size_t pixels = std::size_t{kSide} * kSide;
  std::vector<std::unique_ptr<DataStore>> u16(KelvoBench::FramesBeyondCache(pixels * 2));
  for (std::size_t f = 0; f < u16.size(); ++f) {
    u16[f] = DataStore::CreateDataStore(DataStore::PixelUnsignedShort, pixels);
    for (std::size_t k = 0; k < pixels; ++k) u16[f]->SetAsInt(k, static_cast<int>(k * 7 + f));
  }
  std::vector<std::vector<float>> sources(KelvoBench::FramesBeyondCache(pixels * 4), std::vector<float>(pixels, 1.0f));
  volatile float sink = 0;
  std::size_t nextStore = 0, nextSource = 0;
  constexpr int kCopies = 8;
  Report("image_clone_to_float", frameBytes * kCopies / 1e6,
         KelvoBench::Alternate(
             kRounds,
             [&] {
               for (int r = 0; r < kCopies; ++r) {
                 auto f = DataStore::CloneToFloat(*u16[nextStore++ % u16.size()]);
                 KelvoBench::Require(f != nullptr, "float copy");
                 sink = sink + f->Get()[r];
               }
             },
             [&] {
               for (int r = 0; r < kCopies; ++r) {
                 std::unique_ptr<float[]> out(new float[pixels]);
                 std::memcpy(out.get(), sources[nextSource++ % sources.size()].data(), pixels * 4);
                 sink = sink + out[r];
               }
             }));

  std::remove(ours.c_str());
  std::remove(ref.c_str());
  return 0;
}
