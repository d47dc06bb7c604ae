// Per-frame flip and rotation of 2048 x 2048 frames against memcpy of the
// same bytes (MB/s of frame data). Frames come from the device, not from the
// cache: ours and memcpy take turns over the same ring of distinct frames,
// larger than the last-level cache, each writing into a ring of its own size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "DataFlip.h"
#include "DataRotate.h"
#include "KelvoBench.h"

namespace {

constexpr int kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kRounds = 5;

template <typename T>
struct Rings {
  std::vector<std::vector<T>> source, destination;
  explicit Rings(std::size_t frames) : source(frames), destination(frames) {
    for (std::size_t f = 0; f < frames; ++f) {
      source[f].resize(kPixels);
      destination[f].assign(kPixels, T{0});
      for (std::size_t i = 0; i < kPixels; ++i) source[f][i] = static_cast<T>(i * 7 + f);
    }
  }
};

// One pass of ours and one of memcpy over every frame of the ring, in turn.
template <typename T, typename F>
void Measure(const char* name, Rings<T>& rings, F&& ours) {
  const std::size_t frames = rings.source.size();
  const auto times = KelvoBench::Alternate(
      kRounds,
      [&] {
        for (std::size_t f = 0; f < frames; ++f)
          KelvoBench::Require(ours(rings.destination[f].data(), rings.source[f].data()) == 0, name);
      },
      [&] {
        for (std::size_t f = 0; f < frames; ++f)
          std::memcpy(rings.destination[f].data(), rings.source[f].data(), kPixels * sizeof(T));
      });
  const double megabytes = static_cast<double>(kPixels * sizeof(T) * frames) / 1e6;
  KelvoBench::ReportThroughputOf(name, megabytes, times.first.Best(), times.second.Best(), "MB/s");
}

}  // namespace

int main() {
  {
    Rings<std::uint16_t> rings(KelvoBench::FramesBeyondCache(kPixels * 2));
    Measure("flip_h_16to16_2048", rings, [](std::uint16_t* d, const std::uint16_t* s) {
      return TDataFlip::DataFlip16To16(d, s, kSide, kSide, 1, 0);
    });
    Measure("flip_v_16to16_2048", rings, [](std::uint16_t* d, const std::uint16_t* s) {
      return TDataFlip::DataFlip16To16(d, s, kSide, kSide, 0, 1);
    });
    Measure("rotate_cw_16to16_2048", rings, [](std::uint16_t* d, const std::uint16_t* s) {
      return TDataRotate::DataRotate16To16(d, s, kSide, kSide, 1);
    });
    Measure("rotate_acw_16to16_2048", rings, [](std::uint16_t* d, const std::uint16_t* s) {
      return TDataRotate::DataRotate16To16(d, s, kSide, kSide, 2);
    });
  }
  Rings<std::uint32_t> rings(KelvoBench::FramesBeyondCache(kPixels * 4));
  Measure("flip_hv_32to32_2048", rings, [](std::uint32_t* d, const std::uint32_t* s) {
    return TDataFlip::DataFlip32To32(d, s, kSide, kSide, 1, 1);
  });
  Measure("rotate_cw_32to32_2048", rings, [](std::uint32_t* d, const std::uint32_t* s) {
    return TDataRotate::DataRotate32To32(d, s, kSide, kSide, 1);
  });
  return 0;
}
